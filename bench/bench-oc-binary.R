# Exact operating characteristics of a two-arm binary design (100 patients
# per arm, dual criterion, 100 true scenarios): oc_binary(), which traces the
# decision boundary, against a plain-R loop that calls pbetadiff() once per
# outcome pair and criterion and then sums binomial probabilities.
rule <- decision_rule(go_theta = c(0, 0.15), go_prob = c(0.9, 0.5))
design <- design_binary(rule, n_t = 100)
p_t <- seq(0.2, 0.7, length.out = 100)
p_c <- 0.3

plain_loop <- function() {
  n <- 100
  go <- matrix(FALSE, n + 1, n + 1)
  for (x_t in 0:n) {
    for (x_c in 0:n) {
      go[x_t + 1, x_c + 1] <-
        pbetadiff(0, 1 + x_t, 1 + n - x_t, 1 + x_c, 1 + n - x_c) >= 0.9 &&
        pbetadiff(0.15, 1 + x_t, 1 + n - x_t, 1 + x_c, 1 + n - x_c) >= 0.5
    }
  }
  vapply(p_t, function(p) sum(outer(dbinom(0:n, n, p), dbinom(0:n, n, p_c)) * go), 0)
}

check <- max(abs(oc_binary(design, p_t, p_c)$p_go - plain_loop()))
times <- best_times_paired(oc_binary(design, p_t, p_c), plain_loop(), reps = 3)
report_ratio("oc_binary(), 100/100, dual, 100 scenarios", times[1], times[2],
             "plain-R pbetadiff() loop")
cat(sprintf("  speed-up %.0f x (required: at least 20 x); largest difference in P(Go) %.1e\n",
            times[2] / times[1], check))
