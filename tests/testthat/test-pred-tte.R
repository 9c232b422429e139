# Predictive probabilities of success must equal, draw for draw, the
# plain-R reference of helper-tte.R: rgamma() for the hazards, then the
# patients still to come, pooled with the data observed so far.

event_design <- tte_design(c(0, 3, 9), c(0.4, 1), c(0, 5), c(0.03, 0.08), target_events = 6L)
fixed_design <- tte_design(c(0, 6), 1, c(2, Inf), c(0.05, 1), analysis_time = 10)

pred_cases <- list(
  two_arm_hazard_ratio = list(
    shape_t = c(10, 20, 4), rate_t = c(100, 150, 30), shape_c = c(12, 18, 5),
    rate_c = c(90, 120, 25), ref_c = 0, obs_t = c(10, 100), obs_c = c(12, 90),
    n_t = 6L, n_c = 5L, design = event_design, eval_time = 1, theta = 0.8, measure = 1L),
  two_arm_survival = list(
    shape_t = c(10, 3), rate_t = c(100, 40), shape_c = c(12, 6), rate_c = c(90, 50),
    ref_c = 0, obs_t = c(10, 100), obs_c = c(12, 90), n_t = 5L, n_c = 7L,
    design = fixed_design, eval_time = 12, theta = 0.03, measure = 0L),
  other_measure_is_survival = list(
    shape_t = 8, rate_t = 60, shape_c = 9, rate_c = 55, ref_c = 0, obs_t = c(3, 40),
    obs_c = c(4, 35), n_t = 4L, n_c = 4L, design = event_design, eval_time = 6,
    theta = 0, measure = 2L),
  single_arm_hazard = list(
    shape_t = c(6, 15), rate_t = c(50, 100), shape_c = numeric(0), rate_c = numeric(0),
    ref_c = 0.12, obs_t = c(6, 50), obs_c = numeric(0), n_t = 8L, n_c = -99L,
    design = event_design, eval_time = 1, theta = 0.9, measure = 1L),
  single_arm_survival = list(
    shape_t = c(6, 15), rate_t = c(50, 100), shape_c = numeric(0), rate_c = numeric(0),
    ref_c = 0.3, obs_t = c(6, 50), obs_c = numeric(0), n_t = 8L, n_c = 3L,
    design = fixed_design, eval_time = 6, theta = 0.1, measure = 0L)
)

run_pred <- function(k, n_mc, fun = call_pred_tte) {
  with(k, fun(shape_t, rate_t, shape_c, rate_c, ref_c, obs_t, obs_c, n_t, n_c, design,
              eval_time, theta, n_mc, measure))
}

test_that("predictive probabilities equal the plain-R reference bit for bit", {
  for (name in names(pred_cases)) {
    k <- pred_cases[[name]]
    for (n_mc in c(40L, 0L, -2L)) {
      set.seed(77)
      got <- run_pred(k, n_mc)
      state_after <- .Random.seed
      set.seed(77)
      expected <- run_pred(k, n_mc, ref_pred_tte)
      expect_identical(got, expected, info = paste(name, n_mc))
      expect_identical(state_after, .Random.seed, info = paste(name, n_mc))
    }
  }
  expect_true(all(is.nan(run_pred(pred_cases$two_arm_survival, 0L))))
})

test_that("a criterion met with equality is not a success", {
  # No patients to come: the pooled treatment hazard is 5 / 10 in every draw.
  k <- list(shape_t = c(2, 2), rate_t = c(1, 1), shape_c = numeric(0), rate_c = numeric(0),
            ref_c = 0.5, obs_t = c(5, 10), obs_c = numeric(0), n_t = 0L, n_c = 0L,
            design = fixed_design, eval_time = 3, theta = 1, measure = 1L)
  expect_identical(run_pred(k, 5L), c(0, 0))
  expect_identical(run_pred(modifyList(k, list(theta = 0.999)), 5L), c(1, 1))
  k <- modifyList(k, list(ref_c = 0.2, measure = 0L))
  expect_identical(run_pred(modifyList(k, list(theta = exp(-3 * 0.5) - 0.2)), 5L), c(0, 0))
  expect_identical(run_pred(modifyList(k, list(theta = 0)), 5L), c(1, 1))
})

test_that("empty settings draw nothing and a negative patient count stops", {
  set.seed(4)
  before <- .Random.seed
  k <- modifyList(pred_cases$two_arm_hazard_ratio, list(shape_t = numeric(0)))
  expect_identical(run_pred(k, 50L), numeric(0))
  expect_identical(.Random.seed, before)
  k <- modifyList(pred_cases$two_arm_hazard_ratio, list(n_c = -7L))
  expect_error(run_pred(k, 5L), "cannot create std::vector larger than max_size()",
               fixed = TRUE)
  expect_identical(.Random.seed, before)
})

test_that("short arguments warn at every read of every draw, in reading order", {
  # Each draw reads shape_t, rate_t, shape_c, rate_c at the setting's index,
  # then obs_t[0], obs_t[1], obs_c[0], obs_c[1]; only the short ones warn.
  k <- list(shape_t = c(2, 3), rate_t = 1, shape_c = 4, rate_c = numeric(0), ref_c = 0,
            obs_t = 5, obs_c = numeric(0), n_t = 2L, n_c = 1L, design = fixed_design,
            eval_time = 1, theta = 1, measure = 1L)
  oob <- function(index, size) sprintf("subscript out of bounds (index %d >= vector size %d)",
                                       index, size)
  per_draw <- list(
    c(oob(0, 0), oob(1, 1), oob(0, 0), oob(1, 0)),
    c(oob(1, 1), oob(1, 1), oob(1, 0), oob(1, 1), oob(0, 0), oob(1, 0))
  )
  warnings_of <- function(n_mc) {
    seen <- character(0)
    value <- withCallingHandlers(run_pred(k, n_mc), warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    list(value = value, seen = seen)
  }
  for (n_mc in c(3L, 1L)) {
    expected <- unlist(lapply(per_draw, function(w) rep(w, n_mc)))
    expect_identical(warnings_of(n_mc)$seen, expected, info = n_mc)
  }
  # Without draws nothing is read, so nothing warns.
  none <- warnings_of(0L)
  expect_identical(none$seen, character(0))
  expect_true(all(is.nan(none$value)))
})
