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
    # No time has passed: both survivals are 1, so the difference is 0.
    surv_cases(c(0.2, 0, -0.2), 0, 2, 3, 2, 3),
    surv_cases(0.1, c(NaN, -1, 1, 1, 1), 2, 3, 2, c(3, 3, NaN, -3, 0)))
  expect_identical(survdiff(cases), c(1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0))
})

test_that("a short argument warns on every read past its end", {
  # The control shape is read three times per scenario.
  warnings <- character(0)
  got <- withCallingHandlers(
    call_routine("cpp_psurvdiff_upper", c(0, 0), c(1, 1), c(1, 1), c(1, 1), 1, c(1, 1)),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_identical(warnings, rep("subscript out of bounds (index 1 >= vector size 1)", 3))
  expect_equal(got, c(0.5, 0), tolerance = 1e-12)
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
