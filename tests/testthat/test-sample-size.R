# Sample-size search: the exact binary search against a brute-force scan of
# every n with the exact OC, the simulated search against designs whose
# OC have a closed form, reports, plots and errors.

# Every n of the range with oc_binary(), targets checked by hand.
brute_force_scan <- function(design, targets, n, ratio = 1) {
  t(vapply(n, function(k) {
    sized <- if (design$two_arm) design_binary(design, n_t = k, n_c = max(1, round(ratio * k)))
             else design_binary(design, n_t = k)
    vapply(targets, function(target) {
      oc <- do.call(oc_binary, c(list(sized), target$truth))
      oc[[c(go = "p_go", no_go = "p_no_go", consider = "p_consider")[[target$outcome]]]]
    }, 0)
  }, numeric(length(targets))))
}

meets <- function(targets, probs) {
  apply(probs, 1, function(p) all(mapply(function(t, q) {
    if (t$direction == "at_least") q >= t$level else q <= t$level
  }, targets, p)))
}

search_cases <- list(
  # Go and No-Go cannot collide: only the Go boundary is traced.
  two_arm_dual = list(
    design = design_binary(decision_rule(go_theta = c(0, 0.1), go_prob = c(0.8, 0.5),
                                         no_go_theta = 0.1, no_go_prob = 0.7), n_t = 10, n_c = 5),
    targets = list(oc_target("go", at_least = 0.7, p_t = 0.6, p_c = 0.3),
                   oc_target("go", at_most = 0.2, p_t = 0.3, p_c = 0.3)),
    n = c(5, 40), ratio = 0.5),
  # Go and No-Go can collide; targets on No-Go and Consider.
  colliding = list(
    design = design_binary(colliding(decision_rule(go_theta = 0, go_prob = 0.7,
                                                   no_go_theta = 0.3, no_go_prob = 0.7)),
                           n_t = 10),
    targets = list(oc_target("no_go", at_least = 0.6, p_t = 0.2, p_c = 0.3),
                   oc_target("consider", at_most = 0.5, p_t = 0.45, p_c = 0.3)),
    n = c(4, 30), ratio = 1),
  lower_is_better = list(
    design = design_binary(decision_rule(go_theta = 0.05, go_prob = 0.8, no_go_theta = 0.15,
                                         no_go_prob = 0.6, direction = "lower"),
                           n_t = 10, prior_t = c(0.5, 0.5), prior_c = c(0.5, 0.5)),
    targets = list(oc_target("go", at_least = 0.75, p_t = 0.1, p_c = 0.3),
                   oc_target("no_go", at_least = 0.6, p_t = 0.55, p_c = 0.3)),
    n = c(5, 35), ratio = 1),
  # A single arm: the OC saw-tooth around the level of the second target.
  single_arm = list(
    design = design_binary(decision_rule(go_theta = 0, go_prob = 0.9), n_t = 10, ref_c = 0.2),
    targets = list(oc_target("go", at_least = 0.8, p_t = 0.4),
                   oc_target("go", at_most = 0.11, p_t = 0.2)),
    n = c(5, 60), ratio = 1)
)

test_that("the exact search agrees with a brute-force scan of every n", {
  for (name in names(search_cases)) {
    k <- search_cases[[name]]
    found <- without_qbeta_warnings(sample_size(k$design, k$targets, n_range = k$n))
    n <- k$n[1]:k$n[2]
    probs <- without_qbeta_warnings(brute_force_scan(k$design, k$targets, n, k$ratio))
    met <- meets(k$targets, probs)
    expect_identical(as.vector(tapply(found$table$met, found$table$n_t, all)), met, info = name)
    first <- n[which(met)[1]]
    expect_identical(found$n_t, first, info = name)
    expect_identical(found$all_larger_meet, all(met[n >= first]), info = name)
    last_miss <- max(c(-Inf, n[!met]))
    expect_identical(found$n_stable, if (last_miss == max(n)) NA_integer_
                     else as.integer(max(n[1], last_miss + 1)), info = name)
    # Every exact probability lies within its reported bounds.
    table <- found$table
    exact <- as.vector(t(probs))
    expect_true(all(table$lower <= exact + 1e-12 & exact <= table$upper + 1e-12), info = name)
    expect_true(all(table$upper - table$lower <= 1e-3), info = name)
    # The chosen design and its OC are exact.
    expect_identical(found$design$n_t, first)
    expect_equal(found$oc$p_go, without_qbeta_warnings(
      do.call(oc_binary, c(list(found$design), found$oc[c("p_t", if (k$design$two_arm) "p_c")])))$p_go)
  }
})

test_that("the exact search reports smallest and stable sizes apart", {
  k <- search_cases$two_arm_dual
  found <- sample_size(k$design, k$targets, n_range = k$n)
  expect_identical(c(found$n_t, found$n_stable, found$n_c), c(15L, 29L, 8L))
  expect_false(found$all_larger_meet)
  expect_snapshot(found)
  none <- sample_size(k$design, list(oc_target("go", at_least = 0.99, p_t = 0.4, p_c = 0.3)),
                      n_range = c(5, 12))
  expect_identical(none$n_t, NA_integer_)
  expect_null(none$design)
  expect_output(print(none), "No n_t from 5 to 12 meets every target.", fixed = TRUE)
})

test_that("a tolerance of 0 gives the exact OC at every n", {
  k <- search_cases$colliding
  found <- sample_size(k$design, k$targets, n_range = c(8, 14), tolerance = 0)
  probs <- brute_force_scan(k$design, k$targets, 8:14)
  expect_equal(found$table$probability, as.vector(t(probs)), tolerance = 1e-12)
  expect_identical(found$table$lower, found$table$upper)
})

# P(Go) of a single-arm continuous design under the reference prior: Go
# when the t statistic against ref_c + theta reaches qt(gamma, n - 1), a
# noncentral t tail.
single_arm_go <- function(n, mean, sd, theta, gamma) {
  pt(qt(gamma, n - 1), n - 1, ncp = (mean - theta) * sqrt(n) / sd, lower.tail = FALSE)
}

test_that("the simulated search brackets the smallest n of a closed-form design", {
  rule <- decision_rule(go_theta = c(0, 0.5), go_prob = c(0.95, 0.5))
  design <- design_continuous(rule, n_t = 10, ref_c = 0)
  targets <- list(oc_target("go", at_least = 0.8, mean_t = 1.2, sd_t = 2),
                  oc_target("go", at_most = 0.05, mean_t = 0, sd_t = 2))
  n <- 5:80
  go <- pmin(single_arm_go(n, 1.2, 2, 0, 0.95), single_arm_go(n, 1.2, 2, 0.5, 0.5))
  exact <- n[which(go >= 0.8)[1]]
  set.seed(61)
  found <- sample_size(design, targets, n_range = c(5, 80), n_sim = 200)
  expect_true(found$n_low <= exact && exact <= found$n_high)
  expect_true(found$n_low <= found$n_t && found$n_t <= found$n_high)
  # The search spends its simulations near the answer.
  runs <- unique(found$table[c("n_t", "n_sim")])
  near <- abs(runs$n_t - exact) <= 5
  expect_gt(mean(runs$n_sim[near]), mean(runs$n_sim[!near]))
  expect_identical(found$total_sim, sum(runs$n_sim))
  # Every evaluated n: the estimate is that of oc_continuous() over its runs.
  expect_true(all(found$table$met == (found$table$probability >= 0.8 |
                                        found$table$direction == "at_most" &
                                        found$table$probability <= 0.05)))
  set.seed(61)
  again <- sample_size(design, targets, n_range = c(5, 80), n_sim = 200)
  expect_identical(again$table, found$table)
  expect_output(print(found), "Monte Carlo uncertainty: with 95% confidence", fixed = TRUE)
  # The range is the Monte Carlo uncertainty, not a gap between evaluated
  # sizes: n_low - 1 surely misses and n_low does not, n_high surely meets
  # and n_high - 1 (when not below n_t) does not.
  sure <- function(k, kind) {
    rows <- found$table[found$table$n_t == k, ]
    expect_gt(nrow(rows), 0)
    if (kind == "miss") any(rows$sure %in% FALSE) else all(rows$sure %in% TRUE)
  }
  expect_true(sure(found$n_low - 1, "miss"))
  expect_false(sure(found$n_low, "miss"))
  expect_true(sure(found$n_high, "meet"))
  if (found$n_high - 1 >= found$n_t) expect_false(sure(found$n_high - 1, "meet"))
})

test_that("a search that finds no size says which targets fail, how, and what to do", {
  # Exact: the best value reached over the range.
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  out_of_reach <- sample_size(design_binary(rule, n_t = 10),
                              oc_target("go", at_least = 0.99, p_t = 0.4, p_c = 0.3),
                              n_range = c(10, 30))
  expect_true(is.na(out_of_reach$n_t))
  best <- max(out_of_reach$table$probability)
  expect_output(print(out_of_reach), sprintf("the best value it reaches is %.2f%%, at n_t = %d",
                                             100 * best, out_of_reach$table$n_t[
                                               which.max(out_of_reach$table$probability)]),
                fixed = TRUE)
  expect_snapshot(print(out_of_reach))
  # Simulated: a target that the simulations leave undecided at the largest
  # size is not called missed.
  design <- design_continuous(decision_rule(go_theta = 0, go_prob = 0.5), n_t = 20, ref_c = 0)
  set.seed(4)
  undecided <- sample_size(design, oc_target("go", at_most = 0.47, mean_t = 0, sd_t = 1),
                           n_range = c(30, 30), n_sim = 100, max_sim = 100)
  expect_true(is.na(undecided$n_t))
  expect_true(is.na(undecided$table$sure))
  expect_output(print(undecided), "is undecided", fixed = TRUE)
  expect_output(print(undecided), "raise max_sim", fixed = TRUE)
  expect_snapshot(print(undecided))
})

test_that("a simulated time-to-event search keeps the share of events", {
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 50, accrual_times = c(0, 12), target_events = 60,
                       time_unit = "weeks")
  targets <- list(oc_target("go", at_least = 0.7, hazard_t = 0.03, hazard_c = 0.05))
  set.seed(71)
  found <- sample_size(design, targets, n_range = c(20, 120), n_sim = 100, max_sim = 400)
  expect_identical(found$design$trial$target_events,
                   as.integer(ceiling(0.6 * 2 * found$n_t - 1e-9)))
  expect_identical(found$design$trial$accrual_times, c(0, 12))
  expect_identical(found$design$trial$time_unit, "weeks")
  expect_true(all(found$table$n_sim %% 100 == 0 & found$table$n_sim <= 400))
})

test_that("sample-size plots show the target probabilities against n", {
  k <- search_cases$two_arm_dual
  found <- sample_size(k$design, k$targets, n_range = k$n)
  data <- sample_size_plot_data(found)
  expect_identical(nrow(data), 2L * 36L)
  expect_identical(levels(data$target), vapply(k$targets, `[[`, "", "label"))
  expect_identical(data$probability, found$table$probability)
  expect_identical(unique(data$level), c(0.7, 0.2))
  # Every target met at an n_t, the same for each of its targets.
  expect_identical(data$all_met, as.vector(tapply(data$met, data$n_t, all)[as.character(data$n_t)]))
  expect_identical(min(data$n_t[data$all_met]), found$n_t)
  # The smallest n_t dotted and, when it differs, the n_t from which every
  # larger one meets the targets, solid.
  marks <- ggplot2::layer_data(autoplot(found), 4)
  expect_setequal(marks$xintercept, unique(c(found$n_t, found$n_stable)))
  skip_if_not_installed("png")
  folder <- withr::local_tempdir()
  set.seed(1)
  simulated <- sample_size(design_continuous(decision_rule(go_theta = 0, go_prob = 0.9),
                                             n_t = 10, ref_c = 0),
                           oc_target("go", at_least = 0.8, mean_t = 1, sd_t = 2),
                           n_range = c(5, 60), n_sim = 100)
  for (case in list(exact = found, simulated = simulated)) {
    plot <- autoplot(case)
    file <- file.path(folder, paste0(case$method, ".png"))
    ggplot2::ggsave(file, plot, width = 5, height = 4, dpi = 60)
    expect_gt(length(unique(as.vector(png::readPNG(file)[, , 1]))), 2)
  }
})

test_that("each panel of the sample-size plot marks its own target as met or missed", {
  k <- search_cases$two_arm_dual
  found <- sample_size(k$design, k$targets, n_range = k$n)
  data <- sample_size_plot_data(found)
  # The fixture has sizes where one target holds and the other does not.
  expect_true(any(data$met & !data$all_met))
  plot <- autoplot(found)
  points <- which(vapply(plot$layers, function(l) class(l$geom)[1], "") == "GeomPoint")
  drawn <- ggplot2::layer_data(plot, points)
  # Panels follow the targets' order; within a panel, the sizes in order.
  panel_of <- as.integer(data$target)
  shown <- drawn[order(drawn$PANEL, drawn$x), ]
  expected <- data[order(panel_of, data$n_t), ]
  expect_equal(shown$x, expected$n_t)
  expect_identical(shown$shape, ifelse(expected$met, 16, 4))
  shapes <- ggplot2::ggplot_build(plot)$plot$scales$get_scales("shape")
  expect_identical(shapes$get_labels(), c("target met", "target missed"))
})

test_that("sample_size() and oc_target() check their arguments", {
  k <- search_cases$two_arm_dual
  single <- search_cases$single_arm$design
  cases <- list(
    list(quote(oc_target("go", p_t = 0.3)), "combination"),
    list(quote(oc_target("go", at_least = 0.8)), "argument"),
    list(quote(oc_target("go", at_least = 1.2, p_t = 0.3)), "argument"),
    list(quote(oc_target("win", at_least = 0.8, p_t = 0.3)), "argument"),
    list(quote(sample_size(k$design, list(oc_target("go", at_least = 0.8, mean_t = 1,
                                                     sd_t = 1)))), "argument"),
    list(quote(sample_size(k$design, list(oc_target("go", at_least = 0.8, p_t = 0.4)))),
         "argument"),
    list(quote(sample_size(k$design, k$targets, n_range = c(20, 10))), "argument"),
    list(quote(sample_size(single, search_cases$single_arm$targets, ratio = 2)), "combination"),
    list(quote(sample_size(k$design, k$targets, ratio = 1e308)), "argument"),
    list(quote(sample_size(k$design, k$targets, n_range = c(10, 20), ratio = 2e8)), "argument"),
    list(quote(sample_size(k$design, "go")), "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("a time-to-event design resized keeps its accrual rate and event share", {
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 50, accrual_times = accrual_rate(10), target_events = 60)
  resized <- resize_design(design, 100, 1)
  expect_equal(resized$trial$accrual_times, c(0, 20))
  expect_identical(resized$trial$target_events, 120L)
})

test_that("time-to-event sample sizes can be searched over events, or at a fixed target", {
  hc <- hazard_from_median(12)
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 60, accrual_times = c(0, 12), target_events = 60,
                       max_time = 48)
  target <- oc_target("go", at_least = 0.7, hazard_t = 0.5 * hc, hazard_c = hc)
  set.seed(61)
  by_events <- sample_size(design, target, events_range = c(10, 100), n_sim = 100,
                           max_sim = 200)
  expect_identical(by_events$searched, "target_events")
  expect_identical(c(by_events$n_t, by_events$n_c), c(60L, 60L))
  expect_identical(by_events$design$trial$target_events, by_events$target_events)
  expect_true(all(by_events$table$n_t == 60))
  expect_true(all(by_events$table$mean_analysis_time <= 48))
  report <- capture.output(print(by_events))
  expect_match(report[3], sprintf("Smallest event target meeting every target: %d events",
                                  by_events$target_events), fixed = TRUE)
  expect_match(report[length(report)], "Expected study duration", fixed = TRUE)

  # Patients at the design's fixed target of 60 events.
  set.seed(62)
  fixed <- sample_size(design, target, n_range = c(30, 80), events = "fixed", n_sim = 100,
                       max_sim = 200)
  expect_true(all(fixed$table$target_events == 60))
  expect_error(sample_size(design, target, n_range = c(20, 80), events = "fixed"),
               class = "corvantelis_error_argument")
  at_time <- design_tte(rule, n_t = 60, accrual_times = c(0, 12), analysis_time = 30)
  expect_error(sample_size(at_time, target, events_range = c(10, 50)),
               class = "corvantelis_error_combination")
  expect_error(sample_size(design, target, events_range = c(10, 130)),
               class = "corvantelis_error_argument")
})

test_that("every truth that oc_tte() takes can be a target, and sizes a trial as oc_tte() simulates it", {
  hc <- hazard_from_median(12)
  rule <- decision_rule(go_theta = 1, go_prob = 0.975, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 100, n_c = 100, accrual_times = c(0, 12), target_events = 120)
  # One size, one round: the search's estimate is the first oc_tte() call
  # after the seed, on the design built at that size.
  truths <- list(number = list(hazard_t = 0.6 * hc, hazard_c = hc),
                 delayed = list(hazard_t = delayed_effect(hc, 0.6, delay = 3), hazard_c = hc),
                 cure = list(hazard_t = piecewise_hazard(c(hc, 0.5 * hc), c(0, 6), cure = 0.1),
                             hazard_c = piecewise_hazard(hc, cure = 0.1)))
  at_size <- design_tte(rule, n_t = 130, n_c = 130, accrual_times = c(0, 12),
                        target_events = 156)
  for (truth in truths) {
    target <- do.call(oc_target, c(list("go", at_least = 0.5), truth))
    set.seed(5)
    found <- sample_size(design, target, n_range = c(130, 130), n_sim = 100, max_sim = 100)
    set.seed(5)
    direct <- do.call(oc_tte, c(list(at_size, n_sim = 100), truth))
    expect_identical(found$table$probability, direct$p_go)
    expect_identical(found$table$mean_analysis_time, direct$mean_analysis_time)
  }
  # A single arm against its reference hazard.
  single <- design_tte(rule, n_t = 50, ref_c = hc, accrual_times = c(0, 12), target_events = 40)
  delayed <- delayed_effect(hc, 0.5, delay = 3)
  set.seed(6)
  found <- sample_size(single, oc_target("go", at_least = 0.8, hazard_t = delayed),
                       n_range = c(40, 40), n_sim = 100, max_sim = 100)
  set.seed(6)
  expect_identical(found$table$probability,
                   oc_tte(design_tte(rule, n_t = 40, ref_c = hc, accrual_times = c(0, 12),
                                     target_events = 32), delayed, n_sim = 100)$p_go)

  # A whole search of a delayed effect: met at the answer, missed one below,
  # and the design found is the one design_tte() builds at that size.
  delayed <- delayed_effect(hc, 0.6, delay = 3)
  targets <- list(oc_target("go", at_least = 0.8, hazard_t = delayed, hazard_c = hc),
                  oc_target("go", at_most = 0.05, hazard_t = hc, hazard_c = hc))
  set.seed(1)
  found <- sample_size(design, targets, n_range = c(40, 300), n_sim = 200, max_sim = 200)
  expect_true(found$n_low <= found$n_t && found$n_t <= found$n_high)
  rows <- function(n) found$table[found$table$n_t == n, ]
  expect_true(all(rows(found$n_t)$met))
  expect_false(all(rows(found$n_t - 1)$met))
  expect_true(any(rows(found$n_low - 1)$sure %in% FALSE))
  expect_true(all(rows(found$n_high)$sure %in% TRUE))
  built <- design_tte(rule, n_t = found$n_t, n_c = found$n_t, accrual_times = c(0, 12),
                      target_events = ceiling(1.2 * found$n_t))
  set.seed(9)
  at_answer <- oc_tte(found$design, hazard_t = list(delayed, hc), hazard_c = hc, n_sim = 50)
  set.seed(9)
  expect_identical(oc_tte(built, hazard_t = list(delayed, hc), hazard_c = hc, n_sim = 50)$p_go,
                   at_answer$p_go)
  expect_output(print(found), "hazard_t = (0.05776 from 0, 0.03466 from 3)", fixed = TRUE)

  # The same targets on an OC plot find the delayed-effect scenario by its words.
  marks <- attr(oc_plot_data(at_answer, targets = targets), "targets")
  expect_identical(marks$probability, at_answer$p_go)

  # A design with looks is sized with them.
  looks <- design_looks(design, events = 60,
                        efficacy = decision_rule(go_theta = 1, go_prob = 0.999,
                                                 measure = "hazard_ratio"))
  set.seed(2)
  with_looks <- sample_size(looks, targets, n_range = c(150, 150), n_sim = 50, max_sim = 50)
  set.seed(2)
  expect_identical(with_looks$table$probability,
                   oc(resize_design(looks, 150, 1), hazard_t = list(delayed, hc), hazard_c = hc,
                      n_sim = 50)$p_go)
})

test_that("a target holds one truth, of the family's kind", {
  hc <- hazard_from_median(12)
  k <- search_cases$two_arm_dual
  expect_error(oc_target("go", at_least = 0.8, hazard_t = delayed_effect(hc, c(0.6, 0.7), 3),
                         hazard_c = hc), class = "corvantelis_error_length")
  expect_error(sample_size(k$design, oc_target("go", at_least = 0.8, p_t = piecewise_hazard(0.3),
                                                p_c = 0.3)),
               "do not give a valid truth: `p_t` must be a number", class = "corvantelis_error_argument")
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  single <- design_tte(rule, n_t = 50, ref_c = hc, accrual_times = c(0, 12), target_events = 40)
  expect_error(sample_size(single, oc_target("go", at_least = 0.8, hazard_t = delayed_effect(hc, 0.6, 3),
                                             hazard_c = hc)),
               class = "corvantelis_error_argument")
})

test_that("labels the package made follow a resized design; labels the user gave are kept", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5))
  target <- oc_target("go", at_least = 0.7, p_t = 0.5, p_c = 0.2)
  plain <- design_binary(rule, n_t = 40)
  own <- design_binary(rule, n_t = 40, label = "Phase II, 40 per arm")
  # design, the label expected of the chosen design (from its own sizes), or NA
  # for the sizes' label.
  cases <- list(
    list(plain, NA),
    list(own, "Phase II, 40 per arm"),
    list(design_looks(plain, n_t = 20, futility = 0.1), NA),
    list(design_looks(own, n_t = 20, futility = 0.1), "Phase II, 40 per arm"),
    list(design_looks(plain, n_t = 20, futility = 0.1, label = "Monitored"), "Monitored"),
    list(design_two_stage(own, n_t = 20), "Phase II, 40 per arm")
  )
  for (case in cases) {
    found <- sample_size(case[[1]], target, n_range = c(10, 60))
    chosen <- found$design
    final <- if (inherits(chosen, "corvantelis_looks")) chosen$final else chosen
    expected <- if (!is.na(case[[2]])) case[[2]] else {
      sizes <- sprintf("n = %d/%d", final$n_t, final$n_c)
      if (identical(final, chosen)) sizes
      else sprintf("%s, look at %d/%d", sizes, chosen$looks[[1]]$n_t, chosen$looks[[1]]$n_c)
    }
    expect_false(final$n_t == 40)
    expect_identical(chosen$label, expected)
  }
  # A look or an interim added to a label the user gave keeps that label.
  expect_identical(design_two_stage(own, n_t = 20)$label, own$label)
  expect_identical(design_two_stage(plain, n_t = 20)$label, "n = 40/40, interim at 20/20")
  expect_identical(design_looks(own, n_t = c(10, 20))$label, own$label)

  # An event target searched keeps the user's label.
  hc <- hazard_from_median(12)
  tte <- design_tte(decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio"),
                    n_t = 60, accrual_times = c(0, 12), target_events = 60, max_time = 48,
                    label = "PFS, 60 events planned")
  set.seed(62)
  by_events <- sample_size(tte, oc_target("go", at_least = 0.7, hazard_t = 0.5 * hc,
                                          hazard_c = hc),
                           events_range = c(10, 100), n_sim = 100, max_sim = 200)
  expect_identical(by_events$design$label, "PFS, 60 events planned")
})
