test_that("ptdiff() and ptdiff_regions() validate their arguments", {
  cases <- list(
    list(quote(ptdiff("0", 1, 1, 5, 0, 1, 4)), "argument"),
    list(quote(ptdiff(0, TRUE, 1, 5, 0, 1, 4)), "argument"),
    list(quote(ptdiff(0, Inf, 1, 5, 0, 1, 5)), "argument"),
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

test_that("integration recycles, equals the routine and matches closed forms", {
  theta <- c(-0.2, 0, 0.15)
  expect_identical(ptdiff(theta, 0.3, 0.2, Inf, 0, c(0.1, 0.2, 0.3), 12),
                   .Call("_Corvantelis_cpp_ptdiff_ni_upper", theta, rep(0.3, 3), rep(0.2, 3),
                         rep(Inf, 3), rep(0, 3), c(0.1, 0.2, 0.3), rep(12, 3),
                         PACKAGE = "Corvantelis"))
  # Normal posteriors: the difference is normal.
  expect_equal(ptdiff(0.1, 0.5, 0.2, Inf, 0.2, 0.3, Inf),
               pnorm((0.5 - 0.2 - 0.1) / sqrt(0.2^2 + 0.3^2)), tolerance = 1e-11)
})

test_that("ptdiff() treats two zero scales as a point difference in both methods", {
  theta <- c(0.5, 1, 1.5)
  expect_identical(ptdiff(theta, 1, 0, 5, 0, 0, 4), c(1, 0, 0))
  expect_identical(ptdiff(theta, 1, 0, 5, 0, 0, 4, method = "monte_carlo", n_mc = 10),
                   c(1, 0, 0))
  # One zero scale leaves a t tail probability.
  expect_equal(ptdiff(0.5, 1, 0.4, 5, 0, 0, 4), pt((0 + 0.5 - 1) / 0.4, 5, lower.tail = FALSE),
               tolerance = 1e-10)
})

test_that("the Monte Carlo functions recycle and equal the routines in their chunk's stream", {
  set.seed(4)
  got <- ptdiff(c(0, 0.5, 1), mu_t = 1, sigma_t = 0.5, nu_t = 10, mu_c = 0,
                sigma_c = c(0.4, 0.5, 0.6), nu_c = 12, method = "monte_carlo", n_mc = 500)
  expect_identical(.Random.seed, state_after_chunks(4))
  direct <- in_chunk_stream(4, 1, .Call("_Corvantelis_cpp_ptdiff_mc_upper", c(0, 0.5, 1),
                                        rep(1, 3), rep(0.5, 3), rep(10, 3), rep(0, 3),
                                        c(0.4, 0.5, 0.6), rep(12, 3), 500L,
                                        PACKAGE = "Corvantelis"))
  expect_identical(got, direct)

  set.seed(4)
  got <- ptdiff_regions(0.5, c(0, 0.1), mu_t = 1, sigma_t = 0.5, nu_t = 10, mu_c = 0,
                        sigma_c = 0.4, nu_c = 12, n_mc = 500)
  direct <- in_chunk_stream(4, 1, .Call("_Corvantelis_cpp_ptdiff_mc_regions", c(0.5, 0.5),
                                        c(0, 0.1), rep(1, 2), rep(0.5, 2), rep(10, 2),
                                        rep(0, 2), rep(0.4, 2), rep(10, 2) + 2, 500L,
                                        PACKAGE = "Corvantelis"))
  expect_identical(unname(got), direct)
  expect_identical(colnames(got), c("above_upper", "at_or_below_lower"))
  expect_identical(ptdiff(numeric(0), 1, 1, 5, 0, 1, 4, method = "monte_carlo"), numeric(0))
  expect_identical(dim(ptdiff_regions(numeric(0), 0, 1, 1, 5, 0, 1, 4)), c(0L, 2L))
})

test_that("each chunk of the simulation draws plain R's t pairs from its own stream", {
  theta <- seq(-1, 1, length.out = 7)
  p <- recycle_to(7, mu_t = 0.3, sigma_t = 0.5, nu_t = 6, mu_c = 0, sigma_c = 0.5, nu_c = 8)
  chunk_counts <- function(k, rows, n_mc) {
    in_chunk_stream(8, k, with(p, t_difference_counts(theta[rows], theta[rows] - 1, mu_t[rows],
                                                      sigma_t[rows], nu_t[rows], mu_c[rows],
                                                      sigma_c[rows], nu_c[rows], n_mc)))
  }
  # Two t variates (4 draws each) a pair, 600 pairs a chunk: scenarios two by
  # two, then the seventh alone.
  withr::local_options(Corvantelis.chunk_draws = 8 * 600)
  rows <- list(1:2, 3:4, 5:6, 7)
  counts <- do.call(rbind, lapply(seq_along(rows), function(k) chunk_counts(k, rows[[k]], 300)))
  set.seed(8)
  expect_identical(ptdiff(theta, p$mu_t, p$sigma_t, p$nu_t, p$mu_c, p$sigma_c, p$nu_c,
                          method = "monte_carlo", n_mc = 300), counts[, 1] / 300)
  set.seed(8)
  regions <- ptdiff_regions(theta, theta - 1, p$mu_t, p$sigma_t, p$nu_t, p$mu_c, p$sigma_c,
                            p$nu_c, n_mc = 300)
  expect_identical(unname(regions), counts / 300)

  # 1000 pairs of a scenario exceed a chunk of 400: three chunks of 333, 333
  # and 334 pairs for each scenario, whose counts add up.
  withr::local_options(Corvantelis.chunk_draws = 8 * 400)
  parts <- c(333, 333, 334)
  counts <- rbind(Reduce(`+`, lapply(1:3, function(k) chunk_counts(k, 1, parts[k]))),
                  Reduce(`+`, lapply(4:6, function(k) chunk_counts(k, 2, parts[k - 3]))))
  set.seed(8)
  expect_identical(ptdiff(theta[1:2], 0.3, 0.5, 6, 0, 0.5, 8, method = "monte_carlo",
                          n_mc = 1000), counts[, 1] / 1000)
})
