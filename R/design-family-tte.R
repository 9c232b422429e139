# The time-to-event family: exponential event times with gamma priors on
# each arm's hazard, trials simulated with staggered entry and dropout, and
# rules on the hazard ratio or on the survival difference at a time.

# ---- designs -----------------------------------------------------------------

#' @rdname design
#' @order 3
#' @inheritParams tte_oc_data
#' @param analysis_time,target_events When the trial is analysed: at the
#'   calendar time `analysis_time`, or when `target_events` events (both
#'   arms together) have been observed; give one of them.
#' @export
design_tte <- function(rule, n_t, n_c = NULL, accrual_times, accrual_cum = NULL,
                       dropout_starts = numeric(0), dropout_hazards = numeric(0),
                       analysis_time = NULL, target_events = NULL, prior_t = NULL,
                       prior_c = NULL, ref_c = NULL, label = NULL) {
  trial <- tte_design_args(accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                           analysis_time, target_events)
  design <- new_design("tte", rule, n_t, n_c, prior_t, prior_c, ref_c, label, trial = trial)
  if (trial$target_events > design$n_t + design$n_c) {
    stop_arg("target_events", "must not exceed the number of patients (",
             design$n_t + design$n_c, ").")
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
  times <- trial$accrual_times
  accrual <- sprintf("accrual from %s to %s", format_number(times[1]),
                     format_number(times[length(times)]))
  dropout <- if (length(trial$dropout_starts) == 0 || all(trial$dropout_hazards <= 0)) {
    "no dropout"
  } else {
    paste("dropout hazard", paste(format_number(trial$dropout_hazards), collapse = "/"))
  }
  analysis <- if (trial$target_events > 0) {
    sprintf("analysis at %d events", trial$target_events)
  } else {
    sprintf("analysis at time %s", format_number(trial$analysis_time))
  }
  paste(accrual, dropout, analysis, sep = ", ")
}

# ---- prior and posterior: gamma --------------------------------------------------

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

# ---- decisions -------------------------------------------------------------------

#' @rdname decide
#' @order 3
#' @param events_t,exposure_t Events and total time at risk on treatment.
#' @param events_c,exposure_c The same on control.
#' @export
decide_tte <- function(rule, events_t, exposure_t, events_c = NULL, exposure_c = NULL,
                       prior_t = NULL, prior_c = NULL, ref_c = NULL) {
  a <- analysis_settings(rule, "tte", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(events_t = events_t, exposure_t = exposure_t),
                   list(events_c = events_c, exposure_c = exposure_c),
                   list(events = check_nonnegative_na, exposure = check_nonnegative_na))
  decide_complete(a, data, function(d) {
    post <- tte_posterior(a, d$events_t, d$exposure_t, d$events_c, d$exposure_c)
    criterion_probs(a$rule, post, length(d$events_t))
  })
}

# The posteriors of both arms' hazards (see criterion_probs()).
tte_posterior <- function(a, events_t, exposure_t, events_c = NULL, exposure_c = NULL) {
  list(t = update_prior(a$prior_t, events_t, exposure_t),
       control = if (a$two_arm) update_prior(a$prior_c, events_c, exposure_c) else a$ref_c)
}
