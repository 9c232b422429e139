dir_t <- rbind(1 + c(10, 3, 5, 12), 1 + c(6, 6, 6, 6))
dir_c <- 1 + c(16, 4, 4, 6)

test_that("the binary two-endpoint functions validate their arguments", {
  post <- function(...) {
    args <- modifyList(list(dirichlet_t = dir_t, dirichlet_c = dir_c, theta_upper = 0.2,
                            theta_lower = 0, n_mc = 64), list(...))
    do.call(post_regions_binary2, args)
  }
  cases <- list(
    list(args = list(dirichlet_t = c(1, 2, 3)),
         msg = "`dirichlet_t` must be a matrix with 4 columns or a vector of length 4."),
    list(args = list(dirichlet_c = c(1, 2, 0, 4)),
         msg = "`dirichlet_c` must contain positive numbers; element 3 is 0."),
    list(args = list(dirichlet_c = NULL),
         msg = "Give `dirichlet_c` (control posterior) or `rate_c` (fixed control rates)."),
    list(args = list(rate_c = 0.3),
         msg = "Give either `dirichlet_c` or `rate_c`, not both."),
    list(args = list(dirichlet_c = NULL, rate_c = 1.2),
         msg = "`rate_c` must contain probabilities in [0, 1]; element 1 is 1.2."),
    list(args = list(theta_upper = c(0.1, 0.2, 0.3)),
         msg = "`theta_upper` must hold 1 value (both endpoints) or 2 (endpoint 1, endpoint 2)."),
    list(args = list(dirichlet_c = rbind(dir_c, dir_c, dir_c)),
         msg = "`dirichlet_t` has 2 rows; give 1 or 3 rows, or pair rows with `row_t` and `row_c`."),
    list(args = list(row_t = c(1, 3)), msg = "`row_t` must hold row numbers from 1 to 2."),
    list(args = list(regions = -1), msg = "`regions` must be region masks"),
    list(args = list(n_mc = -5), msg = "`n_mc` must be a single whole number of at least 1.")
  )
  for (case in cases) expect_error(do.call(post, case$args), case$msg, fixed = TRUE)
  expect_error(pred_regions_binary2(dir_t, dir_c, m_t = 10, theta = 0),
               "`m_c` must be given with `dirichlet_c`.", fixed = TRUE)
  expect_error(pred_regions_binary2(dir_t, m_t = -1, theta = 0, rate_c = 0.3),
               "`m_t` must be a single whole number of at least 0.", fixed = TRUE)
  expect_error(pred_regions_binary2(dir_t, m_t = 5, theta = 0, rate_c = 0.3, regions = 16),
               "from 0 to 15", fixed = TRUE)
})

test_that("results equal the routines, with labelled columns and 0-based pairings", {
  regions <- c(go = region_mask("above", "above"), region_mask("below", "any"))
  set.seed(12)
  got <- post_regions_binary2(dir_t, dir_c, theta_upper = c(0.2, 0.1), theta_lower = 0,
                              regions = regions, n_mc = 200)
  set.seed(12)
  direct <- .Call("_Corvantelis_cpp_post_regions_binary2", dir_t, matrix(dir_c, 1), 0:1,
                  c(0L, 0L), c(0.2, 0.1), c(0, 0), c(1L, 448L), 200L, c(0, 0),
                  PACKAGE = "Corvantelis")
  expect_identical(unname(got), direct)
  expect_identical(colnames(got), c("go", "below/above|below/between|below/below"))

  got <- pred_regions_binary2(dir_t, m_t = 12, theta = 0.05, rate_c = c(0.3, 0.4),
                              row_t = c(2, 1, 2))
  direct <- .Call("_Corvantelis_cpp_pred_regions_binary2", dir_t, matrix(0, 0, 4),
                  c(1L, 0L, 1L), integer(0), 12L, 0L, c(0.05, 0.05), 1:8 * 0L + c(1L, 2L, 4L, 8L),
                  c(0.3, 0.4), PACKAGE = "Corvantelis")
  expect_identical(unname(got), direct[, 1:4])
  expect_identical(colnames(got), names(outcome_labels()))
  expect_equal(rowSums(got), rep(1, 3), tolerance = 1e-12)
})

test_that("chunked posterior draws are identical to one call", {
  args <- list(dirichlet_t = dir_t, dirichlet_c = dir_c, theta_upper = 0.2, theta_lower = 0,
               n_mc = 300)
  set.seed(5)
  whole <- do.call(post_regions_binary2, args)
  # 12 gamma variates per draw: chunks of 64 draws (the batch size), then 44.
  withr::with_options(list(Corvantelis.chunk_draws = 12 * 64), {
    set.seed(5)
    expect_identical(do.call(post_regions_binary2, args), whole)
  })
})
