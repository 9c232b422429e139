#' Posterior region probabilities for two binary endpoints
#'
#' Every patient has two binary endpoints, so within an arm the pair of
#' responses falls into one of four joint cells: (no, no), (no, yes),
#' (yes, no), (yes, yes) of (response on endpoint 1, response on endpoint 2).
#' With Dirichlet posteriors of the four cell probabilities in each arm,
#' `post_regions_binary2()` estimates by Monte Carlo the posterior
#' probability that the pair of differences of response rates (treatment
#' minus control, one per endpoint) falls into each requested union of the
#' nine regions cut by `theta_upper` and `theta_lower` (see [region_mask()]).
#'
#' @param dirichlet_t Treatment scenarios: a matrix with 4 columns of
#'   positive Dirichlet parameters (cells in the order above), one row per
#'   scenario, or a vector of 4 for one scenario. Typically prior parameters
#'   plus the observed cell counts.
#' @param dirichlet_c Control scenarios in the same layout, or `NULL` to
#'   compare with the fixed control response rates `ref_c`.
#' @param theta_upper,theta_lower Thresholds on the differences: one value
#'   for both endpoints or two (endpoint 1, endpoint 2); `theta_upper` must
#'   not lie below `theta_lower`.
#' @param regions Region masks, one per result column, from [region_mask()]
#'   or [region_labels()] (outcome masks are refused; plain whole numbers are
#'   taken as bit masks); names become column names. The default is the nine
#'   single regions.
#' @param n_mc Number of Monte Carlo draws.
#' @param ref_c Fixed control response rates of endpoints 1 and 2 (one
#'   value for both, or two), the reference of a single-arm comparison, used
#'   when `dirichlet_c` is `NULL`.
#' @param row_t,row_c Optional row numbers (1-based) of `dirichlet_t` and
#'   `dirichlet_c` to pair, one per result row. By default row `k` of each
#'   matrix is used for result row `k`, a one-row matrix serving every row.
#' @return A matrix with one row per pairing and one column per region mask,
#'   rows named after the row names of the Dirichlet matrices (or the names
#'   of `row_t`, `row_c`).
#' @details The draws follow R's generator, so results repeat exactly after
#'   [set.seed()]. Every draw samples all rows of both matrices, so results
#'   depend on the whole matrices, not only on the paired rows. A matrix row
#'   with NA is left out of the draws, so the other rows' results are those
#'   of the same call without that row; result rows that use it (or an NA in
#'   `row_t`, `row_c`) are NA.
#' @examples
#' # treatment: 12 (yes, yes), 5 (yes, no), 3 (no, yes), 10 (no, no) of 30
#' set.seed(1)
#' post_regions_binary2(dirichlet_t = 1 + c(10, 3, 5, 12),
#'                      dirichlet_c = 1 + c(16, 4, 4, 6),
#'                      theta_upper = 0.2, theta_lower = 0,
#'                      regions = c(both_above = region_mask("above", "above"),
#'                                  any_below = region_mask("below", "any") +
#'                                    region_mask(c("above", "between"), "below")),
#'                      n_mc = 10000)
#' @export
post_regions_binary2 <- function(dirichlet_t, dirichlet_c = NULL, theta_upper, theta_lower,
                                 regions = region_labels(), n_mc = 10000, ref_c = NULL,
                                 row_t = NULL, row_c = NULL) {
  check_required()
  a <- binary2_args(dirichlet_t, dirichlet_c, ref_c, row_t, row_c)
  theta_upper <- check_endpoint_pair(theta_upper, "theta_upper")
  theta_lower <- check_endpoint_pair(theta_lower, "theta_lower")
  check_threshold_order(theta_upper, theta_lower, "endpoint")
  regions <- check_regions(regions, "regions", region_labels())
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  # Four gamma variates a Dirichlet row.
  draws_per_mc <- 8 * (nrow(a$dirichlet_t) + nrow(a$dirichlet_c))
  per_scenario(a$pairs, function(q) {
    rows <- binary2_rows(q, a$has_control)
    # Every draw samples every row, so chunks split the draws, in whole
    # batches of the routine (64 draws); counts add up across chunks.
    chunks <- split_units(n_mc, chunk_draws() / draws_per_mc, multiple = 64)
    counts <- run_chunks(chunks, function(draws) {
      share <- .Call(`_Corvantelis_cpp_post_regions_binary2`, a$dirichlet_t, a$dirichlet_c,
                     rows$row_t, rows$row_c, theta_upper, theta_lower, unname(regions),
                     length(draws), a$ref_c)
      round(share * length(draws))
    })
    result <- Reduce(`+`, counts) / n_mc
    colnames(result) <- names(regions)
    result
  })
}

#' Predictive probabilities of success on two binary endpoints
#'
#' The predictive counterpart of [post_regions_binary2()]: for a future
#' trial with `m_t` treatment and `m_c` control patients, the exact
#' posterior predictive probability that the observed differences of
#' response proportions exceed `theta` on both endpoints, on one only, or on
#' neither. The future counts follow the Dirichlet-multinomial distribution
#' of each arm; the probabilities are exact sums over all future outcomes.
#'
#' @inheritParams post_regions_binary2
#' @param m_t Number of future treatment patients.
#' @param m_c Number of future control patients (needed with `dirichlet_c`).
#' @param theta Thresholds on the future differences of proportions: one
#'   value for both endpoints or two.
#' @param regions Outcome masks from [outcome_mask()] or [outcome_labels()],
#'   one per result column (region masks are refused; plain whole numbers are
#'   taken as bit masks); the default is the four single outcomes.
#' @return A matrix with one row per pairing and one column per outcome mask,
#'   named as in [post_regions_binary2()]; result rows that use a matrix row
#'   with NA are NA.
#' @details The work grows as the cube of the trial size per scenario row;
#'   trials of a few hundred patients per arm take seconds.
#' @examples
#' pred_regions_binary2(dirichlet_t = 1 + c(10, 3, 5, 12),
#'                      dirichlet_c = 1 + c(16, 4, 4, 6),
#'                      m_t = 40, m_c = 40, theta = 0.1)
#' # against fixed control rates of 0.3 and 0.35
#' pred_regions_binary2(dirichlet_t = 1 + c(10, 3, 5, 12), m_t = 40,
#'                      theta = 0.1, ref_c = c(0.3, 0.35))
#' @export
pred_regions_binary2 <- function(dirichlet_t, dirichlet_c = NULL, m_t, m_c = NULL, theta,
                                 regions = outcome_labels(), ref_c = NULL,
                                 row_t = NULL, row_c = NULL) {
  check_required()
  a <- binary2_args(dirichlet_t, dirichlet_c, ref_c, row_t, row_c)
  m_t <- check_count(m_t, "m_t")
  if (a$has_control) {
    if (is.null(m_c)) abort("`m_c` must be given with `dirichlet_c`.", "combination")
    m_c <- check_count(m_c, "m_c")
  } else {
    m_c <- 0L
  }
  theta <- check_endpoint_pair(theta, "theta")
  regions <- check_regions(regions, "regions", outcome_labels())
  # One table of (m + 1)^2 doubles per scenario row and arm, held together.
  table_bytes <- 8 * nrow(a$dirichlet_t) * (m_t + 1)^2
  check_memory(table_bytes, "m_t",
               sprintf("predictive tables for %d treatment rows", nrow(a$dirichlet_t)))
  if (a$has_control) {
    check_memory(table_bytes + 8 * (nrow(a$dirichlet_c) * (m_c + 2)^2 + (m_c + 1)^2), "m_c",
                 sprintf("predictive tables for %d treatment and %d control rows",
                         nrow(a$dirichlet_t), nrow(a$dirichlet_c)))
  }
  per_scenario(a$pairs, function(q) {
    rows <- binary2_rows(q, a$has_control)
    result <- .Call(`_Corvantelis_cpp_pred_regions_binary2`, a$dirichlet_t, a$dirichlet_c,
                    rows$row_t, rows$row_c, m_t, m_c, theta, unname(regions), a$ref_c)
    colnames(result) <- names(regions)
    result
  })
}

# Dirichlet matrices, fixed control rates and the pairings of result rows with
# matrix rows, by the scenario rule: by default row k of each matrix serves
# result row k, a one-row matrix serving every row. Matrix rows with NA are
# left out of the matrices (so they draw nothing) and the result rows that
# use them give NA.
binary2_args <- function(dirichlet_t, dirichlet_c, ref_c, row_t, row_c) {
  positive <- function(x, arg) check_positive(x, arg, allow_na = TRUE)
  dt <- check_row_matrix(dirichlet_t, "dirichlet_t", 4, positive)
  has_control <- !is.null(dirichlet_c)
  if (has_control) {
    if (!is.null(ref_c)) abort("Give either `dirichlet_c` or `ref_c`, not both.", "combination")
    dc <- check_row_matrix(dirichlet_c, "dirichlet_c", 4, positive)
    ref_c <- c(0, 0)
  } else {
    if (is.null(ref_c)) {
      abort("Give `dirichlet_c` (control posterior) or `ref_c` (fixed control rates).",
            "combination")
    }
    if (!is.null(row_c)) abort("`row_c` needs `dirichlet_c`.", "combination")
    dc <- matrix(0, 0, 4)
    ref_c <- check_endpoint_pair(ref_c, "ref_c", check_probability)
  }
  if (is.null(row_t) && is.null(row_c)) {
    pairs <- list(dirichlet_t = seq_len(nrow(dt)), dirichlet_c = seq_len(nrow(dc)))
    hint <- ", or pair rows with `row_t` and `row_c`"
  } else {
    pairs <- list(row_t = check_rows(row_t %||% seq_len(nrow(dt)), "row_t", nrow(dt)),
                  row_c = check_rows(row_c %||% seq_len(nrow(dc)), "row_c", nrow(dc)))
    hint <- ""
  }
  if (!has_control) pairs <- pairs[1]
  matrices <- list(dt, dc)
  for (k in seq_along(pairs)) {
    m <- matrices[[k]]
    if (is.null(names(pairs[[k]])) && !is.null(rownames(m))) {
      names(pairs[[k]]) <- rownames(m)[pairs[[k]]]
    }
    # Number the rows without NA anew; pairings with the others become NA.
    complete <- rowSums(is.na(m)) == 0
    renumbered <- ifelse(complete, cumsum(complete), NA)
    pairs[[k]][] <- renumbered[pairs[[k]]]
    matrices[[k]] <- m[complete, , drop = FALSE]
  }
  list(dirichlet_t = matrices[[1]], dirichlet_c = matrices[[2]], has_control = has_control,
       ref_c = ref_c, pairs = recycle_scenarios(pairs, hint))
}

# The pairings of complete result rows as the routines take them: 0-based.
binary2_rows <- function(q, has_control) {
  list(row_t = as.integer(q[[1]] - 1),
       row_c = if (has_control) as.integer(q[[2]] - 1) else integer(0))
}

check_rows <- function(rows, arg, n) {
  ok <- is.numeric(rows) && all(is.na(rows) | (rows == round(rows) & rows >= 1 & rows <= n))
  if (!ok) stop_arg(arg, "must hold row numbers from 1 to ", n, ".")
  rows
}
