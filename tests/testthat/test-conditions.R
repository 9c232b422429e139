test_that("errors carry the package class and the user's call", {
  cnd <- tryCatch(pbetadiff(0, -1, 1, 1, 1), error = identity)
  expect_s3_class(cnd, c("corvantelis_error_argument", "corvantelis_error", "error",
                        "condition"), exact = TRUE)
  expect_identical(conditionCall(cnd), quote(pbetadiff(0, -1, 1, 1, 1)))

  # Found however deep the check sits, through do.call(), lapply() and `::`
  # (shown by name), and from a function of the user's own.
  cnd <- tryCatch(do.call(post_regions_binary2, list(1:4, ref_c = 2, theta_upper = 0,
                                                     theta_lower = 0)), error = identity)
  expect_identical(conditionCall(cnd)[[1]], quote(post_regions_binary2))
  users_own <- function(x) ptdiff(0, 1, 1, 5, 0, 1, 4, method = x)
  cnd <- tryCatch(users_own("exact"), error = identity)
  expect_identical(conditionCall(cnd), quote(ptdiff(0, 1, 1, 5, 0, 1, 4, method = x)))
  cnd <- tryCatch(Corvantelis::tte_oc_data(1, 1, 1, 0.1, accrual_times = 0, analysis_time = 1),
                  error = identity)
  expect_identical(conditionCall(cnd)[[1]], quote(tte_oc_data))
  cnd <- tryCatch(lapply(c(1, -1), pbetadiff, theta = 0, beta_t = 1, alpha_c = 1, beta_c = 1),
                  error = identity)
  expect_identical(conditionCall(cnd)[[1]], quote(pbetadiff))
})

test_that("the outermost exported function is the call, and a call can be given", {
  # An exported function calling another reports the one the user called.
  cnd <- tryCatch(post_regions_binary2(1:4, ref_c = 0.3, theta_upper = 0, theta_lower = 0,
                                       regions = c(region_mask("up"))), error = identity)
  expect_identical(conditionCall(cnd)[[1]], quote(post_regions_binary2))
  expect_s3_class(cnd, "corvantelis_error_argument")

  # Masks combined outside the functions report the user's expression.
  cnd <- tryCatch(region_mask("above") | outcome_mask("success"), error = identity)
  expect_identical(conditionCall(cnd), quote(region_mask("above") | outcome_mask("success")))
  cnd <- tryCatch(c(go = region_mask(), outcome_mask()), error = identity)
  expect_identical(conditionCall(cnd), quote(c(go = region_mask(), outcome_mask())))

  abort <- Corvantelis:::abort
  expect_null(conditionCall(tryCatch(abort("no user function"), error = identity)))
  given <- quote(f(1))
  cnd <- tryCatch(abort("given", "length", call = given), error = identity)
  expect_identical(conditionCall(cnd), given)
  expect_s3_class(cnd, "corvantelis_error_length")
})

test_that("a bad chunk option is an option error", {
  for (option in list(list(Corvantelis.chunk_draws = 0),
                      list(Corvantelis.chunks_per_future = "all"))) {
    withr::with_options(option, {
      expect_refused(quote(ptdiff(0, 1, 1, 5, 0, 1, 4, method = "monte_carlo", n_mc = 10)),
                     "option")
    })
  }
})
