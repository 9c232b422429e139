# Independent high-precision references for the integrating routines. They
# share none of the routines' steps: each integrates on a different scale (an
# arm's probability scale, or the control rate's logit), splits its range
# finely, refines geometrically towards every point where its integrand may
# be singular, and asks integrate() for 13 digits. Their integrands take
# values in [0, 1] (or are densities times such values), so a piece that
# integrate() cannot resolve can only be a tiny one. The tests check each
# reference against closed forms before trusting it.

reference_levels <- sort(unique(c(10^-(16:1), seq(0.02, 0.98, by = 0.02), 1 - 10^-(1:16))))

# Integral of f over [lo, hi], cut at `cuts` and refined towards both ends.
fine_integral <- function(f, lo, hi, cuts = numeric(0)) {
  w <- hi - lo
  v <- c(lo, hi, lo + w * 10^-(1:14), hi - w * 10^-(1:14), cuts)
  v <- sort(unique(v[is.finite(v) & v >= lo & v <= hi]))
  total <- 0
  for (k in seq_along(v)[-1]) {
    total <- total + integrate(f, v[k - 1], v[k], rel.tol = 1e-13, abs.tol = 1e-18,
                               subdivisions = 1000L, stop.on.error = FALSE)$value
  }
  total
}

# A quantile function on the probability scale that takes the upper half from
# the upper tail, so that levels near 1 keep their digits.
probability_scale <- function(quantile) {
  function(v) ifelse(v <= 0.5, quantile(pmin(v, 0.5), TRUE), quantile(pmax(1 - v, 0), FALSE))
}

# P(exp(-lambda_1 tau) - exp(-lambda_2 tau) > theta) for theta < 0, over the
# probability scale v of lambda_2: the mass of lambda_2 above the cap, where
# the first survival wins surely, plus the integral of P(lambda_1 < g) below
# it, g = -log(theta + exp(-lambda_2 tau)) / tau.
survdiff_negative_reference <- function(theta, tau, shape_1, rate_1, shape_2, rate_2) {
  cap <- -log(-theta) / tau
  v_cap <- pgamma(cap, shape_2, rate_2)
  q2 <- probability_scale(function(p, lower) qgamma(p, shape_2, rate_2, lower.tail = lower))
  f <- function(v) {
    l <- q2(v)
    out <- rep(1, length(v))
    ok <- l < cap
    l <- l[ok]
    # log(theta + exp(-l tau)) without cancellation: near l = 0 through
    # log1p, near the cap through the distance to it.
    log_c <- ifelse(theta + exp(-l * tau) > 0.5, log1p(theta + expm1(-l * tau)),
                    log(-theta * expm1((cap - l) * tau)))
    out[ok] <- pgamma(-log_c / tau, shape_1, rate_1)
    out
  }
  # Where the first arm passes the probability levels, on lambda_2's scale.
  x1 <- probability_scale(function(p, lower) qgamma(p, shape_1, rate_1, lower.tail = lower))
  s <- exp(-x1(reference_levels) * tau) - theta
  cuts <- c(reference_levels, pgamma(-log(s[s < 1]) / tau, shape_2, rate_2),
            v_cap * (1 - 10^-(1:12)))
  pgamma(cap, shape_2, rate_2, lower.tail = FALSE) + fine_integral(f, 0, v_cap, cuts)
}

reference_psurvdiff <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c) {
  if (theta <= -1) return(1)
  if (theta >= 1) return(0)
  # theta = 0 has its closed form, P(lambda_t < lambda_c); the tests use it.
  stopifnot(theta != 0)
  if (theta < 0) {
    return(survdiff_negative_reference(theta, eval_time, shape_t, rate_t, shape_c, rate_c))
  }
  # theta > 0 by symmetry: 1 - P(S_c - S_t > -theta), over the treatment's
  # probability scale.
  1 - survdiff_negative_reference(-theta, eval_time, shape_c, rate_c, shape_t, rate_t)
}

# Closed form when one arm's hazard is Gamma(1, k tau) with k a whole number:
# its survival at tau is then U^(1/k), U uniform, so P(S > y) = 1 - y^k, and
# the other arm enters through its moment generating function.
survdiff_exponential_exact <- function(theta, eval_time, k, shape_c, rate_c) {
  tau <- eval_time
  lower <- if (theta > 0) -log1p(-theta) / tau else 0
  cap <- if (theta < 0) -log(-theta) / tau else Inf
  tail <- if (theta < 0) pgamma(cap, shape_c, rate_c, lower.tail = FALSE) else 0
  part <- function(j) {
    (rate_c / (rate_c + j * tau))^shape_c *
      (pgamma(cap, shape_c, rate_c + j * tau) - pgamma(lower, shape_c, rate_c + j * tau))
  }
  j <- 0:k
  tail + part(0) - sum(choose(k, j) * theta^(k - j) * vapply(j, part, 0))
}

# P(pi_t - pi_c > theta) over the control rate's logit s = log(x / (1 - x)),
# in which rates closer to 0 or 1 than doubles can hold keep their
# logarithms; the treatment's tail is taken from log(y) where y = x + theta
# (or 1 - y) underflows.
reference_pbetadiff <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  if (theta >= 1) return(0)
  if (theta <= -1) return(1)
  lbeta_c <- lbeta(alpha_c, beta_c)
  lbeta_t <- lbeta(alpha_t, beta_t)
  tail_left <- function(y, log_y) {
    out <- pbeta(y, alpha_t, beta_t, lower.tail = FALSE)
    tiny <- is.finite(log_y) & log_y < -600
    out[tiny] <- -expm1(alpha_t * log_y[tiny] - log(alpha_t) - lbeta_t)
    out
  }
  tail_right <- function(z, log_z) {
    out <- pbeta(z, beta_t, alpha_t)
    tiny <- is.finite(log_z) & log_z < -600
    out[tiny] <- exp(beta_t * log_z[tiny] - log(beta_t) - lbeta_t)
    out
  }
  f <- function(s) {
    log_x <- plogis(s, log.p = TRUE)
    log_r <- plogis(-s, log.p = TRUE)
    density <- exp(alpha_c * log_x + beta_c * log_r - lbeta_c)
    out <- numeric(length(s))
    left <- s <= 0
    y <- exp(log_x[left]) + theta
    out[left] <- tail_left(y, if (theta == 0) log_x[left] else suppressWarnings(log(y)))
    z <- exp(log_r[!left]) - theta
    out[!left] <- tail_right(z, if (theta == 0) log_r[!left] else suppressWarnings(log(z)))
    density * out
  }
  lo <- -(60 + max(0, -lbeta_c)) / alpha_c - 60
  hi <- (60 + max(0, -lbeta_c)) / beta_c + 60
  lev <- c(10^-(15:1), seq(0.05, 0.95, 0.05), 1 - 10^-(1:15))
  quantiles <- function(a, b) suppressWarnings(c(qbeta(lev, a, b), 1 - qbeta(lev, b, a)))
  cuts <- suppressWarnings(qlogis(c(quantiles(alpha_c, beta_c), quantiles(alpha_t, beta_t) - theta)))
  cuts <- c(cuts, seq(-60, 60, by = 0.5), -exp(seq(log(60), log(-lo), length.out = 60)),
            exp(seq(log(60), log(hi), length.out = 60)))
  # Where the treatment's argument reaches 0 or 1 its tail has a power
  # singularity.
  if (theta != 0) {
    singular <- if (theta < 0) qlogis(-theta) else -qlogis(theta)
    cuts <- c(cuts, singular, singular + 10^-(1:15), singular - 10^-(1:15))
  }
  fine_integral(f, lo, hi, cuts[cuts > lo & cuts < hi])
}

# P(X_t - X_c > theta) over the probability scale of the arm with the
# smaller scale, cut where the other arm passes the probability levels.
reference_ptdiff <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c) {
  if (sigma_c <= sigma_t) {
    q <- probability_scale(function(p, lower) qt(p, nu_c, lower.tail = lower))
    f <- function(v) pt((mu_c + sigma_c * q(v) + theta - mu_t) / sigma_t, nu_t, lower.tail = FALSE)
    cuts <- pt(((mu_t - theta + sigma_t * qt(reference_levels, nu_t)) - mu_c) / sigma_c, nu_c)
  } else {
    q <- probability_scale(function(p, lower) qt(p, nu_t, lower.tail = lower))
    f <- function(v) pt((mu_t + sigma_t * q(v) - theta - mu_c) / sigma_c, nu_c)
    cuts <- pt(((mu_c + theta + sigma_c * qt(reference_levels, nu_c)) - mu_t) / sigma_t, nu_t)
  }
  fine_integral(f, 0, 1, c(reference_levels, cuts))
}

# Posteriors from vague and informative priors with 0 to 10,000 events and 0
# to 1e6 exposure, thresholds of both signs from 1e-10 to 0.9.
realistic_psurvdiff <- function(n, seed) {
  set.seed(seed)
  prior_shape <- c(0.001, 0.01, 0.1, 0.5, 1, 2)
  prior_rate <- c(0.001, 0.01, 0.1, 1, 10)
  events <- function() sample(c(0, 0, 0, 1, 2, 5, 30, 400, 10000), n, TRUE)
  exposure <- function() sample(c(0, 0.5, 12, 300, 5e3, 1e6), n, TRUE)
  data.frame(theta = sample(c(-1, 1), n, TRUE) * sample(c(1e-10, 1e-6, 1e-3, 0.02, 0.1, 0.3, 0.6,
                                                          0.9), n, TRUE),
             eval_time = sample(c(0.1, 1, 6, 24, 60), n, TRUE),
             shape_t = sample(prior_shape, n, TRUE) + events(),
             rate_t = sample(prior_rate, n, TRUE) + exposure(),
             shape_c = sample(prior_shape, n, TRUE) + events(),
             rate_c = sample(prior_rate, n, TRUE) + exposure())
}

# Posteriors from priors with shapes 0.005 to 2 and 0 to 10,000 patients,
# thresholds of both signs from 1e-11 to 0.9.
realistic_pbetadiff <- function(n, seed) {
  set.seed(seed)
  prior <- c(0.005, 0.01, 0.1, 0.5, 1, 2)
  size <- function() sample(c(0, 0, 1, 3, 10, 40, 200, 10000), n, TRUE)
  share <- function() sample(c(0, 0, 0.1, 0.5, 0.9, 1, 1), n, TRUE)
  n_t <- size()
  n_c <- size()
  r_t <- round(n_t * share())
  r_c <- round(n_c * share())
  data.frame(theta = sample(c(-1, 1), n, TRUE) * sample(c(0, 1e-11, 1e-6, 1e-3, 0.05, 0.2, 0.5,
                                                          0.9), n, TRUE),
             alpha_t = sample(prior, n, TRUE) + r_t, beta_t = sample(prior, n, TRUE) + n_t - r_t,
             alpha_c = sample(prior, n, TRUE) + r_c, beta_c = sample(prior, n, TRUE) + n_c - r_c)
}

# Degrees of freedom from 1, scale ratios up to 1e6 either way, thresholds
# of both signs from 1e-3 to 1e4 of the larger scale away from the
# difference of the locations.
realistic_ptdiff <- function(n, seed) {
  set.seed(seed)
  sigma_t <- exp(runif(n, log(1e-3), log(1e3)))
  sigma_c <- sigma_t * exp(runif(n, -log(1e6), log(1e6)))
  mu_t <- rnorm(n) * sigma_t
  mu_c <- rnorm(n) * sigma_c
  df <- function() sample(c(1, 1.2, 1.5, 2, 3, 5, 30, Inf), n, TRUE)
  data.frame(theta = (mu_t - mu_c) + sample(c(-1, 1), n, TRUE) * 10^runif(n, -3, 4) *
               pmax(sigma_t, sigma_c),
             mu_t = mu_t, sigma_t = sigma_t, nu_t = df(), mu_c = mu_c, sigma_c = sigma_c,
             nu_c = df())
}

# A reference over the rows of a data frame of scenarios.
reference_over <- function(reference, cases) {
  vapply(seq_len(nrow(cases)), function(i) do.call(reference, as.list(cases[i, ])), 0)
}
