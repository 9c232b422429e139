# Each prior from historical trials is checked against draws of the same
# model by random-walk Metropolis (helper-mix.R): at the draws' quantiles the
# mixture's distribution function must give the quantile's level, within
# Monte Carlo error and the mixture's own fit.
expect_matches_draws <- function(prior, draws, to_parameter = identity, tolerance = 0.012) {
  levels <- c(0.01, 0.05, 0.25, 0.5, 0.75, 0.95, 0.99)
  at <- to_parameter(quantile(draws, levels, names = FALSE))
  expect_lt(max(abs(pmix(prior, at) - levels)), tolerance)
}

test_that("binary MAP prior, with trials without responders, matches Metropolis draws", {
  r <- c(0, 2, 1, 4)
  n <- c(20, 30, 25, 40)
  map <- map_binary(r, n)
  expect_s3_class(map, "corvantelis_mix_beta")
  draws <- withr::with_seed(1, map_metropolis(function(theta, i) r[i] * theta - n[i] * log1p(exp(theta)),
                                              4, qlogis((r + 0.5) / (n + 1)), c(0, 2), 0.5,
                                              chains = 500, sweeps = 1500, burn = 300))
  expect_matches_draws(map, draws, plogis)
  fit <- attr(map, "map_fit")
  chosen <- fit$candidates[fit$components, ]
  expect_lte(chosen$kl, 0.001)
  expect_lt(chosen$max_cdf_difference, 0.005)
  # Heterogeneity costs information: the prior is worth less than the trials.
  expect_lt(ess(map), sum(n))
})

test_that("time-to-event MAP prior with a trial without events matches Metropolis draws", {
  events <- c(0, 3, 5)
  exposure <- c(12, 30, 41)
  map <- map_tte(events, exposure, tau_scale = 1)
  expect_s3_class(map, "corvantelis_mix_gamma")
  centre <- log((sum(events) + 0.5) / sum(exposure))
  draws <- withr::with_seed(2, map_metropolis(function(theta, i) events[i] * theta - exposure[i] * exp(theta),
                                              3, log((events + 0.5) / exposure), c(centre, 2), 1,
                                              chains = 500, sweeps = 1500, burn = 300))
  expect_matches_draws(map, draws, exp)
})

test_that("continuous MAP prior (flat prior of the mean) matches Metropolis draws", {
  means <- c(1.1, 1.6, 0.7, 1.3)
  sds <- c(2, 2.2, 1.9, 2.1)
  n <- c(50, 60, 40, 45)
  map <- map_continuous(means, sds, n)
  expect_s3_class(map, "corvantelis_mix_conjugate")
  expect_equal(unique(map$df), sum(n - 1))
  expect_equal(unique(map$cov), sum((n - 1) * sds^2) / sum(n - 1))
  se <- sds / sqrt(n)
  draws <- withr::with_seed(3, map_metropolis(function(theta, i) dnorm(means[i], theta, se[i], log = TRUE),
                                              4, means, c(0, Inf), sqrt(sum((n - 1) * sds^2) / sum(n - 1)) / 2,
                                              chains = 500, sweeps = 1500, burn = 300, step = 0.15))
  expect_matches_draws(map, draws)
})

# The posterior median and 95% interval of tau that a MAP prior reports,
# against fine-grid references (helper-mix.R) for binary and time-to-event
# trials, and for means against integrate() of the marginal posterior of tau
# (the mean integrated out numerically). Node masses read as quantiles put
# the median of the first data set at 0.335 instead of 0.353.
test_that("the posterior quantiles of tau match independent references", {
  binary <- function(r, n) function(theta, i) dbinom(r[i], n[i], plogis(theta), log = TRUE)
  poisson <- function(events, exposure) {
    function(theta, i) dpois(events[i], exposure[i] * exp(theta), log = TRUE)
  }
  r <- c(23, 12, 19, 9, 39, 6, 9, 10)
  n <- c(107, 44, 51, 39, 139, 20, 78, 35)
  events <- c(14, 9, 0, 22, 5)
  exposure <- c(120, 95, 30, 160, 70)
  cases <- list(
    list(map = map_binary(r, n, tau_scale = 1, mean_prior = c(0, 2)),
         loglik = binary(r, n), trials = 8, mean_prior = c(0, 2), tau_scale = 1,
         range = c(-7, 4)),
    # sparse data without responders in one trial, default priors
    list(map = map_binary(c(0, 2, 1, 4), c(20, 30, 25, 40), k_max = 2),
         loglik = binary(c(0, 2, 1, 4), c(20, 30, 25, 40)), trials = 4, mean_prior = c(0, 2),
         tau_scale = 0.5, range = c(-10, 3)),
    list(map = map_tte(events, exposure, k_max = 2), loglik = poisson(events, exposure),
         trials = 5, mean_prior = c(log((sum(events) + 0.5) / sum(exposure)), 2),
         tau_scale = 0.5, range = c(-9, 4)))
  for (case in cases) {
    reference <- glmm_tau_quantiles(case$loglik, case$trials, case$mean_prior, case$tau_scale,
                                    case$range)
    reported <- attr(case$map, "map_fit")$tau
    expect_lt(max(abs(reported[c("median", "q2.5", "q97.5")] / reference - 1)), 5e-4)
  }
  expect_equal(attr(cases[[1]]$map, "map_fit")$tau[["median"]], 0.3529, tolerance = 1e-4)

  means <- c(1.1, 1.6, 0.7, 1.3, 2.4)
  sds <- c(2, 2.2, 1.9, 2.1, 2.3)
  size <- c(50, 60, 40, 45, 30)
  map <- map_continuous(means, sds, size, k_max = 2)
  tau_scale <- sqrt(sum((size - 1) * sds^2) / sum(size - 1)) / 2
  density <- function(tau) {
    vapply(tau, function(t) {
      sd <- sqrt(sds^2 / size + t^2)
      joint <- function(mu) exp(colSums(dnorm(outer(means, mu, `-`), 0, sd, log = TRUE)) + 10)
      spread <- 10 * max(sd)
      integrate(joint, min(means) - spread, max(means) + spread, rel.tol = 1e-12)$value *
        dnorm(t, 0, tau_scale)
    }, 0)
  }
  total <- integrate(density, 0, Inf, rel.tol = 1e-10)$value
  reference <- vapply(c(0.5, 0.025, 0.975), function(p) {
    uniroot(function(t) integrate(density, 0, t, rel.tol = 1e-10)$value / total - p,
            c(0, 10 * tau_scale), tol = 1e-12)$root
  }, 0)
  expect_lt(max(abs(attr(map, "map_fit")$tau[c("median", "q2.5", "q97.5")] / reference - 1)),
            5e-4)
})

test_that("a robustified MAP prior gives way to conflicting data", {
  map <- map_binary(r = c(10, 12, 8, 11, 9), n = 40)
  prior <- robustify(map, weight = 0.2)
  vague <- length(prior$weight)
  agree <- posterior_mix(prior, x = 10, n = 40)
  conflict <- posterior_mix(prior, x = 26, n = 40)
  expect_lt(agree$weight[vague], 0.2)
  expect_gt(conflict$weight[vague], 0.9)
  # Plots say where the prior comes from, and which component is the robust one.
  plot <- autoplot(map)
  expect_identical(plot$labels$title, "MAP prior of the response rate")
  expect_identical(plot$labels$subtitle, sprintf(
    "From 5 historical trials; beta mixture, %d component%s; between-trial SD tau: median %s",
    vague - 1, if (vague > 2) "s" else "", format_number(attr(map, "map_fit")$tau[["median"]])))
  plot <- autoplot(prior)
  expect_identical(plot$labels$title, "Robustified MAP prior of the response rate")
  expect_match(plot$labels$subtitle, "^From 5 historical trials; .*; robust weight 0.2$")
  expect_identical(levels(mix_plot_data(conflict)$curve)[vague + 1], "robust")
})

test_that("bad historical data and priors get classed errors naming the argument", {
  expect_snapshot(error = TRUE, map_binary(r = numeric(0), n = numeric(0)))
  expect_snapshot(error = TRUE, map_binary(r = c(3, 0), n = c(20, 0)))
  expect_snapshot(error = TRUE, map_tte(events = c(3, 4), exposure = c(10, 12), tau_scale = 0))
  cases <- list(
    list(quote(map_binary(c(3, 25), c(20, 20))), "corvantelis_error_argument"),
    list(quote(map_binary(c(3, 4, 5), c(20, 20))), "corvantelis_error_length"),
    list(quote(map_binary(c(3, NA), c(20, 20))), "corvantelis_error_argument"),
    list(quote(map_binary(3, 20, mean_prior = c(0, Inf))), "corvantelis_error_length"),
    list(quote(map_tte(c(3, 4), c(10, 0))), "corvantelis_error_argument"),
    list(quote(map_tte(numeric(0), numeric(0))), "corvantelis_error_length"),
    list(quote(map_continuous(1, 2, n = 1)), "corvantelis_error_argument"),
    list(quote(map_continuous(c(1, 2), c(2, 0), n = 10)), "corvantelis_error_argument"),
    list(quote(map_continuous(c(1, 2, 3), c(2, 1), n = 10)), "corvantelis_error_length"),
    list(quote(map_continuous(c(1, 2), 2, n = c(10, 10), tau_scale = -1)),
         "corvantelis_error_argument"))
  for (case in cases) expect_error(eval(case[[1]]), class = case[[2]])
})

test_that("historical data beyond what the fit computes are refused naming the data", {
  cases <- list(
    list(quote(map_continuous(mean = c(0, 1e12, 1), sd = 2, n = 30, k_max = 2)), "`mean`"),
    list(quote(map_binary(r = c(12, 9), n = c(40, 1e308), k_max = 2)), "`r`"),
    list(quote(map_tte(events = c(1, 9, 1e300), exposure = c(100, 90, 120), k_max = 2)),
         "`events`"))
  for (case in cases) {
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE,
                 class = "corvantelis_error", info = deparse(case[[1]]))
  }
})
