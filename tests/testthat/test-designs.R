# Designs and priors: what is refused, what they hold, and how they read.

test_that("designs hold their settings and refuse what cannot work", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  design <- design_binary(rule, n_t = 30, n_c = 20, prior_c = c(2, 8))
  beta <- Corvantelis:::beta_prior
  expect_identical(design[c("n_t", "n_c", "prior_t", "prior_c", "two_arm", "label")],
                   list(n_t = 30L, n_c = 20L, prior_t = beta(1, 1), prior_c = beta(2, 8),
                        two_arm = TRUE, label = "n = 30/20"))
  # A design given as the rule keeps its rule and priors.
  bigger <- design_binary(design, n_t = 60)
  expect_identical(bigger[c("rule", "prior_c", "n_c")],
                   list(rule = rule, prior_c = beta(2, 8), n_c = 60L))

  cases <- list(
    list(quote(design_binary(rule, n_t = 0)), "argument"),
    list(quote(design_binary(rule, n_t = 10, label = 3)), "argument"),
    list(quote(design_binary(rule, n_t = 10, prior_t = c(1, 1, 1))), "length"),
    list(quote(design_binary(rule, n_t = 10, ref_c = 1.5)), "argument"),
    list(quote(design_binary(rule, n_t = 10, n_c = 10, ref_c = 0.2)), "combination"),
    list(quote(design_continuous(rule, n_t = 10, prior_t = "flat")), "argument"),
    list(quote(design_binary2(rule, n_t = 10)), "argument"),
    list(quote(design_tte(rule, n_t = 10, accrual_times = c(0, 1), analysis_time = 5)),
         "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("conjugate priors are checked and describe themselves", {
  rule2 <- decision_rule2(go_theta = c(0, 0), go_prob = 0.5)
  cases <- list(
    list(quote(prior_conjugate(mean = 1:3, n = 1, df = 3, cov = 1)), "length"),
    list(quote(prior_conjugate(mean = 0, n = -1, df = 3, cov = 1)), "argument"),
    list(quote(prior_conjugate(mean = c(0, 0), n = 1, df = 1, cov = diag(2))), "argument"),
    list(quote(prior_conjugate(mean = c(0, 0), n = 1, df = 3, cov = c(1, 2, 1))), "argument"),
    list(quote(prior_conjugate(mean = c(0, 0), n = 1, df = 3, cov = c(1, NA, 1))), "argument"),
    list(quote(design_continuous2(rule2, n_t = 20, prior_t = prior_conjugate(0, 1, 3, 1))),
         "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
  prior <- prior_conjugate(mean = c(0, 1), n = 2, df = 5, cov = matrix(c(1, 0.2, 0.2, 2), 2))
  expect_identical(prior$cov, c(1, 0.2, 2))
})

test_that("designs print as a short report", {
  rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.9)
  hr <- decision_rule(go_theta = 0.8, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.5,
                      measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.7)
  mean_rule <- decision_rule(go_theta = 1, go_prob = 0.8)
  expect_snapshot({
    design_binary(rule, n_t = 40, prior_c = c(3, 7), label = "phase II")
    design_binary(rule, n_t = 30, ref_c = 0.2)
    design_continuous(mean_rule, n_t = 25, prior_t = prior_conjugate(0, 2, 4, 9))
    design_tte(hr, n_t = 100, n_c = 50, accrual_times = c(0, 6, 18), accrual_cum = c(0.2, 1),
               dropout_starts = 0, dropout_hazards = 0.01, target_events = 120)
    design_tte(hr, n_t = 60, accrual_times = c(0, 12), analysis_time = 30, ref_c = 0.05)
    design_binary2(rule2, n_t = 40, ref_c = c(0.3, 0.2))
    design_continuous2(rule2, n_t = 20)
  })
})
