# Plain-R transcriptions of the integrating routines. Each integration is a
# call of integrate(), which runs the same QUADPACK QAGS routine with the same
# tolerances and work size, so value, error estimate and failure code can be
# compared with the compiled routines. Every reference takes one scenario and
# returns list(value, total, abserr, ier): the clamped probability, the sum
# before clamping, the sum of its integrations' error estimates and their
# worst failure code.

qags_codes <- c("OK", "maximum number of subdivisions reached", "roundoff error was detected",
                "extremely bad integrand behaviour",
                "roundoff error is detected in the extrapolation table",
                "the integral is probably divergent")

# One integration at the routines' settings, added to the element's sums
# held in `acc` (an environment with value, abserr and ier).
qags_add <- function(acc, f, lower, upper) {
  r <- integrate(f, lower, upper, rel.tol = 1e-11, abs.tol = 1e-13, subdivisions = 200L,
                 stop.on.error = FALSE)
  acc$value <- acc$value + r$value
  if (!is.nan(r$abs.error)) acc$abserr <- acc$abserr + r$abs.error
  acc$ier <- max(acc$ier, match(r$message, qags_codes) - 1L)
}

new_accumulator <- function(value = 0) {
  acc <- new.env()
  acc$value <- value
  acc$abserr <- 0
  acc$ier <- 0L
  acc
}

clamp01 <- function(x) if (!is.na(x) && x > 0) min(x, 1) else 0

finish <- function(acc) {
  list(value = clamp01(acc$value), total = acc$value, abserr = acc$abserr, ier = acc$ier)
}

grid_levels <- c(1e-12, 0.5, 0.999999999999)

# The compiled results against the transcription's. Both run the same QAGS on
# the same arithmetic, so on x86-64 (no fused multiply-add) they agree to the
# last bit; only exact agreement pins the breakpoints, the probability grid,
# the changes of variable and the order of summation, since moving any of
# them changes a sum by about 1e-16. Elsewhere 1e-13 is required.
expect_matches_transcription <- function(got, want) {
  expect_lt(max(abs(got - want)), 1e-13)
  if (R.version$arch == "x86_64") expect_identical(got, as.vector(want))
}

sorted_points <- function(x) {
  x <- sort(x)
  x[c(TRUE, diff(x) != 0)]
}

# R's ifelse() evaluates every branch: logarithms of negative numbers in the
# branches not taken are expected, and their warnings are not news.
quietly <- function(f) function(x) suppressWarnings(f(x))

# qbeta(), or 0 or 1 where the quantile lies too close to that end to serve
# as a breakpoint.
beta_quantile <- function(p, a, b) {
  lbeta_ab <- lbeta(a, b)
  ifelse((log(p) + log(a) + lbeta_ab) / a < -700, 0,
         ifelse((log1p(-p) + log(b) + lbeta_ab) / b < -30, 1,
                suppressWarnings(qbeta(p, a, b))))
}

ref_pbetadiff <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  lower <- if (theta < 0) -theta else 0
  upper <- if (1 - theta < 1) 1 - theta else 1
  acc <- new_accumulator(if (theta < 0) pbeta(-theta, alpha_c, beta_c) else 0)
  if (!(upper > lower)) return(finish(acc))
  lbeta_c <- lbeta(alpha_c, beta_c)
  lbeta_t <- lbeta(alpha_t, beta_t)
  tiny_rate <- 1e-280
  near_lower_end <- if (theta < 0) lower + min(lower, (1 - lower) * 0.5) else lower
  near_upper_start <- if (theta > 0) upper - min(theta, upper * 0.5) else upper
  q <- c(beta_quantile(grid_levels, alpha_c, beta_c),
         beta_quantile(grid_levels, alpha_t, beta_t) - theta, 0.5,
         if (theta < 0) c(if (alpha_t < 1) near_lower_end, if (beta_t < 1) 1 + theta),
         if (theta > 0) c(if (beta_t < 1) near_upper_start, if (alpha_t < 1) theta))
  x <- sorted_points(c(lower, upper, q[lower < q & q < upper]))
  # P(pi_t > y), y = x + theta; P(1 - pi_t < z), z = 1 - x - theta.
  tail_rate <- function(y, log_y) {
    ifelse(!(y < tiny_rate), pbeta(y, alpha_t, beta_t, lower.tail = FALSE),
           ifelse(is.nan(log_y), 1, -expm1(alpha_t * log_y - log(alpha_t) - lbeta_t)))
  }
  tail_rest <- function(z, log_z) {
    ifelse(!(z < tiny_rate), pbeta(z, beta_t, alpha_t),
           ifelse(is.nan(log_z), 0, exp(beta_t * log_z - log(beta_t) - lbeta_t)))
  }
  log_density <- function(log_x, log_r) (alpha_c - 1) * log_x + (beta_c - 1) * log_r - lbeta_c
  log_ends <- function(x, r) {
    list(x = ifelse(x < 0.5, log(x), log1p(-r)), r = ifelse(r < 0.5, log(r), log1p(-x)))
  }
  for (k in seq_along(x)[-1]) {
    left <- x[k - 1]
    right <- x[k]
    mid <- (right + left) * 0.5
    r_left <- 1 - left
    r_right <- 1 - right
    if (theta < 0 && alpha_t < 1 && mid <= near_lower_end) {
      qags_add(acc, quietly(function(v) {
        log_y <- log(v) / alpha_t
        y <- exp(log_y)
        l <- log_ends(lower + y, (1 - lower) - y)
        ifelse(v > 0, exp(log_density(l$x, l$r) + log_y - log(alpha_t * v)) * tail_rate(y, log_y), 0)
      }), (left - lower)^alpha_t, (right - lower)^alpha_t)
    } else if (theta > 0 && beta_t < 1 && mid >= near_upper_start) {
      qags_add(acc, quietly(function(v) {
        log_z <- log(v) / beta_t
        z <- exp(log_z)
        l <- log_ends(upper - z, theta + z)
        ifelse(v > 0, exp(log_density(l$x, l$r) + log_z - log(beta_t * v)) * tail_rest(z, log_z), 0)
      }), if (right == upper) 0 else max(0, r_right - theta)^beta_t, (r_left - theta)^beta_t)
    } else if (mid <= 0.5) {
      power <- if (theta == 0 && left == 0) min(alpha_c, alpha_t) else alpha_c
      if (left > 0 && right > 2 * left) {
        qags_add(acc, quietly(function(v) {
          x <- exp(v)
          y <- x + theta
          exp(log_density(v, log1p(-x)) + v) * tail_rate(y, if (theta == 0) v else log(y))
        }), log(left), log(right))
      } else if (power < 1) {
        qags_add(acc, quietly(function(v) {
          log_x <- log(v) / power
          x <- exp(log_x)
          y <- x + theta
          ifelse(v > 0, exp(log_density(log_x, log1p(-x)) + log_x - log(power * v)) *
                   tail_rate(y, if (theta == 0) log_x else log(y)), 0)
        }), left^power, right^power)
      } else {
        qags_add(acc, quietly(function(v) {
          y <- v + theta
          dbeta(v, alpha_c, beta_c) * tail_rate(y, log(y))
        }), left, right)
      }
    } else {
      power <- if (theta == 0 && right == 1) min(beta_c, beta_t) else beta_c
      if (r_right > 0 && r_left > 2 * r_right) {
        qags_add(acc, quietly(function(v) {
          r <- exp(v)
          z <- r - theta
          exp(log_density(log1p(-r), v) + v) * tail_rest(z, if (theta == 0) v else log(z))
        }), log(r_right), log(r_left))
      } else if (power < 1) {
        qags_add(acc, quietly(function(v) {
          log_r <- log(v) / power
          r <- exp(log_r)
          z <- r - theta
          ifelse(v > 0, exp(log_density(log1p(-r), log_r) + log_r - log(power * v)) *
                   tail_rest(z, if (theta == 0) log_r else log(z)), 0)
        }), r_right^power, r_left^power)
      } else {
        qags_add(acc, quietly(function(v) {
          z <- (1 - v) - theta
          dbeta(v, alpha_c, beta_c) * tail_rest(z, log(z))
        }), left, right)
      }
    }
  }
  finish(acc)
}

ref_ptdiff <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c) {
  if (sigma_c <= sigma_t) {
    shift <- ((mu_c + theta) - mu_t) / sigma_t
    slope <- sigma_c / sigma_t
    df_density <- nu_c
    df_tail <- nu_t
    lower_tail <- FALSE
  } else {
    shift <- ((mu_t - mu_c) - theta) / sigma_c
    slope <- sigma_t / sigma_c
    df_density <- nu_t
    df_tail <- nu_c
    lower_tail <- TRUE
  }
  turn <- (-shift) / slope
  cand <- c(outer(c(0, -1 / slope, 1 / slope), c(turn, -turn), "+"))
  far_turn <- isTRUE(abs(turn) * slope > 2 && is.finite(2 * turn))
  if (far_turn) cand <- c(cand, 0.5 * turn, 2 * turn)
  x <- sorted_points(c(-1, 0, 1, cand[is.finite(cand)]))
  turn_width <- 1 / slope
  turn_lo <- min(0.5 * turn, 2 * turn)
  turn_hi <- max(0.5 * turn, 2 * turn)
  integrand <- function(x, log_jacobian) {
    l <- dt(x, df_density, log = TRUE) + log_jacobian
    ifelse(abs(l) <= .Machine$double.xmax,
           exp(l) * pt(x * slope + shift, df_tail, lower.tail = lower_tail), 0)
  }
  acc <- new_accumulator()
  for (anchor in c(x[length(x)], x[1]))
    qags_add(acc, function(y) integrand(anchor / y, log(abs(anchor)) - 2 * log(y)), 0, 1)
  for (j in seq_along(x)[-1]) {
    p <- x[j - 1]
    q <- x[j]
    near_turn <- far_turn && p >= turn_lo && q <= turn_hi
    if (near_turn && q <= turn - turn_width) {
      qags_add(acc, function(y) integrand(turn - exp(y), y), log(turn - q), log(turn - p))
    } else if (near_turn && p >= turn + turn_width) {
      qags_add(acc, function(y) integrand(turn + exp(y), y), log(p - turn), log(q - turn))
    } else if (p >= 1 && q > 2 * p) {
      qags_add(acc, function(y) integrand(exp(y), y), log(p), log(q))
    } else if (q <= -1 && p < 2 * q) {
      qags_add(acc, function(y) integrand(-exp(y), y), log(-q), log(-p))
    } else {
      qags_add(acc, function(y) integrand(y, 0), p, q)
    }
  }
  finish(acc)
}

ref_psurvdiff <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c) {
  if (theta <= -1) return(finish(new_accumulator(1)))
  if (!(theta < 1)) return(finish(new_accumulator()))
  tau <- eval_time
  if (isTRUE(tau <= 0)) return(finish(new_accumulator(if (theta < 0) 1 else 0)))
  if (isTRUE(theta == 0 && tau < Inf)) {
    x <- rate_t / (rate_t + rate_c)
    p <- if (x <= 0.5) pbeta(x, shape_t, shape_c) else
      pbeta(rate_c / (rate_t + rate_c), shape_c, shape_t, lower.tail = FALSE)
    return(finish(new_accumulator(p)))
  }
  lower <- 0
  cap <- Inf
  if (theta > 0) {
    lower <- -log1p(-theta) / tau
  } else if (theta < 0) {
    cap <- -log(-theta) / tau
  }
  acc <- new_accumulator(if (theta < 0) pgamma(cap, shape_c, rate_c, lower.tail = FALSE) else 0)
  q16 <- qgamma(1e-16, shape_c, rate_c, lower.tail = FALSE)
  upper <- if (is.nan(q16)) cap else min(q16, cap)
  if (!(upper > lower)) return(finish(acc))
  power_end <- 1 / rate_c
  near_lower_end <- 2 * lower
  near_cap_start <- 0.5 * cap
  d <- exp(-qgamma(grid_levels, shape_t, rate_t) * tau) - theta
  to_cap <- theta < 0 && upper == cap
  cand <- c(qgamma(grid_levels, shape_c, rate_c), -log(d[0 < d & d < 1]) / tau,
            if (shape_c < 1) power_end,
            if (theta > 0) c(if (shape_t < 1) near_lower_end, -log(theta) / tau) else
              c(if (shape_t < 1) -log1p(theta) / tau, if (to_cap) near_cap_start))
  x <- sorted_points(c(lower, upper, cand[lower < cand & cand < upper]))
  log_norm_c <- shape_c * log(rate_c) - lgamma(shape_c + 1)
  log_norm_s <- shape_c * log(rate_c) - lgamma(shape_c)
  # P(lambda_t < g(lambda)), the offset being lambda - L (theta > 0) or
  # cap - lambda (otherwise).
  below <- function(lambda, offset) {
    c <- theta + exp(-lambda * tau)
    if (theta > 0) {
      log_c <- ifelse(c > 0.5, log1p((1 - theta) * expm1(-offset * tau)), log(c))
      ifelse(offset <= 0, 0, pgamma(-log_c / tau, shape_t, rate_t))
    } else {
      log_c <- ifelse(c > 0.5, log1p(theta + expm1(-lambda * tau)),
                      log(-theta * expm1(offset * tau)))
      ifelse(offset <= 0, 1, pgamma(-log_c / tau, shape_t, rate_t))
    }
  }
  offset_of <- function(lambda) if (theta > 0) lambda - lower else cap - lambda
  value <- function(weight, lambda, offset) {
    ifelse(weight > 0, weight * below(lambda, offset), weight)
  }
  for (k in seq_along(x)[-1]) {
    a <- x[k - 1]
    b <- x[k]
    mid <- (a + b) * 0.5
    if (theta > 0 && shape_t < 1 && mid <= near_lower_end) {
      qags_add(acc, quietly(function(w) {
        offset <- w^(1 / shape_t)
        lambda <- lower + offset
        value(ifelse(w > 0, dgamma(lambda, shape_c, rate_c) * offset / (shape_t * w), 0), lambda,
              offset)
      }), (a - lower)^shape_t, (b - lower)^shape_t)
    } else if (to_cap && mid >= near_cap_start) {
      hi <- log(cap - a)
      qags_add(acc, quietly(function(y) {
        offset <- exp(y)
        lambda <- cap - offset
        value(dgamma(lambda, shape_c, rate_c) * offset, lambda, offset)
      }), if (b == cap) hi - 50 else log(cap - b), hi)
    } else if (a > 0 && b > 2 * a) {
      qags_add(acc, quietly(function(s) {
        lambda <- exp(s)
        value(exp(log_norm_s + shape_c * s - rate_c * lambda), lambda, offset_of(lambda))
      }), log(a), log(b))
    } else if (shape_c < 1 && mid <= power_end) {
      qags_add(acc, quietly(function(u) {
        lambda <- u^(1 / shape_c)
        value(exp(log_norm_c - rate_c * lambda), lambda, offset_of(lambda))
      }), a^shape_c, b^shape_c)
    } else {
      qags_add(acc, quietly(function(lambda) {
        value(dgamma(lambda, shape_c, rate_c), lambda, offset_of(lambda))
      }), a, b)
    }
  }
  finish(acc)
}

# Runs a reference over the rows of a data frame of scenarios; returns the
# values with the call's largest abserr and ier as attributes.
ref_over <- function(ref, cases) {
  rows <- lapply(seq_len(nrow(cases)), function(i) do.call(ref, as.list(cases[i, ])))
  value <- vapply(rows, `[[`, 0, "value")
  attr(value, "abserr") <- max(0, vapply(rows, `[[`, 0, "abserr"))
  attr(value, "ier") <- max(0L, vapply(rows, `[[`, 0L, "ier"))
  value
}

# The value of an expression and the warnings it raised, which are collected
# instead of shown.
with_warnings <- function(expr) {
  warnings <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

# Calls a routine on the columns of a data frame of scenarios, collecting its
# warnings.
routine_over <- function(name, cases) {
  with_warnings(do.call(call_routine, c(name, unname(as.list(cases)))))
}
