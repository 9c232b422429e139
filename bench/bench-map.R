# Priors from historical trials: the MAP prior by quadrature and its mixture
# fit, for 10 trials, against the plain-R random-walk Metropolis sampler of
# the tests (600 chains, 1500 sweeps: a Monte Carlo error of about 0.003 in
# the predictive's distribution function, before any mixture is fitted).
# Target: under 2 s on one core. Then the calculators under mixtures: a pair
# sum over 3 x 3 components against the single posterior (at most 9 times).
source("tests/testthat/helper-mix.R")
r <- c(12, 9, 15, 11, 14, 8, 10, 13, 9, 12)
n <- c(40, 35, 48, 41, 45, 30, 38, 44, 36, 40)
loglik <- function(theta, i) r[i] * theta - n[i] * log1p(exp(theta))
times <- best_times_paired(
  map_binary(r, n),
  map_metropolis(loglik, 10, qlogis((r + 0.5) / (n + 1)), c(0, 2), 0.5, chains = 600,
                 sweeps = 1500, burn = 300),
  reps = 3)
report_ratio("map_binary(), 10 trials, with its fit", times[1], times[2],
             "Metropolis, plain R")
fit <- attr(map_binary(r, n), "map_fit")
cat(sprintf("  fit: %d components, KL %.2g, largest CDF difference %.2g; target under 2 s: %s\n",
            fit$components, fit$candidates$kl[fit$components],
            fit$candidates$max_cdf_difference[fit$components],
            if (times[1] < 2) "met" else "missed"))
events <- c(20, 30, 25, 22, 28, 31, 19, 24, 27, 26)
exposure <- c(100, 160, 110, 105, 140, 150, 95, 120, 130, 125)
cat(sprintf("%-48s %8.3f s\n", "map_tte(), 10 trials, with its fit",
            best_time(map_tte(events, exposure), reps = 3)))
cat(sprintf("%-48s %8.3f s\n", "map_continuous(), 10 trials, with its fit",
            best_time(map_continuous(1 + (1:10) / 20, 2, 40), reps = 3)))

theta <- seq(-0.3, 0.3, length.out = 2000)
post_t <- mix_beta(c(20, 8, 1), c(30, 12, 1), weight = c(0.5, 0.3, 0.2))
post_c <- mix_beta(c(14, 5, 1), c(36, 15, 1), weight = c(0.5, 0.3, 0.2))
times <- best_times_paired(pbetadiff(theta, post_t = post_t, post_c = post_c),
                           pbetadiff(theta, 20, 30, 14, 36))
report_ratio("pbetadiff(), 3 x 3 components, 2000 thresholds", times[1], times[2],
             "single posterior")
