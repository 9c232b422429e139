# A few real answers from the installed package.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(Corvantelis))
call_routine <- function(name, ...) {
  .Call(paste0("_Corvantelis_", name), ..., PACKAGE = "Corvantelis")
}

cat("Continuous endpoint: treatment mean posterior t(mu 1.2, scale 0.4, 18 df),\n",
    "control t(mu 0.5, scale 0.45, 20 df).\n", sep = "")
theta <- c(0, 0.25, 0.5, 1)
set.seed(2026)
p <- call_routine("cpp_ptdiff_mc_upper", theta, rep(1.2, 4), rep(0.4, 4), rep(18, 4),
                  rep(0.5, 4), rep(0.45, 4), rep(20, 4), 200000L)
print(data.frame(theta = theta, `P(diff > theta)` = p, check.names = FALSE), row.names = FALSE)

cat("\nSame posteriors: P(diff > 0.25) and P(diff <= 0) from one set of draws\n")
set.seed(2026)
print(call_routine("cpp_ptdiff_mc_regions", 0.25, 0, 1.2, 0.4, 18, 0.5, 0.45, 20, 200000L))
