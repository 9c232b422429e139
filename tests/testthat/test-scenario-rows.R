# The scenario rows of the two-binary-endpoint routines: the row indices that
# pair treatment and control rows, and the matrices the call frame takes.
scenarios_t <- rbind(c(2, 3, 4, 5), c(1, 1, 1, 1), c(3, 1, 1, 3))
scenarios_c <- rbind(c(3, 3, 3, 3), c(1, 2, 5, 1))
no_control <- matrix(numeric(0), 0, 4)

post <- function(row_t = 0:2, row_c = c(0L, 1L, 1L), dirichlet_c = scenarios_c,
                 dirichlet_t = scenarios_t, n_mc = 100L) {
  call_routine("cpp_post_regions_binary2", dirichlet_t, dirichlet_c, row_t, row_c, c(0, 0),
               c(0.1, 0.1), c(1L, 15L), n_mc, c(0.3, 0.3))
}
pred <- function(row_t = 0:2, row_c = c(0L, 1L, 1L), dirichlet_c = scenarios_c,
                 dirichlet_t = scenarios_t, m_t = 4L, m_c = 3L) {
  call_routine("cpp_pred_regions_binary2", dirichlet_t, dirichlet_c, row_t, row_c, m_t, m_c,
               c(0, 0.1), c(1L, 15L), c(0.3, 0.3))
}

test_that("row indices outside their range stop both routines before any work", {
  cases <- list(
    list(args = list(row_t = c(0L, 1L, 3L)), msg = "row_t[3] is 3, outside [0, 3)"),
    list(args = list(row_t = c(-1L, 0L)), msg = "row_t[1] is -1, outside [0, 3)"),
    list(args = list(row_t = c(0L, NA)), msg = "row_t[2] is NA, outside [0, 3)"),
    list(args = list(row_c = c(0L, 2L, 0L)), msg = "row_c[2] is 2, outside [0, 2)"),
    list(args = list(row_t = 0L, dirichlet_t = no_control), msg = "row_t[1] is 0, outside [0, 0)")
  )
  for (routine in list(post, pred)) {
    for (case in cases) {
      set.seed(4)
      before <- .Random.seed
      cnd <- tryCatch(do.call(routine, case$args), error = identity)
      expect_identical(conditionMessage(cnd), case$msg)
      expect_s3_class(cnd, "error")
      expect_identical(.Random.seed, before)  # nothing was drawn
    }
    # A short row_c is read past its end (one warning), then refused.
    expect_error(expect_warning(routine(row_c = 0:1),
                                "subscript out of bounds (index 2 >= vector size 2)",
                                fixed = TRUE),
                 "row_c[3] is NA, outside [0, 2)", fixed = TRUE)
    # Only the first length(row_t) entries of row_c are used, and none at all
    # without a control posterior.
    expect_identical(dim(routine(row_c = c(0L, 1L, 1L, 99L))), c(3L, 2L))
    expect_identical(dim(routine(row_c = c(-4L, NA), dirichlet_c = no_control)), c(3L, 2L))
  }
})

test_that("the scenario matrices follow the call frame's matrix rule", {
  cnd <- tryCatch(post(dirichlet_t = c(2, 3, 4, 5)), error = identity)
  expect_identical(conditionMessage(cnd), "Not a matrix.")
  expect_true(startsWith(class(cnd)[1], "Rcpp::not_a_matrix"))
  cnd <- tryCatch(pred(dirichlet_c = 1:4), error = identity)
  expect_identical(conditionMessage(cnd), "Not a matrix.")

  whole_t <- matrix(c(2L, 1L, 3L, 3L, 1L, 1L, 4L, 1L, 1L, 5L, 1L, 3L), 3)
  expect_identical(pred(dirichlet_t = whole_t), pred())
  set.seed(6)
  from_integers <- post(dirichlet_t = whole_t)
  set.seed(6)
  expect_identical(from_integers, post())
})
