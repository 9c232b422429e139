test_that("the integrating functions validate their arguments", {
  cases <- list(
    list(quote(pbetadiff(0, 0, 1, 1, 1)), "argument"),
    list(quote(pbetadiff(0, 1, Inf, 1, 1)), "argument"),
    list(quote(pbetadiff(c(0, 0.1, 0.2), 1, 1, c(1, 2), 1)), "length"),
    list(quote(pbetadiff(NULL, 1, 1, 1, 1)), "argument"),
    list(quote(pbetadiff("0", 1, 1, 1, 1)), "argument"),
    list(quote(psurvdiff(0, -1, 1, 1, 1, 1)), "argument"),
    list(quote(ptdiff(0, Inf, 1, 5, 0, 1, 5)), "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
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
