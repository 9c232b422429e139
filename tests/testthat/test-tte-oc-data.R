# Simulated time-to-event trials must equal, draw for draw, the plain-R
# simulator of helper-tte.R, and their mean events and exposure must agree
# with the expected values of the accrual, event and dropout model.

# Each case: a design, arm sizes and its hazard scenarios.
oc_cases <- list(
  fixed_time_mid_accrual = list(
    design = tte_design(c(0, 4, 6, 12), c(0.3, 0.3, 1), c(0, 6), c(0.05, 0.1),
                        analysis_time = 9),
    n_t = 12L, n_c = 10L, hazard_t = c(0.1, 0.2, 0.05), hazard_c = c(0.1, 0.1, 0.15)),
  event_driven = list(
    design = tte_design(c(0, 4, 6, 12), c(0.3, 0.3, 1), c(0, 6), c(0.05, 0.1),
                        target_events = 8L),
    n_t = 12L, n_c = 10L, hazard_t = c(0.1, 0.2, 0.05), hazard_c = c(0.1, 0.1, 0.15)),
  single_arm_cum_below_one = list(
    design = tte_design(c(0, 3, 10), c(0.4, 0.8), c(0, 4), c(0.02, 0.08), target_events = 5L),
    n_t = 15L, n_c = 0L, hazard_t = c(0.3, 0.05), hazard_c = numeric(0)),
  falling_cum = list(
    # The second value falls below the first: that piece has no mass, and the
    # third piece rises from 0.3, the entry just before it, not from 0.5.
    design = tte_design(c(0, 2, 5, 9), c(0.5, 0.3, 0.8), c(0, 3), c(0.05, 0.2),
                        analysis_time = 12),
    n_t = 10L, n_c = 10L, hazard_t = c(0.1, 0.3), hazard_c = c(0.2, 0.2)),
  empty_tables = list(
    design = tte_design(c(0, 2), numeric(0), numeric(0), numeric(0), analysis_time = 5),
    n_t = 8L, n_c = 8L, hazard_t = c(0.2, 0.4), hazard_c = c(0.2, 0.1)),
  infinite_dropout_start = list(
    design = tte_design(c(0, 6), 1, c(0, 1, Inf), c(0.3, 0.2, 5), target_events = 6L),
    n_t = 10L, n_c = 10L, hazard_t = 0.15, hazard_c = 0.25),
  dropout_gaps = list(
    design = tte_design(c(0, 6), 1, c(0, 2, 5), c(0, -1, 0.4), analysis_time = 10),
    n_t = 10L, n_c = 10L, hazard_t = c(0.05, 0.1), hazard_c = c(0.1, 0.05)),
  dropout_stops = list(
    design = tte_design(c(0, 6), 1, c(1, 3), c(0.5, 0), analysis_time = 10),
    n_t = 10L, n_c = 10L, hazard_t = 0.1, hazard_c = 0.2),
  # Enough events for the analysis time to be selected through buckets of
  # equal width rather than by a plain selection (more than 32 events).
  event_driven_many = list(
    design = tte_design(c(0, 4, 6, 12), c(0.3, 0.3, 1), c(0, 6), c(0.05, 0.1),
                        target_events = 45L),
    n_t = 40L, n_c = 35L, hazard_t = c(0.1, 0.3, 0.05), hazard_c = c(0.1, 0.1, 0.15)),
  target_above_events = list(
    design = tte_design(c(0, 4, 8), c(0.5, 1), c(0, 3), c(0.1, 0.3), target_events = 1000L),
    n_t = 9L, n_c = 11L, hazard_t = c(0.1, 0.3), hazard_c = c(0.2, 0.2))
)

test_that("simulated trials equal the plain-R simulator bit for bit", {
  for (name in names(oc_cases)) {
    k <- oc_cases[[name]]
    set.seed(101)
    got <- with(k, call_tte_oc_data(17L, n_t, n_c, hazard_t, hazard_c, design))
    state_after <- .Random.seed
    set.seed(101)
    expected <- with(k, ref_tte_oc_data(17L, n_t, n_c, hazard_t, hazard_c, design))
    expect_identical(got, expected, info = name)
    expect_identical(state_after, .Random.seed, info = name)
  }
})

test_that("events tied at the selected analysis time all count", {
  # Everyone enters at time 1 with event delays of a few units in the last
  # place, so many event times coincide exactly at 1 + 2^-52.
  design <- tte_design(c(0, 1), numeric(0), target_events = 15L)
  set.seed(8)
  got <- call_tte_oc_data(10L, 30L, 0L, 2^52, numeric(0), design)
  set.seed(8)
  expect_identical(got, ref_tte_oc_data(10L, 30L, 0L, 2^52, numeric(0), design))
  expect_true(any(got[, 1] > 15))
  expect_true(all(got[, 1] >= 15))
  # The same with more events than a plain selection handles: ties within a
  # few units in the last place, and (2^60) every event at exactly the
  # entry time, so that no patient is enrolled before the analysis.
  design <- tte_design(c(0, 1), numeric(0), target_events = 50L)
  for (hazard in c(2^52, 2^60)) {
    set.seed(8)
    got <- call_tte_oc_data(10L, 80L, 0L, hazard, numeric(0), design)
    set.seed(8)
    expect_identical(got, ref_tte_oc_data(10L, 80L, 0L, hazard, numeric(0), design))
    expect_true(all(got[, 1] >= 50) || hazard == 2^60)
  }
})

test_that("the draws do not depend on the scenarios", {
  design <- oc_cases$event_driven$design
  set.seed(5)
  none <- call_tte_oc_data(6L, 4L, 3L, numeric(0), numeric(0), design)
  after_none <- .Random.seed
  set.seed(5)
  invisible(replicate(6, ref_simulate_patients(7, design)))
  expect_identical(none, matrix(numeric(0), 0, 4))
  expect_identical(after_none, .Random.seed)

  set.seed(5)
  before <- .Random.seed
  expect_identical(call_tte_oc_data(0L, 4L, 3L, 0.1, 0.2, design), matrix(numeric(0), 0, 4))
  expect_identical(.Random.seed, before)

  set.seed(5)
  two <- call_tte_oc_data(6L, 4L, 3L, c(0.1, 0.3), c(0.2, 0.2), design)
  set.seed(5)
  three <- call_tte_oc_data(6L, 4L, 3L, c(0.5, 0.7, 0.3), c(0.1, 0.1, 0.2), design)
  expect_identical(two[7:12, ], three[13:18, ])
})

test_that("bad tables and counts stop with an error before any draw", {
  ok <- list(n_sim = 3L, n_t = 2L, n_c = 2L, hazard_t = 0.1, hazard_c = 0.1,
             accrual_times = c(0, 5, 10), accrual_cum = c(0.5, 1),
             dropout_starts = c(0, 2), dropout_hazards = c(0.1, 0.2),
             analysis_time = 8, target_events = 0L)
  cases <- list(
    list(args = list(accrual_times = c(0, 5)),
         msg = "length(accrual_times) = 2 and length(accrual_cum) = 2"),
    list(args = list(accrual_times = 3, accrual_cum = numeric(0)),
         msg = "length(accrual_times) = 1 and length(accrual_cum) = 0"),
    list(args = list(dropout_hazards = 0.1),
         msg = "length(dropout_hazards) = 1 and length(dropout_starts) = 2"),
    list(args = list(n_sim = -1L), msg = "n_sim must not be negative"),
    list(args = list(n_sim = NA_integer_), msg = "n_sim must not be negative"),
    list(args = list(n_sim = 2L^30, hazard_t = c(0.1, 0.2), hazard_c = c(0.1, 0.2)),
         msg = "1073741824 * 2 rows exceeds the largest matrix row count 2147483647"),
    list(args = list(n_t = 2L, n_c = -5L),
         msg = "cannot create std::vector larger than max_size()")
  )
  for (case in cases) {
    args <- modifyList(ok, case$args)
    set.seed(9)
    before <- .Random.seed
    cnd <- tryCatch(do.call(call_routine, c("cpp_tte_oc_data", unname(args))),
                    error = identity)
    expect_s3_class(cnd, "error")
    expect_match(conditionMessage(cnd), case$msg, fixed = TRUE)
    expect_identical(.Random.seed, before)
  }
  # The same design checks guard the predictive routine.
  cnd <- tryCatch(call_pred_tte(1, 1, 1, 1, 0.5, c(1, 1), c(1, 1), 2L, 2L,
                           tte_design(c(0, 1), c(0.5, 1)), 1, 1, 5L, 1L),
                  error = identity)
  expect_match(conditionMessage(cnd), "accrual_times needs one more entry than accrual_cum",
               fixed = TRUE)
})

test_that("mean events and exposure agree with the expected values", {
  # Accrual: 30% of patients uniformly over [0, 6), 70% over [6, 18).
  # Dropout hazard 0.02 for the first 4 units of follow-up, 0.06 after.
  # Analysis at calendar time 15, while accrual is still under way.
  times <- c(0, 6, 18)
  cum <- c(0.3, 1)
  starts <- c(0, 4)
  dropout <- c(0.02, 0.06)
  analysis <- 15
  design <- tte_design(times, cum, starts, dropout, analysis_time = analysis)
  hazards <- c(0.04, 0.12)
  n_arm <- 40L
  n_sim <- 4000L

  accrual_density <- function(a) ifelse(a < 6, 0.3 / 6, 0.7 / 12)
  cum_dropout <- function(t) dropout[1] * pmin(t, 4) + dropout[2] * pmax(t - 4, 0)
  # Per patient entering at a: probability of an observed event and the
  # expected time at risk after f = analysis - a units of follow-up.
  event_by <- function(f, lambda) {
    integrate(function(t) lambda * exp(-lambda * t - cum_dropout(t)), 0, f)$value
  }
  at_risk_by <- function(f, lambda) {
    integrate(function(t) exp(-lambda * t - cum_dropout(t)), 0, f)$value
  }
  expected <- function(per_patient, lambda) {
    inner <- function(a) accrual_density(a) * vapply(analysis - a, per_patient, 0, lambda)
    n_arm * (integrate(inner, 0, 6)$value + integrate(inner, 6, analysis)$value)
  }

  set.seed(2024)
  m <- call_tte_oc_data(n_sim, n_arm, n_arm, hazards[1], hazards[2], design)
  for (j in 1:2) {
    lambda <- hazards[j]
    observed <- m[, c(1, 2) + 2 * (j - 1)]
    target <- c(expected(event_by, lambda), expected(at_risk_by, lambda))
    se <- apply(observed, 2, sd) / sqrt(n_sim)
    expect_lt(max(abs(colMeans(observed) - target) / se), 4)
  }
})
