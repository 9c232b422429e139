# Argument checks shared by the user functions. Each check names the argument
# and says what was expected, so that a failing call explains itself; the
# error reports the user's call (see conditions.R).

`%||%` <- function(x, y) if (is.null(x)) y else x

stop_arg <- function(arg, ..., class = "argument", call = user_call()) {
  abort(sprintf("`%s` %s", arg, paste0(...)), class, call)
}

# `allow_na` admits NA and NaN, for per-scenario arguments whose scenarios
# with NA give NA (a vector of logical NA counts as numeric then, as in R's
# own distribution functions).
check_number_vector <- function(x, arg, lower = -Inf, upper = Inf,
                                lower_open = FALSE, allow_inf = TRUE,
                                what = "numbers", allow_na = FALSE) {
  if (allow_na && is.logical(x) && !is.object(x) && all(is.na(x))) x <- as.double(x)
  if (!is.numeric(x) || is.object(x)) {
    stop_arg(arg, "must be a numeric vector, not ", describe_type(x), ".")
  }
  if (!allow_na && anyNA(x)) stop_arg(arg, "must not contain NA or NaN.")
  if (!allow_inf && any(is.infinite(x))) stop_arg(arg, "must contain finite ", what, ".")
  bad <- if (lower_open) x <= lower else x < lower
  bad <- which(bad | x > upper)
  if (length(bad) > 0) {
    stop_arg(arg, "must contain ", what, "; element ", bad[1], " is ", format(x[bad[1]]), ".")
  }
  invisible(as.double(x))
}

# An argument of one value per scenario (or data set) is a plain vector (a
# one-dimensional array, as tapply() gives, is one): a matrix, array or
# data frame would be taken row by row by the recycling and reach the
# computations in pieces.
check_plain_vector <- function(x, arg, unit = "scenario") {
  if (is.data.frame(x) || (length(dim(x)) >= 2 && !is.list(x))) {
    stop_arg(arg, "must be a vector with one value per ", unit, ", not ",
             if (is.data.frame(x)) "a data frame" else "a matrix or array", ".")
  }
}

# Per-scenario arguments of one number each, in a named list: plain vectors
# (a matrix would be taken row by row, its columns left over), recycled to
# one value per scenario.
recycle_plain <- function(args) {
  for (arg in names(args)) check_plain_vector(args[[arg]], arg)
  recycle_scenarios(args)
}

check_positive <- function(x, arg, allow_inf = FALSE, allow_na = FALSE) {
  check_number_vector(x, arg, lower = 0, lower_open = TRUE, allow_inf = allow_inf,
                      what = "positive numbers", allow_na = allow_na)
}

check_nonnegative <- function(x, arg, allow_inf = FALSE, allow_na = FALSE) {
  check_number_vector(x, arg, lower = 0, allow_inf = allow_inf,
                      what = "non-negative numbers", allow_na = allow_na)
}

check_probability <- function(x, arg, allow_na = FALSE) {
  check_number_vector(x, arg, lower = 0, upper = 1, what = "probabilities in [0, 1]",
                      allow_na = allow_na)
}

check_finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)

check_threshold <- function(x, arg, allow_na = FALSE) {
  check_number_vector(x, arg, what = "numbers", allow_na = allow_na)
}

# Upper thresholds must not lie below the lower ones (element by element;
# elements with NA are left to the scenario rule).
check_threshold_order <- function(upper, lower, unit = "element") {
  below <- which(upper < lower)
  if (length(below) > 0) {
    i <- below[1]
    stop_arg("theta_upper", "must not lie below `theta_lower`; ", unit, " ", i, " has ",
             format(upper[i]), " < ", format(lower[i]), ".")
  }
}

# A single whole number in [lower, .Machine$integer.max], returned as integer.
check_count <- function(x, arg, lower = 0L) {
  number <- is.numeric(x) && !is.object(x) && length(x) == 1  # a mask is no count
  ok <- number && !is.na(x) && is.finite(x) && x == round(x) && x >= lower &&
    x <= .Machine$integer.max
  if (!ok && number && isTRUE(x > .Machine$integer.max)) {
    stop_arg(arg, "must be a single whole number from ", lower, " to ", .Machine$integer.max,
             "; it is ", format(x), ".")
  }
  if (!ok) stop_arg(arg, "must be a single whole number of at least ", lower, not_numeric(x), ".")
  as.integer(x)
}

check_scalar <- function(x, arg, lower = -Inf, upper = Inf, allow_inf = TRUE) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x)) {
    stop_arg(arg, "must be a single number", not_numeric(x), ".")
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
  if (is.character(x) && length(x) > 0 && !is.object(x)) {
    return(sprintf("text (%s%s)", encodeString(x[1], quote = "\""), if (length(x) > 1) ", ..." else ""))
  }
  if (is.null(x)) "NULL" else if (is.object(x)) class(x)[1] else typeof(x)
}

# ", not text (\"40\")" for a value that is not a number, so that a message
# says what it received; "" for numbers.
not_numeric <- function(x) {
  plain_na <- is.logical(x) && length(x) > 0 && all(is.na(x))
  if ((is.numeric(x) && !is.object(x)) || plain_na) "" else paste0(", not ", describe_type(x))
}

# The one recycling rule of per-scenario arguments. A vector holds one
# scenario per element, a matrix one per row; each argument holds 1 scenario,
# used for every result, or n, n being the largest count; as in R's own
# vectorised functions, any empty argument makes no scenarios. `sizes` is a
# named vector of scenario counts; the result gives, for each argument, the
# index of its scenario for every result.
scenario_index <- function(sizes, hint = "") {
  n <- if (length(sizes) == 0 || any(sizes == 0L)) 0L else max(sizes)
  bad <- which(n > 0 & !sizes %in% c(1L, n))
  if (length(bad) > 0) {
    arg <- names(sizes)[bad[1]]
    abort(sprintf("`%s` has %d scenarios; give 1 or one per scenario (%d)%s.",
                  arg, sizes[[bad[1]]], n, hint), "length")
  }
  lapply(sizes, function(size) rep_len(seq_len(size), n))
}

# Recycles named per-scenario arguments (numeric vectors and matrices) to
# their common number of scenarios. The result remembers which scenarios hold
# an NA and the names the results take: those of the first argument that has
# one name (or row name) per scenario, as R's own vectorised functions do.
recycle_scenarios <- function(args, hint = "") {
  index <- scenario_index(vapply(args, NROW, 0L), hint)
  n <- length(index[[1]] %||% integer(0))
  recycled <- Map(function(x, i) {
    if (NROW(x) == n) {
      if (is.matrix(x)) x else as.double(x)
    } else {
      if (is.matrix(x)) x[i, , drop = FALSE] else as.double(x)[i]
    }
  }, args, index)
  missing <- logical(n)
  for (x in recycled) missing <- missing | (if (is.matrix(x)) rowSums(is.na(x)) > 0 else is.na(x))
  labels <- NULL
  for (x in args) {
    labels <- if (is.matrix(x)) rownames(x) else names(x)
    if (!is.null(labels) && NROW(x) == n) break
    labels <- NULL
  }
  structure(recycled, missing = missing, labels = labels)
}

# Runs fun on the scenarios of `p` (from recycle_scenarios()) that hold no NA
# and returns its vector or matrix (one element or row per scenario) with NA
# in the places of the others, named after the per-scenario arguments.
# Scenarios with NA never reach the routines, so they draw no random numbers:
# the other scenarios' results are those of the same call without them.
per_scenario <- function(p, fun) {
  keep <- !attr(p, "missing")
  complete <- if (all(keep)) p else lapply(p, function(x) {
    if (is.matrix(x)) x[keep, , drop = FALSE] else x[keep]
  })
  result <- fun(complete)
  if (!all(keep)) {
    if (is.matrix(result)) {
      full <- matrix(NA_real_, length(keep), ncol(result),
                     dimnames = list(NULL, colnames(result)))
      full[keep, ] <- result
    } else {
      full <- rep(NA_real_, length(keep))
      full[keep] <- result
    }
    result <- full
  }
  labels <- attr(p, "labels")
  if (!is.null(labels)) {
    if (is.matrix(result)) rownames(result) <- labels else names(result) <- labels
  }
  result
}

# A per-endpoint pair: one value for both endpoints or one for each.
check_endpoint_pair <- function(x, arg, check = check_threshold) {
  check(x, arg)
  if (!length(x) %in% c(1L, 2L)) {
    stop_arg(arg, "must hold 1 value (both endpoints) or 2 (endpoint 1, endpoint 2).",
             class = "length")
  }
  rep_len(as.double(x), 2L)
}

# A matrix of per-scenario rows with `ncol` columns; a plain vector of that
# length is one scenario. Row names are kept, to name the results.
check_row_matrix <- function(x, arg, ncol, check = check_number_vector) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.null(dim(x))) {
    if (length(x) != ncol) {
      stop_arg(arg, "must be a matrix with ", ncol, " columns or a vector of length ", ncol, ".",
               class = "length")
    }
    x <- matrix(x, nrow = 1)
  }
  if (length(dim(x)) != 2 || ncol(x) != ncol) {
    stop_arg(arg, "must be a matrix with ", ncol, " columns.", class = "length")
  }
  check(as.vector(x), arg)
  storage.mode(x) <- "double"
  dimnames(x) <- if (!is.null(rownames(x))) list(rownames(x), NULL)
  x
}

# The arguments of a call of a user function, checked before anything else:
# arguments that the function does not have reach it through `...` and are
# refused by name (with the closest argument it has), and every argument
# without a default must be given. Call it first, as check_call(...), from a
# function whose last formal is `...`.
check_call <- function(...) {
  fun <- sys.function(-1)
  env <- parent.frame()
  formals <- formals(fun)
  names <- setdiff(names(formals), "...")
  if (...length() > 0) {
    given <- names(substitute(list(...)))[-1] %||% rep("", ...length())
    unknown <- given[nzchar(given)]
    if (length(unknown) == 0) {
      abort(sprintf("%d argument%s more than the function takes (%s) %s given.", ...length(),
                    if (...length() > 1) "s" else "", paste0("`", names, "`", collapse = ", "),
                    if (...length() > 1) "were" else "was"), "argument")
    }
    refuse_partial_name(unknown[1], names[startsWith(names, unknown[1])])
    distance <- utils::adist(unknown[1], names)
    guess <- if (min(distance) <= max(2, nchar(unknown[1]) %/% 3)) {
      sprintf(" Did you mean `%s`?", names[which.min(distance)])
    }
    stop_arg(unknown[1], "is not an argument of this function; its arguments are ",
             paste0("`", names, "`", collapse = ", "), ".", guess)
  }
  check_required(fun = fun, env = env)
}

# A name given for an argument that is only the start of the names in
# `candidates` (R matches a partial name before `...` when it starts one
# argument, and stops with "argument 2 matches multiple formal arguments"
# when it starts several; after `...` it matches none).
refuse_partial_name <- function(name, candidates) {
  if (length(candidates) == 0) return(invisible(NULL))
  stop_arg(name, "is the start of ", if (length(candidates) > 1) "several argument names, " else
           "the argument name ", paste0("`", candidates, "`", collapse = ", "),
           "; give the whole name.", class = "partial")
}

# Arguments that a shared verb (decide(), oc(), ppos()) took through `...`
# for the family's function `fun`, whose names R would match partially to
# several of its arguments: refused, naming them, before R's matching stops
# the call.
check_partial_names <- function(given, fun) {
  formals <- names(formals(fun))
  before_dots <- formals[seq_len(match("...", formals, nomatch = length(formals) + 1L) - 1L)]
  # As R does, a partial name matches among the arguments not given whole.
  open <- setdiff(before_dots, given)
  for (name in given[nzchar(given) & !given %in% formals]) {
    candidates <- open[startsWith(open, name)]
    if (length(candidates) > 1) refuse_partial_name(name, candidates)
  }
}

# Calls the family's function `fun` with the design and the arguments a
# shared verb took through `...` (a list).
call_family <- function(fun, design, args) {
  check_partial_names(names(args) %||% character(0), fun)
  do.call(fun, c(list(design), args), quote = TRUE)
}

# Arguments of the user function `fun` running in `env` that must be given:
# `names`, by default every argument without a default. Call it first, as
# check_required(), from a user function without `...` (check_call() does it
# for the others), so that a left-out argument is named before anything
# uses it.
check_required <- function(names = NULL, fun = sys.function(-1), env = parent.frame()) {
  formals <- formals(fun)
  if (is.null(names)) {
    names <- setdiff(names(formals), "...")
    names <- names[vapply(formals[names], function(d) identical(d, quote(expr = )), NA)]
  }
  for (name in names) {
    if (eval(call("missing", as.name(name)), env)) {
      stop_arg(name, "is missing, and it has no default.", class = "missing")
    }
  }
}

# A single TRUE or FALSE.
check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    stop_arg(arg, "must be TRUE or FALSE", not_numeric(x), ".")
  }
  x
}
