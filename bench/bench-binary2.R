# Two binary endpoints. The predictive regions are timed at a realistic size
# and against a brute-force enumeration in R at a size R can finish; the
# posterior regions against the bare cost of the same gamma draws, which are
# the floor of any simulation.
source("tests/testthat/helper-binary2.R")
set.seed(1)
scenario_matrix <- function(rows) matrix(round(runif(4 * rows, 0.5, 12), 1), rows)
scenarios_t <- scenario_matrix(20)
scenarios_c <- scenario_matrix(20)
masks <- c(1L, 2L, 4L, 8L, 3L, 15L)

row_t <- rep_len(0:19, 10000)
row_c <- rep_len(c(0:19)[c(2:20, 1)], 10000)
big <- best_time(call_routine("cpp_pred_regions_binary2", scenarios_t, scenarios_c, row_t, row_c,
                              100L, 100L, c(0.05, -0.1), masks, numeric(0)), reps = 2)
cat(sprintf("%-48s %8.3f s\n", "cpp_pred_regions_binary2, m = 100, 10000 results", big))

small <- list(scenarios_t, scenarios_c, rep_len(0:19, 40), rep_len(19:0, 40), 10L, 10L,
              c(0.05, -0.1), masks, numeric(0))
# One call takes well under a millisecond: time 500 and take the mean.
ours <- best_time(for (i in 1:500) do.call(call_routine, c("cpp_pred_regions_binary2", small))) / 500
brute <- best_time(do.call(pred_regions_reference, small), reps = 1)
report_ratio("cpp_pred_regions_binary2, m = 10, 40 results", ours, brute, "R enumeration")
cat(sprintf("  (one call of the routine: %.3f ms, speed-up %.0f x)\n", 1000 * ours, brute / ours))

n_mc <- 500000L
post_t <- scenarios_t[1:2, ]
post_c <- scenarios_c[1:2, ]
variates <- 4 * (nrow(post_t) + nrow(post_c)) * n_mc
routine <- best_time(call_routine("cpp_post_regions_binary2", post_t, post_c, c(0L, 1L, 1L, 0L),
                                  c(0L, 0L, 1L, 1L), c(0, 0), c(0.1, 0.1), c(1L, 16L, 511L, 84L),
                                  n_mc, numeric(0)))
draws <- best_time(rgamma(variates, shape = c(t(post_t), t(post_c)), scale = 1))
report_ratio("cpp_post_regions_binary2, 4 results, n_mc = 5e5", routine, draws,
             sprintf("rgamma(), %.0e variates", variates))
