# Region masks: users name regions, the routines take bit sets.

region_categories <- c("above", "between", "below")
outcome_categories <- c("success", "failure")

#' Name regions of two endpoints
#'
#' Two thresholds per endpoint, `theta_upper` and `theta_lower`, put each
#' endpoint's difference (treatment minus control) into one of three
#' categories: `"above"` (strictly above `theta_upper`), `"between"` (above
#' `theta_lower` but not above `theta_upper`) and `"below"` (at or below
#' `theta_lower`). The two endpoints together give nine regions.
#' `region_mask()` turns a description such as "endpoint 1 above, endpoint 2
#' anywhere" into the bit mask that [post_regions_binary2()] and
#' [regions_continuous2()] take, one mask per result column.
#'
#' @param endpoint1,endpoint2 Character vectors of categories of each
#'   endpoint: any of `"above"`, `"between"`, `"below"`, or `"any"` for all
#'   three. The mask covers every combination of a category of endpoint 1
#'   with one of endpoint 2.
#' @return An integer bit mask: bit `3 * p + q` is set for category `p` of
#'   endpoint 1 and `q` of endpoint 2 (0 above, 1 between, 2 below).
#' @seealso [region_labels()] for the default set of nine single regions.
#' @examples
#' region_mask("above", "above")          # both endpoints above theta_upper
#' region_mask("above", "any")            # endpoint 1 above, endpoint 2 anywhere
#' region_mask(c("above", "between"), "below")
#' @export
region_mask <- function(endpoint1 = "any", endpoint2 = "any") {
  p <- category_index(endpoint1, "endpoint1", region_categories)
  q <- category_index(endpoint2, "endpoint2", region_categories)
  bits <- as.vector(outer(3L * p, q, `+`))
  as.integer(sum(2^unique(bits)))
}

#' Name outcomes of a future trial with two binary endpoints
#'
#' A future trial succeeds on an endpoint when its observed difference of
#' response proportions exceeds that endpoint's threshold. `outcome_mask()`
#' turns a description such as "success on endpoint 1, whatever endpoint 2"
#' into the bit mask that [pred_regions_binary2()] takes.
#'
#' @param endpoint1,endpoint2 Character vectors, any of `"success"`,
#'   `"failure"`, or `"any"` for both.
#' @return An integer bit mask over the four outcomes: bit 0 success on both,
#'   bit 1 success on endpoint 1 only, bit 2 on endpoint 2 only, bit 3 neither.
#' @examples
#' outcome_mask("success", "success")
#' outcome_mask("success", "any")
#' @export
outcome_mask <- function(endpoint1 = "any", endpoint2 = "any") {
  p <- category_index(endpoint1, "endpoint1", outcome_categories)
  q <- category_index(endpoint2, "endpoint2", outcome_categories)
  bits <- as.vector(outer(2L * p, q, `+`))
  as.integer(sum(2^unique(bits)))
}

#' The single regions and outcomes, labelled
#'
#' `region_labels()` gives the nine single-region masks of two endpoints,
#' named `"above/above"`, `"above/between"`, ... `"below/below"` (endpoint 1,
#' then endpoint 2); `outcome_labels()` the four single outcomes of a future
#' trial, named `"success/success"` ... `"failure/failure"`. They are the
#' default `regions` of the region functions.
#'
#' @return A named integer vector of masks.
#' @examples
#' region_labels()
#' outcome_labels()
#' @export
region_labels <- function() single_masks(region_categories)

#' @rdname region_labels
#' @export
outcome_labels <- function() single_masks(outcome_categories)

single_masks <- function(categories) {
  k <- length(categories)
  grid <- expand.grid(q = seq_len(k) - 1L, p = seq_len(k) - 1L)
  masks <- as.integer(2^(k * grid$p + grid$q))
  names(masks) <- paste(categories[grid$p + 1L], categories[grid$q + 1L], sep = "/")
  masks
}

category_index <- function(x, arg, categories) {
  allowed <- c(categories, "any")
  if (!is.character(x) || length(x) == 0 || anyNA(x) || !all(x %in% allowed)) {
    stop(sprintf("`%s` must name categories among %s.", arg,
                 paste0('"', allowed, '"', collapse = ", ")), call. = FALSE)
  }
  if ("any" %in% x) x <- categories
  match(unique(x), categories) - 1L
}

# Validates a set of region masks (one per result column) and labels them:
# names given by the user are kept; unnamed masks are labelled by the single
# regions they contain, joined by "|".
check_regions <- function(regions, arg, singles) {
  if (!is.numeric(regions) || length(regions) == 0 || anyNA(regions) ||
      any(regions != round(regions)) || any(regions < 0) ||
      any(regions > sum(singles))) {
    stop(sprintf("`%s` must be region masks: whole numbers from 0 to %d, one per column.",
                 arg, sum(singles)), call. = FALSE)
  }
  given <- names(regions)
  regions <- as.integer(regions)
  labels <- vapply(regions, function(mask) {
    inside <- bitwAnd(mask, singles) != 0L
    if (!any(inside)) "none" else paste(names(singles)[inside], collapse = "|")
  }, "")
  if (!is.null(given)) labels[given != ""] <- given[given != ""]
  names(regions) <- labels
  regions
}
