#' Posterior probability that each arm is the best
#'
#' For K independent posteriors, one per arm, these functions give for every
#' arm k the probability that it holds the best value,
#' \deqn{P_k = \int f_k(x) \prod_{j \ne k} G_j(x)\, dx,}
#' where \eqn{f_k} is the posterior density of arm k and \eqn{G_j(x)} the
#' probability that arm j is worse than x, by adaptive numerical
#' integration within 1e-10 of the true probability:
#' \itemize{
#'   \item `pbest_beta()`: response rates with beta posteriors
#'     \eqn{Beta(\alpha_k, \beta_k)}; the largest rate is best, so
#'     \eqn{G_j(x) = P(\pi_j < x)}. Vague priors with no responders (shapes
#'     near 0.005) keep their accuracy.
#'   \item `pbest_t()`: means with location-scale t posteriors
#'     \eqn{\mu_k + \sigma_k T_k}, \eqn{T_k \sim t(\nu_k)}; the largest mean
#'     is best. Heavy tails (\eqn{\nu = 1}) and normal posteriors
#'     (\eqn{\nu = \infty}) are allowed.
#'   \item `pbest_gamma()`: hazards with gamma posteriors (shape, rate); a
#'     lower hazard is better, so \eqn{G_j(x) = P(\lambda_j > x)}, as for
#'     [phazardratio()]. With `lower_is_better = FALSE` the largest value is
#'     best (for gamma posteriors of quantities where more is better).
#' }
#'
#' Every parameter is a matrix with one row per scenario and one column per
#' arm (at least two arms); all parameter matrices of a call have the same
#' dimensions. A plain vector is one scenario. The probabilities of a row sum
#' to 1 within the integration's error; they are not rescaled. A warning is
#' raised (once per call) when some integration may not have reached its
#' accuracy, with an estimate of the error.
#'
#' With two arms, the first column of `pbest_beta()` is
#' `pbetadiff(0, alpha[, 1], beta[, 1], alpha[, 2], beta[, 2])`, that of
#' `pbest_t()` is `ptdiff(0, ...)`, and that of `pbest_gamma()` is
#' `phazardratio(1, ...)`.
#'
#' @param alpha,beta Positive shapes of the arms' beta posteriors (scenarios
#'   x arms), for example `a0 + responders` and `b0 + non-responders`.
#' @return A matrix of probabilities with one row per scenario and one column
#'   per arm; a scenario with NA in any parameter gives a row of NA. Row names
#'   come from the first parameter matrix with row names, column names from
#'   the first with column names (the arms' names).
#' @examples
#' # 12/30, 18/30 and 15/30 responders on three doses, uniform priors
#' pbest_beta(alpha = 1 + c(12, 18, 15), beta = 1 + c(18, 12, 15))
#' # Two scenarios: the second after ten more patients per arm
#' alpha <- rbind(c(13, 19, 16), c(17, 25, 19))
#' pbest_beta(alpha, beta = rbind(c(19, 13, 16), c(25, 17, 23)))
#' @export
pbest_beta <- function(alpha, beta) {
  check_required()
  p <- arm_matrices(list(alpha = alpha, beta = beta), list(
    alpha = function(x, arg) check_positive(x, arg, allow_na = TRUE),
    beta = function(x, arg) check_positive(x, arg, allow_na = TRUE)))
  per_arm_scenario(p, function(q) .Call(`_Corvantelis_cpp_pbest_beta`, q$alpha, q$beta))
}

#' @rdname pbest_beta
#' @param mean,scale,df Location, positive scale and positive degrees of
#'   freedom (`Inf` gives a normal posterior) of the arms' t posteriors
#'   (scenarios x arms).
#' @examples
#' # Posterior means of three arms with their standard errors
#' pbest_t(mean = c(1.1, 1.4, 1.3), scale = c(0.2, 0.25, 0.2), df = c(20, 18, 22))
#' @export
pbest_t <- function(mean, scale, df) {
  check_required()
  p <- arm_matrices(list(mean = mean, scale = scale, df = df), list(
    mean = function(x, arg) check_number_vector(x, arg, allow_inf = FALSE, allow_na = TRUE),
    scale = function(x, arg) check_positive(x, arg, allow_na = TRUE),
    df = function(x, arg) check_positive(x, arg, allow_inf = TRUE, allow_na = TRUE)))
  per_arm_scenario(p, function(q) .Call(`_Corvantelis_cpp_pbest_t`, q$mean, q$scale, q$df))
}

#' @rdname pbest_beta
#' @param shape,rate Positive shapes and rates of the arms' gamma posteriors
#'   (scenarios x arms), for example `a0 + events` and `b0 + exposure`.
#' @param lower_is_better `TRUE` (default): the smallest hazard is best;
#'   `FALSE`: the largest value is best.
#' @examples
#' # 30, 22 and 26 events in about 120 patient-years per arm
#' pbest_gamma(shape = 0.1 + c(30, 22, 26), rate = 0.1 + c(118, 125, 121))
#' @export
pbest_gamma <- function(shape, rate, lower_is_better = TRUE) {
  check_required()
  check_flag(lower_is_better, "lower_is_better")
  p <- arm_matrices(list(shape = shape, rate = rate), list(
    shape = function(x, arg) check_positive(x, arg, allow_na = TRUE),
    rate = function(x, arg) check_positive(x, arg, allow_na = TRUE)))
  per_arm_scenario(p, function(q) {
    .Call(`_Corvantelis_cpp_pbest_gamma`, q$shape, q$rate, as.integer(lower_is_better))
  })
}

# The parameter matrices of the arms (scenarios x arms), each checked by its
# check function: a plain vector is one scenario, at least two arms, and all
# matrices of the same dimensions. The result remembers which scenarios hold
# an NA and the row and column names the result takes.
arm_matrices <- function(args, checks) {
  for (arg in names(args)) {
    x <- args[[arg]]
    if (is.data.frame(x)) x <- as.matrix(x)
    checks[[arg]](x, arg)  # type and values, before the shape is looked at
    if (is.null(dim(x))) x <- matrix(x, nrow = 1, dimnames = list(NULL, names(x)))
    if (length(dim(x)) != 2) {
      stop_arg(arg, "must be a matrix with one row per scenario and one column per arm, not ",
               "an array of ", length(dim(x)), " dimensions.", class = "length")
    }
    if (ncol(x) < 2) {
      stop_arg(arg, "must have at least two arms (columns); it has ", ncol(x), ".",
               class = "length")
    }
    args[[arg]] <- x
  }
  first <- names(args)[1]
  for (arg in names(args)[-1]) {
    if (!identical(dim(args[[arg]]), dim(args[[first]]))) {
      stop_arg(arg, sprintf("has %d scenarios x %d arms but `%s` has %d x %d.",
                            nrow(args[[arg]]), ncol(args[[arg]]), first, nrow(args[[first]]),
                            ncol(args[[first]])), class = "length")
    }
  }
  pick <- function(names) Find(Negate(is.null), names)
  missing <- Reduce(`|`, lapply(args, function(x) rowSums(is.na(x)) > 0))
  structure(lapply(args, function(x) {
    storage.mode(x) <- "double"
    dimnames(x) <- NULL
    x
  }), missing = missing, rows = pick(lapply(args, rownames)),
  arms = pick(lapply(args, colnames)))
}

# Runs fun on the scenarios of `p` (from arm_matrices()) without NA and
# returns its scenarios x arms matrix with rows of NA for the others, named
# after the parameters.
per_arm_scenario <- function(p, fun) {
  keep <- !attr(p, "missing")
  complete <- lapply(p, function(x) x[keep, , drop = FALSE])
  arms <- ncol(p[[1]])
  result <- matrix(NA_real_, length(keep), arms)
  if (any(keep)) result[keep, ] <- fun(complete)
  dimnames(result) <- list(attr(p, "rows"), attr(p, "arms"))
  result
}
