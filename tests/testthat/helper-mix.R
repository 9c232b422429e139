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
