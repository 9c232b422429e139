#' Posterior probability that a difference of survival probabilities exceeds a threshold
#'
#' For a time-to-event endpoint with exponential event times, each arm's
#' hazard \eqn{\lambda} having a gamma posterior (shape, rate), the survival
#' probability at time \eqn{\tau} is \eqn{\exp(-\lambda\tau)}. `psurvdiff()`
#' gives \eqn{P(\exp(-\lambda_t\tau) - \exp(-\lambda_c\tau) > \theta)} by
#' adaptive numerical integration, within 1e-10 of the true probability also
#' for vague priors with no events (shapes down to 0.001). At
#' \eqn{\theta = 0} the answer is exact, \eqn{P(\lambda_t < \lambda_c)}, as
#' given by [phazardratio()] at ratio 1.
#'
#' All arguments are recycled to their common length (see
#' [Corvantelis-package] for the rules shared by every function: recycling,
#' NA, names). A warning is raised (once per call) when some integration may
#' not have reached its accuracy, with an estimate of the error.
#'
#' @param theta Thresholds on the survival difference treatment minus control.
#' @param eval_time Positive times \eqn{\tau} at which survival is compared.
#' @param shape_t,rate_t Positive shape and rate of the treatment hazard's
#'   gamma posterior, for example `a0 + events` and `b0 + exposure`.
#' @param shape_c,rate_c The same for the control hazard.
#' @param post_t,post_c Instead of an arm's shape and rate, its posterior as
#'   a gamma mixture ([mix_gamma()], [posterior_mix()]), used for every
#'   scenario: the probability is then the weighted sum over pairs of
#'   components.
#' @return A numeric vector of probabilities, one per scenario, NA where an
#'   argument is NA.
#' @examples
#' # 30 events in 120 patient-years on treatment, 45 in 110 on control
#' psurvdiff(theta = c(0, 0.05, 0.1), eval_time = 1, shape_t = 30, rate_t = 120,
#'           shape_c = 45, rate_c = 110)
#' @export
psurvdiff <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c, post_t = NULL,
                      post_c = NULL) {
  check_required(c("theta", "eval_time", if (is.null(post_t) && is.null(post_c)) {
    c("shape_t", "rate_t", "shape_c", "rate_c")
  }))
  if (!is.null(post_t) || !is.null(post_c)) {
    return(mix_psurvdiff(theta, eval_time, shape_t, rate_t, shape_c, rate_c, post_t, post_c))
  }
  check_threshold(theta, "theta", allow_na = TRUE)
  check_positive(eval_time, "eval_time", allow_na = TRUE)
  check_positive(shape_t, "shape_t", allow_na = TRUE)
  check_positive(rate_t, "rate_t", allow_na = TRUE)
  check_positive(shape_c, "shape_c", allow_na = TRUE)
  check_positive(rate_c, "rate_c", allow_na = TRUE)
  p <- recycle_plain(list(theta = theta, eval_time = eval_time, shape_t = shape_t,
                          rate_t = rate_t, shape_c = shape_c, rate_c = rate_c))
  per_scenario(p, function(q) {
    .Call(`_Corvantelis_cpp_psurvdiff_upper`, q$theta, q$eval_time, q$shape_t, q$rate_t,
          q$shape_c, q$rate_c)
  })
}

#' Posterior probability that the hazard ratio is below a value
#'
#' For a time-to-event endpoint with exponential event times, each arm's
#' hazard \eqn{\lambda} having a gamma posterior (shape, rate),
#' `phazardratio()` gives \eqn{P(\lambda_t / \lambda_c < r)}: the posterior
#' probability that the treatment's hazard is less than `ratio` times the
#' control's. A lower hazard is better, so `ratio = 1` asks how probable it is
#' that the treatment lowers the hazard, and `ratio = 0.8` that it lowers it
#' by more than 20%.
#'
#' The answer is exact: with \eqn{x = r\,b_t / (r\,b_t + b_c)} (rates
#' \eqn{b}), it is the beta probability `pbeta(x, shape_t, shape_c)`,
#' computed from the upper tail of the mirrored beta where \eqn{x} is near 1,
#' so that small probabilities keep their digits. It does not depend on the
#' time at which survival is compared: `phazardratio(1, ...)` equals
#' `psurvdiff(0, eval_time, ...)` for every `eval_time`.
#'
#' All arguments are recycled to their common length (see
#' [Corvantelis-package] for the rules shared by every function: recycling,
#' NA, names).
#'
#' @param ratio Non-negative hazard ratios treatment over control (`Inf` is
#'   allowed).
#' @inheritParams psurvdiff
#' @param lower.tail If `FALSE`, the complement \eqn{P(\lambda_t / \lambda_c
#'   \ge r)}, computed directly so that it keeps its digits when it is small.
#' @return A numeric vector of probabilities, one per scenario.
#' @examples
#' # 30 events in 120 patient-years on treatment, 45 in 110 on control
#' phazardratio(ratio = c(0.6, 0.8, 1), shape_t = 30, rate_t = 120, shape_c = 45,
#'              rate_c = 110)
#' @importFrom stats pbeta
#' @export
phazardratio <- function(ratio, shape_t, rate_t, shape_c, rate_c, lower.tail = TRUE,
                         post_t = NULL, post_c = NULL) {
  check_required(c("ratio", if (is.null(post_t) && is.null(post_c)) {
    c("shape_t", "rate_t", "shape_c", "rate_c")
  }))
  check_flag(lower.tail, "lower.tail")
  if (!is.null(post_t) || !is.null(post_c)) {
    return(mix_phazardratio(ratio, shape_t, rate_t, shape_c, rate_c, lower.tail, post_t, post_c))
  }
  check_nonnegative(ratio, "ratio", allow_inf = TRUE, allow_na = TRUE)
  check_positive(shape_t, "shape_t", allow_na = TRUE)
  check_positive(rate_t, "rate_t", allow_na = TRUE)
  check_positive(shape_c, "shape_c", allow_na = TRUE)
  check_positive(rate_c, "rate_c", allow_na = TRUE)
  p <- recycle_plain(list(ratio = ratio, shape_t = shape_t, rate_t = rate_t,
                          shape_c = shape_c, rate_c = rate_c))
  per_scenario(p, function(q) {
    # z = rate_c / (ratio rate_t), so that x = 1 / (1 + z) and 1 - x = z / (1 + z)
    # are both exact where they are small (ratio 0 gives z = Inf, ratio Inf z = 0).
    z <- q$rate_c / ((q$ratio + 0) * q$rate_t)  # + 0 turns a ratio of -0 into 0
    lower <- z >= 1
    result <- numeric(length(z))
    result[lower] <- pbeta(1 / (1 + z[lower]), q$shape_t[lower], q$shape_c[lower],
                           lower.tail = lower.tail)
    result[!lower] <- pbeta(z[!lower] / (1 + z[!lower]), q$shape_c[!lower], q$shape_t[!lower],
                            lower.tail = !lower.tail)
    result
  })
}
