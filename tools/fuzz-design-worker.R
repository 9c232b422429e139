# Child process of the design-layer fuzzer: runs calls from..to of a seeded
# run (or the single call saved in a file) and writes how each ended. Before
# a call it appends "i<TAB>start" to the progress file, after it
# "i<TAB>end<TAB>outcome<TAB>finding<TAB>reason", so that the parent knows
# which call crashed or hung. The first call of each distinct finding is
# shrunk here and saved as finding-<i>.rds in the run's folder.
# The child runs under a limit of its virtual memory (MEMORY_MB, set by the
# parent); the package is told, through its option Corvantelis.max_memory,
# how much of that a request may still take, so that it refuses what the
# child cannot hold as it would refuse what the machine cannot.
#   Rscript tools/fuzz-design-worker.R LIB MEMORY_MB SEED FROM TO DIR SECONDS
#   Rscript tools/fuzz-design-worker.R LIB MEMORY_MB CALL.rds SECONDS RECORD.rds
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages(library(Corvantelis))
source("tools/fuzz-design-calls.R")
source("tools/fuzz-design-run.R")
# Plots are drawn into no file, also on a device that a call opens after
# another closed the first.
options(device = function(...) grDevices::pdf(NULL))
grDevices::pdf(NULL)
env <- fuzz_fixture_env()
virtual_mb <- as.numeric(gsub("[^0-9]", "", grep("^VmSize:", readLines("/proc/self/status"),
                                                   value = TRUE))) / 1024
options(Corvantelis.max_memory = max(64, as.numeric(args[2]) - virtual_mb - 256) * 2^20)
args <- args[-2]

if (length(args) == 4) {
  record <- fuzz_design_run(readRDS(args[2]), env, as.numeric(args[3]))
  saveRDS(record, args[4])
  quit(save = "no")
}

seed <- args[2]
from <- as.numeric(args[3])
to <- as.numeric(args[4])
dir <- args[5]
seconds <- as.numeric(args[6])
templates <- fuzz_design_templates()
fixtures <- fuzz_design_fixtures()
progress <- file(file.path(dir, sprintf("progress-%.0f", from)), open = "a")
note <- function(...) {
  cat(paste(..., sep = "\t"), "\n", file = progress, sep = "")
  flush(progress)
}
seen <- character(0)
for (i in seq(from, to)) {
  note(i, "start")
  call <- fuzz_design_call(seed, i, templates, fixtures)
  record <- fuzz_design_run(call, env, seconds)
  note(i, "end", record$outcome, record$kind, record$reason, gsub("[\t\n]", " ", record$key))
  if (!is.na(record$kind) && !(record$key %in% seen)) {
    seen <- c(seen, record$key)
    note(i, "shrink")
    shrunk <- fuzz_shrink(call, record, env, seconds, templates)
    saveRDS(list(record = record, call = call, shrunk = shrunk,
                 reproducer = fuzz_design_reproducer(shrunk)),
            file.path(dir, sprintf("finding-%.0f.rds", i)))
    note(i, "shrunk")
  }
  # After a large call R's collector lets the heap grow far before it
  # collects again, which later calls would be charged with: collect until
  # its trigger is back near a fresh session's.
  if (isTRUE(record$peak_mb > 100)) fuzz_shrink_heap()
}
close(progress)
