# Two continuous endpoints by simulation: draw for draw equal to plain R that
# draws rnorm(1), rnorm(1), rchisq(1, nu_t), rnorm(1), rnorm(1),
# rchisq(1, nu_c) per repetition.
scenarios <- list(
  ordinary = list(
    mean_t = mean_rows(3, c(1, 0.2, -0.5), c(0.5, 0.8, 0)),
    scale_t = scale_rows(3, c(1, 0.4, 2), c(0.3, -0.1, 0.5), c(0.8, 0.5, 1.5)),
    nu_t = c(12, 3.5, 40), mean_c = mean_rows(3, c(0, 0.1, -0.2), c(0.2, 0, 0.4)),
    scale_c = scale_rows(3, c(0.7, 0.5, 1), c(-0.2, 0.2, 0), c(1, 0.6, 0.9)),
    nu_c = c(15, 2.2, 30), theta_a = c(0.8, 0.6), theta_b = c(-0.3, 0)),
  # Fixed control, a zero first column, a matrix that is not positive
  # definite, and degrees of freedom that give NaN draws.
  degenerate = list(
    mean_t = mean_rows(4, 1, 0.3), scale_t = scale_rows(4, c(1, 0, 1, 1), c(0.2, 0, 2, 0),
                                                        c(1, 0.5, 1, 1)),
    nu_t = c(5, 7, 6, NaN), mean_c = mean_rows(4, 0, 0),
    scale_c = scale_rows(4, c(0, 0, -1, 1), c(0, 0, 0, 0), c(0, 0, 1, 1)),
    nu_c = c(4, 3, 9, -1), theta_a = c(0.5, 0.5), theta_b = c(0, 0)),
  # Equal thresholds for endpoint 1, reversed ones for endpoint 2.
  thresholds = list(
    mean_t = mean_rows(2, 0.1, 0.2), scale_t = scale_rows(2, 1, 0.5, 1), nu_t = c(6, 20),
    mean_c = mean_rows(2, 0, 0), scale_c = scale_rows(2, 1, -0.3, 2), nu_c = c(8, 4),
    theta_a = c(0.3, -0.2), theta_b = c(0.3, 0.4))
)
masks <- c(single_region_masks, 511L, 0L, 7L, 273L, 1024L + 3L, NA)

test_that("simulated regions equal the plain-R draws bit for bit", {
  for (name in names(scenarios)) {
    s <- scenarios[[name]]
    for (n_mc in c(0L, -3L, 1L, 257L)) {
      set.seed(2024)
      got <- do.call(continuous2_mc, c(s, list(masks, n_mc)))
      state_after <- .Random.seed
      set.seed(2024)
      counts <- do.call(continuous2_counts, c(s, list(n_mc)))
      expect_identical(got, counts_to_columns(counts, masks, n_mc), info = paste(name, n_mc))
      expect_identical(state_after, .Random.seed, info = paste(name, n_mc))
    }
  }
})

test_that("an all-zero scale contributes exactly its location", {
  # Both scales zero: every draw is the location difference (1, 0.3), in
  # region 1 (endpoint 1 above 0.5, endpoint 2 between 0 and 0.5). Without
  # l21 = 0 the second endpoint would be NaN and fall to the bottom.
  set.seed(5)
  p <- continuous2_mc(mean_rows(1, 1, 0.3), scale_rows(1, 0, 0, 0), 5, mean_rows(1, 0, 0),
                      scale_rows(1, 0, 0, 0), 4, c(0.5, 0.5), c(0, 0),
                      single_region_masks, 100L)
  expect_identical(p, matrix(c(0, 1, 0, 0, 0, 0, 0, 0, 0), 1))
})

test_that("every single-region column is a whole count that adds up to n_mc", {
  s <- scenarios$thresholds
  set.seed(9)
  p <- do.call(continuous2_mc, c(s, list(single_region_masks, 999L)))
  expect_identical(rowSums(p * 999), c(999, 999))
  expect_identical(p * 999, round(p * 999))
  # Equal thresholds for endpoint 1 and reversed ones for endpoint 2 leave
  # both middle categories empty.
  expect_identical(p[, c(2, 4, 5, 6, 8)], matrix(0, 2, 5))
})

test_that("a short threshold warns at every draw that reads it", {
  # theta_a = (-Inf, Inf): every draw reads theta_b[2], which is missing
  # (NA), so endpoint 2 always falls to the bottom.
  args <- list(mean_rows(1, 0, 0), scale_rows(1, 1, 0.2, 1), 5, mean_rows(1, 0, 0),
               scale_rows(1, 1, 0, 1), 6, c(-Inf, Inf), 0)
  msgs <- character(0)
  set.seed(4)
  p <- withCallingHandlers(do.call(continuous2_mc, c(args, list(single_region_masks, 3L))),
                           warning = function(w) {
                             msgs <<- c(msgs, conditionMessage(w))
                             invokeRestart("muffleWarning")
                           })
  expect_identical(msgs, rep("subscript out of bounds (index 1 >= vector size 1)", 3))
  expect_identical(p, matrix(c(0, 0, 1, rep(0, 6)), 1))
})

test_that("short arguments warn in the order the values are read", {
  # One parameter set; a 1 x 1 matrix misses its columns 1 and 2. Reads: the
  # treatment scale (s11, s12, s22), the control scale, then per draw the
  # locations (treatment, control; endpoint 1, then 2) and the thresholds.
  collect <- function(expr) {
    msgs <- character(0)
    withCallingHandlers(expr, warning = function(w) {
      msgs <<- c(msgs, sub("subscript out of bounds ", "", conditionMessage(w), fixed = TRUE))
      invokeRestart("muffleWarning")
    })
    msgs
  }
  one <- matrix(1, 1, 1)
  two <- matrix(c(1, 1), 1, 2)
  set.seed(3)
  msgs <- collect(continuous2_mc(one, one, 5, two, two, 6, numeric(0), c(9, 9, 9), 1L, 1L))
  expect_identical(msgs, c(
    "(index 1 >= vector size 1)", "(index 2 >= vector size 1)",   # scale_t s12, s22
    "(index 2 >= vector size 2)",                                 # scale_c s22
    "(index 1 >= vector size 1)",                                 # mean_t endpoint 2
    "(index 0 >= vector size 0)",                                 # theta_a[1] (endpoint 1)
    "(index 1 >= vector size 0)"))                                # theta_a[2] (endpoint 2)
  msgs <- collect(continuous2_mm(one, one, 5, two, two, 6, numeric(0), c(9, 9, 9), 1L))
  expect_identical(msgs, c(
    "(index 0 >= vector size 0)", "(index 1 >= vector size 0)",   # theta_a, before any row
    "(index 1 >= vector size 1)", "(index 2 >= vector size 1)",
    "(index 2 >= vector size 2)",
    "(index 1 >= vector size 1)"))
})
