#' Simulated time-to-event trials under piecewise hazards
#'
#' `tte_trials()` simulates `n_sim` trials as [tte_oc_data()] does
#' (staggered entry, dropout, analysis at a calendar time or at a target
#' number of events) with true event hazards that may change with time
#' since entry and a share of patients who never have the event: truths
#' from [piecewise_hazard()], [delayed_effect()] or plain numbers. It
#' reports per trial and scenario the events, exposure, patients at risk
#' and patients enrolled per arm at the analysis, and when the analysis was
#' held. `tte_event_curve()` summarises the same trials as the expected
#' events against calendar time, the event-prediction curve a trial team
#' watches, together with the distribution of the analysis time.
#'
#' The simulation draws exactly as [tte_oc_data()]: trial by trial, patient
#' by patient (treatment first), one uniform for the entry and two
#' exponentials (event, dropout). A patient's event time in each scenario
#' follows from its event draw \eqn{e} by inversion: with a cure fraction
#' \eqn{c > 0}, \eqn{u = e^{-e}}{u = exp(-e)}; the patient never has the
#' event when \eqn{u \le c}{u <= c}, else \eqn{e} becomes
#' \eqn{-\log((u - c) / (1 - c))}{-log((u - c) / (1 - c))}; the time since
#' entry is then where the arm's cumulative hazard reaches \eqn{e}. With
#' constant hazards and no cure the trials are those of [tte_oc_data()]
#' after the same seed, and the scenarios of one trial share its patients.
#'
#' An event-driven analysis may have a latest calendar time, `max_time`:
#' the analysis is then held at the target or at `max_time`, whichever
#' comes first. A trial analysed at `max_time` without its target, or one
#' that never reaches it (dropout, a cure fraction), counts as short of
#' target; without `max_time` it is analysed when the last patient's
#' follow-up ends, with every event it will ever see (that time is `Inf`
#' when some patients are followed for ever: cured and never dropping out).
#'
#' Beside the simulated mean, `tte_event_curve()` gives the expected events
#' by each time exactly. A patient who enters at calendar time \eqn{a} has
#' had an observed event by time \eqn{t} with probability
#' \eqn{G(t - a) = \int_0^{t - a} f(u) S_D(u)\,du}{G(t - a) = integral from 0
#' to t - a of f(u) S_D(u) du}, where \eqn{f} is the event density of the arm
#' (cure fraction included) and \eqn{S_D} the survival of the dropout; both
#' hazards are constant between the starts of their pieces, so \eqn{G} and
#' its integral have closed forms there. Entry is uniform within each
#' accrual period, so the expectation over entry is a difference of
#' integrals of \eqn{G} per period; the expected events are the patients of
#' each arm times this average, summed over the arms.
#'
#' A hazard whose median time to event lies far outside the trial's time
#' frame (below 1/50 of it or beyond 50 times it) draws a warning of class
#' `corvantelis_warning_implausible`: it is usually a median given where a
#' hazard belongs, or a hazard in another time unit.
#'
#' @inheritParams tte_oc_data
#' @param hazard_t,hazard_c True event hazards, one scenario per element:
#'   positive numbers, a [piecewise_hazard()] or a list of both (recycled to
#'   a common number of scenarios). `hazard_c` is not used in a single-arm
#'   trial.
#' @param accrual_times Increasing calendar times bounding the accrual
#'   periods, as for [tte_oc_data()], or an [accrual_rate()].
#' @param max_time Latest calendar time of an event-driven analysis;
#'   `NULL` (default) for none.
#' @return `tte_trials()`: a data frame with one row per scenario and trial:
#'   `scenario`, `trial`, `events_t`, `exposure_t`, `events_c`,
#'   `exposure_c`, `analysis_time`, `reached` (the event target was reached;
#'   always `TRUE` at a fixed time), `at_risk_t`, `at_risk_c`, `enrolled_t`,
#'   `enrolled_c`. The scenarios' truths are in its attribute `truth`.
#' @examples
#' hc <- hazard_from_median(12)
#' set.seed(1)
#' sims <- tte_trials(n_sim = 200, n_t = 100, n_c = 100,
#'                    hazard_t = list(hc, delayed_effect(hc, 0.6, delay = 6)),
#'                    hazard_c = hc, accrual_times = accrual_rate(10),
#'                    target_events = 120)
#' aggregate(cbind(events_t, events_c, analysis_time) ~ scenario, data = sims, FUN = mean)
#' @export
tte_trials <- function(n_sim, n_t, n_c = 0, hazard_t, hazard_c = NULL, accrual_times,
                       accrual_cum = NULL, dropout_starts = numeric(0),
                       dropout_hazards = numeric(0), analysis_time = NULL, target_events = NULL,
                       max_time = NULL) {
  check_required()
  setup <- piecewise_setup(n_sim, n_t, n_c, hazard_t, hazard_c, accrual_times, accrual_cum,
                           dropout_starts, dropout_hazards, analysis_time, target_events,
                           max_time)
  m <- piecewise_trials(setup, numeric(0))
  trials <- data.frame(scenario = rep(seq_len(setup$n_scenarios), each = setup$n_sim),
                       trial = rep(seq_len(setup$n_sim), setup$n_scenarios),
                       m[, 1:10, drop = FALSE])
  names(trials)[-(1:2)] <- look_columns
  trials$reached <- trials$reached == 1
  attr(trials, "truth") <- setup$truth
  trials
}

#' @rdname tte_trials
#' @param times Calendar times of the event curve (increasing); by default
#'   41 from the start of accrual to twice its end (or the analysis time,
#'   or `max_time`, when later).
#' @param probs Lower and upper probability of the bands drawn around the
#'   mean events, and of the analysis-time quantiles beside the median.
#' @param time_unit The unit of the trial's times, in the plural
#'   (`"months"`, default), used in the curve's labels and its plot.
#' @return `tte_event_curve()`: a data frame of class
#'   `corvantelis_event_curve`, one row per scenario and time: `scenario`,
#'   `hazard_t`, `hazard_c` (the truths' hazards), `truth` (the scenario as
#'   a protocol states it: the control's median time to event and the
#'   treatment's hazard ratio, with its delay), `time`, `events` (mean
#'   events by then, both arms), `se` (its Monte Carlo standard error),
#'   `lower` and `upper` (quantiles of the events by then) and
#'   `expected_events`, the exact expectation that `events` estimates. Its attribute
#'   `analysis` has one row per scenario: the mean and quantiles of the
#'   analysis time, the mean events per arm at the analysis and the share
#'   of trials short of their event target. `plot()` / [ggplot2::autoplot()]
#'   draws the exact expected events as lines, the simulated means as
#'   points with their bands, the event target and the median analysis
#'   time, one colour per scenario named by its `truth`.
#' @export
tte_event_curve <- function(n_sim, n_t, n_c = 0, hazard_t, hazard_c = NULL, accrual_times,
                            accrual_cum = NULL, dropout_starts = numeric(0),
                            dropout_hazards = numeric(0), analysis_time = NULL,
                            target_events = NULL, max_time = NULL, times = NULL,
                            probs = c(0.1, 0.9), time_unit = "months") {
  check_required()
  time_unit <- check_time_unit(time_unit)
  setup <- piecewise_setup(n_sim, n_t, n_c, hazard_t, hazard_c, accrual_times, accrual_cum,
                           dropout_starts, dropout_hazards, analysis_time, target_events,
                           max_time)
  check_probability(probs, "probs")
  if (length(probs) != 2 || probs[1] >= probs[2]) {
    stop_arg("probs", "must hold a lower and a higher probability.", class = "length")
  }
  if (setup$n_sim == 0) stop_arg("n_sim", "must be at least 1: the curve averages simulated trials.")
  trial <- setup$trial
  if (is.null(times)) {
    start <- trial$accrual_times[1]
    end <- max(2 * trial$accrual_times[length(trial$accrual_times)] - start,
               trial$analysis_time, if (is.finite(setup$max_time)) setup$max_time)
    times <- seq(start, end, length.out = 41)
  }
  check_number_vector(times, "times", allow_inf = FALSE)
  if (length(times) == 0 || any(diff(times) <= 0)) {
    stop_arg("times", "must hold increasing calendar times.")
  }
  m <- piecewise_trials(setup, as.double(times))
  scenario <- rep(seq_len(setup$n_scenarios), each = setup$n_sim)
  by_time <- m[, -(1:10), drop = FALSE]
  truth <- vapply(seq_len(setup$n_scenarios), function(i) {
    scenario_words(setup$truth_t$truths[[i]], setup$truth_c$truths[[i]], time_unit)
  }, "")
  curve <- do.call(rbind, lapply(seq_len(setup$n_scenarios), function(i) {
    counts <- by_time[scenario == i, , drop = FALSE]
    bands <- apply(counts, 2, stats::quantile, probs = probs, names = FALSE, type = 7)
    data.frame(scenario = i, hazard_t = setup$truth$hazard_t[i],
               hazard_c = setup$truth$hazard_c[i], truth = truth[i], time = times,
               events = colMeans(counts), se = apply(counts, 2, stats::sd) / sqrt(setup$n_sim),
               lower = bands[1, ], upper = bands[2, ],
               expected_events = expected_events(setup, i, times))
  })) %||% data.frame(scenario = integer(0), hazard_t = setup$truth$hazard_t[0],
                      hazard_c = setup$truth$hazard_c[0], truth = character(0),
                      time = numeric(0), events = numeric(0),
                      se = numeric(0), lower = numeric(0), upper = numeric(0),
                      expected_events = numeric(0))
  structure(curve, class = c("corvantelis_event_curve", "data.frame"),
            analysis = analysis_summary(m[, 1:10, drop = FALSE], scenario, probs),
            target = if (trial$target_events > 0) trial$target_events, probs = probs,
            time_unit = time_unit,
            trial = sprintf("%s patients, %s", if (setup$n_c > 0)
              sprintf("%d + %d", setup$n_t, setup$n_c) else setup$n_t,
              tte_trial_text(c(trial, list(time_unit = time_unit,
                                           max_time = if (is.finite(setup$max_time))
                                             setup$max_time)))))
}

# The exact expected events by each calendar time of scenario i, both arms
# (see expected_event_share()); the curve that the simulated mean estimates.
expected_events <- function(setup, i, times) {
  events <- setup$n_t * expected_event_share(setup$truth_t$truths[[i]], setup$trial, times)
  if (setup$n_c > 0) {
    events <- events + setup$n_c * expected_event_share(setup$truth_c$truths[[i]], setup$trial,
                                                        times)
  }
  events
}

# The per-look columns of the piecewise simulator.
look_columns <- c("events_t", "exposure_t", "events_c", "exposure_c", "analysis_time",
                  "reached", "at_risk_t", "at_risk_c", "enrolled_t", "enrolled_c")

# Per scenario: the analysis time's mean and quantiles (median between
# the two `probs`), the mean events per arm at the analysis and the share
# of trials short of their event target.
analysis_summary <- function(look, scenario, probs) {
  time <- look[, 5]
  quantiles <- if (length(time) == 0) matrix(numeric(0), 0, 3) else {
    do.call(rbind, tapply(time, scenario, stats::quantile, probs = c(probs[1], 0.5, probs[2]),
                          names = FALSE))
  }
  colnames(quantiles) <- sprintf("time_q%s", format_number(100 * c(probs[1], 0.5, probs[2])))
  means <- rowsum(cbind(time, look[, 1], look[, 3], 1 - look[, 6]), scenario) /
    as.vector(table(scenario))
  data.frame(scenario = sort(unique(scenario)), mean_time = means[, 1], quantiles,
             events_t = means[, 2], events_c = means[, 3], p_short_of_target = means[, 4],
             row.names = NULL)
}

# Checked arguments of the piecewise simulation: trial, truths, looks.
piecewise_setup <- function(n_sim, n_t, n_c, hazard_t, hazard_c, accrual_times, accrual_cum,
                            dropout_starts, dropout_hazards, analysis_time, target_events,
                            max_time) {
  n_sim <- check_count(n_sim, "n_sim")
  n_t <- check_count(n_t, "n_t")
  n_c <- check_count(n_c, "n_c")
  if (n_c > 0 && is.null(hazard_c)) {
    abort("`hazard_c` must be given when `n_c` > 0.", "combination")
  }
  truths <- piecewise_truths(hazard_t, if (n_c > 0) hazard_c)
  truth_t <- truths$truth_t
  truth_c <- truths$truth_c
  accrual <- resolve_accrual(accrual_times, accrual_cum, as.double(n_t) + n_c)
  trial <- tte_design_args(accrual$accrual_times, accrual$accrual_cum, dropout_starts,
                           dropout_hazards, analysis_time, target_events)
  max_time <- check_max_time(max_time, trial)
  if (trial$target_events > as.double(n_t) + n_c) {
    stop_arg("target_events", "must not exceed the number of patients (",
             count_text(as.double(n_t) + n_c), ").")
  }
  warn_implausible_truths(truths, trial, max_time)
  n_scenarios <- nrow(truth_t$hazards)
  n_patients <- as.double(n_t) + n_c
  check_patient_memory(n_patients, n_c)
  list(n_sim = n_sim, n_t = n_t, n_c = n_c, truth_t = truth_t, truth_c = truth_c, trial = trial,
       max_time = max_time, n_scenarios = n_scenarios,
       truth = data.frame(scenario = seq_len(n_scenarios), hazard_t = truth_t$labels,
                          hazard_c = if (n_c > 0) truth_c$labels else NA_character_))
}

# The latest calendar time of an event-driven analysis: +Inf when not given.
check_max_time <- function(max_time, trial) {
  if (is.null(max_time)) return(Inf)
  if (trial$target_events <= 0) {
    stop_arg("max_time", "limits an event-driven analysis; give it with `target_events`.",
             class = "combination")
  }
  max_time <- check_scalar(max_time, "max_time", lower = 0)
  if (max_time <= trial$accrual_times[1]) stop_arg("max_time", "must come after accrual starts.")
  max_time
}

# The truths of both arms (hazard_c NULL for a single arm), recycled to a
# common number of scenarios.
piecewise_truths <- function(hazard_t, hazard_c) {
  truth_t <- hazard_scenarios(hazard_t, "hazard_t")
  truth_c <- if (!is.null(hazard_c)) hazard_scenarios(hazard_c, "hazard_c")
  index <- scenario_index(c(hazard_t = nrow(truth_t$hazards),
                            hazard_c = if (!is.null(truth_c)) nrow(truth_c$hazards)))
  pick <- function(truth, i) {
    list(starts = truth$starts[i, , drop = FALSE], hazards = truth$hazards[i, , drop = FALSE],
         cure = truth$cure[i], labels = truth$labels[i], truths = truth$truths[i])
  }
  list(truth_t = pick(truth_t, index$hazard_t),
       truth_c = if (!is.null(truth_c)) pick(truth_c, index$hazard_c))
}

# The warning of a hazard that looks like a median, against the trial's
# time frame: accrual and follow-up to the analysis (for an event-driven
# one, to its latest time or else the end of accrual).
warn_implausible_truths <- function(truths, trial, max_time = Inf) {
  end <- trial$accrual_times[length(trial$accrual_times)]
  window <- if (trial$target_events > 0) {
    if (is.finite(max_time)) max_time else end
  } else {
    trial$analysis_time
  }
  window <- window - trial$accrual_times[1]
  check_hazard_scale(truths$truth_t, "hazard_t")
  if (!is.null(truths$truth_c)) check_hazard_scale(truths$truth_c, "hazard_c")
  if (window > 0) {
    warn_implausible_hazards(truths$truth_t, "hazard_t", window)
    if (!is.null(truths$truth_c)) warn_implausible_hazards(truths$truth_c, "hazard_c", window)
  }
}
# The simulated trials of a setup at its analysis, with the events by each
# of `times`: n_sim * scenarios rows, scenario-major, in chunks.
piecewise_trials <- function(setup, times) {
  check_memory(as.double(setup$n_sim) * setup$n_scenarios * (10 + length(times)) * 8 * 3,
               "n_sim", sprintf("%.0f result rows", as.double(setup$n_sim) * setup$n_scenarios))
  look <- piecewise_look(setup$trial, setup$max_time)
  chunks <- split_units(setup$n_sim, chunk_draws() / max(1, 3 * (as.double(setup$n_t) + setup$n_c)))
  pieces <- run_chunks(chunks, function(trials) {
    call_piecewise(length(trials), setup, look, times)
  })
  # Chunks hold consecutive trials of every scenario: order by scenario, then trial.
  m <- join_rows(pieces, 10 + length(times))
  trial <- unlist(lapply(chunks, function(trials) rep(trials, setup$n_scenarios)))
  scenario <- unlist(lapply(chunks, function(trials) rep(seq_len(setup$n_scenarios),
                                                         each = length(trials))))
  m[order(scenario, trial), , drop = FALSE]
}

# The analysis of a trial as a look of the piecewise simulator.
piecewise_look <- function(trial, max_time = Inf) {
  if (trial$target_events > 0) list(time = max_time, events = trial$target_events)
  else list(time = trial$analysis_time, events = 0L)
}

call_piecewise <- function(k, setup, looks, times) {
  trial <- setup$trial
  control <- setup$truth_c %||% list(starts = matrix(0, 0, 1), hazards = matrix(0, 0, 1),
                                     cure = numeric(0))
  .Call(`_Corvantelis_cpp_tte_oc_piecewise`, as.integer(k), setup$n_t, setup$n_c,
        setup$truth_t$starts, setup$truth_t$hazards, setup$truth_t$cure, control$starts,
        control$hazards, control$cure, trial$accrual_times, trial$accrual_cum,
        trial$dropout_starts, trial$dropout_hazards, as.double(looks$time),
        as.integer(looks$events), times)
}

#' @export
print.corvantelis_event_curve <- function(x, ...) {
  analysis <- attr(x, "analysis")
  truth <- unique(as.data.frame(unclass(x))[c("scenario", "truth")])
  cat("Expected events against calendar time (", length(unique(x$time)), " times, in ",
      attr(x, "time_unit") %||% "months", "), and the analysis:\n", sep = "")
  shown <- merge(truth, analysis, by = "scenario")
  shown[] <- lapply(shown, function(col) if (is.numeric(col)) signif(col, 4) else col)
  print(shown, row.names = FALSE, ...)
  invisible(x)
}

#' @export
plot.corvantelis_event_curve <- function(x, ...) autoplot.corvantelis_event_curve(x, ...)

#' @method autoplot corvantelis_event_curve
#' @export
autoplot.corvantelis_event_curve <- function(object, ...) {
  data <- as.data.frame(unclass(object))
  data$truth <- factor(data$truth, levels = unique(data$truth))
  unit <- attr(object, "time_unit") %||% "months"
  analysis <- attr(object, "analysis")
  medians <- data.frame(truth = data$truth[match(analysis$scenario, data$scenario)],
                        time = analysis[[grep("^time_q50$", names(analysis))]])
  probs <- attr(object, "probs")
  caption <- sprintf(paste("Line: expected events (exact); points: mean events of the simulated",
                           "trials, with their %s%%-%s%% band; dotted: median analysis time%s."),
                     format_number(100 * probs[1]), format_number(100 * probs[2]),
                     if (!is.null(attr(object, "target"))) "; dashed: event target" else "")
  caption <- paste(strwrap(caption, width = 90), collapse = "\n")
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$time, y = .data$events,
                                             colour = .data$truth, fill = .data$truth)) +
    ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower, ymax = .data$upper), alpha = 0.15,
                         colour = NA) +
    ggplot2::geom_point(size = 0.8) +
    ggplot2::geom_vline(data = medians[is.finite(medians$time), , drop = FALSE],
                        ggplot2::aes(xintercept = .data$time, colour = .data$truth),
                        linetype = "dotted", show.legend = FALSE) +
    ggplot2::scale_colour_manual(values = truth_palette(nlevels(data$truth))) +
    ggplot2::scale_fill_manual(values = truth_palette(nlevels(data$truth))) +
    ggplot2::labs(x = sprintf("Calendar time (%s)", unit),
                  y = if (all(is.na(data$hazard_c))) "Events" else "Events, both arms",
                  colour = "Truth", fill = "Truth", caption = caption,
                  title = "Expected events against calendar time",
                  subtitle = paste(strwrap(attr(object, "trial"), width = 100), collapse = "\n")) +
    theme_corvantelis() + ggplot2::theme(legend.direction = "vertical")
  target <- attr(object, "target")
  if (!is.null(target)) plot <- plot + ggplot2::geom_hline(yintercept = target, linetype = "dashed")
  plot + ggplot2::geom_line(ggplot2::aes(y = .data$expected_events))
}

# Okabe-Ito colours, distinct for colour-blind readers, cycled when needed.
truth_palette <- function(n) {
  rep_len(c("#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"), n)
}
