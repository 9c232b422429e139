# Operating characteristics of designs with an interim futility look: exact
# binary OC against plain-R enumeration of every interim and final outcome,
# simulated families against plain R draw for draw and against their
# single-stage OC.

# Plain R: every interim outcome, its PPoS by enumeration, and when the
# trial goes on, every final outcome given it.
brute_force_two_stage <- function(design, futility, m_t, m_c, p_t, p_c) {
  decisions <- final_decisions(design)
  r_t <- design$n_t - m_t
  r_c <- if (design$two_arm) design$n_c - m_c else 0
  out <- c(p_go = 0, p_consider = 0, p_no_go = 0, p_conflict = 0, p_stop = 0)
  conflict <- final_conflicts(design)
  for (a_t in 0:m_t) {
    for (a_c in 0:(if (design$two_arm) m_c else 0)) {
      w <- dbinom(a_t, m_t, p_t) * if (design$two_arm) dbinom(a_c, m_c, p_c) else 1
      if (brute_force_ppos(design, decisions, a_t, m_t, a_c, m_c) < futility) {
        out["p_stop"] <- out["p_stop"] + w
        out["p_no_go"] <- out["p_no_go"] + w
        next
      }
      for (y_t in 0:r_t) {
        for (y_c in 0:r_c) {
          v <- w * dbinom(y_t, r_t, p_t) * if (design$two_arm) dbinom(y_c, r_c, p_c) else 1
          cell <- cbind(a_t + y_t + 1, if (design$two_arm) a_c + y_c + 1 else 1)
          column <- c(Go = "p_go", Consider = "p_consider", "No-Go" = "p_no_go")[[decisions[cell]]]
          out[column] <- out[column] + v
          if (conflict[cell]) out["p_conflict"] <- out["p_conflict"] + v
        }
      }
    }
  }
  out
}

# Whether Go and No-Go both hold, for every final outcome.
final_conflicts <- function(design) {
  grid <- expand.grid(x_t = 0:design$n_t, x_c = if (design$two_arm) 0:design$n_c else NA)
  decided <- without_qbeta_warnings(
    if (design$two_arm) decide_binary(design, grid$x_t, design$n_t, grid$x_c, design$n_c)
    else decide_binary(design, grid$x_t, design$n_t))
  matrix(decided$go & decided$no_go, design$n_t + 1)
}

two_stage_cases <- list(
  dual_with_no_go = list(design = design_binary(
    decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                  no_go_prob = 0.9), n_t = 10, n_c = 8), m_t = 5, m_c = 4, futility = 0.15),
  colliding_lower = list(design = design_binary(
    colliding(decision_rule(go_theta = 0.2, go_prob = 0.6, no_go_theta = 0, no_go_prob = 0.6,
                            direction = "lower")), n_t = 9, prior_t = c(0.5, 0.5)),
    m_t = 3, m_c = 3, futility = 0.3),
  single_arm_vague = list(design = design_binary(
    decision_rule(go_theta = 0, go_prob = 0.9), n_t = 14, ref_c = 0.25,
    prior_t = c(0.01, 0.01)), m_t = 6, m_c = NULL, futility = 0.05)
)

test_that("exact two-stage OC equal plain-R enumeration", {
  p_t <- c(0.1, 0.3, 0.55, 0.9)
  p_c <- c(0.2, 0.3, 0.25, 0.5)
  for (name in names(two_stage_cases)) {
    k <- two_stage_cases[[name]]
    two <- design_two_stage(k$design, n_t = k$m_t, n_c = k$m_c, futility = k$futility)
    got <- without_qbeta_warnings(
      if (k$design$two_arm) oc_two_stage(two, p_t = p_t, p_c = p_c)
      else oc_two_stage(two, p_t = p_t))
    m_c <- two$interim$n_c
    for (s in seq_along(p_t)) {
      expected <- without_qbeta_warnings(
        brute_force_two_stage(k$design, k$futility, k$m_t, m_c, p_t[s], p_c[s]))
      for (col in names(expected)) {
        expect_equal(got[[col]][s], unname(expected[col]), tolerance = 1e-12,
                     info = paste(name, col, s))
      }
      saved <- (k$design$n_t - k$m_t) + (k$design$n_c - m_c)
      expect_equal(got$expected_n[s], k$design$n_t + k$design$n_c - saved * expected[["p_stop"]])
    }
    expect_equal(got$p_go + got$p_consider + got$p_no_go, rep(1, 4), tolerance = 1e-12)
    expect_true(any(got$p_stop > 0.01), info = name)
  }
})

test_that("a futility threshold of 0 gives the single-stage OC", {
  k <- two_stage_cases$dual_with_no_go
  two <- design_two_stage(k$design, n_t = 5, futility = 0)
  got <- oc_two_stage(two, p_t = c(0.2, 0.5), p_c = 0.3)
  single <- oc_binary(k$design, p_t = c(0.2, 0.5), p_c = 0.3)
  expect_equal(got$p_go, single$p_go, tolerance = 1e-14)
  expect_equal(got$p_no_go, single$p_no_go, tolerance = 1e-14)
  expect_identical(got$p_stop, c(0, 0))
})

test_that("continuous two-stage OC follow plain R draw for draw", {
  rule <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                        no_go_prob = 0.7)
  design <- design_continuous(rule, n_t = 16, n_c = 12)
  two <- design_two_stage(design, n_t = 8, n_c = 6, futility = 0.2)
  mean_t <- c(0, 1.5)
  set.seed(31)
  got <- oc_two_stage(two, mean_t = mean_t, sd_t = 2, mean_c = 0, sd_c = 3, n_sim = 40)
  # The 40 trials make one chunk, which draws from the first stream.
  counts <- matrix(0, 2, 4)
  in_chunk_stream(31, 1, for (trial in 1:40) {
    u <- runif(8)
    arm <- function(k, mean, sd, m, n) {
      first <- c(mean + sd * qnorm(u[k]) / sqrt(m), sd^2 * qchisq(u[k + 1], m - 1))
      later <- c(mean + sd * qnorm(u[k + 2]) / sqrt(n - m), sd^2 * qchisq(u[k + 3], n - m - 1))
      pooled <- (m * first[1] + (n - m) * later[1]) / n
      list(mean = first[1], sd = sqrt(first[2] / (m - 1)), final_mean = pooled,
           final_sd = sqrt((first[2] + later[2] + m * (n - m) / n * (first[1] - later[1])^2) /
                             (n - 1)))
    }
    for (s in 1:2) {
      t <- arm(1, mean_t[s], 2, 8, 16)
      c <- arm(5, 0, 3, 6, 12)
      ppos <- ppos_continuous(design, t$mean, t$sd, 8, c$mean, c$sd, 6)
      if (ppos < 0.2) {
        counts[s, 4] <- counts[s, 4] + 1
        next
      }
      d <- decide_continuous(design, t$final_mean, t$final_sd, 16, c$final_mean, c$final_sd, 12)
      column <- match(as.character(d$decision), c("Go", "Consider", "No-Go"))
      counts[s, column] <- counts[s, column] + 1
    }
  })
  expect_equal(got$p_go, counts[, 1] / 40)
  expect_equal(got$p_consider, counts[, 2] / 40)
  expect_equal(got$p_no_go, (counts[, 3] + counts[, 4]) / 40)
  expect_equal(got$p_stop, counts[, 4] / 40)
  expect_equal(got$expected_n, 28 - 14 * counts[, 4] / 40)
  expect_true(all(got$p_stop > 0) && got$p_stop[1] > got$p_stop[2])
  # Chunks of one trial (two scenarios of three criteria cost far more than
  # 200 draws), each in its own stream.
  withr::with_options(list(Corvantelis.chunk_draws = 200), {
    set.seed(3)
    chunked <- oc_two_stage(two, mean_t = mean_t, sd_t = 2, mean_c = 0, n_sim = 30)
  })
  truth <- data.frame(mean_t = mean_t, sd_t = 2, mean_c = 0, sd_c = 2)
  sums <- Reduce(`+`, lapply(1:30, function(k) {
    in_chunk_stream(3, k, continuous_looks_chunk(1, two, truth))
  }))
  expect_identical(chunked$p_go, as.vector(sums[, "go"]) / 30)
  expect_identical(chunked$p_stop, as.vector(sums[, "futility_1"]) / 30)
})

test_that("time-to-event trials are seen at two looks of the same patients", {
  design <- tte_design(accrual_times = c(0, 6), accrual_cum = 1, dropout_starts = 0,
                       dropout_hazards = 0.03, target_events = 25)
  hazard_t <- c(0.05, 0.08)
  set.seed(41)
  looks <- with(design, call_routine("cpp_tte_oc_looks", 6L, 20L, 18L, hazard_t, c(0.07, 0.07),
                                     accrual_times, accrual_cum, dropout_starts,
                                     dropout_hazards, 0, 10L, 0, 25L))
  set.seed(41)
  final <- with(design, call_routine("cpp_tte_oc_analysis", 6L, 20L, 18L, hazard_t, c(0.07, 0.07),
                                     accrual_times, accrual_cum, dropout_starts,
                                     dropout_hazards, 0, 25L))
  expect_identical(looks[, 10:15], final)
  set.seed(41)
  interim <- with(design, call_routine("cpp_tte_oc_analysis", 6L, 20L, 18L, hazard_t, c(0.07, 0.07),
                                       accrual_times, accrual_cum, dropout_starts,
                                       dropout_hazards, 0, 10L))
  expect_identical(looks[, 1:5], interim[, 1:5])
  # Patients enrolled and at risk at the interim, counted in plain R.
  set.seed(41)
  for (trial in 1:6) {
    patients <- ref_simulate_patients(38, design)
    for (s in 1:2) {
      row <- (s - 1) * 6 + trial
      when <- looks[row, 5]
      delay <- patients$unit / c(rep(hazard_t[s], 20), rep(0.07, 18))
      enrolled <- when - patients$entry > 0
      at_risk <- enrolled & delay > when - patients$entry & patients$dropout > when - patients$entry
      arm <- rep(1:2, c(20, 18))
      expect_identical(looks[row, 6:9], as.double(c(sum(at_risk & arm == 1), sum(at_risk & arm == 2),
                                          sum(enrolled & arm == 1), sum(enrolled & arm == 2))))
    }
  }
})

test_that("time-to-event two-stage OC stop for futility and keep the final decisions", {
  rule <- decision_rule(go_theta = c(1, 0.8), go_prob = c(0.9, 0.5), no_go_theta = 0.9,
                        no_go_prob = 0.6, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 40, accrual_times = c(0, 12), target_events = 50)
  hazard_t <- 0.05 * c(0.6, 1)
  never <- design_two_stage(design, events = 20, futility = 0)
  set.seed(51)
  got <- oc_two_stage(never, hazard_t = hazard_t, hazard_c = 0.05, n_sim = 60)
  set.seed(51)
  single <- oc_tte(design, hazard_t = hazard_t, hazard_c = 0.05, n_sim = 60)
  for (col in c("p_go", "p_consider", "p_no_go", "p_conflict")) {
    expect_identical(got[[col]], single[[col]], info = col)
  }
  expect_equal(got$mean_analysis_time, single$mean_analysis_time, tolerance = 1e-14)
  expect_identical(got$p_stop, c(0, 0))
  expect_identical(got$expected_n, c(80, 80))

  two <- design_two_stage(design, events = 20, futility = 0.2)
  set.seed(52)
  stopped <- oc_two_stage(two, hazard_t = hazard_t, hazard_c = 0.05, n_sim = 60, n_mc = 50)
  expect_gt(stopped$p_stop[2], stopped$p_stop[1])
  expect_true(all(stopped$expected_n <= 80))
  expect_equal(stopped$p_go + stopped$p_consider + stopped$p_no_go, c(1, 1))
  # A trial with 20 continuations of 80 patients exceeds a chunk of 3000
  # draws: chunks of one trial, each in its own stream (and the interim
  # continuations of a trial in chunks of their own, of the same size).
  withr::local_options(Corvantelis.chunk_draws = 3000)
  set.seed(4)
  chunked <- oc_two_stage(two, hazard_t = 0.04, hazard_c = 0.05, n_sim = 12, n_mc = 20)
  truth <- tte_truth(two$final, 0.04, 0.05)
  sums <- Reduce(`+`, lapply(1:12, function(k) {
    in_chunk_stream(4, k, tte_looks_trials(two, truth, 20, 1L))
  }))
  expect_identical(chunked$p_go, as.vector(sums[, "go"]) / 12)
  expect_identical(chunked$p_stop, as.vector(sums[, "futility_1"]) / 12)
})

test_that("a time-to-event interim can come at a calendar time", {
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 30, accrual_times = c(0, 12), analysis_time = 30)
  two <- design_two_stage(design, time = 10, futility = 0.3)
  set.seed(53)
  oc <- oc_two_stage(two, hazard_t = c(0.02, 0.06), hazard_c = 0.04, n_sim = 40, n_mc = 40)
  expect_gt(oc$p_stop[2], oc$p_stop[1])
  # Stopped at time 10, about 25 of the 60 patients are enrolled.
  expect_true(all(oc$expected_n < 60 | oc$p_stop == 0))
  expect_true(all(is.na(oc$p_short_of_target)))
  expect_refused(quote(design_two_stage(design, time = 30)), "argument")
  expect_refused(quote(design_two_stage(design, time = 5, events = 10)), "combination")
  expect_refused(quote(design_two_stage(design, n_t = 10)), "combination")
})

test_that("two-stage OC print, plot and combine with single-stage OC", {
  k <- two_stage_cases$dual_with_no_go
  two <- design_two_stage(k$design, n_t = 5, futility = 0.15, label = "with interim")
  oc <- oc_two_stage(two, p_t = c(0.2, 0.4, 0.6), p_c = 0.2)
  both <- rbind(oc_binary(k$design, p_t = c(0.2, 0.4, 0.6), p_c = 0.2), oc)
  expect_identical(unique(both$design), c("n = 10/8", "with interim"))
  expect_identical(is.na(both$p_stop), rep(c(TRUE, FALSE), each = 3))
  data <- oc_plot_data(both)
  expect_identical(levels(data$design), c("n = 10/8", "with interim"))
  expect_snapshot(oc)
  refused <- list(
    list(quote(oc_two_stage(k$design, p_t = 0.2, p_c = 0.2)), "argument"),
    list(quote(oc_two_stage(two, p_t = 0.2)), "combination"),
    list(quote(oc_two_stage(two, p = 0.2, p_c = 0.2)), "argument")
  )
  for (case in refused) expect_refused(case[[1]], case[[2]])
})

test_that("two-binary-endpoint two-stage OC follow plain R draw for draw", {
  rule <- decision_rule2(go_theta = c(0.1, 0.1), go_prob = 0.6, no_go_theta = c(0.1, 0.1),
                         no_go_prob = 0.7)
  design <- design_binary2(rule, n_t = 12, n_c = 8, n_mc = 200)
  two <- design_two_stage(design, n_t = 6, n_c = 4, theta = c(0.05, 0.1), futility = 0.2)
  probs_t <- binary2_cells(c(0.3, 0.6), 0.2, 0.1)
  probs_c <- binary2_cells(0.3, 0.2, 0.1)
  set.seed(81)
  got <- oc_two_stage(two, probs_t = probs_t, probs_c = probs_c, n_sim = 25)
  set.seed(81)
  u <- matrix(runif(12 * 25), 12)
  # Cell counts by inversion: (no, no), then (no, yes), then (yes, no)
  # among those left, (yes, yes) the rest.
  cells_of <- function(v, n, p) {
    out <- numeric(4)
    left <- n
    for (j in 1:3) {
      rest <- sum(p[j:4])
      out[j] <- qbinom(v[j], left, if (rest > 0) min(1, p[j] / rest) else 0)
      left <- left - out[j]
    }
    out[4] <- left
    out
  }
  rows <- list()
  for (s in 1:2) {
    for (i in 1:25) {
      t_first <- cells_of(u[1:3, i], 6, probs_t[s, ])
      t_final <- t_first + cells_of(u[4:6, i], 6, probs_t[s, ])
      c_first <- cells_of(u[7:9, i], 4, probs_c[1, ])
      c_final <- c_first + cells_of(u[10:12, i], 4, probs_c[1, ])
      ppos <- ppos_binary2(design, t_first, c_first, theta = c(0.05, 0.1))
      rows[[length(rows) + 1]] <- c(s, ppos >= 0.2, t_final, c_final)
    }
  }
  rows <- do.call(rbind, rows)
  go_on <- rows[, 2] == 1
  final <- decide_binary2(design, counts_t = rows[go_on, 3:6], counts_c = rows[go_on, 7:10],
                          n_mc = 200)
  for (s in 1:2) {
    decided <- final$decision[rows[go_on, 1] == s]
    stopped <- sum(!go_on & rows[, 1] == s)
    expect_equal(got$p_go[s], sum(decided == "Go") / 25)
    expect_equal(got$p_consider[s], sum(decided == "Consider") / 25)
    expect_equal(got$p_no_go[s], (sum(decided == "No-Go") + stopped) / 25)
    expect_equal(got$p_stop[s], stopped / 25)
  }
  expect_gt(got$p_stop[1], got$p_stop[2])
  expect_refused(quote(design_two_stage(design, n_t = 6, n_c = 3, theta = 0.1)), "combination")
  expect_refused(quote(design_two_stage(design, n_t = 6, n_c = 4)), "combination")
})

test_that("time-to-event two-stage OC take piecewise truths", {
  hc <- hazard_from_median(12)
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  final <- design_tte(rule, n_t = 30, accrual_times = c(0, 12), dropout_starts = 0,
                      dropout_hazards = 0.01, target_events = 40)
  # Constant hazards given as pieces: the same trials and continuations.
  for (look in list(list(events = 20), list(time = 10))) {
    design <- do.call(design_two_stage, c(list(final, futility = 0.2), look))
    set.seed(41)
    plain <- oc_two_stage(design, hazard_t = c(hc, 0.6 * hc), hazard_c = hc, n_sim = 40,
                          n_mc = 50)
    set.seed(41)
    pieces <- oc_two_stage(design, hazard_t = list(hc, piecewise_hazard(0.6 * hc)),
                           hazard_c = hc, n_sim = 40, n_mc = 50)
    columns <- c("p_go", "p_stop", "expected_n", "mean_analysis_time", "mean_events")
    expect_identical(as.list(pieces[columns]), as.list(plain[columns]))
  }
  delayed <- oc_two_stage(design, hazard_t = delayed_effect(hc, 0.6, 6), hazard_c = hc,
                          n_sim = 20, n_mc = 20)
  expect_equal(delayed$effect, 0.6)
  expect_identical(delayed$hazard_t, "0.05776 from 0, 0.03466 from 6")
  # Interim looks and predictive probabilities do not take a time limit yet.
  limited <- design_tte(rule, n_t = 30, accrual_times = c(0, 12), target_events = 40,
                        max_time = 30)
  expect_error(design_two_stage(limited, events = 20), class = "corvantelis_error_combination")
  expect_error(ppos_tte(limited, time = 6, events_t = 3, exposure_t = 50, at_risk_t = 10,
                        enrolled_t = 13, events_c = 4, exposure_c = 50, at_risk_c = 9,
                        enrolled_c = 13), class = "corvantelis_error_combination")
})
