# Child process of the fuzzer: runs calls from..to of a seeded run (or the
# single call saved in a file) on the sanitized build, appending the index
# of each call to `progress` before running it, so that the parent knows
# which call crashed or hung, and saving the outcomes every 100 calls.
#   Rscript tools/fuzz-worker.R LIB SEED FROM TO PROGRESS SUMMARY SECONDS
#   Rscript tools/fuzz-worker.R LIB CALL.rds SECONDS
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages(library(Corvantelis))
source("tools/fuzz-calls.R")
if (length(args) == 3) {
  invisible(fuzz_run(readRDS(args[2]), as.numeric(args[3])))
  quit(save = "no")
}
seed <- as.numeric(args[2])
from <- as.numeric(args[3])
to <- as.numeric(args[4])
seconds <- as.numeric(args[7])
templates <- fuzz_specs()
outcomes <- c(value = 0, error = 0, "time limit" = 0)
progress <- file(args[5], open = "a")
save_summary <- function(last) {
  saveRDS(list(outcomes = outcomes, last = last), paste0(args[6], ".part"))
  file.rename(paste0(args[6], ".part"), args[6])
}
for (i in seq(from, to)) {
  cat(i, "\n", file = progress, sep = "")
  flush(progress)
  outcome <- fuzz_run(fuzz_call(seed, i, templates), seconds)
  outcomes[[outcome]] <- outcomes[[outcome]] + 1
  if (i %% 100 == 0 || i == to) save_summary(i)
}
close(progress)
