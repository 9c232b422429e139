# The predictive probability of success: the verb ppos() and what every
# family's function shares. Each family computes it in its file
# (design-family-<family>.R).

#' Predictive probability of success at an interim analysis
#'
#' The predictive probability of success (PPoS) of a running trial: the
#' probability, under the posterior predictive distribution of the patients
#' still to come, that the final analysis of the design says Go. Each
#' function takes one interim data set per element of its data arguments
#' (recycled).
#'
#' \describe{
#'   \item{`ppos_binary()`}{Exact. With `x` responders among the `n`
#'     patients seen so far and a Beta(a, b) prior, the responders among the
#'     `N - n` still to come are beta-binomial with parameters
#'     `a + x`, `b + n - x`; the PPoS sums these probabilities (independent
#'     between arms) over every final outcome that the design's decision
#'     boundary ([boundary_binary()]) calls Go.}
#'   \item{`ppos_continuous()`}{A normal predictive model. Each arm's
#'     standard deviation is fixed at its interim posterior value (the
#'     interim sample SD under the reference prior), so that the final
#'     posterior of the difference of means is normal with a known standard
#'     deviation \eqn{\tau}, and every criterion of the rule becomes a
#'     threshold on the final posterior mean difference. That mean is
#'     normal under the predictive distribution, centred on the interim
#'     posterior mean, with variance
#'     \eqn{\sum_{arm} \sigma^2 (1/(n_0 + n) - 1/(n_0 + N))}{sum over arms
#'     of sigma^2 (1 / (n0 + n) - 1 / (n0 + N))} (\eqn{n_0} the prior's
#'     `n`), so the PPoS is one normal probability. The final analysis
#'     itself uses t posteriors (see [decide_continuous()]); the normal
#'     model approximates it, closely once the final degrees of freedom are
#'     large.}
#'   \item{`ppos_tte()`}{By simulation with the package's trial simulator:
#'     `n_mc` times, draw both hazards from their gamma posteriors at the
#'     interim, follow the patients at risk on (by the memorylessness of
#'     exponential event times their remaining times to event are fresh
#'     exponential draws, and their dropout restarts, which is exact for a
#'     constant dropout hazard), enrol the patients still to come by the
#'     rest of the accrual table, stop at the final analysis (the design's
#'     event target counted with the events so far, or its calendar time),
#'     pool with the data so far and apply the design's rule. With no
#'     patient at risk this is the model of [pred_tte()], whose random
#'     numbers it uses in the same order. Under a vague gamma prior and no
#'     events yet, a hazard can be drawn as 0; when the event target is then
#'     never reached and patients stay at risk for ever, that continuation
#'     has no final analysis and does not count as a success.}
#' }
#'
#' `ppos()` takes a design of any of these families and calls the family's
#' function with the same arguments.
#'
#' @param design The final design (from [design_binary()],
#'   [design_continuous()] or [design_tte()]) or a design from
#'   [design_looks()] or [design_two_stage()].
#' @param x_t,n_t Responders and patients so far on treatment.
#' @param x_c,n_c The same on control (two-arm designs).
#' @return A vector of predictive probabilities, one per data set.
#' @seealso [decide_interim()] for the futility rule, [ppos_binary2()] for
#'   two binary endpoints.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' final <- design_binary(rule, n_t = 60)
#' ppos_binary(final, x_t = c(6, 9, 12), n_t = 30, x_c = 7, n_c = 30)
#' ppos(final, x_t = c(6, 9, 12), n_t = 30, x_c = 7, n_c = 30)
#' @name ppos
#' @order 0
NULL

#' @rdname ppos
#' @order 6
#' @param ... For `ppos()`: the data and further arguments of the family's
#'   function.
#' @export
ppos <- function(design, ...) {
  check_required()
  UseMethod("ppos")
}

#' @export
ppos.default <- function(design, ...) {
  stop_arg("design", "must be a design from design_binary(), design_continuous(), design_tte(), ",
           "design_binary2() or design_two_stage(), not ", describe_type(design), ".")
}

#' @export
ppos.corvantelis_looks <- function(design, ...) ppos(design$final, ...)

# The final design of a design or of a design with looks.
final_design <- function(design, family) {
  if (inherits(design, "corvantelis_looks")) design <- design$final
  check_design(design, family)
}

check_interim_size <- function(n, final, arg) {
  over <- which(n > final)
  if (length(over) > 0) {
    stop_arg(arg, "must not exceed the design's ", final, " patients; data set ", over[1],
             " has ", n[over[1]], ".")
  }
}
