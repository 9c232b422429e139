test_that("ptdiff() and ptdiff_regions() validate their arguments", {
  cases <- list(
    list(quote(ptdiff("0", 1, 1, 5, 0, 1, 4)), "argument"),
    list(quote(ptdiff(0, TRUE, 1, 5, 0, 1, 4)), "argument"),
    list(quote(ptdiff(0, 1, -1, 5, 0, 1, 4)), "argument"),
    list(quote(ptdiff(0, 1, 1, 5, 0, 1, c(3, 0))), "argument"),
    list(quote(ptdiff(c(0, 1, 2), 1, 1, 5, c(1, 2), 1, 4)), "length"),
    list(quote(ptdiff(0, 1, 1, 5, 0, 1, 4, method = "exact")), "argument"),
    list(quote(ptdiff(0, 1, 1, 5, 0, 1, 4, method = "monte_carlo", n_mc = 0)), "argument"),
    list(quote(ptdiff(0, 1, 1, 5, 0, 1, 4, method = "monte_carlo", n_mc = 10.5)), "argument"),
    list(quote(ptdiff_regions(0, "a", 1, 1, 5, 0, 1, 4)), "argument"),
    list(quote(ptdiff_regions(c(0.5, 0.5), c(0, 0.6), 1, 1, 5, 0, 1, 4)), "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("the Monte Carlo functions recycle and equal the routines", {
  set.seed(4)
  got <- ptdiff(c(0, 0.5, 1), mu_t = 1, sigma_t = 0.5, nu_t = 10, mu_c = 0,
                sigma_c = c(0.4, 0.5, 0.6), nu_c = 12, method = "monte_carlo", n_mc = 500)
  set.seed(4)
  direct <- .Call("_Corvantelis_cpp_ptdiff_mc_upper", c(0, 0.5, 1), rep(1, 3), rep(0.5, 3),
                  rep(10, 3), rep(0, 3), c(0.4, 0.5, 0.6), rep(12, 3), 500L,
                  PACKAGE = "Corvantelis")
  expect_identical(got, direct)

  set.seed(4)
  got <- ptdiff_regions(0.5, c(0, 0.1), mu_t = 1, sigma_t = 0.5, nu_t = 10, mu_c = 0,
                        sigma_c = 0.4, nu_c = 12, n_mc = 500)
  set.seed(4)
  direct <- .Call("_Corvantelis_cpp_ptdiff_mc_regions", c(0.5, 0.5), c(0, 0.1), rep(1, 2),
                  rep(0.5, 2), rep(10, 2), rep(0, 2), rep(0.4, 2), rep(10, 2) + 2, 500L,
                  PACKAGE = "Corvantelis")
  expect_identical(unname(got), direct)
  expect_identical(colnames(got), c("above_upper", "at_or_below_lower"))
  expect_identical(ptdiff(numeric(0), 1, 1, 5, 0, 1, 4, method = "monte_carlo"), numeric(0))
  expect_identical(dim(ptdiff_regions(numeric(0), 0, 1, 1, 5, 0, 1, 4)), c(0L, 2L))
})

test_that("chunked simulation is identical to one call", {
  args <- list(theta = seq(-1, 1, length.out = 7), mu_t = 0.3, sigma_t = 0.5, nu_t = 6,
               mu_c = 0, sigma_c = 0.5, nu_c = 8, method = "monte_carlo", n_mc = 300)
  set.seed(8)
  whole <- do.call(ptdiff, args)
  # 600 draws per scenario: chunks of 2 scenarios, then 1.
  for (size in c(1200, 600)) {
    withr::with_options(list(Corvantelis.chunk_draws = size), {
      set.seed(8)
      expect_identical(do.call(ptdiff, args), whole)
    })
  }
  withr::with_options(list(Corvantelis.chunk_draws = 600), {
    set.seed(8)
    chunked <- ptdiff_regions(args$theta, -1, 0.3, 0.5, 6, 0, 0.5, 8, n_mc = 300)
  })
  set.seed(8)
  expect_identical(chunked, ptdiff_regions(args$theta, -1, 0.3, 0.5, 6, 0, 0.5, 8, n_mc = 300))
  expect_identical(chunked[, 1], whole)
})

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
