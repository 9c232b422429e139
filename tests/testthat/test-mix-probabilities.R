# References: integrate() over the control mixture on each control
# component's probability scale u (so that vague components, whose mass
# piles up near 0 or 1, are resolved), of the treatment mixture's tail at the
# control value: sum_k w_k int_0^1 P_t(event | X_c = Q_k(u)) du. The
# integrands lie in [0, 1]; fine_integral() refines towards both ends.
control_integral <- function(post_c, tail_t) {
  total <- 0
  for (k in seq_along(post_c$weight)) {
    q <- function(u) Corvantelis:::component_quantile(post_c, u)[, k]
    total <- total + post_c$weight[k] * fine_integral(function(u) tail_t(q(u)), 0, 1,
                                                      seq(0.05, 0.95, by = 0.05))
  }
  total
}

test_that("one-component mixtures give today's probabilities digit for digit", {
  theta <- c(-0.2, 0, 0.05, 0.3)
  expect_identical(pbetadiff(theta, post_t = mix_beta(3.5, 17), post_c = mix_beta(0.5, 20.5)),
                   pbetadiff(theta, 3.5, 17, 0.5, 20.5))
  expect_identical(pbetadiff(theta, post_t = mix_beta(3.5, 17), alpha_c = 0.5, beta_c = 20.5),
                   pbetadiff(theta, 3.5, 17, 0.5, 20.5))
  prior <- as_mix(prior_conjugate(0, 2, 4, 1.5^2))
  post_t <- posterior_mix(prior, mean = 1.1, sd = 1.4, n = 25)
  post_c <- posterior_mix(prior, mean = 0.4, sd = 1.6, n = 20)
  single <- function(mean, sd, n) {
    post <- Corvantelis:::normal_posterior(prior_conjugate(0, 2, 4, 1.5^2), n, matrix(mean),
                                           matrix((n - 1) * sd^2), "n")
    c(post$location[, 1], sqrt(post$scale[, 1]), post$df)
  }
  t <- single(1.1, 1.4, 25)
  c <- single(0.4, 1.6, 20)
  expect_identical(ptdiff(theta, post_t = post_t, post_c = post_c),
                   ptdiff(theta, t[1], t[2], t[3], c[1], c[2], c[3]))
  expect_identical(psurvdiff(theta, 2, post_t = mix_gamma(12.001, 80.001),
                             post_c = mix_gamma(20.001, 75.001)),
                   psurvdiff(theta, 2, 12.001, 80.001, 20.001, 75.001))
  expect_identical(phazardratio(c(0.5, 1, 2), post_t = mix_gamma(0.001, 30), shape_c = 4,
                                rate_c = 25, lower.tail = FALSE),
                   phazardratio(c(0.5, 1, 2), 0.001, 30, 4, 25, lower.tail = FALSE))
})

test_that("beta mixtures: P(pi_t - pi_c > theta) within 1e-10 of integrate(), vague parts and zero responders", {
  robust <- mix_beta(a = c(6, 1, 0.5), b = c(14, 1, 0.5), weight = c(0.6, 0.3, 0.1))
  map <- mix_beta(a = c(91, 30, 8.5), b = c(229, 75, 20), weight = c(0.52, 0.41, 0.07))
  arms <- list(
    list(t = posterior_mix(robust, x = 0, n = 12), c = posterior_mix(map, x = 0, n = 10)),
    list(t = posterior_mix(robust, x = 14, n = 20), c = posterior_mix(robust, x = 3, n = 20)),
    list(t = mix_beta(c(0.005, 2), c(0.005, 40), weight = c(0.5, 0.5)), c = map))
  theta <- c(-0.4, -0.05, 0, 0.1, 0.35)
  for (arm in arms) {
    got <- pbetadiff(theta, post_t = arm$t, post_c = arm$c)
    want <- vapply(theta, function(th) {
      control_integral(arm$c, function(x) pmix(arm$t, pmin(pmax(x + th, 0), 1), lower.tail = FALSE))
    }, 0)
    expect_lt(max(abs(got - want)), 1e-10)
  }
})

test_that("normal-inverse-chi-square mixtures: ptdiff() within 1e-10 of integrate()", {
  prior <- mix_conjugate(mean = c(1, 0), n = c(40, 1), df = c(60, 2), cov = c(4, 4),
                         weight = c(0.8, 0.2))
  arms <- list(
    list(t = posterior_mix(prior, mean = 1.8, sd = 2.1, n = 12),
         c = posterior_mix(prior, mean = 0.9, sd = 1.9, n = 3)),
    list(t = posterior_mix(prior, mean = 4, sd = 2, n = 2), c = prior))
  theta <- c(-2, 0, 0.5, 3)
  for (arm in arms) {
    got <- ptdiff(theta, post_t = arm$t, post_c = arm$c)
    want <- vapply(theta, function(th) {
      control_integral(arm$c, function(x) pmix(arm$t, x + th, lower.tail = FALSE))
    }, 0)
    expect_lt(max(abs(got - want)), 1e-10)
  }
  expect_error(ptdiff(0, post_t = prior, post_c = prior, method = "monte_carlo"),
               class = "corvantelis_error_combination")
})

test_that("gamma mixtures: survival difference and hazard ratio within 1e-10 of integrate(), no events", {
  vague <- mix_gamma(c(30, 0.001), c(150, 0.001), weight = c(0.85, 0.15))
  arms <- list(
    list(t = posterior_mix(vague, events = 0, exposure = 6), c = posterior_mix(vague, 2, 9)),
    list(t = posterior_mix(vague, events = 18, exposure = 110),
         c = mix_gamma(c(40, 5, 1), c(180, 22, 2.4), weight = c(0.7, 0.28, 0.02))))
  tau <- 1.5
  theta <- c(-0.3, -0.02, 0.04, 0.25)
  survival_above <- function(post_t, th) {
    function(lambda_c) {
      level <- th + exp(-lambda_c * tau)
      out <- ifelse(level <= 0, 1, 0)
      inside <- which(level > 0 & level < 1)
      # -log(level) without cancellation where the level is near 1.
      near_one <- level[inside] > 0.5
      limit <- -log(level[inside])
      limit[near_one] <- -log1p(th + expm1(-lambda_c[inside][near_one] * tau))
      out[inside] <- pmix(post_t, limit / tau)
      out
    }
  }
  for (arm in arms) {
    got <- psurvdiff(theta, tau, post_t = arm$t, post_c = arm$c)
    want <- vapply(theta, function(th) control_integral(arm$c, survival_above(arm$t, th)), 0)
    expect_lt(max(abs(got - want)), 1e-10)
    ratio <- c(0.5, 1, 1.7)
    got <- phazardratio(ratio, post_t = arm$t, post_c = arm$c)
    want <- vapply(ratio, function(r) control_integral(arm$c, function(l) pmix(arm$t, r * l)), 0)
    expect_lt(max(abs(got - want)), 1e-10)
    expect_equal(phazardratio(ratio, post_t = arm$t, post_c = arm$c, lower.tail = FALSE),
                 1 - got, tolerance = 1e-14)
  }
})

test_that("a mixture arm is used for every scenario; NA scenarios give NA; arms are given once", {
  post <- mix_beta(c(2, 9), c(9, 2), weight = c(0.5, 0.5))
  got <- pbetadiff(c(a = 0, b = NA, c = 0.1), post_t = post, alpha_c = c(1, 2, 3), beta_c = 4)
  expect_identical(names(got), c("a", "b", "c"))
  expect_identical(unname(got[c(1, 3)]), c(pbetadiff(0, post_t = post, alpha_c = 1, beta_c = 4),
                                           pbetadiff(0.1, post_t = post, alpha_c = 3, beta_c = 4)))
  expect_true(is.na(got[2]))
  expect_snapshot(error = TRUE, pbetadiff(0, alpha_t = 1, post_t = post, post_c = post))
  expect_error(pbetadiff(0, post_t = post, alpha_c = 1), class = "corvantelis_error_combination")
  expect_error(psurvdiff(0, 1, post_t = mix_gamma(1, 1), shape_c = 1, rate_c = 1:3, post_c = NULL,
                         shape_t = 2), class = "corvantelis_error_combination")
  expect_error(pbetadiff(c(0, 0.1), post_t = as_mix(1:2, "binary"), alpha_c = 1,
                         beta_c = c(1, 2, 3)), class = "corvantelis_error_length")
})
