# Chunks of a long simulation report progress; their results are identical to
# one call (tested beside each simulating function).
test_that("chunks report progress through progressr", {
  skip_if_not_installed("progressr")
  updates <- 0
  withr::with_options(list(Corvantelis.chunk_draws = 200, progressr.enable = TRUE), {
    withCallingHandlers(
      ptdiff(1:5 / 10, 0, 1, 5, 0, 1, 5, method = "monte_carlo", n_mc = 100),
      progression = function(p) if (identical(p$type, "update")) updates <<- updates + 1
    )
  })
  # 200 draws per scenario, one scenario per chunk.
  expect_identical(updates, 5)
})
