# The probability that each arm is best: the compiled routine against a
# plain-R integrate() loop over the same integrand (the test suite's
# reference on each arm's probability scale, at its tolerances), and against
# Monte Carlo with enough draws for an accuracy of 1e-3 (4 standard errors
# of a probability near 1/2: 4e6 draws of every arm). Plain R and Monte Carlo
# are slow, so they run on a few scenarios and their times are scaled to the
# full count.
source("tests/testthat/helper-quadrature.R", local = TRUE)
source("tests/testthat/helper-references.R", local = TRUE)
source("tests/testthat/helper-pbest.R", local = TRUE)

set.seed(20261214)
n <- 1000
n_plain <- 10
n_mc_scenarios <- 2
draws <- 4e6
arms <- 3
# Three arms of 10 to 60 patients, uniform priors.
size <- matrix(sample(10:60, n * arms, replace = TRUE), n, arms)
responders <- matrix(rbinom(n * arms, size, 0.3), n, arms)
alpha <- 1 + responders
beta <- 1 + size - responders

ours <- best_time(result <- pbest_beta(alpha, beta))
plain <- best_time(plain_result <- reference_rows(reference_pbest_beta, alpha[seq_len(n_plain), ],
                                                  beta[seq_len(n_plain), ]), reps = 1) *
  n / n_plain
report_ratio(sprintf("pbest_beta, %d scenarios x %d arms", n, arms), ours, plain,
             "plain R integrate()")
cat(sprintf("  speed-up %.0fx; largest difference from plain R %.3g\n", plain / ours,
            max(abs(result[seq_len(n_plain), ] - plain_result))))

monte_carlo <- function(i) {
  d <- sapply(seq_len(arms), function(k) rbeta(draws, alpha[i, k], beta[i, k]))
  tabulate(max.col(d, "first"), arms) / draws
}
mc <- best_time(mc_result <- t(vapply(seq_len(n_mc_scenarios), monte_carlo, numeric(arms))),
                reps = 1) * n / n_mc_scenarios
report_ratio(sprintf("pbest_beta, %d scenarios x %d arms", n, arms), ours, mc,
             sprintf("Monte Carlo, %.0e draws", draws))
cat(sprintf("  speed-up %.0fx; largest Monte Carlo difference %.3g\n", mc / ours,
            max(abs(result[seq_len(n_mc_scenarios), ] - mc_result))))

# The t and gamma routines on the same scenarios, five arms, against plain R.
mean <- matrix(rnorm(n * 5, 1, 0.2), n, 5)
scale <- matrix(runif(n * 5, 0.1, 0.4), n, 5)
df <- matrix(sample(c(2, 5, 20, 60), n * 5, replace = TRUE), n, 5)
ours <- best_time(result <- pbest_t(mean, scale, df))
plain <- best_time(plain_result <- reference_rows(
  reference_pbest_t, mean[seq_len(n_plain), ], scale[seq_len(n_plain), ],
  df[seq_len(n_plain), ]), reps = 1) * n / n_plain
report_ratio(sprintf("pbest_t, %d scenarios x 5 arms", n), ours, plain, "plain R integrate()")
cat(sprintf("  speed-up %.0fx; largest difference from plain R %.3g\n", plain / ours,
            max(abs(result[seq_len(n_plain), ] - plain_result))))

events <- matrix(rpois(n * 5, 25), n, 5)
shape <- 0.001 + events
rate <- 0.001 + matrix(runif(n * 5, 80, 150), n, 5)
ours <- best_time(result <- pbest_gamma(shape, rate))
plain <- best_time(plain_result <- reference_rows(
  reference_pbest_gamma, shape[seq_len(n_plain), ], rate[seq_len(n_plain), ]), reps = 1) *
  n / n_plain
report_ratio(sprintf("pbest_gamma, %d scenarios x 5 arms", n), ours, plain,
             "plain R integrate()")
cat(sprintf("  speed-up %.0fx; largest difference from plain R %.3g\n", plain / ours,
            max(abs(result[seq_len(n_plain), ] - plain_result))))
