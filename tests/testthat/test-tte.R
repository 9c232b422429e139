design <- list(accrual_times = c(0, 4, 12), accrual_cum = c(0.2, 1), dropout_starts = c(0, 6),
               dropout_hazards = c(0.01, 0.02), analysis_time = 20)

test_that("the time-to-event functions validate their arguments", {
  oc <- function(...) {
    do.call(tte_oc_data, modifyList(c(list(n_sim = 3, n_t = 5, n_c = 5, hazard_t = 0.05,
                                           hazard_c = 0.06), design), list(...)))
  }
  pred <- function(...) {
    do.call(pred_tte, modifyList(c(list(shape_t = 21, rate_t = 400, shape_c = 31, rate_c = 390,
                                        obs_t = c(20, 400), obs_c = c(30, 390), n_t = 5,
                                        n_c = 5, theta = 1, n_mc = 10), design), list(...)))
  }
  cases <- list(
    list(quote(oc(n_sim = -1)), "argument"),
    list(quote(oc(n_t = 2.5)), "argument"),
    list(quote(oc(hazard_t = 0)), "argument"),
    list(quote(oc(hazard_c = NULL)), "combination"),
    list(quote(oc(accrual_times = c(0, 5, 5))), "argument"),
    list(quote(oc(accrual_cum = c(0.5, 0.4))), "argument"),
    list(quote(oc(accrual_cum = 1)), "length"),
    list(quote(oc(dropout_hazards = 0.01)), "length"),
    list(quote(oc(target_events = 10)), "combination"),
    list(quote(oc(n_sim = 1e9, hazard_t = c(0.05, 0.04, 0.03))), "argument"),
    list(quote(pred(obs_t = c(20, 400, 1))), "length"),
    list(quote(pred(ref_c = 0.05)), "combination"),
    list(quote(pred(shape_c = NULL)), "combination"),
    list(quote(pred(rate_c = NULL)), "combination"),
    list(quote(pred(measure = "survival_difference")), "combination"),
    list(quote(pred(shape_c = NULL, ref_c = 1.5, measure = "survival_difference",
                    eval_time = 1)), "argument"),
    list(quote(pred(shape_c = NULL, rate_c = NULL, obs_c = NULL, ref_c = 0)), "argument"),
    list(quote(pred(shape_c = NULL, rate_c = NULL, obs_c = NULL, ref_c = 0.05,
                    obs_t = c(0, 0), n_t = 0)), "argument"),
    list(quote(pred(obs_c = c(3, 0), n_c = 0)), "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("an arm with exposure but no new patients, and a survival reference of 0, still run", {
  single <- function(...) {
    do.call(pred_tte, c(list(shape_t = 21, rate_t = 400, obs_t = c(20, 400), n_t = 0,
                             n_mc = 10), design, list(...)))
  }
  # No new patients: the pooled hazard is the observed 20 / 400 in every draw.
  expect_identical(single(ref_c = 0.05, theta = 0.99), 1)
  expect_identical(single(ref_c = 0.05, theta = 1), 0)
  # Survival exp(-20 * 0.05) = 0.368 against a reference survival of 0.
  expect_identical(single(ref_c = 0, measure = "survival_difference", eval_time = 20,
                          theta = 0.36), 1)
})

test_that("tte_oc_data() labels scenarios and trials and equals the routine", {
  set.seed(3)
  got <- do.call(tte_oc_data, c(list(n_sim = 4, n_t = 6, n_c = 5, hazard_t = c(0.05, 0.03),
                                     hazard_c = 0.06), design))
  set.seed(3)
  direct <- .Call("_Corvantelis_cpp_tte_oc_data", 4L, 6L, 5L, c(0.05, 0.03), c(0.06, 0.06),
                  design$accrual_times, design$accrual_cum, design$dropout_starts,
                  design$dropout_hazards, 20, 0L, PACKAGE = "Corvantelis")
  expect_identical(as.matrix(got[5:8]), `colnames<-`(direct, names(got)[5:8]))
  expect_identical(got$scenario, rep(1:2, each = 4))
  expect_identical(got$trial, rep(1:4, 2))
  expect_identical(got$hazard_t, rep(c(0.05, 0.03), each = 4))
  expect_identical(got$hazard_c, rep(0.06, 8))

  # Single arm with default linear accrual: control columns are zero.
  set.seed(3)
  single <- tte_oc_data(3, 6, hazard_t = 0.05, accrual_times = c(0, 10), target_events = 2)
  expect_true(all(is.na(single$hazard_c)))
  expect_identical(single$events_c, c(0, 0, 0))
})

test_that("chunked trial simulation is identical to one call", {
  args <- c(list(n_sim = 7, n_t = 4, n_c = 3, hazard_t = c(0.05, 0.03, 0.02),
                 hazard_c = 0.06), design)
  expect_chunks_identical(tte_oc_data, args, 3 * 7 * 2, seed = 21)
  pargs <- c(list(shape_t = c(21, 25, 30), rate_t = 400, shape_c = 31, rate_c = 390,
                  obs_t = c(20, 400), obs_c = c(30, 390), n_t = 5, n_c = 5, theta = 1,
                  n_mc = 20), design)
  set.seed(22)
  whole <- do.call(pred_tte, pargs)
  set.seed(22)
  direct <- .Call("_Corvantelis_cpp_pred_tte", c(21, 25, 30), rep(400, 3), rep(31, 3),
                  rep(390, 3), 0, c(20, 400), c(30, 390), 5L, 5L, design$accrual_times,
                  design$accrual_cum, design$dropout_starts, design$dropout_hazards, 20, 0L,
                  0, 1, 20L, 1L, PACKAGE = "Corvantelis")
  expect_identical(whole, direct)
  expect_chunks_identical(pred_tte, pargs, 20 * 32, seed = 22)
})

test_that("no trials give an empty data frame with every column", {
  sims <- tte_oc_data(0, 5, 5, 0.1, 0.1, accrual_times = c(0, 1), analysis_time = 2)
  expect_identical(dim(sims), c(0L, 8L))
})
