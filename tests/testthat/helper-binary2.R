# Plain-R references for two binary endpoints with Dirichlet posteriors of the
# four joint cells (no, no), (no, yes), (yes, no), (yes, yes).

# Region masks as a logical matrix: [r + 1, j] is TRUE when region r belongs
# to column j.
mask_bits <- function(masks, n_regions) {
  vapply(masks, function(m) bitwAnd(m, bitwShiftL(1L, 0:(n_regions - 1))) != 0,
         logical(n_regions))
}

# Posterior regions by simulation: every draw makes one Dirichlet draw for
# each treatment row, then each control row, as four gamma variates each.
# One rgamma() call recycles the shape vector in exactly that order.
post_regions_reference <- function(dirichlet_t, dirichlet_c, row_t, row_c, theta_a, theta_b,
                                   masks, n_mc, rate_c_fixed) {
  rows <- nrow(dirichlet_t) + nrow(dirichlet_c)
  counts <- matrix(0, length(row_t), length(masks))
  if (!is.na(n_mc) && n_mc >= 1) {
    shapes <- c(t(dirichlet_t[, 1:4, drop = FALSE]), t(dirichlet_c[, 1:4, drop = FALSE]))
    g <- suppressWarnings(rgamma(4 * rows * n_mc, shape = shapes, scale = 1))
    g <- array(g, c(4, rows, n_mc))
    total <- ((g[1, , ] + g[2, , ]) + g[3, , ]) + g[4, , ]
    rate1 <- matrix((g[3, , ] + g[4, , ]) / total, rows)  # rows x draws
    rate2 <- matrix((g[4, , ] + g[2, , ]) / total, rows)
    # A comparison with NaN does not exceed, as equality does not.
    exceeds <- function(d, x) !is.na(d > x) & d > x
    below <- function(d, a, b) as.integer(!exceeds(d, a)) + as.integer(!exceeds(d, b))
    bits <- mask_bits(masks, 9)
    for (k in seq_along(row_t)) {
      a <- row_t[k] + 1
      if (nrow(dirichlet_c) > 0) {
        b <- nrow(dirichlet_t) + row_c[k] + 1
        d1 <- rate1[a, ] - rate1[b, ]
        d2 <- rate2[a, ] - rate2[b, ]
      } else {
        d1 <- rate1[a, ] - rate_c_fixed[1]
        d2 <- rate2[a, ] - rate_c_fixed[2]
      }
      region <- 3 * below(d1, theta_a[1], theta_b[1]) + below(d2, theta_a[2], theta_b[2])
      counts[k, ] <- colSums(bits[region + 1, , drop = FALSE])
    }
  }
  counts / if (is.na(n_mc)) -2147483648 else n_mc
}

# All cell-count compositions of m patients over the four cells, with their
# Dirichlet-multinomial probabilities and the two endpoint totals.
dirichlet_multinomial <- function(alpha, m) {
  cells <- expand.grid(n1 = 0:m, n2 = 0:m, n3 = 0:m)
  cells <- as.matrix(cells[rowSums(cells) <= m, , drop = FALSE])
  cells <- cbind(m - rowSums(cells), cells)
  log_p <- lfactorial(m) - rowSums(lfactorial(cells)) + lgamma(sum(alpha)) -
    lgamma(m + sum(alpha)) + colSums(lgamma(t(cells) + alpha) - lgamma(alpha))
  list(p = exp(log_p), x1 = cells[, 3] + cells[, 4], x2 = cells[, 2] + cells[, 4])
}

# Predictive regions by enumerating every future outcome. With a control
# posterior, success on endpoint e is x/m_t - y/m_c > theta[e], the observed
# difference formed as the single fraction (x m_c - y m_t) / (m_t m_c), so it
# is rounded once: a difference equal to the threshold, such as 0/3 - 4/5
# against -0.8, is no success even when the threshold is not exactly
# representable. With fixed control rates it is (x/m_t - rate) - theta > 1e-10.
# With m_t or m_c = 0 the difference is 0/0, which exceeds nothing.
pred_regions_reference <- function(dirichlet_t, dirichlet_c, row_t, row_c, m_t, m_c, theta,
                                   masks, rate_c_fixed) {
  bits <- mask_bits(masks, 4)
  exceeds <- function(d, x) !is.na(d > x) & d > x
  out <- matrix(0, length(row_t), length(masks))
  for (k in seq_along(row_t)) {
    tr <- dirichlet_multinomial(dirichlet_t[row_t[k] + 1, 1:4], m_t)
    if (nrow(dirichlet_c) > 0) {
      co <- dirichlet_multinomial(dirichlet_c[row_c[k] + 1, 1:4], m_c)
      p <- outer(tr$p, co$p)
      s1 <- exceeds(outer(tr$x1 * m_c, co$x1 * m_t, "-") / (m_t * m_c), theta[1])
      s2 <- exceeds(outer(tr$x2 * m_c, co$x2 * m_t, "-") / (m_t * m_c), theta[2])
    } else {
      p <- tr$p
      s1 <- exceeds((tr$x1 / m_t - rate_c_fixed[1]) - theta[1], 1e-10)
      s2 <- exceeds((tr$x2 / m_t - rate_c_fixed[2]) - theta[2], 1e-10)
    }
    region <- c(sum(p[s1 & s2]), sum(p[s1 & !s2]), sum(p[!s1 & s2]), sum(p[!s1 & !s2]))
    out[k, ] <- pmin(colSums(region * bits), 1)
  }
  out
}
