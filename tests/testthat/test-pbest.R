# The posterior probability that each arm is best, against the independent
# references of helper-pbest.R (arm k's probability scale, plain R), the
# two-arm calculators and large Monte Carlo samples.

expect_rows_sum_to_one <- function(p) expect_lt(max(abs(rowSums(p) - 1)), 1e-10)

test_that("beta posteriors match the reference over the realistic domain", {
  # Rows: vague priors with no responders in some or every arm (Beta(1, 1 +
  # n)), Jeffreys-like U shapes with and without data, three informative
  # arms, five arms at n = 10^4 with near-tied rates, five small arms.
  alpha <- rbind(c(1, 1, 1, 1, 1), c(1, 1, 3, 1, 2), c(0.5, 0.5, 0.5, 0.5, 0.5),
                 c(0.5, 3.5, 1.5, 0.5, 9.5), c(13, 19, 16, 1, 1),
                 3000 + c(0, 10, 5, 7, 12), c(1, 2, 3, 4, 5))
  beta <- rbind(c(1, 6, 31, 101, 11), c(11, 6, 4, 21, 5), c(0.5, 0.5, 0.5, 0.5, 0.5),
                c(0.5, 2.5, 5.5, 30.5, 1.5), c(19, 13, 16, 1, 1),
                7000 - c(0, 10, 5, 7, 12), c(5, 4, 3, 2, 1))
  # The rows with fewer than five arms use their first ones.
  arms <- c(5, 5, 5, 5, 3, 5, 5)
  for (i in seq_along(arms)) {
    a <- alpha[i, seq_len(arms[i])]
    b <- beta[i, seq_len(arms[i])]
    expect_silent(got <- pbest_beta(a, b))
    expect_lt(max(abs(got - reference_pbest_beta(a, b))), 1e-10)
    expect_rows_sum_to_one(got)
  }
})

test_that("two beta arms give the beta difference at 0, tiny shapes included", {
  # Shapes near 0.005 (vague priors with all or no responders) put most mass
  # within 1e-300 of 0 or 1; the beta difference is tested against closed
  # forms there.
  cases <- data.frame(alpha_1 = c(1, 0.5, 3, 0.005, 2, 1.005, 0.005, 20.005, 3001),
                      beta_1 = c(31, 0.5, 2.5, 30.005, 0.005, 0.005, 10.005, 0.005, 7001),
                      alpha_2 = c(1, 0.5, 0.01, 0.005, 0.005, 12, 2.5, 0.005, 3000),
                      beta_2 = c(1, 9.5, 30.01, 10.005, 0.005, 0.005, 0.5, 20.005, 7002))
  got <- pbest_beta(cbind(cases$alpha_1, cases$alpha_2), cbind(cases$beta_1, cases$beta_2))
  expect_lt(max(abs(got[, 1] - with(cases, pbetadiff(0, alpha_1, beta_1, alpha_2, beta_2)))),
            1e-10)
  expect_lt(max(abs(got[, 2] - with(cases, pbetadiff(0, alpha_2, beta_2, alpha_1, beta_1)))),
            1e-10)
  # Five vague arms without responders, one with: the sum still holds.
  expect_rows_sum_to_one(pbest_beta(c(0.005, 0.005, 0.005, 0.005, 1.005),
                                    c(20.005, 10.005, 5.005, 0.005, 19.005)))
})

test_that("t posteriors match the reference, heavy tails and near-normal alike", {
  # df 1, 2, 3 (a mean from two to four patients), 1e6 and Inf; scales from
  # 1e-3 (near-ties) to scale ratios of 30; five arms.
  cases <- list(
    list(mean = c(0, 0.1, 0.2), scale = c(1, 1, 1), df = c(1, 1, 1)),
    list(mean = c(0, 0, 0), scale = c(1, 2, 3), df = c(1, 2, 3)),
    list(mean = c(1, 1.001, 1.0005), scale = c(1e-3, 1e-3, 1e-3), df = c(1e6, 1e6, 1e6)),
    list(mean = c(0, 0.5, 1, 1.5, 2), scale = c(1, 0.5, 2, 0.1, 3), df = c(1, 2, 3, 30, Inf)),
    list(mean = c(-3, 4, 0.2, 0.3, 0), scale = c(0.1, 3, 0.2, 0.25, 0.2),
         df = c(2, 1, 20, 18, 22)),
    list(mean = c(10, 10.2, 9.9), scale = c(0.1, 3, 0.05), df = c(3, 1, 1e6)))
  for (case in cases) {
    expect_silent(got <- do.call(pbest_t, case))
    expect_lt(max(abs(got - do.call(reference_pbest_t, case))), 1e-10)
    expect_rows_sum_to_one(got)
  }
  # Two arms: the difference of means at 0.
  mean <- cbind(c(1.2, 0, 5, 1), c(0.5, 0.3, 5.001, 1))
  scale <- cbind(c(0.4, 1, 1e-3, 1), c(0.45, 30, 1e-3, 2))
  df <- cbind(c(18, 1, 1e6, 2), c(20, 3, 1e6, Inf))
  got <- pbest_t(mean, scale, df)
  expect_lt(max(abs(got[, 1] - ptdiff(0, mean[, 1], scale[, 1], df[, 1], mean[, 2], scale[, 2],
                                      df[, 2]))), 1e-10)
})

test_that("gamma posteriors match the reference, no events and huge counts alike", {
  # Vague priors (shape 0.001) with no events in some or every arm, huge
  # event counts near-tied, five arms, and both orientations.
  shape <- rbind(c(0.001, 0.001, 0.001, 0.001, 0.001), c(0.001, 1.001, 5.001, 0.001, 20.001),
                 c(1e5, 1e5 + 300, 1e5 - 200, 1e5 + 100, 1e5), c(30, 22, 26, 28, 24),
                 c(0.5, 2, 0.001, 7, 3))
  rate <- rbind(c(0.001, 0.001, 0.001, 0.001, 0.001), c(50, 40, 60, 30, 80),
                c(1e6, 1e6, 1e6, 1e6, 1.001e6), c(118, 125, 121, 119, 130),
                c(1, 10, 0.001, 70, 20))
  for (lower in c(TRUE, FALSE)) {
    for (i in seq_len(nrow(shape))) {
      expect_silent(got <- pbest_gamma(shape[i, ], rate[i, ], lower_is_better = lower))
      expect_lt(max(abs(got - reference_pbest_gamma(shape[i, ], rate[i, ], lower))), 1e-10,
                label = sprintf("row %d, lower_is_better %s", i, lower))
      expect_rows_sum_to_one(got)
    }
  }
  # Two arms, the smaller hazard best: the hazard ratio below 1.
  s <- cbind(c(3, 0.001, 1e5, 0.001), c(5, 0.001, 1e5 + 300, 12))
  r <- cbind(c(10, 0.001, 1e6, 100), c(12, 50, 1e6, 80))
  got <- pbest_gamma(s, r)
  expect_lt(max(abs(got[, 1] - phazardratio(1, s[, 1], r[, 1], s[, 2], r[, 2]))), 1e-10)
  # The largest best is the smallest best of the other arm, with two arms.
  expect_lt(max(abs(pbest_gamma(s, r, lower_is_better = FALSE) - got[, 2:1])), 1e-10)
})

test_that("the probabilities agree with a large Monte Carlo sample", {
  set.seed(20261214)
  n <- 1e6
  best_share <- function(draws) tabulate(max.col(draws, "first"), ncol(draws)) / n
  check <- function(got, share) {
    se <- sqrt(got * (1 - got) / n)
    expect_true(all(abs(share - got) < 4 * se + 1e-12), info = paste(share - got, collapse = " "))
  }
  alpha <- c(13, 19, 16, 1)
  beta <- c(19, 13, 16, 2)
  draws <- sapply(seq_along(alpha), function(k) rbeta(n, alpha[k], beta[k]))
  check(pbest_beta(alpha, beta)[1, ], best_share(draws))
  mean <- c(1.1, 1.4, 1.3)
  scale <- c(0.2, 0.25, 0.2)
  df <- c(2, 18, 3)
  draws <- sapply(seq_along(mean), function(k) mean[k] + scale[k] * rt(n, df[k]))
  check(pbest_t(mean, scale, df)[1, ], best_share(draws))
  shape <- c(30, 22, 26, 0.5)
  rate <- c(118, 125, 121, 3)
  draws <- sapply(seq_along(shape), function(k) rgamma(n, shape[k], rate[k]))
  check(pbest_gamma(shape, rate)[1, ], best_share(-draws))
})

test_that("scenarios with NA give NA rows and leave the others alone", {
  alpha <- rbind(a = c(3, 5, 4), b = c(NA, 5, 4), c = c(2, 2, 9))
  beta <- rbind(c(4, 2, 5), c(4, 2, 5), c(7, 8, 1))
  colnames(beta) <- c("low", "mid", "high")
  got <- pbest_beta(alpha, beta)
  expect_identical(dimnames(got), list(c("a", "b", "c"), c("low", "mid", "high")))
  expect_true(all(is.na(got["b", ])))
  expect_identical(unname(got[c("a", "c"), ]), unname(pbest_beta(alpha[-2, ], beta[-2, ])))
  expect_true(all(is.na(pbest_t(c(0, NA), c(1, 1), c(3, 3)))))
  expect_true(all(is.na(pbest_gamma(rbind(c(1, 2), c(NA_real_, NA)), 1 + 0 * diag(2))[2, ])))
  expect_identical(dim(pbest_gamma(matrix(1, 0, 3), matrix(1, 0, 3))), c(0L, 3L))
  # The routine itself gives NA rows for invalid parameters, for compiled
  # callers that do not go through the R checks.
  got <- call_routine("cpp_pbest_t", rbind(c(0, 1), c(0, 1)), rbind(c(1, 1), c(1, -1)),
                      rbind(c(2, 2), c(2, 2)))
  expect_identical(is.na(got), rbind(c(FALSE, FALSE), c(TRUE, TRUE)))
})

test_that("bad arguments are refused naming the argument", {
  cases <- list(
    list(quote(pbest_beta(3, 4)), "corvantelis_error_length", "alpha"),
    list(quote(pbest_beta(matrix(3, 2, 1), matrix(4, 2, 1))), "corvantelis_error_length", "alpha"),
    list(quote(pbest_beta(c(3, 4), c(4, 5, 6))), "corvantelis_error_length", "beta"),
    list(quote(pbest_beta(rbind(c(3, 4), c(1, 1)), c(4, 5))), "corvantelis_error_length", "beta"),
    list(quote(pbest_beta(c(3, 0), c(4, 5))), "corvantelis_error_argument", "alpha"),
    list(quote(pbest_beta(c(3, 2), c(4, -1))), "corvantelis_error_argument", "beta"),
    list(quote(pbest_beta(c("3", "2"), c(4, 1))), "corvantelis_error_argument", "alpha"),
    list(quote(pbest_beta(list(3, 2), c(4, 1))), "corvantelis_error_argument", "alpha"),
    list(quote(pbest_t(c(0, Inf), c(1, 1), c(2, 2))), "corvantelis_error_argument", "mean"),
    list(quote(pbest_t(c(0, 1), c(1, 0), c(2, 2))), "corvantelis_error_argument", "scale"),
    list(quote(pbest_t(c(0, 1), c(1, 1), c(2, 0))), "corvantelis_error_argument", "df"),
    list(quote(pbest_t(c(0, 1), c(1, 1), c(2, -1))), "corvantelis_error_argument", "df"),
    list(quote(pbest_t(c(0, 1), c(1, 1))), "corvantelis_error_missing", "df"),
    list(quote(pbest_gamma(c(1, 0), c(1, 1))), "corvantelis_error_argument", "shape"),
    list(quote(pbest_gamma(c(1, 2), c(1, Inf))), "corvantelis_error_argument", "rate"),
    list(quote(pbest_gamma(c(1, 2), c(1, 1), lower_is_better = NA)),
         "corvantelis_error_argument", "lower_is_better"))
  for (case in cases) {
    err <- expect_error(eval(case[[1]]), class = case[[2]])
    expect_match(conditionMessage(err), sprintf("`%s`", case[[3]]), fixed = TRUE,
                 info = deparse(case[[1]]))
    expect_identical(err$call[[1]], case[[1]][[1]])
  }
  expect_snapshot(error = TRUE, {
    pbest_beta(3, 4)
    pbest_t(c(0, 1), c(1, 1), matrix(2, 2, 2))
    pbest_gamma(c(1, -2), c(1, 1))
  })
})

test_that("the routine checks its matrices and warns about failed integrations", {
  expect_error(call_routine("cpp_pbest_beta", matrix(1, 2, 3), matrix(1, 3, 3)),
               "beta is 3 x 3 but alpha is 2 x 3", fixed = TRUE)
  # Shapes far outside any posterior make the quadrature fail; the warning
  # comes once per call.
  warnings <- 0
  withCallingHandlers(
    call_routine("cpp_pbest_beta", rbind(c(9e-9, 3e12), c(9e-9, 3e12)),
                 rbind(c(7e-7, 7e9), c(7e-7, 7e9))),
    warning = function(w) {
      expect_match(conditionMessage(w), "Numerical integration may be inaccurate")
      warnings <<- warnings + 1
      invokeRestart("muffleWarning")
    })
  expect_identical(warnings, 1)
})
