# Sizes the machine cannot simulate or hold, and degenerate comparisons, are
# refused before any work starts, naming the argument that asks for them.

test_that("impossible sizes and degenerate comparisons are refused by name", {
  design <- list(accrual_times = c(0, 12), analysis_time = 24)
  oc <- function(...) {
    do.call(tte_oc_data, modifyList(c(list(n_sim = 3, n_t = 5, n_c = 5, hazard_t = 0.05,
                                           hazard_c = 0.06), design), list(...)))
  }
  pred <- function(...) {
    do.call(pred_tte, modifyList(c(list(shape_t = 21, rate_t = 400, shape_c = 31, rate_c = 390,
                                        obs_t = c(20, 400), obs_c = c(30, 390), n_t = 5,
                                        n_c = 5, theta = 1, n_mc = 10), design), list(...)))
  }
  single <- function(ref_c = 0.05, ...) {
    pred(shape_c = NULL, rate_c = NULL, obs_c = NULL, ref_c = ref_c, ...)
  }
  binary <- function(...) {
    do.call(pred_regions_binary2, modifyList(list(dirichlet_t = c(2, 3, 4, 5), m_t = 10,
                                                  theta = 0, rate_c = 0.3), list(...)))
  }
  big <- .Machine$integer.max
  cases <- list(
    list(call = quote(oc(n_t = big, n_c = big)),
         msg = "`n_t` + `n_c` asks for 4294967294 patients per trial, which need 172 GB;"),
    list(call = quote(oc(n_t = 2e9, n_c = 0)),
         msg = "`n_t` asks for 2000000000 patients per trial, which need 80 GB;"),
    list(call = quote(pred(n_t = big)),
         msg = "`n_t` + `n_c` asks for 2147483652 patients per trial, which need 85.9 GB;"),
    list(call = quote(single(n_t = big)),
         msg = "`n_t` asks for 2147483647 patients per trial, which need 85.9 GB;"),
    list(call = quote(oc(n_sim = 2e9, n_t = 1, n_c = 0)),
         msg = "`n_sim` asks for 2000000000 result rows, which need 384 GB;"),
    list(call = quote(binary(m_t = 2e5)),
         msg = "`m_t` asks for predictive tables for 1 treatment rows, which need 320 GB;"),
    list(call = quote(binary(rate_c = NULL, dirichlet_c = c(1, 1, 1, 1), m_c = 1e6)),
         msg = "`m_c` asks for predictive tables for 1 treatment and 1 control rows, which need 16,000 GB;"),
    list(call = quote(oc(hazard_c = numeric(0))),
         msg = "`hazard_c` is empty; give 1 value or one per scenario."),
    list(call = quote(oc(hazard_t = numeric(0))),
         msg = "`hazard_t` is empty; give 1 value or one per scenario."),
    list(call = quote(single(obs_t = c(0, 0), n_t = 0)),
         msg = "`obs_t` has no exposure and `n_t` is 0: the arm has no time at risk from which to estimate its hazard."),
    list(call = quote(pred(obs_c = c(3, 0), n_c = 0)),
         msg = "`obs_c` has no exposure and `n_c` is 0: the arm has no time at risk from which to estimate its hazard."),
    list(call = quote(single(ref_c = 0)),
         msg = "`ref_c` must contain positive numbers; element 1 is 0.")
  )
  free <- Corvantelis:::available_memory()
  for (case in cases) {
    if (grepl("GB|TB", case$msg) && (is.na(free) || free > 100e9)) next
    expect_error(eval(case$call), case$msg, fixed = TRUE, info = deparse(case$call))
  }
})

test_that("an arm with exposure but no new patients, and a survival reference of 0, still run", {
  design <- list(accrual_times = c(0, 12), analysis_time = 24)
  single <- function(...) {
    do.call(pred_tte, c(list(shape_t = 21, rate_t = 400, obs_t = c(20, 400), n_t = 0,
                             n_mc = 10), design, list(...)))
  }
  # No new patients: the pooled hazard is the observed 20 / 400 in every draw.
  expect_identical(single(ref_c = 0.05, theta = 0.99), 1)
  expect_identical(single(ref_c = 0.05, theta = 1), 0)
  # Survival exp(-12 * 0.05) = 0.549 against a reference survival of 0.
  expect_identical(single(ref_c = 0, measure = "survival_difference", eval_time = 12,
                          theta = 0.54), 1)
})
