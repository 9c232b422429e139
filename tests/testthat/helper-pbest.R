# Independent references for the probability that each arm is best. For
# arm k, P_k = integral of f_k(x) prod_{j != k} G_j(x) dx is integrated on
# arm k's probability scale v (x = Q_k(v), so f_k(x) dx = dv):
#   P_k = integral over (0, 1) of prod_{j != k} G_j(Q_k(v)) dv,
# an integrand in [0, 1], cut at the reference levels and at the other arms'
# quantiles as seen on that scale, refined towards both ends, with 13 digits
# asked of integrate() (fine_integral() of helper-references.R). The
# quantile is carried on the log scale, and from its leading term where it
# lies below any double, so that vague posteriors with no events or no
# responders keep their mass there.

pbest_levels <- c(1e-12, 1e-6, 1e-3, 0.1, 0.5, 0.9, 0.999, 1 - 1e-6, 1 - 1e-12)
tiny_log <- log(1e-280)

# log qbeta(p, a, b), from x^a / (a B(a, b)) where it underflows.
log_qbeta <- function(p, a, b) {
  lead <- (log(p) + log(a) + lbeta(a, b)) / a
  ifelse(lead < tiny_log, lead, log(suppressWarnings(qbeta(p, a, b))))
}

reference_pbest_beta <- function(alpha, beta) {
  arms <- seq_along(alpha)
  vapply(arms, function(k) {
    a <- alpha[k]
    b <- beta[k]
    # Both branches of ifelse() are computed: the unused one may be NaN.
    f <- function(v) suppressWarnings({
      left <- v <= 0.5
      # Left of the median of the probability scale log x, right of it log(1 - x).
      log_x <- log_qbeta(pmin(v, 0.5), a, b)
      log_r <- log_qbeta(pmax(1 - v, 0), b, a)
      total <- 0
      for (j in arms[-k]) {
        below_left <- ifelse(log_x < tiny_log,
                             alpha[j] * log_x - log(alpha[j]) - lbeta(alpha[j], beta[j]),
                             pbeta(exp(log_x), alpha[j], beta[j], log.p = TRUE))
        below_right <- ifelse(log_r < tiny_log,
                              log1p(-exp(beta[j] * log_r - log(beta[j]) -
                                           lbeta(alpha[j], beta[j]))),
                              pbeta(exp(log_r), beta[j], alpha[j], lower.tail = FALSE,
                                    log.p = TRUE))
        total <- total + ifelse(left, below_left, below_right)
      }
      exp(total)
    })
    cuts <- unlist(lapply(arms[-k], function(j) {
      pbeta(qbeta(pbest_levels, alpha[j], beta[j]), a, b)
    }))
    fine_integral(f, 0, 1, c(reference_levels, cuts))
  }, 0)
}

reference_pbest_t <- function(mean, scale, df) {
  arms <- seq_along(mean)
  vapply(arms, function(k) {
    quantile_k <- probability_scale(function(p, lower) qt(p, df[k], lower.tail = lower))
    # Both branches of ifelse() are computed: the unused one may be NaN.
    f <- function(v) suppressWarnings({
      x <- mean[k] + scale[k] * quantile_k(v)
      total <- 0
      for (j in arms[-k]) total <- total + pt((x - mean[j]) / scale[j], df[j], log.p = TRUE)
      exp(total)
    })
    cuts <- unlist(lapply(arms[-k], function(j) {
      pt((mean[j] + scale[j] * qt(pbest_levels, df[j]) - mean[k]) / scale[k], df[k])
    }))
    fine_integral(f, 0, 1, c(reference_levels, cuts))
  }, 0)
}

# log qgamma(p, shape, rate), from (rate x)^shape / Gamma(shape + 1) where it
# underflows; the upper half from the upper tail.
log_qgamma <- function(v, shape, rate) {
  lead <- (log(v) + lgamma(shape + 1)) / shape - log(rate)
  lower <- ifelse(lead < tiny_log, lead, log(suppressWarnings(qgamma(pmin(v, 0.5), shape, rate))))
  upper <- log(qgamma(pmax(1 - v, 0), shape, rate, lower.tail = FALSE))
  ifelse(v <= 0.5, lower, upper)
}

reference_pbest_gamma <- function(shape, rate, lower_is_better = TRUE) {
  arms <- seq_along(shape)
  vapply(arms, function(k) {
    # Both branches of ifelse() are computed: the unused one may be NaN.
    f <- function(v) suppressWarnings({
      log_x <- log_qgamma(v, shape[k], rate[k])
      total <- 0
      for (j in arms[-k]) {
        log_y <- log(rate[j]) + log_x
        lead <- shape[j] * log_y - lgamma(shape[j] + 1)
        tail <- pgamma(exp(log_y), shape[j], lower.tail = !lower_is_better, log.p = TRUE)
        small <- if (lower_is_better) log1p(-exp(lead)) else lead
        total <- total + ifelse(log_y < tiny_log, small, tail)
      }
      exp(total)
    })
    cuts <- unlist(lapply(arms[-k], function(j) {
      pgamma(qgamma(pbest_levels, shape[j], rate[j]), shape[k], rate[k])
    }))
    fine_integral(f, 0, 1, c(reference_levels, cuts))
  }, 0)
}

# The references of the rows of scenarios x arms matrices.
reference_rows <- function(reference, ...) {
  args <- list(...)
  matrices <- Filter(is.matrix, args)
  t(vapply(seq_len(nrow(matrices[[1]])), function(i) {
    do.call(reference, lapply(args, function(x) if (is.matrix(x)) x[i, ] else x))
  }, numeric(ncol(matrices[[1]]))))
}
