# Region masks: users name regions, the routines take bit sets. Masks carry
# a class of their kind (region masks of two endpoints' differences, outcome
# masks of a future trial), so that a mask of one kind is refused where the
# other is expected; plain whole numbers stay accepted as bit sets.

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
#' Masks combine with `c()` (several result columns, names kept) and with
#' `|` or `+` (the union of their regions: a region in both counts once) and
#' `&` (the regions they share). A region mask is refused where an outcome
#' mask is expected, and the reverse; a plain whole number is taken as a bit
#' mask of either kind, for users who write bits themselves.
#'
#' @param endpoint1,endpoint2 Character vectors of categories of each
#'   endpoint: any of `"above"`, `"between"`, `"below"`, or `"any"` for all
#'   three. The mask covers every combination of a category of endpoint 1
#'   with one of endpoint 2.
#' @return A region mask: an integer bit mask of class
#'   `corvantelis_region_mask`, bit `3 * p + q` set for category `p` of
#'   endpoint 1 and `q` of endpoint 2 (0 above, 1 between, 2 below).
#' @seealso [region_labels()] for the default set of nine single regions.
#' @examples
#' region_mask("above", "above")          # both endpoints above theta_upper
#' region_mask("above", "any")            # endpoint 1 above, endpoint 2 anywhere
#' region_mask(c("above", "between"), "below")
#' # endpoint 1 above or endpoint 2 above (region above/above counted once)
#' region_mask("above", "any") | region_mask("any", "above")
#' @export
region_mask <- function(endpoint1 = "any", endpoint2 = "any") {
  p <- category_index(endpoint1, "endpoint1", region_categories)
  q <- category_index(endpoint2, "endpoint2", region_categories)
  bits <- as.vector(outer(3L * p, q, `+`))
  new_masks(as.integer(sum(2^unique(bits))), "region")
}

#' Name outcomes of a future trial with two binary endpoints
#'
#' A future trial succeeds on an endpoint when its observed difference of
#' response proportions exceeds that endpoint's threshold. `outcome_mask()`
#' turns a description such as "success on endpoint 1, whatever endpoint 2"
#' into the bit mask that [pred_regions_binary2()] takes. Outcome masks
#' combine like region masks (see [region_mask()]).
#'
#' @param endpoint1,endpoint2 Character vectors, any of `"success"`,
#'   `"failure"`, or `"any"` for both.
#' @return An outcome mask: an integer bit mask of class
#'   `corvantelis_outcome_mask` over the four outcomes: bit 0 success on both,
#'   bit 1 success on endpoint 1 only, bit 2 on endpoint 2 only, bit 3 neither.
#' @examples
#' outcome_mask("success", "success")
#' outcome_mask("success", "any")
#' @export
outcome_mask <- function(endpoint1 = "any", endpoint2 = "any") {
  p <- category_index(endpoint1, "endpoint1", outcome_categories)
  q <- category_index(endpoint2, "endpoint2", outcome_categories)
  bits <- as.vector(outer(2L * p, q, `+`))
  new_masks(as.integer(sum(2^unique(bits))), "outcome")
}

#' The single regions and outcomes, labelled
#'
#' `region_labels()` gives the nine single-region masks of two endpoints,
#' named `"above/above"`, `"above/between"`, ... `"below/below"` (endpoint 1,
#' then endpoint 2); `outcome_labels()` the four single outcomes of a future
#' trial, named `"success/success"` ... `"failure/failure"`. They are the
#' default `regions` of the region functions.
#'
#' @return A named vector of region masks or outcome masks.
#' @examples
#' region_labels()
#' outcome_labels()
#' @export
region_labels <- function() single_masks(region_categories, "region")

#' @rdname region_labels
#' @export
outcome_labels <- function() single_masks(outcome_categories, "outcome")

single_masks <- function(categories, kind) {
  k <- length(categories)
  grid <- expand.grid(q = seq_len(k) - 1L, p = seq_len(k) - 1L)
  masks <- as.integer(2^(k * grid$p + grid$q))
  names(masks) <- paste(categories[grid$p + 1L], categories[grid$q + 1L], sep = "/")
  new_masks(masks, kind)
}

mask_classes <- c(region = "corvantelis_region_mask", outcome = "corvantelis_outcome_mask")

new_masks <- function(bits, kind) structure(bits, class = mask_classes[[kind]])

# "region", "outcome", or NA for a plain number.
mask_kind <- function(x) {
  kind <- names(mask_classes)[vapply(mask_classes, inherits, NA, x = x)]
  if (length(kind) == 0) NA_character_ else kind
}

# The kind shared by masks that are put together; plain numbers fit either.
# `call` is the user's expression, for masks combined outside the functions.
common_mask_kind <- function(masks, call) {
  kinds <- unique(stats::na.omit(vapply(masks, mask_kind, "")))
  if (length(kinds) > 1) {
    abort("Region masks and outcome masks cannot be combined.", "mask", user_call() %||% call)
  }
  kinds
}

# The call of a mask method as the user wrote it: the generic, not the method.
generic_call <- function(call, generic) {
  call[[1]] <- as.name(generic)
  call
}

#' @export
c.corvantelis_region_mask <- function(...) combine_masks(list(...), generic_call(sys.call(), "c"))

#' @export
c.corvantelis_outcome_mask <- function(...) combine_masks(list(...), generic_call(sys.call(), "c"))

combine_masks <- function(masks, call) {
  kind <- common_mask_kind(masks, call)
  new_masks(unlist(lapply(masks, function(m) {
    if (is.object(m)) unclass(m) else m
  })), kind)
}

#' @export
`[.corvantelis_region_mask` <- function(x, i) new_masks(unclass(x)[i], "region")

#' @export
`[.corvantelis_outcome_mask` <- function(x, i) new_masks(unclass(x)[i], "outcome")

# Masks are sets of regions: `|` and `+` give the union, `&` the intersection.
#' @export
Ops.corvantelis_region_mask <- function(e1, e2) {
  mask_ops(.Generic, e1, if (!missing(e2)) e2, generic_call(sys.call(), .Generic))
}

#' @export
Ops.corvantelis_outcome_mask <- function(e1, e2) {
  mask_ops(.Generic, e1, if (!missing(e2)) e2, generic_call(sys.call(), .Generic))
}

mask_ops <- function(op, e1, e2, call) {
  kind <- common_mask_kind(list(e1, e2), call)
  a <- as.integer(unclass(e1))
  b <- as.integer(unclass(e2))
  if (op %in% c("==", "!=")) return(get(op)(a, b))
  if (!op %in% c("|", "+", "&") || is.null(e2)) {
    abort(sprintf("Masks combine with `|` or `+` (union) and `&` (intersection), not `%s`.", op),
          "mask", user_call() %||% call)
  }
  bits <- if (op == "&") bitwAnd(a, b) else bitwOr(a, b)
  names(bits) <- if (length(a) == length(bits)) names(e1) else names(e2)
  new_masks(bits, kind)
}

#' @export
print.corvantelis_region_mask <- function(x, ...) print_masks(x, "region masks")

#' @export
print.corvantelis_outcome_mask <- function(x, ...) print_masks(x, "outcome masks")

# A mask is its own summary: the summaries of base R would take it for numbers.
#' @export
summary.corvantelis_region_mask <- function(object, ...) object

#' @export
summary.corvantelis_outcome_mask <- function(object, ...) object

print_masks <- function(x, title) {
  cat("<", title, ">\n", sep = "")
  print(unclass(x))
  invisible(x)
}

category_index <- function(x, arg, categories) {
  allowed <- c(categories, "any")
  if (!is.character(x) || length(x) == 0 || anyNA(x) || !all(x %in% allowed)) {
    stop_arg(arg, "must name categories among ", paste0('"', allowed, '"', collapse = ", "), ".")
  }
  if ("any" %in% x) x <- categories
  match(unique(x), categories) - 1L
}

# Validates a set of masks (one per result column) of the kind of `singles`
# and labels them: names given by the user are kept; unnamed masks are
# labelled by the single regions they contain, joined by "|".
check_regions <- function(regions, arg, singles) {
  kind <- mask_kind(singles)
  given_kind <- mask_kind(regions)
  if (!is.na(given_kind) && given_kind != kind) {
    stop_arg(arg, "holds ", given_kind, " masks, from ", given_kind, "_mask() or ", given_kind,
             "_labels(); this function takes ", kind, " masks, from ", kind, "_mask().",
             class = "mask")
  }
  bits <- unclass(regions)
  singles <- unclass(singles)
  if (!is.numeric(bits) || length(bits) == 0 || anyNA(bits) || any(bits != round(bits)) ||
      any(bits < 0) || any(bits > sum(singles))) {
    stop_arg(arg, "must be ", kind, " masks: whole numbers from 0 to ", sum(singles),
             ", one per column.")
  }
  given <- names(bits)
  regions <- as.integer(bits)
  labels <- vapply(regions, function(mask) {
    inside <- bitwAnd(mask, singles) != 0L
    if (!any(inside)) "none" else paste(names(singles)[inside], collapse = "|")
  }, "")
  if (!is.null(given)) labels[given != ""] <- given[given != ""]
  names(regions) <- labels
  regions
}
