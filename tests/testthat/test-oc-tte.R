# Time-to-event operating characteristics: the timed trial routine against
# the plain-R simulator, the decisions against decide_tte() on the same
# simulated trials, and the type I error of a rule calibrated by the normal
# approximation.

call_tte_oc_analysis <- function(n_sim, n_t, n_c, hazard_t, hazard_c, design) {
  with(design, call_routine("cpp_tte_oc_analysis", n_sim, n_t, n_c, hazard_t, hazard_c,
                            accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                            analysis_time, target_events))
}

# Plain R: the calendar time of the analysis and whether the target was
# reached; a trial short of its target is analysed when the last patient's
# follow-up ends.
ref_analysis_timing <- function(patients, n_t, hazard_t, hazard_c, design) {
  n <- length(patients$entry)
  delay <- patients$unit / ifelse(seq_len(n) <= n_t, hazard_t, hazard_c)
  observed <- patients$dropout >= delay
  calendar <- ifelse(observed, patients$entry + delay, Inf)
  target <- design$target_events
  if (target <= 0) return(c(design$analysis_time, 1))
  if (sum(observed) >= target) return(c(sort(calendar)[target], 1))
  c(max(pmin(calendar, patients$entry + patients$dropout)), 0)
}

timing_cases <- list(
  event_driven = list(design = tte_design(c(0, 4, 8), c(0.4, 1), c(0, 5), c(0.02, 0.05),
                                          target_events = 9L),
                      n_t = 8L, n_c = 7L, hazard_t = c(0.1, 0.3), hazard_c = c(0.2, 0.2)),
  # Heavy dropout: many trials never see 12 events.
  short_of_target = list(design = tte_design(c(0, 6), 1, 0, 0.3, target_events = 12L),
                         n_t = 8L, n_c = 8L, hazard_t = c(0.1, 0.2), hazard_c = c(0.15, 0.15)),
  fixed_time = list(design = tte_design(c(0, 6), 1, analysis_time = 10),
                    n_t = 6L, n_c = 0L, hazard_t = 0.2, hazard_c = numeric(0))
)

test_that("the timed routine draws as cpp_tte_oc_data and times the analysis as plain R", {
  for (name in names(timing_cases)) {
    k <- timing_cases[[name]]
    set.seed(21)
    got <- with(k, call_tte_oc_analysis(15L, n_t, n_c, hazard_t, hazard_c, design))
    after <- .Random.seed
    set.seed(21)
    counts <- with(k, call_tte_oc_data(15L, n_t, n_c, hazard_t, hazard_c, design))
    expect_identical(got[, 1:4], counts, info = name)
    expect_identical(after, .Random.seed, info = name)

    set.seed(21)
    expected <- matrix(0, 15 * length(k$hazard_t), 2)
    for (s in 1:15) {
      patients <- ref_simulate_patients(k$n_t + k$n_c, k$design)
      for (i in seq_along(k$hazard_t)) {
        hazard_c <- if (k$n_c > 0) k$hazard_c[i] else 1
        expected[(i - 1) * 15 + s, ] <- ref_analysis_timing(patients, k$n_t, k$hazard_t[i],
                                                            hazard_c, k$design)
      }
    }
    expect_identical(got[, 5:6], expected, info = name)
  }
  set.seed(21)
  short <- with(timing_cases$short_of_target,
                call_tte_oc_analysis(200L, n_t, n_c, hazard_t, hazard_c, design))
  expect_gt(mean(short[, 6] == 0), 0.05)
  expect_true(all(short[short[, 6] == 0, 1] + short[short[, 6] == 0, 3] < 12))
})

test_that("oc_tte() counts the decisions decide_tte() takes on the same trials", {
  rule <- decision_rule(go_theta = 0.9, go_prob = 0.8, no_go_theta = 1, no_go_prob = 0.5,
                        measure = "hazard_ratio")
  trial <- list(accrual_times = c(0, 6, 12), accrual_cum = c(0.3, 1), dropout_starts = 0,
                dropout_hazards = 0.05, target_events = 30)
  design <- do.call(design_tte, c(list(rule, n_t = 25, n_c = 20, prior_t = c(1, 20)), trial))
  hazards <- list(hazard_t = c(0.05, 0.03, 0.02), hazard_c = 0.05)
  withr::with_options(list(Corvantelis.chunk_draws = 3000), {
    set.seed(22)
    got <- oc_tte(design, hazards$hazard_t, hazards$hazard_c, n_sim = 150)
  })
  # A trial of 45 patients (3 draws each) analysed in 3 scenarios by 2 tail
  # probabilities (50 each) costs 570: chunks of 5 trials, each in its
  # stream, in which the trial data routine simulates the same trials.
  routine_design <- do.call(tte_design, c(trial[1:4], list(analysis_time = 0,
                                                            target_events = 30L)))
  trials <- do.call(rbind, lapply(1:30, function(k) {
    in_chunk_stream(22, k, call_tte_oc_data(5L, 25L, 20L, hazards$hazard_t, rep(0.05, 3),
                                            routine_design))
  }))
  sims <- data.frame(scenario = rep(rep(1:3, each = 5), 30), events_t = trials[, 1],
                     exposure_t = trials[, 2], events_c = trials[, 3], exposure_c = trials[, 4])
  decided <- decide_tte(rule, sims$events_t, sims$exposure_t, sims$events_c, sims$exposure_c,
                        prior_t = c(1, 20), prior_c = c(1, 20))
  share <- function(level) as.vector(tapply(decided$decision == level, sims$scenario, mean))
  expect_identical(got$p_go, share("Go"))
  expect_identical(got$p_no_go, share("No-Go"))
  expect_identical(got$p_consider, share("Consider"))
  expect_equal(got$effect, c(1, 0.6, 0.4))
  expect_equal(got$mean_events,
               as.vector(tapply(sims$events_t + sims$events_c, sims$scenario, mean)))

  # Survival difference at 12, single arm against a fixed survival of 0.5.
  surv <- decision_rule(go_theta = 0.1, go_prob = 0.8, measure = "survival_difference",
                        eval_time = 12)
  trial$target_events <- 15
  single <- do.call(design_tte, c(list(surv, n_t = 25, ref_c = 0.5), trial))
  set.seed(23)
  got <- oc_tte(single, hazard_t = c(0.06, 0.03), n_sim = 100)
  set.seed(23)
  sims <- do.call(tte_oc_data, c(list(n_sim = 100, n_t = 25, hazard_t = c(0.06, 0.03)), trial))
  decided <- decide_tte(surv, sims$events_t, sims$exposure_t, ref_c = 0.5)
  expect_identical(got$p_go, as.vector(tapply(decided$decision == "Go", sims$scenario, mean)))
  expect_equal(got$effect, exp(-12 * c(0.06, 0.03)) - 0.5)
})

test_that("a rule calibrated by the normal approximation keeps its type I error at HR = 1", {
  # Go when P(HR < 1) >= 0.975: with vague priors this is close to the
  # one-sided Wald test of log HR at level 0.025.
  rule <- decision_rule(go_theta = 1, go_prob = 0.975, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 150, accrual_times = c(0, 12), target_events = 200)
  set.seed(24)
  got <- oc_tte(design, hazard_t = 0.05, hazard_c = 0.05, n_sim = 10000)
  expect_lt(abs(got$p_go - 0.025), 4 * sqrt(0.025 * 0.975 / 10000))
  expect_identical(got$p_short_of_target, 0)
  expect_identical(got$mean_events, 200)
})

test_that("oc_tte() reports trials that never reach their event target", {
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  k <- timing_cases$short_of_target
  design <- design_tte(rule, n_t = 8, n_c = 8, accrual_times = c(0, 6), dropout_starts = 0,
                       dropout_hazards = 0.3, target_events = 12)
  set.seed(25)
  got <- oc_tte(design, k$hazard_t, k$hazard_c, n_sim = 300)
  # The 300 trials make one chunk, which draws from the first stream.
  raw <- in_chunk_stream(25, 1, call_tte_oc_analysis(300L, 8L, 8L, k$hazard_t, k$hazard_c,
                                                     k$design))
  scenario <- rep(1:2, each = 300)
  expect_equal(got$p_short_of_target, as.vector(tapply(raw[, 6] == 0, scenario, mean)))
  expect_equal(got$mean_analysis_time, as.vector(tapply(raw[, 5], scenario, mean)))
  expect_output(print(summary(got)),
                "of simulated trials never reached the event target; they were analysed when follow-up ended.",
                fixed = TRUE)

  # Followed for ever, each patient has an event with probability
  # lambda / (lambda + dropout hazard): the events a trial can ever see are
  # a sum of two binomials, which gives the share short of the target.
  design <- design_tte(rule, n_t = 30, n_c = 30, accrual_times = c(0, 6), dropout_starts = 0,
                       dropout_hazards = 0.02, target_events = 45)
  set.seed(26)
  got <- oc_tte(design, hazard_t = c(0.03, 0.06), hazard_c = 0.06, n_sim = 3000)
  never <- vapply(c(0.03, 0.06), function(lambda) {
    events <- convolve(dbinom(0:30, 30, lambda / (lambda + 0.02)),
                       rev(dbinom(0:30, 30, 0.06 / (0.06 + 0.02))), type = "open")
    sum(events[1:45])
  }, 0)
  expect_true(all(abs(got$p_short_of_target - never) < 4 * sqrt(never * (1 - never) / 3000)))
  expect_true(all(never > 0.05))

  expect_refused(quote(design_tte(rule, n_t = 5, n_c = 5, accrual_times = c(0, 6),
                                  target_events = 11)), "argument")
  expect_refused(quote(oc_tte(design, 0.1)), "combination")
})

test_that("oc_tte() takes piecewise truths and a latest analysis time", {
  hc <- hazard_from_median(12)
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 40, accrual_times = accrual_rate(5), dropout_starts = 0,
                       dropout_hazards = 0.01, target_events = 50)
  # Constant hazards given as piecewise truths give the same trials.
  set.seed(31)
  plain <- oc_tte(design, hazard_t = c(hc, 0.7 * hc), hazard_c = hc, n_sim = 300)
  set.seed(31)
  pieces <- oc_tte(design, hazard_t = list(hc, piecewise_hazard(0.7 * hc)), hazard_c = hc,
                   n_sim = 300)
  columns <- c("effect", "p_go", "mean_analysis_time", "analysis_time_q50", "mean_events_t")
  expect_identical(as.list(pieces[columns]), as.list(plain[columns]))

  # Decisions, timing and events per arm are those of the same trials
  # analysed one by one (one chunk each, so the same stream).
  limited <- design_tte(rule, n_t = 40, accrual_times = c(0, 8), dropout_starts = 0,
                        dropout_hazards = 0.01, target_events = 50, max_time = 20)
  truths <- list(delayed_effect(hc, 0.6, 6), piecewise_hazard(hc, cure = 0.3))
  withr::with_options(list(Corvantelis.chunk_draws = 1e9), {
    set.seed(32)
    oc <- oc_tte(limited, hazard_t = truths, hazard_c = hc, n_sim = 200)
    set.seed(32)
    trials <- tte_trials(200, 40, 40, truths, hc, accrual_times = c(0, 8), dropout_starts = 0,
                         dropout_hazards = 0.01, target_events = 50, max_time = 20)
  })
  decided <- decide_tte(limited, events_t = trials$events_t, exposure_t = trials$exposure_t,
                        events_c = trials$events_c, exposure_c = trials$exposure_c)
  expect_equal(oc$p_go, as.vector(tapply(decided$decision == "Go", trials$scenario, mean)))
  expect_equal(oc$p_short_of_target, as.vector(tapply(!trials$reached, trials$scenario, mean)))
  expect_equal(oc$analysis_time_q90, as.vector(tapply(trials$analysis_time, trials$scenario,
                                                      quantile, 0.9, names = FALSE)))
  expect_equal(oc$mean_events_c, as.vector(tapply(trials$events_c, trials$scenario, mean)))
  expect_true(all(trials$analysis_time <= 20))
  expect_gt(oc$p_short_of_target[2], 0.3)
  # The effect of a piecewise truth: the hazard ratio once every piece has
  # started; a cure fraction leaves the uncured patients' hazard.
  expect_equal(oc$effect, c(0.6, 1))
  survival <- decision_rule(go_theta = 0, go_prob = 0.8, measure = "survival_difference",
                            eval_time = 12)
  by_survival <- design_tte(survival, n_t = 40, accrual_times = c(0, 8), target_events = 30)
  effect <- oc_tte(by_survival, hazard_t = truths, hazard_c = hc, n_sim = 10)$effect
  expect_equal(effect, c(exp(-hc * 6 - 0.6 * hc * 6), 0.3 + 0.7 * exp(-12 * hc)) - 0.5)
})

test_that("a time-to-event design states its times in its unit", {
  survival <- decision_rule(go_theta = 0, go_prob = 0.8, measure = "survival_difference",
                            eval_time = 12)
  weekly <- design_tte(survival, n_t = 40, n_c = 40, accrual_times = accrual_rate(c(5, 10), c(0, 6)),
                       target_events = 50, max_time = 30, time_unit = "weeks")
  fixed <- design_tte(survival, n_t = 40, n_c = 40, accrual_times = c(0, 12), analysis_time = 30,
                      time_unit = "weeks")
  expect_identical(summary(weekly)$sections$Design[["Trial"]], paste(
    "accrual from 0 to 11 weeks (5, then 10 patients a week), no dropout, analysis at 50",
    "events or at 30 weeks at the latest"))
  expect_identical(summary(fixed)$sections$Design[["Trial"]],
                   "accrual from 0 to 12 weeks, no dropout, analysis at 30 weeks")
  expect_match(summary(fixed)$sections[["Decision rule"]][["Effect"]],
               "survival probabilities at 12 weeks")
  set.seed(9)
  oc <- oc_tte(fixed, hazard_t = c(0.03, 0.04), hazard_c = 0.05, n_sim = 10)
  expect_identical(autoplot(oc)$labels$x,
                   "True survival difference at 12 weeks (treatment - control)")
  expect_output(print(oc), "analysis time (weeks)", fixed = TRUE)
  expect_output(print(design_two_stage(fixed, time = 10)), "at 10 weeks")
  # Months unless said otherwise.
  expect_match(summary(design_tte(survival, n_t = 40, accrual_times = c(0, 12), ref_c = 0.5,
                                  analysis_time = 30))$sections$Design[["Trial"]],
               "0 to 12 months.*at 30 months$")
  for (unit in list("", NA_character_, 3, c("weeks", "days"))) {
    expect_error(design_tte(survival, n_t = 40, accrual_times = c(0, 12), analysis_time = 30,
                            ref_c = 0.5, time_unit = unit),
                 "`time_unit`", class = "corvantelis_error_argument")
  }
})

test_that("a design's accrual rate and latest analysis time are checked and reported", {
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 60, accrual_times = accrual_rate(c(5, 10), c(0, 6)),
                       target_events = 50, max_time = 30)
  expect_equal(design$trial$accrual_times, c(0, 6, 15))
  expect_equal(design$trial$accrual_cum, c(30, 120) / 120)
  expect_true(any(grepl("5, then 10 patients a month", capture.output(print(design)))))
  expect_true(any(grepl("or at 30 months at the latest", capture.output(print(design)))))
  expect_error(design_tte(rule, n_t = 60, accrual_times = c(0, 12), analysis_time = 20,
                          max_time = 30), class = "corvantelis_error_combination")
  expect_error(design_tte(rule, n_t = 60, accrual_times = accrual_rate(5), accrual_cum = 1,
                          target_events = 50), class = "corvantelis_error_combination")
  expect_warning(oc_tte(design, hazard_t = 12, hazard_c = 0.05, n_sim = 2),
                 class = "corvantelis_warning_implausible")
})
