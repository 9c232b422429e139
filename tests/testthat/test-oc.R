# The operating characteristics verb shared by every family.

test_that("oc() gives the OC of a design of any family through the family's function", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0, no_go_prob = 0.8)
  hr <- decision_rule(go_theta = 0.8, go_prob = 0.8, measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0, 0), go_prob = 0.6)
  binary <- design_binary(rule, n_t = 20)
  cases <- list(
    list(binary, oc_binary, list(p_t = c(0.2, 0.4), p_c = 0.2)),
    list(design_continuous(rule, n_t = 15, ref_c = 0), oc_continuous,
         list(mean_t = c(0, 1), sd_t = 1.5, n_sim = 200)),
    list(design_tte(hr, n_t = 40, accrual_times = c(0, 6), analysis_time = 24), oc_tte,
         list(hazard_t = c(0.03, 0.05), hazard_c = 0.05, n_sim = 100)),
    list(design_binary2(rule2, n_t = 20, n_mc = 300), oc_binary2,
         list(probs_t = binary2_cells(0.4, 0.3), probs_c = binary2_cells(0.2, 0.3), n_sim = 50)),
    list(design_continuous2(rule2, n_t = 20), oc_continuous2,
         list(mean_t = c(0.5, 0.2), cov_t = diag(2), mean_c = c(0, 0), n_sim = 50)),
    list(design_two_stage(binary, n_t = 10), oc_two_stage, list(p_t = c(0.2, 0.4), p_c = 0.2))
  )
  for (case in cases) {
    set.seed(3)
    expected <- do.call(case[[2]], c(list(case[[1]]), case[[3]]))
    set.seed(3)
    expect_identical(do.call(oc, c(list(case[[1]]), case[[3]])), expected)
  }
  expect_refused(quote(oc(rule, p_t = 0.3, p_c = 0.2)), "argument")
})
