# Simulated t differences must equal, draw for draw, the plain-R reference
# that draws with rt() in the same order.
# Both wrappers recycle the parameters to the number of thresholds first.
upper <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, n_mc) {
  p <- recycle_to(length(theta), mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c)
  do.call(call_routine, c("cpp_ptdiff_mc_upper", list(theta), p, list(n_mc)))
}
regions <- function(theta_a, theta_b, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, n_mc) {
  p <- recycle_to(length(theta_a), theta_b, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c)
  do.call(call_routine, c("cpp_ptdiff_mc_regions", list(theta_a), p, list(n_mc)))
}

scenarios <- list(
  ordinary = list(theta = c(0, 0.5, -1), mu_t = c(1, 0.2, 0), sigma_t = c(1, 0.5, 2),
                  nu_t = c(5, 30, 2.5), mu_c = c(0, 0, 0.3), sigma_c = c(1, 0.7, 1),
                  nu_c = c(4, 12, 1)),
  zero_scales = list(theta = c(0.5, 1, 1.5), mu_t = 1, sigma_t = 0, nu_t = 3,
                     mu_c = 0, sigma_c = 0, nu_c = 3),
  infinite_thresholds = list(theta = c(Inf, -Inf), mu_t = 0, sigma_t = 1, nu_t = 3,
                             mu_c = 0, sigma_c = 1, nu_c = Inf),
  nan_df = list(theta = c(0, 0), mu_t = 0, sigma_t = 1, nu_t = c(NaN, 4),
                mu_c = 0, sigma_c = 1, nu_c = c(3, -2))
)
scenarios <- lapply(scenarios, function(s) recycle_to(length(s$theta), s))

test_that("the upper tail equals the rt() reference bit for bit", {
  for (name in names(scenarios)) {
    s <- scenarios[[name]]
    for (n_mc in c(0L, -5L, 1L, NA, 257L)) {
      set.seed(42)
      got <- with(s, upper(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, n_mc))
      state_after <- .Random.seed
      set.seed(42)
      counts <- with(s, t_difference_counts(theta, theta, mu_t, sigma_t, nu_t,
                                            mu_c, sigma_c, nu_c, n_mc))
      expect_identical(got, counts[, 1] / as_count(n_mc), info = paste(name, n_mc))
      expect_identical(state_after, .Random.seed, info = paste(name, n_mc))
    }
  }
})

test_that("the regions equal the rt() reference and share draws with the upper tail", {
  for (name in names(scenarios)) {
    s <- scenarios[[name]]
    theta_b <- s$theta + c(0, -0.3, 0.4)[seq_along(s$theta)]
    set.seed(7)
    got <- with(s, regions(theta, theta_b, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, 301L))
    set.seed(7)
    counts <- with(s, t_difference_counts(theta, theta_b, mu_t, sigma_t, nu_t,
                                          mu_c, sigma_c, nu_c, 301L))
    expect_identical(got, counts / 301, info = name)
    set.seed(7)
    first <- with(s, upper(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, 301L))
    expect_identical(got[, 1], first, info = name)
  }
})

test_that("degenerate cases give their exact answers", {
  # Zero scales: the difference is mu_t - mu_c = 1 in every draw.
  expect_identical(upper(c(0.5, 1, 1.5), 1, 0, 3, 0, 0, 3, 20L), c(1, 0, 0))
  expect_identical(regions(c(0.5, 1), c(1, 0.5), 1, 0, 3, 0, 0, 3, 20L),
                   matrix(c(1, 0, 1, 0), 2))
  expect_identical(upper(c(Inf, -Inf), 0, 1, 3, 0, 1, 3, 50L), c(0, 1))
  expect_true(all(is.nan(upper(c(0, 1), 0, 1, 3, 0, 1, 3, 0L))))
  expect_true(all(is.nan(regions(0, 1, 0, 1, 3, 0, 1, 3, 0L))))
  expect_identical(regions(0, 1, 0, 1, 3, 0, 1, 3, NA_integer_), matrix(0, 1, 2))
  # Equal thresholds split every draw between the two columns.
  m <- regions(rep(0.2, 4), rep(0.2, 4), 0, 1, 3, 0, 1, 7, 999L)
  expect_equal(rowSums(m), rep(1, 4), tolerance = 1e-14)
})
