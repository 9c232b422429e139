# Plain-R transcriptions of the integrating routines. Each integration is a
# call of integrate(), which runs the same QUADPACK QAGS routine with the same
# tolerances and work size, so value, error estimate and failure code can be
# compared with the compiled routines. Every reference takes one scenario and
# returns list(value, total, abserr, ier): the clamped probability, the sum
# before clamping, and the largest error estimate and failure code of its
# integrations.

qags_codes <- c("OK", "maximum number of subdivisions reached", "roundoff error was detected",
                "extremely bad integrand behaviour",
                "roundoff error is detected in the extrapolation table",
                "the integral is probably divergent")

# One integration at the routines' settings, folded into the running maxima
# held in `acc` (an environment with value, abserr and ier).
qags_add <- function(acc, f, lower, upper) {
  r <- integrate(f, lower, upper, rel.tol = 1e-11, abs.tol = 1e-13, subdivisions = 200L,
                 stop.on.error = FALSE)
  acc$value <- acc$value + r$value
  acc$abserr <- max(acc$abserr, r$abs.error)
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

ref_pbetadiff <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  lower <- if (theta < 0) -theta else 0
  upper <- if (1 - theta < 1) 1 - theta else 1
  acc <- new_accumulator(if (theta < 0) pbeta(-theta, alpha_c, beta_c) else 0)
  if (upper <= lower) return(finish(acc))
  q <- c(rbind(qbeta(grid_levels, alpha_c, beta_c), qbeta(grid_levels, alpha_t, beta_t) - theta))
  # With a control shape below 1 the two substitutions meet at 1/2.
  split <- 0.5
  if (isTRUE(alpha_c < 1 || beta_c < 1)) q <- c(q, split)
  x <- sorted_points(c(lower, upper, q[lower < q & q < upper]))
  lbeta_c <- lbeta(alpha_c, beta_c)
  tail_t <- function(x) pbeta(x + theta, alpha_t, beta_t, lower.tail = FALSE)
  for (k in seq_along(x)[-1]) {
    mid <- (x[k] + x[k - 1]) * 0.5
    if (mid <= split && alpha_c < 1) {
      qags_add(acc, function(u) {
        x <- u^(1 / alpha_c)
        tail_t(x) * exp((beta_c - 1) * log1p(-x) - log(alpha_c) - lbeta_c)
      }, x[k - 1]^alpha_c, x[k]^alpha_c)
    } else if (mid > split && beta_c < 1) {
      qags_add(acc, function(u) {
        x <- -expm1(log(u) / beta_c)
        tail_t(x) * exp((alpha_c - 1) * log(x) - log(beta_c) - lbeta_c)
      }, (1 - x[k])^beta_c, (1 - x[k - 1])^beta_c)
    } else {
      qags_add(acc, function(x) tail_t(x) * dbeta(x, alpha_c, beta_c), x[k - 1], x[k])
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
  centre <- (-shift) / slope
  cand <- c(outer(c(0, -1 / slope, 1 / slope), c(centre, -centre), "+"))
  x <- sorted_points(c(-1, 0, 1, cand[is.finite(cand)]))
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
    if (p >= 1 && q > 2 * p) {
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
  acc <- new_accumulator()
  if (theta <= -1) return(finish(new_accumulator(1)))
  if (!(theta < 1)) return(finish(acc))
  cap <- Inf
  lower <- 0
  if (theta > 0) {
    lower <- -log1p(-theta) / eval_time
  } else if (theta < 0) {
    cap <- -log(-theta) / eval_time
    acc$value <- pgamma(cap, shape_c, rate_c, lower.tail = FALSE)
  }
  q16 <- qgamma(1e-16, shape_c, rate_c, lower.tail = FALSE)
  upper <- if (is.nan(q16)) cap else min(q16, cap)
  if (!(upper > lower)) return(finish(acc))
  med <- qgamma(0.5, shape_c, rate_c)
  qc <- qgamma(grid_levels, shape_c, rate_c)
  d <- exp(-qgamma(grid_levels, shape_t, rate_t) * eval_time) - theta
  g <- -log(d[0 < d & d < 1]) / eval_time
  cand <- c(qc, g)
  x <- sorted_points(c(lower, upper, cand[lower < cand & cand < upper]))
  log_norm_c <- shape_c * log(rate_c) - lgamma(shape_c + 1)
  conditional <- function(lambda, density) {
    c <- theta + exp(-lambda * eval_time)
    ifelse(c <= 0, density,
           ifelse(c < 1, density * pgamma(-log(c) / eval_time, shape_t, rate_t), 0))
  }
  for (k in seq_along(x)[-1]) {
    a <- x[k - 1]
    b <- x[k]
    if (med >= (a + b) * 0.5 && shape_c < 1) {
      qags_add(acc, function(u) {
        lambda <- u^(1 / shape_c)
        conditional(lambda, exp(log_norm_c - rate_c * lambda))
      }, a^shape_c, b^shape_c)
    } else {
      qags_add(acc, function(x) conditional(x, dgamma(x, shape_c, rate_c)), a, b)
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

# Calls a routine on the columns of a data frame of scenarios; collects the
# warnings it raises instead of showing them.
routine_over <- function(name, cases) {
  warnings <- character(0)
  value <- withCallingHandlers(
    do.call(call_routine, c(name, unname(as.list(cases)))),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(value = value, warnings = warnings)
}
