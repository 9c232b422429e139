# P(pi_t - pi_c > theta) for independent beta posteriors, by quadrature.
betadiff <- function(cases) {
  do.call(call_routine, c("cpp_pbetadiff_upper", unname(as.list(cases))))
}
beta_cases <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  data.frame(theta, alpha_t, beta_t, alpha_c, beta_c)
}

# Exact P(pi_t > pi_c) for an integer alpha_t (the other shapes may be any):
# a finite sum of beta functions.
integer_shape_sum <- function(cases) {
  one <- function(alpha_t, beta_t, alpha_c, beta_c) {
    i <- seq_len(alpha_t) - 1
    sum(exp(lbeta(alpha_c + i, beta_c + beta_t) - log(beta_t + i) - lbeta(1 + i, beta_t) -
              lbeta(alpha_c, beta_c)))
  }
  mapply(one, cases$alpha_t, cases$beta_t, cases$alpha_c, cases$beta_c)
}

# Exact answer for a uniform treatment rate, pi_t ~ Beta(1, 1):
# P(pi_t - pi_c > theta) = E[min(max(1 - theta - pi_c, 0), 1)], from the
# control's distribution function and its incomplete first moment.
uniform_treatment_exact <- function(cases) {
  cdf <- function(x, a, b) pbeta(pmin(pmax(x, 0), 1), a, b)
  moment <- function(x, a, b) a / (a + b) * pbeta(pmin(pmax(x, 0), 1), a + 1, b)
  with(cases, cdf(-theta, alpha_c, beta_c) +
         (1 - theta) * (cdf(1 - theta, alpha_c, beta_c) - cdf(-theta, alpha_c, beta_c)) -
         (moment(1 - theta, alpha_c, beta_c) - moment(-theta, alpha_c, beta_c)))
}

test_that("integer shapes at theta = 0 match the closed-form sum", {
  cases <- beta_cases(0, alpha_t = c(1, 3, 10, 20, 1, 60, 7),
                      beta_t = c(1, 5, 4, 30, 200, 1, 7),
                      alpha_c = c(1, 2, 8, 15, 150, 1, 7),
                      beta_c = c(1, 7, 6, 40, 2, 60, 7))
  expect_silent(got <- betadiff(cases))
  expect_lt(max(abs(got - integer_shape_sum(cases))), 1e-12)
  # The sum needs only alpha_t to be an integer: control shapes below 1 send
  # segments through both changes of variable, checked here against the truth.
  cases <- beta_cases(0, alpha_t = c(1, 2, 5, 1, 3, 12, 4),
                      beta_t = c(0.4, 2.5, 0.3, 7.5, 1.7, 40.2, 0.6),
                      alpha_c = c(0.3, 0.5, 0.7, 0.2, 4, 0.6, 0.15),
                      beta_c = c(0.5, 0.3, 2, 6, 0.4, 0.8, 0.25))
  expect_silent(got <- betadiff(cases))
  expect_lt(max(abs(got - integer_shape_sum(cases))), 1e-12)
})

test_that("a uniform treatment rate gives a closed form at every threshold", {
  # Thresholds of both signs check the certain part P(pi_c <= -theta) and the
  # limits of integration.
  cases <- expand.grid(theta = c(-0.75, -0.25, -1e-3, 0.2, 0.6), alpha_t = 1, beta_t = 1,
                       alpha_c = c(0.3, 2, 9.5), beta_c = c(0.5, 1, 14))
  expect_silent(got <- betadiff(cases))
  expect_lt(max(abs(got - uniform_treatment_exact(cases))), 1e-12)
})

test_that("tiny control shapes keep their accuracy", {
  # A shape of 0.01 (a vague prior with no responders, say) puts the control
  # median within 1e-30 of 0 or 1; most of the mass then lies between the
  # median and the middle of the interval, spread over many orders of
  # magnitude.
  cases <- expand.grid(theta = c(-0.5, -0.1, 0, 0.2, 0.5), alpha_t = 1, beta_t = 1,
                       alpha_c = c(0.005, 0.01, 0.03, 2), beta_c = c(0.01, 0.02, 30.01))
  expect_silent(got <- betadiff(cases))
  expect_lt(max(abs(got - uniform_treatment_exact(cases))), 1e-12)

  # Then vague priors with all or no responders in both arms: shapes near
  # 0.005 put most of both arms' mass closer to 0 or 1 than doubles can hold,
  # and that mass decides the answer (it was off by up to 0.34).
  cases <- beta_cases(0, alpha_t = c(3, 2, 12, 3, 1, 21, 2, 4, 1, 1),
                      beta_t = c(2.5, 0.7, 40, 0.005, 0.0093, 0.005, 0.05, 0.3, 12.005, 0.5),
                      alpha_c = c(0.01, 0.01, 0.02, 20.005, 494.8, 0.012, 0.97, 0.0074, 0.005,
                                  0.005),
                      beta_c = c(30.01, 0.02, 0.02, 0.005, 0.016, 0.005, 0.028, 6020, 0.005,
                                 40.005))
  expect_silent(got <- betadiff(cases))
  expect_lt(max(abs(got - integer_shape_sum(cases))), 1e-12)
})

test_that("the beta reference matches closed forms, tiny shapes included", {
  set.seed(12)
  n <- 30
  theta <- c(-0.9, -0.4, -1e-3, -1e-10, 0, 1e-10, 1e-3, 0.4, 0.9, 0.05)
  alpha <- c(0.005, 0.02, 0.3, 1.005, 7, 300, 8000, 0.005, 0.05, 2)
  beta <- c(0.005, 0.3, 0.005, 40, 0.01, 9000, 2.5, 1.005, 0.008, 0.5)
  cases <- beta_cases(rep_len(theta, n), 1, 1, rep_len(alpha, n), rep_len(sample(beta), n))
  expect_lt(max(abs(reference_over(reference_pbetadiff, cases) - uniform_treatment_exact(cases))),
            1e-12)
  # Uniform control: 1 - P(pi_c - pi_t >= -theta).
  swapped <- transform(cases, theta = -theta)
  cases <- with(cases, beta_cases(theta, alpha_c, beta_c, 1, 1))
  expect_lt(max(abs(reference_over(reference_pbetadiff, cases) -
                      (1 - uniform_treatment_exact(swapped)))), 1e-12)
  integer <- beta_cases(0, c(1, 3, 2, 5), c(0.005, 0.0093, 0.3, 0.01),
                        c(0.005, 494.8, 0.02, 7), c(0.005, 0.016, 0.005, 0.008))
  expect_lt(max(abs(reference_over(reference_pbetadiff, integer) - integer_shape_sum(integer))),
            1e-12)
})

test_that("realistic posteriors agree with the reference to 1e-10, without a warning", {
  # A random table, then cases that were off by up to 1e-8: shapes just above
  # 1 with a threshold near 0, both second shapes small with a threshold near 0,
  # a treatment first shape below 1 far from 0.
  cases <- rbind(realistic_pbetadiff(60, 6),
                 beta_cases(theta = c(-3.3e-11, -4.9e-9, -2.7e-10, 1.3e-11, -0.7375, 2.8e-10),
                            alpha_t = c(2.012, 5065, 1.085, 0.476, 0.0397, 0.259),
                            beta_t = c(0.0806, 1130, 1.394, 0.0152, 1.098, 0.0059),
                            alpha_c = c(1.0316, 1.0187, 1.0607, 1.0132, 4.056, 1.0076),
                            beta_c = c(0.0166, 3.26, 2.629, 0.0283, 1.855, 0.146)))
  want <- reference_over(reference_pbetadiff, cases)
  got <- routine_over("cpp_pbetadiff_upper", cases)
  expect_false(any(grepl("integration", got$warnings)))
  expect_lt(max(abs(got$value - want)), 1e-10)
})

# Shapes below 1 at either end, thresholds of both signs, unequal shapes.
hard_beta <- beta_cases(
  theta = c(0, -0.25, 0.25, 0.6, -0.7, 0.05, -0.1, 0.999, -0.999, 0.3),
  alpha_t = c(0.5, 2, 0.3, 5, 0.8, 40, 0.05, 3, 2, 1),
  beta_t = c(0.4, 3, 4, 0.7, 0.2, 60, 0.9, 0.5, 3, 1),
  alpha_c = c(0.5, 0.3, 0.2, 0.6, 3, 35, 0.9, 0.4, 0.5, 1),
  beta_c = c(0.5, 0.6, 5, 0.1, 0.4, 70, 0.05, 0.5, 0.4, 1))

test_that("the quadrature matches a plain-R transcription with integrate()", {
  expect_silent(got <- betadiff(hard_beta))
  want <- ref_over(ref_pbetadiff, hard_beta)
  expect_matches_transcription(got, want)
})

test_that("the quadrature agrees with direct integration of the user's formula", {
  # One integral of the control density times the treatment upper tail,
  # without breakpoints or changes of variable, plus the certain part.
  direct <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
    lower <- max(0, -theta)
    upper <- min(1, 1 - theta)
    integrate(function(x) dbeta(x, alpha_c, beta_c) *
                pbeta(x + theta, alpha_t, beta_t, lower.tail = FALSE),
              lower, upper, rel.tol = 1e-10, subdivisions = 1000L)$value +
      if (theta < 0) pbeta(-theta, alpha_c, beta_c) else 0
  }
  cases <- hard_beta
  want <- do.call(mapply, c(direct, unname(as.list(cases))))
  expect_lt(max(abs(betadiff(cases) - want)), 1e-8)
})

test_that("thresholds outside (-1, 1), NaN thresholds and bad shapes give fixed answers", {
  cases <- rbind(
    beta_cases(c(1, 1.5, Inf), 2, 3, 0.5, 4),          # never exceeded
    beta_cases(c(-1, -2, -Inf), 2, 3, 0.5, 4),         # always exceeded
    # NaN totals, stored as 0 and named: no threshold, invalid control and
    # treatment shapes.
    beta_cases(c(NaN, NA), 2, 3, 0.5, 4),
    beta_cases(c(0, -0.5), 2, 3, c(-1, NaN), 4),
    beta_cases(0.1, c(NaN, -2), 3, 2, 2))
  r <- routine_over("cpp_pbetadiff_upper", cases)
  expect_identical(r$value, c(0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0))
  expect_identical(r$warnings, paste("The probabilities of elements 7, 8, 9, 10, 11 and 1 more",
                                     "are not numbers (NaN); 0 was stored."))
})

test_that("a total that rounds above 1 is stored as 1", {
  # The certain part P(pi_c <= -theta) plus the integral exceeds 1 by rounding.
  cases <- beta_cases(c(-0.33, -0.1), c(1000, 500), c(2, 1), c(29, 20), c(5, 3))
  totals <- vapply(seq_len(nrow(cases)), function(i) do.call(ref_pbetadiff, cases[i, ])$total, 0)
  expect_true(all(totals > 1))
  expect_identical(betadiff(cases), c(1, 1))
})

test_that("a short argument warns on each read past its end and gives 0", {
  r <- with_warnings(call_routine("cpp_pbetadiff_upper", c(0, 0.2), c(2, 2), c(3, 3), 1, c(1, 1)))
  expect_identical(r$warnings, c("subscript out of bounds (index 1 >= vector size 1)",
                                 "The probability of element 2 is not a number (NaN); 0 was stored."))
  expect_equal(r$value, c(0.4, 0), tolerance = 1e-12)
})

# The user function: argument checks, recycling and the routine's answers.
test_that("pbetadiff() validates its arguments", {
  cases <- list(
    list(quote(pbetadiff(0, 0, 1, 1, 1)), "argument"),
    list(quote(pbetadiff(0, 1, Inf, 1, 1)), "argument"),
    list(quote(pbetadiff(c(0, 0.1, 0.2), 1, 1, c(1, 2), 1)), "length"),
    list(quote(pbetadiff(NULL, 1, 1, 1, 1)), "argument"),
    list(quote(pbetadiff("0", 1, 1, 1, 1)), "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("pbetadiff() recycles and equals the routine", {
  theta <- c(-0.2, 0, 0.15)
  expect_identical(pbetadiff(theta, 3, 5, c(2, 4, 6), 7),
                   .Call("_Corvantelis_cpp_pbetadiff_upper", theta, rep(3, 3), rep(5, 3),
                         c(2, 4, 6), rep(7, 3), PACKAGE = "Corvantelis"))
  expect_identical(pbetadiff(numeric(0), 1, 1, 1, 1), numeric(0))
})
