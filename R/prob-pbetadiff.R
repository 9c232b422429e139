#' Posterior probability that a difference of response rates exceeds a threshold
#'
#' For a binary endpoint with independent beta posteriors of the response
#' rates, \eqn{\pi_t \sim Beta(\alpha_t, \beta_t)} and
#' \eqn{\pi_c \sim Beta(\alpha_c, \beta_c)}, `pbetadiff()` gives
#' \eqn{P(\pi_t - \pi_c > \theta)} by adaptive numerical integration,
#' within 1e-10 of the true probability, also for vague priors with no
#' responders or no non-responders (shapes down to 0.005).
#'
#' All arguments are recycled to their common length (see
#' [Corvantelis-package] for the rules shared by every function: recycling,
#' NA, names). A warning is raised (once per call) when some integration may
#' not have reached its accuracy, with an estimate of the error.
#'
#' @param theta Thresholds on the difference treatment minus control.
#' @param alpha_t,beta_t Positive shapes of the treatment beta posterior, for
#'   example `a0 + responders` and `b0 + non-responders`.
#' @param alpha_c,beta_c Positive shapes of the control beta posterior.
#' @param post_t,post_c Instead of an arm's shapes, its posterior as a beta
#'   mixture ([mix_beta()], [posterior_mix()]), used for every scenario: the
#'   probability is then the weighted sum over pairs of components.
#' @return A numeric vector of probabilities, one per scenario, NA where an
#'   argument is NA.
#' @examples
#' # 14/20 responders on treatment, 8/20 on control, uniform priors
#' pbetadiff(theta = c(0, 0.1, 0.2), alpha_t = 1 + 14, beta_t = 1 + 6,
#'           alpha_c = 1 + 8, beta_c = 1 + 12)
#' @export
pbetadiff <- function(theta, alpha_t, beta_t, alpha_c, beta_c, post_t = NULL, post_c = NULL) {
  check_required(c("theta", if (is.null(post_t) && is.null(post_c)) {
    c("alpha_t", "beta_t", "alpha_c", "beta_c")
  }))
  if (!is.null(post_t) || !is.null(post_c)) {
    return(mix_pbetadiff(theta, alpha_t, beta_t, alpha_c, beta_c, post_t, post_c))
  }
  check_threshold(theta, "theta", allow_na = TRUE)
  check_positive(alpha_t, "alpha_t", allow_na = TRUE)
  check_positive(beta_t, "beta_t", allow_na = TRUE)
  check_positive(alpha_c, "alpha_c", allow_na = TRUE)
  check_positive(beta_c, "beta_c", allow_na = TRUE)
  p <- recycle_plain(list(theta = theta, alpha_t = alpha_t, beta_t = beta_t,
                          alpha_c = alpha_c, beta_c = beta_c))
  per_scenario(p, function(q) {
    .Call(`_Corvantelis_cpp_pbetadiff_upper`, q$theta, q$alpha_t, q$beta_t, q$alpha_c, q$beta_c)
  })
}
