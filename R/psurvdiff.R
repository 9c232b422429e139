#' Posterior probability that a difference of survival probabilities exceeds a threshold
#'
#' For a time-to-event endpoint with exponential event times, each arm's
#' hazard \eqn{\lambda} having a gamma posterior (shape, rate), the survival
#' probability at time \eqn{\tau} is \eqn{\exp(-\lambda\tau)}. `psurvdiff()`
#' gives \eqn{P(\exp(-\lambda_t\tau) - \exp(-\lambda_c\tau) > \theta)} by
#' adaptive numerical integration, accurate to about eleven digits.
#'
#' All arguments are recycled to their common length (see
#' [Corvantelis-package] for the rules shared by every function: recycling,
#' NA, names). A warning is raised (once per call) when some integration may
#' not have reached its accuracy.
#'
#' @param theta Thresholds on the survival difference treatment minus control.
#' @param eval_time Positive times \eqn{\tau} at which survival is compared.
#' @param shape_t,rate_t Positive shape and rate of the treatment hazard's
#'   gamma posterior, for example `a0 + events` and `b0 + exposure`.
#' @param shape_c,rate_c The same for the control hazard.
#' @return A numeric vector of probabilities, one per scenario, NA where an
#'   argument is NA.
#' @examples
#' # 30 events in 120 patient-years on treatment, 45 in 110 on control
#' psurvdiff(theta = c(0, 0.05, 0.1), eval_time = 1, shape_t = 30, rate_t = 120,
#'           shape_c = 45, rate_c = 110)
#' @export
psurvdiff <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c) {
  check_threshold(theta, "theta", allow_na = TRUE)
  check_positive(eval_time, "eval_time", allow_na = TRUE)
  check_positive(shape_t, "shape_t", allow_na = TRUE)
  check_positive(rate_t, "rate_t", allow_na = TRUE)
  check_positive(shape_c, "shape_c", allow_na = TRUE)
  check_positive(rate_c, "rate_c", allow_na = TRUE)
  p <- recycle_scenarios(list(theta = theta, eval_time = eval_time, shape_t = shape_t,
                              rate_t = rate_t, shape_c = shape_c, rate_c = rate_c))
  per_scenario(p, function(q) {
    .Call(`_Corvantelis_cpp_psurvdiff_upper`, q$theta, q$eval_time, q$shape_t, q$rate_t,
          q$shape_c, q$rate_c)
  })
}
