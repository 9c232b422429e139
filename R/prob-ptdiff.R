#' Posterior probability that a difference of t-distributed means exceeds a threshold
#'
#' For a continuous endpoint whose treatment and control means have
#' independent location-scale t posteriors, \eqn{X_t = \mu_t + \sigma_t T_t}
#' and \eqn{X_c = \mu_c + \sigma_c T_c} with \eqn{T_t \sim t(\nu_t)},
#' \eqn{T_c \sim t(\nu_c)}, `ptdiff()` gives \eqn{P(X_t - X_c > \theta)} for
#' every scenario, either by adaptive numerical integration (accurate to
#' within 1e-10, also for thresholds far in heavy tails) or by Monte Carlo
#' simulation.
#'
#' All scenario arguments are recycled to their common length (see
#' [Corvantelis-package] for the rules shared by every function: recycling,
#' NA, names). A scale of 0 makes that mean a fixed value; with both scales 0
#' the answer is 0 or 1.
#'
#' @param theta Thresholds on the difference treatment minus control.
#' @param mu_t,sigma_t,nu_t Location, scale (non-negative) and degrees of
#'   freedom (positive; `Inf` gives a normal posterior) of the treatment mean.
#' @param mu_c,sigma_c,nu_c The same for the control mean.
#' @param method `"integration"` (default) or `"monte_carlo"`.
#' @param post_t,post_c Instead of an arm's t parameters, its posterior as a
#'   normal-inverse-chi-square mixture ([mix_conjugate()],
#'   [posterior_mix()]), used for every scenario: the probability is then
#'   the weighted sum over pairs of components, by integration only.
#' @param n_mc Number of simulated pairs per scenario, for `"monte_carlo"`.
#' @return A numeric vector of probabilities, one per scenario, NA where an
#'   argument is NA.
#' @details The Monte Carlo method draws, scenario after scenario, `n_mc`
#'   pairs of t variates (treatment, then control) with R's generator, so the
#'   result repeats exactly after [set.seed()]. A scenario with NA draws
#'   nothing, so the other scenarios' results are those of the same call
#'   without it. Long simulations report progress through \pkg{progressr}
#'   when a handler is enabled.
#' @examples
#' ptdiff(theta = c(0, 0.5), mu_t = 1.2, sigma_t = 0.4, nu_t = 18,
#'        mu_c = 0.5, sigma_c = 0.45, nu_c = 20)
#' set.seed(1)
#' ptdiff(0, 1.2, 0.4, 18, 0.5, 0.45, 20, method = "monte_carlo", n_mc = 10000)
#' @export
ptdiff <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c,
                   method = c("integration", "monte_carlo"), n_mc = 100000, post_t = NULL,
                   post_c = NULL) {
  check_required(c("theta", if (is.null(post_t) && is.null(post_c)) {
    c("mu_t", "sigma_t", "nu_t", "mu_c", "sigma_c", "nu_c")
  }))
  method <- check_choice(method, "method", c("integration", "monte_carlo"))
  if (!is.null(post_t) || !is.null(post_c)) {
    return(mix_ptdiff(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, post_t, post_c, method))
  }
  p <- t_difference_args(list(theta = theta), mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c)
  if (method == "integration") {
    return(per_scenario(p, function(q) {
      # With both scales 0 the difference is the point mu_t - mu_c: there is
      # nothing to integrate, and the answer is 0 or 1.
      point <- q$sigma_t == 0 & q$sigma_c == 0
      # Means so many scales apart from the threshold that the t tails on
      # the other side hold less than 1e-14 also give 0 or 1: there the
      # means can dwarf the scales beyond what doubles resolve in the
      # integration.
      gap <- abs(q$mu_t - q$mu_c - q$theta)
      far <- gap > 1e6 * pmax(q$sigma_t, q$sigma_c) &
        stats::pt(-gap / (2 * q$sigma_t), q$nu_t) + stats::pt(-gap / (2 * q$sigma_c), q$nu_c) <
          1e-14
      result <- as.double(q$theta - (q$mu_t - q$mu_c) < 0)
      i <- which(!point & !(far %in% TRUE))
      result[i] <- .Call(`_Corvantelis_cpp_ptdiff_ni_upper`, q$theta[i], q$mu_t[i], q$sigma_t[i],
                         q$nu_t[i], q$mu_c[i], q$sigma_c[i], q$nu_c[i])
      result
    }))
  }
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  per_scenario(p, function(q) {
    # Two t variates a pair.
    chunks <- split_draws(length(q$theta), n_mc, 8)
    pieces <- run_chunks(chunks, function(chunk) {
      i <- chunk$rows
      .Call(`_Corvantelis_cpp_ptdiff_mc_upper`, q$theta[i], q$mu_t[i], q$sigma_t[i], q$nu_t[i],
            q$mu_c[i], q$sigma_c[i], q$nu_c[i], chunk$n_mc)
    })
    join_shares(pieces, chunks, length(q$theta), n_mc)
  })
}

#' Posterior probabilities of two regions of a difference of t-distributed means
#'
#' From one set of simulated pairs, `ptdiff_regions()` estimates for every
#' scenario \eqn{P(X_t - X_c > \theta_{upper})} and
#' \eqn{P(X_t - X_c \le \theta_{lower})}, the probabilities of the "go" and
#' "no-go" regions of a decision rule, with the model of [ptdiff()].
#'
#' @inheritParams ptdiff
#' @param theta_upper Thresholds of the upper region (difference strictly
#'   above); none may lie below its `theta_lower`.
#' @param theta_lower Thresholds of the lower region (difference at or below).
#' @param n_mc Number of simulated pairs per scenario.
#' @return A matrix with one row per scenario and the columns `above_upper`
#'   and `at_or_below_lower`; a scenario with NA gives a row of NA.
#' @details Every scenario draws `n_mc` pairs of t variates (treatment, then
#'   control) with R's generator, in the order of [ptdiff()]'s Monte Carlo
#'   method, so results repeat exactly after [set.seed()]; a scenario with NA
#'   draws nothing.
#' @examples
#' set.seed(1)
#' ptdiff_regions(theta_upper = 0.5, theta_lower = 0, mu_t = 1.2, sigma_t = 0.4,
#'                nu_t = 18, mu_c = 0.5, sigma_c = 0.45, nu_c = 20, n_mc = 10000)
#' @export
ptdiff_regions <- function(theta_upper, theta_lower, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c,
                           n_mc = 100000) {
  check_required()
  p <- t_difference_args(list(theta_upper = theta_upper, theta_lower = theta_lower),
                         mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c)
  check_threshold_order(p$theta_upper, p$theta_lower, "scenario")
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  per_scenario(p, function(q) {
    chunks <- split_draws(length(q$mu_t), n_mc, 8)
    pieces <- run_chunks(chunks, function(chunk) {
      i <- chunk$rows
      .Call(`_Corvantelis_cpp_ptdiff_mc_regions`, q$theta_upper[i], q$theta_lower[i], q$mu_t[i],
            q$sigma_t[i], q$nu_t[i], q$mu_c[i], q$sigma_c[i], q$nu_c[i], chunk$n_mc)
    })
    result <- join_shares(pieces, chunks, length(q$mu_t), n_mc, ncol = 2)
    colnames(result) <- c("above_upper", "at_or_below_lower")
    result
  })
}

# Checks the scenario arguments of the t difference (NA allowed) and recycles them.
t_difference_args <- function(thresholds, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c) {
  for (arg in names(thresholds)) check_threshold(thresholds[[arg]], arg, allow_na = TRUE)
  check_number_vector(mu_t, "mu_t", allow_inf = FALSE, allow_na = TRUE)
  check_nonnegative(sigma_t, "sigma_t", allow_na = TRUE)
  check_positive(nu_t, "nu_t", allow_inf = TRUE, allow_na = TRUE)
  check_number_vector(mu_c, "mu_c", allow_inf = FALSE, allow_na = TRUE)
  check_nonnegative(sigma_c, "sigma_c", allow_na = TRUE)
  check_positive(nu_c, "nu_c", allow_inf = TRUE, allow_na = TRUE)
  recycle_plain(c(thresholds, list(mu_t = mu_t, sigma_t = sigma_t, nu_t = nu_t,
                                   mu_c = mu_c, sigma_c = sigma_c, nu_c = nu_c)))
}
