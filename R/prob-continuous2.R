#' Region probabilities for two continuous endpoints
#'
#' For two continuous endpoints the posterior of each arm's mean vector is a
#' bivariate t distribution (location vector, 2 x 2 scale matrix, degrees of
#' freedom). `regions_continuous2()` gives the probability that the
#' difference vector, treatment minus control, lies in each requested union
#' of the nine regions cut by `theta_upper` and `theta_lower` (see
#' [region_mask()]).
#'
#' Method `"moment_matching"` approximates the difference by one bivariate t
#' whose covariance and kurtosis match, and integrates it; it draws no random
#' numbers. When a control scale matrix is all zero, the control is a fixed
#' point and the answer is exact. Method `"monte_carlo"` simulates `n_mc`
#' pairs of posterior means per scenario and repeats exactly after
#' [set.seed()]; a scenario with NA draws nothing, so the other scenarios'
#' results are those of the same call without it.
#'
#' The six posterior arguments recycle by the rule shared by every function
#' (see [Corvantelis-package]): each holds 1 scenario or one per scenario
#' (rows of a matrix, elements of `nu_t` and `nu_c`).
#'
#' @param mean_t Treatment location vectors: a matrix with 2 columns
#'   (endpoint 1, endpoint 2), one row per scenario, or a vector of 2.
#' @param scale_t Treatment scale matrices: a matrix with 3 columns
#'   `s11`, `s12`, `s22` (the entries (1,1), (1,2) and (2,2)), one row per
#'   scenario, a vector of 3, or one symmetric 2 x 2 matrix. Must be positive
#'   definite.
#' @param nu_t Treatment degrees of freedom (positive; above 4 for moment
#'   matching unless the control is fixed).
#' @param mean_c,scale_c,nu_c The same for the control; a control scale of
#'   three zeros makes the control a fixed point at `mean_c`.
#' @param theta_upper,theta_lower Thresholds on the differences: one value
#'   for both endpoints or two (endpoint 1, endpoint 2); `theta_upper` must
#'   not lie below `theta_lower`.
#' @param regions Region masks, one per result column, from [region_mask()]
#'   or [region_labels()] (outcome masks are refused; plain whole numbers are
#'   taken as bit masks); names become column names. The default is the nine
#'   single regions.
#' @param method `"moment_matching"` (default) or `"monte_carlo"`.
#' @param n_mc Number of simulated pairs per scenario, for `"monte_carlo"`.
#' @return A matrix with one row per scenario and one column per region mask;
#'   rows are named after the first posterior argument with row names (or
#'   names), and a scenario with NA gives a row of NA.
#' @examples
#' regions_continuous2(mean_t = c(1.0, 0.6), scale_t = c(0.09, 0.02, 0.04), nu_t = 30,
#'                     mean_c = c(0.4, 0.3), scale_c = c(0.1, 0.01, 0.05), nu_c = 28,
#'                     theta_upper = 0.5, theta_lower = 0,
#'                     regions = c(go = region_mask("above", "above"),
#'                                 stop = region_mask("below", "any")))
#' @export
regions_continuous2 <- function(mean_t, scale_t, nu_t, mean_c, scale_c, nu_c,
                                theta_upper, theta_lower, regions = region_labels(),
                                method = c("moment_matching", "monte_carlo"),
                                n_mc = 10000) {
  check_required()
  method <- check_choice(method, "method", c("moment_matching", "monte_carlo"))
  location <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE, allow_na = TRUE)
  mean_t <- check_row_matrix(mean_t, "mean_t", 2, location)
  mean_c <- check_row_matrix(mean_c, "mean_c", 2, location)
  scale_t <- check_scale_rows(scale_t, "scale_t", allow_zero = FALSE)
  scale_c <- check_scale_rows(scale_c, "scale_c", allow_zero = TRUE)
  for (arg in c("nu_t", "nu_c")) {
    check_plain_vector(get(arg), arg)
    check_positive(get(arg), arg, allow_na = TRUE)
  }
  theta_upper <- check_endpoint_pair(theta_upper, "theta_upper")
  theta_lower <- check_endpoint_pair(theta_lower, "theta_lower")
  check_threshold_order(theta_upper, theta_lower, "endpoint")
  regions <- check_regions(regions, "regions", region_labels())
  p <- recycle_scenarios(list(mean_t = mean_t, scale_t = scale_t, nu_t = nu_t,
                              mean_c = mean_c, scale_c = scale_c, nu_c = nu_c))
  masks <- unname(regions)
  if (method == "moment_matching") {
    # Matching uses the fourth moment, finite only above 4 degrees of freedom;
    # a fixed control needs no matching.
    matched <- rowSums(p$scale_c != 0) > 0
    for (arg in c("nu_t", "nu_c")) {
      low <- which(matched & p[[arg]] <= 4)
      if (length(low) > 0) {
        stop_arg(arg, "must exceed 4 for moment matching (scenario ", low[1], "); ",
                 "use method = \"monte_carlo\".")
      }
    }
    result <- per_scenario(p, function(q) {
      .Call(`_Corvantelis_cpp_regions_continuous2_mm`, q$mean_t, q$scale_t, q$nu_t, q$mean_c,
            q$scale_c, q$nu_c, theta_upper, theta_lower, masks)
    })
  } else {
    n_mc <- check_count(n_mc, "n_mc", lower = 1L)
    result <- per_scenario(p, function(q) {
      # Four normal and two chi-squared variates a pair.
      chunks <- split_draws(nrow(q$mean_t), n_mc, 8)
      pieces <- run_chunks(chunks, function(chunk) {
        i <- chunk$rows
        .Call(`_Corvantelis_cpp_regions_continuous2_mc`, q$mean_t[i, , drop = FALSE],
              q$scale_t[i, , drop = FALSE], q$nu_t[i], q$mean_c[i, , drop = FALSE],
              q$scale_c[i, , drop = FALSE], q$nu_c[i], theta_upper, theta_lower, masks,
              chunk$n_mc)
      })
      join_shares(pieces, chunks, nrow(q$mean_t), n_mc, ncol = length(regions))
    })
  }
  colnames(result) <- names(regions)
  result
}

# Scale matrices as rows (s11, s12, s22); a single 2 x 2 matrix is accepted.
check_scale_rows <- function(x, arg, allow_zero) {
  if (is.matrix(x) && all(dim(x) == c(2, 2))) {
    if (!isTRUE(all.equal(x[1, 2], x[2, 1]))) stop_arg(arg, "must be a symmetric 2 x 2 matrix.")
    x <- c(x[1, 1], x[1, 2], x[2, 2])
  }
  x <- check_row_matrix(x, arg, 3, function(v, a) {
    check_number_vector(v, a, allow_inf = FALSE, allow_na = TRUE)
  })
  zero <- rowSums(x != 0) == 0
  definite <- x[, 1] > 0 & x[, 3] > 0 & x[, 1] * x[, 3] - x[, 2]^2 > 0
  bad <- which(!(definite | (allow_zero & zero)))
  if (length(bad) > 0) {
    stop_arg(arg, "must hold positive definite scale matrices",
             if (allow_zero) " (or three zeros for a fixed control)" else "",
             "; row ", bad[1], " is not.")
  }
  x
}
# Positive definite covariance matrices as rows (s11, s12, s22), without NA.
check_covariances <- function(x, arg) {
  if (!(is.numeric(x) || is.logical(x) && all(is.na(x))) || is.object(x)) {
    stop_arg(arg, "must be a numeric matrix or vector, not ", describe_type(x), ".")
  }
  if (anyNA(x)) stop_arg(arg, "must not contain NA or NaN.")
  check_scale_rows(x, arg, allow_zero = FALSE)
}

