#' Meta-analytic-predictive priors from historical trials
#'
#' A prior for a new trial's control arm from the control arms of earlier
#' trials: the trials' parameters are taken as exchangeable draws around a
#' common mean \eqn{\mu} with between-trial standard deviation \eqn{\tau},
#' and the prior is the predictive distribution of the new trial's
#' parameter. The more the trials disagree, the larger \eqn{\tau} and the
#' less the prior is worth. It is computed by deterministic integration over
#' \eqn{(\mu, \tau)}, without Markov chain Monte Carlo, and approximated by
#' a mixture of conjugate components that every function of the package
#' takes as a prior; [robustify()] is one call away.
#'
#' \describe{
#'   \item{`map_binary()`}{`r` responders of `n` patients per trial;
#'     \eqn{r_i \sim Bin(n_i, \pi_i)},
#'     \eqn{logit(\pi_i) \sim N(\mu, \tau^2)}. Beta mixture of the new
#'     trial's response rate.}
#'   \item{`map_tte()`}{`events` in `exposure` time at risk per trial, with
#'     exponential event times; \eqn{events_i \sim Poisson(\lambda_i\,
#'     exposure_i)}, \eqn{\log(\lambda_i) \sim N(\mu, \tau^2)}. Gamma
#'     mixture of the new trial's hazard.}
#'   \item{`map_continuous()`}{Observed `mean`, `sd` and size `n` per
#'     trial, normal-normal: \eqn{\bar y_i \sim N(\theta_i, sd_i^2/n_i)},
#'     \eqn{\theta_i \sim N(\mu, \tau^2)}. Mixture of normal-inverse-chi-square
#'     components of the new trial's mean, each with `df` degrees of freedom
#'     and the trials' pooled variance as `cov`.}
#' }
#'
#' @section Priors of the mean and of tau:
#' \eqn{\tau} has a half-normal prior with scale `tau_scale`: on the logit
#' (binary) and log-hazard (time to event) scales the default 0.5 expects
#' moderate heterogeneity (a ratio of odds or hazards between two trials
#' within a factor of about 2.5 with 90% probability); for means the default
#' is half the pooled within-trial SD. \eqn{\mu} has a normal prior
#' `mean_prior = c(mean, sd)`: by default N(0, 2^2) on the logit (response
#' rates from 2% to 98% with 95% probability), N(log of the pooled hazard,
#' 2^2) on the log hazard (the pooled hazard being all events, plus 0.5,
#' over all exposure), and flat for means (`sd = Inf`, allowed there only).
#'
#' @section Computation:
#' The posterior of \eqn{(\mu, \tau)} is computed on a grid: Gauss-Legendre
#' nodes for \eqn{\tau} on geometrically shrinking intervals towards 0, and
#' for each of them a fine grid of \eqn{\mu} placed where that conditional
#' posterior lies (widened until its edges are negligible). For binary and
#' time-to-event data each trial's likelihood given \eqn{(\mu, \tau)} is an
#' integral over its own parameter, computed by adaptive Gauss-Hermite
#' quadrature (the integrand is log-concave); for means it is in closed
#' form, and so is the integral over \eqn{\mu}. The predictive distribution
#' is then \eqn{\mu + \tau Z} over that grid (each \eqn{\mu} cell spread
#' uniformly, so that small \eqn{\tau} give no spikes), evaluated on a fine
#' grid of the parameter. The reported median and 95% interval of
#' \eqn{\tau} solve its posterior distribution function, which within each
#' interval of the quadrature integrates the polynomial through that
#' interval's nodes of the marginal posterior density of \eqn{\tau}.
#'
#' The mixture is fitted to it by direct likelihood: for 1, 2, ... up to
#' `k_max` components, the mixture that maximises the predictive's
#' expected log density (so minimises the Kullback-Leibler divergence from
#' the predictive), by quasi-Newton steps with exact gradients, starting
#' from the fit with one component less and a new component placed where
#' that fit falls short of the predictive. The number of components
#' chosen is the smallest whose KL divergence is below `kl_tol` (no more are
#' tried), or the one with the smallest divergence when none is. The fit is reported as the
#' KL divergence of the predictive from the mixture and the largest
#' difference between their distribution functions, both over the fine
#' grid.
#'
#' @param r,n Responders and patients of each historical trial
#'   (`map_binary()`); `n` is the size of each trial in `map_continuous()`.
#'   Each data argument holds one value per trial, or one for all trials.
#' @param events,exposure Events and total time at risk of each trial.
#' @param mean,sd Observed mean and standard deviation of each trial.
#' @param tau_scale Scale of the half-normal prior of \eqn{\tau}, positive.
#' @param mean_prior `c(mean, sd)` of the normal prior of \eqn{\mu}.
#' @param df Degrees of freedom of the variance of each component
#'   (`map_continuous()`); default the trials' pooled degrees of freedom,
#'   `sum(n - 1)`.
#' @param k_max Largest number of mixture components.
#' @param kl_tol KL divergence below which fewer components suffice.
#' @return A mixture (see [mixture]) with the attribute `map_fit`: a list
#'   holding the number of trials, the priors, the posterior median and 95%
#'   interval of \eqn{\tau}, the fit of each number of components
#'   (`candidates`: `components`, `kl`, `max_cdf_difference`) and the
#'   number chosen. Printing shows the mixture and its fit.
#' @examples
#' map <- map_binary(r = c(12, 9, 15, 11), n = c(40, 35, 48, 41))
#' map
#' ess(map)
#' robustify(map, weight = 0.2)
#' @name map_prior
NULL

#' @rdname map_prior
#' @export
map_binary <- function(r, n, tau_scale = 0.5, mean_prior = c(0, 2), k_max = 4,
                       kl_tol = 0.001) {
  check_required()
  data <- trial_data(list(r = r, n = n),
                     list(r = check_whole, n = function(x, arg) check_whole(x, arg, lower = 1)))
  check_glmm_memory(list(r = r, n = n))
  r <- data$r
  n <- data$n
  over <- which(r > n)
  if (length(over) > 0) {
    stop_arg("r", "must not exceed `n`; trial ", over[1], " has ", r[over[1]], " of ",
             n[over[1]], ".")
  }
  settings <- map_settings(tau_scale, mean_prior, k_max, kl_tol, finite_mean = TRUE)
  model <- list(
    y = r, size = n,
    loglik = function(theta, y, size) y * theta - size * softplus(theta),
    d1 = function(theta, y, size) y - size * stats::plogis(theta),
    d2 = function(theta, y, size) -size * stats::plogis(theta) * stats::plogis(-theta),
    estimate = stats::qlogis((r + 0.5) / (n + 1)),
    variance = 1 / (r + 0.5) + 1 / (n - r + 0.5))
  map_fit(c("r", "n"), {
    grid <- glmm_grid(model, settings)
    map_result(grid, glmm_predictive, mix_beta(1, 1), stats::plogis, settings, length(n),
               "normal random effects on the logit of the response rate", "logit")
  })
}

#' @rdname map_prior
#' @export
map_tte <- function(events, exposure, tau_scale = 0.5, mean_prior = NULL, k_max = 4,
                    kl_tol = 0.001) {
  check_required()
  data <- trial_data(list(events = events, exposure = exposure),
                     list(events = check_whole, exposure = check_positive))
  check_glmm_memory(list(events = events, exposure = exposure))
  events <- data$events
  exposure <- data$exposure
  if (is.null(mean_prior)) {
    centre <- log((sum(events) + 0.5) / sum(exposure))
    if (!is.finite(centre)) {
      stop_arg("events", "and `exposure` must give a finite log hazard (sum(events) + 0.5) / ",
               "sum(exposure) to centre the default `mean_prior`; it is ", format(centre), ".")
    }
    mean_prior <- c(centre, 2)
  }
  settings <- map_settings(tau_scale, mean_prior, k_max, kl_tol, finite_mean = TRUE)
  model <- list(
    y = events, size = exposure,
    loglik = function(theta, y, size) y * theta - size * exp(theta),
    d1 = function(theta, y, size) y - size * exp(theta),
    d2 = function(theta, y, size) -size * exp(theta),
    estimate = log((events + 0.5) / exposure),
    variance = 1 / (events + 0.5))
  map_fit(c("events", "exposure"), {
    grid <- glmm_grid(model, settings)
    map_result(grid, glmm_predictive, mix_gamma(1, 1), exp, settings, length(events),
               "Poisson counts, normal random effects on the log hazard", "log hazard")
  })
}

#' @rdname map_prior
#' @export
map_continuous <- function(mean, sd, n, tau_scale = NULL, mean_prior = c(0, Inf), df = NULL,
                           k_max = 4, kl_tol = 0.001) {
  check_required()
  data <- trial_data(list(mean = mean, sd = sd, n = n),
                     list(mean = function(x, arg) check_number_vector(x, arg, allow_inf = FALSE),
                          sd = check_positive, n = function(x, arg) check_whole(x, arg, lower = 2)))
  mean <- data$mean
  sd <- data$sd
  n <- data$n
  pooled_df <- sum(n - 1)
  pooled_var <- sum((n - 1) * sd^2) / pooled_df
  if (!is.finite(pooled_var)) {
    stop_arg("sd", "must be small enough that the pooled variance is a number; it exceeds the ",
             "largest number.")
  }
  settings <- map_settings(tau_scale %||% (sqrt(pooled_var) / 2), mean_prior, k_max, kl_tol,
                           finite_mean = FALSE)
  df <- if (is.null(df)) pooled_df else check_scalar(df, "df", lower = 0, allow_inf = FALSE)
  if (df <= 0) stop_arg("df", "must be positive.")
  map_fit(c("mean", "sd", "n"), {
    grid <- normal_normal_grid(mean, sd^2 / n, settings)
    map_result(grid, normal_normal_predictive, mix_conjugate(0, 1, df, pooled_var), identity,
               settings, length(n), "normal-normal model of the trial means", "mean")
  })
}

# Runs the fit of a MAP prior. Data of extreme scale (counts near the
# integer range, means 1e12 standard errors apart, ...) can take the grid
# and its quadrature beyond what doubles hold; the fit then fails inside
# base R. That is refused as a classed error naming the data arguments
# `args`, with what failed, rather than passed on unexplained.
map_fit <- function(args, fit) {
  tryCatch(fit, error = function(e) {
    if (inherits(e, "corvantelis_error")) stop(e)
    stop_arg(args[1], "and the other historical data (", paste0("`", args[-1], "`",
             collapse = ", "), ") are beyond what the MAP fit can compute: ",
             conditionMessage(e))
  })
}

# ---- checks ----------------------------------------------------------------

# Per-trial data, each checked by its check: at least one trial, no NA, and
# one value per trial or one for all (recycled).
trial_data <- function(args, checks) {
  for (arg in names(args)) {
    x <- args[[arg]]
    if (is.numeric(x) && length(x) == 0) {
      stop_arg(arg, "must hold at least one historical trial.", class = "length")
    }
    checks[[arg]](x, arg)
    if (anyNA(x)) stop_arg(arg, "must not contain NA.")
  }
  k <- max(lengths(args))
  for (arg in names(args)) {
    if (!length(args[[arg]]) %in% c(1L, k)) {
      stop_arg(arg, "must hold one value per trial (", k, ") or one for all, not ",
               length(args[[arg]]), ".", class = "length")
    }
    args[[arg]] <- rep_len(as.double(args[[arg]]), k)
  }
  args
}

map_settings <- function(tau_scale, mean_prior, k_max, kl_tol, finite_mean) {
  tau_scale <- check_scalar(tau_scale, "tau_scale", allow_inf = FALSE)
  if (tau_scale <= 0) {
    stop_arg("tau_scale", "must be positive (the scale of the half-normal prior of tau); it is ",
             format(tau_scale), ".")
  }
  check_number_vector(mean_prior, "mean_prior")
  if (length(mean_prior) != 2 || !is.finite(mean_prior[1]) || !(mean_prior[2] > 0) ||
      (finite_mean && !is.finite(mean_prior[2]))) {
    stop_arg("mean_prior", "must be c(mean, sd) of a normal prior: a finite mean and a ",
             if (finite_mean) "finite " else "", "positive sd", if (!finite_mean) " (Inf: flat)",
             ".", class = "length")
  }
  list(tau_scale = tau_scale, mean_prior = as.double(mean_prior),
       k_max = check_count(k_max, "k_max", lower = 1L),
       kl_tol = check_scalar(kl_tol, "kl_tol", lower = 0))
}

# ---- quadrature rules --------------------------------------------------------

# Gauss rules by the eigenvalues of their Jacobi matrices (Golub-Welsch).
gauss_rule <- function(off_diagonal, total) {
  n <- length(off_diagonal) + 1
  jacobi <- matrix(0, n, n)
  i <- seq_len(n - 1)
  jacobi[cbind(i, i + 1)] <- jacobi[cbind(i + 1, i)] <- off_diagonal
  e <- eigen(jacobi, symmetric = TRUE)
  list(x = rev(e$values), w = rev(total * e$vectors[1, ]^2))
}

gauss_hermite <- function(n) gauss_rule(sqrt(seq_len(n - 1) / 2), sqrt(pi))

gauss_legendre <- function(n) {
  i <- seq_len(n - 1)
  gauss_rule(i / sqrt(4 * i^2 - 1), 2)
}

# Nodes and weights for tau on [0, upper]: Gauss-Legendre on intervals that
# halve towards 0, so that a posterior piled up near 0 is resolved as well
# as one spread to the upper end.
# The rule keeps its intervals' ends (`cuts`) and nodes per interval, which
# the posterior quantiles of tau need (see tau_summary()).
tau_nodes <- function(upper, intervals = 8, per_interval = 8) {
  rule <- gauss_legendre(per_interval)
  cuts <- c(0, upper * 2^-((intervals - 1):0))
  lo <- cuts[-length(cuts)]
  half <- diff(cuts) / 2
  list(x = as.vector(outer(rule$x, half) + rep(lo + half, each = per_interval)),
       w = as.vector(outer(rule$w, half)), cuts = cuts, per_interval = per_interval)
}

# tau beyond the upper end has prior probability 1e-9.
tau_upper <- function(settings) settings$tau_scale * stats::qnorm(1 - 0.5e-9)

log_tau_prior <- function(tau, settings) {
  log(2) + stats::dnorm(tau, 0, settings$tau_scale, log = TRUE)
}

softplus <- function(x) pmax(x, 0) + log1p(exp(-abs(x)))

# ---- generalised linear random-effects models (binary, time to event) ------

# log of the integral of exp(loglik(theta)) N(theta; mu, tau^2) over theta, by
# adaptive Gauss-Hermite quadrature around the mode of the integrand, found
# by Newton steps kept inside a bracket (the log integrand is strictly
# concave, so its derivative changes sign once).
trial_log_marginal <- function(model, mu, tau, y, size, rule) {
  tau2 <- tau^2
  # The mode lies between mu and mu + tau^2 * loglik'(mu).
  reach <- mu + tau2 * model$d1(mu, y, size)
  lo <- pmin(mu, reach)
  hi <- pmax(mu, reach)
  start <- (mu / tau2 + model$estimate_i / model$variance_i) / (1 / tau2 + 1 / model$variance_i)
  theta <- pmin(pmax(start, lo), hi)
  active <- seq_along(theta)
  for (iteration in 1:100) {
    i <- active
    th <- theta[i]
    g <- model$d1(th, y[i], size[i]) - (th - mu[i]) / tau2[i]
    up <- g > 0
    lo[i[up]] <- th[up]
    hi[i[!up]] <- th[!up]
    next_theta <- th - g / (model$d2(th, y[i], size[i]) - 1 / tau2[i])
    outside <- !(next_theta > lo[i] & next_theta < hi[i])
    next_theta[outside] <- (lo[i[outside]] + hi[i[outside]]) / 2
    theta[i] <- next_theta
    done <- abs(next_theta - th) <= 1e-10 * (1 + abs(th)) | g == 0
    active <- i[!done]
    if (length(active) == 0) break
  }
  spread <- sqrt(2) / sqrt(1 / tau2 - model$d2(theta, y, size))
  nodes <- theta + outer(spread, rule$x)
  log_integrand <- model$loglik(nodes, y, size) +
    stats::dnorm(nodes, mu, tau, log = TRUE) + rep(rule$x^2, each = length(theta))
  top <- row_max(log_integrand)
  log(spread) + top + log(drop(exp(log_integrand - top) %*% rule$w))
}

# Log posterior of (mu, tau) at the points mu (any shape) of tau (same
# shape), up to a constant.
glmm_log_posterior <- function(model, mu, tau, settings, rule) {
  trials <- length(model$y)
  points <- length(mu)
  each <- function(v) rep(v, each = points)
  model$estimate_i <- each(model$estimate)
  model$variance_i <- each(model$variance)
  lml <- trial_log_marginal(model, rep(as.vector(mu), trials), rep(as.vector(tau), trials),
                            each(model$y), each(model$size), rule)
  total <- rowSums(matrix(lml, points, trials))
  lp <- total + stats::dnorm(as.vector(mu), settings$mean_prior[1], settings$mean_prior[2],
                             log = TRUE) + log_tau_prior(as.vector(tau), settings)
  array(lp, dim(mu) %||% length(mu))
}

# The posterior grid holds every trial's marginal likelihood at every grid
# point and quadrature node, about 5 MB a trial: refuses more historical
# trials (the longest of the trial arguments `args`) than the system can
# hold.
check_glmm_memory <- function(args) {
  trials <- max(vapply(args, NROW, 0))
  check_memory(5e6 * trials, longest_arg(args),
               paste("a posterior grid over", count_words(trials, "historical trial")))
}

# The posterior of (mu, tau) on a grid: for every tau node a row of equally
# spaced mu points (spacing h) with their posterior probabilities (the
# cell's mass), all rows together summing to 1.
glmm_grid <- function(model, settings, points = 101) {
  tau <- tau_nodes(tau_upper(settings), per_interval = 6)
  rule <- gauss_hermite(16)
  # A normal approximation of mu given tau places the first, coarse rows.
  prior_precision <- 1 / settings$mean_prior[2]^2
  precision <- vapply(tau$x, function(t) sum(1 / (model$variance + t^2)), 0) + prior_precision
  centre <- (vapply(tau$x, function(t) sum(model$estimate / (model$variance + t^2)), 0) +
               settings$mean_prior[1] * prior_precision) / precision
  half_width <- 12 / sqrt(precision)
  log_post <- function(lo, hi, m) {
    mu <- t(mapply(function(a, b) seq(a, b, length.out = m), lo, hi))
    list(mu = mu, lp = glmm_log_posterior(model, mu, matrix(tau$x, nrow(mu), m), settings, rule))
  }
  coarse <- log_post(centre - half_width, centre + half_width, 41)
  moments <- row_moments(coarse$mu, coarse$lp)
  lo <- moments$mean - 8 * moments$sd
  hi <- moments$mean + 8 * moments$sd
  for (attempt in 1:6) {
    fine <- log_post(lo, hi, points)
    row_top <- row_max(fine$lp)
    wide_lo <- fine$lp[, 1] > row_top - 25
    wide_hi <- fine$lp[, points] > row_top - 25
    if (!any(wide_lo | wide_hi)) break
    width <- hi - lo
    lo[wide_lo] <- lo[wide_lo] - 0.5 * width[wide_lo]
    hi[wide_hi] <- hi[wide_hi] + 0.5 * width[wide_hi]
  }
  h <- (hi - lo) / (points - 1)
  grid_masses(fine$mu, fine$lp + log(tau$w) + log(h), tau, h)
}

# Posterior mean and SD of mu in each row of a grid of log densities.
row_moments <- function(mu, lp) {
  w <- exp(lp - row_max(lp))
  w <- w / rowSums(w)
  mean <- rowSums(w * mu)
  list(mean = mean, sd = sqrt(pmax(rowSums(w * mu^2) - mean^2, 0)))
}

grid_masses <- function(mu, log_mass, tau_rule, h) {
  mass <- exp(log_mass - max(log_mass))
  list(mu = mu, mass = mass / sum(mass), tau = tau_rule$x, h = h, tau_rule = tau_rule)
}

# Distribution function of the new trial's parameter mu + tau Z at x: each mu
# cell of width h spread uniformly and convolved with N(0, tau^2), in closed
# form through G(u) = u Phi(u) + phi(u), the integral of Phi.
glmm_predictive <- function(grid, x) {
  integral_phi <- function(u) u * stats::pnorm(u) + stats::dnorm(u)
  keep_all <- grid$mass > 1e-15 * max(grid$mass)
  total <- numeric(length(x))
  for (j in seq_along(grid$tau)) {
    keep <- keep_all[j, ]
    if (!any(keep)) next
    tau <- grid$tau[j]
    h <- grid$h[j]
    shift <- outer(x, grid$mu[j, keep], `-`)
    cell <- (tau / h) * (integral_phi((shift + h / 2) / tau) - integral_phi((shift - h / 2) / tau))
    total <- total + drop(cell %*% grid$mass[j, keep])
  }
  pmin(pmax(total, 0), 1)
}

# ---- normal-normal model (means) -------------------------------------------

# For every tau node, mu given tau is normal with mean centre and variance
# spread (closed form); the weight of the node is its marginal likelihood.
normal_normal_grid <- function(y, se2, settings) {
  tau <- tau_nodes(tau_upper(settings), per_interval = 16)
  prior_precision <- 1 / settings$mean_prior[2]^2
  rows <- lapply(tau$x, function(t) {
    u <- 1 / (se2 + t^2)
    spread <- 1 / (sum(u) + prior_precision)
    centre <- spread * (sum(u * y) + settings$mean_prior[1] * prior_precision)
    # log of the integral over mu of prod N(y_i; mu, 1 / u_i) N(mu; prior),
    # without constants (a flat prior drops its own).
    prior_part <- if (prior_precision > 0) {
      -0.5 * log(settings$mean_prior[2]^2) - 0.5 * settings$mean_prior[1]^2 * prior_precision
    } else 0
    c(centre, spread, 0.5 * sum(log(u)) + 0.5 * log(spread) + 0.5 * centre^2 / spread -
        0.5 * sum(u * y^2) + prior_part)
  })
  rows <- do.call(rbind, rows)
  log_mass <- rows[, 3] + log_tau_prior(tau$x, settings) + log(tau$w)
  mass <- exp(log_mass - max(log_mass))
  list(centre = rows[, 1], spread = rows[, 2], tau = tau$x, mass = mass / sum(mass),
       tau_rule = tau)
}

normal_normal_predictive <- function(grid, x) {
  sd <- sqrt(grid$spread + grid$tau^2)
  drop(stats::pnorm(outer(x, grid$centre, `-`) / rep(sd, each = length(x))) %*% grid$mass)
}

# ---- from the grid to the fitted mixture ------------------------------------

# Predictive moments, then a fine grid of the parameter (on the model's
# scale) between its 1e-9 and 1 - 1e-9 quantiles, the mixture fitted there,
# and the report.
map_result <- function(grid, predictive, template, inverse_link, settings, trials, model_text,
                       scale_text) {
  edges <- predictive_edges(grid, predictive)
  cdf <- predictive(grid, edges)
  fit <- fit_mixture(edges, cdf, template, inverse_link, settings)
  prior <- fit$mix
  attr(prior, "map_fit") <- list(
    trials = trials, model = model_text, scale = scale_text,
    tau_scale = settings$tau_scale, mean_prior = settings$mean_prior,
    tau = tau_summary(grid), candidates = fit$candidates, components = n_components(prior),
    kl_tol = settings$kl_tol)
  prior
}

# Edges of the fine grid: from a coarse scan over the predictive's mean
# plus or minus 20 SD, the last point below 1e-9 and the first above 1 - 1e-9.
predictive_edges <- function(grid, predictive, points = 400) {
  mu <- grid$centre %||% grid$mu
  mass <- as.vector(grid$mass)
  spread <- if (is.null(grid$spread)) rep(grid$h^2 / 12, length.out = length(mass)) else grid$spread
  tau <- if (is.matrix(grid$mu)) rep(grid$tau, ncol(grid$mu)) else grid$tau
  mean <- sum(mass * as.vector(mu))
  sd <- sqrt(sum(mass * (as.vector(mu)^2 + spread + tau^2)) - mean^2)
  coarse <- seq(mean - 20 * sd, mean + 20 * sd, length.out = 161)
  cdf <- predictive(grid, coarse)
  lo <- coarse[max(1, max(which(cdf <= 1e-9), -Inf))]
  hi <- coarse[min(161, min(which(cdf >= 1 - 1e-9), Inf))]
  seq(lo, hi, length.out = points)
}

# Posterior median and 95% interval of tau. The grid holds the posterior
# mass of each quadrature node, which stands for the whole neighbourhood of
# the node: quantiles read off the nodes' cumulative masses come out too low
# (by a twentieth of tau on eight trials). Within the interval of the rule
# where the level is reached, the marginal density of tau (mass over
# quadrature weight at the nodes) is interpolated by the polynomial through
# its nodes, which the Gauss-Legendre rule integrates exactly; its integral
# from the interval's start, scaled to the interval's mass, is the
# distribution function there, solved for the level.
tau_summary <- function(grid) {
  rule <- grid$tau_rule
  mass <- if (is.matrix(grid$mass)) rowSums(grid$mass) else grid$mass
  per_interval <- matrix(mass, rule$per_interval)
  interval_mass <- colSums(per_interval)
  before <- c(0, cumsum(interval_mass))
  inner <- gauss_legendre(24)
  level <- function(p) {
    k <- min(which(before[-1] >= p), length(interval_mass))
    nodes <- (k - 1) * rule$per_interval + seq_len(rule$per_interval)
    density <- mass[nodes] / rule$w[nodes]
    start <- rule$cuts[k]
    # The interpolant's integral from the interval's start to t.
    integral <- function(t) {
      half <- (t - start) / 2
      at <- start + half * (1 + inner$x)
      sum(inner$w * half * pmax(lagrange_interpolate(rule$x[nodes], density, at), 0))
    }
    whole <- integral(rule$cuts[k + 1])
    share <- (p - before[k]) / interval_mass[k]
    if (!(whole > 0) || !(share > 0)) return(start)
    if (share >= 1) return(rule$cuts[k + 1])
    stats::uniroot(function(t) integral(t) / whole - share, rule$cuts[c(k, k + 1)],
                   tol = 1e-12 * rule$cuts[k + 1])$root
  }
  c(median = level(0.5), q2.5 = level(0.025), q97.5 = level(0.975))
}

# The polynomial through the points (x, y), at t.
lagrange_interpolate <- function(x, y, t) {
  total <- 0
  for (j in seq_along(x)) {
    basis <- 1
    for (k in seq_along(x)[-j]) basis <- basis * (t - x[k]) / (x[j] - x[k])
    total <- total + y[j] * basis
  }
  total
}

# Family methods of the fit (in each family's file): fit_pack(x) gives the
# components' free parameters (a matrix, one row per component, 2 columns),
# fit_unpack(template, free, weight) the mixture from them, fit_scores(
# template, free, q) the derivatives of each component's log density at q by
# its two free parameters, piece_component(template, x, w) a single component
# close to the distribution of the points x with weights w (summing to 1).
fit_pack <- function(x) UseMethod("fit_pack")
fit_unpack <- function(template, free, weight) UseMethod("fit_unpack")
fit_scores <- function(template, free, q) UseMethod("fit_scores")
piece_component <- function(template, x, w) UseMethod("piece_component")

# Mean and variance of points x with weights w (summing to 1); the variance
# no less than that of a millionth of their range.
weighted_moments <- function(x, w) {
  mean <- sum(w * x)
  c(mean = mean, var = max(sum(w * (x - mean)^2), (diff(range(x)) / 1000)^2, 1e-300))
}

# Direct-likelihood fits with 1, 2, ... components, up to the first whose KL
# divergence is below kl_tol (or k_max), and the choice among them. The fit
# with k components starts from the one with k - 1 and a new component
# matched to where the predictive has more mass than that fit.
fit_mixture <- function(edges, cdf, template, inverse_link, settings) {
  points <- inverse_link((edges[-1] + edges[-length(edges)]) / 2)
  mass <- diff(cdf)
  bounds <- inverse_link(edges)
  # Bins of the fine grid and the two tails beyond it.
  p <- c(cdf[1], mass, 1 - cdf[length(cdf)])
  fits <- list()
  previous <- NULL
  for (k in seq_len(settings$k_max)) {
    start <- if (is.null(previous)) {
      piece_component(template, points, mass / sum(mass))
    } else {
      deficit <- pmax(mass - diff(previous$cdf), 0)
      if (!any(deficit > 0)) deficit <- mass
      added <- piece_component(template, points, deficit / sum(deficit))
      new_mix(class(template)[1], c(previous$mix$weight * (k - 1) / k, 1 / k),
              Map(c, mix_params(previous$mix), mix_params(added)))
    }
    mix <- fit_components(points, mass, template, start)
    mix_cdf_at <- mix_cdf(mix, bounds)
    q <- diff(c(0, mix_cdf_at, 1))
    use <- p > 0
    kl <- sum(p[use] * (log(p[use]) - log(pmax(q[use], 1e-300))))
    fits[[k]] <- list(mix = mix, cdf = mix_cdf_at, kl = max(kl, 0),
                      max_cdf = max(abs(mix_cdf_at - cdf)))
    previous <- fits[[k]]
    if (fits[[k]]$kl <= settings$kl_tol) break
  }
  candidates <- data.frame(components = seq_along(fits),
                           kl = vapply(fits, `[[`, 0, "kl"),
                           max_cdf_difference = vapply(fits, `[[`, 0, "max_cdf"))
  chosen <- if (candidates$kl[length(fits)] <= settings$kl_tol) length(fits) else which.min(candidates$kl)
  list(mix = fits[[chosen]]$mix, candidates = candidates)
}

# The mixture of the template's family, with as many components as `start`,
# that maximises sum(mass * log density(points)).
fit_components <- function(points, mass, template, start) {
  k <- n_components(start)
  par <- c(log(start$weight[-1] / start$weight[1]), as.vector(fit_pack(start)))
  unpack <- function(par) {
    eta <- c(0, par[seq_len(k - 1)])
    weight <- exp(eta - max(eta))
    list(weight = weight / sum(weight), free = matrix(par[k - 1 + seq_len(2 * k)], k, 2))
  }
  # The search may try parameters whose densities overflow: they get an
  # objective of 1e300 and no gradient, so their warnings are not wanted.
  parts <- function(par) {
    u <- unpack(par)
    mix <- fit_unpack(template, u$free, u$weight)
    log_f <- suppressWarnings(component_pdf(mix, points, log = TRUE)) +
      rep(log(u$weight), each = length(points))
    top <- row_max(log_f)
    total <- top + log(rowSums(exp(log_f - top)))
    list(u = u, log_f = log_f, total = total)
  }
  objective <- function(par) {
    value <- -sum(mass * parts(par)$total)
    if (is.finite(value)) value else 1e300
  }
  gradient <- function(par) {
    s <- parts(par)
    share <- exp(s$log_f - s$total) * mass
    scores <- suppressWarnings(fit_scores(template, s$u$free, points))
    by_weight <- colSums(share) - s$u$weight * sum(mass)
    g <- -c(by_weight[-1], colSums(share * scores[[1]]), colSums(share * scores[[2]]))
    g[!is.finite(g)] <- 0
    g
  }
  best <- stats::optim(par, objective, gradient, method = "BFGS",
                       control = list(maxit = 300, reltol = 1e-9))
  u <- unpack(best$par)
  mix <- fit_unpack(template, u$free, u$weight)
  order <- order(-mix$weight)
  new_mix(class(mix)[1], mix$weight[order], lapply(mix_params(mix), `[`, order))
}

map_fit_text <- function(fit) {
  chosen <- fit$candidates[fit$candidates$components == fit$components, ]
  c(sprintf("MAP prior from %d historical trial%s: %s.", fit$trials,
            if (fit$trials > 1) "s" else "", fit$model),
    sprintf("Priors: mean of the %s %s, tau ~ half-normal(%s).", fit$scale,
            if (is.finite(fit$mean_prior[2])) {
              sprintf("~ N(%s, %s^2)", format_number(fit$mean_prior[1]),
                      format_number(fit$mean_prior[2]))
            } else "flat", format_number(fit$tau_scale)),
    sprintf("Between-trial SD tau: median %s, 95%% interval [%s, %s].",
            format_number(fit$tau[["median"]]), format_number(fit$tau[["q2.5"]]),
            format_number(fit$tau[["q97.5"]])),
    sprintf("Fit: %d component%s (%s); KL divergence %s, largest CDF difference %s.",
            fit$components, if (fit$components > 1) "s" else "",
            if (chosen$kl <= fit$kl_tol) sprintf("the fewest with KL below %s", format_number(fit$kl_tol))
            else "the smallest KL; none below the tolerance",
            format(chosen$kl, digits = 2), format(chosen$max_cdf_difference, digits = 2)))
}
