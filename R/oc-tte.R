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
#' @param hazard_t True event hazards on treatment, one per scenario.
#' @param hazard_c True event hazards on control (two-arm designs), recycled
#'   with `hazard_t`.
#' @param n_sim Number of simulated trials.
#' @return A data frame of class `corvantelis_oc` as for [oc_binary()], with
#'   `hazard_t`, `hazard_c`, the true `effect` on the rule's measure (hazard
#'   ratio, or survival difference at the rule's `eval_time`), Monte Carlo
#'   standard errors, and `mean_analysis_time`, `mean_events` and
#'   `p_short_of_target` (`NA` for an analysis at a fixed time).
#' @examples
#' rule <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 0.9, no_go_prob = 0.6,
#'                       measure = "hazard_ratio")
#' design <- design_tte(rule, n_t = 100, accrual_times = c(0, 12), target_events = 120)
#' set.seed(1)
#' oc_tte(design, hazard_t = 0.05 * c(1, 0.8, 0.65), hazard_c = 0.05, n_sim = 200)
#' @export
oc_tte <- function(design, hazard_t, hazard_c = NULL, n_sim = 1000) {
  design <- check_design(design, "tte")
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  check_control_truth(design, hazard_c, "hazard_c")
  truth <- truth_frame(list(hazard_t = hazard_t, hazard_c = hazard_c),
                       list(hazard_t = check_positive, hazard_c = check_positive))
  rule <- design$rule
  effect <- tte_effect(design, truth)
  n_patients <- as.double(design$n_t) + design$n_c
  check_patient_memory(n_patients, design$n_c)
  tails <- nrow(rule_criteria(rule)) *
    if (rule$measure == "hazard_ratio" || !design$two_arm) 50 else integration_work
  work <- 3 * n_patients + nrow(truth) * (n_patients + tails)
  sums <- simulate_oc(n_sim, work, function(trials) tte_oc_chunk(length(trials), design, truth))
  event_driven <- design$trial$target_events > 0
  extra <- data.frame(mean_analysis_time = sums[, "analysis_time"] / n_sim,
                      mean_events = sums[, "events"] / n_sim,
                      p_short_of_target = if (event_driven) sums[, "short"] / n_sim else NA_real_)
  new_oc(design, truth, data.frame(effect = effect), sums / n_sim, n_sim, extra = extra,
         panels = intersect("hazard_c", names(truth)))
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

# Decision counts and sums of analysis time, events and trials short of
# their target, per scenario, for k simulated trials.
tte_oc_chunk <- function(k, design, truth) {
  trial <- design$trial
  m <- .Call(`_Corvantelis_cpp_tte_oc_analysis`, k, design$n_t, design$n_c, truth$hazard_t,
             if (design$two_arm) truth$hazard_c else numeric(0), trial$accrual_times,
             trial$accrual_cum, trial$dropout_starts, trial$dropout_hazards,
             trial$analysis_time, trial$target_events)
  scenario <- rep(seq_len(nrow(truth)), each = k)
  post <- tte_posterior(design, m[, 1], m[, 2], m[, 3], m[, 4])
  probs <- criterion_probs(design$rule, post, nrow(m))
  timing <- cbind(analysis_time = m[, 5], events = m[, 1] + m[, 3], short = 1 - m[, 6])
  cbind(decision_counts(apply_rule(design$rule, probs), scenario), rowsum(timing, scenario))
}
