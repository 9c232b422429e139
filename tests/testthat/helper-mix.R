# Independent references for mixture priors and priors from historical trials.

# Draws of the new trial's parameter (on the model's scale: logit, log hazard
# or mean) under the random-effects model, by random-walk Metropolis within
# Gibbs on (mu, log tau, theta_1, ..., theta_k), many chains side by side.
# `loglik(theta, i)` is trial i's log likelihood at its parameter values.
map_metropolis <- function(loglik, trials, start, mean_prior, tau_scale, chains = 400,
                           sweeps = 3000, burn = 1000, step = 0.3) {
  log_prior <- function(mu, log_tau) {
    # sd Inf: a flat prior.
    (if (is.finite(mean_prior[2])) dnorm(mu, mean_prior[1], mean_prior[2], log = TRUE) else 0) +
      dnorm(exp(log_tau), 0, tau_scale, log = TRUE) + log_tau
  }
  mu <- rep(mean(start), chains)
  log_tau <- rep(log(tau_scale / 2), chains)
  theta <- matrix(start, chains, trials, byrow = TRUE)
  draws <- matrix(NA_real_, chains, sweeps - burn)
  for (s in seq_len(sweeps)) {
    # mu and log tau given the trials' parameters
    re <- function(m, lt) rowSums(dnorm(theta, m, exp(lt), log = TRUE)) + log_prior(m, lt)
    current <- re(mu, log_tau)
    proposal <- mu + step * rnorm(chains)
    new <- re(proposal, log_tau)
    accept <- log(runif(chains)) < new - current
    mu[accept] <- proposal[accept]
    current[accept] <- new[accept]
    proposal <- log_tau + 3 * step * rnorm(chains)
    new <- re(mu, proposal)
    accept <- log(runif(chains)) < new - current
    log_tau[accept] <- proposal[accept]
    for (i in seq_len(trials)) {
      old <- theta[, i]
      proposal <- old + step * rnorm(chains)
      change <- loglik(proposal, i) - loglik(old, i) +
        dnorm(proposal, mu, exp(log_tau), log = TRUE) - dnorm(old, mu, exp(log_tau), log = TRUE)
      accept <- log(runif(chains)) < change
      theta[accept, i] <- proposal[accept]
    }
    if (s > burn) draws[, s - burn] <- mu + exp(log_tau) * rnorm(chains)
  }
  as.vector(draws)
}

# Posterior quantiles of the between-trial SD tau of a random-effects model
# of binary or time-to-event trials, on a fine grid, independently of the
# package's quadrature: each trial's likelihood on a grid of its parameter
# theta (spacing d), its integral against N(theta; mu, tau^2) for every mu of
# the same grid as a discrete convolution (by FFT) with the normal's mass in
# each cell (exact as tau reaches 0), the product over trials summed over mu
# against the prior of mu, times the half-normal prior of tau; then the
# distribution function by integrating a spline of that density over `tau`.
# `loglik(theta, i)` is trial i's log likelihood.
glmm_tau_quantiles <- function(loglik, trials, mean_prior, tau_scale, theta_range, d = 0.01,
                               tau = c(seq(0, 0.1, by = 0.0025),
                                       seq(0.11, 5 * tau_scale, by = 0.01)),
                               levels = c(0.5, 0.025, 0.975)) {
  theta <- seq(theta_range[1], theta_range[2], by = d)
  size <- length(theta)
  likelihood <- sapply(seq_len(trials), function(i) {
    l <- loglik(theta, i)
    exp(l - max(l))
  })
  log_mu_prior <- dnorm(theta, mean_prior[1], mean_prior[2], log = TRUE)
  offset <- (-(size - 1)):(size - 1) * d
  padded <- nextn(2 * (2 * size - 1), 2)
  transform <- function(v) fft(c(v, numeric(padded - length(v))))
  likelihood_fft <- mvfft(rbind(likelihood, matrix(0, padded - size, trials)))
  log_density <- vapply(tau, function(t) {
    cell <- if (t == 0) {
      as.numeric(offset == 0)
    } else {
      pnorm((offset + d / 2) / t) - pnorm((offset - d / 2) / t)
    }
    convolved <- Re(mvfft(likelihood_fft * transform(cell), inverse = TRUE))
    convolved <- convolved[size:(2 * size - 1), ] / padded
    lp <- rowSums(log(pmax(convolved, 1e-300))) + log_mu_prior
    max(lp) + log(sum(exp(lp - max(lp))))
  }, 0) + dnorm(tau, 0, tau_scale, log = TRUE)
  spline_quantiles(tau, exp(log_density - max(log_density)), levels)
}

# Quantiles of the distribution whose density, up to a constant, is `density`
# at the points `x` (beyond which it is negligible).
spline_quantiles <- function(x, density, levels) {
  f <- splinefun(x, density, method = "natural")
  pieces <- vapply(seq_len(length(x) - 1), function(j) integrate(f, x[j], x[j + 1])$value, 0)
  cdf <- splinefun(x, c(0, cumsum(pieces)) / sum(pieces), method = "monoH.FC")
  vapply(levels, function(p) uniroot(function(t) cdf(t) - p, range(x), tol = 1e-12)$root, 0)
}
