# The time-to-event family: exponential event times with gamma priors on
# each arm's hazard, trials simulated with staggered entry and dropout, and
# rules on the hazard ratio or on the survival difference at a time.

# ---- designs --------------------------------------------------------------

#' @rdname design
#' @order 3
#' @inheritParams tte_oc_data
#' @param accrual_times Increasing calendar times bounding the accrual
#'   periods (see [tte_oc_data()]), or an [accrual_rate()] in patients per
#'   unit time: accrual then lasts until every patient is enrolled, also
#'   when [sample_size()] changes the number of patients.
#' @param analysis_time,target_events When the trial is analysed: at the
#'   calendar time `analysis_time`, or when `target_events` events (both
#'   arms together) have been observed; give one of them.
#' @param max_time Time-to-event designs with an event target: the latest
#'   calendar time of the analysis (a maximum study duration). A trial that
#'   has not reached its target by then is analysed then and counts as
#'   short of target. `NULL` (default): no limit; a trial that never
#'   reaches its target is analysed when its follow-up ends.
#' @param time_unit The unit of every time of a time-to-event design (its
#'   accrual, dropout, analysis, the rule's `eval_time` and the truths'
#'   hazards per unit time), in the plural: `"months"` (default),
#'   `"weeks"`, ... Reports, summaries and plots state times in it.
#' @export
design_tte <- function(rule, n_t, n_c = NULL, accrual_times, accrual_cum = NULL,
                       dropout_starts = numeric(0), dropout_hazards = numeric(0),
                       analysis_time = NULL, target_events = NULL, prior_t = NULL,
                       prior_c = NULL, ref_c = NULL, label = NULL, max_time = NULL,
                       time_unit = "months", ...) {
  check_call(...)
  time_unit <- check_time_unit(time_unit)
  rate <- if (inherits(accrual_times, "corvantelis_accrual_rate")) accrual_times
  if (is.null(rate)) {
    trial <- tte_design_args(accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                             analysis_time, target_events)
    design <- new_design("tte", rule, n_t, n_c, prior_t, prior_c, ref_c, label, trial = trial)
  } else {
    # The accrual table follows from the number of patients.
    design <- new_design("tte", rule, n_t, n_c, prior_t, prior_c, ref_c, label, trial = NULL)
    accrual <- resolve_accrual(rate, accrual_cum, total_patients(design))
    trial <- tte_design_args(accrual$accrual_times, accrual$accrual_cum, dropout_starts,
                             dropout_hazards, analysis_time, target_events)
    trial$accrual_rate <- rate
    design$trial <- trial
  }
  if (!is.null(max_time)) design$trial$max_time <- check_max_time(max_time, trial)
  design$trial$time_unit <- time_unit
  if (trial$target_events > total_patients(design)) {
    stop_arg("target_events", "must not exceed the number of patients (",
             count_text(total_patients(design)), ").")
  }
  design
}

family_title.corvantelis_design_tte <- function(design) "time-to-event"

rule_measures.corvantelis_design_tte <- function(design) {
  list(measures = c("hazard_ratio", "survival_difference"),
       need = "time-to-event designs need \"hazard_ratio\" or \"survival_difference\".")
}

default_prior.corvantelis_design_tte <- function(design) c(0.001, 0.001)

as_prior.corvantelis_design_tte <- function(design, x, arg) {
  if (inherits(x, "corvantelis_mix")) {
    return(check_mix(x, arg, "corvantelis_mix_gamma",
                     "c(shape, rate) of a gamma prior or a gamma mixture"))
  }
  x <- check_prior_vector(x, arg, 2, "c(shape, rate) of a gamma prior")
  gamma_prior(x[1], x[2])
}

# A control hazard (hazard ratio) or survival probability (survival
# difference).
check_reference.corvantelis_design_tte <- function(design, ref_c, rule) {
  if (rule$measure == "hazard_ratio") {
    check_positive(ref_c, "ref_c")
    check_scalar(ref_c, "ref_c")
  } else {
    check_scalar(ref_c, "ref_c", lower = 0, upper = 1)
  }
}

reference_noun.corvantelis_design_tte <- function(design) {
  if (design$rule$measure == "hazard_ratio") "hazard" else "survival probability"
}

design_lines.corvantelis_design_tte <- function(design) c(Trial = tte_trial_text(design$trial))

tte_trial_text <- function(trial) {
  unit <- tte_time_unit(trial)
  times <- trial$accrual_times
  accrual <- sprintf("accrual from %s to %s", format_number(times[1]),
                     time_text(times[length(times)], unit))
  dropout <- if (length(trial$dropout_starts) == 0 || all(trial$dropout_hazards <= 0)) {
    "no dropout"
  } else {
    paste("dropout hazard", paste(format_number(trial$dropout_hazards), collapse = "/"))
  }
  if (!is.null(trial$accrual_rate)) {
    accrual <- sprintf("%s (%s patients a %s)", accrual,
                       paste(format_number(trial$accrual_rate$rate), collapse = ", then "),
                       time_unit_singular(unit))
  }
  analysis <- if (trial$target_events > 0) {
    sprintf("analysis at %d events%s", trial$target_events,
            if (is.null(trial$max_time)) "" else
              sprintf(" or at %s at the latest", time_text(trial$max_time, unit)))
  } else {
    sprintf("analysis at %s", time_text(trial$analysis_time, unit))
  }
  paste(accrual, dropout, analysis, sep = ", ")
}

# The unit of a trial's times (designs made before it was kept: months).
tte_time_unit <- function(trial) trial$time_unit %||% "months"

# ---- prior and posterior: gamma -------------------------------------------

# A gamma prior of an event hazard. Its posterior after `events` events in
# `exposure` time at risk is a gamma again, one per data set.
gamma_prior <- function(shape, rate) new_prior("gamma", list(shape = shape, rate = rate))

prior_text.corvantelis_prior_gamma <- function(prior) {
  sprintf("Gamma(%s, %s) for the hazard", format_number(prior$shape), format_number(prior$rate))
}

update_prior.corvantelis_prior_gamma <- function(prior, events, exposure) {
  new_posterior("gamma", list(shape = prior$shape + events, rate = prior$rate + exposure))
}

# The hazard ratio by its exact beta identity (phazardratio()), the
# survival difference at the rule's eval_time by integration (psurvdiff());
# against a fixed control hazard or survival probability, the gamma
# distribution function.
posterior_tail.corvantelis_posterior_gamma <- function(post, control, theta, upper, rule) {
  if (inherits(control, "corvantelis_posterior_mix")) {
    return(mix_posterior_tail(post, control, theta, upper, rule))
  }
  single <- is.numeric(control)
  if (rule$measure == "hazard_ratio") {
    if (single) {
      return(stats::pgamma(theta * control, post$shape, post$rate, lower.tail = !upper))
    }
    return(phazardratio(theta, post$shape, post$rate, control$shape, control$rate,
                        lower.tail = !upper))
  }
  tau <- rule$eval_time
  if (single) {
    # S_t - ref > theta exactly when the treatment hazard lies below
    # -log(ref + theta) / tau.
    level <- control + theta
    below <- if (level <= 0) 1 else if (level >= 1) 0 else NA
    if (!is.na(below)) return(rep(if (upper) below else 1 - below, length(post$shape)))
    return(stats::pgamma(-log(level) / tau, post$shape, post$rate, lower.tail = upper))
  }
  if (upper) {
    psurvdiff(theta, tau, post$shape, post$rate, control$shape, control$rate)
  } else {
    psurvdiff(-theta, tau, control$shape, control$rate, post$shape, post$rate)
  }
}

# ---- prior and posterior: gamma mixture -----------------------------------

# A gamma mixture of the hazard (mix_gamma(), map_tte(), robustify()): its
# posterior after events in exposure is a gamma mixture per data set, each
# component updated as a single gamma prior and reweighed by the marginal
# likelihood of the event count (mix-gamma.R); its probabilities are the
# weighted sums over components of the single posteriors' (mix.R).
prior_text.corvantelis_mix_gamma <- function(prior) {
  paste(mix_prior_text(prior, sprintf("Gamma(%s, %s)", format_number(prior$shape),
                                      format_number(prior$rate))), "for the hazard")
}

update_prior.corvantelis_mix_gamma <- function(prior, events, exposure) {
  rows <- gamma_mix_rows(prior, events, exposure)
  new_mix_posterior(rows$weight, lapply(seq_len(ncol(rows$weight)), function(k) {
    new_posterior("gamma", list(shape = rows$shape[, k], rate = rows$rate[, k]))
  }))
}

# ---- decisions ------------------------------------------------------------

#' @rdname decide
#' @order 3
#' @param events_t,exposure_t Events and total time at risk on treatment.
#' @param events_c,exposure_c The same on control.
#' @export
decide_tte <- function(rule, events_t, exposure_t, events_c = NULL, exposure_c = NULL,
                       prior_t = NULL, prior_c = NULL, ref_c = NULL, ...) {
  check_call(...)
  a <- analysis_settings(rule, "tte", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(events_t = events_t, exposure_t = exposure_t),
                   list(events_c = events_c, exposure_c = exposure_c),
                   list(events = check_nonnegative_na, exposure = check_nonnegative_na))
  decide_complete(a, data, function(d) {
    post <- tte_posterior(a, d$events_t, d$exposure_t, d$events_c, d$exposure_c)
    criterion_probs(a$rule, post, length(d$events_t))
  })
}

#' @export
decide.corvantelis_design_tte <- function(design, ...) call_family(decide_tte, design, list(...))

# The posteriors of both arms' hazards (see criterion_probs()).
tte_posterior <- function(a, events_t, exposure_t, events_c = NULL, exposure_c = NULL) {
  list(t = update_prior(a$prior_t, events_t, exposure_t),
       control = if (a$two_arm) update_prior(a$prior_c, events_c, exposure_c) else a$ref_c)
}

# ---- simulated operating characteristics ----------------------------------

#' Simulated operating characteristics of a time-to-event design
#'
#' For a design from [design_tte()], `oc_tte()` simulates `n_sim` trials
#' with the package's trial simulator (staggered entry, exponential event
#' times, piecewise-exponential dropout, analysis at a calendar time or at
#' a target number of events), analyses each with the design's gamma priors
#' and rule, and counts the decisions. Within one simulated trial the
#' scenarios share the same patients (entry, event and dropout draws, in the
#' order documented for [tte_oc_data()]) and differ only in the hazards, so
#' OC curves are smooth in the truth. Results repeat exactly after
#' [set.seed()]; long runs report progress through \pkg{progressr}.
#'
#' Besides the decisions, the table reports when the analysis happens: its
#' mean calendar time, the mean number of events it sees, and, for an
#' event-driven design, the share of trials that never reach the event
#' target (dropout can leave too few patients at risk). Such a trial is
#' analysed when the last patient's follow-up ends, with every event it
#' will ever observe; that time enters the mean analysis time.
#'
#' @param design A design from [design_tte()].
#' @param hazard_t True event hazards on treatment, one per scenario:
#'   positive numbers, or truths that change with time since entry or leave
#'   a cure fraction ([piecewise_hazard()], [delayed_effect()]; a list of
#'   them, or of them and numbers, for several scenarios). Such truths are
#'   simulated as [tte_trials()] does; the analysis keeps the design's
#'   constant hazards and gamma priors, and the table names the truths in
#'   words, with `effect` the hazard ratio once every piece has started (or
#'   the survival difference at the rule's `eval_time`).
#' @param hazard_c True event hazards on control (two-arm designs), recycled
#'   with `hazard_t`; numbers or truths as for `hazard_t`.
#' @param n_sim Number of simulated trials.
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return A data frame of class `corvantelis_oc` as for [oc_binary()], with
#'   `hazard_t`, `hazard_c`, the true `effect` on the rule's measure (hazard
#'   ratio, or survival difference at the rule's `eval_time`), Monte Carlo
#'   standard errors, and `mean_analysis_time`, its quantiles
#'   `analysis_time_q10`, `analysis_time_q50`, `analysis_time_q90`,
#'   `mean_events` and per arm `mean_events_t`, `mean_events_c`, and
#'   `p_short_of_target` (`NA` for an analysis at a fixed time). For the
#'   expected events against calendar time see [tte_event_curve()].
#' @examples
#' rule <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
#'                       measure = "hazard_ratio")
#' design <- design_tte(rule, n_t = 100, accrual_times = c(0, 12), target_events = 120)
#' set.seed(1)
#' oc_tte(design, hazard_t = 0.05 * c(1, 0.8, 0.65), hazard_c = 0.05, n_sim = 200)
#' @export
oc_tte <- function(design, hazard_t, hazard_c = NULL, n_sim = 1000, ...) {
  check_call(...)
  design <- check_design(design, "tte")
  check_truths_given(list(hazard_t = hazard_t))
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  check_control_truth(design, hazard_c, "hazard_c")
  missing <- oc_with_missing(list(hazard_t = hazard_t, hazard_c = hazard_c),
                             function(a) oc_tte(design, a$hazard_t, a$hazard_c, n_sim))
  if (!is.null(missing)) return(missing)
  rule <- design$rule
  n_patients <- total_patients(design)
  check_patient_memory(n_patients, design$n_c)
  tails <- nrow(rule_criteria(rule)) *
    if (rule$measure == "hazard_ratio" || !design$two_arm) 50 else integration_work
  # The scenarios as the recycling rule counts them (a piecewise hazard is
  # one), checked before the truths of millions of scenarios are built.
  scenarios_of <- function(x) {
    if (is.null(x) || inherits(x, "corvantelis_hazard")) 1 else length(x)
  }
  n_scenarios <- if (min(scenarios_of(hazard_t), scenarios_of(hazard_c)) == 0) 0 else
    max(scenarios_of(hazard_t), scenarios_of(hazard_c))
  work <- 3 * n_patients + n_scenarios * (n_patients + tails)
  # Every trial's analysis time is kept, under every scenario.
  check_simulation_memory(n_sim, chunk_draws() / max(1, work), n_scenarios,
                          longest_arg(list(hazard_t = hazard_t, hazard_c = hazard_c)), 4000,
                          kept_bytes = 24)
  truth <- tte_truth(design, hazard_t, hazard_c)
  n_scenarios <- nrow(truth$table)
  work <- 3 * n_patients + n_scenarios * (n_patients + tails)
  # The chunks of simulate_oc(); each also returns its trials' analysis
  # times, for their quantiles.
  chunks <- split_units(n_sim, chunk_draws() / max(1, work))
  pieces <- run_chunks(chunks, function(trials) tte_oc_chunk(length(trials), design, truth))
  sums <- Reduce(`+`, lapply(pieces, `[[`, "sums"))
  times <- join_rows(lapply(pieces, `[[`, "times"), n_scenarios)
  quantiles <- matrix(apply(times, 2, stats::quantile, probs = c(0.1, 0.5, 0.9), names = FALSE),
                      ncol = 3, byrow = TRUE)
  event_driven <- design$trial$target_events > 0
  extra <- data.frame(mean_analysis_time = sums[, "analysis_time"] / n_sim,
                      analysis_time_q10 = quantiles[, 1], analysis_time_q50 = quantiles[, 2],
                      analysis_time_q90 = quantiles[, 3], mean_events = sums[, "events"] / n_sim,
                      mean_events_t = sums[, "events_t"] / n_sim,
                      mean_events_c = if (design$two_arm) sums[, "events_c"] / n_sim
                                      else rep(NA_real_, n_scenarios),
                      p_short_of_target = if (event_driven) sums[, "short"] / n_sim
                                          else rep(NA_real_, n_scenarios))
  probs <- sums[, c("go", "consider", "no_go", "conflict"), drop = FALSE] / n_sim
  new_oc(design, truth$table, data.frame(effect = truth$effect), probs, n_sim, extra = extra,
         panels = truth$panels)
}

# Truths whose hazard ratio changes in time are plotted at the ratio they
# settle on: the axis says so.
effect_axis_label.corvantelis_design_tte <- function(design, table = NULL) {
  if (design$rule$measure == "hazard_ratio") {
    changing <- grep("^(effect delayed|hazard ratio)", table$pattern, value = TRUE)
    when <- if (length(changing) == 0) "" else if (all(startsWith(changing, "effect delayed")))
      " after the delay" else " after its last change"
    sprintf("True hazard ratio%s (treatment / %s)", when,
            if (design$two_arm) "control" else "reference")
  } else {
    sprintf("True survival difference at %s (%s)",
            time_text(design$rule$eval_time, tte_time_unit(design$trial)), versus_text(design))
  }
}

#' @export
oc.corvantelis_design_tte <- function(design, ...) call_family(oc_tte, design, list(...))

oc_extra_columns.corvantelis_design_tte <- function(design) {
  c("mean_analysis_time", "analysis_time_q10", "analysis_time_q50", "analysis_time_q90",
    "mean_events", "mean_events_t", "mean_events_c", "p_short_of_target")
}

# When the analysis happens, and trials that never reached their event
# target.
oc_extra_report.corvantelis_design_tte <- function(design, rows) {
  # Each column is shown while it is there: a selection may have dropped it.
  display <- list(rows$mean_analysis_time, events = rows$mean_events)
  names(display)[1] <- sprintf("analysis time (%s)", tte_time_unit(design$trial))
  display <- lapply(Filter(Negate(is.null), display), signif, 4)
  if (!is.null(rows$p_short_of_target) && !all(is.na(rows$p_short_of_target))) {
    display$"short of target" <- percent(rows$p_short_of_target)
  }
  if (!is.null(rows$analysis_time_q10) && !all(is.na(rows$analysis_time_q10))) {
    display$"time 10-90%" <- sprintf("%s-%s", signif(rows$analysis_time_q10, 3),
                                     signif(rows$analysis_time_q90, 3))
  }
  limited <- !is.null(design$trial$max_time)
  notes <- if (any(rows$p_short_of_target > 0, na.rm = TRUE)) {
    sprintf(paste("Up to %.1f%% of simulated trials never reached the event target; they were",
                  "analysed %s."),
            100 * max(rows$p_short_of_target, na.rm = TRUE),
            if (limited) sprintf("at %s or when follow-up ended",
                                 time_text(design$trial$max_time, tte_time_unit(design$trial)))
            else "when follow-up ended")
  }
  list(display = display, notes = notes)
}

truth_arguments.corvantelis_design_tte <- function(design) {
  list(names = c("hazard_t", "hazard_c"), required = "hazard_t", control = "hazard_c",
       checks = list(hazard_t = check_positive, hazard_c = check_positive))
}

# Targets may state their hazards as numbers or as truths that change with
# time since entry, as oc_tte() takes them.
check_target_truth.corvantelis_design_tte <- function(design, args) {
  piecewise_truths(args$hazard_t, if (design$two_arm) args$hazard_c)
}

# The true effect of each scenario on the rule's measure.
tte_effect <- function(design, truth) {
  rule <- design$rule
  if (rule$measure == "hazard_ratio") {
    truth$hazard_t / (truth$hazard_c %||% design$ref_c)
  } else {
    control <- if (design$two_arm) exp(-rule$eval_time * truth$hazard_c) else design$ref_c
    exp(-rule$eval_time * truth$hazard_t) - control
  }
}

# The truths of an OC call: numbers (a table of hazards), or piecewise
# hazards (the table holds them in words, the pieces go to the piecewise
# simulator). A piecewise truth's effect is the hazard ratio once every
# piece has started, or the difference of the survival probabilities at
# the rule's eval_time.
tte_truth <- function(design, hazard_t, hazard_c) {
  check_plain_vector(hazard_t, "hazard_t")
  check_plain_vector(hazard_c, "hazard_c")
  piecewise <- is_piecewise(hazard_t) || is_piecewise(hazard_c)
  if (!piecewise) {
    table <- truth_frame(list(hazard_t = hazard_t, hazard_c = hazard_c), truth_arguments(design)$checks)
    truths <- piecewise_truths(table$hazard_t, table$hazard_c)
    warn_implausible_truths(truths, design$trial, design$trial$max_time %||% Inf)
    return(c(list(table = table, piecewise = FALSE, effect = tte_effect(design, table),
                  panels = intersect("hazard_c", names(table))), truths))
  }
  truths <- piecewise_truths(hazard_t, if (design$two_arm) hazard_c)
  warn_implausible_truths(truths, design$trial, design$trial$max_time %||% Inf)
  table <- data.frame(hazard_t = truths$truth_t$labels)
  if (design$two_arm) table$hazard_c <- truths$truth_c$labels
  rule <- design$rule
  # Truths with the same effect but another course in time (a delayed
  # effect beside proportional hazards) are told apart by their pattern.
  table$pattern <- vapply(seq_len(nrow(table)), function(i) {
    tte_truth_pattern(design, truths$truth_t$truths[[i]],
                      if (design$two_arm) truths$truth_c$truths[[i]])
  }, "")
  effect <- vapply(seq_len(nrow(table)), function(i) {
    t <- truths$truth_t$truths[[i]]
    c <- if (design$two_arm) truths$truth_c$truths[[i]]
    if (rule$measure == "hazard_ratio") {
      long_run_hazard(t) / if (design$two_arm) long_run_hazard(c) else design$ref_c
    } else {
      hazard_survival(t, rule$eval_time) -
        if (design$two_arm) hazard_survival(c, rule$eval_time) else design$ref_c
    }
  }, 0)
  c(list(table = table, piecewise = TRUE, effect = effect,
         panels = c("pattern", intersect("hazard_c", names(table)))), truths)
}

# How a scenario's hazards run in time apart from its effect: the hazard
# ratio's pattern against the control (or the fixed reference hazard);
# against a fixed survival probability, the treatment's hazard itself.
tte_truth_pattern <- function(design, truth_t, truth_c) {
  unit <- tte_time_unit(design$trial)
  if (design$two_arm) return(hazard_ratio_pattern(truth_t, truth_c, unit))
  if (design$rule$measure == "hazard_ratio") {
    return(hazard_ratio_pattern(truth_t, design$ref_c, unit, two_arm = FALSE))
  }
  if (length(truth_t$hazards) == 1 && truth_t$cure == 0) "constant hazard"
  else hazard_words(truth_t, unit)
}

is_piecewise <- function(x) inherits(x, "corvantelis_hazard") || (is.list(x) && !is.object(x))

# k simulated trials of a design under its truths, scenario-major: events
# and exposure per arm, analysis time and whether the target was reached.
# Constant hazards without a time limit use the exponential simulator,
# anything else the piecewise one (the same trials when both apply).
tte_trial_matrix <- function(k, design, truth) {
  trial <- design$trial
  if (!truth$piecewise && is.null(trial$max_time)) {
    return(.Call(`_Corvantelis_cpp_tte_oc_analysis`, k, design$n_t, design$n_c,
                 truth$table$hazard_t, if (design$two_arm) truth$table$hazard_c else numeric(0),
                 trial$accrual_times, trial$accrual_cum, trial$dropout_starts,
                 trial$dropout_hazards, trial$analysis_time, trial$target_events))
  }
  setup <- list(n_t = design$n_t, n_c = design$n_c, truth_t = truth$truth_t,
                truth_c = truth$truth_c, trial = trial)
  call_piecewise(k, setup, piecewise_look(trial, trial$max_time %||% Inf),
                 numeric(0))[, 1:6, drop = FALSE]
}

# Decision counts and sums of analysis time, events (both arms and each)
# and trials short of their target, per scenario, for k simulated trials;
# and the trials' analysis times, one column per scenario.
tte_oc_chunk <- function(k, design, truth) {
  m <- tte_trial_matrix(k, design, truth)
  n_scenarios <- nrow(truth$table)
  scenario <- rep(seq_len(n_scenarios), each = k)
  post <- tte_posterior(design, m[, 1], m[, 2], m[, 3], m[, 4])
  probs <- criterion_probs(design$rule, post, nrow(m))
  timing <- cbind(analysis_time = m[, 5], events = m[, 1] + m[, 3], events_t = m[, 1],
                  events_c = m[, 3], short = 1 - m[, 6])
  list(sums = cbind(decision_counts(apply_rule(design$rule, probs), scenario),
                    rowsum(timing, scenario)),
       times = matrix(m[, 5], k, n_scenarios))
}

# ---- predictive probability of success ------------------------------------

#' @rdname ppos
#' @order 3
#' @param time Calendar time of the interim analysis, on the clock of the
#'   design's `accrual_times`.
#' @param events_t,exposure_t Events and total time at risk so far on
#'   treatment.
#' @param at_risk_t Treatment patients still at risk (enrolled, no event,
#'   not dropped out).
#' @param enrolled_t Treatment patients enrolled so far; the rest of the
#'   design's `n_t` are still to come.
#' @param events_c,exposure_c,at_risk_c,enrolled_c The same on control.
#' @param n_mc Number of simulated continuations.
#' @export
ppos_tte <- function(design, time, events_t, exposure_t, at_risk_t, enrolled_t,
                     events_c = NULL, exposure_c = NULL, at_risk_c = NULL, enrolled_c = NULL,
                     n_mc = 1000, ...) {
  check_call(...)
  design <- final_design(design, "tte")
  refuse_time_limit(design)
  time <- check_scalar(time, "time", lower = 0, allow_inf = FALSE)
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  data <- arm_data(design, list(events_t = events_t, exposure_t = exposure_t,
                                at_risk_t = at_risk_t, enrolled_t = enrolled_t),
                   list(events_c = events_c, exposure_c = exposure_c, at_risk_c = at_risk_c,
                        enrolled_c = enrolled_c),
                   list(events = check_whole, exposure = check_nonnegative_na,
                        at_risk = check_whole, enrolled = check_whole))
  for (arm in if (design$two_arm) c("t", "c") else "t") {
    get <- function(name) data[[paste0(name, "_", arm)]]
    check_interim_size(get("enrolled"), design[[paste0("n_", arm)]], paste0("enrolled_", arm))
    over <- which(get("at_risk") + get("events") > get("enrolled"))
    if (length(over) > 0) {
      stop_arg(paste0("at_risk_", arm), "plus `events_", arm, "` must not exceed `enrolled_",
               arm, "`; data set ", over[1], " has more.")
    }
  }
  per_scenario(data, function(d) {
    vapply(seq_along(d$events_t), function(i) {
      state <- lapply(d, `[`, i)
      tte_ppos(design, time, state, n_mc)
    }, 0)
  })
}

#' @export
ppos.corvantelis_design_tte <- function(design, ...) call_family(ppos_tte, design, list(...))

# PPoS of one interim state (events, exposure, at_risk, enrolled per arm,
# names with _t and _c) at calendar time `time`.
tte_ppos <- function(design, time, state, n_mc) {
  # Every continuation is analysed at once.
  check_memory(2000 * as.double(n_mc), "n_mc", count_words(n_mc, "simulated continuation"))
  draws <- tte_continuations(design, time, state, n_mc)
  final <- list(events_t = state$events_t + draws[, 1], exposure_t = state$exposure_t + draws[, 2])
  if (design$two_arm) {
    final$events_c <- state$events_c + draws[, 3]
    final$exposure_c <- state$exposure_c + draws[, 4]
  }
  # A draw without a final analysis (an event target never reached while
  # patients stay at risk for ever, after a hazard drawn as 0 under a vague
  # prior) has infinite exposure and no decision: it is not a success.
  analysed <- is.finite(final$exposure_t) & is.finite(final$exposure_c %||% 0)
  final <- lapply(final, `[`, analysed)
  post <- tte_posterior(design, final$events_t, final$exposure_t, final$events_c,
                        final$exposure_c)
  probs <- criterion_probs(design$rule, post, sum(analysed))
  sum(apply_rule(design$rule, probs)$decision == "Go") / nrow(draws)
}

# n_mc simulated continuations of one running trial: the events and exposure
# each adds per arm (columns events_t, exposure_t, events_c, exposure_c).
tte_continuations <- function(design, time, state, n_mc) {
  trial <- design$trial
  rest <- remaining_accrual(trial, time)
  events_so_far <- state$events_t + (if (design$two_arm) state$events_c else 0)
  if (trial$target_events > 0) {
    target <- trial$target_events - events_so_far
    analysis <- 0
  } else {
    target <- 0L
    analysis <- trial$analysis_time - time
  }
  if (target <= 0 && analysis <= 0) {
    # The final analysis is now: nothing more to observe.
    target <- 0L
    analysis <- 0
  }
  check_single_priors(design, "the simulated continuations of a running trial")
  post <- update_prior(design$prior_t, state$events_t, state$exposure_t)
  control <- if (design$two_arm) {
    c(update_prior(design$prior_c, state$events_c, state$exposure_c),
      list(at_risk = state$at_risk_c, to_come = design$n_c - state$enrolled_c))
  } else {
    list(shape = numeric(0), rate = 1, at_risk = 0, to_come = 0)
  }
  chunks <- split_units(n_mc, chunk_draws() / (2 + 3 * total_patients(design)))
  join_rows(run_chunks(chunks, function(draws) {
    .Call(`_Corvantelis_cpp_pred_tte_data`, post$shape, post$rate, control$shape, control$rate,
          as.integer(state$at_risk_t), as.integer(control$at_risk),
          as.integer(design$n_t - state$enrolled_t), as.integer(control$to_come),
          rest$times, rest$cum, design$trial$dropout_starts, design$trial$dropout_hazards,
          as.double(analysis), as.integer(target), length(draws))
  }), 4)
}

# The accrual of the patients still to come after calendar time `time`, on
# a clock that starts then: the accrual distribution conditioned on entry
# after `time`. When accrual should already be over, they enrol at once.
remaining_accrual <- function(trial, time) {
  times <- trial$accrual_times
  cum <- c(0, trial$accrual_cum)
  done <- stats::approx(times, cum, xout = time, rule = 2, ties = "ordered")$y
  later <- times > time
  if (!any(later) || done >= max(cum)) return(list(times = c(0, 0), cum = 1))
  list(times = c(0, times[later] - time), cum = (cum[later] - done) / (1 - done))
}

# ---- interim looks and their operating characteristics ------------------

# At a number of events (both arms together) or at a calendar time.
interim_look.corvantelis_design_tte <- function(design, n_t, n_c, events, time) {
  refuse_time_limit(design)
  if (!is.null(n_t) || !is.null(n_c)) {
    stop_arg(if (is.null(n_t)) "n_c" else "n_t", "is not used by time-to-event designs; give ",
             "`events` or `time`.", class = "combination")
  }
  if (is.null(events) == is.null(time)) {
    abort("Give exactly one of `events` and `time` for the interim look.", "combination")
  }
  trial <- design$trial
  if (!is.null(events)) {
    events <- check_count(events, "events", lower = 1L)
    if (trial$target_events > 0 && events >= trial$target_events) {
      stop_arg("events", "must be smaller than the final target of ", trial$target_events,
               " events.")
    }
    return(list(events = events, time = 0, text = sprintf("at %d events", events)))
  }
  time <- check_scalar(time, "time", lower = 0, allow_inf = FALSE)
  if (trial$target_events <= 0 && time >= trial$analysis_time) {
    stop_arg("time", "must come before the final analysis at ",
             time_text(trial$analysis_time, tte_time_unit(trial)), ".")
  }
  list(events = 0L, time = time, text = sprintf("at %s", time_text(time, tte_time_unit(trial))))
}

# The predictive continuations of a running trial follow it to its event
# target; a latest analysis time is not part of them yet.
refuse_time_limit <- function(design) {
  if (!is.null(design$trial$max_time)) {
    stop_arg("design", "has a latest analysis time (`max_time`), which predictive ",
             "probabilities and interim looks do not take yet.", class = "combination")
  }
}

# The continuations' draws are a setting, not data.
interim_data.corvantelis_design_tte <- function(design, args) args[setdiff(names(args), "n_mc")]

look_text.corvantelis_design_tte <- function(design, look) {
  if (look$events > 0) sprintf("at %d events", look$events)
  else sprintf("at %s", time_text(look$time, tte_time_unit(design$trial)))
}

# Simulated: each trial's patients are drawn once and seen at every look
# (see oc_looks()).
looks_oc.corvantelis_design_tte <- function(final, design, args, n_sim, n_mc) {
  args <- looks_truth(final, args)
  truth <- tte_truth(final, args$hazard_t, args$hazard_c)
  n_patients <- total_patients(final)
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  thresholds <- unlist(lapply(seq_along(design$looks), function(k) {
    look_rules(design, k)$threshold
  }))
  # Continuations cost n_mc trials' draws per look; without them a trial
  # costs its patients' draws and an analysis per scenario and look.
  work <- if (length(thresholds) > 0) {
    as.double(nrow(truth$table)) * n_mc * (2 + 3 * n_patients) * length(thresholds)
  } else {
    (3 + nrow(truth$table) * (length(design$looks) + 1)) * n_patients
  }
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  sums <- simulate_oc(n_sim, work, function(trials) {
    # Continuations follow each trial's own draws, trial by trial; without
    # them the trials of a chunk are drawn in one call, in the same order.
    if (any(thresholds > 0)) {
      Reduce(`+`, lapply(trials, function(i) tte_looks_trials(design, truth, n_mc, 1L)))
    } else {
      tte_looks_trials(design, truth, n_mc, length(trials))
    }
  }, nrow(truth$table), longest_arg(args))
  event_driven <- final$trial$target_events > 0
  extra <- data.frame(mean_analysis_time = sums[, "analysis_time"] / n_sim,
                      mean_events = sums[, "events"] / n_sim,
                      p_short_of_target = if (event_driven) sums[, "short"] / n_sim
                                          else rep(NA_real_, nrow(sums)))
  looks <- seq_along(design$looks)
  list(truth = truth$table, effects = data.frame(effect = truth$effect),
       panels = truth$panels,
       efficacy = sums[, paste0("efficacy_", looks), drop = FALSE],
       futility = sums[, paste0("futility_", looks), drop = FALSE],
       final = sums[, c("go", "consider", "no_go", "conflict"), drop = FALSE], scale = n_sim,
       n_sim = n_sim, expected_n = sums[, "enrolled"] / n_sim, extra = extra)
}

# Decision and stop counts, patients enrolled and timing of the decision of
# n_sim simulated trials, summed per scenario. The trials' patients are
# drawn first (one analysis of them per look, cpp_tte_oc_looks), then, look
# after look, the continuations of the predictive probabilities of the
# scenarios still running, in row order (with continuations, one trial a
# call). A look that comes no earlier than the final analysis (an event
# count never reached, say) does not happen; a threshold of 0 stops no
# trial, so no continuations are drawn for it.
tte_looks_trials <- function(design, truth, n_mc, n_sim) {
  final <- design$final
  trial <- final$trial
  looks <- design$looks
  m <- if (!truth$piecewise) {
    .Call(`_Corvantelis_cpp_tte_oc_looks`, n_sim, final$n_t, final$n_c, truth$table$hazard_t,
          if (final$two_arm) truth$table$hazard_c else numeric(0), trial$accrual_times,
          trial$accrual_cum, trial$dropout_starts, trial$dropout_hazards,
          vapply(looks, function(look) as.double(look$time), 0),
          vapply(looks, function(look) as.integer(look$events), 0L), trial$analysis_time,
          trial$target_events)
  } else {
    # The same columns from the piecewise simulator: each interim without
    # whether it reached its target, then the final analysis.
    setup <- list(n_t = final$n_t, n_c = final$n_c, truth_t = truth$truth_t,
                  truth_c = truth$truth_c, trial = trial)
    final_look <- piecewise_look(trial)
    times <- vapply(looks, function(look) if (look$events > 0) Inf else look$time, 0)
    events <- vapply(looks, function(look) as.integer(look$events), 0L)
    columns <- c(unlist(lapply(seq_along(looks), function(j) 10 * (j - 1) + c(1:5, 7:10))),
                 10 * length(looks) + 1:6)
    call_piecewise(n_sim, setup, list(time = c(times, final_look$time),
                                      events = c(events, final_look$events)),
                   numeric(0))[, columns, drop = FALSE]
  }
  last <- 9 * length(looks)
  running <- rep(TRUE, nrow(m))
  # Where each scenario's decision is taken: at the final analysis unless
  # it stops at a look.
  enrolled <- rep(total_patients(final), nrow(m))
  analysis_time <- m[, last + 5]
  events <- m[, last + 1] + m[, last + 3]
  stops <- matrix(0, nrow(m), 2 * length(looks),
                  dimnames = list(NULL, c(paste0("efficacy_", seq_along(looks)),
                                          paste0("futility_", seq_along(looks)))))
  for (j in seq_along(looks)) {
    col <- 9 * (j - 1)
    rules <- look_rules(design, j)
    threshold <- if (!is.null(rules$threshold) && rules$threshold > 0) rules$threshold
    at <- which(running & m[, col + 5] < m[, last + 5])
    if (length(at) == 0 || is.null(rules$efficacy) && is.null(rules$futility) &&
        is.null(threshold)) next
    holds <- function(rule, kind) {
      if (is.null(rule)) return(NULL)
      post <- tte_posterior(final, m[at, col + 1], m[at, col + 2], m[at, col + 3],
                            m[at, col + 4])
      rule_holds(rule, criterion_probs(rule, post, length(at)), kind)
    }
    efficacy <- holds(rules$efficacy, "go")
    futility <- holds(rules$futility, "no_go") %||% if (!is.null(threshold)) {
      vapply(at, function(i) {
        state <- list(events_t = m[i, col + 1], exposure_t = m[i, col + 2],
                      at_risk_t = m[i, col + 6], enrolled_t = m[i, col + 8],
                      events_c = m[i, col + 3], exposure_c = m[i, col + 4],
                      at_risk_c = m[i, col + 7], enrolled_c = m[i, col + 9])
        tte_ppos(final, m[i, col + 5], state, n_mc) < threshold
      }, NA)
    }
    stopped <- look_decisions(efficacy, futility)
    stops[at[stopped$efficacy], j] <- 1
    stops[at[stopped$futility], length(looks) + j] <- 1
    done <- at[stopped$efficacy | stopped$futility]
    running[done] <- FALSE
    enrolled[done] <- m[done, col + 8] + m[done, col + 9]
    analysis_time[done] <- m[done, col + 5]
    events[done] <- m[done, col + 1] + m[done, col + 3]
  }
  post <- tte_posterior(final, m[, last + 1], m[, last + 2], m[, last + 3], m[, last + 4])
  decided <- apply_rule(final$rule, criterion_probs(final$rule, post, nrow(m)))
  go <- decided$decision == "Go" & running
  consider <- decided$decision == "Consider" & running
  rows <- cbind(go = go, consider = consider, no_go = decided$decision == "No-Go" & running,
                conflict = decided$go & decided$no_go & running, stops, enrolled = enrolled,
                analysis_time = analysis_time, events = events,
                short = running & m[, last + 6] == 0) * 1
  sums <- rowsum(rows, rep(seq_len(nrow(truth$table)), each = n_sim), reorder = FALSE)
  rownames(sums) <- NULL
  sums
}

check_predictive.corvantelis_design_tte <- function(design, arg) {
  refuse_mixture_predictive(design, arg, "the simulation of the trial's continuations")
}

# The patients enrolled at a look vary from trial to trial.
look_patients.corvantelis_design_tte <- function(design, look) NULL

# Looks at numbers of events keep their share of the final target; looks
# at calendar times stay (the accrual period does).
resize_looks.corvantelis_design_tte <- function(design, looks, resized) {
  target <- design$trial$target_events
  lapply(looks, function(look) {
    if (look$events > 0 && target > 0) {
      list(events = max(1L, as.integer(round(as.double(look$events) * resized$trial$target_events /
                                               target))))
    } else if (look$events > 0) {
      list(events = look$events)
    } else {
      list(time = look$time)
    }
  })
}

# The data of a look for decide_tte(): the events and exposure.
decide_arguments.corvantelis_design_tte <- function(design, args) {
  args[intersect(names(args), c("events_t", "exposure_t", "events_c", "exposure_c"))]
}

# ---- sample size ----------------------------------------------------------

size_search.corvantelis_design_tte <- function(design, ...) {
  simulated_size_search(design, ...)
}

# Accrual given as a rate lasts until every patient of the new size is
# enrolled; an event-driven analysis keeps its target as the same share of
# the patients (rounded up).
resize_settings.corvantelis_design_tte <- function(design, resized) {
  rate <- design$trial$accrual_rate
  if (!is.null(rate)) {
    resized$trial[c("accrual_times", "accrual_cum")] <-
      accrual_table(rate, total_patients(resized))
  }
  if (design$trial$target_events > 0) {
    share <- design$trial$target_events / total_patients(design)
    resized$trial$target_events <- as.integer(min(total_patients(resized),
                                                  ceiling(share * total_patients(resized) -
                                                            1e-9)))
  }
  resized
}
