test_that("the integrating functions validate their arguments", {
  cases <- list(
    list(fun = pbetadiff, args = list(0, 0, 1, 1, 1),
         msg = "`alpha_t` must contain positive numbers; element 1 is 0."),
    list(fun = pbetadiff, args = list(0, 1, Inf, 1, 1),
         msg = "`beta_t` must contain finite positive numbers."),
    list(fun = pbetadiff, args = list(c(0, 0.1, 0.2), 1, 1, c(1, 2), 1),
         msg = "`alpha_c` has length 2; give 1 value or one per scenario (3)."),
    list(fun = pbetadiff, args = list(NULL, 1, 1, 1, 1),
         msg = "`theta` must be a numeric vector, not NULL."),
    list(fun = psurvdiff, args = list(0, -1, 1, 1, 1, 1),
         msg = "`eval_time` must contain positive numbers; element 1 is -1."),
    list(fun = psurvdiff, args = list(0, 1, 1, 1, 1, NaN),
         msg = "`rate_c` must not contain NA or NaN."),
    list(fun = ptdiff, args = list(0, Inf, 1, 5, 0, 1, 5),
         msg = "`mu_t` must contain finite numbers."),
    list(fun = phazardratio, args = list(-0.5, 1, 1, 1, 1),
         msg = "`ratio` must contain non-negative numbers; element 1 is -0.5."),
    list(fun = phazardratio, args = list(1, 1, 1, c(1, 2), c(1, 2, 3)),
         msg = "`shape_c` has length 2; give 1 value or one per scenario (3).")
  )
  for (case in cases) expect_error(do.call(case$fun, case$args), case$msg, fixed = TRUE)
})

test_that("the integrating functions recycle and equal the routines", {
  theta <- c(-0.2, 0, 0.15)
  expect_identical(pbetadiff(theta, 3, 5, c(2, 4, 6), 7),
                   .Call("_Corvantelis_cpp_pbetadiff_upper", theta, rep(3, 3), rep(5, 3),
                         c(2, 4, 6), rep(7, 3), PACKAGE = "Corvantelis"))
  expect_identical(psurvdiff(theta, 2, 10, 40, c(12, 15, 20), 35),
                   .Call("_Corvantelis_cpp_psurvdiff_upper", theta, rep(2, 3), rep(10, 3),
                         rep(40, 3), c(12, 15, 20), rep(35, 3), PACKAGE = "Corvantelis"))
  expect_identical(ptdiff(theta, 0.3, 0.2, Inf, 0, c(0.1, 0.2, 0.3), 12),
                   .Call("_Corvantelis_cpp_ptdiff_ni_upper", theta, rep(0.3, 3), rep(0.2, 3),
                         rep(Inf, 3), rep(0, 3), c(0.1, 0.2, 0.3), rep(12, 3),
                         PACKAGE = "Corvantelis"))
  expect_identical(pbetadiff(numeric(0), 1, 1, 1, 1), numeric(0))
})

test_that("user-level answers match closed forms", {
  # Normal posteriors: the difference is normal.
  expect_equal(ptdiff(0.1, 0.5, 0.2, Inf, 0.2, 0.3, Inf),
               pnorm((0.5 - 0.2 - 0.1) / sqrt(0.2^2 + 0.3^2)), tolerance = 1e-11)
  # Exponential hazards at theta = 0: an F distribution.
  expect_equal(psurvdiff(0, 1.5, 12, 50, 18, 45),
               pf((50 * 18) / (12 * 45), 2 * 12, 2 * 18), tolerance = 1e-11)
})

test_that("ptdiff() treats two zero scales as a point difference in both methods", {
  theta <- c(0.5, 1, 1.5)
  expect_identical(ptdiff(theta, 1, 0, 5, 0, 0, 4), c(1, 0, 0))
  expect_identical(ptdiff(theta, 1, 0, 5, 0, 0, 4, method = "monte_carlo", n_mc = 10),
                   c(1, 0, 0))
  # One zero scale leaves a t tail probability.
  expect_equal(ptdiff(0.5, 1, 0.4, 5, 0, 0, 4), pt((0 + 0.5 - 1) / 0.4, 5, lower.tail = FALSE),
               tolerance = 1e-10)
})

test_that("phazardratio() is the beta identity, exact to the last digits", {
  # P(lambda_t / lambda_c < r) is an F probability; a ratio of 1 is the
  # survival comparison at theta = 0 for every time.
  cases <- data.frame(ratio = c(0.5, 0.8, 1, 1.25, 3, 1), shape_t = c(30, 0.001, 2.5, 400, 1, 0.1),
                      rate_t = c(120, 0.001, 7, 950, 0.4, 2000.1),
                      shape_c = c(45, 0.001, 0.3, 380, 12, 0.001),
                      rate_c = c(110, 20.001, 2, 1000, 3, 2000.1))
  got <- do.call(phazardratio, cases)
  expect_equal(got, with(cases, pf(ratio * rate_t * shape_c / (shape_t * rate_c), 2 * shape_t,
                                   2 * shape_c)), tolerance = 1e-12)
  expect_identical(phazardratio(1, 3, 20, 5, 25), psurvdiff(0, 2.5, 3, 20, 5, 25))
  expect_identical(phazardratio(c(0, Inf), 2, 3, 4, 5), c(0, 1))
  # A control shape of 1 gives x^shape_t with 1 - x = z / (1 + z), z =
  # rate_c / (ratio rate_t): tiny probabilities from an argument near 1 keep
  # their digits.
  z <- c(3e-3, 1e-2, 5e-2)
  exact <- exp(-1e4 * log1p(z))
  got <- phazardratio(1, 1e4, 1 / z, 1, 1)
  expect_lt(max(abs(got / exact - 1)), 1e-13)
  expect_lt(max(exact), 1e-12)
})
