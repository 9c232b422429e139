# expand_truths(): a grid of truths for oc() of every family equals the OC
# of the recycled vectors built by hand with expand.grid(), bit for bit
# after the same seed.

# The truths of `truths` at the rows of expand.grid() over their scenarios.
by_hand <- function(truths) {
  scenarios <- function(x) if (inherits(x, "corvantelis_hazard")) 1L else NROW(x)
  grid <- expand.grid(lapply(truths, function(x) seq_len(scenarios(x))))
  Map(function(x, i) {
    if (inherits(x, "corvantelis_hazard")) rep(list(x), length(i))
    else if (is.matrix(x)) x[i, , drop = FALSE]
    else x[i]
  }, truths, grid)
}

test_that("a grid of truths gives the OC of the recycled vectors on every family", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0, no_go_prob = 0.6)
  hr_rule <- decision_rule(go_theta = 1, go_prob = 0.8, no_go_theta = 1, no_go_prob = 0.5,
                           measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0, NA), go_prob = 0.8)
  binary <- design_binary(rule, n_t = 20)
  continuous <- design_continuous(rule, n_t = 12)
  tte <- design_tte(hr_rule, n_t = 30, accrual_times = c(0, 12), target_events = 30)
  cases <- list(
    binary = list(design = binary, fun = oc_binary,
                  truths = list(p_t = c(0.2, 0.4, 0.6), p_c = c(0.2, 0.3))),
    binary_looks = list(design = design_looks(binary, n_t = c(8, 14), futility = rule),
                        fun = oc_looks, truths = list(p_t = c(0.2, 0.5), p_c = c(0.1, 0.3, 0.4))),
    binary_two_stage = list(design = design_two_stage(binary, n_t = 10), fun = oc_two_stage,
                            truths = list(p_t = c(0.2, 0.5), p_c = c(0.1, 0.3))),
    continuous = list(design = continuous, fun = oc_continuous, extra = list(n_sim = 50),
                      truths = list(mean_t = c(0, 1), sd_t = c(1, 2), mean_c = c(0, 0.5))),
    continuous_looks = list(design = design_looks(continuous, n_t = 6, futility = rule),
                            fun = oc_looks, extra = list(n_sim = 50),
                            truths = list(mean_t = c(0, 1), sd_t = 1.5, mean_c = c(0, 0.5))),
    tte_delayed = list(design = tte, fun = oc_tte, extra = list(n_sim = 30),
                       truths = list(hazard_t = delayed_effect(0.05, c(0.6, 0.9), delay = 3),
                                     hazard_c = c(0.04, 0.05))),
    tte_piecewise = list(design = tte, fun = oc_tte, extra = list(n_sim = 30),
                         truths = list(hazard_t = piecewise_hazard(c(0.05, 0.03), c(0, 6)),
                                       hazard_c = c(0.04, 0.05, 0.06))),
    tte_numbers = list(design = tte, fun = oc_tte, extra = list(n_sim = 30),
                       truths = list(hazard_t = c(0.03, 0.05), hazard_c = c(0.04, 0.05))),
    binary2 = list(design = design_binary2(rule2, n_t = 15, n_mc = 200), fun = oc_binary2,
                   extra = list(n_sim = 30),
                   truths = list(probs_t = binary2_cells(c(0.3, 0.5), 0.2),
                                 probs_c = binary2_cells(c(0.2, 0.3, 0.4), 0.2))),
    continuous2 = list(design = design_continuous2(rule2, n_t = 10), fun = oc_continuous2,
                       extra = list(n_sim = 30),
                       truths = list(mean_t = cbind(c(0, 0.5, 1), 0.2),
                                     cov_t = rbind(c(1, 0.3, 1), c(2, 0, 1)),
                                     mean_c = rbind(c(0, 0))))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    truths <- do.call(expand_truths, case$truths)
    set.seed(3)
    got <- do.call(oc, c(list(case$design, truths), case$extra))
    set.seed(3)
    expected <- do.call(case$fun, c(list(case$design), by_hand(case$truths), case$extra))
    expect_identical(got, expected, label = name)
    # The grid of scenarios, first truth fastest.
    expect_equal(nrow(got), prod(vapply(case$truths, function(x) {
      if (inherits(x, "corvantelis_hazard")) 1L else NROW(x)
    }, 0L)), label = name)
  }
  # The same grid named `truths`, or spliced into the family's function.
  truths <- expand_truths(p_t = c(0.2, 0.4, 0.6), p_c = c(0.2, 0.3))
  expected <- oc_binary(binary, rep(c(0.2, 0.4, 0.6), 2), rep(c(0.2, 0.3), each = 3))
  expect_identical(oc(binary, truths = truths), expected)
  expect_identical(do.call(oc_binary, c(list(binary), truths)), expected)
})

test_that("a grid of truths is refused where it is ambiguous", {
  design <- design_binary(decision_rule(go_theta = 0, go_prob = 0.8), n_t = 20)
  truths <- expand_truths(p_t = c(0.2, 0.4), p_c = c(0.2, 0.3))
  expect_error(expand_truths(c(0.2, 0.3)), class = "corvantelis_error_argument")
  expect_error(expand_truths(p_t = 0.2, p_t = 0.3), class = "corvantelis_error_combination")
  expect_error(expand_truths(p_t = data.frame(a = 1)), class = "corvantelis_error_argument")
  expect_error(oc(design, truths, p_c = 0.2), class = "corvantelis_error_combination")
  expect_error(oc(design, truths, truths), class = "corvantelis_error_combination")
  expect_error(oc(design, p_t = truths), class = "corvantelis_error_combination")
  # The design left out: the truths are no design.
  expect_error(oc(truths), "`design` must be given before the truths", class = "corvantelis_error_missing")
  expect_length(expand_truths(p_t = numeric(0), p_c = c(0.1, 0.2))$p_c, 0)
})
