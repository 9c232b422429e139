# Two continuous endpoints by moment matching.
n_rows <- 3
ordinary <- list(
  mean_t = mean_rows(n_rows, c(1, 0.2, -0.5), c(0.5, 0.8, 0)),
  scale_t = scale_rows(n_rows, c(1, 0.4, 2), c(0.3, -0.1, 0.5), c(0.8, 0.5, 1.5)),
  nu_t = c(12, 25, 40),
  mean_c = mean_rows(n_rows, c(0, 0.1, -0.2), c(0.2, 0, 0.4)),
  scale_c = scale_rows(n_rows, c(0.7, 0.5, 1), c(-0.2, 0.2, 0), c(1, 0.6, 0.9)),
  nu_c = c(15, 9, 30),
  theta_a = c(0.8, 0.6),
  theta_b = c(-0.3, 0)
)
mm <- function(args, masks) do.call(continuous2_mm, c(args, list(masks)))

test_that("the nine single regions add up to one and unions add their regions", {
  masks <- c(single_region_masks, 511L, 0L, 7L, 73L, 1L + 16L + 256L, 511L + 1024L, NA)
  p <- mm(ordinary, masks)
  expect_identical(dim(p), as.integer(c(n_rows, length(masks))))
  single <- p[, 1:9]
  expect_equal(rowSums(single), rep(1, n_rows), tolerance = 1e-13)
  expect_identical(p[, 10], rep(1, n_rows))    # 511: exactly 1
  expect_identical(p[, 11], rep(0, n_rows))    # 0: exactly 0
  expect_equal(p[, 12], rowSums(single[, 1:3]), tolerance = 1e-13)
  expect_equal(p[, 13], rowSums(single[, c(1, 4, 7)]), tolerance = 1e-13)
  expect_equal(p[, 14], rowSums(single[, c(1, 5, 9)]), tolerance = 1e-13)
  expect_identical(p[, 15], p[, 10])           # bits above 8 are ignored
  expect_identical(p[, 16], rep(0, n_rows))    # NA selects nothing
})

test_that("a union that needs no corner integration is a marginal t probability", {
  # Mask 7: endpoint 1 above theta_a, endpoint 2 anywhere: 1 - pt(hi1, nu).
  # A fixed control (nu_c never read: NaN) keeps nu = nu_t.
  args <- ordinary
  args$scale_c[] <- 0
  args$nu_c <- rep(NaN, n_rows)
  hi1 <- (ordinary$theta_a[1] - (args$mean_t[, 1] - args$mean_c[, 1])) / sqrt(args$scale_t[, 1])
  expect_equal(mm(args, 7L)[, 1], 1 - pt(hi1, args$nu_t), tolerance = 1e-15)
})

test_that("equal scale matrices with 10 degrees of freedom each match nu = 16", {
  # f = 7/6 gives nu* = 16; the difference's covariance is 2 * 10/8 * V, so
  # the matched scale is 2.5 * 14/16 * V: the same as a fixed control with
  # that scale and 16 degrees of freedom.
  args <- ordinary
  args$scale_c <- args$scale_t
  args$nu_t <- args$nu_c <- rep(10, n_rows)
  fixed <- args
  fixed$scale_t <- args$scale_t * 2.5 * 14 / 16
  fixed$nu_t <- rep(16, n_rows)
  fixed$mean_t <- args$mean_t - args$mean_c
  fixed$mean_c[] <- 0
  fixed$scale_c[] <- 0
  expect_equal(mm(args, single_region_masks), mm(fixed, single_region_masks), tolerance = 1e-12)
})

test_that("equal thresholds empty the middle categories and share their corners", {
  args <- ordinary
  args$theta_b <- args$theta_a
  p <- mm(args, single_region_masks)
  middle <- c(2, 4, 5, 6, 8)      # regions 1, 3, 4, 5, 7
  expect_identical(p[, middle], matrix(0, n_rows, 5))
  expect_equal(rowSums(p), rep(1, n_rows), tolerance = 1e-13)
  # A tiny gap integrates every corner on its own; the shared corners must
  # give the same outer regions (the probability is continuous in theta_b).
  gap <- args
  gap$theta_b <- args$theta_a - 1e-9
  outer <- c(1, 3, 7, 9)
  expect_equal(p[, outer], mm(gap, single_region_masks)[, outer], tolerance = 1e-8)
  # One endpoint with equal thresholds, the other without.
  one <- ordinary
  one$theta_b[2] <- one$theta_a[2]
  one_gap <- one
  one_gap$theta_b[2] <- one$theta_a[2] - 1e-9
  expect_equal(mm(one, single_region_masks), mm(one_gap, single_region_masks),
               tolerance = 1e-8)
})

test_that("moment matching agrees with simulation within its error", {
  # Ordinary inputs and a fixed control (exact bivariate t), 20000 draws.
  args <- ordinary
  fixed <- within(ordinary, scale_c[2, ] <- 0)
  n_mc <- 20000L
  for (case in list(args, fixed)) {
    masks <- c(single_region_masks, 7L, 56L, 273L)
    p <- mm(case, masks)
    set.seed(123)
    sim <- do.call(continuous2_mc, c(case, list(masks, n_mc)))
    se <- sqrt(p * (1 - p) / n_mc)
    # 4 standard errors plus a small allowance for the approximation.
    expect_true(all(abs(sim - p) <= 4 * se + 0.004), info = max(abs(sim - p)))
  }
})

test_that("empty shapes still read the thresholds and run every row", {
  expect_identical(mm(lapply(ordinary, function(x) if (is.matrix(x)) x[0, , drop = FALSE]
                             else x), 1:3),
                   matrix(0, 0, 3))
  expect_identical(mm(ordinary, integer(0)), matrix(0, n_rows, 0))
  short <- ordinary
  short$mean_t <- short$mean_t[0, , drop = FALSE]
  short$theta_b <- 0
  expect_warning(r <- mm(short, 1L), "(index 1 >= vector size 1)", fixed = TRUE)
  expect_identical(r, matrix(0, 0, 1))
})

test_that("a plain vector is not a matrix; an integer matrix is accepted", {
  args <- ordinary
  args$scale_c <- c(1, 0, 1)
  cnd <- tryCatch(mm(args, 1L), error = identity)
  expect_identical(conditionMessage(cnd), "Not a matrix.")
  expect_true(startsWith(class(cnd)[1], "Rcpp::not_a_matrix"))
  int <- ordinary
  int$mean_t <- matrix(c(1L, 0L, -1L, 2L, 1L, 0L), n_rows)
  dbl <- within(int, mean_t <- mean_t * 1)
  expect_identical(mm(int, single_region_masks), mm(dbl, single_region_masks))
})

test_that("the matched t equals a fixed control with the matched scale, bit for bit", {
  # Plain-R moment matching: covariance S of the difference, P = S^-1,
  # A = Vt P, B = Vc P, kurtosis ratio f and nu* = (2 - 4f)/(1 - f) (1e10 when
  # f is not above 1). Traces are the sums of the products' diagonals. With
  # nu_t = nu_c and c12 = -t12 the covariance is diagonal, so both paths take
  # rho = 0 and the matched t is a fixed control with scale diag(S) * Q.
  prod2 <- function(x, y) {
    c(x[1] * y[1] + x[2] * y[3], x[1] * y[2] + x[2] * y[4],
      x[3] * y[1] + x[4] * y[3], x[3] * y[2] + x[4] * y[4])
  }
  tr2 <- function(m) m[1] + m[4]
  matched <- function(t, cc, nt, nc) {
    s <- nt / (nt - 2) * t + nc / (nc - 2) * cc
    det <- s[1] * s[3] - s[2]^2
    p <- c(1 / det * s[3], 1 / det * -s[2], 1 / det * -s[2], 1 / det * s[1])
    a <- prod2(c(t[1], t[2], t[2], t[3]), p)
    b <- prod2(c(cc[1], cc[2], cc[2], cc[3]), p)
    f <- (nt^2 / ((nt - 4) * (nt - 2)) * (2 * tr2(prod2(a, a)) + tr2(a)^2) +
            nc^2 / ((nc - 4) * (nc - 2)) * (2 * tr2(prod2(b, b)) + tr2(b)^2) +
            2 * nt * nc / ((nt - 2) * (nc - 2)) * (tr2(a) * tr2(b) + 2 * tr2(prod2(a, b)))) / 8
    if (isTRUE(f > 1)) {
      nu <- min(1e10, (2 - 4 * f) / (1 - f))
      q <- (nu - 2) / nu
    } else {
      nu <- 1e10
      q <- 0.9999999998
    }
    c(nu = nu, v11 = s[1] * q, v22 = s[3] * q)
  }
  set.seed(77)
  n <- 60
  nu <- c(round(runif(n - 4, 4.5, 60), 1), 3, 3.5, 2.5, 1e12)
  scale_t <- scale_rows(n, runif(n, 0.2, 3), runif(n, -0.6, 0.6), runif(n, 0.2, 3))
  scale_c <- scale_rows(n, runif(n, 0.2, 3), -scale_t[, 2], runif(n, 0.2, 3))
  args <- list(mean_t = mean_rows(n, runif(n, -1, 1), runif(n, -1, 1)), scale_t = scale_t,
               nu_t = nu, mean_c = mean_rows(n, runif(n, -1, 1), runif(n, -1, 1)),
               scale_c = scale_c, nu_c = nu, theta_a = c(0.4, 0.7), theta_b = c(-0.5, 0.1))
  m <- t(vapply(seq_len(n), function(i) matched(scale_t[i, ], scale_c[i, ], nu[i], nu[i]),
                numeric(3)))
  expect_true(any(m[, "nu"] == 1e10) && any(m[, "nu"] < 1e10))
  fixed <- args
  fixed$mean_t <- args$mean_t - args$mean_c
  fixed$mean_c[] <- 0
  fixed$scale_t <- scale_rows(n, m[, "v11"], 0, m[, "v22"])
  fixed$scale_c[] <- 0
  fixed$nu_t <- m[, "nu"]
  masks <- c(single_region_masks, 7L, 56L)
  expect_identical(mm(args, masks), mm(fixed, masks))
})
