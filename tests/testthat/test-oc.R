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

test_that("the summary of an OC table states P(Go) at the worst scenario of each extreme effect", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.5)
  hr <- decision_rule(go_theta = 1, go_prob = 0.8, measure = "hazard_ratio")
  robust <- robustify(mix_beta(a = c(20, 3), b = c(60, 9), weight = c(0.5, 0.5)), weight = 0.2,
                      mean = 0.5)
  control <- c(0.1, 0.3, 0.5, 0.6)
  # Several control rates, SDs or control hazards share each effect; a
  # design with looks, whose table has more columns, too.
  cases <- list(
    binary = list(design_binary(rule, n_t = 40, n_c = 20, prior_c = robust), oc_binary,
                  list(p_t = c(control, control + 0.15), p_c = c(control, control)),
                  "control rate 50%"),
    continuous = list(design_continuous(rule, n_t = 20, n_c = 20), oc_continuous,
                      list(mean_t = rep(c(0, 0.5), each = 3), sd_t = rep(c(0.5, 1, 2), 2),
                           mean_c = 0, n_sim = 300), NULL),
    tte = list(design_tte(hr, n_t = 40, n_c = 40, accrual_times = c(0, 6), analysis_time = 24),
               oc_tte, list(hazard_t = c(0.02, 0.05, 0.08, 0.014, 0.035, 0.056),
                            hazard_c = rep(c(0.02, 0.05, 0.08), 2), n_sim = 300), NULL),
    looks = list(design_looks(design_binary(rule, n_t = 40, n_c = 20, prior_c = robust),
                              n_t = 20, n_c = 10, futility = 0.1),
                 oc_looks, list(p_t = c(control, control + 0.15), p_c = c(control, control)),
                 "control rate 50%")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    set.seed(8)
    table <- do.call(case[[2]], c(list(case[[1]]), case[[3]]))
    notes <- capture.output(print(summary(table)))
    rows <- as.data.frame(unclass(table))
    better <- if (name == "tte") -rows$effect else rows$effect
    least <- abs(better - min(better)) < 1e-12
    most <- abs(better - max(better)) < 1e-12
    worst <- which(least)[which.max(rows$p_go[least])]
    weakest <- which(most)[which.min(rows$p_go[most])]
    expect_identical(c(sum(least), sum(most)), rep(nrow(rows) %/% 2L, 2), label = name)
    expect_match(notes, sprintf("least favourable effect (effect = %s) is at most %.1f%% over its %d scenarios, at",
                                format(rows$effect[worst]), 100 * rows$p_go[worst], sum(least)),
                 fixed = TRUE, all = FALSE, label = name)
    expect_match(notes, sprintf("most favourable effect (effect = %s) is at least %.1f%% over its %d scenarios, at",
                                format(rows$effect[weakest]), 100 * rows$p_go[weakest], sum(most)),
                 fixed = TRUE, all = FALSE, label = name)
    # The truth of the worst row is named: its nuisance value is there.
    nuisance <- grep("^(p|sd|hazard)_c$|^sd_t$", names(rows), value = TRUE)
    nuisance <- setdiff(nuisance, if (name == "continuous") "sd_c")
    expect_match(notes[grep("least favourable", notes)],
                 truth_value_text(nuisance[1], rows[[nuisance[1]]][worst]), fixed = TRUE,
                 label = name)
    if (!is.null(case[[4]])) expect_match(notes[grep("least favourable", notes)], case[[4]],
                                          fixed = TRUE)
  }
})

test_that("the summary states the highest P(Go) over every scenario where the treatment is no better", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.5)
  hr <- decision_rule(go_theta = 1, go_prob = 0.8, measure = "hazard_ratio")
  grid <- expand.grid(p_t = seq(0.1, 0.6, by = 0.1), p_c = seq(0.1, 0.6, by = 0.1))
  # design, OC function, truths, whether the null statement is expected
  cases <- list(
    binary = list(design_binary(rule, n_t = 40, n_c = 20), oc_binary,
                  list(p_t = grid$p_t, p_c = grid$p_c), TRUE),
    single = list(design_binary(rule, n_t = 30, ref_c = 0.3), oc_binary,
                  list(p_t = seq(0.1, 0.6, by = 0.1)), TRUE),
    tte = list(design_tte(hr, n_t = 40, n_c = 40, accrual_times = c(0, 6), analysis_time = 24),
               oc_tte, list(hazard_t = c(0.03, 0.05, 0.06, 0.02), hazard_c = 0.04, n_sim = 200),
               TRUE),
    # Only the least favourable effect is at or below no effect: said once.
    null_is_least = list(design_binary(rule, n_t = 40, n_c = 20), oc_binary,
                         list(p_t = c(0.2, 0.3, 0.3, 0.4), p_c = c(0.2, 0.3, 0.2, 0.2)), FALSE)
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    set.seed(3)
    table <- do.call(case[[2]], c(list(case[[1]]), case[[3]]))
    notes <- capture.output(print(summary(table)))
    rows <- as.data.frame(unclass(table))
    null <- if (name == "tte") rows$effect >= 1 - 1e-12 else rows$effect <= 1e-12
    said <- grep("no better than", notes, value = TRUE)
    if (!case[[4]]) {
      expect_length(said, 0)
      next
    }
    expect_match(said, sprintf("P(Go) is at most %.1f%% over %d scenarios",
                               100 * max(rows$p_go[null]), sum(null)), fixed = TRUE, label = name)
  }
})
