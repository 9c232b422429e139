# Applying rules to data: every family's probabilities against an
# independent computation (closed forms, integrate(), mvtnorm, or a large
# Monte Carlo sample of the posteriors), including vague priors with no
# responders or no events.

prob <- function(result, column = "go_1") unname(result[[column]])

test_that("binary decisions use the beta posteriors of both arms", {
  # P(pi_t > pi_c) for integer shapes, as a finite sum.
  p_greater <- function(a_t, b_t, a_c, b_c) {
    i <- 0:(a_t - 1)
    sum(exp(lbeta(a_c + i, b_t + b_c) - log(b_t + i) - lbeta(1 + i, b_t) - lbeta(a_c, b_c)))
  }
  rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.9)
  got <- decide_binary(rule, x_t = c(14, 9), n_t = 20, x_c = 8, n_c = 20, prior_t = c(1, 2),
                       prior_c = c(2, 1))
  exact <- c(p_greater(15, 8, 10, 13), p_greater(10, 13, 10, 13))
  expect_equal(prob(got), exact, tolerance = 1e-10)
  expect_equal(prob(got, "no_go_1"), 1 - exact, tolerance = 1e-10)
  expect_identical(as.character(got$decision), c("Go", "Consider"))

  # Toxicity: lower is better, so Go asks for P(delta < theta).
  tox <- decision_rule(go_theta = 0.05, go_prob = 0.8, direction = "lower")
  high <- decision_rule(go_theta = 0.05, go_prob = 0.8)
  expect_equal(prob(decide_binary(tox, 5, 30, 4, 30)),
               1 - prob(decide_binary(high, 5, 30, 4, 30)), tolerance = 1e-10)

  # Single arm against a fixed rate: the beta distribution function.
  got <- decide_binary(high, x_t = 0:3, n_t = 12, prior_t = c(0.5, 0.5), ref_c = 0.1)
  expect_equal(prob(got), pbeta(0.15, 0.5 + 0:3, 0.5 + 12 - 0:3, lower.tail = FALSE),
               tolerance = 1e-14)
})

test_that("binary decisions are right with vague priors and no responders", {
  set.seed(41)
  draws <- 4e5
  rule <- decision_rule(go_theta = c(-0.05, 0.02), go_prob = 0.5)
  cases <- list(c(x_t = 0, x_c = 0), c(x_t = 0, x_c = 3), c(x_t = 2, x_c = 0))
  for (case in cases) {
    got <- decide_binary(rule, case[["x_t"]], 15, case[["x_c"]], 15, prior_t = c(0.01, 0.01))
    diff <- rbeta(draws, 0.01 + case[["x_t"]], 0.01 + 15 - case[["x_t"]]) -
      rbeta(draws, 0.01 + case[["x_c"]], 0.01 + 15 - case[["x_c"]])
    for (k in 1:2) {
      mc <- mean(diff > c(-0.05, 0.02)[k])
      expect_lt(abs(prob(got, paste0("go_", k)) - mc), 4 * sqrt(mc * (1 - mc) / draws) + 1e-4)
    }
  }
})

test_that("continuous posteriors match the posterior integrated numerically", {
  # Marginal posterior density of the mean, up to a constant: the joint
  # posterior integrated over sigma^2 in closed form is b(mu)^(-a).
  numeric_tail <- function(theta, xbar, s, n, m0, kappa0, nu0, s0sq, reference) {
    ss <- (n - 1) * s^2
    a <- if (reference) n / 2 else (nu0 + n + 1) / 2
    b <- function(mu) {
      if (reference) (ss + n * (xbar - mu)^2) / 2
      else (nu0 * s0sq + kappa0 * (mu - m0)^2 + ss + n * (xbar - mu)^2) / 2
    }
    dens <- function(mu) exp(-a * log(b(mu) / b(xbar)))
    above <- integrate(dens, theta, Inf, rel.tol = 1e-12)$value
    below <- integrate(dens, -Inf, theta, rel.tol = 1e-12)$value
    above / (above + below)
  }
  rule <- decision_rule(go_theta = 0.3, go_prob = 0.9)
  got <- decide_continuous(rule, mean_t = 1.1, sd_t = 2, n_t = 12, ref_c = 0)
  expect_equal(prob(got), numeric_tail(0.3, 1.1, 2, 12, 0, 0, 0, 0, TRUE), tolerance = 1e-8)
  prior <- prior_conjugate(mean = 0.2, n = 3, df = 4, cov = 1.5^2)
  got <- decide_continuous(rule, mean_t = 1.1, sd_t = 2, n_t = 12, prior_t = prior, ref_c = 0)
  expect_equal(prob(got), numeric_tail(0.3, 1.1, 2, 12, 0.2, 3, 4, 1.5^2, FALSE),
               tolerance = 1e-8)
  # A conjugate prior also analyses a single observation.
  got <- decide_continuous(rule, mean_t = 1.1, sd_t = 0, n_t = 1, prior_t = prior, ref_c = 0)
  expect_equal(prob(got), numeric_tail(0.3, 1.1, 0, 1, 0.2, 3, 4, 1.5^2, FALSE),
               tolerance = 1e-8)

  # Two arms: the t difference of the two posteriors, both tails.
  both <- decision_rule(go_theta = 0.5, go_prob = 0.8, no_go_theta = 0.5, no_go_prob = 0.8)
  got <- decide_continuous(both, mean_t = 2, sd_t = 1.5, n_t = 20, mean_c = 1.2, sd_c = 1.8,
                           n_c = 25)
  upper <- ptdiff(0.5, 2, 1.5 / sqrt(20), 19, 1.2, 1.8 / sqrt(25), 24)
  expect_equal(prob(got), upper, tolerance = 1e-12)
  expect_equal(prob(got, "no_go_1"), 1 - upper, tolerance = 1e-10)
})

test_that("time-to-event decisions use the gamma posteriors of the hazards", {
  hr <- decision_rule(go_theta = 0.8, go_prob = 0.9, no_go_theta = 0.8, no_go_prob = 0.5,
                      measure = "hazard_ratio")
  got <- decide_tte(hr, events_t = 30, exposure_t = 520, events_c = 45, exposure_c = 480,
                    prior_t = c(1, 10), prior_c = c(0.5, 2))
  below <- integrate(function(l) dgamma(l, 45.5, 482) * pgamma(0.8 * l, 31, 530), 0, Inf,
                     rel.tol = 1e-12)$value
  expect_equal(prob(got), below, tolerance = 1e-9)
  expect_equal(prob(got, "no_go_1"), 1 - below, tolerance = 1e-9)

  # No events yet under a vague prior: the exact identity still holds where
  # quadrature fails; compare with draws of the posteriors.
  set.seed(42)
  draws <- 4e5
  got <- decide_tte(hr, events_t = 0, exposure_t = 35, events_c = 2, exposure_c = 40)
  ratio <- rgamma(draws, 0.001, 35.001) / rgamma(draws, 2.001, 40.001)
  mc <- mean(ratio < 0.8)
  expect_lt(abs(prob(got) - mc), 4 * sqrt(mc * (1 - mc) / draws) + 1e-4)

  # Survival difference at time 12, both arms and against a fixed survival.
  surv <- decision_rule(go_theta = 0.05, go_prob = 0.7, no_go_theta = 0, no_go_prob = 0.7,
                        measure = "survival_difference", eval_time = 12)
  got <- decide_tte(surv, 20, 400, 30, 390)
  expect_equal(prob(got), psurvdiff(0.05, 12, 20.001, 400.001, 30.001, 390.001),
               tolerance = 1e-12)
  expect_equal(prob(got, "no_go_1"), 1 - psurvdiff(0, 12, 20.001, 400.001, 30.001, 390.001),
               tolerance = 1e-9)
  got <- decide_tte(surv, events_t = c(0, 20), exposure_t = c(30, 400), ref_c = 0.5)
  lambda <- matrix(rgamma(2 * draws, c(0.001, 20.001), c(30.001, 400.001)), 2)
  mc <- rowMeans(exp(-12 * lambda) - 0.5 > 0.05)
  expect_true(all(abs(prob(got) - mc) < 4 * sqrt(mc * (1 - mc) / draws) + 1e-4))
  hr_single <- decide_tte(hr, events_t = 10, exposure_t = 200, ref_c = 0.06)
  expect_equal(prob(hr_single), pgamma(0.8 * 0.06, 10.001, 200.001), tolerance = 1e-14)
})

test_that("two binary endpoints: marginal and joint criteria from the Dirichlet posteriors", {
  counts_t <- c(8, 4, 10, 8)
  counts_c <- c(14, 4, 6, 6)
  rule <- decision_rule2(go_theta = rbind(c(0.1, NA), c(0.1, 0.05)), go_prob = 0.5,
                         direction = c("higher", "lower"))
  set.seed(43)
  n_mc <- 100000
  got <- decide_binary2(rule, counts_t, counts_c, n_mc = n_mc)
  # Endpoint 1 alone: the beta marginals of the Dirichlet posteriors.
  marginal <- pbetadiff(0.1, 1 + 10 + 8, 1 + 8 + 4, 1 + 6 + 6, 1 + 14 + 4)
  expect_lt(abs(prob(got, "go_1") - marginal), 4 * sqrt(0.25 / n_mc))
  # Both endpoints: plain-R Dirichlet draws.
  dirichlet <- function(alpha) {
    g <- matrix(rgamma(4 * n_mc, alpha), ncol = 4, byrow = TRUE)
    g / rowSums(g)
  }
  p_t <- dirichlet(0.5 + counts_t)
  p_c <- dirichlet(0.5 + counts_c)
  joint <- mean((p_t[, 3] + p_t[, 4]) - (p_c[, 3] + p_c[, 4]) > 0.1 &
                  (p_t[, 2] + p_t[, 4]) - (p_c[, 2] + p_c[, 4]) < 0.05)
  expect_lt(abs(prob(got, "go_2") - joint), 4 * sqrt(2 * 0.25 / n_mc))

  # Single arm against fixed rates; identical data sets share one posterior.
  set.seed(44)
  single <- decide_binary2(rule, rbind(counts_t, counts_t), ref_c = c(0.4, 0.5), n_mc = n_mc)
  expect_identical(single$go_1[1], single$go_1[2])
  expect_lt(abs(single$go_1[1] - pbeta(0.5, 19, 13, lower.tail = FALSE)),
            4 * sqrt(0.25 / n_mc))
})

test_that("two continuous endpoints against a fixed control match the bivariate t", {
  skip_if_not_installed("mvtnorm")
  rule <- decision_rule2(go_theta = c(0.4, 0.3), go_prob = 0.6,
                         direction = c("higher", "lower"))
  xbar <- c(0.9, 0.1)
  cov <- matrix(c(1.2, 0.4, 0.4, 0.8), 2)
  n <- 15
  got <- decide_continuous2(rule, mean_t = xbar, cov_t = cov, n_t = n, ref_c = c(0, 0))
  # Reference posterior: bivariate t, n - 2 degrees of freedom, location the
  # sample mean, scale S / (n (n - 2)) with S = (n - 1) cov.
  scale <- (n - 1) * cov / (n * (n - 2))
  set.seed(45)
  exact <- mvtnorm::pmvt(lower = c(0.4 - xbar[1], -Inf), upper = c(Inf, 0.3 - xbar[2]),
                         df = n - 2, sigma = scale, abseps = 1e-7)
  expect_equal(prob(got), as.numeric(exact), tolerance = 1e-5)
})

test_that("decisions check their data and settings", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  design <- design_binary(rule, n_t = 20)
  cases <- list(
    list(quote(decide_binary(rule, x_t = 21, n_t = 20, x_c = 3, n_c = 20)), "argument"),
    list(quote(decide_binary(rule, x_t = 2, n_t = 20)), "combination"),
    list(quote(decide_binary(rule, x_t = 2, n_t = 20, x_c = 1, ref_c = 0.2)), "combination"),
    list(quote(decide_binary(rule, x_t = 2.5, n_t = 20, ref_c = 0.2)), "argument"),
    list(quote(decide_binary(design, 2, 20, 3, 20, prior_t = c(1, 1))), "combination"),
    list(quote(decide_tte(rule, 3, 10, 4, 10)), "argument"),
    list(quote(decide_continuous(design, 1, 1, 10, 0, 1, 10)), "argument"),
    list(quote(decide_binary2(rule, c(1, 2, 3, 4), ref_c = 0.2)), "argument"),
    list(quote(decide_binary(rule, 2, 20, 3, 20, prior_t = c(1, 0))), "argument"),
    list(quote(decide_binary(rule, 2, 20, 3, 20, prior_t = 1)), "length"),
    list(quote(decide_continuous(rule, 1, 1, n_t = 1, ref_c = 0)), "argument"),
    list(quote(decide_binary(rule, c(1, 2), 20, c(1, 2, 3), 20)), "length")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])

  # A design lends its rule and priors.
  expect_identical(decide_binary(design, 12, 20, 5, 20),
                   decide_binary(rule, 12, 20, 5, 20, prior_t = c(1, 1)))
  # A data set with NA gets NA, and the others their own answers.
  with_na <- decide_binary(rule, c(12, NA, 3), 20, 5, 20)
  expect_identical(with_na[c(1, 3), "go_1"], decide_binary(rule, c(12, 3), 20, 5, 20)$go_1)
  expect_true(is.na(with_na$go_1[2]) && is.na(with_na$decision[2]))
})

test_that("decisions print the rule, the criteria and the table", {
  rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.9)
  expect_snapshot(decide_binary(rule, x_t = c(12, 18), n_t = 40, x_c = 10, n_c = 40))
})

test_that("decide() analyses data with a design of any family through the family's function", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0, no_go_prob = 0.8)
  hr <- decision_rule(go_theta = 0.8, go_prob = 0.8, measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0, 0), go_prob = 0.6, no_go_theta = c(0, 0),
                          no_go_prob = 0.6)
  binary <- design_binary(rule, n_t = 20)
  cases <- list(
    list(binary, decide_binary, list(x_t = c(4, 10, 16), n_t = 20, x_c = 8, n_c = 20)),
    list(design_continuous(rule, n_t = 15, ref_c = 0), decide_continuous,
         list(mean_t = c(-1, 0.5, 2), sd_t = 1.5, n_t = 15)),
    list(design_tte(hr, n_t = 40, accrual_times = c(0, 6), analysis_time = 24), decide_tte,
         list(events_t = c(0, 12, 25), exposure_t = 300, events_c = 20, exposure_c = 280)),
    list(design_binary2(rule2, n_t = 20, n_mc = 500), decide_binary2,
         list(counts_t = rbind(c(5, 5, 5, 5), c(2, 3, 7, 8)), counts_c = c(8, 4, 4, 4))),
    list(design_continuous2(rule2, n_t = 20), decide_continuous2,
         list(mean_t = c(0.5, 0.2), cov_t = diag(2), n_t = 20, mean_c = c(0, 0),
              cov_c = diag(2), n_c = 20, method = "monte_carlo", n_mc = 1000)),
    # A two-stage design analyses the final data with its final design.
    list(design_two_stage(binary, n_t = 10), function(design, ...) decide_binary(binary, ...),
         list(x_t = 12, n_t = 20, x_c = 8, n_c = 20))
  )
  for (case in cases) {
    set.seed(7)
    expected <- do.call(case[[2]], c(list(case[[1]]), case[[3]]))
    set.seed(7)
    expect_identical(do.call(decide, c(list(case[[1]]), case[[3]])), expected)
    # Data sizes left out are the design's (its final analysis').
    set.seed(7)
    expect_identical(do.call(decide, c(list(case[[1]]), case[[3]][setdiff(names(case[[3]]),
                                                                       c("n_t", "n_c"))])),
                     expected)
  }
  # Sizes given by name or data by position are taken as given.
  expect_equal(decide(binary, x_t = 3, n_t = 10, x_c = 4)$n_c, 20)
  expect_equal(decide(binary, x_t = 3, n_t = 10, x_c = 4)$n_t, 10)
  expect_identical(decide(binary, 3, 10, 4, 12), decide_binary(binary, 3, 10, 4, 12))
  expect_refused(quote(decide(rule, x_t = 3, n_t = 10, x_c = 4, n_c = 10)), "argument")
})

test_that("decisions print after any selection, as a plain data frame once a column is gone", {
  rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.9)
  x <- decide_binary(rule, x_t = c(12, 18, 25), n_t = 40, x_c = 10, n_c = 40)
  whole <- list(rows = x[2:3, ], ordered = x[order(-x$x_t), ],
                subset = subset(x, decision != "Go"), columns = x[, -1])
  for (name in names(whole)) {
    expect_s3_class(whole[[name]], "corvantelis_decision")
    expect_output(print(whole[[name]]), "Criteria:", fixed = TRUE, info = name)
  }
  cut <- list(issue = x[, c("x_t", "decision")], subset = subset(x, select = -go_2),
              no_decision = x[1, 1:7], one_column = x[, "go_1", drop = FALSE])
  for (name in names(cut)) {
    expect_identical(class(cut[[name]]), "data.frame", info = name)
    expect_null(attr(cut[[name]], "rule"))
    expect_output(print(cut[[name]]), info = name)
  }
  # A column removed in place: the printer finds it gone.
  removed <- x
  removed$no_go_1 <- NULL
  expect_identical(capture.output(print(removed)),
                   capture.output(print(structure(removed, class = "data.frame"))))
  expect_identical(x[, "decision"], x$decision)
})
