# Argument checks shared by the user functions. Each check names the argument
# and says what was expected, so that a failing call explains itself.

`%||%` <- function(x, y) if (is.null(x)) y else x

stop_arg <- function(arg, ...) {
  stop(sprintf("`%s` %s", arg, paste0(...)), call. = FALSE)
}

check_number_vector <- function(x, arg, lower = -Inf, upper = Inf,
                                lower_open = FALSE, allow_inf = TRUE,
                                what = "numbers") {
  if (!is.numeric(x) || is.object(x)) {
    stop_arg(arg, "must be a numeric vector, not ", describe_type(x), ".")
  }
  if (anyNA(x)) stop_arg(arg, "must not contain NA or NaN.")
  if (!allow_inf && any(is.infinite(x))) stop_arg(arg, "must contain finite ", what, ".")
  bad <- if (lower_open) x <= lower else x < lower
  bad <- bad | x > upper
  if (any(bad)) {
    stop_arg(arg, "must contain ", what, "; element ", which(bad)[1], " is ",
             format(x[which(bad)[1]]), ".")
  }
  invisible(as.double(x))
}

check_positive <- function(x, arg, allow_inf = FALSE) {
  check_number_vector(x, arg, lower = 0, lower_open = TRUE, allow_inf = allow_inf,
                      what = "positive numbers")
}

check_nonnegative <- function(x, arg, allow_inf = FALSE) {
  check_number_vector(x, arg, lower = 0, allow_inf = allow_inf,
                      what = "non-negative numbers")
}

check_probability <- function(x, arg) {
  check_number_vector(x, arg, lower = 0, upper = 1, what = "probabilities in [0, 1]")
}

check_threshold <- function(x, arg) check_number_vector(x, arg, what = "numbers")

# A single whole number in [lower, .Machine$integer.max], returned as integer.
check_count <- function(x, arg, lower = 0L) {
  ok <- is.numeric(x) && length(x) == 1 && !is.na(x) && is.finite(x) &&
    x == round(x) && x >= lower && x <= .Machine$integer.max
  if (!ok) stop_arg(arg, "must be a single whole number of at least ", lower, ".")
  as.integer(x)
}

check_scalar <- function(x, arg, lower = -Inf, upper = Inf, allow_inf = TRUE) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x)) {
    stop_arg(arg, "must be a single number.")
  }
  check_number_vector(x, arg, lower = lower, upper = upper, allow_inf = allow_inf,
                      what = sprintf("a number in [%s, %s]", lower, upper))
}

check_choice <- function(x, arg, choices) {
  if (!is.character(x) || length(x) < 1 || !(x[1] %in% choices)) {
    stop_arg(arg, "must be one of ", paste0('"', choices, '"', collapse = ", "), ".")
  }
  x[1]
}

describe_type <- function(x) {
  if (is.null(x)) "NULL" else if (is.object(x)) class(x)[1] else typeof(x)
}

# Recycles named per-scenario arguments to their common length: each must
# hold 1 value or n values, n being the longest (0 when any is empty).
recycle_scenarios <- function(args) {
  lengths <- vapply(args, length, 0L)
  n <- if (any(lengths == 0L)) 0L else max(lengths)
  for (arg in names(args)) {
    len <- lengths[[arg]]
    if (len != 1L && len != n) {
      stop(sprintf("`%s` has length %d; give 1 value or one per scenario (%d).",
                   arg, len, n), call. = FALSE)
    }
    args[[arg]] <- rep_len(as.double(args[[arg]]), n)
  }
  args
}

# A per-endpoint pair: one value for both endpoints or one for each.
check_endpoint_pair <- function(x, arg, check = check_threshold) {
  check(x, arg)
  if (!length(x) %in% c(1L, 2L)) {
    stop_arg(arg, "must hold 1 value (both endpoints) or 2 (endpoint 1, endpoint 2).")
  }
  rep_len(as.double(x), 2L)
}

# A matrix of per-scenario rows with `ncol` columns; a plain vector of that
# length is one scenario.
check_row_matrix <- function(x, arg, ncol, check = check_number_vector) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.null(dim(x))) {
    if (length(x) != ncol) {
      stop_arg(arg, "must be a matrix with ", ncol, " columns or a vector of length ", ncol, ".")
    }
    x <- matrix(x, nrow = 1)
  }
  if (length(dim(x)) != 2 || ncol(x) != ncol) {
    stop_arg(arg, "must be a matrix with ", ncol, " columns.")
  }
  check(as.vector(x), arg)
  storage.mode(x) <- "double"
  dimnames(x) <- NULL
  x
}
