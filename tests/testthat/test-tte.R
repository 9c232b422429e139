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
  direct <- in_chunk_stream(3, 1, .Call("_Corvantelis_cpp_tte_oc_data", 4L, 6L, 5L,
                                        c(0.05, 0.03), c(0.06, 0.06), design$accrual_times,
                                        design$accrual_cum, design$dropout_starts,
                                        design$dropout_hazards, 20, 0L, PACKAGE = "Corvantelis"))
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

test_that("each chunk of trials or draws is plain R's simulation in its own stream", {
  ref_design <- do.call(tte_design, design)
  hazard_t <- c(0.05, 0.03, 0.02)
  # 7 patients of 3 draws each: chunks of 2 trials.
  withr::local_options(Corvantelis.chunk_draws = 7 * 3 * 2)
  set.seed(21)
  got <- do.call(tte_oc_data, c(list(n_sim = 7, n_t = 4, n_c = 3, hazard_t = hazard_t,
                                     hazard_c = 0.06), design))
  trials <- c(2, 2, 2, 1)
  pieces <- lapply(seq_along(trials), function(k) {
    in_chunk_stream(21, k, ref_tte_oc_data(trials[k], 4, 3, hazard_t, rep(0.06, 3), ref_design))
  })
  # Each piece holds its trials scenario after scenario.
  scenario_rows <- function(i) {
    do.call(rbind, lapply(seq_along(trials), function(k) {
      pieces[[k]][(i - 1) * trials[k] + seq_len(trials[k]), , drop = FALSE]
    }))
  }
  expect_identical(unname(as.matrix(got[5:8])), do.call(rbind, lapply(1:3, scenario_rows)))

  pargs <- c(list(shape_t = c(21, 25, 30), rate_t = 400, shape_c = 31, rate_c = 390,
                  obs_t = c(20, 400), obs_c = c(30, 390), n_t = 5, n_c = 5, theta = 1,
                  n_mc = 20), design)
  set.seed(22)
  whole <- do.call(pred_tte, pargs)
  direct <- in_chunk_stream(22, 1, .Call("_Corvantelis_cpp_pred_tte", c(21, 25, 30),
                                         rep(400, 3), rep(31, 3), rep(390, 3), 0, c(20, 400),
                                         c(30, 390), 5L, 5L, design$accrual_times,
                                         design$accrual_cum, design$dropout_starts,
                                         design$dropout_hazards, 20, 0L, 0, 1, 20L, 1L,
                                         PACKAGE = "Corvantelis"))
  expect_identical(whole, direct)
  # A draw: two gamma variates and 10 patients (3 each); chunks of at most 8
  # draws split each setting's 20 into 6, 7 and 7.
  withr::local_options(Corvantelis.chunk_draws = 34 * 8)
  draws <- c(6, 7, 7)
  successes <- vapply(1:3, function(i) {
    sum(vapply(1:3, function(j) {
      share <- in_chunk_stream(22, 3 * (i - 1) + j, {
        ref_pred_tte(pargs$shape_t[i], 400, 31, 390, 0, c(20, 400), c(30, 390), 5, 5,
                     ref_design, 0, 1, draws[j], 1)
      })
      round(share * draws[j])
    }, 0))
  }, 0)
  set.seed(22)
  expect_identical(do.call(pred_tte, pargs), successes / 20)
})

test_that("the chunks of trials do not depend on the scenarios", {
  # Adding scenarios leaves the trials of the others unchanged, also when
  # they run in several chunks: here of 2 trials of 7 patients (21 draws
  # each), with room to spare that would let a chunk hold fewer trials if it
  # counted the scenarios.
  withr::local_options(Corvantelis.chunk_draws = 60)
  trials <- function(hazard_t) {
    set.seed(23)
    do.call(tte_oc_data, c(list(n_sim = 7, n_t = 4, n_c = 3, hazard_t = hazard_t,
                                hazard_c = 0.06), design))
  }
  one <- trials(0.03)
  three <- trials(c(0.05, 0.03, 0.02))
  expect_identical(as.matrix(three[three$scenario == 2, 5:8]), as.matrix(one[5:8]),
                   ignore_attr = TRUE)
})

test_that("no trials give an empty data frame with every column", {
  sims <- tte_oc_data(0, 5, 5, 0.1, 0.1, accrual_times = c(0, 1), analysis_time = 2)
  expect_identical(dim(sims), c(0L, 8L))
})

test_that("dropout periods must start in increasing order, infinite starts included", {
  for (starts in list(c(6, 6), c(6, 0), c(Inf, Inf))) {
    expect_error(design_tte(decision_rule(1, 0.9, measure = "hazard_ratio"), n_t = 50,
                            accrual_times = c(0, 12), dropout_starts = starts,
                            dropout_hazards = c(0.01, 0.02), target_events = 60),
                 "`dropout_starts` must be increasing", class = "corvantelis_error_argument")
  }
  # A period that never starts is allowed after one that does.
  expect_s3_class(design_tte(decision_rule(1, 0.9, measure = "hazard_ratio"), n_t = 50,
                             accrual_times = c(0, 12), dropout_starts = c(0, Inf),
                             dropout_hazards = c(0.01, 0.02), target_events = 60),
                  "corvantelis_design_tte")
})
