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
  if (!inherits(design, "corvantelis_two_stage")) {
    stop_arg("design", "must be a design from design_two_stage(), not ", describe_type(design),
             ".")
  }
  final <- design$final
  final$label <- design$label
  truth_args <- list(...)
  oc <- switch(design$family,
               binary = two_stage_binary(design, final, truth_args),
               binary2 = two_stage_binary2(design, final, truth_args,
                                           check_count(n_sim, "n_sim", lower = 1L)),
               continuous = two_stage_continuous(design, final, truth_args,
                                                 check_count(n_sim, "n_sim", lower = 1L)),
               tte = two_stage_tte(design, final, truth_args,
                                   check_count(n_sim, "n_sim", lower = 1L),
                                   check_count(n_mc, "n_mc", lower = 1L)))
  attr(oc, "designs")[[1]]$two_stage <- design
  oc
}

# Truth arguments of a family's OC function, checked as that function does.
two_stage_truth <- function(final, args, names, control) {
  unknown <- setdiff(names(args), names)
  if (length(unknown) > 0 || is.null(names(args)) && length(args) > 0) {
    stop_arg("...", "must name the truth: ", paste0("`", names, "`", collapse = ", "), ".")
  }
  check_control_truth(final, args[[control]], control)
  args
}

two_stage_result <- function(design, final, truth, effects, probs, n_sim, expected_n,
                             extra = NULL, panels) {
  se_stop <- if (is.na(n_sim)) NA_real_ else sqrt(probs[, "stop"] * (1 - probs[, "stop"]) / n_sim)
  stages <- data.frame(p_stop = probs[, "stop"], se_stop = se_stop, expected_n = expected_n)
  extra <- if (is.null(extra)) stages else cbind(stages, extra)
  new_oc(final, truth, effects, probs, n_sim, extra = extra, panels = panels)
}

# ---- binary: exact ---------------------------------------------------------

two_stage_binary <- function(design, final, args) {
  args <- two_stage_truth(final, args, c("p_t", "p_c"), "p_c")
  truth <- truth_frame(args, list(p_t = check_probability, p_c = check_probability))
  probs <- binary_two_stage_probs(design, truth$p_t, truth$p_c)
  control <- if (final$two_arm) truth$p_c else rep(final$ref_c, nrow(truth))
  look <- design$interim
  saved <- (final$n_t - look$n_t) + (final$n_c - look$n_c)
  two_stage_result(design, final, truth, data.frame(effect = truth$p_t - control), probs,
                   NA_real_, final$n_t + final$n_c - probs[, "stop"] * saved,
                   panels = if (final$two_arm) "p_c" else character(0))
}

# Exact probabilities of go, consider, no_go (futility stops included),
# conflict and stop for each truth. For each interim outcome (a_t, a_c),
# the final outcome probabilities given it are binomial sums along the
# final boundary: a matrix of interim treatment counts by final control
# counts, carried to interim control counts by the control band matrix.
binary_two_stage_probs <- function(design, p_t, p_c) {
  final <- design$final
  m_t <- design$interim$n_t
  m_c <- design$interim$n_c
  r_t <- final$n_t - m_t
  r_c <- final$n_c - m_c
  bounds <- binary_boundaries(final)
  intervals <- outcome_intervals(bounds, final$n_t)
  go_on <- binary_ppos_table(final, intervals$go, m_t, m_c) >= design$futility
  t(vapply(seq_along(p_t), function(s) {
    interim <- stats::dbinom(0:m_t, m_t, p_t[s])
    if (final$two_arm) interim <- outer(interim, stats::dbinom(0:m_c, m_c, p_c[s]))
    rest_t <- matrix(stats::dbinom(0:r_t, r_t, p_t[s]))
    transition <- if (final$two_arm) {
      control_transition(matrix(stats::dbinom(0:r_c, r_c, p_c[s])), final$n_c, m_c)
    }
    reach <- function(range) {
      given <- interval_prob(rest_t, range[[1]], range[[2]], m_t)
      if (final$two_arm) given <- given %*% transition
      sum(interim * go_on * given)
    }
    sums <- vapply(intervals, reach, 0)
    stop <- sum(interim * !go_on)
    c(go = sums[["go"]], consider = sums[["neither"]] + sums[["conflict"]],
      no_go = sums[["no_go"]] + stop, conflict = sums[["conflict"]], stop = stop)
  }, numeric(5)))
}

# ---- continuous: simulated -------------------------------------------------

two_stage_continuous <- function(design, final, args, n_sim) {
  args <- two_stage_truth(final, args, c("mean_t", "sd_t", "mean_c", "sd_c"), "mean_c")
  if (final$two_arm && is.null(args$sd_c)) args$sd_c <- args$sd_t
  finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)
  truth <- truth_frame(args[intersect(c("mean_t", "sd_t", "mean_c", "sd_c"), names(args))],
                       list(mean_t = finite, sd_t = check_positive, mean_c = finite,
                            sd_c = check_positive))
  control <- if (final$two_arm) truth$mean_c else rep(final$ref_c, nrow(truth))
  work <- nrow(truth) * nrow(rule_criteria(final$rule)) *
    if (final$two_arm) integration_work else 50
  sums <- simulate_oc(n_sim, work, function(trials) {
    continuous_two_stage_chunk(length(trials), design, truth)
  })
  look <- design$interim
  saved <- (final$n_t - look$n_t) + (final$n_c - look$n_c)
  probs <- sums[, c("go", "consider", "no_go", "conflict", "stop"), drop = FALSE] / n_sim
  two_stage_result(design, final, truth, data.frame(effect = truth$mean_t - control), probs,
                   n_sim, final$n_t + final$n_c - probs[, "stop"] * saved,
                   panels = intersect(c("mean_c", "sd_t", "sd_c"), names(truth)))
}

continuous_two_stage_chunk <- function(k, design, truth) {
  final <- design$final
  look <- design$interim
  arms <- if (final$two_arm) 2 else 1
  u <- matrix(stats::runif(4 * arms * k), nrow = 4 * arms)
  scenario <- rep(seq_len(nrow(truth)), each = k)
  # Interim and later patients of one arm; the final statistics pool them.
  sample_arm <- function(row, mean, sd, m, n) {
    part <- function(r, size) {
      z <- stats::qnorm(u[r, ])
      list(mean = mean[scenario] + sd[scenario] * z / sqrt(size),
           ss = sd[scenario]^2 * stats::qchisq(u[r + 1, ], size - 1))
    }
    first <- part(row, m)
    later <- part(row + 2, n - m)
    pooled <- (m * first$mean + (n - m) * later$mean) / n
    list(interim = first, final = list(mean = pooled, ss = first$ss + later$ss +
                                         m * (n - m) / n * (first$mean - later$mean)^2))
  }
  t <- sample_arm(1, truth$mean_t, truth$sd_t, look$n_t, final$n_t)
  c <- if (final$two_arm) sample_arm(5, truth$mean_c, truth$sd_c, look$n_c, final$n_c)
  ppos <- continuous_ppos(final, look$n_t, t$interim$mean, t$interim$ss, look$n_c,
                          c$interim$mean, c$interim$ss)
  go_on <- ppos >= design$futility
  counts <- matrix(0, nrow(truth), 4, dimnames = list(NULL, c("go", "consider", "no_go",
                                                             "conflict")))
  if (any(go_on)) {
    post <- continuous_posterior(final, final$n_t, t$final$mean[go_on], t$final$ss[go_on],
                                 final$n_c, c$final$mean[go_on], c$final$ss[go_on])
    probs <- criterion_probs(final$rule, post, sum(go_on))
    decided <- decision_counts(apply_rule(final$rule, probs), scenario[go_on])
    counts[as.integer(rownames(decided)), ] <- decided
  }
  stop <- tabulate(scenario[!go_on], nrow(truth))
  counts[, "no_go"] <- counts[, "no_go"] + stop
  cbind(counts, stop = stop)
}

# ---- two binary endpoints: simulated ---------------------------------------

two_stage_binary2 <- function(design, final, args, n_sim) {
  args <- two_stage_truth(final, args, c("probs_t", "probs_c"), "probs_c")
  s <- binary2_scenarios(final, args$probs_t, args$probs_c)
  probs <- binary2_two_stage_counts(n_sim, design, s$args) / n_sim
  look <- design$interim
  saved <- (final$n_t - look$n_t) + (final$n_c - look$n_c)
  two_stage_result(design, final, s$truth, s$effects, probs, n_sim,
                   final$n_t + final$n_c - probs[, "stop"] * saved, panels = s$panels)
}

# Decision and stop counts per scenario of n_sim trials with two binary
# endpoints. Per trial and arm, six uniforms (treatment before control):
# three for the interim cell counts, three for those of the patients after
# the interim, each by inversion as in oc_binary2(). The interim decides by
# exact predictive probability (one computation per distinct interim
# outcome); the trials that go on are then analysed together, as
# oc_binary2() analyses its trials.
binary2_two_stage_counts <- function(n_sim, design, truth) {
  final <- design$final
  look <- design$interim
  arms <- if (final$two_arm) 2 else 1
  u <- matrix(stats::runif(6 * arms * n_sim), nrow = 6 * arms)
  scenario <- rep(seq_len(nrow(truth$probs_t)), each = n_sim)
  arm_counts <- function(rows, m, n, cells) {
    first <- multinomial_by_inversion(u[rows[1:3], , drop = FALSE], m, cells[scenario, , drop = FALSE])
    later <- multinomial_by_inversion(u[rows[4:6], , drop = FALSE], n - m,
                                      cells[scenario, , drop = FALSE])
    list(interim = first, final = first + later)
  }
  t <- arm_counts(1:6, look$n_t, final$n_t, truth$probs_t)
  c <- if (final$two_arm) arm_counts(7:12, look$n_c, final$n_c, truth$probs_c)
  interim <- if (final$two_arm) cbind(t$interim, c$interim) else t$interim
  key <- do.call(paste, as.data.frame(interim))
  first <- !duplicated(key)
  ppos <- vapply(which(first), function(i) {
    binary2_ppos(final, t$interim[i, ], if (final$two_arm) c$interim[i, ], look$theta,
                 look$success)
  }, 0)[match(key, key[first])]
  go_on <- ppos >= design$futility
  counts <- matrix(0, nrow(truth$probs_t), 4,
                   dimnames = list(NULL, c("go", "consider", "no_go", "conflict")))
  if (any(go_on)) {
    post <- binary2_posterior(final, t$final[go_on, , drop = FALSE],
                              if (final$two_arm) c$final[go_on, , drop = FALSE], final$n_mc)
    probs <- region_criterion_probs(final$rule, post, sum(go_on))
    decided <- decision_counts(apply_rule(final$rule, probs), scenario[go_on])
    counts[as.integer(rownames(decided)), ] <- decided
  }
  stop <- tabulate(scenario[!go_on], nrow(truth$probs_t))
  counts[, "no_go"] <- counts[, "no_go"] + stop
  cbind(counts, stop = stop)
}

# ---- time to event: simulated ----------------------------------------------

two_stage_tte <- function(design, final, args, n_sim, n_mc) {
  args <- two_stage_truth(final, args, c("hazard_t", "hazard_c"), "hazard_c")
  truth <- truth_frame(args, list(hazard_t = check_positive, hazard_c = check_positive))
  effect <- tte_effect(final, truth)
  n_patients <- final$n_t + final$n_c
  work <- nrow(truth) * n_mc * (2 + 3 * n_patients)
  sums <- simulate_oc(n_sim, work, function(trials) {
    Reduce(`+`, lapply(trials, function(i) tte_two_stage_trial(design, truth, n_mc)))
  })
  event_driven <- final$trial$target_events > 0
  extra <- data.frame(mean_analysis_time = sums[, "analysis_time"] / n_sim,
                      mean_events = sums[, "events"] / n_sim,
                      p_short_of_target = if (event_driven) sums[, "short"] / n_sim else NA_real_)
  probs <- sums[, c("go", "consider", "no_go", "conflict", "stop"), drop = FALSE] / n_sim
  two_stage_result(design, final, truth, data.frame(effect = effect), probs, n_sim,
                   sums[, "enrolled"] / n_sim, extra = extra,
                   panels = intersect("hazard_c", names(truth)))
}

# Decision counts, futility stops, patients enrolled and timing of the
# final analysis of one simulated trial, per scenario. The trial's patients
# are drawn first, then the continuations of its interim analyses.
tte_two_stage_trial <- function(design, truth, n_mc) {
  final <- design$final
  trial <- final$trial
  look <- design$interim
  m <- .Call(`_Corvantelis_cpp_tte_oc_looks`, 1L, final$n_t, final$n_c, truth$hazard_t,
             if (final$two_arm) truth$hazard_c else numeric(0), trial$accrual_times,
             trial$accrual_cum, trial$dropout_starts, trial$dropout_hazards,
             as.double(look$time), as.integer(look$events), trial$analysis_time,
             trial$target_events)
  # A futility threshold of 0 never stops a trial: no continuations are
  # drawn, and the trials are those of oc_tte().
  looked <- m[, 5] < m[, 14] & design$futility > 0
  go_on <- rep(TRUE, nrow(m))
  for (i in which(looked)) {
    state <- list(events_t = m[i, 1], exposure_t = m[i, 2], at_risk_t = m[i, 6],
                  enrolled_t = m[i, 8], events_c = m[i, 3], exposure_c = m[i, 4],
                  at_risk_c = m[i, 7], enrolled_c = m[i, 9])
    go_on[i] <- tte_ppos(final, m[i, 5], state, n_mc) >= design$futility
  }
  post <- tte_posterior(final, m[, 10], m[, 11], m[, 12], m[, 13])
  decided <- apply_rule(final$rule, criterion_probs(final$rule, post, nrow(m)))
  go <- decided$decision == "Go" & go_on
  consider <- decided$decision == "Consider" & go_on
  enrolled <- ifelse(go_on, final$n_t + final$n_c, m[, 8] + m[, 9])
  cbind(go = go, consider = consider, no_go = !go & !consider,
        conflict = decided$go & decided$no_go & go_on, stop = !go_on, enrolled = enrolled,
        analysis_time = ifelse(go_on, m[, 14], m[, 5]),
        events = ifelse(go_on, m[, 10] + m[, 12], m[, 1] + m[, 3]),
        short = go_on & m[, 15] == 0) * 1
}
