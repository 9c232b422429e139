# Trials under piecewise hazards with a cure fraction: the compiled routine
# against the plain-R simulator of helper-tte.R bit for bit, against the
# exponential routines when the hazards are constant, against closed forms,
# and against rpact's simulation of a delayed effect.

# A truth as the routine takes it: one row of pieces per scenario.
truth_rows <- function(starts, hazards, cure = rep(0, nrow(hazards))) {
  list(starts = starts, hazards = hazards, cure = cure)
}

piecewise_cases <- list(
  delayed_effect_event_driven = list(
    design = tte_design(c(0, 4, 8), c(0.4, 1), c(0, 5), c(0.02, 0.05)),
    n_t = 9L, n_c = 8L,
    truth_t = truth_rows(rbind(c(0, 3), c(0, 2)), rbind(c(0.1, 0.05), c(0.2, 0.1))),
    truth_c = truth_rows(rbind(c(0, 3), c(0, 2)), rbind(c(0.1, 0.1), c(0.2, 0.2))),
    looks = list(time = Inf, events = 7L), times = c(2, 5, 9, 30)),
  cure_and_zero_pieces = list(
    # A piece without events, a padded row (+Inf start) and cure fractions.
    design = tte_design(c(0, 6), 1, 0, 0.03),
    n_t = 10L, n_c = 10L,
    truth_t = truth_rows(rbind(c(0, 2, 6), c(0, 4, Inf)), rbind(c(0, 0.3, 0.1), c(0.2, 0, 0)),
                         cure = c(0.3, 0)),
    truth_c = truth_rows(rbind(c(0, 2, 6), c(0, 4, Inf)), rbind(c(0.1, 0.1, 0.1), c(0.05, 0.4, 0)),
                         cure = c(0, 0.5)),
    looks = list(time = c(5, 12), events = c(0L, 0L)), times = c(1, 4, 8)),
  looks_capped_and_unreached = list(
    # Interim at 4 events; final at 15 events or time 14, whichever first;
    # an unreachable look at 100 events is analysed when follow-up ends.
    design = tte_design(c(0, 4, 8), c(0.4, 1), c(0, 5), c(0.05, 0.2)),
    n_t = 8L, n_c = 9L,
    truth_t = truth_rows(rbind(c(0, 3)), rbind(c(0.15, 0.05)), cure = 0.2),
    truth_c = truth_rows(rbind(0), rbind(0.12)),
    looks = list(time = c(Inf, 14, Inf), events = c(4L, 15L, 100L)), times = numeric(0)),
  single_arm = list(
    design = tte_design(c(0, 3, 10), c(0.4, 0.8), c(0, 4), c(0.02, 0.08)),
    n_t = 12L, n_c = 0L,
    truth_t = truth_rows(rbind(c(0, 1), c(0, 5)), rbind(c(0.4, 0.1), c(0.05, 0.2)),
                         cure = c(0.1, 0)),
    truth_c = NULL, looks = list(time = Inf, events = 5L), times = c(3, 6))
)

test_that("piecewise trials equal the plain-R simulator bit for bit", {
  for (name in names(piecewise_cases)) {
    k <- piecewise_cases[[name]]
    set.seed(303)
    got <- with(k, call_tte_oc_piecewise(13L, n_t, n_c, truth_t, truth_c, design, looks, times))
    after <- .Random.seed
    set.seed(303)
    expected <- with(k, ref_tte_oc_piecewise(13L, n_t, n_c, truth_t, truth_c, design, looks,
                                             times))
    expect_identical(got, expected, info = name)
    expect_identical(after, .Random.seed, info = name)
  }
  # The cases reach what they are there for.
  set.seed(303)
  capped <- with(piecewise_cases$looks_capped_and_unreached,
                 call_tte_oc_piecewise(200L, n_t, n_c, truth_t, truth_c, design, looks, times))
  expect_true(any(capped[, 16] == 0 & capped[, 15] == 14))   # final look at its time limit
  expect_true(all(capped[, 26] == 0))                        # 100 events: never reached
  expect_true(all(is.finite(capped[, 25])))                  # analysed when follow-up ends
})

test_that("constant hazards give the trials of the exponential routines", {
  design <- tte_design(c(0, 6, 12), c(0.3, 1), c(0, 6), c(0.01, 0.03))
  hazard_t <- c(0.05, 0.1, 0.02)
  hazard_c <- c(0.07, 0.07, 0.03)
  one_piece <- function(h) truth_rows(matrix(0, length(h), 1), matrix(h, ncol = 1))
  set.seed(7)
  analysis <- with(design, call_routine("cpp_tte_oc_analysis", 40L, 20L, 15L, hazard_t, hazard_c,
                                        accrual_times, accrual_cum, dropout_starts,
                                        dropout_hazards, 0, 25L))
  set.seed(7)
  looks <- with(design, call_routine("cpp_tte_oc_looks", 40L, 20L, 15L, hazard_t, hazard_c,
                                     accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                                     8, 0L, 0, 25L))
  set.seed(7)
  got <- call_tte_oc_piecewise(40L, 20L, 15L, one_piece(hazard_t), one_piece(hazard_c), design,
                               list(time = c(8, Inf), events = c(0L, 25L)), numeric(0))
  expect_identical(got[, 11:16], analysis)
  # Interim: events, exposure, time, at risk and enrolled per arm; final.
  expect_identical(got[, c(1:5, 7:10, 11:16)], looks)
})

test_that("piecewise trials draw as the exponential ones and refuse bad tables", {
  k <- piecewise_cases$delayed_effect_event_driven
  set.seed(5)
  none <- call_tte_oc_piecewise(4L, 3L, 2L, truth_rows(matrix(0, 0, 2), matrix(0, 0, 2)),
                                truth_rows(matrix(0, 0, 2), matrix(0, 0, 2)), k$design,
                                k$looks, k$times)
  after <- .Random.seed
  set.seed(5)
  invisible(replicate(4, ref_simulate_patients(5, k$design)))
  expect_identical(none, matrix(numeric(0), 0, 14))
  expect_identical(after, .Random.seed)

  bad <- list(
    list(truth_t = truth_rows(matrix(0, 2, 1), matrix(0.1, 2, 2)), msg = "treatment truth"),
    list(truth_c = truth_rows(matrix(0, 1, 2), matrix(0.1, 1, 2)), msg = "control truth"),
    list(looks = list(time = numeric(0), events = 3L), msg = "look_times needs an entry"),
    list(times = c(3, 1), msg = "calendar_times must be increasing"))
  for (case in bad) {
    args <- modifyList(k, case, keep.null = TRUE)
    set.seed(9)
    before <- .Random.seed
    cnd <- tryCatch(with(args, call_tte_oc_piecewise(3L, n_t, n_c, truth_t, truth_c, design,
                                                     looks, times)), error = identity)
    expect_match(conditionMessage(cnd), case$msg, fixed = TRUE)
    expect_identical(.Random.seed, before)
  }
})

test_that("events by calendar time agree with the closed form of the model", {
  # Uniform entry over [0, 10]; treatment hazard 0.02 until 4, then 0.1,
  # with 25% cured; control 0.08 throughout; dropout 0.03. The expected
  # events of an arm by calendar time g: n times the mean over entry a of
  # the probability of an observed event within g - a.
  n_arm <- 30L
  times <- c(3, 8, 15, 25)
  cum_t <- function(t) 0.02 * pmin(t, 4) + 0.1 * pmax(t - 4, 0)
  event_density <- list(
    t = function(t) 0.75 * ifelse(t < 4, 0.02, 0.1) * exp(-cum_t(t) - 0.03 * t),
    c = function(t) 0.08 * exp(-0.08 * t - 0.03 * t))
  by_time <- function(g, density) {
    per_entry <- function(a) vapply(g - a, function(f) {
      if (f <= 0) 0 else integrate(density, 0, f, subdivisions = 200)$value
    }, 0)
    n_arm * integrate(function(a) per_entry(a) / 10, 0, min(g, 10))$value
  }
  expected <- vapply(times, function(g) by_time(g, event_density$t) + by_time(g, event_density$c),
                     0)
  design <- tte_design(c(0, 10), 1, 0, 0.03)
  set.seed(11)
  m <- call_tte_oc_piecewise(4000L, n_arm, n_arm,
                             truth_rows(rbind(c(0, 4)), rbind(c(0.02, 0.1)), cure = 0.25),
                             truth_rows(rbind(0), rbind(0.08)), design,
                             list(time = 40, events = 0L), times)
  counts <- m[, 11:14]
  z <- (colMeans(counts) - expected) / (apply(counts, 2, sd) / sqrt(nrow(counts)))
  expect_lt(max(abs(z)), 4)
})

test_that("a delayed effect agrees with rpact's simulation and event probabilities", {
  skip_if_not_installed("rpact")
  # HR 1 for 6 months, then 0.6; control median 12 months; 400 patients over
  # 24 months, 10% dropout a year; analysis at 250 events.
  hc <- hazard_from_median(12)
  dropout <- -log(0.9) / 12
  n_sim <- 2000
  times <- c(12, 24, 36)
  set.seed(12)
  curve <- tte_event_curve(n_sim, 200, 200, delayed_effect(hc, 0.6, 6), hc,
                           accrual_times = c(0, 24), dropout_starts = 0,
                           dropout_hazards = dropout, target_events = 250, times = times)
  trials <- withr::with_seed(12, tte_trials(n_sim, 200, 200, delayed_effect(hc, 0.6, 6), hc,
                                            accrual_times = c(0, 24), dropout_starts = 0,
                                            dropout_hazards = dropout, target_events = 250))
  probabilities <- rpact::getEventProbabilities(
    times, piecewiseSurvivalTime = c(0, 6), lambda1 = c(hc, 0.6 * hc), lambda2 = c(hc, hc),
    accrualTime = c(0, 24), maxNumberOfSubjects = 400, dropoutRate1 = 0.1, dropoutRate2 = 0.1,
    dropoutTime = 12)
  expected <- 400 * probabilities$cumulativeEventProbabilities
  expect_lt(max(abs(curve$events - expected) / curve$se), 4)

  theirs <- rpact::getSimulationSurvival(
    rpact::getDesignGroupSequential(kMax = 1, alpha = 0.025, sided = 1),
    piecewiseSurvivalTime = c(0, 6), lambda1 = c(hc, 0.6 * hc), lambda2 = c(hc, hc),
    accrualTime = c(0, 24), maxNumberOfSubjects = 400, plannedEvents = 250,
    dropoutRate1 = 0.1, dropoutRate2 = 0.1, dropoutTime = 12, directionUpper = FALSE,
    maxNumberOfIterations = n_sim, seed = 12)
  analysis <- attr(curve, "analysis")
  se <- sqrt(2) * sd(trials$analysis_time) / sqrt(n_sim)
  expect_lt(abs(analysis$mean_time - as.vector(theirs$analysisTime)) / se, 4)
  expect_equal(analysis$mean_time, mean(trials$analysis_time))
  expect_identical(analysis$p_short_of_target, 0)
  expect_identical(as.vector(theirs$eventsNotAchieved), 0)

  # Few patients, heavy dropout: a quarter of trials never reach 70 events.
  # Followed for ever, a patient has an event with probability p =
  # integral of f(t) exp(-dropout t), independently of the others, so the
  # events a trial can ever see are a sum of two binomials: the exact share.
  # rpact also counts as short a trial whose last event is its 70th (its
  # share is P(events <= 70), as the same closed form shows under constant
  # hazards), so its share is compared with ours plus P(events = 70).
  dropout <- -log(0.8) / 12
  set.seed(13)
  short <- tte_trials(n_sim, 50, 50, delayed_effect(hc, 0.6, 6), hc, accrual_times = c(0, 12),
                      dropout_starts = 0, dropout_hazards = dropout, target_events = 70)
  hazard_t <- function(t) ifelse(t < 6, hc, 0.6 * hc)
  cum_t <- function(t) hc * pmin(t, 6) + 0.6 * hc * pmax(t - 6, 0)
  p_t <- integrate(function(t) hazard_t(t) * exp(-cum_t(t) - dropout * t), 0, Inf)$value
  p_c <- hc / (hc + dropout)
  events <- stats::convolve(dbinom(0:50, 50, p_t), rev(dbinom(0:50, 50, p_c)), type = "open")
  exact <- sum(events[1:70])
  ours <- mean(!short$reached)
  expect_gt(ours, 0.1)
  expect_lt(abs(ours - exact) / sqrt(exact * (1 - exact) / n_sim), 4)
  # rpact warns that its trials fell short of the target, as they should.
  theirs <- suppressWarnings(rpact::getSimulationSurvival(
    rpact::getDesignGroupSequential(kMax = 1, alpha = 0.025, sided = 1),
    piecewiseSurvivalTime = c(0, 6), lambda1 = c(hc, 0.6 * hc), lambda2 = c(hc, hc),
    accrualTime = c(0, 12), maxNumberOfSubjects = 100, plannedEvents = 70,
    dropoutRate1 = 0.2, dropoutRate2 = 0.2, dropoutTime = 12, directionUpper = FALSE,
    maxNumberOfIterations = n_sim, seed = 13))
  theirs <- as.vector(theirs$eventsNotAchieved)
  expect_lt(abs(ours + events[71] - theirs) / sqrt(2 * theirs * (1 - theirs) / n_sim), 4)
})

test_that("truth helpers give the hazards, pieces and accrual tables as stated", {
  expect_equal(hazard_from_median(c(6, 12)), log(2) / c(6, 12))
  expect_equal(exp(-hazard_from_survival(0.7, 24) * 24), 0.7)
  h <- delayed_effect(0.05, hazard_ratio = 0.6, delay = 6, cure = 0.1)
  expect_identical(unclass(h), list(hazards = c(0.05, 0.03), starts = c(0, 6), cure = 0.1))
  expect_length(delayed_effect(0.05, c(1, 0.8, 0.6), 6), 3)
  expect_identical(delayed_effect(0.05, 0.6, 0)$starts, 0)
  # Piece medians, with a piece that holds the median and one that cannot.
  expect_equal(hazard_median(piecewise_hazard(c(0.01, 0.2), c(0, 10))),
               10 + (log(2) - 0.1) / 0.2)
  expect_identical(hazard_median(piecewise_hazard(c(0.01, 0), c(0, 10))), Inf)
  # 5 a month for 6 months, then 15: 150 patients are in by 6 + 120 / 15 = 14.
  table <- accrual_table(accrual_rate(c(5, 15), c(0, 6)), 150)
  expect_equal(table, list(accrual_times = c(0, 6, 14), accrual_cum = c(30, 150) / 150))
  # A pause without accrual is a period without mass.
  table <- accrual_table(accrual_rate(c(10, 0, 10), c(0, 3, 5)), 50)
  expect_equal(table, list(accrual_times = c(0, 3, 5, 7), accrual_cum = c(0.6, 0.6, 1)))
  # Given as accrual_times, a rate enrols all patients of the trial.
  set.seed(3)
  by_rate <- tte_trials(5, 60, 60, 0.05, 0.05, accrual_times = accrual_rate(c(5, 15), c(0, 6)),
                        analysis_time = 30)
  set.seed(3)
  by_table <- tte_trials(5, 60, 60, 0.05, 0.05, accrual_times = c(0, 6, 12),
                         accrual_cum = c(0.25, 1), analysis_time = 30)
  expect_identical(by_rate, by_table)
})

test_that("bad truths, accrual and targets stop with classed errors", {
  expect_snapshot(error = TRUE, piecewise_hazard(c(0.05, 0.03, 0.02), starts = c(0, 6, 3)))
  expect_snapshot(error = TRUE, piecewise_hazard(c(0.05, 0.03), starts = c(0, 0)))
  expect_snapshot(error = TRUE, piecewise_hazard(c(0.05, -0.03), starts = c(0, 6)))
  expect_snapshot(error = TRUE, piecewise_hazard(0.05, cure = 1))
  expect_snapshot(error = TRUE, tte_trials(10, 20, 20, hazard_t = list(0.05, "a"),
                                           hazard_c = 0.05, accrual_times = c(0, 12),
                                           target_events = 30))
  expect_snapshot(error = TRUE, tte_trials(10, 20, 20, 0.05, 0.05, accrual_times = c(0, 12),
                                           target_events = 50))
  cases <- list(
    list(quote(piecewise_hazard(0.05, starts = 1)), "corvantelis_error_argument"),
    list(quote(piecewise_hazard(c(0.1, 0.2), starts = 0)), "corvantelis_error_length"),
    list(quote(piecewise_hazard(0.05, cure = -0.1)), "corvantelis_error_argument"),
    list(quote(delayed_effect(0, 0.6, 6)), "corvantelis_error_argument"),
    list(quote(hazard_from_survival(1, 12)), "corvantelis_error_argument"),
    list(quote(accrual_rate(c(5, 0), c(0, 6))), "corvantelis_error_argument"),
    list(quote(tte_trials(10, 20, 20, 0.05, 0.05, accrual_times = accrual_rate(5),
                          accrual_cum = 1, analysis_time = 12)), "corvantelis_error_combination"),
    list(quote(tte_trials(10, 20, 20, 0.05, 0.05, accrual_times = c(0, 12), analysis_time = 12,
                          max_time = 20)), "corvantelis_error_combination"),
    list(quote(tte_trials(10, 20, 20, list(0.05, 0.04), c(0.05, 0.05, 0.05),
                          accrual_times = c(0, 12), analysis_time = 12)),
         "corvantelis_error_length"))
  for (case in cases) expect_error(eval(case[[1]]), class = case[[2]])
})

test_that("a hazard that looks like a median draws a warning", {
  expect_snapshot(invisible(tte_trials(2, 10, 10, hazard_t = 12, hazard_c = 0.05,
                                       accrual_times = c(0, 12), target_events = 10)))
  expect_warning(tte_trials(2, 10, 10, 1e-4, 0.05, accrual_times = c(0, 12), analysis_time = 24),
                 class = "corvantelis_warning_implausible")
  expect_no_warning(tte_trials(2, 10, 10, hazard_from_median(c(6, 60)), 0.05,
                               accrual_times = c(0, 12), analysis_time = 24))
})

test_that("the event curve holds the trials' events and analysis, and plots", {
  hc <- hazard_from_median(12)
  args <- list(n_sim = 300, n_t = 60, n_c = 60, hazard_t = list(hc, delayed_effect(hc, 0.5, 6)),
               hazard_c = hc, accrual_times = c(0, 12), dropout_starts = 0,
               dropout_hazards = 0.01, target_events = 70, max_time = 30)
  set.seed(4)
  curve <- do.call(tte_event_curve, c(args, list(times = c(6, 18, 30), probs = c(0.05, 0.95))))
  set.seed(4)
  trials <- do.call(tte_trials, args)
  # The curve from the same trials: events by 30 are those at an analysis
  # held at 30 or later when the target was missed.
  capped <- trials[!trials$reached, ]
  expect_true(all(capped$analysis_time == 30))
  expect_identical(names(curve), c("scenario", "hazard_t", "hazard_c", "truth", "time", "events",
                                   "se", "lower", "upper", "expected_events"))
  analysis <- attr(curve, "analysis")
  expect_equal(analysis$mean_time, as.vector(tapply(trials$analysis_time, trials$scenario, mean)))
  expect_equal(analysis$time_q50, as.vector(tapply(trials$analysis_time, trials$scenario,
                                                   median)))
  expect_equal(analysis$time_q95, as.vector(tapply(trials$analysis_time, trials$scenario,
                                                   quantile, 0.95, names = FALSE)))
  expect_equal(analysis$events_t, as.vector(tapply(trials$events_t, trials$scenario, mean)))
  expect_equal(analysis$p_short_of_target, as.vector(tapply(!trials$reached, trials$scenario,
                                                            mean)))
  expect_true(all(diff(curve$events[curve$scenario == 1]) > 0))
  expect_true(all(curve$lower <= curve$events & curve$events <= curve$upper))
  expect_gt(analysis$mean_time[2], analysis$mean_time[1])

  file <- file.path(tempdir(), "event-curve.png")
  set.seed(4)
  drawn <- do.call(tte_event_curve, args)
  png(file, width = 800, height = 600)
  print(plot(drawn))
  dev.off()
  expect_gt(file.size(file), 0)
  built <- ggplot2::ggplot_build(plot(drawn))
  expect_equal(built$data[[4]]$yintercept, 70)
  expect_equal(sort(built$data[[3]]$xintercept), sort(attr(drawn, "analysis")$time_q50))
  # The exact expectation is the line, the simulated means the points.
  expect_equal(built$data[[5]]$y, drawn$expected_events)
  expect_equal(built$data[[2]]$y, drawn$events)
})

test_that("an event curve of no truths has no rows; one of no trials is refused", {
  args <- list(n_sim = 20, n_t = 30, n_c = 30, hazard_c = 0.05, accrual_times = c(0, 6),
               target_events = 30)
  empty <- do.call(tte_event_curve, c(args, list(hazard_t = list())))
  expect_s3_class(empty, "corvantelis_event_curve")
  expect_identical(nrow(empty), 0L)
  expect_identical(nrow(attr(empty, "analysis")), 0L)
  expect_output(print(empty), "0 rows")
  args$n_sim <- 0
  expect_error(do.call(tte_event_curve, c(args, list(hazard_t = 0.05))), "`n_sim`",
               class = "corvantelis_error_argument")
})

test_that("the expected events of the event curve are exact", {
  hc <- hazard_from_median(12)
  # Cases: constant hazards; a delayed effect with dropout from month 3 only
  # and accrual in three periods, one without patients; a cure fraction with
  # accrual shares that end below 1 (the rest enter at the end); a hazard of
  # 0 at first; hazards so small that the closed form's differences cancel.
  cases <- list(
    constant = list(n_t = 100, n_c = 0, hazard_t = 0.05, hazard_c = NULL,
                    accrual_times = c(0, 12), accrual_cum = NULL, dropout_starts = 0,
                    dropout_hazards = 0.01),
    delayed = list(n_t = 150, n_c = 100, hazard_t = delayed_effect(hc, 0.6, 6), hazard_c = hc,
                   accrual_times = c(0, 6, 10, 24), accrual_cum = c(0.2, 0.2, 1),
                   dropout_starts = c(3, 12), dropout_hazards = c(0.02, 0.005)),
    cure = list(n_t = 80, n_c = 80, hazard_t = piecewise_hazard(c(0.1, 0.03), c(0, 4), cure = 0.3),
                hazard_c = piecewise_hazard(0.08, cure = 0.1), accrual_times = c(2, 8, 14),
                accrual_cum = c(0.5, 0.9), dropout_starts = numeric(0),
                dropout_hazards = numeric(0)),
    late_start = list(n_t = 60, n_c = 0, hazard_t = piecewise_hazard(c(0, 0.2), c(0, 2)),
                      hazard_c = NULL, accrual_times = c(0, 6), accrual_cum = NULL,
                      dropout_starts = 0, dropout_hazards = 0.05),
    tiny = list(n_t = 1e6, n_c = 1e6, hazard_t = 2e-9, hazard_c = 1e-8, accrual_times = c(0, 12),
                accrual_cum = NULL, dropout_starts = 0, dropout_hazards = 1e-9)
  )
  times <- c(1, 5, 9, 13.5, 30, 80)
  for (name in names(cases)) {
    k <- cases[[name]]
    curve <- suppressWarnings(tte_event_curve(
      1, k$n_t, k$n_c, k$hazard_t, k$hazard_c, accrual_times = k$accrual_times,
      accrual_cum = k$accrual_cum, dropout_starts = k$dropout_starts,
      dropout_hazards = k$dropout_hazards, analysis_time = 40, times = times))
    cum <- k$accrual_cum %||% 1
    truth <- function(h) if (inherits(h, "corvantelis_hazard")) h else piecewise_hazard(h)
    reference <- vapply(times, function(t) {
      k$n_t * ref_expected_event_share(truth(k$hazard_t), k$dropout_starts, k$dropout_hazards,
                                       k$accrual_times, cum, t) +
        if (k$n_c > 0) k$n_c * ref_expected_event_share(truth(k$hazard_c), k$dropout_starts,
                                                         k$dropout_hazards, k$accrual_times,
                                                         cum, t) else 0
    }, 0)
    expect_equal(curve$expected_events, reference, tolerance = 1e-9, info = name)
  }

  # Constant hazard and dropout, uniform entry over [0, A]: the expected
  # share with an event by t is lambda / k (u - (exp(-k (t - u)) - exp(-k t)) / k) / A,
  # k = lambda + delta, u = min(t, A).
  lambda <- 0.05
  k <- lambda + 0.01
  u <- pmin(times, 12)
  exact <- 100 * lambda / k * (u - (exp(-k * (times - u)) - exp(-k * times)) / k) / 12
  expect_equal(tte_event_curve(1, 100, 0, lambda, accrual_times = c(0, 12), dropout_starts = 0,
                               dropout_hazards = 0.01, analysis_time = 40,
                               times = times)$expected_events,
               exact, tolerance = 1e-12)
})

test_that("the expected events agree with the simulated trials and with rpact", {
  hc <- hazard_from_median(12)
  # A delayed effect and a cure fraction, piecewise accrual and dropout: the
  # mean events of the simulated trials lie within 4 standard errors.
  set.seed(29)
  curve <- tte_event_curve(3000, 120, 80, list(delayed_effect(hc, 0.5, 4),
                                               piecewise_hazard(c(hc, 0.5 * hc), c(0, 6), 0.2)),
                           hc, accrual_times = c(0, 6, 18), accrual_cum = c(0.25, 1),
                           dropout_starts = c(0, 12), dropout_hazards = c(0.01, 0.03),
                           target_events = 100, times = c(3, 10, 20, 40))
  expect_lt(max(abs(curve$events - curve$expected_events) / curve$se), 4)

  skip_if_not_installed("rpact")
  # rpact's event probabilities: piecewise hazards in both arms, accrual at
  # piecewise rates, the same dropout in both arms, 2:1 allocation. rpact
  # integrates over entry numerically, to about 1e-7 while accrual goes on
  # after a hazard has changed (at 15 here, where integrate() agrees with the
  # closed form to 1e-12).
  times <- c(2, 8, 15, 30, 50)
  dropout <- -log(0.92) / 12
  curve <- tte_event_curve(1, 200, 100, piecewise_hazard(c(hc, 0.7 * hc, 0.5 * hc), c(0, 3, 9)),
                           piecewise_hazard(c(hc, 1.2 * hc, hc), c(0, 3, 9)),
                           accrual_times = accrual_rate(c(8, 20), starts = c(0, 5)),
                           dropout_starts = 0, dropout_hazards = dropout, target_events = 200,
                           times = times)
  theirs <- rpact::getEventProbabilities(
    times, piecewiseSurvivalTime = c(0, 3, 9), lambda1 = c(hc, 0.7 * hc, 0.5 * hc),
    lambda2 = c(hc, 1.2 * hc, hc), accrualTime = c(0, 5), accrualIntensity = c(8, 20),
    allocationRatioPlanned = 2, maxNumberOfSubjects = 300, dropoutRate1 = 0.08,
    dropoutRate2 = 0.08, dropoutTime = 12)
  expect_equal(curve$expected_events, 300 * theirs$cumulativeEventProbabilities,
               tolerance = 1e-6)
  arm <- function(truth) {
    ref_expected_event_share(truth, 0, dropout, c(0, 5, 18), c(40 / 300, 1), 15)
  }
  expect_equal(curve$expected_events[3],
               200 * arm(piecewise_hazard(c(hc, 0.7 * hc, 0.5 * hc), c(0, 3, 9))) +
                 100 * arm(piecewise_hazard(c(hc, 1.2 * hc, hc), c(0, 3, 9))),
               tolerance = 1e-12)
})

test_that("an event curve names its truths as a protocol states them, in its time unit", {
  hc <- hazard_from_median(12)
  truths <- list(hc, 0.7 * hc, delayed_effect(hc, 0.6, 4), piecewise_hazard(0.7 * hc, cure = 0.2),
                 piecewise_hazard(hc * c(1.5, 0.5), c(0, 6)))
  words <- c("hazard ratio 1; control median 12 weeks", "hazard ratio 0.7; control median 12 weeks",
             "hazard ratio 0.6 after 4 weeks; control median 12 weeks",
             "hazard ratio 0.7, cure 20% on treatment; control median 12 weeks",
             "treatment hazard 0.08664, 0.02888 after 6 weeks; control median 12 weeks")
  set.seed(8)
  curve <- tte_event_curve(n_sim = 5, n_t = 40, n_c = 40, hazard_t = truths, hazard_c = hc,
                           accrual_times = c(0, 12), target_events = 50, max_time = 40,
                           time_unit = "weeks")
  expect_identical(unique(curve$truth), words)
  plot <- autoplot(curve)
  colours <- ggplot2::ggplot_build(plot)$plot$scales$get_scales("colour")
  expect_identical(colours$get_labels(), words)
  expect_identical(plot$labels$x, "Calendar time (weeks)")
  expect_identical(plot$labels$title, "Expected events against calendar time")
  expect_identical(gsub("\n", " ", plot$labels$subtitle), paste(
    "40 + 40 patients, accrual from 0 to 12 weeks, no dropout, analysis at 50 events or at",
    "40 weeks at the latest"))
  expect_output(print(curve), "hazard ratio 0.6 after 4 weeks; control median 12 weeks")
  # A single arm: the treatment's own truth; months unless said otherwise.
  set.seed(8)
  single <- tte_event_curve(n_sim = 5, n_t = 40, hazard_t = list(hc, delayed_effect(hc, 0.5, 3)),
                            accrual_times = c(0, 12), analysis_time = 30)
  expect_identical(unique(single$truth), c("median 12 months",
                                           "hazard 0.05776, 0.02888 after 3 months"))
  expect_identical(autoplot(single)$labels$y, "Events")
  expect_refused(quote(tte_event_curve(n_sim = 5, n_t = 40, hazard_t = hc,
                                       accrual_times = c(0, 12), analysis_time = 30,
                                       time_unit = "")), "argument")
})
