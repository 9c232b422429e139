# The single end-of-call accuracy warning shared by the integrating routines.
accuracy_warning <- function(abserr) {
  sprintf("Numerical integration may be inaccurate (estimated absolute error %g).", abserr)
}

# Beta scenarios whose integrations fail (ier > 0) with error estimates above
# 1e-10, and ones that fail with estimates at or below it. Realistic shapes
# no longer make the quadrature fail; shapes of 1e-9 and 1e10 still do.
inaccurate_beta <- data.frame(theta = c(0.5, 0.001), alpha_t = c(9e-9, 3e12),
                              beta_t = c(7e-7, 7e9), alpha_c = c(1e10, 1e-9),
                              beta_c = c(2e10, 2e11))
tolerable_beta <- data.frame(theta = c(0.1, 0), alpha_t = c(2e7, 0.006), beta_t = c(4e6, 1.2),
                             alpha_c = c(2e-7, 25), beta_c = c(2e-6, 2.9e7))

test_that("the fixtures fail as intended in the plain-R transcription", {
  bad <- lapply(seq_len(2), function(i) do.call(ref_pbetadiff, inaccurate_beta[i, ]))
  expect_true(all(vapply(bad, function(r) r$ier > 0 && r$abserr > 1e-10, TRUE)))
  ok <- lapply(seq_len(2), function(i) do.call(ref_pbetadiff, tolerable_beta[i, ]))
  expect_true(all(vapply(ok, function(r) r$ier > 0 && r$abserr <= 1e-10, TRUE)))
})

test_that("failures with small error estimates raise no warning", {
  expect_silent(call_routine("cpp_pbetadiff_upper", tolerable_beta$theta, tolerable_beta$alpha_t,
                             tolerable_beta$beta_t, tolerable_beta$alpha_c,
                             tolerable_beta$beta_c))
})

test_that("one warning per call reports the largest error estimate of an element", {
  # Tolerable and inaccurate elements interleaved, and an element whose
  # integrand is NaN throughout (NaN error estimates never replace the
  # maximum; its NaN total is reported on its own). An element's estimate is
  # the sum of its integrations' estimates.
  cases <- rbind(tolerable_beta[1, ], inaccurate_beta[1, ], tolerable_beta[2, ],
                 data.frame(theta = 0, alpha_t = NaN, beta_t = 1, alpha_c = 1, beta_c = 1),
                 inaccurate_beta[2, ])
  r <- routine_over("cpp_pbetadiff_upper", cases)
  want <- ref_over(ref_pbetadiff, cases[-4, ])
  expect_identical(r$warnings, c(accuracy_warning(attr(want, "abserr")),
                                 "The probability of element 4 is not a number (NaN); 0 was stored."))
  expect_lt(max(abs(r$value[-4] - want)), 1e-13)
  expect_identical(r$value[4], 0)
})

test_that("a warning's estimate does not understate the error", {
  r <- routine_over("cpp_pbetadiff_upper", inaccurate_beta)
  errors <- abs(r$value - reference_over(reference_pbetadiff, inaccurate_beta))
  estimate <- as.numeric(sub(".*error (.*)\\)\\.$", "\\1", r$warnings))
  expect_length(estimate, 1)
  expect_true(all(errors <= estimate))
})

test_that("NaN totals are named, the first five and a count", {
  cases <- data.frame(theta = 0, alpha_t = c(1, NaN, 1, rep(NaN, 6)), beta_t = 1, alpha_c = 1,
                      beta_c = 1)
  r <- routine_over("cpp_pbetadiff_upper", cases)
  expect_equal(r$value, c(0.5, 0, 0.5, rep(0, 6)), tolerance = 1e-15)
  expect_identical(r$warnings, paste("The probabilities of elements 2, 4, 5, 6, 7 and 2 more are",
                                     "not numbers (NaN); 0 was stored."))
  r <- routine_over("cpp_ptdiff_ni_upper", data.frame(0, 0, 1, c(4, NaN), 0, 1, 4))
  expect_identical(r$warnings, "The probability of element 2 is not a number (NaN); 0 was stored.")
})

test_that("empty input integrates nothing and warns nothing", {
  expect_silent(b <- call_routine("cpp_pbetadiff_upper", numeric(0), 1, 1, 1, 1))
  expect_silent(t <- call_routine("cpp_ptdiff_ni_upper", numeric(0), 0, 1, 1, 0, 1, 1))
  expect_silent(s <- call_routine("cpp_psurvdiff_upper", numeric(0), 1, 1, 1, 1, 1))
  expect_identical(list(b, t, s), list(numeric(0), numeric(0), numeric(0)))
})

test_that("under options(warn = 2) a warning ends the call and the frame cleans up", {
  # The accuracy warning at the end of a call, and R's own qbeta warning
  # ("... is not accurate", shapes of 1e8 and more) raised while breakpoints
  # are placed. Both must
  # unwind the C++ stack: the large result of a failed call is released, and
  # the generator state is loaded and saved as usual by the next call.
  n <- 2e5
  # One element integrated, the rest trivially 0.
  theta <- function(first) c(first, rep(2, n - 1))
  failing <- list(
    accuracy = function() with(inaccurate_beta[1, ], call_routine(
      "cpp_pbetadiff_upper", theta(theta), rep(alpha_t, n), rep(beta_t, n), rep(alpha_c, n),
      rep(beta_c, n))),
    quantile = function() call_routine("cpp_pbetadiff_upper", theta(-0.1), 6e13, 80, 900, 1e8))
  simulate <- function() call_routine("cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4, 200L)
  used_mb <- function() {
    gc()
    sum(gc()[, 2])
  }
  old <- options(warn = 2)
  on.exit(options(old))
  for (name in names(failing)) {
    try(failing[[name]](), silent = TRUE)  # R sets up its error bookkeeping once
    before <- used_mb()
    for (i in 1:3) expect_error(failing[[name]](), "(converted from warning)", fixed = TRUE)
    expect_lt(used_mb() - before, 1, label = paste(name, "memory kept (MB)"))

    set.seed(9)
    first <- simulate()
    after <- .Random.seed
    set.seed(9)
    expect_identical(simulate(), first, info = name)
    set.seed(9)
    invisible(rt(400, df = c(5, 4)))
    expect_identical(after, .Random.seed, info = name)
  }
  abserr <- do.call(ref_pbetadiff, inaccurate_beta[1, ])$abserr
  expect_error(failing$accuracy(), accuracy_warning(abserr), fixed = TRUE)
})
