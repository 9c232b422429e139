# Runs every bench/bench-*.R file against the installed package. Each file
# times a routine and its plain-R counterpart side by side and prints ratios.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(Corvantelis))
source("bench/helpers.R")
for (file in sort(Sys.glob("bench/bench-*.R"))) {
  cat("\n==", basename(file), "==\n")
  source(file, local = new.env())
}
