#' Targets for operating characteristics
#'
#' A target asks that the probability of one decision, under one assumed
#' truth, reach or stay below a level: for example P(Go) of at least 0.8
#' when the treatment adds the target value, and P(Go) of at most 0.1 when
#' it adds nothing. [sample_size()] searches the smallest sample size that
#' meets a list of targets.
#'
#' @param outcome The decision: `"go"`, `"no_go"` or `"consider"`.
#' @param at_least,at_most The level the probability must reach, or must
#'   not exceed; give one.
#' @param ... The truth, named as the arguments of the design family's
#'   `oc_*()` function, one value each: `p_t`, `p_c` for [oc_binary()];
#'   `mean_t`, `sd_t`, `mean_c`, `sd_c` for [oc_continuous()]; `hazard_t`,
#'   `hazard_c` for [oc_tte()].
#' @param label A name for the target in reports and plots; by default built
#'   from the outcome, the level and the truth.
#' @return An object of class `corvantelis_target`.
#' @examples
#' oc_target("go", at_least = 0.8, p_t = 0.45, p_c = 0.3)
#' oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3)
#' @export
oc_target <- function(outcome = c("go", "no_go", "consider"), at_least = NULL, at_most = NULL,
                      ..., label = NULL) {
  outcome <- check_choice(outcome, "outcome", c("go", "no_go", "consider"))
  if (is.null(at_least) == is.null(at_most)) {
    abort("Give exactly one of `at_least` and `at_most`.", "combination")
  }
  direction <- if (is.null(at_least)) "at_most" else "at_least"
  level <- check_scalar(at_least %||% at_most, direction, lower = 0, upper = 1)
  truth <- list(...)
  if (length(truth) == 0 || is.null(names(truth)) || any(names(truth) == "")) {
    stop_arg("...", "must name the truth, for example `p_t = 0.45, p_c = 0.3`.")
  }
  for (arg in names(truth)) {
    check_number_vector(truth[[arg]], arg)
    if (length(truth[[arg]]) != 1) stop_arg(arg, "must be a single value.", class = "length")
  }
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  outcome_text <- c(go = "Go", no_go = "No-Go", consider = "Consider")[[outcome]]
  event <- sprintf("P(%s | %s)", outcome_text,
                   paste(names(truth), "=", vapply(truth, format_number, ""), collapse = ", "))
  requirement <- paste(if (direction == "at_least") ">=" else "<=", format_number(level))
  label <- label %||% paste(event, requirement)
  structure(list(outcome = outcome, direction = direction, level = level, truth = truth,
                 label = label, event = event, requirement = requirement),
            class = "corvantelis_target")
}

#' @export
print.corvantelis_target <- function(x, ...) {
  cat("Target:", x$label, "\n")
  invisible(x)
}

#' Sample-size search
#'
#' Finds the smallest number of treatment patients `n_t` (with the control
#' arm in a fixed ratio to it) for which the design's operating
#' characteristics meet every target.
#'
#' \describe{
#'   \item{Binary designs: exact}{Every `n_t` in `n_range` is evaluated.
#'     Operating characteristics of discrete data are not monotone in the
#'     sample size, so the result gives the smallest `n_t` that meets the
#'     targets and says whether every larger `n_t` up to the end of the
#'     range meets them too (`n_stable` is the smallest `n_t` from which
#'     they all do). Each probability is a sum over control outcomes along
#'     the decision boundary ([oc_binary()]); the search traces the boundary
#'     only over the control outcomes that carry all but `tolerance` of the
#'     probability under every target truth, and only the boundaries the
#'     targets need (Go alone when the rule cannot let Go and No-Go collide).
#'     The exact probability then lies between the reported `lower` and
#'     `upper` (at most `tolerance` apart); a target that this interval
#'     does not decide is computed over every outcome. Every target is thus
#'     decided exactly, and the chosen design's OC (`oc`) are exact.}
#'   \item{Continuous and time-to-event designs: simulated}{A bisection on
#'     `n_t` between the ends of `n_range`, assuming that the targets, once
#'     met, stay met as `n_t` grows. Each evaluated `n_t` is simulated in
#'     rounds of `n_sim` trials (with the family's `oc_*()` function) until
#'     every target is decided at the `confidence` level or `max_sim` trials
#'     have been run: clear cases stop after one round, and the simulations
#'     go where the answer is close. The chosen `n_t` is the smallest whose
#'     estimates meet the targets; its Monte Carlo uncertainty is the range
#'     `n_low` to `n_high`: every evaluated `n_t` below `n_low` misses a
#'     target, and `n_high` meets them all, at the `confidence` level.}
#' }
#'
#' The control arm has `round(ratio * n_t)` patients. A time-to-event
#' design keeps its accrual period and dropout; an event-driven analysis
#' keeps its target as the same share of the patients (rounded up).
#'
#' @param design A design from [design_binary()], [design_continuous()] or
#'   [design_tte()]: its rule, priors and (single arm) `ref_c` are kept.
#' @param targets A target from [oc_target()] or a list of them.
#' @param n_range The smallest and the largest `n_t` to consider.
#' @param ratio Control patients per treatment patient; defaults to the
#'   design's. Not used by single-arm designs.
#' @param tolerance Binary designs: the largest distance between the
#'   reported bounds of a probability.
#' @param n_sim,max_sim Simulated designs: trials per round and at most per
#'   evaluated `n_t`.
#' @param confidence Simulated designs: the confidence level at which a
#'   target counts as decided (two-sided normal interval).
#' @return An object of class `corvantelis_sample_size` with `n_t`, `n_c`
#'   (`NA` when no `n_t` in the range meets the targets), `design` (the
#'   design at that size, or `NULL`), `oc` (binary designs: its exact
#'   operating characteristics at the target truths; the simulated
#'   estimates are in the table), `table` (one row per evaluated `n_t` and
#'   target: `n_t`, `n_c`, `target`, `probability`, `lower`, `upper`,
#'   `level`, `direction`, `met`, and for simulations `n_sim`), and for
#'   binary designs `all_larger_meet` and `n_stable`, for simulated ones
#'   `n_low`, `n_high` and `total_sim`. Print it for a short report; plot
#'   it for the target probabilities against `n_t`.
#' @examples
#' rule <- decision_rule(go_theta = 0, go_prob = 0.9)
#' targets <- list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3),
#'                 oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3))
#' sample_size(design_binary(rule, n_t = 10), targets, n_range = c(20, 120))
#' @export
sample_size <- function(design, targets, n_range = c(10, 200), ratio = NULL, tolerance = 1e-3,
                        n_sim = 500, max_sim = 8 * n_sim, confidence = 0.95) {
  if (!inherits(design, "corvantelis_design") ||
      !design$family %in% c("binary", "continuous", "tte")) {
    stop_arg("design", "must be a design from design_binary(), design_continuous() or ",
             "design_tte(), not ", describe_type(design), ".")
  }
  if (inherits(targets, "corvantelis_target")) targets <- list(targets)
  if (!is.list(targets) || length(targets) == 0 ||
      !all(vapply(targets, inherits, TRUE, "corvantelis_target"))) {
    stop_arg("targets", "must be a target from oc_target() or a list of them.")
  }
  check_number_vector(n_range, "n_range", lower = 1, allow_inf = FALSE)
  if (length(n_range) != 2 || any(n_range != round(n_range)) || n_range[1] > n_range[2]) {
    stop_arg("n_range", "must hold two whole numbers, the smallest and the largest n_t.")
  }
  n_range <- as.integer(n_range)
  if (design$two_arm) {
    ratio <- ratio %||% (design$n_c / design$n_t)
    ratio <- check_scalar(ratio, "ratio", lower = 0, allow_inf = FALSE)
    if (ratio <= 0) stop_arg("ratio", "must be positive.")
  } else if (!is.null(ratio)) {
    stop_arg("ratio", "is not used by a single-arm design.", class = "combination")
  }
  truth <- target_truth(design, targets)
  sizes <- function(n) resize_design(design, n, ratio)
  check_resizable(design, sizes(n_range[1]))
  if (design$family == "binary") {
    tolerance <- check_scalar(tolerance, "tolerance", lower = 0, upper = 1)
    result <- exact_search(design, targets, truth, n_range, sizes, tolerance)
  } else {
    n_sim <- check_count(n_sim, "n_sim", lower = 10L)
    max_sim <- check_count(max_sim, "max_sim", lower = n_sim)
    confidence <- check_scalar(confidence, "confidence", lower = 0.5, upper = 1)
    if (confidence >= 1) stop_arg("confidence", "must lie below 1.")
    result <- simulated_search(design, targets, truth, n_range, sizes, n_sim, max_sim,
                               stats::qnorm(1 - (1 - confidence) / 2))
  }
  chosen <- if (is.na(result$n_t)) NULL else sizes(result$n_t)
  result$design <- chosen
  # Simulated OC at the chosen size are in the table; a new simulation
  # would only add a second estimate to tell apart from the first.
  result$oc <- if (!is.null(chosen) && design$family == "binary") target_oc(chosen, truth)
  result$n_c <- if (is.null(chosen)) NA_integer_ else chosen$n_c
  result$targets <- targets
  result$truth_index <- truth$index
  result$n_range <- n_range
  result$method <- if (design$family == "binary") "exact" else "simulated"
  result$confidence <- confidence
  structure(result, class = "corvantelis_sample_size")
}

# The design with n_t treatment patients and the control arm in ratio.
resize_design <- function(design, n_t, ratio) {
  resized <- design
  resized$n_t <- as.integer(n_t)
  resized$n_c <- if (design$two_arm) max(1L, as.integer(round(ratio * n_t))) else 0L
  resized$label <- if (design$two_arm) sprintf("n = %d/%d", resized$n_t, resized$n_c)
                   else sprintf("n = %d", resized$n_t)
  if (design$family == "tte" && design$trial$target_events > 0) {
    share <- design$trial$target_events / (design$n_t + design$n_c)
    resized$trial$target_events <- as.integer(min(resized$n_t + resized$n_c,
                                                  ceiling(share * (resized$n_t + resized$n_c) -
                                                            1e-9)))
  }
  resized
}

# The smallest design of the search must be a valid design of its family.
check_resizable <- function(design, smallest) {
  if (design$family == "continuous") {
    tryCatch(check_posterior_df(smallest, 1L, 0), corvantelis_error = function(e) {
      stop_arg("n_range", "starts too low for this prior: ", conditionMessage(e))
    })
  }
}

# The truths of the targets as one OC argument list, one scenario per
# distinct truth; `index` maps each target to its scenario.
target_truth <- function(design, targets) {
  names_of <- switch(design$family, binary = c("p_t", "p_c"),
                     continuous = c("mean_t", "sd_t", "mean_c", "sd_c"),
                     tte = c("hazard_t", "hazard_c"))
  given <- lapply(targets, function(t) names(t$truth))
  unknown <- setdiff(unlist(given), names_of)
  if (length(unknown) > 0) {
    stop_arg("targets", "name `", unknown[1], "`, which is not a truth of ",
             family_title(design), " designs (", paste(names_of, collapse = ", "), ").")
  }
  if (length(unique(lapply(given, sort))) > 1) {
    stop_arg("targets", "must all name the same truth arguments.")
  }
  keys <- vapply(targets, function(t) paste(unlist(t$truth[sort(names(t$truth))]), collapse = "/"),
                 "")
  first <- !duplicated(keys)
  args <- lapply(stats::setNames(nm = given[[1]]), function(name) {
    vapply(targets[first], function(t) as.double(t$truth[[name]]), 0)
  })
  required <- switch(design$family, binary = "p_t", continuous = c("mean_t", "sd_t"),
                     tte = "hazard_t")
  missing <- setdiff(required, names(args))
  if (length(missing) > 0) stop_arg("targets", "must give `", missing[1], "` in their truth.")
  control <- c(binary = "p_c", continuous = "mean_c", tte = "hazard_c")[[design$family]]
  tryCatch({
    check_control_truth(design, args[[control]], control)
    finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)
    truth_frame(args, list(p_t = check_probability, p_c = check_probability, mean_t = finite,
                           mean_c = finite, sd_t = check_positive, sd_c = check_positive,
                           hazard_t = check_positive, hazard_c = check_positive))
  }, corvantelis_error = function(e) {
    stop_arg("targets", "do not give a valid truth: ", conditionMessage(e))
  })
  list(args = args, index = match(keys, keys[first]))
}

oc_function <- function(family) {
  switch(family, binary = oc_binary, continuous = oc_continuous, tte = oc_tte)
}

# OC of a design at the target truths (exact, or with n_sim trials).
target_oc <- function(design, truth, n_sim = NULL) {
  do.call(oc_function(design$family),
          c(list(design), truth$args, if (!is.null(n_sim)) list(n_sim = n_sim)))
}

target_columns <- c(go = "p_go", no_go = "p_no_go", consider = "p_consider")

# Whether each target is met (TRUE), missed (FALSE) or undecided (NA) by a
# probability known to lie in [lower, upper].
target_met <- function(targets, lower, upper) {
  vapply(seq_along(targets), function(k) {
    t <- targets[[k]]
    if (t$direction == "at_least") {
      if (lower[k] >= t$level) TRUE else if (upper[k] < t$level) FALSE else NA
    } else {
      if (upper[k] <= t$level) TRUE else if (lower[k] > t$level) FALSE else NA
    }
  }, NA)
}

target_rows <- function(design, targets, probability, lower, upper, met, n_sim = NA) {
  data.frame(n_t = design$n_t, n_c = design$n_c,
             target = vapply(targets, `[[`, "", "label"), probability = probability,
             lower = lower, upper = upper, level = vapply(targets, `[[`, 0, "level"),
             direction = vapply(targets, `[[`, "", "direction"), met = met, n_sim = n_sim,
             stringsAsFactors = FALSE)
}

# ---- binary: exact ---------------------------------------------------------

exact_search <- function(design, targets, truth, n_range, sizes, tolerance) {
  previous <- NULL
  rows <- lapply(n_range[1]:n_range[2], function(n) {
    sized <- sizes(n)
    # Narrow the bounds (widen the window) until every target is decided.
    for (level in c(tolerance * 10^-(0:3 * 2), 0)) {
      bounds <- binary_target_bounds(sized, targets, truth, level, previous)
      met <- target_met(targets, bounds$lower, bounds$upper)
      if (!anyNA(met)) break
    }
    previous <<- bounds$boundary
    list(n_t = sized$n_t, n_c = sized$n_c, lower = bounds$lower, upper = bounds$upper, met = met)
  })
  column <- function(name) unlist(lapply(rows, `[[`, name))
  each <- length(targets)
  table <- target_rows(list(n_t = rep(column("n_t"), each = each),
                            n_c = rep(column("n_c"), each = each)),
                       rep(targets, length(rows)), column("lower"), column("lower"),
                       column("upper"), column("met"))
  meets <- as.vector(tapply(table$met, table$n_t, all))
  n <- sort(unique(table$n_t))
  first <- which(meets)[1]
  last_miss <- utils::tail(which(!meets), 1)
  stable <- if (length(last_miss) == 0) n[1] else if (last_miss < length(n)) n[last_miss + 1]
            else NA_integer_
  list(n_t = if (is.na(first)) NA_integer_ else n[first], table = table,
       all_larger_meet = !is.na(first) && all(meets[first:length(meets)]),
       n_stable = stable)
}

# Bounds on the target probabilities of a binary design: the sums over the
# control outcomes that carry all but `tolerance` of the probability under
# every target truth (lower) and those plus the probability left out
# (upper). tolerance = 0 takes every outcome: the exact OC. `previous` is
# the boundary found for the next smaller design (or NULL); the boundary
# found here is returned for the next one.
binary_target_bounds <- function(design, targets, truth, tolerance, previous = NULL) {
  outcomes <- unique(vapply(targets, `[[`, "", "outcome"))
  p_t <- truth$args$p_t[truth$index]
  if (design$two_arm) {
    p_c <- truth$args$p_c[truth$index]
    n_c <- design$n_c
    lo <- min(stats::qbinom(tolerance / 2, n_c, p_c))
    hi <- max(stats::qbinom(tolerance / 2, n_c, p_c, lower.tail = FALSE))
    x_c <- lo:hi
    left_out <- 1 - (stats::pbinom(hi, n_c, p_c) - stats::pbinom(lo - 1, n_c, p_c))
    weight <- matrix(stats::dbinom(x_c, n_c, rep(p_c, each = length(x_c))), length(x_c))
  } else {
    x_c <- NA_integer_
    left_out <- rep(0, length(p_t))
    weight <- matrix(1, 1, length(p_t))
  }
  bounds <- window_boundaries(design, x_c, needs_no_go = any(outcomes != "go"), previous)
  intervals <- outcome_intervals(bounds, design$n_t)
  sum_of <- function(ranges) {
    colSums(weight * Reduce(`+`, lapply(ranges, function(range) {
      binomial_interval(range[[1]], range[[2]], design$n_t, p_t)
    })))
  }
  lower <- vapply(seq_along(targets), function(k) {
    ranges <- switch(targets[[k]]$outcome, go = intervals["go"], no_go = intervals["no_go"],
                     consider = intervals[c("neither", "conflict")])
    sum_of(ranges)[k]
  }, 0)
  list(lower = lower, upper = pmin(1, lower + pmax(left_out, 0)), boundary = bounds)
}

# The decision boundary of a binary design over the control counts x_c
# (consecutive), as binary_boundaries() gives it over all of them. The No-Go
# boundary is traced only when needed: for No-Go or Consider, or for Go when
# the rule's Go and No-Go could both hold.
#
# The boundary of the next smaller design (one treatment patient and d
# control patients fewer) brackets this one. A criterion set that holds
# still holds when the added treatment patient responds in its favour and
# the added control patients do not; one that fails still fails when they
# go the other way. So the critical count at control count x_c lies between
# the smaller design's at x_c - d and its at x_c, plus 1. The bracketed
# control counts are solved together (solve_brackets()); those at the edges
# of the window that the smaller design did not reach are walked.
window_boundaries <- function(design, x_c, needs_no_go, previous = NULL) {
  rule <- design$rule
  crit <- rule_criteria(rule)
  higher <- rule$direction == "higher"
  bracket <- !is.null(previous) && design$two_arm && previous$n_t == design$n_t - 1L &&
    previous$n_c <= design$n_c
  trace <- function(kind) {
    up <- if (kind == "go") higher else !higher
    if (!design$two_arm) {
      holds <- criteria_hold(design, crit[crit$kind == kind, ])
      return(single_boundary(holds(0:design$n_t, NA), up, design$n_t))
    }
    # Older failures count less: which criterion binds changes slowly with n.
    failed_before <- previous$failed[[kind]]
    holds <- set_evaluator(design, crit[crit$kind == kind, ], up,
                           if (!is.null(failed_before)) failed_before / 2)
    on.exit(failed[[kind]] <<- environment(holds)$failed)
    lower <- upper <- rep(NA_integer_, length(x_c))
    if (bracket && (kind == "go" || previous$traced_no_go)) {
      d <- design$n_c - previous$n_c
      lower <- previous[[kind]][match(x_c - d, previous$x_c)]
      upper <- previous[[kind]][match(x_c, previous$x_c)] + 1L
    }
    inside <- which(!is.na(lower) & !is.na(upper))
    if (length(inside) == 0) return(trace_between(holds, up, design$n_t, x_c, lower, upper))
    solved <- solve_brackets(holds, up, design$n_t, x_c[inside], lower[inside], upper[inside])
    if (is.null(solved)) {
      none <- rep(NA_integer_, length(x_c))
      return(trace_between(holds, up, design$n_t, x_c, none, none))
    }
    bound <- integer(length(x_c))
    bound[inside] <- solved
    below <- seq_len(min(inside) - 1)
    above <- seq_along(x_c)[seq_along(x_c) > max(inside)]
    # Below the bracketed counts, walk down from the first of them: the
    # critical count never increases as the control count falls.
    for (i in rev(below)) bound[i] <- walk_down(holds, up, bound[i + 1], x_c[i])
    if (length(above)) {
      bound[above] <- trace_between(holds, up, design$n_t, x_c[above],
                                    pmax(lower[above], bound[max(inside)], na.rm = TRUE),
                                    rep(NA_integer_, length(above)))
    }
    bound
  }
  # How often each criterion failed, to try the most binding first in the
  # next design too.
  failed <- list()
  go <- trace("go")
  none <- if (higher) -1L else design$n_t + 1L
  traced_no_go <- !is.null(rule$no_go) && (needs_no_go || !rule_excludes_conflict(rule))
  no_go <- if (is.null(rule$no_go)) {
    if (higher) go - 1L else go + 1L
  } else if (traced_no_go) {
    trace("no_go")
  } else {
    # Never both: a No-Go set that stays clear of the Go set is all the
    # Go probability needs.
    rep(none, length(go))
  }
  list(x_c = x_c, go = as.integer(go), no_go = as.integer(no_go), higher = higher,
       n_t = design$n_t, n_c = design$n_c, traced_no_go = traced_no_go, failed = failed)
}

# The critical count at control count x_c, walking down from a count x
# that does not lie below it.
walk_down <- function(holds, up, x, x_c) {
  if (up) {
    while (x > 0L && holds(x - 1L, x_c)) x <- x - 1L
  } else {
    while (x >= 0L && !holds(x, x_c)) x <- x - 1L
  }
  x
}

# The critical counts at consecutive control counts x_c, each bracketed:
# lower <= count <= upper. All open brackets are narrowed at once, round by
# round, each round one probe per control count: first the smaller design's
# count (upper - 1), the usual answer, then halves. Between rounds the
# brackets tighten each other, since the critical count never decreases in
# x_c.
solve_brackets <- function(holds, up, n_t, x_c, lower, upper) {
  lo <- pmax(lower, if (up) 0L else -1L)
  hi <- pmin(upper, if (up) n_t + 1L else n_t)
  guess <- upper - 1L
  repeat {
    lo <- cummax(lo)
    hi <- rev(cummin(rev(hi)))
    open <- which(lo < hi)
    if (length(open) == 0) break
    # A probe p in [lo, hi - 1] splits the bracket: for `up` (critical =
    # smallest count that holds) at p itself, otherwise at p + 1.
    p <- (lo[open] + hi[open]) %/% 2L
    take <- !is.na(guess[open]) & guess[open] >= lo[open] & guess[open] < hi[open]
    p[take] <- guess[open][take]
    if (up) {
      held <- holds(p, x_c[open])
      hi[open][held] <- p[held]
      lo[open][!held] <- p[!held] + 1L
    } else {
      held <- holds(p + 1L, x_c[open])
      lo[open][held] <- p[held] + 1L
      hi[open][!held] <- p[!held]
    }
    guess[] <- NA_integer_
  }
  # Rounding in the probabilities could in principle cross the brackets:
  # the caller then walks instead.
  if (any(lo > hi)) NULL else lo
}

# Whether a criterion set holds at points (x, x_c), for vectors of points.
# Criteria are tried in turn, each only where the earlier ones held, the one
# that has failed most often first (`failed` counts the failures so far). Criteria after the first are
# tried on blocks of points at once: a criterion whose set grows with
# treatment responders (`up`) and holds at (min x, max x_c) of a block holds
# at every point of it (the other kind at (max x, min x_c)); criteria far
# from binding thus cost about one probability per block.
set_evaluator <- function(design, crit, up, failed = NULL, block = 8L) {
  failed <- failed %||% numeric(nrow(crit))
  holds_at <- function(k, x, x_c) {
    post <- binary_posterior(design, list(x_t = x, n_t = design$n_t, x_c = x_c,
                                          n_c = design$n_c))
    posterior_tail(post$t, post$control, crit$theta[k], crit$upper[k], design$rule) >=
      crit$prob[k]
  }
  # Blocks whose corner fails are halved until they hold or are single
  # points.
  by_blocks <- function(k, x, x_c) {
    ok <- rep(NA, length(x))
    size <- block
    while (anyNA(ok)) {
      open <- which(is.na(ok))
      group <- cumsum(c(TRUE, diff(open) != 1L | (open[-1] - 1L) %% size == 0L))
      corner_x <- run_extreme(x[open], group, if (up) min else max)
      corner_c <- run_extreme(x_c[open], group, if (up) max else min)
      held <- holds_at(k, corner_x, corner_c)[group]
      single <- tabulate(group)[group] == 1L
      ok[open[held | single]] <- held[held | single]
      size <- max(1L, size %/% 2L)
    }
    ok
  }
  function(x, x_c) {
    held <- rep(TRUE, length(x))
    tried <- order(-failed)
    for (k in tried) {
      at <- which(held)
      if (length(at) == 0) break
      ok <- if (k == tried[1]) holds_at(k, x[at], x_c[at]) else by_blocks(k, x[at], x_c[at])
      failed[k] <<- failed[k] + sum(!ok)
      held[at] <- ok
    }
    held
  }
}

# The smallest or largest value of each run of a group index (runs are
# consecutive, numbered 1, 2, ...): read off the ends of the runs when the
# values are sorted, as along a boundary they are.
run_extreme <- function(values, group, extreme) {
  last <- c(group[-1] != group[-length(group)], TRUE)
  first <- c(TRUE, last[-length(last)])
  if (!is.unsorted(values)) {
    return(if (identical(extreme, min)) values[first] else values[last])
  }
  vapply(split(values, group), extreme, 0)
}

# The critical treatment counts of a criterion set at consecutive control
# counts x_c, given brackets lower <= count <= upper (NA where unknown). A
# bracket of one count needs no evaluation, a narrow one a bisection; an
# open one is walked from the previous control count's critical count, which
# is a lower bound too (see trace_boundary()).
trace_between <- function(holds, up, n_t, x_c, lower, upper) {
  lowest <- if (up) 0L else -1L
  highest <- if (up) n_t + 1L else n_t
  bound <- integer(length(x_c))
  for (i in seq_along(x_c)) {
    lo <- max(lowest, lower[i], if (i > 1) bound[i - 1], na.rm = TRUE)
    hi <- min(highest, upper[i], na.rm = TRUE)
    # Rounding in the probabilities could in principle cross the brackets:
    # then walk instead.
    if (lo > hi) upper[i] <- NA
    if (i == 1 && is.na(lower[i]) && is.na(upper[i]) && x_c[i] > 0) {
      bound[i] <- trace_boundary(holds, up, n_t, NA, x_c[i])
      next
    }
    if (is.na(upper[i])) {
      bound[i] <- walk_boundary(holds, up, n_t, lo, x_c[i])
      next
    }
    # The smaller design's count at x_c (upper - 1) is the usual answer:
    # try it first.
    probe <- upper[i] - 1L
    while (lo < hi) {
      if (!is.na(probe) && probe >= lo && probe < hi) {
        if (up) {
          if (holds(probe, x_c[i])) hi <- probe else lo <- probe + 1L
        } else {
          if (holds(probe + 1L, x_c[i])) lo <- probe + 1L else hi <- probe
        }
        probe <- NA
        next
      }
      if (up) {
        mid <- (lo + hi) %/% 2L
        if (holds(mid, x_c[i])) hi <- mid else lo <- mid + 1L
      } else {
        mid <- (lo + hi + 1L) %/% 2L
        if (holds(mid, x_c[i])) lo <- mid else hi <- mid - 1L
      }
    }
    bound[i] <- lo
  }
  bound
}

# Go and No-Go cannot both hold when some No-Go threshold is no better than
# some Go threshold and their levels add up to more than 1: P(not better
# than theta_b) <= 1 - P(better than theta_g) < gamma_b then.
rule_excludes_conflict <- function(rule) {
  if (is.null(rule$no_go)) return(TRUE)
  sign <- if (rule$direction == "higher") 1 else -1
  for (k in seq_len(nrow(rule$go))) {
    for (j in seq_len(nrow(rule$no_go))) {
      if (sign * rule$no_go$theta[j] <= sign * rule$go$theta[k] &&
          rule$no_go$prob[j] + rule$go$prob[k] > 1 + 1e-6) return(TRUE)
    }
  }
  FALSE
}

# ---- continuous and time to event: simulated -------------------------------

simulated_search <- function(design, targets, truth, n_range, sizes, n_sim, max_sim, z) {
  runs <- list()
  evaluate <- function(n) {
    key <- as.character(n)
    run <- runs[[key]] %||% list(hits = numeric(length(targets)), trials = 0)
    repeat {
      oc <- target_oc(sizes(n), truth, n_sim)
      columns <- target_columns[vapply(targets, `[[`, "", "outcome")]
      hits <- vapply(seq_along(targets), function(k) {
        oc[[columns[k]]][truth$index[k]] * n_sim
      }, 0)
      run$hits <- run$hits + round(hits)
      run$trials <- run$trials + n_sim
      run$estimate <- run$hits / run$trials
      # Standard errors that stay above 0 when no trial or every trial hits.
      smoothed <- (run$hits + 0.5) / (run$trials + 1)
      run$se <- sqrt(smoothed * (1 - smoothed) / run$trials)
      run$sure <- target_met(targets, run$estimate - z * run$se, run$estimate + z * run$se)
      run$met <- target_met(targets, run$estimate, run$estimate)
      if (!anyNA(run$sure) || run$trials + n_sim > max_sim) break
    }
    runs[[key]] <<- run
    all(run$met)
  }
  lo <- n_range[1]
  hi <- n_range[2]
  chosen <- NA_integer_
  if (evaluate(hi)) {
    if (lo == hi || evaluate(lo)) {
      chosen <- lo
    } else {
      while (hi - lo > 1) {
        mid <- (lo + hi) %/% 2
        if (evaluate(mid)) hi <- mid else lo <- mid
      }
      chosen <- hi
    }
  }
  n <- sort(as.integer(names(runs)))
  table <- do.call(rbind, lapply(n, function(k) {
    run <- runs[[as.character(k)]]
    rows <- target_rows(sizes(k), targets, run$estimate, pmax(0, run$estimate - z * run$se),
                        pmin(1, run$estimate + z * run$se), run$met, run$trials)
    rows$sure <- run$sure
    rows
  }))
  sure_miss <- tapply(table$sure, table$n_t, function(s) any(s %in% FALSE))
  sure_meet <- tapply(table$sure, table$n_t, function(s) all(s %in% TRUE))
  below <- if (is.na(chosen)) integer(0) else n[n < chosen & sure_miss]
  above <- if (is.na(chosen)) integer(0) else n[n >= chosen & sure_meet]
  list(n_t = chosen, table = table,
       n_low = if (is.na(chosen)) NA_integer_ else if (length(below)) max(below) + 1L else n_range[1],
       n_high = if (length(above)) min(above) else NA_integer_,
       total_sim = sum(vapply(runs, `[[`, 0, "trials")))
}

# ---- report and plot ---------------------------------------------------------

#' @export
print.corvantelis_sample_size <- function(x, ...) {
  cat(sample_size_report(x), sep = "\n")
  invisible(x)
}

sample_size_report <- function(x) {
  lines <- sprintf("Sample-size search, %s, n_t from %d to %d",
                   if (x$method == "exact") "exact" else "by simulation", x$n_range[1],
                   x$n_range[2])
  lines <- c(lines, paste("  Target:", vapply(x$targets, `[[`, "", "label")))
  if (is.na(x$n_t)) {
    return(c(lines, sprintf("  No n_t up to %d meets every target.", x$n_range[2])))
  }
  size <- if (x$design$two_arm) sprintf("n_t = %d, n_c = %d", x$n_t, x$n_c)
          else sprintf("n_t = %d", x$n_t)
  lines <- c(lines, sprintf("  Smallest sample size meeting every target: %s", size))
  if (x$method == "exact") {
    lines <- c(lines, if (x$all_larger_meet) {
      sprintf("  Every larger n_t up to %d meets them too.", x$n_range[2])
    } else if (!is.na(x$n_stable)) {
      sprintf("  Not every larger n_t meets them (OC of discrete data are not monotone); every n_t from %d to %d does.",
              x$n_stable, x$n_range[2])
    } else {
      sprintf("  Not every larger n_t meets them, nor does n_t = %d.", x$n_range[2])
    })
  } else {
    level <- sprintf("%g%%", 100 * x$confidence)
    lines <- c(lines, sprintf(
      "  Monte Carlo uncertainty: with %s confidence the smallest n_t lies in %d .. %s (%d trials simulated in all).",
      level, x$n_low, if (is.na(x$n_high)) "beyond the evaluated sizes" else x$n_high,
      x$total_sim))
  }
  if (x$method == "exact") {
    # The chosen design's exact OC.
    values <- vapply(seq_along(x$targets), function(k) {
      column <- target_columns[[x$targets[[k]]$outcome]]
      sprintf("%.2f%%", 100 * x$oc[[column]][x$truth_index[k]])
    }, "")
  } else {
    chosen <- x$table[x$table$n_t == x$n_t, ]
    se <- (chosen$upper - chosen$lower) / (2 * stats::qnorm(1 - (1 - x$confidence) / 2))
    values <- sprintf("%.1f%% (SE %.1f%%)", 100 * chosen$probability, 100 * se)
  }
  c(lines, sprintf("  At n_t = %d: %s = %s (target %s)", x$n_t,
                   vapply(x$targets, `[[`, "", "event"), values,
                   vapply(x$targets, `[[`, "", "requirement")))
}

#' @rdname sample_size
#' @param x,object A result of `sample_size()`.
#' @return `sample_size_plot_data()`: one row per evaluated `n_t` and
#'   target with `n_t`, `target`, `probability`, `lower`, `upper`, `level`
#'   and `met`; `autoplot()` and `plot()` draw it with ggplot2 (a panel per
#'   target, the level dashed, the chosen `n_t` dotted).
#' @export
sample_size_plot_data <- function(x) {
  if (!inherits(x, "corvantelis_sample_size")) {
    stop_arg("x", "must be a result of sample_size().")
  }
  data <- x$table[c("n_t", "target", "probability", "lower", "upper", "level", "met")]
  data$target <- factor(data$target, levels = unique(data$target))
  rownames(data) <- NULL
  data
}

#' @rdname sample_size
#' @param ... Not used.
#' @method autoplot corvantelis_sample_size
#' @export
autoplot.corvantelis_sample_size <- function(object, ...) {
  data <- sample_size_plot_data(object)
  levels <- unique(data[c("target", "level")])
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$n_t, y = .data$probability))
  if (object$method == "exact") {
    plot <- plot + ggplot2::geom_line(colour = "grey40") +
      ggplot2::geom_point(ggplot2::aes(colour = .data$met), size = 0.9)
  } else {
    plot <- plot + ggplot2::geom_errorbar(ggplot2::aes(ymin = .data$lower, ymax = .data$upper,
                                                       colour = .data$met), width = 0) +
      ggplot2::geom_point(ggplot2::aes(colour = .data$met), size = 1.5)
  }
  plot <- plot +
    ggplot2::geom_hline(data = levels, ggplot2::aes(yintercept = .data$level), linetype = "dashed") +
    ggplot2::scale_colour_manual(values = c("TRUE" = "#009E73", "FALSE" = "#D55E00"),
                                 labels = c("TRUE" = "met", "FALSE" = "missed"),
                                 name = "Target") +
    ggplot2::facet_wrap(ggplot2::vars(.data$target), ncol = 1, scales = "free_y") +
    ggplot2::labs(x = "Treatment patients n_t", y = "Probability") +
    ggplot2::theme_bw()
  if (!is.na(object$n_t)) {
    plot <- plot + ggplot2::geom_vline(xintercept = object$n_t, linetype = "dotted")
  }
  plot
}

#' @rdname sample_size
#' @export
plot.corvantelis_sample_size <- function(x, ...) {
  plot <- autoplot(x, ...)
  print(plot)
  invisible(plot)
}
