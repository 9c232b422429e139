# Posterior region probabilities for two binary endpoints must equal, draw for
# draw, the plain-R reference that draws with rgamma() in the same order.
post_regions <- function(dirichlet_t, dirichlet_c, row_t, row_c, theta_a, theta_b, masks,
                         n_mc, rate_c_fixed = numeric(0)) {
  call_routine("cpp_post_regions_binary2", dirichlet_t, dirichlet_c, row_t, row_c, theta_a,
               theta_b, masks, n_mc, rate_c_fixed)
}

no_control <- matrix(numeric(0), 0, 4)
all_masks <- c(0L, 511L, -1L, 1L, 513L, bitwShiftL(1L, 20L) + 1L, 16L, 84L, 496L)
designs <- list(
  control_posterior = list(
    dirichlet_t = rbind(c(2, 3, 4, 5), c(0.5, 1, 1, 8), c(6, 1, 1, 2)),
    dirichlet_c = rbind(c(3, 3, 3, 3, 99), c(1, 2, 5, 1, 99)),  # fifth column is not read
    row_t = c(0L, 2L, 2L, 1L), row_c = c(1L, 0L, 1L, 1L, 7L),   # only the first 4 are used
    theta_a = c(0, -0.1), theta_b = c(0.15, 0.1), rate_c_fixed = numeric(0)),
  fixed_control = list(
    dirichlet_t = rbind(c(2, 3, 4, 5), c(1, 1, 1, 1)), dirichlet_c = no_control,
    row_t = c(1L, 0L, 1L), row_c = integer(0),
    theta_a = c(0.1, 0), theta_b = c(0.2, 0.05), rate_c_fixed = c(0.4, 0.5)),
  equal_thresholds = list(
    dirichlet_t = rbind(c(4, 2, 2, 4)), dirichlet_c = rbind(c(2, 4, 4, 2)),
    row_t = c(0L, 0L), row_c = c(0L, 0L),
    theta_a = c(0.1, -0.05), theta_b = c(0.1, -0.05), rate_c_fixed = numeric(0)),
  # Zero shapes give zero variates and negative or NaN shapes NaN rates,
  # which exceed no threshold.
  degenerate_shapes = list(
    dirichlet_t = rbind(c(0, 0, 1, 0), c(-1, 1, 1, 1), c(NaN, 1, 1, 1)),
    dirichlet_c = rbind(c(1, 1, 1, 1)),
    row_t = 0:2, row_c = c(0L, 0L, 0L),
    theta_a = c(0, 0), theta_b = c(0.5, -0.5), rate_c_fixed = numeric(0))
)

test_that("region probabilities equal the rgamma() reference bit for bit", {
  for (name in names(designs)) {
    d <- designs[[name]]
    for (n_mc in c(130L, 1L, 0L, -3L, NA)) {
      info <- paste(name, n_mc)
      set.seed(2024)
      got <- with(d, post_regions(dirichlet_t, dirichlet_c, row_t, row_c, theta_a, theta_b,
                                  all_masks, n_mc, rate_c_fixed))
      state_after <- .Random.seed
      set.seed(2024)
      ref <- with(d, post_regions_reference(dirichlet_t, dirichlet_c, row_t, row_c, theta_a,
                                            theta_b, all_masks, n_mc, rate_c_fixed))
      expect_identical(got, ref, info = info)
      expect_identical(state_after, .Random.seed, info = info)
    }
  }
})

test_that("masks, equal thresholds and empty dimensions give their exact answers", {
  d <- designs$control_posterior
  set.seed(1)
  got <- with(d, post_regions(dirichlet_t, dirichlet_c, row_t, row_c, theta_a, theta_b,
                              all_masks, 130L))
  expect_identical(got[, 1], rep(0, 4))            # mask 0
  expect_identical(got[, 2:3], matrix(1, 4, 2))    # 511 and -1: every region
  expect_identical(got[, 5:6], got[, c(4, 4)])    # bits above 8 are ignored

  e <- designs$equal_thresholds
  set.seed(1)
  one_region <- bitwShiftL(1L, 0:8)
  got <- with(e, post_regions(dirichlet_t, dirichlet_c, row_t, row_c, theta_a, theta_b,
                              one_region, 500L))
  # With equal thresholds no difference lies above exactly one of them.
  expect_identical(got[, c(2, 4, 5, 6, 8)], matrix(0, 2, 5))
  expect_equal(rowSums(got), c(1, 1), tolerance = 1e-15)

  # Treatment rates are exactly 1 and 0: a difference equal to a threshold
  # does not exceed it, so both endpoints are above exactly one (region 4).
  got <- post_regions(rbind(c(0, 0, 1, 0)), no_control, 0L, integer(0), c(0.5, -0.2),
                      c(0.4, -0.3), c(16L, 495L), 70L, c(0.5, 0.2))
  expect_identical(got, matrix(c(1, 0), 1))

  # Empty result dimensions still make every draw.
  for (case in list(list(row_t = integer(0), masks = 1:3, dim = c(0L, 3L)),
                    list(row_t = 0:1, masks = integer(0), dim = c(2L, 0L)))) {
    set.seed(8)
    got <- with(d, post_regions(dirichlet_t, dirichlet_c, case$row_t, row_c, theta_a, theta_b,
                                case$masks, 10L))
    expect_identical(dim(got), case$dim)
    after <- .Random.seed
    set.seed(8)
    invisible(rgamma(4 * 5 * 10, c(t(d$dirichlet_t), t(d$dirichlet_c[, 1:4]))))
    expect_identical(after, .Random.seed)
  }
})
