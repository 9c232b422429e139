# P(exp(-lambda_t tau) - exp(-lambda_c tau) > theta) for gamma posteriors of
# exponential hazards, by quadrature.
survdiff <- function(cases) {
  do.call(call_routine, c("cpp_psurvdiff_upper", unname(as.list(cases))))
}
surv_cases <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c) {
  data.frame(theta, eval_time, shape_t, rate_t, shape_c, rate_c)
}

test_that("theta = 0 gives P(lambda_t < lambda_c), an F probability", {
  cases <- surv_cases(0, eval_time = c(1, 2, 0.5, 10, 3, 1),
                      shape_t = c(3, 0.5, 40, 2, 0.2, 1),
                      rate_t = c(20, 2, 300, 0.5, 1, 1),
                      shape_c = c(5, 0.3, 35, 0.7, 0.4, 1),
                      rate_c = c(25, 1, 200, 3, 2, 1))
  want <- with(cases, pf((rate_t * shape_c) / (shape_t * rate_c), 2 * shape_t, 2 * shape_c))
  expect_silent(got <- survdiff(cases))
  expect_lt(max(abs(got - want)), 1e-12)
})

test_that("theta = 0 with vague priors and few events is the beta identity exactly", {
  # P(S_t(tau) > S_c(tau)) = P(lambda_t < lambda_c) = pbeta(rate_t / (rate_t + rate_c),
  # shape_t, shape_c) for every tau, also where both survivals underflow
  # (hazard times tau beyond 745). The first rows were off by up to 0.05.
  cases <- surv_cases(0, eval_time = c(1, 1, 1, 12, 0.5, 1, 2, 1, 24),
                      shape_t = c(0.001, 0.001, 0.01, 0.001, 0.101, 5000, 0.001, 3.001, 0.002),
                      rate_t = c(2000.1, 20.001, 20.001, 0.001, 1e6, 1, 1e6, 0.001, 35.2),
                      shape_c = c(0.1, 0.1, 0.1, 0.001, 0.001, 6000, 12.001, 0.001, 1.002),
                      rate_c = c(2000.1, 2000.1, 2001, 0.001, 0.1, 1, 0.001, 1e6, 18.9))
  x <- with(cases, rate_t / (rate_t + rate_c))
  want <- ifelse(x <= 0.5, pbeta(x, cases$shape_t, cases$shape_c),
                 with(cases, pbeta(rate_c / (rate_t + rate_c), shape_c, shape_t,
                                   lower.tail = FALSE)))
  expect_equal(want[1:3], c(0.99017, 0.98570, 0.86949), tolerance = 1e-5)
  expect_silent(got <- survdiff(cases))
  expect_lt(max(abs(got - want)), 1e-15)
})

test_that("the survival reference matches closed forms, small shapes included", {
  # One arm Gamma(1, k tau), the other with shapes down to 0.001, thresholds
  # of both signs and near 0; the second block swaps the arms.
  set.seed(11)
  n <- 40
  cases <- data.frame(theta = c(-0.9, -0.3, -1e-3, -1e-9, 1e-9, 1e-3, 0.3, 0.9),
                      eval_time = exp(runif(n, log(0.05), log(50))), k = sample(1:3, n, TRUE),
                      shape = c(0.001, 0.003, 0.02, 0.3, 1.001, 4.5, 60, 2000),
                      rate = exp(runif(n, log(0.001), log(1e5))))
  gap <- vapply(seq_len(n), function(i) with(cases[i, ], {
    max(abs(reference_psurvdiff(theta, eval_time, 1, k * eval_time, shape, rate) -
              survdiff_exponential_exact(theta, eval_time, k, shape, rate)),
        abs(reference_psurvdiff(theta, eval_time, shape, rate, 1, k * eval_time) -
              (1 - survdiff_exponential_exact(-theta, eval_time, k, shape, rate))))
  }), 0)
  expect_lt(max(gap), 1e-12)
})

test_that("nonzero thresholds agree with the reference to 1e-10, without a warning", {
  # A random realistic table, then cases that were off by up to 0.16: a
  # vague control with no events, a tiny treatment shape near the lower limit,
  # a concentrated control just below the cap, a bend of the threshold inside
  # a long segment. Last, thresholds too small to move 1 + theta away from 1,
  # with both arms vague: hazards far below 1e-16 still decide the answer.
  cases <- rbind(realistic_psurvdiff(60, 5),
                 surv_cases(theta = c(-1.907e-7, -3.012e-2, 1.458e-10, 3.018e-7, 3.269e-14,
                                      -0.7315),
                            eval_time = c(13.8, 1.18, 13.75, 0.699, 64.6, 2.73),
                            shape_t = c(0.182, 1.035, 0.0057, 0.027, 0.121, 4.094),
                            rate_t = c(85763, 3.03, 0.1526, 336.5, 0.01323, 0.4744),
                            shape_c = c(0.00152, 0.00998, 1.0227, 0.01158, 3.089, 3264.2),
                            rate_c = c(1275.8, 542965, 2242.1, 8.341, 8.053, 27758)),
                 surv_cases(theta = c(-1e-100, 1e-100, -1e-250, -1e-17), eval_time = c(1, 10),
                            shape_t = 0.001, rate_t = 3, shape_c = 0.01, rate_c = 2))
  want <- reference_over(reference_psurvdiff, cases)
  expect_silent(got <- survdiff(cases))
  expect_lt(max(abs(got - want)), 1e-10)
})

test_that("an exponential treatment posterior with rate tau gives a closed form at every theta", {
  # shape_t = 1 and rate_t = tau: P(exp(-lambda_t tau) > c) = 1 - c for c in (0, 1),
  # so the probability is P(lambda_c > u0) [theta < 0] plus
  # E[(1 - theta - exp(-lambda_c tau)) 1{L < lambda_c < u0}], and the last
  # expectation comes from the gamma moment generating function. Thresholds of
  # both signs check the tail term, the lower limit and the cap.
  cases <- expand.grid(theta = c(-0.9, -0.4, -0.05, 0, 0.05, 0.3, 0.8), eval_time = c(0.5, 3),
                       shape_t = 1, shape_c = c(0.4, 1, 6.5, 80), rate_c = c(0.7, 12, 300))
  cases$rate_t <- cases$eval_time
  cases <- cases[c("theta", "eval_time", "shape_t", "rate_t", "shape_c", "rate_c")]
  exact <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c) {
    lower <- if (theta > 0) -log1p(-theta) / eval_time else 0
    cap <- if (theta < 0) -log(-theta) / eval_time else Inf
    tail <- if (theta < 0) pgamma(cap, shape_c, rate_c, lower.tail = FALSE) else 0
    mass <- pgamma(cap, shape_c, rate_c) - pgamma(lower, shape_c, rate_c)
    mgf <- (rate_c / (rate_c + eval_time))^shape_c *
      (pgamma(cap, shape_c, rate_c + eval_time) - pgamma(lower, shape_c, rate_c + eval_time))
    tail + (1 - theta) * mass - mgf
  }
  want <- do.call(mapply, c(exact, unname(as.list(cases))))
  expect_silent(got <- survdiff(cases))
  expect_lt(max(abs(got - want)), 1e-12)
})

# Thresholds of both signs near and far from 0, control shapes below 1.
hard_surv <- surv_cases(theta = c(0.1, -0.1, 0.5, -0.6, 0.02, -0.02, 0.3, -0.9),
                        eval_time = c(1, 2, 0.5, 3, 12, 12, 1, 0.2),
                        shape_t = c(3, 0.5, 20, 2, 15, 4, 0.3, 1),
                        rate_t = c(20, 2, 100, 0.5, 300, 50, 0.2, 1),
                        shape_c = c(5, 0.3, 18, 0.7, 12, 0.1, 0.6, 2),
                        rate_c = c(25, 1, 60, 3, 200, 4, 0.5, 0.3))

test_that("the quadrature matches a plain-R transcription with integrate()", {
  expect_silent(got <- survdiff(hard_surv))
  want <- ref_over(ref_psurvdiff, hard_surv)
  expect_matches_transcription(got, want)
})

test_that("the quadrature agrees with one integral over the control hazard", {
  # Condition on lambda_c over (0, Inf) without breakpoints or tail terms.
  direct <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c) {
    conditional <- function(lambda) {
      c <- theta + exp(-lambda * eval_time)
      pgamma(-log(pmin(pmax(c, 0), 1)) / eval_time, shape_t, rate_t)
    }
    integrate(function(x) dgamma(x, shape_c, rate_c) * conditional(x), 0, Inf,
              rel.tol = 1e-10, subdivisions = 1000L)$value
  }
  want <- do.call(mapply, c(direct, unname(as.list(hard_surv))))
  expect_lt(max(abs(survdiff(hard_surv) - want)), 1e-8)
})

test_that("a total that rounds above 1 is stored as 1", {
  # The control mass above the cap plus the integral below it exceeds 1 by
  # rounding.
  case <- surv_cases(-0.5, eval_time = 1, shape_t = 20, rate_t = 200, shape_c = 0.5,
                     rate_c = 0.1)
  expect_gt(do.call(ref_psurvdiff, case)$total, 1)
  expect_identical(survdiff(case), 1)
})

test_that("thresholds outside (-1, 1), NaN thresholds and bad parameters give fixed answers", {
  cases <- rbind(
    surv_cases(c(-1, -3, -Inf), 1, NaN, -1, 0, NaN),   # always exceeded
    surv_cases(c(1, 2, Inf, NaN, NA), 1, 2, 3, 2, 3),  # never, or no answer
    # No time has passed (or less): both survivals are 1, so the difference is 0.
    surv_cases(c(0.2, 0, -0.2, 0.1, 0, -0.1), c(0, 0, 0, -1, -1, -1), 2, 3, 2, 3),
    surv_cases(0.1, NaN, 2, 3, 2, 3),
    # A NaN total is stored as 0, and the elements are named.
    surv_cases(c(0.1, 0.1, 0.1, 0), 1, 2, 3, 2, c(NaN, -3, 0, NaN)))
  r <- routine_over("cpp_psurvdiff_upper", cases)
  expect_identical(r$value, c(1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0))
  expect_identical(r$warnings, paste("The probabilities of elements 16, 17, 18, 19 are not",
                                     "numbers (NaN); 0 was stored."))
})

test_that("a short argument warns on every read past its end", {
  # The control shape is read three times per scenario.
  r <- with_warnings(call_routine("cpp_psurvdiff_upper", c(0, 0), c(1, 1), c(1, 1), c(1, 1), 1,
                                  c(1, 1)))
  expect_identical(r$warnings, c(rep("subscript out of bounds (index 1 >= vector size 1)", 3),
                                 "The probability of element 2 is not a number (NaN); 0 was stored."))
  expect_identical(r$value, c(0.5, 0))
})

# The user function: argument checks, recycling and the routine's answers.
test_that("psurvdiff() validates, recycles and equals the routine", {
  expect_refused(quote(psurvdiff(0, -1, 1, 1, 1, 1)), "argument")
  theta <- c(-0.2, 0, 0.15)
  expect_identical(psurvdiff(theta, 2, 10, 40, c(12, 15, 20), 35),
                   .Call("_Corvantelis_cpp_psurvdiff_upper", theta, rep(2, 3), rep(10, 3),
                         rep(40, 3), c(12, 15, 20), rep(35, 3), PACKAGE = "Corvantelis"))
  # Exponential hazards at theta = 0: an F distribution.
  expect_equal(psurvdiff(0, 1.5, 12, 50, 18, 45),
               pf((50 * 18) / (12 * 45), 2 * 12, 2 * 18), tolerance = 1e-11)
})

test_that("phazardratio() validates its arguments", {
  expect_refused(quote(phazardratio(-0.5, 1, 1, 1, 1)), "argument")
  expect_refused(quote(phazardratio(1, 1, 1, c(1, 2), c(1, 2, 3))), "length")
  expect_identical(phazardratio(c(1, NA), 2, 3, 4, c(5, 6)), c(phazardratio(1, 2, 3, 4, 5), NA))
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
  # The upper tail is computed directly: with the same closed form it is
  # 1 - (1 + z)^-shape_t, tiny when z is, and the two tails add up to 1.
  z <- c(1e-14, 1e-9, 0.3, 40)
  upper <- phazardratio(1, 2, 1 / z, 1, 1, lower.tail = FALSE)
  expect_lt(max(abs(upper / -expm1(-2 * log1p(z)) - 1)), 1e-13)
  expect_equal(upper + phazardratio(1, 2, 1 / z, 1, 1), rep(1, 4), tolerance = 1e-15)
  expect_refused(quote(phazardratio(1, 1, 1, 1, 1, lower.tail = NA)), "argument")
})

test_that("a hazard ratio of -0 is the ratio 0", {
  expect_identical(phazardratio(c(-0, 0), 30, 120, 45, 110), c(0, 0))
  expect_identical(phazardratio(-0, 30, 120, 45, 110, lower.tail = FALSE), 1)
})
