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
#' [set.seed()].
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
#'   for both endpoints or two (endpoint 1, endpoint 2).
#' @param regions Region masks, one per result column, from [region_mask()];
#'   names become column names. The default is the nine single regions.
#' @param method `"moment_matching"` (default) or `"monte_carlo"`.
#' @param n_mc Number of simulated pairs per scenario, for `"monte_carlo"`.
#' @return A matrix with one row per scenario and one column per region mask.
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
  method <- check_choice(method, "method", c("moment_matching", "monte_carlo"))
  mean_t <- check_row_matrix(mean_t, "mean_t", 2, function(x, arg)
    check_number_vector(x, arg, allow_inf = FALSE))
  mean_c <- check_row_matrix(mean_c, "mean_c", 2, function(x, arg)
    check_number_vector(x, arg, allow_inf = FALSE))
  scale_t <- check_scale_rows(scale_t, "scale_t", allow_zero = FALSE)
  scale_c <- check_scale_rows(scale_c, "scale_c", allow_zero = TRUE)
  check_positive(nu_t, "nu_t")
  check_positive(nu_c, "nu_c")
  theta_upper <- check_endpoint_pair(theta_upper, "theta_upper")
  theta_lower <- check_endpoint_pair(theta_lower, "theta_lower")
  regions <- check_regions(regions, "regions", region_labels())

  rows <- c(mean_t = nrow(mean_t), scale_t = nrow(scale_t), nu_t = length(nu_t),
            mean_c = nrow(mean_c), scale_c = nrow(scale_c), nu_c = length(nu_c))
  n <- if (any(rows == 0)) 0L else max(rows)
  for (arg in names(rows)) {
    if (!rows[[arg]] %in% c(1, n)) {
      stop(sprintf("`%s` has %d scenarios; give 1 or one per scenario (%d).",
                   arg, rows[[arg]], n), call. = FALSE)
    }
  }
  take <- function(x, i) if (is.matrix(x)) x[rep_len(seq_len(nrow(x)), n)[i], , drop = FALSE]
                         else rep_len(as.double(x), n)[i]
  call_rows <- function(i, routine, ...) {
    .Call(routine, take(mean_t, i), take(scale_t, i), take(nu_t, i), take(mean_c, i),
          take(scale_c, i), take(nu_c, i), theta_upper, theta_lower, unname(regions), ...)
  }
  if (method == "moment_matching") {
    # Matching uses the fourth moment, finite only above 4 degrees of freedom;
    # a fixed control needs no matching.
    matched <- rowSums(take(scale_c, seq_len(n)) != 0) > 0
    degrees <- list(nu_t = nu_t, nu_c = nu_c)
    for (arg in names(degrees)) {
      low <- matched & take(degrees[[arg]], seq_len(n)) <= 4
      if (any(low)) {
        stop(sprintf(paste0("`%s` must exceed 4 for moment matching (scenario %d); ",
                            "use method = \"monte_carlo\"."), arg, which(low)[1]),
             call. = FALSE)
      }
    }
    result <- call_rows(seq_len(n), `_Corvantelis_cpp_regions_continuous2_mm`)
  } else {
    n_mc <- check_count(n_mc, "n_mc", lower = 1L)
    pieces <- run_chunks(split_units(n, chunk_draws() / (6 * n_mc)), function(i) {
      call_rows(i, `_Corvantelis_cpp_regions_continuous2_mc`, n_mc)
    })
    result <- join_rows(pieces, length(regions))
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
  x <- check_row_matrix(x, arg, 3, function(v, a) check_number_vector(v, a, allow_inf = FALSE))
  zero <- rowSums(x != 0) == 0
  definite <- x[, 1] > 0 & x[, 3] > 0 & x[, 1] * x[, 3] - x[, 2]^2 > 0
  bad <- !(definite | (allow_zero & zero))
  if (any(bad)) {
    stop_arg(arg, "must hold positive definite scale matrices",
             if (allow_zero) " (or three zeros for a fixed control)" else "",
             "; row ", which(bad)[1], " is not.")
  }
  x
}
