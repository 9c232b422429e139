# Mixture priors in the design layer: one-component mixtures change nothing,
# the exact binary OC and PPoS hold against brute force over every outcome,
# and decisions agree with the calculators under the same mixture posteriors.

rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9)
robust_control <- mix_beta(a = c(9.1, 3, 1), b = c(22.9, 7.5, 1), weight = c(0.5, 0.3, 0.2))

test_that("one-component mixtures give today's decisions and OC, digit for digit", {
  strip <- function(x) {
    x <- as.data.frame(unclass(x))
    x[setdiff(names(x), "design")]
  }
  single <- design_binary(rule, n_t = 30, n_c = 25, prior_t = c(0.5, 0.5), prior_c = c(2, 3))
  mixed <- design_binary(rule, n_t = 30, n_c = 25, prior_t = mix_beta(0.5, 0.5),
                         prior_c = as_mix(c(2, 3), "binary"))
  expect_identical(strip(oc_binary(mixed, p_t = c(0.2, 0.45), p_c = 0.25)),
                   strip(oc_binary(single, p_t = c(0.2, 0.45), p_c = 0.25)))
  expect_identical(ppos_binary(mixed, x_t = 0:12, n_t = 12, x_c = 3, n_c = 10),
                   ppos_binary(single, x_t = 0:12, n_t = 12, x_c = 3, n_c = 10))

  hr <- decision_rule(go_theta = 0.8, go_prob = 0.8, no_go_theta = 1, no_go_prob = 0.6,
                      measure = "hazard_ratio")
  args <- list(hr, n_t = 40, n_c = 40, accrual_times = c(0, 12), analysis_time = 24)
  single <- do.call(design_tte, c(args, list(prior_t = c(0.5, 10))))
  mixed <- do.call(design_tte, c(args, list(prior_t = mix_gamma(0.5, 10))))
  expect_identical(strip(withr::with_seed(4, oc_tte(mixed, c(0.03, 0.05), 0.05, n_sim = 200))),
                   strip(withr::with_seed(4, oc_tte(single, c(0.03, 0.05), 0.05, n_sim = 200))))

  diff <- decision_rule(go_theta = 0.5, go_prob = 0.8, no_go_theta = 0, no_go_prob = 0.7)
  prior <- prior_conjugate(0, 2, 5, 4)
  single <- design_continuous(diff, n_t = 20, n_c = 20, prior_c = prior)
  mixed <- design_continuous(diff, n_t = 20, n_c = 20, prior_c = as_mix(prior))
  expect_identical(strip(withr::with_seed(5, oc_continuous(mixed, c(0, 1), 2, 0, n_sim = 100))),
                   strip(withr::with_seed(5, oc_continuous(single, c(0, 1), 2, 0, n_sim = 100))))
})

test_that("exact binary OC under mixture priors equal a sum over every outcome", {
  # Each outcome's decision comes from decide_binary(), which evaluates
  # every criterion there; the OC sum the binomial probabilities of the
  # outcomes of each decision. No boundary is used.
  design <- design_binary(rule, n_t = 14, n_c = 11, prior_t = robustify(mix_beta(3, 7), 0.3),
                          prior_c = robust_control)
  outcomes <- expand.grid(x_t = 0:14, x_c = 0:11)
  decided <- decide_binary(design, x_t = outcomes$x_t, n_t = 14, x_c = outcomes$x_c,
                           n_c = 11)$decision
  truth <- data.frame(p_t = c(0.15, 0.3, 0.5, 0.7), p_c = c(0.3, 0.3, 0.2, 0.45))
  oc <- oc_binary(design, p_t = truth$p_t, p_c = truth$p_c)
  for (s in seq_len(nrow(truth))) {
    prob <- dbinom(outcomes$x_t, 14, truth$p_t[s]) * dbinom(outcomes$x_c, 11, truth$p_c[s])
    expect_equal(c(oc$p_go[s], oc$p_consider[s], oc$p_no_go[s]),
                 as.vector(tapply(prob, factor(decided, c("Go", "Consider", "No-Go")), sum)),
                 tolerance = 1e-12)
  }
})

test_that("binary PPoS under mixture priors equals a sum over the future outcomes", {
  # The predictive probability of each future count by integrate() over the
  # interim posterior mixture's density, and the final decision by
  # decide_binary().
  design <- design_binary(rule, n_t = 16, n_c = 12, prior_c = robust_control)
  x_t <- 5
  x_c <- 4
  predictive <- function(prior, x, m, r) {
    post <- posterior_mix(prior, x = x, n = m)
    vapply(0:r, function(y) {
      integrate(function(p) dmix(post, p) * dbinom(y, r, p), 0, 1, rel.tol = 1e-12)$value
    }, 0)
  }
  future <- expand.grid(y_t = 0:8, y_c = 0:6)
  prob <- predictive(mix_beta(1, 1), x_t, 8, 8)[future$y_t + 1] *
    predictive(robust_control, x_c, 6, 6)[future$y_c + 1]
  go <- decide_binary(design, x_t = x_t + future$y_t, n_t = 16, x_c = x_c + future$y_c,
                      n_c = 12)$decision == "Go"
  expect_equal(ppos_binary(design, x_t = x_t, n_t = 8, x_c = x_c, n_c = 6), sum(prob * go),
               tolerance = 1e-10)
})

test_that("decisions under mixture priors are the calculators' probabilities of the posterior mixtures", {
  hr <- decision_rule(go_theta = 0.8, go_prob = 0.8, no_go_theta = 1, no_go_prob = 0.6,
                      measure = "hazard_ratio")
  prior_c <- robustify(mix_gamma(30, 600), weight = 0.2)
  got <- decide_tte(hr, events_t = 12, exposure_t = 400, events_c = c(10, 40),
                    exposure_c = 380, prior_t = c(0.5, 10), prior_c = prior_c)
  for (i in 1:2) {
    post_c <- posterior_mix(prior_c, events = c(10, 40)[i], exposure = 380)
    post_t <- posterior_mix(as_mix(c(0.5, 10), "tte"), events = 12, exposure = 400)
    expect_equal(got$go_1[i], phazardratio(0.8, post_t = post_t, post_c = post_c),
                 tolerance = 1e-14)
    expect_equal(got$no_go_1[i], phazardratio(1, post_t = post_t, post_c = post_c,
                                              lower.tail = FALSE), tolerance = 1e-14)
  }
  diff <- decision_rule(go_theta = 0.5, go_prob = 0.8, no_go_theta = 0, no_go_prob = 0.7)
  prior <- mix_conjugate(mean = c(1, 1), n = c(30, 1), df = 20, cov = 4, weight = c(0.8, 0.2))
  got <- decide_continuous(diff, mean_t = 1.9, sd_t = 2.1, n_t = 25, mean_c = c(1, 3),
                           sd_c = 1.8, n_c = 20, prior_c = prior)
  for (i in 1:2) {
    post_c <- posterior_mix(prior, mean = c(1, 3)[i], sd = 1.8, n = 20)
    t <- Corvantelis:::normal_posterior(Corvantelis:::reference_prior(1), 25, matrix(1.9),
                                        matrix(24 * 2.1^2), "n_t")
    post_t <- mix_conjugate(t$location[1, 1], 25, t$df, t$scale[1, 1] * 25)
    expect_equal(got$go_1[i], ptdiff(0.5, post_t = post_t, post_c = post_c), tolerance = 1e-12)
  }
})

test_that("mixtures of the wrong family and the functions that need single priors are refused", {
  expect_snapshot(error = TRUE, design_binary(rule, n_t = 20, n_c = 20, prior_c = mix_gamma(1, 1)))
  expect_error(decide_continuous(rule, 1, 1, 10, 1, 1, 10, prior_t = robust_control),
               class = "corvantelis_error_argument")
  diff <- decision_rule(go_theta = 0.5, go_prob = 0.8)
  design <- design_continuous(diff, n_t = 20, n_c = 20,
                              prior_c = mix_conjugate(c(0, 1), c(5, 1), 5, 1, weight = c(0.5, 0.5)))
  expect_snapshot(error = TRUE, ppos_continuous(design, 0.4, 1, 10, 0.1, 1, 10))
})
