dir_t <- rbind(1 + c(10, 3, 5, 12), 1 + c(6, 6, 6, 6))
dir_c <- 1 + c(16, 4, 4, 6)

test_that("the binary two-endpoint functions validate their arguments", {
  cases <- list(
    list(quote(post_regions_binary2(c(1, 2, 3), dir_c, 0.2, 0, n_mc = 64)), "length"),
    list(quote(post_regions_binary2(dir_t, c(1, 2, 0, 4), 0.2, 0, n_mc = 64)), "argument"),
    list(quote(post_regions_binary2(dir_t, NULL, 0.2, 0, n_mc = 64)), "combination"),
    list(quote(post_regions_binary2(dir_t, dir_c, 0.2, 0, n_mc = 64, ref_c = 0.3)),
         "combination"),
    list(quote(post_regions_binary2(dir_t, ref_c = 1.2, theta_upper = 0.2, theta_lower = 0)),
         "argument"),
    list(quote(post_regions_binary2(dir_t, ref_c = 0.3, theta_upper = 0.2, theta_lower = 0,
                                    row_c = 1)), "combination"),
    list(quote(post_regions_binary2(dir_t, dir_c, c(0.1, 0.2, 0.3), 0)), "length"),
    list(quote(post_regions_binary2(dir_t, dir_c, c(0.2, 0.1), c(0, 0.15))), "argument"),
    list(quote(post_regions_binary2(dir_t, rbind(dir_c, dir_c, dir_c), 0.2, 0)), "length"),
    list(quote(post_regions_binary2(dir_t, dir_c, 0.2, 0, row_t = c(1, 3))), "argument"),
    list(quote(post_regions_binary2(dir_t, dir_c, 0.2, 0, regions = -1)), "argument"),
    list(quote(post_regions_binary2(dir_t, dir_c, 0.2, 0, n_mc = -5)), "argument"),
    list(quote(pred_regions_binary2(dir_t, dir_c, m_t = 10, theta = 0)), "combination"),
    list(quote(pred_regions_binary2(dir_t, m_t = -1, theta = 0, ref_c = 0.3)), "argument"),
    list(quote(pred_regions_binary2(dir_t, m_t = 5, theta = 0, ref_c = 0.3, regions = 16)),
         "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("results equal the routines, with labelled columns and 0-based pairings", {
  regions <- c(go = region_mask("above", "above"), region_mask("below", "any"))
  set.seed(12)
  got <- post_regions_binary2(dir_t, dir_c, theta_upper = c(0.2, 0.1), theta_lower = 0,
                              regions = regions, n_mc = 200)
  direct <- in_chunk_stream(12, 1, .Call("_Corvantelis_cpp_post_regions_binary2", dir_t,
                                         matrix(dir_c, 1), 0:1, c(0L, 0L), c(0.2, 0.1), c(0, 0),
                                         c(1L, 448L), 200L, c(0, 0), PACKAGE = "Corvantelis"))
  expect_identical(unname(got), direct)
  expect_identical(colnames(got), c("go", "below/above|below/between|below/below"))

  got <- pred_regions_binary2(dir_t, m_t = 12, theta = 0.05, ref_c = c(0.3, 0.4),
                              row_t = c(2, 1, 2))
  direct <- .Call("_Corvantelis_cpp_pred_regions_binary2", dir_t, matrix(0, 0, 4),
                  c(1L, 0L, 1L), integer(0), 12L, 0L, c(0.05, 0.05), 1:8 * 0L + c(1L, 2L, 4L, 8L),
                  c(0.3, 0.4), PACKAGE = "Corvantelis")
  expect_identical(unname(got), direct[, 1:4])
  expect_identical(colnames(got), names(outcome_labels()))
  expect_equal(rowSums(got), rep(1, 3), tolerance = 1e-12)
})

test_that("chunks split the draws in whole batches, each in its own stream", {
  # 3 Dirichlet rows of four gamma variates (2 draws each) a draw: chunks of
  # 64 draws (the batch size), then 44, whose counts add up.
  withr::local_options(Corvantelis.chunk_draws = 24 * 64)
  set.seed(5)
  got <- post_regions_binary2(dir_t, dir_c, theta_upper = 0.2, theta_lower = 0, n_mc = 300)
  draws <- c(64, 64, 64, 64, 44)
  counts <- Reduce(`+`, lapply(seq_along(draws), function(k) {
    share <- in_chunk_stream(5, k, post_regions_reference(dir_t, matrix(dir_c, 1), 0:1, c(0, 0),
                                                          c(0.2, 0.2), c(0, 0),
                                                          as.integer(2^(0:8)), draws[k]))
    round(share * draws[k])
  }))
  expect_identical(unname(got), counts / 300)
})

test_that("no scenarios give empty results of the right width", {
  expect_identical(dim(post_regions_binary2(matrix(1, 0, 4), ref_c = 0.3, theta_upper = 0,
                                            theta_lower = 0, n_mc = 10)), c(0L, 9L))
})
