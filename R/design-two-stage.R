#' Designs with an interim futility look
#'
#' `design_two_stage()` adds one interim analysis to a design: when the
#' predictive probability that the final analysis says Go (the predictive
#' probability of success, PPoS) falls below `futility`, the trial stops
#' for futility; otherwise it runs to the final analysis and the design's
#' rule decides. [decide_interim()] applies the stopping rule to observed
#' interim data, [oc_two_stage()] gives its operating characteristics.
#'
#' `design_two_stage()` is the short form of [design_looks()] with one look
#' and a futility threshold: for several looks, or efficacy stops, use that.
#'
#' With two binary endpoints, success is judged on the final observed
#' differences of proportions ([ppos_binary2()]), not on the design's rule;
#' the final analysis still applies the rule.
#'
#' The interim look happens after `n_t` treatment and `n_c` control
#' patients have their outcome (binary, continuous and two binary
#' endpoints), or, for
#' time-to-event designs, when `events` events have been observed in both
#' arms together, or at the calendar time `time`.
#'
#' @param design A design from [design_binary()], [design_continuous()],
#'   [design_tte()] or [design_binary2()]: the final analysis.
#' @param n_t,n_c Patients with an outcome at the interim (binary and
#'   continuous designs); `n_c` defaults to the same share of the control
#'   arm as `n_t` is of the treatment arm. Not used by single-arm designs.
#' @param events,time When a time-to-event trial takes its interim look:
#'   at `events` events, or at calendar time `time`; give one.
#' @param futility Stop for futility when the predictive probability of
#'   success is below this value, in \[0, 1).
#' @param theta,success Two binary endpoints: the thresholds on the final
#'   observed differences of proportions and the outcome mask that count as
#'   success (see [ppos_binary2()]); both arms must keep the same share of
#'   their patients for after the interim.
#' @param label Name of the design in tables and plots; defaults to the
#'   final design's label with the interim look, or to the final design's
#'   label alone when the user gave it. A label given is kept as given.
#' @param ... Not used: the arguments after `design` are given by their
#'   whole names; a name that is not an argument, or only the start of one
#'   (`n` for `n_t` and `n_c`), is an error.
#' @return An object of class `corvantelis_two_stage`, a design from
#'   [design_looks()] with one look (`interim`) whose futility rule is the
#'   threshold: every function for designs with several looks takes it.
#' @seealso [ppos_binary()] and its siblings for the predictive probability
#'   of success, [decide_interim()], [oc_two_stage()].
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' final <- design_binary(rule, n_t = 60)
#' design_two_stage(final, n_t = 30, futility = 0.1)
#' @export
design_two_stage <- function(design, ..., n_t = NULL, n_c = NULL, events = NULL, time = NULL,
                             futility = 0.1, theta = NULL, success = NULL, label = NULL) {
  check_call(...)
  check_looks_family(design)
  several <- c(n_t = length(n_t), n_c = length(n_c), events = length(events),
               time = length(time)) > 1
  if (any(several)) {
    stop_arg(names(several)[several][1], "gives one interim look here; design_looks() takes ",
             "several, with efficacy stops too.", class = "length")
  }
  futility <- check_scalar(futility, "futility", lower = 0, upper = 1)
  if (futility >= 1) stop_arg("futility", "must lie below 1: a threshold of 1 stops every trial.")
  look <- interim_look(design, n_t, n_c, events, time)
  criterion <- interim_success(design, theta, success, look)
  look <- c(look, criterion)
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  label_given <- !is.null(label) || isTRUE(design$label_given)
  # The user's own label of the final design is kept as given.
  label <- label %||% if (isTRUE(design$label_given)) design$label
                      else sprintf("%s, interim %s", design$label, look$text)
  # A design with one look and a futility threshold, which may be 0 here:
  # then no trial stops.
  two <- new_looks(design, list(look), list(NULL), list(list(kind = "ppos", threshold = futility)),
                   criterion, label, label_given)
  two$interim <- look
  class(two) <- c(paste0("corvantelis_two_stage_", design$family), "corvantelis_two_stage",
                  class(two))
  two
}

# ---- the family's methods for an interim look -----------------------------
#
# A family takes interim looks when it has an interim_look() method; it
# then defines the methods below that have no default, in its file.

# The interim look of a design from the arguments of design_two_stage(): a
# list with its sizes (n_t, n_c) or its events and time, and `text`, how
# the look reads in a label ("at 30/30").
interim_look <- function(design, n_t, n_c, events, time) UseMethod("interim_look")

# The success criterion of the predictive probability, added to the look
# (`theta` and `success` of design_two_stage()), or NULL: by default
# success is the final analysis saying Go.
interim_success <- function(design, theta, success, look) UseMethod("interim_success")
interim_success.corvantelis_design <- function(design, theta, success, look) {
  if (!is.null(theta) || !is.null(success)) {
    stop_arg(if (is.null(theta)) "success" else "theta", "is for designs with two binary ",
             "endpoints.", class = "combination")
  }
  NULL
}

# What the futility rule's predictive probability is of, in reports.
futility_event <- function(design) UseMethod("futility_event")
futility_event.corvantelis_design <- function(design) "final Go"

# When the look happens, in reports; by default after patients.
look_text <- function(design, look) UseMethod("look_text")
look_text.corvantelis_design <- function(design, look) {
  if (design$two_arm) {
    sprintf("after %d on treatment, %d on control", look$n_t, look$n_c)
  } else {
    sprintf("after %d on treatment", look$n_t)
  }
}

# A report line on the success criterion, or NULL.
success_line <- function(design, look) UseMethod("success_line")
success_line.corvantelis_design <- function(design, look) NULL

# The arguments of the family's ppos function from those of
# decide_interim() (`args`): by default as given.
interim_arguments <- function(design, look, args) UseMethod("interim_arguments")
interim_arguments.corvantelis_design <- function(design, look, args) args

# The data among those arguments, for the table of decide_interim(): by
# default all of them.
interim_data <- function(design, args) UseMethod("interim_data")
interim_data.corvantelis_design <- function(design, args) args

# ---- looks after a number of patients -------------------------------------

# The look of designs that count patients (binary, continuous, two binary
# endpoints).
count_interim_look <- function(design, n_t, n_c, events, time) {
  if (!is.null(events) || !is.null(time)) {
    stop_arg(if (is.null(events)) "time" else "events", "is for time-to-event designs; give ",
             "the patients at the interim as `n_t` (and `n_c`).", class = "combination")
  }
  if (is.null(n_t)) stop_arg("n_t", "must be given: the treatment patients seen at the interim.",
                             class = "combination")
  n_t <- check_count(n_t, "n_t", lower = 1L)
  if (n_t >= design$n_t) {
    stop_arg("n_t", "must be smaller than the design's ", design$n_t, " treatment patients.")
  }
  if (design$two_arm) {
    n_c <- check_count(n_c %||% max(1, round(as.double(design$n_c) * n_t / design$n_t)), "n_c", lower = 1L)
    if (n_c > design$n_c) {
      stop_arg("n_c", "must not exceed the design's ", design$n_c, " control patients.")
    }
  } else {
    if (!is.null(n_c)) {
      stop_arg("n_c", "cannot be given for a single-arm design.", class = "combination")
    }
    n_c <- 0L
  }
  list(n_t = n_t, n_c = n_c,
       text = if (design$two_arm) sprintf("at %d/%d", n_t, n_c) else sprintf("at %d", n_t))
}

# The interim sizes of decide_interim()'s data default to the look's.
count_interim_arguments <- function(design, look, args) with_sizes(design, look, args)

# ---- reports and decisions ------------------------------------------------

#' @export
print.corvantelis_two_stage <- function(x, ...) {
  report <- design_report(x$final)
  report[1] <- sub("design \"[^\"]*\"$", sprintf("design \"%s\"", x$label), report[1])
  success <- success_line(x$final, x$interim)
  cat(report[1], "\n", sprintf("  %-10s %s\n", "Interim:", look_text(x$final, x$interim)),
      sprintf("  %-10s stop when P(%s) < %s (predictive probability of success)\n",
              "Futility:", futility_event(x$final), format_number(two_stage_threshold(x))),
      if (!is.null(success)) sprintf("  %-10s %s\n", "Success:", success),
      paste0(report[-1], "\n"), sep = "")
  invisible(x)
}

#' Apply the interim futility rule to observed data
#'
#' Computes the predictive probability of success of each interim data set
#' with the family's `ppos_*()` function and compares it with the design's
#' futility threshold.
#'
#' @param design A design from [design_two_stage()].
#' @param ... The interim data, as for [ppos_binary()], [ppos_continuous()],
#'   [ppos_tte()] or [ppos_binary2()] (without their `design` argument, and
#'   for two binary endpoints without `theta` and `success`, which come from
#'   the design). Binary and continuous data sizes default to the design's
#'   interim look.
#' @return A data frame with the data, `ppos` and `decision`, a factor with
#'   levels `"Continue"` and `"Stop"` (stop for futility: `ppos` below the
#'   threshold).
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' two <- design_two_stage(design_binary(rule, n_t = 60), n_t = 30, futility = 0.1)
#' decide_interim(two, x_t = c(6, 9, 12), x_c = 7)
#' @export
decide_interim <- function(design, ...) {
  check_required()
  if (!inherits(design, "corvantelis_two_stage")) {
    stop_arg("design", "must be a design from design_two_stage(), not ", describe_type(design),
             ".")
  }
  args <- interim_arguments(design$final, design$interim, list(...))
  predictive <- do.call(ppos, c(list(design$final), args), quote = TRUE)
  # Matrices (cell counts of two binary endpoints) stay one row per data set.
  data <- lapply(interim_data(design$final, args), function(x) {
    if (is.matrix(x)) {
      I(matrix(x, ncol = 4)[rep_len(seq_len(NROW(matrix(x, ncol = 4))), length(predictive)), ,
                            drop = FALSE])
    } else {
      rep_len(x, length(predictive))
    }
  })
  data <- as.data.frame(data)
  data$ppos <- unname(predictive)
  data$decision <- factor(ifelse(predictive < two_stage_threshold(design), "Stop", "Continue"),
                          levels = c("Continue", "Stop"))
  data
}

# ---- operating characteristics --------------------------------------------

#' Operating characteristics of a design with an interim futility look
#'
#' For a design from [design_two_stage()], the probability of each outcome
#' under every assumed truth: the trial stops for futility at the interim
#' (`p_stop`), or it reaches the final analysis and the design's rule says
#' Go, Consider or No-Go. A futility stop counts as No-Go, so `p_go`,
#' `p_consider` and `p_no_go` still sum to 1 and the OC plot reads as for a
#' single-stage design; `p_stop` tells how much of `p_no_go` comes from the
#' interim. `expected_n` is the expected number of patients enrolled.
#'
#' \describe{
#'   \item{Binary designs}{Exact: every interim outcome gets its predictive
#'     probability of success by beta-binomial sums ([ppos_binary()]), and,
#'     when the trial goes on, the final outcomes given that interim outcome
#'     are summed along the final decision boundary. No simulation.}
#'   \item{Continuous designs}{Simulated through sufficient statistics, as
#'     in [oc_continuous()]: per trial and arm four uniforms, in this
#'     order: the mean and the sum of squares of the interim patients
#'     (`qnorm()`, `qchisq()` with `n - 1` degrees of freedom), then those
#'     of the patients after the interim (treatment before control). The
#'     final statistics pool both parts, so the two looks see the same
#'     patients. The interim uses [ppos_continuous()]; the final analysis
#'     the design's rule with its t posteriors.}
#'   \item{Time-to-event designs}{Simulated with the package's trial
#'     simulator: each trial's patients are drawn once (entry, event and
#'     dropout draws, as for [tte_oc_data()]) and seen at both looks, the
#'     interim and the final analysis being two analyses of the same
#'     patients. At the interim, [ppos_tte()] simulates `n_mc`
#'     continuations from the trial's interim data; those draws follow the
#'     trial's own, trial by trial. A trial whose interim comes no earlier
#'     than its final analysis (an interim event count never reached, say)
#'     has no interim look. With `futility = 0` nothing stops a trial and no
#'     continuation is drawn: the final decisions are those of [oc_tte()]
#'     after the same seed.}
#'   \item{Two binary endpoints}{Simulated: per trial and arm six uniforms
#'     (treatment before control), three for the interim cell counts and
#'     three for those of the patients after the interim, each drawn by
#'     inversion as in [oc_binary2()]. The interim uses the exact
#'     [ppos_binary2()] with the design's success criterion; the trials that
#'     go on are analysed with the design's rule, whose joint posterior
#'     probabilities are Monte Carlo estimates drawn after all outcomes, as
#'     in [oc_binary2()].}
#' }
#'
#' @param design A design from [design_two_stage()].
#' @param ... The truth, as for the family's `oc_*()` function: `p_t`,
#'   `p_c` ([oc_binary()]); `mean_t`, `sd_t`, `mean_c`, `sd_c`
#'   ([oc_continuous()]); `hazard_t`, `hazard_c` ([oc_tte()]); `probs_t`,
#'   `probs_c` ([oc_binary2()]).
#' @param n_sim Number of simulated trials (all but binary designs).
#' @param n_mc Number of simulated continuations per interim analysis
#'   (time-to-event).
#' @return A data frame of class `corvantelis_oc` as for the family's
#'   `oc_*()` function, with the further columns `p_stop`, its standard
#'   error `se_stop` (`NA` when exact) and `expected_n`; plot it, print it
#'   and [rbind()] it with single-stage OC of the same family.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' two <- design_two_stage(design_binary(rule, n_t = 60), n_t = 30, futility = 0.1)
#' oc_two_stage(two, p_t = c(0.2, 0.3, 0.4), p_c = 0.2)
#' @export
oc_two_stage <- function(design, ..., n_sim = 1000, n_mc = 200) {
  check_required()
  if (!inherits(design, "corvantelis_two_stage")) {
    stop_arg("design", "must be a design from design_two_stage(), not ", describe_type(design),
             ".")
  }
  missing <- looks_with_missing(design, list(...), function(a) {
    do.call(oc_two_stage, c(list(design), a, list(n_sim = n_sim, n_mc = n_mc)), quote = TRUE)
  })
  if (!is.null(missing)) return(missing)
  final <- design$final
  final$label <- design$label
  result <- looks_oc(final, design, list(...), n_sim, n_mc)
  stops <- looks_stops(design, result)
  probs <- cbind(stops$probs, stop = stops$stop[, 1])
  se_stop <- if (is.na(result$n_sim)) rep(NA_real_, nrow(probs)) else {
    sqrt(probs[, "stop"] * (1 - probs[, "stop"]) / result$n_sim)
  }
  extra <- data.frame(p_stop = probs[, "stop"], se_stop = se_stop, expected_n = stops$expected_n)
  if (!is.null(result$extra)) extra <- cbind(extra, result$extra)
  oc <- new_oc(final, result$truth, result$effects, probs, result$n_sim, extra = extra,
               panels = result$panels)
  attr(oc, "designs")[[1]]$two_stage <- design
  oc
}

two_stage_threshold <- function(design) design$futility[[1]]$threshold
