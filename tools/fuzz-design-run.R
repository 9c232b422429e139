# Runs one call of the design-layer fuzzer and says how it ended: what the
# child process of tools/fuzz-design.R does with every call, and what the
# fuzzer's own tests check. Needs tools/fuzz-design-calls.R.
#
# A call ends in one of these outcomes; the ones marked * are findings:
#   value                  a result, checked for NA and for OC rows
#   classed error          a corvantelis_error that names an argument of the call
#   rejected by R          R refused the call before any function of the package
#                          ran (see fuzz_rejected_by_r below)
#   time limit             the call was stopped by the elapsed time limit
#   NA from NA input       a result with NA from arguments holding NA or NaN
#   * unclassed error      an error that is not a corvantelis_error
#   * error naming no argument
#                          a corvantelis_error whose message names none of the
#                          arguments the call gave; `...` counts for a function
#                          that has it, and an error of class
#                          corvantelis_error_missing or corvantelis_error_combination
#                          may name an argument the call left out (it asks for it)
#   * NA without a warning a result holding NA although no argument held NA,
#                          and no warning said why
#   * OC rows not summing to 1
#                          an OC table whose Go, Consider and No-Go do not sum
#                          to 1 within 1e-9, or a probability outside [0, 1]
#   * memory above the bound
#                          peak resident memory of the call above the bound of
#                          fuzz_memory_bound(), or an allocation that failed under
#                          the child's memory limit
#   * time limit as interrupt
#                          the time limit reached the caller as an interrupt,
#                          which tryCatch(error = ) does not catch
# The parent adds the findings of killed children: crash and hang.
#
# Calls that R itself rejects before the package runs. These are errors of
# R, not of the package; they are counted apart, by reason:
#   - "unused argument": a function without `...` (boundary_looks(),
#     mix_beta(), the time-to-event truths, ...) called with
#     an argument it does not have. R matches arguments to formals before the
#     body runs. (Functions with `...` refuse such arguments themselves, with
#     a corvantelis_error.)
#   - the dispatch argument of a generic of base R or ggplot2 (print,
#     summary, format, as.data.frame, plot, autoplot, mean, quantile, rbind)
#     that is not an object of the package: a method of base R or ggplot2
#     runs, and no method of the package is chosen. mean(), quantile(),
#     rbind() and autoplot() of objects of the package without such a method
#     reach base R's or ggplot2's methods the same way. (An object of the
#     package that reaches base R's print, summary, format, as.data.frame or
#     plot, for want of a method of its own, is an unclassed error; see
#     fuzz_package_object() for which objects the package answers for.)
#   - the dispatch argument of such a generic left out: R then dispatches on
#     another argument, and the method chosen finds its first argument
#     missing ("argument "object" is missing, with no default").
#   - such a generic called with no object of the package at all: it is not
#     run (base R alone; R 4.2's rbind() of a symbol even crashes R), and
#     results that base R's method builds from objects of the package (as
#     rbind() of a boundary and a number) are base R's, whatever their print
#     says.
# They are recognised by the call stack when the error is signalled: no
# function of the package's namespace is on it.

`%||%` <- function(x, y) if (is.null(x)) y else x

fuzz_outcomes <- c("value", "classed error", "rejected by R", "time limit", "NA from NA input")
fuzz_finding_kinds <- c("crash", "hang", "unclassed error", "error naming no argument",
                        "NA without a warning", "OC rows not summing to 1",
                        "memory above the bound", "time limit as interrupt")

# An environment in which the fixtures are built when first used.
fuzz_fixture_env <- function(fixtures = fuzz_design_fixtures()) {
  env <- new.env(parent = globalenv())
  for (name in names(fixtures)) {
    do.call(delayedAssign, list(name, fixtures[[name]], env, env))
  }
  env
}

# Resident memory of this process in MB: now (VmRSS) and the peak since the
# last reset (VmHWM). Linux only; NA elsewhere.
fuzz_memory_mb <- function(field = c("VmRSS", "VmHWM")) {
  field <- match.arg(field)
  status <- tryCatch(readLines("/proc/self/status"), error = function(e) character(0))
  line <- grep(paste0("^", field, ":"), status, value = TRUE)
  if (length(line) != 1) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Resets the peak resident memory (VmHWM) to the current one.
fuzz_reset_peak <- function() {
  invisible(tryCatch(cat("5", file = "/proc/self/clear_refs"), error = function(e) NULL))
}

# Whether a function of the package is on the call stack of the caller.
fuzz_package_on_stack <- function() {
  ns <- asNamespace("Corvantelis")
  for (i in seq_len(sys.nframe())) {
    env <- environment(sys.function(i))
    if (!is.null(env) && identical(topenv(env), ns)) return(TRUE)
  }
  FALSE
}

# The reason R rejected a call before the package ran (see the list above).
fuzz_rejected_by_r <- function(message) {
  if (grepl("unused argument", message)) return("unused argument")
  if (grepl("is missing, with no default", message)) return("dispatch argument left out")
  "a method of base R or ggplot2, not of the package"
}

# Whether an error message names one of `names` as `name`, `name[...]`,
# `name$...` or `name[[...]]`.
fuzz_names_argument <- function(message, names) {
  names <- names[nzchar(names)]
  if (length(names) == 0) return(FALSE)
  pattern <- paste0("`(", paste(gsub("([.\\\\|()\\[{^$*+?])", "\\\\\\1", names), collapse = "|"),
                    ")([`[$]|\\[\\[)")
  grepl(pattern, message)
}

# Whether x holds NA anywhere in its data: atomic vectors, list elements and
# data frame columns, recursively, leaving out the `skip` elements.
fuzz_has_na <- function(x, skip = character(0)) {
  if (is.null(x) || is.function(x) || is.environment(x) || is.language(x)) return(FALSE)
  if (inherits(x, c("ggplot", "gg"))) return(FALSE)
  if (is.atomic(x)) return(anyNA(x))
  if (is.list(x)) {
    keep <- if (is.null(names(x))) rep(TRUE, length(x)) else !(names(x) %in% skip)
    for (k in which(keep)) if (fuzz_has_na(x[[k]], skip)) return(TRUE)
  }
  FALSE
}

# The part of a result in which NA would be silent: results hold NA by
# design where a quantity does not apply, and say so in their print.
#   - se_*, and se, lower, upper of plot data: Monte Carlo standard errors and
#     their intervals, for exact OC;
#   - columns that echo an argument the call left out, or one it does not
#     use (hazard_c of a single-arm trial, n_c = 0, as documented);
#   - OC tables: the probabilities of Go, Consider, No-Go and conflict are
#     always checked; the other probabilities and the expected sample size
#     only for designs that have them in some row (a design without looks has
#     no probability of stopping, and rbind() fills it with NA);
#     p_short_of_target is NA for an analysis at a fixed time;
#   - sample-size searches: n_t and the search's table are NA when no size in
#     the range meets the targets (documented, and said by print());
#   - decisions at a look: `efficacy` is NA at a look without an efficacy rule;
#   - boundaries and reports of single-arm designs: `x_c`, `n_c` (no control arm);
#   - as.data.frame() of a design: `reference` of a two-arm design;
#   - as.data.frame() of a design's report (columns section, item, value):
#     `value` of its OC rows, and the OC columns of its other rows.
fuzz_na_relevant <- function(x, absent = character(0)) {
  if (inherits(x, c("corvantelis_sample_size", "gg", "ggplot"))) return(NULL)
  if (is.data.frame(x) && all(c("section", "item", "value") %in% names(x))) {
    return(unclass(x)[c("section", "item")])
  }
  if (is.data.frame(x)) {
    keep <- !grepl("^se_", names(x)) & !(names(x) %in% c("se", "lower", "upper")) &
      !(names(x) %in% c("p_short_of_target", "efficacy", "reference", "x_c", "n_c", absent))
    columns <- unclass(x)[keep]
    if (inherits(x, "corvantelis_oc")) {
      core <- c("p_go", "p_consider", "p_no_go", "p_conflict")
      extra <- setdiff(names(columns)[grepl("^p_", names(columns)) |
                                        names(columns) == "expected_n"], core)
      design <- if (is.null(x$design)) rep("", nrow(x)) else x$design
      applies <- lapply(columns[extra], function(v) !ave(is.na(v), design, FUN = all))
      columns <- c(columns[intersect(core, names(columns))],
                   Map(function(v, a) v[a], columns[extra], applies))
    }
    return(columns)
  }
  if (is.list(x)) {
    return(lapply(unclass(x), fuzz_na_relevant, absent = absent))
  }
  x
}

# Rows of an OC table whose Go, Consider and No-Go do not sum to 1 within
# `tolerance`, or that hold a probability outside [0, 1]; NA rows are left
# to the NA check.
fuzz_bad_oc_rows <- function(x, tolerance = 1e-9) {
  if (!inherits(x, "corvantelis_oc") || !all(c("p_go", "p_consider", "p_no_go") %in% names(x))) {
    return(integer(0))
  }
  p <- cbind(x$p_go, x$p_consider, x$p_no_go)
  probs <- as.matrix(as.data.frame(x)[grepl("^p_", names(x))])
  sums <- rowSums(p)
  bad <- abs(sums - 1) > tolerance | rowSums(probs < 0 | probs > 1, na.rm = TRUE) > 0
  which(!is.na(sums) & bad)
}

# The package's own estimate of the memory of a request: it logs the
# estimates it makes before work (reset_memory_estimate() clears the log,
# last_memory_estimate()$peak is the largest since, in bytes). Packages
# without the log give no estimate (NA).
fuzz_estimate_reset <- function() {
  ns <- asNamespace("Corvantelis")
  if (exists("reset_memory_estimate", envir = ns, inherits = FALSE)) {
    get("reset_memory_estimate", ns)()
  }
  invisible(NULL)
}

fuzz_memory_estimate_mb <- function() {
  ns <- asNamespace("Corvantelis")
  if (!exists("last_memory_estimate", envir = ns, inherits = FALSE)) return(NA_real_)
  peak <- tryCatch(get("last_memory_estimate", ns)()$peak, error = function(e) NA_real_)
  if (!is.numeric(peak) || length(peak) != 1 || is.na(peak) || peak <= 0) return(NA_real_)
  peak / 2^20
}

# The bound on the call's peak resident memory above what the process held
# before it, in MB: four times the size of the arguments (as recycled) and
# of the result,
# plus 256 MB (R's own copies, its collector's slack and the allocator's),
# plus twice the package's estimate of the work when it made one. Work that
# grows faster than what goes in and comes out, beyond what the package
# expected, is caught by it.
fuzz_memory_bound <- function(estimate_mb, input_mb, output_mb) {
  4 * (input_mb + output_mb) + 256 + if (is.na(estimate_mb)) 0 else 2 * estimate_mb
}

# Collects garbage until the collector's trigger for vectors is back under
# 128 MB (after a large call it stays high, and the next calls' garbage
# would grow the process up to it before a collection).
fuzz_shrink_heap <- function() {
  for (k in 1:40) {
    if (gc()[2, 4] < 128) break
  }
}

fuzz_size_mb <- function(x) {
  as.numeric(tryCatch(utils::object.size(x), error = function(e) 0)) / 2^20
}

# A result is printed (and a plot built) as a user would see it, when small
# enough to print in the time limit.
fuzz_show <- function(value) {
  if (inherits(value, "ggplot")) return(invisible(ggplot2::ggplot_build(value)))
  small <- is.null(dim(value)) && length(value) <= 1e4 || !is.null(dim(value)) && nrow(value) <= 1e3
  if (is.object(value) && any(grepl("^corvantelis_", class(value))) && small) {
    utils::capture.output(print(value))
  }
  invisible(NULL)
}

# Generics of base R and ggplot2 with methods in the package. A call of one
# reaches the package only when the package has a method for the class of
# the dispatch argument. The package answers for print, summary, format,
# as.data.frame and plot of every object of its own: one of those that falls
# through to base R's method is the package's fault. For mean, quantile,
# rbind and autoplot it answers only where it has methods (mixtures, OC
# tables, the plotted objects): elsewhere base R's or ggplot2's method and
# message are the answer (ggplot2 says which classes autoplot() supports).
fuzz_foreign_generics <- c("print", "summary", "format", "as.data.frame", "plot", "autoplot",
                           "mean", "quantile", "rbind")
fuzz_showing_generics <- c("print", "summary", "format", "as.data.frame", "plot")

# The name of the argument a generic of base R dispatches on (NA for other
# functions); "..1" for rbind().
fuzz_dispatch_argument <- function(call, env) {
  if (!(call$fun %in% fuzz_foreign_generics)) return(NA_character_)
  sub("^\\.\\.\\.$", "..1", names(formals(get(call$fun, env, mode = "function")))[1])
}

# The dispatch argument's value, or NULL when the call leaves it out.
fuzz_dispatch_value <- function(call, env) {
  dispatch <- fuzz_dispatch_argument(call, env)
  if (is.na(dispatch) || !(dispatch %in% names(call$args))) return(NULL)
  tryCatch(eval(call$args[[dispatch]], env), error = function(e) NULL)
}

# Whether the dispatch argument is an object the package answers for with
# this generic: print, summary and format for every object of the package;
# plot and as.data.frame for its designs (with or without looks), rules, OC
# tables and decisions (the objects the issue names), plot also for the
# objects with a plot of their own (boundaries, sample-size searches,
# mixtures, event curves). For the others (targets, single priors, truths,
# accrual rates, reports, masks; as.data.frame() of mixtures and searches)
# base R's method and message are the answer.
fuzz_package_object <- function(call, env) {
  x <- fuzz_dispatch_value(call, env)
  named <- paste0("corvantelis_", c("design", "looks", "rule", "oc", "decision"))
  plotted <- paste0("corvantelis_", c("boundary", "look_boundary", "sample_size", "mix",
                                      "event_curve"))
  if (call$fun == "as.data.frame") return(inherits(x, named))
  if (call$fun == "plot") return(inherits(x, c(named, plotted)))
  call$fun %in% c("print", "summary", "format") && any(startsWith(class(x), "corvantelis_"))
}

# Whether running the call can run the package: always for the package's
# own functions; for a generic of base R, when any argument's class has a
# method of the package (rbind() dispatches on all of them), or when the
# package answers for its dispatch argument (fuzz_package_object()).
fuzz_runs_package <- function(call, env) {
  if (!(call$fun %in% fuzz_foreign_generics)) return(TRUE)
  ns <- asNamespace("Corvantelis")
  for (a in call$args) {
    for (cls in class(tryCatch(eval(a, env), error = function(e) NULL))) {
      method <- utils::getS3method(call$fun, cls, optional = TRUE, envir = ns)
      if (!is.null(method) && identical(topenv(environment(method)), ns)) return(TRUE)
    }
  }
  fuzz_package_object(call, env)
}

# Whether the call runs a function of the package: always for the package's
# own functions; for a generic of base R, when the package has a method for
# the dispatch argument's class.
fuzz_reaches_package <- function(call, env) {
  if (is.na(fuzz_dispatch_argument(call, env))) return(TRUE)
  ns <- asNamespace("Corvantelis")
  for (cls in class(fuzz_dispatch_value(call, env))) {
    method <- utils::getS3method(call$fun, cls, optional = TRUE, envir = ns)
    if (!is.null(method) && identical(topenv(environment(method)), ns)) return(TRUE)
  }
  FALSE
}

# Normalised message, so that the same fault with other numbers is one finding.
fuzz_message_key <- function(message) {
  message <- gsub("[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?", "#", message)
  message <- gsub("\"[^\"]*\"|'[^']*'", "'.'", message)
  substr(gsub("[[:space:]]+", " ", message), 1, 50)
}

# Runs `call` in `env` (fixtures) under an elapsed time limit of `seconds`
# and returns a record: outcome, finding kind (NA when none), error class and
# message, warnings, peak memory and its bound, and the key that tells
# distinct findings apart.
fuzz_design_run <- function(call, env, seconds) {
  expr <- fuzz_design_expr(call)
  for (name in fuzz_fixture_deps(expr)) get(name, env)
  if (!fuzz_runs_package(call, env)) {
    # Base R alone: no method of the package would run (base R's rbind() of
    # a symbol even crashes R 4.2); see the documented list above.
    return(list(index = call$index, id = call$id, fun = call$fun, outcome = "rejected by R",
                kind = NA_character_, reason = "a method of base R or ggplot2, not of the package",
                key = "", warnings = character(0), peak_mb = NA_real_, seconds = 0))
  }
  literal <- Filter(function(a) is.atomic(a) && !is.null(a), call$args)
  input_na <- any(vapply(literal, anyNA, NA))
  values <- lapply(call$args, function(a) {
    if (is.language(a)) tryCatch(eval(a, env), error = function(e) NULL) else a
  })
  # What goes in: the arguments as given, or as recycled to the longest
  # (every number argument one value per scenario or data set).
  numbers <- Filter(function(v) is.numeric(v) && !is.object(v), values)
  recycled_mb <- length(numbers) * max(0, lengths(numbers)) * 8 / 2^20
  input_mb <- max(sum(vapply(values, fuzz_size_mb, 0)), recycled_mb)
  rm(values, numbers)
  if (input_mb > 50) invisible(gc())  # the values just made are not the call's memory
  warnings <- character(0)
  signalled <- new.env()
  signalled$in_package <- NA
  signalled$stage <- "call"
  before_mb <- fuzz_memory_mb("VmRSS")
  fuzz_reset_peak()
  fuzz_estimate_reset()
  set.seed(call$rng)
  started <- Sys.time()
  setTimeLimit(elapsed = seconds, transient = TRUE)
  # The calling handlers sit inside tryCatch(), so that they see the stack
  # where the condition was signalled.
  ended <- tryCatch(
    withCallingHandlers({
      utils::capture.output(value <- eval(expr, env))
      signalled$stage <- "showing the result"
      fuzz_show(value)
      list(value = value)
    },
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    },
    error = function(e) signalled$in_package <- fuzz_package_on_stack()),
    error = function(e) list(error = e), interrupt = function(e) list(interrupt = TRUE))
  setTimeLimit()
  seconds_taken <- as.numeric(Sys.time() - started, units = "secs")
  peak_mb <- fuzz_memory_mb("VmHWM") - before_mb
  estimate_mb <- fuzz_memory_estimate_mb()
  output_mb <- if (is.null(ended$value)) 0 else fuzz_size_mb(ended$value)
  bound_mb <- fuzz_memory_bound(estimate_mb, input_mb, output_mb)
  record <- list(index = call$index, id = call$id, fun = call$fun, outcome = NA_character_,
                 kind = NA_character_, class = NA_character_, message = NA_character_,
                 warnings = warnings, peak_mb = peak_mb, bound_mb = bound_mb,
                 estimate_mb = estimate_mb, seconds = seconds_taken, reason = NA_character_)
  finish <- function(outcome, kind = NA_character_, detail = "") {
    record$outcome <- outcome
    record$kind <- kind
    record$key <- paste(kind, call$fun, detail, sep = " | ")
    record
  }
  over_memory <- !is.na(peak_mb) && peak_mb > bound_mb
  if (over_memory) {
    record$message <- sprintf("peak %.0f MB above what the process held, bound %.0f MB",
                              peak_mb, bound_mb)
  }
  memory_detail <- "peak above the bound"
  if (isTRUE(ended$interrupt)) {
    if (seconds_taken >= seconds * 0.9) return(finish("time limit", "time limit as interrupt"))
    return(finish("unclassed error", "unclassed error", "an interrupt"))
  }
  if (!is.null(ended$error)) {
    e <- ended$error
    message <- conditionMessage(e)
    record$class <- paste(class(e), collapse = "/")
    record$message <- paste(c(message, if (over_memory) record$message), collapse = "; ")
    # A time limit reached inside a handler that turns errors into others
    # (ggplot2's layers) arrives under another message.
    if (grepl("reached (elapsed|CPU) time limit", message) || seconds_taken >= 0.98 * seconds) {
      if (over_memory) return(finish("time limit", "memory above the bound", memory_detail))
      return(finish("time limit"))
    }
    if (grepl("cannot allocate (vector|memory)|std::bad_alloc|memory exhausted", message)) {
      return(finish("unclassed error", "memory above the bound",
                    paste("allocation failed:", fuzz_message_key(message))))
    }
    if (signalled$stage != "call" && !fuzz_reaches_package(call, env)) {
      # The result came from base R's method (rbind() of a boundary and a
      # number, say), with the class of the package on an object the
      # package did not make.
      record$reason <- "a method of base R or ggplot2, not of the package"
      return(finish("rejected by R", detail = record$reason))
    }
    if (signalled$stage != "call") {
      record$message <- paste0(signalled$stage, ": ", message)
      return(finish("unclassed error", "unclassed error",
                    paste(signalled$stage, fuzz_message_key(message))))
    }
    dispatch <- fuzz_dispatch_argument(call, env)
    if (!is.na(dispatch) && !(dispatch %in% names(call$args)) &&
        grepl(sprintf("argument \"%s\" is missing", dispatch), message, fixed = TRUE)) {
      record$reason <- "dispatch argument left out"
      return(finish("rejected by R", detail = record$reason))
    }
    # A generic of base R whose dispatch argument has no method of the
    # package runs base R's method, whatever of the package it meets on
    # the way (an operator of a mask given as another argument, say).
    if (!fuzz_reaches_package(call, env) && !fuzz_package_object(call, env)) {
      record$reason <- fuzz_rejected_by_r(message)
      return(finish("rejected by R", detail = record$reason))
    }
    if (isFALSE(signalled$in_package)) {
      reason <- fuzz_rejected_by_r(message)
      # An object of the package that falls through to a method of base R
      # for showing it (plot.default on a design, say) is the package's fault.
      if (reason != "unused argument" && call$fun %in% fuzz_showing_generics &&
          fuzz_package_object(call, env)) {
        return(finish("unclassed error", "unclassed error",
                      paste("no method of the package:", fuzz_message_key(message))))
      }
      record$reason <- reason
      return(finish("rejected by R", detail = reason))
    }
    if (!inherits(e, "corvantelis_error")) {
      return(finish("unclassed error", "unclassed error", fuzz_message_key(message)))
    }
    given <- names(call$args) %||% character(0)
    formal_names <- names(formals(get(call$fun, env, mode = "function")))
    if (any(startsWith(given, ".."))) {
      # Arguments given by position (..1, ..2) fill the formals before `...`
      # that the named ones leave, in order: oc(x) gives `design`.
      dots <- match("...", formal_names)
      before_dots <- if (is.na(dots)) formal_names else formal_names[seq_len(dots - 1L)]
      open <- setdiff(before_dots, given)
      positional <- sum(grepl("^[.][.][0-9]+$", given))
      given <- c(given, "...", utils::head(open, positional))
    }
    if (any(grepl("...", formal_names, fixed = TRUE))) given <- c(given, "...")
    # An error that asks for an argument left out names that one.
    asks <- inherits(e, c("corvantelis_error_missing", "corvantelis_error_combination"))
    if (!(asks && grepl("`", message)) && !fuzz_names_argument(message, given)) {
      return(finish("classed error", "error naming no argument", fuzz_message_key(message)))
    }
    if (over_memory) return(finish("classed error", "memory above the bound", memory_detail))
    return(finish("classed error"))
  }
  value <- ended$value
  if (!fuzz_reaches_package(call, env)) return(finish("value"))
  if (over_memory) return(finish("value", "memory above the bound", memory_detail))
  bad_rows <- fuzz_bad_oc_rows(value)
  if (length(bad_rows) > 0) {
    record$message <- sprintf("rows %s", paste(utils::head(bad_rows, 5), collapse = ", "))
    return(finish("value", "OC rows not summing to 1"))
  }
  given <- names(Filter(Negate(is.null), call$args))
  absent <- setdiff(names(formals(get(call$fun, env, mode = "function"))), given)
  # A single-arm trial does not use hazard_c (documented): its column is NA.
  if (identical(tryCatch(as.numeric(eval(call$args$n_c %||% 0, env)), error = function(e) 1), 0)) {
    absent <- c(absent, "hazard_c")
  }
  if (call$fun != "print" && fuzz_has_na(fuzz_na_relevant(value, absent))) {
    if (length(warnings) > 0) return(finish("value"))
    if (input_na) return(finish("NA from NA input"))
    return(finish("value", "NA without a warning"))
  }
  finish("value")
}

# Shrinks a finding: puts mutated and added arguments back to their valid
# values one at a time while the call still ends in the same finding.
fuzz_shrink <- function(call, record, env, seconds, templates = fuzz_design_templates()) {
  for (name in c(call$mutated, call$added)) {
    candidate <- fuzz_revert(call, name, templates)
    again <- fuzz_design_run(candidate, env, seconds)
    if (identical(again$key, record$key)) call <- candidate
  }
  call
}
