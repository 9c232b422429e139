# Runs the testthat suite against the installed package and ends with one
# plain line "N passed, M failed, K skipped"; exits non-zero on any failure.
args <- commandArgs(trailingOnly = TRUE)
Sys.setenv(NOT_CRAN = "true")
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(Corvantelis)
})
results <- testthat::test_dir("tests/testthat", package = "Corvantelis",
                              load_package = "installed",
                              reporter = testthat::ProgressReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE, stop_on_warning = FALSE)
df <- as.data.frame(results)
failed_block <- df$failed > 0 | df$error
skipped_block <- !failed_block & df$skipped
passed <- sum(!failed_block & !skipped_block)
failed <- sum(failed_block)
skipped <- sum(skipped_block)
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0 || nrow(df) == 0) 1 else 0)
