# P(X_t - X_c > theta) for independent location-scale t variables, by
# quadrature.
tdiff <- function(cases) {
  do.call(call_routine, c("cpp_ptdiff_ni_upper", unname(as.list(cases))))
}
t_cases <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c) {
  data.frame(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c)
}
# Either orientation (smaller scale in either group), equal scales, a
# threshold far in the tail, and scales that differ a hundredfold.
location_scale <- t_cases(theta = c(0, 0.3, -1, 2.5, 0, 0.1, 12),
                          mu_t = c(0, 1, 0.5, 0, 5, 0.2, 0),
                          sigma_t = c(1, 0.5, 2, 0.3, 1, 0.01, 1),
                          nu_t = 1, mu_c = c(0, 0.2, 0, -1, 0, 0, 0),
                          sigma_c = c(1, 0.7, 0.4, 0.3, 0.1, 1, 1), nu_c = 1)

test_that("infinite degrees of freedom give the normal difference", {
  cases <- transform(location_scale, nu_t = Inf, nu_c = Inf)
  want <- with(cases, pnorm((mu_t - mu_c - theta) / sqrt(sigma_t^2 + sigma_c^2)))
  expect_silent(got <- tdiff(cases))
  expect_lt(max(abs(got - want)), 1e-12)
})

test_that("one degree of freedom gives the Cauchy difference", {
  # The difference of independent Cauchy variables is Cauchy with the sum of
  # the scales: a closed form for the heaviest tails.
  want <- with(location_scale, pcauchy((mu_t - mu_c - theta) / (sigma_t + sigma_c)))
  expect_lt(max(abs(tdiff(location_scale) - want)), 1e-12)
})

test_that("a zero scale leaves the tail probability of the other group", {
  cases <- t_cases(theta = c(0.4, -0.4), mu_t = 1, sigma_t = c(0.5, 0), nu_t = 3,
                   mu_c = 0.2, sigma_c = c(0, 0.8), nu_c = 7)
  want <- c(pt((0.2 + 0.4 - 1) / 0.5, 3, lower.tail = FALSE), pt((1 - 0.2 + 0.4) / 0.8, 7))
  expect_lt(max(abs(tdiff(cases) - want)), 1e-12)
})

# Row 8 has shift -5 and slope 0.1
# (breakpoints -60, -50, -40, -1, 0, 1, 40, 50, 60; logarithmic maps on
# [-40, -1] and [1, 40]). Rows 9 and 10 have shift -3.5 and slope 1: their
# segments [1, 2.5] and [-2.5, -1] take the logarithmic maps, their ends
# differing by a factor between 2 and 3.
hard_t <- t_cases(theta = c(0, 0.3, -2, 0, 1, 0.5, -0.2, 0, 0, 0),
                  mu_t = c(0, 1, 0, 5, 2, 0, 0.1, 5, 3.5, 3.5),
                  sigma_t = c(1, 0.5, 3, 1, 0.2, 1, 0.05, 1, 1, 1),
                  nu_t = c(0.5, 3, 2.5, 4, 30, 1.5, 200, 2, 5, 2),
                  mu_c = c(0, 0.2, 1, 0, 0, -0.5, 0, 0, 0, 0),
                  sigma_c = c(1, 0.8, 0.2, 0.1, 2, 1, 0.06, 0.1, 1, 1),
                  nu_c = c(0.7, 1.5, 10, 6, 2, 1.5, 3, 5, 3, 3))

test_that("the quadrature matches a plain-R transcription with integrate()", {
  expect_silent(got <- tdiff(hard_t))
  want <- ref_over(ref_ptdiff, hard_t)
  expect_matches_transcription(got, want)
})

test_that("the quadrature agrees with one integral over the real line", {
  # Condition on the control variable and integrate over all of it at once.
  direct <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c) {
    integrate(function(x) dt(x, nu_c) * pt((mu_c + sigma_c * x + theta - mu_t) / sigma_t, nu_t,
                                           lower.tail = FALSE),
              -Inf, Inf, rel.tol = 1e-10, subdivisions = 1000L)$value
  }
  want <- do.call(mapply, c(direct, unname(as.list(hard_t))))
  expect_lt(max(abs(tdiff(hard_t) - want)), 1e-8)
})

test_that("the t reference matches the normal and Cauchy closed forms", {
  # Scale ratios up to 1e6 either way, thresholds far in the tails.
  set.seed(13)
  n <- 30
  sigma_t <- exp(runif(n, log(1e-3), log(1e3)))
  sigma_c <- sigma_t * exp(runif(n, -log(1e6), log(1e6)))
  cases <- t_cases(theta = rnorm(n) * 10^runif(n, -1, 3) * pmax(sigma_t, sigma_c),
                   mu_t = rnorm(n), sigma_t = sigma_t, nu_t = Inf, mu_c = rnorm(n),
                   sigma_c = sigma_c, nu_c = Inf)
  normal <- with(cases, pnorm((mu_t - mu_c - theta) / sqrt(sigma_t^2 + sigma_c^2)))
  expect_lt(max(abs(reference_over(reference_ptdiff, cases) - normal)), 1e-13)
  cases <- transform(cases, nu_t = 1, nu_c = 1)
  cauchy <- with(cases, pcauchy((mu_t - mu_c - theta) / (sigma_t + sigma_c)))
  expect_lt(max(abs(reference_over(reference_ptdiff, cases) - cauchy)), 1e-13)
})

test_that("thresholds far in a heavy tail agree with the reference to 1e-10", {
  # The tail factor turns thousands of density scales out, where the heavy
  # tail of the integrated variable still holds mass: these were off by up
  # to 4e-9, the turn hidden between the quadrature's nodes. Then a random
  # table: degrees of freedom from 1, scale ratios up to 1e6, thresholds of
  # both signs up to 1e4 scales away.
  cases <- rbind(
    t_cases(theta = c(9.031, -2977.4, -53262, 17248, 95.3), mu_t = c(0.0067, 0.052, 2.39, 0.92, 0),
            sigma_t = c(0.0027, 0.3125, 5.42, 2.63, 0.0077), nu_t = c(1.2, 1.2, 1.2, 1.306, 1.2),
            mu_c = c(0.0077, 10.6, -60.3, 7.89, -0.021), sigma_c = c(0.0172, 9.58, 155.5, 24.1, 0.114),
            nu_c = c(Inf, 300, 158, 300, 30)),
    realistic_ptdiff(40, 14))
  want <- reference_over(reference_ptdiff, cases)
  expect_silent(got <- tdiff(cases))
  expect_lt(max(abs(got - want)), 1e-10)
})

test_that("a total that rounds above 1 is stored as 1", {
  # A difference far above the threshold: the tails and segments sum to just
  # over 1 in floating point.
  cases <- t_cases(theta = 0, mu_t = 80, sigma_t = 0.5, nu_t = c(20, 80), mu_c = 0,
                   sigma_c = 0.4, nu_c = 30)
  totals <- vapply(seq_len(nrow(cases)), function(i) do.call(ref_ptdiff, cases[i, ])$total, 0)
  expect_true(all(totals > 1))
  expect_identical(tdiff(cases), c(1, 1))
})

test_that("infinite and NaN thresholds or parameters give fixed answers", {
  cases <- t_cases(theta = c(Inf, -Inf, NaN, NA, 0, 0),
                   mu_t = c(0, 0, 0, 0, NaN, 0), sigma_t = 1, nu_t = 4,
                   mu_c = 0, sigma_c = 1, nu_c = c(4, 4, 4, 4, 4, NaN))
  r <- routine_over("cpp_ptdiff_ni_upper", cases)
  expect_identical(r$value, c(0, 1, 0, 0, 0, 0))
  # NaN totals are stored as 0 and named; a NaN density contributes nothing.
  expect_identical(r$warnings,
                   "The probabilities of elements 3, 4, 5 are not numbers (NaN); 0 was stored.")
})

test_that("a short argument warns on each read past its end and gives 0", {
  expect_warning(
    got <- call_routine("cpp_ptdiff_ni_upper", c(0, 0), c(0, 0), c(1, 1), c(Inf, Inf),
                        c(0, 0), c(1, 1), Inf),
    "subscript out of bounds (index 1 >= vector size 1)", fixed = TRUE)
  expect_equal(got, c(0.5, 0), tolerance = 1e-12)
})
