# Runs the testthat suite against the installed package and ends with one
# plain line that counts expectations as testthat's summary just above does:
# "N passed, M failed, K skipped, W warnings (expectations)", failures
# including errors that ended a test. Exits non-zero on any failure.
args <- commandArgs(trailingOnly = TRUE)
Sys.setenv(NOT_CRAN = "true")
.libPaths(c(args, .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(Corvantelis)
})
options(testthat.progress.max_fails = Inf)
# The parallel runs depend on these releases.
stack <- c("future", "future.apply", "parallelly", "progressr", "future.batchtools",
           "batchtools")
stack <- stack[lengths(lapply(stack, find.package, quiet = TRUE)) > 0]
cat("Testing with", paste(stack, vapply(stack, function(p) format(packageVersion(p)), "")),
    sep = c(" ", rep(", ", length(stack) - 1), "\n"))
results <- testthat::test_dir("tests/testthat", package = "Corvantelis",
                              load_package = "installed",
                              reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
cat(sprintf("\n%d passed, %d failed, %d skipped, %d warnings (expectations)\n",
            sum(df$passed), failed, sum(df$skipped), sum(df$warning)))
quit(status = if (failed > 0 || nrow(df) == 0) 1 else 0)
