# Two continuous endpoints: argument builders and a plain-R reference for the
# simulated regions.

# Rows of the per-set matrices from vectors recycled to n rows: means as
# (m1, m2), scale matrices as (s11, s12, s22).
mean_rows <- function(n, m1, m2) cbind(rep_len(m1, n), rep_len(m2, n))
scale_rows <- function(n, s11, s12, s22) cbind(rep_len(s11, n), rep_len(s12, n), rep_len(s22, n))

continuous2_mm <- function(mean_t, scale_t, nu_t, mean_c, scale_c, nu_c, theta_a, theta_b,
                           masks) {
  call_routine("cpp_regions_continuous2_mm", mean_t, scale_t, nu_t, mean_c, scale_c, nu_c,
               theta_a, theta_b, masks)
}

continuous2_mc <- function(mean_t, scale_t, nu_t, mean_c, scale_c, nu_c, theta_a, theta_b,
                           masks, n_mc) {
  call_routine("cpp_regions_continuous2_mc", mean_t, scale_t, nu_t, mean_c, scale_c, nu_c,
               theta_a, theta_b, masks, n_mc)
}

# The nine single-region masks 1, 2, 4, ..., 256.
single_region_masks <- as.integer(2^(0:8))

# Standard bivariate t lower-orthant probabilities P(Z1 <= h, Z2 <= k) read
# through the moment-matching routine: a fixed control (all-zero scale) and
# a unit-scale treatment centred at 0 make the corners plain bivariate t
# values. Mask 432 (regions 4, 5, 7, 8: both endpoints at or below theta_a)
# is exactly corner (theta_a, theta_a), mask 256 corner (theta_b, theta_b).
bvt_by_routine <- function(h, k, rho, nu) {
  vapply(seq_along(h), function(i) {
    continuous2_mm(mean_rows(1, 0, 0), scale_rows(1, 1, rho[i], 1), nu[i], mean_rows(1, 0, 0),
                   scale_rows(1, 0, 0, 0), NaN, c(h[i], k[i]), c(-Inf, -Inf), 432L)[1, 1]
  }, 0)
}

# Plain-R reference for the simulated regions: per row, per repetition,
# rnorm(1) twice, rchisq(1, nu_t), rnorm(1) twice, rchisq(1, nu_c); the
# Cholesky factor takes l21 = 0 for a first column of zeros. Returns counts.
continuous2_counts <- function(mean_t, scale_t, nu_t, mean_c, scale_c, nu_c, theta_a, theta_b,
                               n_mc) {
  factor <- function(s) {
    l11 <- suppressWarnings(sqrt(s[1]))
    l21 <- if (s[1] == 0 && s[2] == 0) 0 else s[2] / l11
    c(l11, l21, suppressWarnings(sqrt(s[3] - l21^2)))
  }
  category <- function(x, k) {
    if (isTRUE(x > theta_a[k])) 0 else if (isTRUE(x > theta_b[k])) 1 else 2
  }
  counts <- matrix(0L, nrow(mean_t), 9)
  for (i in seq_len(nrow(mean_t))) {
    lt <- factor(scale_t[i, ])
    lc <- factor(scale_c[i, ])
    for (rep in seq_len(max(n_mc, 0))) {
      z1 <- rnorm(1); z2 <- rnorm(1)
      gt <- sqrt(suppressWarnings(rchisq(1, nu_t[i])) / nu_t[i])
      z3 <- rnorm(1); z4 <- rnorm(1)
      gc <- sqrt(suppressWarnings(rchisq(1, nu_c[i])) / nu_c[i])
      x1 <- (lt[1] * z1) / gt + mean_t[i, 1] - ((lc[1] * z3) / gc + mean_c[i, 1])
      x2 <- (z1 * lt[2] + lt[3] * z2) / gt + mean_t[i, 2] -
        ((z3 * lc[2] + lc[3] * z4) / gc + mean_c[i, 2])
      r <- 3 * category(x1, 1) + category(x2, 2) + 1
      counts[i, r] <- counts[i, r] + 1L
    }
  }
  counts
}

# Column probabilities from region counts: column j sums the regions whose
# bit is set in masks[j] (bits above 8 ignored).
counts_to_columns <- function(counts, masks, n_mc) {
  bits <- as.integer(2^(0:8))
  selected <- vapply(masks, function(m) !is.na(m) & bitwAnd(m, bits) != 0, logical(9))
  (counts %*% matrix(selected * 1, 9)) / n_mc
}
