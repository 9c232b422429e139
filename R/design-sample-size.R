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
#'   `hazard_c` for [oc_tte()], each a number or one truth from
#'   [piecewise_hazard()] or [delayed_effect()].
#' @param label A name for the target in reports and plots; by default built
#'   from the outcome, the level and the truth.
#' @return An object of class `corvantelis_target`.
#' @examples
#' oc_target("go", at_least = 0.8, p_t = 0.45, p_c = 0.3)
#' oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3)
#' hc <- hazard_from_median(12)
#' oc_target("go", at_least = 0.8, hazard_t = delayed_effect(hc, 0.6, delay = 3),
#'           hazard_c = hc)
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
  # One scenario: a number, or a truth that changes with time since entry.
  for (arg in names(truth)) {
    if (inherits(truth[[arg]], "corvantelis_hazard")) next
    if (is.list(truth[[arg]]) && !is.object(truth[[arg]])) {
      stop_arg(arg, "must be one truth (a number, a piecewise_hazard() or a delayed_effect() ",
               "of one hazard ratio), not a list of ", length(truth[[arg]]),
               "; give one target per truth.", class = "length")
    }
    check_number_vector(truth[[arg]], arg)
    if (length(truth[[arg]]) != 1) stop_arg(arg, "must be a single value.", class = "length")
  }
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  outcome_text <- target_outcome_words[[outcome]]
  event <- sprintf("P(%s | %s)", outcome_text,
                   paste(names(truth), "=", vapply(truth, target_value_text, ""), collapse = ", "))
  requirement <- paste(if (direction == "at_least") ">=" else "<=", format_number(level))
  label <- label %||% paste(event, requirement)
  structure(list(outcome = outcome, direction = direction, level = level, truth = truth,
                 label = label, event = event, requirement = requirement),
            class = "corvantelis_target")
}

# A truth of a target in words; a piecewise one in brackets, as its pieces
# hold commas.
target_value_text <- function(value) {
  if (!inherits(value, "corvantelis_hazard")) return(format_number(value))
  text <- hazard_text(value)
  if (grepl(",", text)) sprintf("(%s)", text) else text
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
#'     `n_low` to `n_high`: `n_low - 1` misses a target and `n_high` meets
#'     them all, at the `confidence` level, and the sizes between them are
#'     not decided by the simulations. The sizes that the bisection skipped
#'     near both ends are simulated too, so that the range is the Monte
#'     Carlo uncertainty and not a gap between evaluated sizes.}
#' }
#'
#' The control arm has `round(ratio * n_t)` patients. A time-to-event
#' design keeps its dropout and its accrual period (or, with an
#' [accrual_rate()], accrues until every patient is in); an event-driven
#' analysis keeps its target as the same share of the patients (rounded up)
#' with `events = "share"`, the rule that links patients and events, or the
#' design's target at every `n_t` with `events = "fixed"`. With
#' `events_range`, the search is over the event target instead, at the
#' design's patients. A design's latest analysis time (`max_time` of
#' [design_tte()]) bounds the study duration in either search: trials that
#' reach it first are analysed then, short of their target, which the
#' operating characteristics count. The report gives the mean analysis
#' time (the expected study duration) at the answer.
#'
#' A design with several looks ([design_looks()], [design_two_stage()]) is
#' searched over its final (maximum) size `n_t`, exactly when binary (every
#' `n_t` of the range with [oc_looks()]), by simulation otherwise. Its
#' looks keep their shares of the arms (rounded), looks at numbers of
#' events their share of the event target, looks at calendar times their
#' times; their rules stay.
#'
#' @param design A design from [design_binary()], [design_continuous()] or
#'   [design_tte()], or one of them with looks: its rule, priors and (single
#'   arm) `ref_c` are kept.
#' @param targets A target from [oc_target()] or a list of them.
#' @param n_range The smallest and the largest `n_t` to consider.
#' @param ratio Control patients per treatment patient; defaults to the
#'   design's. Not used by single-arm designs.
#' @param tolerance Binary designs: the largest distance between the
#'   reported bounds of a probability.
#' @param n_sim,max_sim Simulated designs: trials per round and at most per
#'   evaluated `n_t`; `max_sim` defaults to `8 * n_sim`, kept within the
#'   integer range.
#' @param confidence Simulated designs: the confidence level at which a
#'   target counts as decided (two-sided normal interval).
#' @param events Time-to-event designs with an event target, searched over
#'   `n_t`: `"share"` keeps the target the same share of the patients,
#'   `"fixed"` keeps the design's target.
#' @param events_range Time-to-event designs with an event target: the
#'   smallest and the largest event target to search, at the design's
#'   patients (`n_range` is then not used).
#' @return An object of class `corvantelis_sample_size` with `n_t`, `n_c`
#'   (`NA` when no `n_t` in the range meets the targets), `design` (the
#'   design at that size, or `NULL`), `oc` (binary designs: its exact
#'   operating characteristics at the target truths; the simulated
#'   estimates are in the table), `table` (one row per evaluated `n_t` and
#'   target: `n_t`, `n_c`, `target`, `probability`, `lower`, `upper`,
#'   `level`, `direction`, `met`, and for simulations `n_sim`), and for
#'   binary designs `all_larger_meet` and `n_stable` (and without looks
#'   `evaluations`, the posterior probabilities that the boundary walks
#'   evaluated at each `n_t`), for simulated ones
#'   `n_low`, `n_high` and `total_sim` (of the event target when
#'   `events_range` was searched: then also `target_events`, and `searched`
#'   is `"target_events"` rather than `"n_t"`). Time-to-event tables also
#'   have the event target and `mean_analysis_time` of each row. Print it for a short report; plot
#'   it for the target probabilities against `n_t`.
#' @examples
#' rule <- decision_rule(go_theta = 0, go_prob = 0.9)
#' targets <- list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3),
#'                 oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3))
#' sample_size(design_binary(rule, n_t = 10), targets, n_range = c(20, 120))
#' @export
sample_size <- function(design, targets, n_range = c(10, 200), ratio = NULL, tolerance = 1e-3,
                        n_sim = 500, max_sim = 8 * n_sim, confidence = 0.95,
                        events = c("share", "fixed"), events_range = NULL, ...) {
  check_call(...)
  # The default of max_sim, from a valid n_sim, stays a count.
  if (missing(max_sim) && is.numeric(n_sim) && length(n_sim) == 1 &&
      isTRUE(8 * n_sim > .Machine$integer.max)) {
    max_sim <- .Machine$integer.max
  }
  # A design with looks keeps them at their shares of its final design's.
  base <- if (inherits(design, "corvantelis_looks")) design$final else design
  if (!inherits(base, "corvantelis_design") || !family_has(base, "size_search")) {
    stop_arg("design", "must be a design from design_binary(), design_continuous() or ",
             "design_tte(), or one of them with looks, not ", describe_type(design), ".")
  }
  if (inherits(targets, "corvantelis_target")) targets <- list(targets)
  if (!is.list(targets) || length(targets) == 0 ||
      !all(vapply(targets, inherits, TRUE, "corvantelis_target"))) {
    stop_arg("targets", "must be a target from oc_target() or a list of them.")
  }
  check_number_vector(n_range, "n_range", lower = 1, upper = .Machine$integer.max,
                      allow_inf = FALSE, what = "numbers from 1 to 2147483647")
  if (length(n_range) != 2 || any(n_range != round(n_range)) || n_range[1] > n_range[2]) {
    stop_arg("n_range", "must hold two whole numbers, the smallest and the largest n_t.")
  }
  n_range <- as.integer(n_range)
  if (base$two_arm) {
    ratio <- ratio %||% (base$n_c / base$n_t)
    ratio <- check_scalar(ratio, "ratio", lower = 0, allow_inf = FALSE)
    if (ratio <= 0) stop_arg("ratio", "must be positive.")
    if (round(ratio * n_range[2]) > .Machine$integer.max) {
      stop_arg("ratio", "is too large: at n_t = ", n_range[2], " it gives more than ",
               format(.Machine$integer.max, big.mark = ","), " control patients.")
    }
  } else if (!is.null(ratio)) {
    stop_arg("ratio", "is not used by a single-arm design.", class = "combination")
  }
  truth <- target_truth(base, targets)
  events <- check_choice(events, "events", c("share", "fixed"))
  event_target <- if (!is.null(base$trial)) base$trial$target_events else 0
  if ((events == "fixed" || !is.null(events_range)) && !(event_target > 0)) {
    stop_arg(if (is.null(events_range)) "events" else "events_range",
             "applies to time-to-event designs analysed at a target number of events.",
             class = "combination")
  }
  if ((events == "fixed" || !is.null(events_range)) && !identical(base, design)) {
    stop_arg(if (is.null(events_range)) "events" else "events_range",
             "applies to designs without looks; a design with looks keeps its event target ",
             "as a share of the patients.", class = "combination")
  }
  searched <- "n_t"
  sizes <- function(n) resize_design(design, n, ratio)
  if (!is.null(events_range)) {
    check_number_vector(events_range, "events_range", lower = 1, upper = .Machine$integer.max,
                        allow_inf = FALSE, what = "numbers from 1 to 2147483647")
    n_patients <- total_patients(design)
    if (length(events_range) != 2 || any(events_range != round(events_range)) ||
        events_range[1] > events_range[2] || events_range[2] > n_patients) {
      stop_arg("events_range", "must hold two whole numbers, the smallest and the largest ",
               "event target, at most the design's ", count_text(n_patients), " patients.")
    }
    n_range <- as.integer(events_range)
    searched <- "target_events"
    # Here the searched size is the event target.
    sizes <- function(n) {
      resized <- design
      resized$trial$target_events <- as.integer(n)
      resized
    }
  } else if (events == "fixed") {
    sizes <- function(n) {
      resized <- resize_design(design, n, ratio)
      resized$trial$target_events <- event_target
      resized
    }
    smallest <- sizes(n_range[1])
    if (total_patients(smallest) < event_target) {
      stop_arg("n_range", "starts below the event target: ", count_text(total_patients(smallest)),
               " patients cannot give ", event_target, " events.")
    }
  }
  smallest <- sizes(n_range[1])
  check_resizable(design, smallest)
  # A refusal for memory inside the search blames this function's
  # argument: the range, whose largest sizes ask for the most, for the
  # design's size; the targets for their truths.
  search <- tryCatch(size_search(design, targets, truth, n_range, sizes, tolerance, n_sim,
                                 max_sim, confidence),
                     corvantelis_error_memory = function(e) {
                       inner <- sub("^`([^`]*)` asks for .*", "\\1", conditionMessage(e))
                       if (inner == "n_sim") stop(e)
                       arg <- if (inner != "design") "targets" else if (searched == "n_t")
                         "n_range" else "events_range"
                       stop_arg(arg, "asks for ",
                                sub("^`[^`]*` asks for ", "", conditionMessage(e)),
                                class = c("memory", "argument"))
                     })
  result <- search$result
  chosen <- if (is.na(result$n_t)) NULL else sizes(result$n_t)
  if (searched == "target_events") {
    result$target_events <- as.integer(result$n_t)
    result$n_t <- design$n_t
  }
  result$searched <- searched
  result$design <- chosen
  # Simulated OC at the chosen size are in the table; a new simulation
  # would only add a second estimate to tell apart from the first.
  result$oc <- if (!is.null(chosen) && search$method == "exact") target_oc(chosen, truth)
  result$n_c <- if (searched == "target_events") design$n_c
                else if (is.null(chosen)) NA_integer_ else chosen$n_c
  result$targets <- targets
  result$truth_index <- truth$index
  result$n_range <- n_range
  result$method <- search$method
  result$confidence <- search$confidence
  structure(result, class = "corvantelis_sample_size")
}

# ---- the family's methods for the search ----------------------------------
#
# A family's sample size can be searched when it has a size_search() method.

# The search over n_range: `sizes(n)` is the design with n treatment
# patients; the other arguments are sample_size()'s, checked by the method
# that uses them. A list of `result` (n_t, table and the method's own
# figures), `method` ("exact" or "simulated") and `confidence`.
size_search <- function(design, targets, truth, n_range, sizes, tolerance, n_sim, max_sim,
                        confidence) {
  UseMethod("size_search")
}

# The search by simulation, for families whose OC are simulated: a bisection
# on n_t with sequential rounds of simulated trials.
simulated_size_search <- function(design, targets, truth, n_range, sizes, tolerance, n_sim,
                                  max_sim, confidence) {
  n_sim <- check_count(n_sim, "n_sim", lower = 10L)
  max_sim <- check_count(max_sim, "max_sim", lower = n_sim)
  confidence <- check_scalar(confidence, "confidence", lower = 0.5, upper = 1)
  if (confidence >= 1) stop_arg("confidence", "must lie below 1.")
  list(result = simulated_search(design, targets, truth, n_range, sizes, n_sim, max_sim,
                                 stats::qnorm(1 - (1 - confidence) / 2)),
       method = "simulated", confidence = confidence)
}

# The family's settings that follow the sample size, set in the design
# resized to n_t (by default none).
resize_settings <- function(design, resized) UseMethod("resize_settings")
resize_settings.corvantelis_design <- function(design, resized) resized

# The smallest design of the search must be a valid design of its family
# (by default every size is).
check_resizable <- function(design, smallest) UseMethod("check_resizable")
check_resizable.corvantelis_design <- function(design, smallest) invisible(NULL)

# The design with n_t treatment patients and the control arm in ratio.
resize_design <- function(design, n_t, ratio) UseMethod("resize_design")

resize_design.corvantelis_design <- function(design, n_t, ratio) {
  resized <- design
  resized$n_t <- as.integer(n_t)
  resized$n_c <- if (design$two_arm) max(1L, as.integer(round(ratio * n_t))) else 0L
  if (!isTRUE(design$label_given)) resized$label <- size_label(resized)
  resize_settings(design, resized)
}

# The truths of the targets as one OC argument list, one scenario per
# distinct truth; `index` maps each target to its scenario.
target_truth <- function(design, targets) {
  known <- truth_arguments(design)
  names_of <- known$names
  given <- lapply(targets, function(t) names(t$truth))
  unknown <- setdiff(unlist(given), names_of)
  if (length(unknown) > 0) {
    stop_arg("targets", "name `", unknown[1], "`, which is not a truth of ",
             family_title(design), " designs (", paste(names_of, collapse = ", "), ").")
  }
  if (length(unique(lapply(given, sort))) > 1) {
    stop_arg("targets", "must all name the same truth arguments.")
  }
  # A piecewise truth's key holds its pieces, so that equal truths share a
  # scenario and a number never matches a piecewise truth.
  value_key <- function(value) {
    if (inherits(value, "corvantelis_hazard")) {
      sprintf("piecewise(%s)", paste(format(unlist(unclass(value)), digits = 17), collapse = ","))
    } else {
      format(value, digits = 17)
    }
  }
  keys <- vapply(targets, function(t) {
    paste(vapply(t$truth[sort(names(t$truth))], value_key, ""), collapse = "/")
  }, "")
  first <- !duplicated(keys)
  # Numbers stay a vector; with a piecewise truth the argument is a list,
  # as the family's OC function takes them.
  args <- lapply(stats::setNames(nm = given[[1]]), function(name) {
    values <- lapply(targets[first], function(t) t$truth[[name]])
    if (any(vapply(values, inherits, NA, "corvantelis_hazard"))) values
    else vapply(values, as.double, 0)
  })
  missing <- setdiff(known$required, names(args))
  if (length(missing) > 0) stop_arg("targets", "must give `", missing[1], "` in their truth.")
  tryCatch({
    check_control_truth(design, args[[known$control]], known$control)
    check_target_truth(design, args)
  }, corvantelis_error = function(e) {
    stop_arg("targets", "do not give a valid truth: ", conditionMessage(e))
  })
  list(args = args, index = match(keys, keys[first]))
}

# The truths of the targets, one scenario each, checked as the family's OC
# function checks them: by default numbers, one check per argument.
check_target_truth <- function(design, args) UseMethod("check_target_truth")
check_target_truth.corvantelis_design <- function(design, args) {
  pieces <- vapply(args, is.list, NA)
  if (any(pieces)) {
    stop_arg(names(args)[pieces][1], "must be a number: ", family_title(design),
             " designs take no piecewise truths.")
  }
  truth_frame(args, truth_arguments(design)$checks)
}

# OC of a design at the target truths (exact, or with n_sim trials).
target_oc <- function(design, truth, n_sim = NULL) {
  do.call(oc, c(list(design), truth$args, if (!is.null(n_sim)) list(n_sim = n_sim)))
}

target_columns <- c(go = "p_go", no_go = "p_no_go", consider = "p_consider")
target_outcome_words <- c(go = "Go", no_go = "No-Go", consider = "Consider")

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
  rows <- data.frame(n_t = design$n_t, n_c = design$n_c,
                     target = vapply(targets, `[[`, "", "label"), probability = probability,
                     lower = lower, upper = upper, level = vapply(targets, `[[`, 0, "level"),
                     direction = vapply(targets, `[[`, "", "direction"), met = met,
                     n_sim = n_sim, stringsAsFactors = FALSE)
  if (!is.null(design$trial)) rows$target_events <- design$trial$target_events
  rows
}

# ---- designs with looks ---------------------------------------------------

# The looks keep their shares of the resized final design (see the family's
# resize_looks()); looks that the rounding makes collide refuse the size.
resize_design.corvantelis_looks <- function(design, n_t, ratio) {
  final <- resize_design(design$final, n_t, ratio)
  sizes <- resize_looks(design$final, design$looks, final)
  pick <- function(field) {
    values <- lapply(sizes, `[[`, field)
    if (all(vapply(values, is.null, NA))) NULL else unlist(values)
  }
  looks <- tryCatch(interim_looks(final, pick("n_t"), pick("n_c"), pick("events"), pick("time")),
                    corvantelis_error = function(e) {
                      stop_arg("n_range", "reaches sizes too small for the looks: at n_t = ",
                               n_t, ", ", conditionMessage(e))
                    })
  if (!is.null(design$success)) {
    looks <- lapply(looks, function(look) c(look, design$success))
  }
  new_looks(final, looks, design$efficacy, design$futility, design$success,
            look_label(final, looks, if (isTRUE(design$label_given)) design$label),
            label_given = isTRUE(design$label_given))
}

check_resizable.corvantelis_looks <- function(design, smallest) {
  check_resizable(design$final, smallest$final)
}

# By family: exact for binary designs, by simulation otherwise.
size_search.corvantelis_looks <- function(design, targets, truth, n_range, sizes, tolerance,
                                          n_sim, max_sim, confidence) {
  looks_size_search(design$final, design, targets, truth, n_range, sizes, tolerance, n_sim,
                    max_sim, confidence)
}

looks_size_search <- function(final, design, ...) UseMethod("looks_size_search")
looks_size_search.corvantelis_design <- function(final, design, ...) {
  simulated_size_search(design, ...)
}

# ---- the search by simulation ---------------------------------------------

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
      # Time-to-event OC also say when the analysis happens.
      if (!is.null(oc$mean_analysis_time)) {
        run$time_sum <- (run$time_sum %||% 0) + oc$mean_analysis_time[truth$index] * n_sim
      }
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
        mid <- lo + (hi - lo) %/% 2L
        if (evaluate(mid)) hi <- mid else lo <- mid
      }
      chosen <- hi
    }
  }
  # The Monte Carlo range of the answer: the largest n_t below it that
  # surely misses a target and the smallest from it that surely meets them
  # all, at the confidence level. The bisection skips most sizes, so the
  # sizes between the nearest evaluated ones are bisected too, until each
  # end lies next to a size that is not sure (assuming, as the search does,
  # that the targets stay met as n_t grows).
  if (!is.na(chosen)) {
    sure <- function(n, kind) {
      if (is.null(runs[[as.character(n)]])) evaluate(n)
      run <- runs[[as.character(n)]]
      if (kind == "miss") any(run$sure %in% FALSE) else all(run$sure %in% TRUE)
    }
    evaluated <- function() sort(as.integer(names(runs)))
    misses <- Filter(function(k) k < chosen && sure(k, "miss"), evaluated())
    if (length(misses) > 0) {
      below <- max(misses)
      above <- min(Filter(function(k) k > below, evaluated()))
      while (above - below > 1) {
        mid <- below + (above - below) %/% 2L
        if (sure(mid, "miss")) below <- mid else above <- mid
      }
    }
    meets <- Filter(function(k) k >= chosen && sure(k, "meet"), evaluated())
    if (length(meets) > 0) {
      top <- min(meets)
      bottom <- max(Filter(function(k) k < top, c(chosen - 1L, evaluated()[evaluated() >= chosen])))
      while (top - bottom > 1) {
        mid <- bottom + (top - bottom) %/% 2L
        if (sure(mid, "meet")) top <- mid else bottom <- mid
      }
    }
  }
  n <- sort(as.integer(names(runs)))
  table <- do.call(rbind, lapply(n, function(k) {
    run <- runs[[as.character(k)]]
    rows <- target_rows(sizes(k), targets, run$estimate, pmax(0, run$estimate - z * run$se),
                        pmin(1, run$estimate + z * run$se), run$met, run$trials)
    if (!is.null(run$time_sum)) rows$mean_analysis_time <- run$time_sum / run$trials
    rows$sure <- run$sure
    rows
  }))
  # Per evaluated value of the search (n_t, or the event target).
  sure_miss <- vapply(n, function(k) any(runs[[as.character(k)]]$sure %in% FALSE), NA)
  sure_meet <- vapply(n, function(k) all(runs[[as.character(k)]]$sure %in% TRUE), NA)
  below <- if (is.na(chosen)) integer(0) else n[n < chosen & sure_miss]
  above <- if (is.na(chosen)) integer(0) else n[n >= chosen & sure_meet]
  list(n_t = chosen, table = table,
       n_low = if (is.na(chosen)) NA_integer_ else if (length(below)) max(below) + 1L else n_range[1],
       n_high = if (length(above)) min(above) else NA_integer_,
       total_sim = sum(vapply(runs, `[[`, 0, "trials")))
}

# ---- report and plot ------------------------------------------------------

#' @export
print.corvantelis_sample_size <- function(x, ...) {
  cat(sample_size_report(x), sep = "\n")
  invisible(x)
}

sample_size_report <- function(x) {
  searched <- x$searched %||% "n_t"
  by_events <- searched == "target_events"
  lines <- sprintf("Sample-size search, %s, %s from %d to %d",
                   if (x$method == "exact") "exact" else "by simulation",
                   if (by_events) "event target" else "n_t", x$n_range[1], x$n_range[2])
  lines <- c(lines, paste("  Target:", vapply(x$targets, `[[`, "", "label")))
  value <- if (by_events) x$target_events else x$n_t
  if (is.na(value)) return(c(lines, no_size_lines(x)))
  size <- if (x$design$two_arm) sprintf("n_t = %d, n_c = %d", x$n_t, x$n_c)
          else sprintf("n_t = %d", x$n_t)
  events <- if (!is.null(x$design$trial) && x$design$trial$target_events > 0) {
    sprintf(" at %d events", x$design$trial$target_events)
  } else {
    ""
  }
  lines <- c(lines, if (by_events) {
    sprintf("  Smallest event target meeting every target: %d events (%s)", value, size)
  } else {
    sprintf("  Smallest sample size meeting every target: %s%s", size, events)
  })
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
      "  Monte Carlo uncertainty: with %s confidence the smallest %s lies in %d .. %s (%d trials simulated in all).",
      level, searched, x$n_low, if (is.na(x$n_high)) "beyond the evaluated sizes" else x$n_high,
      x$total_sim))
  }
  if (x$method == "exact") {
    # The chosen design's exact OC.
    values <- vapply(seq_along(x$targets), function(k) {
      column <- target_columns[[x$targets[[k]]$outcome]]
      sprintf("%.2f%%", 100 * x$oc[[column]][x$truth_index[k]])
    }, "")
  } else {
    chosen <- x$table[x$table[[searched]] == value, ]
    se <- (chosen$upper - chosen$lower) / (2 * stats::qnorm(1 - (1 - x$confidence) / 2))
    values <- sprintf("%.1f%% (SE %.1f%%)", 100 * chosen$probability, 100 * se)
  }
  lines <- c(lines, sprintf("  At %s = %d: %s = %s (target %s)", searched, value,
                            vapply(x$targets, `[[`, "", "event"), values,
                            vapply(x$targets, `[[`, "", "requirement")))
  if (x$method != "exact" && !is.null(chosen$mean_analysis_time)) {
    lines <- c(lines, sprintf("  Expected study duration (mean analysis time) at the answer: %s",
                              paste(sprintf("%s under the truth of %s",
                                            format_number(chosen$mean_analysis_time),
                                            vapply(x$targets, `[[`, "", "event")),
                                    collapse = "; ")))
  }
  lines
}

# Why no n_t in the range meets every target, and what to do. An exact
# search names each target that some size misses and the best value it
# reaches over the range; a simulated one names each target that the
# largest n_t misses or leaves undecided, with its estimate and interval.
no_size_lines <- function(x) {
  searched <- x$searched %||% "n_t"
  what <- if (searched == "n_t") "n_t" else "event target"
  percent <- function(p) sprintf("%.2f%%", 100 * p)
  lines <- sprintf("  No %s from %d to %d meets every target.", what, x$n_range[1], x$n_range[2])
  if (x$method == "exact") {
    for (target in x$targets) {
      rows <- x$table[x$table$target == target$label, ]
      if (all(rows$met)) next
      best <- if (target$direction == "at_least") which.max(rows$probability)
              else which.min(rows$probability)
      lines <- c(lines, sprintf(
        "  %s is missed at %d of the %d sizes; the best value it reaches is %s, at %s = %d.",
        target$label, sum(!rows$met), nrow(rows), percent(rows$probability[best]), searched,
        rows[[searched]][best]))
    }
    return(c(lines, paste("  Widen n_range if the best values approach the targets;",
                          "otherwise the targets are out of this design's reach.")))
  }
  last <- x$table[x$table[[searched]] == max(x$table[[searched]]), ]
  level <- sprintf("%g%%", 100 * x$confidence)
  for (k in which(!(last$sure %in% TRUE))) {
    state <- if (last$sure[k] %in% FALSE) "missed" else "undecided"
    lines <- c(lines, sprintf("  At %s = %d, %s is %s: %s (%s interval %s to %s, %d trials).",
                              searched, last[[searched]][k], last$target[k], state,
                              percent(last$probability[k]), level, percent(last$lower[k]),
                              percent(last$upper[k]), last$n_sim[k]))
  }
  undecided <- any(is.na(last$sure))
  missed <- any(last$sure %in% FALSE)
  c(lines, paste0("  ", paste(c(
    if (undecided) "Undecided targets need more simulations: raise max_sim (and n_sim)",
    if (missed) sprintf("missed targets need larger sizes: widen %s",
                        if (searched == "n_t") "n_range" else "events_range")),
    collapse = "; "), "."))
}

#' @rdname sample_size
#' @param x,object A result of `sample_size()`.
#' @return `sample_size_plot_data()`: one row per evaluated `n_t` and
#'   target with `n_t`, `target`, `probability`, `lower`, `upper`, `level`,
#'   `met` (that target) and `all_met` (every target at that `n_t`);
#'   `autoplot()` and `plot()` draw it with ggplot2: a panel per target,
#'   its level dashed, the points marked by whether that panel's target is
#'   met (its `met`; a size where only another target is missed is marked
#'   as met in this panel), the smallest `n_t` meeting every target dotted and, for an exact search, the `n_t` from
#'   which every larger one meets the targets as a solid line.
#' @export
sample_size_plot_data <- function(x, ...) {
  check_call(...)
  if (!inherits(x, "corvantelis_sample_size")) {
    stop_arg("x", "must be a result of sample_size().")
  }
  searched <- x$searched %||% "n_t"
  data <- x$table[c(searched, "target", "probability", "lower", "upper", "level", "met")]
  data$all_met <- sample_size_all_met(data, searched)
  data$target <- factor(data$target, levels = unique(data$target))
  rownames(data) <- NULL
  data
}

#' @rdname sample_size
#' @param ... Not used.
#' @method autoplot corvantelis_sample_size
#' @export
autoplot.corvantelis_sample_size <- function(object, ...) {
  draw_sample_size_plot(object, sample_size_plot_data(object))
}

#' @rdname sample_size
#' @export
plot.corvantelis_sample_size <- function(x, ...) {
  plot <- autoplot(x, ...)
  print(plot)
  invisible(plot)
}
