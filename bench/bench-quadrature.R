# The three integrating routines: their worst error on a seeded random grid
# of each one's realistic domain (against the independent high-precision
# references of the test suite), and their speed against the same steps in
# plain R, where every integration is a call of integrate() at the same
# tolerances (the transcriptions of the test suite). Plain R is slow, so it
# runs on a subset of the scenarios and its time is scaled to the full count.
source("tests/testthat/helper-quadrature.R", local = TRUE)
source("tests/testthat/helper-references.R", local = TRUE)

run_routine <- function(name, cases) {
  do.call(call_routine, c(name, unname(as.list(cases))))
}

# Realistic domains: vague to informative priors with 0 to 10,000 events or
# patients, thresholds of both signs down to 1e-10; t degrees of freedom from
# 1 and scale ratios up to 1e6.
n_grid <- 300
grids <- list(cpp_pbetadiff_upper = list(realistic_pbetadiff, reference_pbetadiff),
              cpp_ptdiff_ni_upper = list(realistic_ptdiff, reference_ptdiff),
              cpp_psurvdiff_upper = list(realistic_psurvdiff, reference_psurvdiff))
cat(sprintf("accuracy: %d seeded realistic scenarios per routine against the references\n",
            n_grid))
for (name in names(grids)) {
  cases <- grids[[name]][[1]](n_grid, 20240602)
  warnings <- 0
  ours <- best_time(result <- withCallingHandlers(run_routine(name, cases), warning = function(w) {
    warnings <<- warnings + 1
    invokeRestart("muffleWarning")
  }), reps = 1)
  worst <- max(abs(result - reference_over(grids[[name]][[2]], cases)))
  cat(sprintf("  %-22s worst error %.2g   %.3f ms per scenario   warnings %d\n", name, worst,
              1000 * ours / n_grid, warnings))
}

n <- 10000
n_plain <- 500
set.seed(20240601)
scenarios <- list(
  cpp_pbetadiff_upper = data.frame(
    theta = runif(n, -0.3, 0.3), alpha_t = runif(n, 0.5, 60), beta_t = runif(n, 0.5, 60),
    alpha_c = runif(n, 0.5, 60), beta_c = runif(n, 0.5, 60)),
  cpp_ptdiff_ni_upper = data.frame(
    theta = runif(n, -1, 1), mu_t = rnorm(n), sigma_t = runif(n, 0.1, 2), nu_t = runif(n, 2, 60),
    mu_c = rnorm(n), sigma_c = runif(n, 0.1, 2), nu_c = runif(n, 2, 60)),
  cpp_psurvdiff_upper = data.frame(
    theta = runif(n, -0.3, 0.3), eval_time = runif(n, 0.5, 5), shape_t = runif(n, 0.5, 60),
    rate_t = runif(n, 1, 200), shape_c = runif(n, 0.5, 60), rate_c = runif(n, 1, 200)))
references <- list(cpp_pbetadiff_upper = ref_pbetadiff, cpp_ptdiff_ni_upper = ref_ptdiff,
                   cpp_psurvdiff_upper = ref_psurvdiff)

run_plain <- function(ref, cases) {
  vapply(seq_len(nrow(cases)), function(i) do.call(ref, as.list(cases[i, ]))$value, 0)
}

cat(sprintf("\n%d scenarios per routine; plain R timed on %d of them and scaled by %g\n",
            n, n_plain, n / n_plain))
for (name in names(scenarios)) {
  cases <- scenarios[[name]]
  subset <- cases[seq_len(n_plain), ]
  ours <- best_time(result <- run_routine(name, cases))
  plain <- best_time(plain_result <- run_plain(references[[name]], subset), reps = 1) *
    n / n_plain
  report_ratio(sprintf("%s, %d scenarios", name, n), ours, plain, "plain R integrate()")
  cat(sprintf("  speed-up %.0fx; largest difference from plain R %.3g\n", plain / ours,
              max(abs(result[seq_len(n_plain)] - plain_result))))
}

# The exact answer at theta = 0 against integrating there.
cases <- transform(scenarios$cpp_psurvdiff_upper, theta = 0)
shifted <- transform(cases, theta = 1e-300)
times <- best_times_paired(run_routine("cpp_psurvdiff_upper", cases),
                           run_routine("cpp_psurvdiff_upper", shifted))
report_ratio(sprintf("cpp_psurvdiff_upper, theta 0, %d scenarios", n), times[1], times[2],
             "theta 1e-300, integrated")

# What users usually write for the beta difference: one integrate() of the
# control density times the treatment's upper tail over [0, 1], at R's
# default tolerance.
cases <- scenarios$cpp_pbetadiff_upper
subset <- cases[seq_len(n_plain), ]
usual <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  tryCatch(integrate(function(x) dbeta(x, alpha_c, beta_c) *
                       pbeta(x + theta, alpha_t, beta_t, lower.tail = FALSE), 0, 1)$value,
           error = function(e) NA_real_)
}
ours <- best_time(result <- run_routine("cpp_pbetadiff_upper", cases))
plain <- best_time(usual_result <- do.call(mapply, c(usual, unname(as.list(subset)))),
                   reps = 1) * n / n_plain
report_ratio(sprintf("cpp_pbetadiff_upper, %d scenarios", n), ours, plain,
             "one integrate(), default")
cat(sprintf("  speed-up %.0fx; largest difference %.3g; failed integrations %d of %d\n",
            plain / ours, max(abs(result[seq_len(n_plain)] - usual_result), na.rm = TRUE),
            sum(is.na(usual_result)), n_plain))
