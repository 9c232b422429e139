# Designs with several looks: the simulated families against plain R, trial
# by trial and draw for draw; one look equals the two-stage short form;
# decisions at a look; refusals; the data behind the plots.

# The stops and Go of an OC table at two looks against counts of plain-R
# trials (columns eff1, eff2, fut1, fut2, Go).
expect_stops <- function(got, counts, n_sim) {
  for (j in 1:2) {
    expect_equal(got[[paste0("p_efficacy_", j)]], counts[, paste0("eff", j)] / n_sim)
    expect_equal(got[[paste0("p_futility_", j)]], counts[, paste0("fut", j)] / n_sim)
  }
  expect_equal(got$p_go, (counts[, "eff1"] + counts[, "eff2"] + counts[, "Go"]) / n_sim)
}

# The design of a rule with the final design's sizes and priors.
with_rule <- function(design, rule) {
  design$rule <- rule
  design
}

test_that("continuous OC at three looks follow plain R draw for draw", {
  rule <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                        no_go_prob = 0.7)
  early <- colliding(decision_rule(go_theta = 0, go_prob = 0.99, no_go_theta = 0.5,
                                   no_go_prob = 0.9))
  design <- design_continuous(rule, n_t = 18, n_c = 15)
  looks <- design_looks(design, n_t = c(6, 12), n_c = c(5, 10), efficacy = early,
                        futility = list(early, 0.2))
  mean_t <- c(0, 1.5, 3)
  set.seed(31)
  got <- oc_looks(looks, mean_t = mean_t, sd_t = 2, mean_c = 0, sd_c = 3, n_sim = 40)
  # One chunk, drawing from the first stream: per trial 12 uniforms, the
  # mean and sum of squares of each of the three stages of each arm.
  counts <- matrix(0, 3, 7, dimnames = list(NULL, c("Go", "Consider", "No-Go", "eff1", "eff2",
                                                    "fut1", "fut2")))
  in_chunk_stream(31, 1, for (trial in 1:40) {
    u <- runif(12)
    arm <- function(k, mean, sd, sizes) {
      seen <- NULL
      lapply(1:3, function(j) {
        m <- if (j == 1) 0 else sizes[j - 1]
        r <- sizes[j] - m
        stage <- c(mean + sd * qnorm(u[k + 2 * (j - 1)]) / sqrt(r),
                   sd^2 * qchisq(u[k + 2 * j - 1], r - 1))
        seen <<- if (is.null(seen)) stage else {
          c((m * seen[1] + r * stage[1]) / sizes[j],
            seen[2] + stage[2] + m * r / sizes[j] * (seen[1] - stage[1])^2)
        }
        list(mean = seen[1], sd = sqrt(seen[2] / (sizes[j] - 1)))
      })
    }
    for (s in 1:3) {
      t <- arm(1, mean_t[s], 2, c(6, 12, 18))
      c <- arm(7, 0, 3, c(5, 10, 15))
      at <- function(j, rule) {
        decide_continuous(with_rule(design, rule), t[[j]]$mean, t[[j]]$sd, c(6, 12, 18)[j],
                          c[[j]]$mean, c[[j]]$sd, c(5, 10, 15)[j])
      }
      stopped <- FALSE
      for (j in 1:2) {
        efficacy <- at(j, early)$go
        futility <- if (j == 1) at(j, early)$no_go else {
          ppos_continuous(design, t[[j]]$mean, t[[j]]$sd, 12, c[[j]]$mean, c[[j]]$sd, 10) < 0.2
        }
        if (efficacy != futility) {
          column <- if (efficacy) paste0("eff", j) else paste0("fut", j)
          counts[s, column] <- counts[s, column] + 1
          stopped <- TRUE
          break
        }
      }
      if (stopped) next
      d <- as.character(at(3, rule)$decision)
      counts[s, d] <- counts[s, d] + 1
    }
  })
  expect_stops(got, counts, 40)
  expect_equal(got$p_consider, counts[, "Consider"] / 40)
  expect_equal(got$p_no_go, (counts[, "fut1"] + counts[, "fut2"] + counts[, "No-Go"]) / 40)
  stops <- counts[, c("eff1", "fut1")] %*% c(1, 1) * 22 + counts[, c("eff2", "fut2")] %*% c(1, 1) * 11
  expect_equal(got$expected_n, as.vector(33 - stops / 40))
  # Every way of ending occurs.
  expect_true(all(colSums(counts) > 0))
})

test_that("two-binary-endpoint OC at three looks follow plain R draw for draw", {
  rule <- decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.7, no_go_theta = c(0.1, 0.05),
                         no_go_prob = 0.8)
  early <- decision_rule2(go_theta = c(0.05, 0.1), go_prob = 0.9)
  design <- design_binary2(rule, n_t = 15, n_c = 10, n_mc = 300)
  theta <- c(0.05, 0.05)
  looks <- design_looks(design, n_t = c(6, 12), n_c = c(4, 8), efficacy = list(early, NULL),
                        futility = list(NULL, 0.15), theta = theta)
  probs_t <- rbind(c(0.3, 0.2, 0.3, 0.2), c(0.1, 0.1, 0.4, 0.4))
  probs_c <- c(0.4, 0.2, 0.3, 0.1)
  set.seed(7)
  got <- oc_looks(looks, probs_t = probs_t, probs_c = probs_c, n_sim = 25)
  # Plain R: per trial and arm three uniforms per stage (treatment's three
  # stages, then control's), each stage's cells by binomial inversion; the
  # efficacy rule's draws for every trial at look 1, then the final draws
  # for the trials that reach the end.
  set.seed(7)
  u <- matrix(runif(18 * 25), nrow = 18)
  cells <- function(u3, n, p) {
    counts <- numeric(4)
    for (j in 1:3) {
      share <- if (sum(p[j:4]) > 0) min(1, p[j] / sum(p[j:4])) else 0
      counts[j] <- qbinom(u3[j], n - sum(counts), share)
    }
    counts[4] <- n - sum(counts[1:3])
    counts
  }
  trials <- expand.grid(trial = 1:25, s = 1:2)
  t <- lapply(seq_len(nrow(trials)), function(i) {
    u_i <- u[, trials$trial[i]]
    lapply(1:3, function(j) {
      Reduce(`+`, lapply(1:j, function(k) {
        cells(u_i[3 * (k - 1) + 1:3], c(6, 6, 3)[k], probs_t[trials$s[i], ])
      }))
    })
  })
  c <- lapply(seq_len(nrow(trials)), function(i) {
    u_i <- u[, trials$trial[i]]
    lapply(1:3, function(j) {
      Reduce(`+`, lapply(1:j, function(k) cells(u_i[9 + 3 * (k - 1) + 1:3], c(4, 4, 2)[k],
                                                probs_c)))
    })
  })
  look_counts <- function(arm, j) do.call(rbind, lapply(arm, `[[`, j))
  efficacy <- decide_binary2(with_rule(design, early), look_counts(t, 1), look_counts(c, 1),
                             n_mc = 300)$go
  running <- !efficacy
  futility <- rep(FALSE, nrow(trials))
  futility[running] <- vapply(which(running), function(i) {
    ppos_binary2(design, t[[i]][[2]], c[[i]][[2]], theta)
  }, 0) < 0.15
  running <- running & !futility
  final <- decide_binary2(design, look_counts(t, 3)[running, ], look_counts(c, 3)[running, ],
                          n_mc = 300)
  tally <- function(hit) as.vector(tapply(hit, trials$s, sum)) / 25
  expect_equal(got$p_efficacy_1, tally(efficacy))
  expect_equal(got$p_futility_2, tally(futility))
  expect_equal(got$p_futility_1 + got$p_efficacy_2, c(0, 0))
  decision <- rep("stopped", nrow(trials))
  decision[running] <- as.character(final$decision)
  expect_equal(got$p_go, tally(efficacy | decision == "Go"))
  expect_equal(got$p_no_go, tally(futility | decision == "No-Go"))
  expect_true(any(efficacy) && any(futility) && any(decision == "Go"))
})

test_that("time-to-event looks are analyses of the same patients, stopped by their rules", {
  hr <- decision_rule(go_theta = c(1, 0.8), go_prob = c(0.9, 0.5), no_go_theta = 0.9,
                      no_go_prob = 0.6, measure = "hazard_ratio")
  early <- decision_rule(go_theta = 1, go_prob = 0.98, no_go_theta = 1, no_go_prob = 0.9,
                         measure = "hazard_ratio")
  design <- design_tte(hr, n_t = 20, n_c = 18, accrual_times = c(0, 6, 10),
                       accrual_cum = c(0.5, 1), dropout_starts = 0, dropout_hazards = 0.02,
                       target_events = 25)
  looks <- design_looks(design, events = c(8, 16), efficacy = early, futility = early)
  hazard_t <- c(0.02, 0.12)
  set.seed(5)
  got <- oc_looks(looks, hazard_t = hazard_t, hazard_c = 0.06, n_sim = 30)
  # Plain R from the analyses of each trial at its looks (one chunk, the
  # first stream): a look happens before the final analysis only.
  trial <- design$trial
  sums <- matrix(0, 2, 8, dimnames = list(NULL, c("eff1", "eff2", "fut1", "fut2", "Go",
                                                  "n", "time", "events")))
  early_design <- with_rule(design, early)
  in_chunk_stream(5, 1, for (k in 1:30) {
    m <- call_routine("cpp_tte_oc_looks", 1L, 20L, 18L, hazard_t, c(0.06, 0.06),
                      trial$accrual_times, trial$accrual_cum, trial$dropout_starts,
                      trial$dropout_hazards, c(0, 0), c(8L, 16L), 0, 25L)
    for (s in 1:2) {
      decided_at <- 18
      for (j in 1:2) {
        col <- 9 * (j - 1)
        if (m[s, col + 5] >= m[s, 23]) next
        d <- decide_tte(early_design, m[s, col + 1], m[s, col + 2], m[s, col + 3], m[s, col + 4])
        if (d$go != d$no_go) {
          name <- paste0(if (d$go) "eff" else "fut", j)
          sums[s, name] <- sums[s, name] + 1
          decided_at <- col
          break
        }
      }
      if (decided_at == 18) {
        d <- decide_tte(design, m[s, 19], m[s, 20], m[s, 21], m[s, 22])
        sums[s, "Go"] <- sums[s, "Go"] + (d$decision == "Go")
        sums[s, "n"] <- sums[s, "n"] + 38
      } else {
        sums[s, "n"] <- sums[s, "n"] + m[s, decided_at + 8] + m[s, decided_at + 9]
      }
      sums[s, "time"] <- sums[s, "time"] + m[s, decided_at + 5]
      sums[s, "events"] <- sums[s, "events"] + m[s, decided_at + 1] + m[s, decided_at + 3]
    }
  })
  expect_stops(got, sums, 30)
  expect_equal(got$expected_n, sums[, "n"] / 30)
  expect_equal(got$mean_analysis_time, sums[, "time"] / 30)
  expect_equal(got$mean_events, sums[, "events"] / 30)
  expect_true(all(colSums(sums[, 1:5]) > 0))
})

test_that("one look with a futility threshold gives the two-stage OC bit for bit", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.8)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
                      measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.7)
  cases <- list(
    binary = list(design_binary(rule, n_t = 30, n_c = 24), list(n_t = 12),
                  list(p_t = c(0.2, 0.45), p_c = 0.25)),
    binary_single = list(design_binary(rule, n_t = 30, ref_c = 0.2), list(n_t = 10),
                         list(p_t = c(0.2, 0.45))),
    continuous = list(design_continuous(rule, n_t = 20), list(n_t = 8),
                      list(mean_t = c(0, 0.5), sd_t = 0.5, mean_c = 0, n_sim = 60)),
    tte = list(design_tte(hr, n_t = 20, accrual_times = c(0, 6), target_events = 20),
               list(events = 10), list(hazard_t = c(0.03, 0.06), hazard_c = 0.06, n_sim = 8,
                                       n_mc = 30)),
    binary2 = list(design_binary2(rule2, n_t = 12, n_mc = 200), list(n_t = 6, theta = 0),
                   list(probs_t = c(0.3, 0.2, 0.3, 0.2), probs_c = c(0.4, 0.2, 0.3, 0.1),
                        n_sim = 40))
  )
  for (name in names(cases)) {
    k <- cases[[name]]
    two <- do.call(design_two_stage, c(list(k[[1]], futility = 0.2), k[[2]]))
    looks <- do.call(design_looks, c(list(k[[1]], futility = 0.2), k[[2]]))
    set.seed(9)
    short <- do.call(oc_two_stage, c(list(two), k[[3]]))
    set.seed(9)
    long <- do.call(oc_looks, c(list(looks), k[[3]]))
    for (col in c("p_go", "p_consider", "p_no_go", "p_conflict", "expected_n")) {
      expect_identical(long[[col]], short[[col]], label = paste(name, col))
    }
    expect_identical(long$p_futility_1, short$p_stop, label = name)
    expect_identical(long$p_efficacy_1, 0 * short$p_stop, label = name)
    # The short form is a design with looks for every function that takes one.
    set.seed(9)
    expect_identical(do.call(oc_looks, c(list(two), k[[3]]))$p_go, short$p_go, label = name)
  }
})

test_that("decisions at a look apply the look's rules through the family's functions", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.8)
  early <- decision_rule(go_theta = 0, go_prob = 0.99, no_go_theta = 0, no_go_prob = 0.9)
  binary <- design_binary(rule, n_t = 40, n_c = 30)
  looks <- design_looks(binary, n_t = c(10, 25), efficacy = early, futility = list(early, 0.1))
  x_t <- c(0, 4, 9, 10)
  got <- decide_look(looks, 1, x_t = x_t, x_c = 3)
  # The control size defaults to the look's share of the arm.
  direct <- decide_binary(with_rule(binary, early), x_t, 10, 3, 8)
  expect_equal(got$n_c, rep(8, 4))
  expect_identical(got$efficacy, direct$go)
  expect_identical(got$futility, direct$no_go)
  expect_identical(as.character(got$decision),
                   ifelse(direct$go & !direct$no_go, "Stop for efficacy",
                          ifelse(direct$no_go & !direct$go, "Stop for futility", "Continue")))
  second <- decide_look(looks, 2, x_t = c(2, 12, 24), x_c = 6)
  ppos <- ppos_binary(binary, c(2, 12, 24), 25, 6, 19)
  expect_identical(second$ppos, ppos)
  expect_identical(second$futility, ppos < 0.1)
  expect_setequal(as.character(second$decision), c("Stop for futility", "Continue",
                                                   "Stop for efficacy"))
  # The final look is the design's rule.
  expect_identical(decide_look(looks, 3, x_t = 20, x_c = 9)$decision,
                   decide_binary(binary, 20, 40, 9, 30)$decision)

  # Time to event: the rule takes events and exposure, the PPoS the state.
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  hr_early <- decision_rule(go_theta = 1, go_prob = 0.995, measure = "hazard_ratio")
  tte <- design_tte(hr, n_t = 40, accrual_times = c(0, 12), target_events = 50)
  tte_looks <- design_looks(tte, events = 25, efficacy = hr_early, futility = 0.05)
  state <- list(events_t = 8, exposure_t = 150, events_c = 17, exposure_c = 140, time = 9,
                at_risk_t = 20, at_risk_c = 12, enrolled_t = 30, enrolled_c = 30)
  set.seed(2)
  decided <- do.call(decide_look, c(list(tte_looks, 1), state, n_mc = 200))
  set.seed(2)
  expect_identical(decided$ppos, do.call(ppos_tte, c(list(tte), state, n_mc = 200)))
  expect_identical(decided$efficacy, decide_tte(with_rule(tte, hr_early), 8, 150, 17, 140)$go)
  expect_false("n_mc" %in% names(decided))
})

test_that("designs with looks refuse what cannot be a look or a rule", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.8)
  design <- design_binary(rule, n_t = 40)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0.1, 0), go_prob = 0.7)
  go_only <- decision_rule(go_theta = 0, go_prob = 0.95)
  tte <- design_tte(hr, n_t = 40, accrual_times = c(0, 12), target_events = 50)
  looks <- design_looks(design, n_t = c(10, 20), futility = 0.1)
  mixed_tte <- design_tte(hr, n_t = 40, accrual_times = c(0, 12), target_events = 50,
                          prior_c = mix_gamma(c(2, 1), c(40, 20), c(0.5, 0.5)))
  cases <- list(
    list(quote(design_looks(design, n_t = c(20, 10))), "argument"),
    list(quote(design_looks(design, n_t = c(10, 40))), "argument"),
    list(quote(design_looks(design, n_t = c(10, 20), n_c = c(10, 20, 30))), "length"),
    list(quote(design_looks(tte, events = c(30, 20))), "argument"),
    list(quote(design_looks(tte, time = c(5, 8), events = c(10, 20))), "combination"),
    list(quote(design_looks(design, n_t = 10, futility = 1)), "argument"),
    list(quote(design_looks(design, n_t = 10, futility = 0)), "argument"),
    list(quote(design_looks(design, n_t = 10, futility = list(0.1, 0.2))), "length"),
    list(quote(design_looks(design, n_t = 10, efficacy = hr)), "argument"),
    list(quote(design_looks(design, n_t = 10, efficacy = rule2)), "argument"),
    list(quote(design_looks(design, n_t = c(10, 20), futility = list(0.1, hr))), "argument"),
    list(quote(design_looks(design, n_t = 10, futility = go_only)), "combination"),
    list(quote(design_looks(design, n_t = 10, efficacy = 0.9)), "argument"),
    list(quote(design_looks(design, n_t = 10, theta = 0.1)), "combination"),
    list(quote(decide_look(looks, 4, x_t = 3)), "argument"),
    list(quote(oc_looks(design, p_t = 0.3)), "argument"),
    list(quote(boundary_looks(design_looks(tte, events = 20))), "argument"),
    list(quote(autoplot(oc_binary(design, 0.3, 0.2), what = "stopping")), "combination"),
    list(quote(design_looks(mixed_tte, events = 20, futility = 0.1)), "combination"),
    list(quote(design_two_stage(design, n_t = c(15, 30))), "length")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
  # An efficacy rule that no outcome of a look can meet: 10 patients cannot
  # make P(delta > 0.5) reach 0.999 against 0.2.
  never <- decision_rule(go_theta = 0.5, go_prob = 0.999)
  expect_warning(design_looks(design, n_t = c(10, 30), efficacy = never),
                 class = "corvantelis_warning_never")
  expect_snapshot(design_looks(design, n_t = 10, efficacy = never))
})

test_that("the data behind the stopping and patient plots", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.8)
  early <- decision_rule(go_theta = 0, go_prob = 0.99)
  looks <- design_looks(design_binary(rule, n_t = 30, label = "A"), n_t = c(10, 20),
                        efficacy = early, futility = 0.1)
  grid <- expand.grid(p_t = c(0.2, 0.35, 0.5), p_c = c(0.2, 0.3))
  oc <- oc_looks(looks, p_t = grid$p_t, p_c = grid$p_c)
  data <- looks_plot_data(oc)
  expect_identical(levels(data$look), c("1", "2", "final"))
  expect_identical(nrow(data), 6L * 5L)
  # The stops and the final analysis share out every trial.
  truth <- paste(data$panel, data$effect)
  expect_equal(as.vector(tapply(data$probability, truth, sum)), rep(1, 6))
  # Patients: a distribution whose mean is the expected number.
  mean_n <- tapply(data$probability * data$patients, truth, sum)
  rows <- paste(panel_text(as.data.frame(unclass(oc)), "p_c", character(0)), oc$effect)
  expect_equal(as.vector(mean_n[rows]), oc$expected_n)
  expect_identical(unique(data$patients), c(20, 40, 60))
  expect_refused(quote(looks_plot_data(oc_binary(design_binary(rule, n_t = 30), 0.3, 0.2))),
                 "argument")

  skip_if_not_installed("png")
  folder <- withr::local_tempdir()
  two <- oc_looks(design_two_stage(design_binary(rule, n_t = 30, label = "B"), n_t = 15),
                  p_t = grid$p_t, p_c = grid$p_c)
  plots <- list(stopping = autoplot(oc, what = "stopping"),
                patients = autoplot(rbind(oc, two), what = "patients"),
                boundaries = autoplot(boundary_looks(looks)),
                boundaries_single = autoplot(boundary_looks(
                  design_looks(design_binary(rule, n_t = 30, ref_c = 0.2), n_t = c(10, 20),
                               efficacy = early, futility = 0.1))))
  for (name in names(plots)) {
    file <- file.path(folder, paste0(name, ".png"))
    ggplot2::ggsave(file, plots[[name]], width = 6, height = 4, dpi = 50)
    image <- png::readPNG(file)
    expect_gt(length(unique(as.vector(image[, , 1]))), 2)
  }
})

test_that("many looks get a short label; a short list of looks stays a list", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.8)
  futility <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.9)
  # Labels the package made (a label the user gave is kept as given): each
  # case's expected label starts with its design's, written "S", "T", "E", "C".
  single <- design_binary(rule, n_t = 40, ref_c = 0.2)
  two <- design_binary(rule, n_t = 60)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.9,
                      measure = "hazard_ratio")
  tte <- design_tte(hr, n_t = 100, accrual_times = c(0, 12), target_events = 80)
  timed <- design_tte(hr, n_t = 100, accrual_times = c(0, 12), analysis_time = 40)
  cases <- list(
    list(single, list(n_t = c(10, 20, 30)), "S, looks at 10, 20, 30"),
    list(two, list(n_t = c(15, 30, 45)), "T, looks at 15/15, 30/30, 45/45"),
    list(single, list(n_t = 10:39), "S, 30 looks at 10 to 39, every patient"),
    list(single, list(n_t = seq(5, 35, by = 5)), "S, 7 looks at 5 to 35, every 5 patients"),
    list(two, list(n_t = seq(10, 58, by = 2)), "T, 25 looks at 10/10 to 58/58, every 2 patients per arm"),
    list(two, list(n_t = c(10, 15, 25, 30, 45)), "T, 5 looks at 10/10 to 45/45"),
    list(tte, list(events = seq(10, 70, by = 10)), "E, 7 looks at 10 to 70 events, every 10 events"),
    list(timed, list(time = seq(6, 36, by = 6)), "C, 6 looks at 6 to 36 months, every 6 months")
  )
  for (case in cases) {
    stop <- if (inherits(case[[1]], "corvantelis_design_tte")) hr else futility
    design <- do.call(design_looks, c(list(case[[1]]), case[[2]], list(futility = stop)))
    expect_identical(design$label, paste0(case[[1]]$label, sub("^[STEC]", "", case[[3]])))
  }
  # A label the user gives is kept as given.
  expect_identical(design_looks(single, n_t = 10:39, futility = futility, label = "mine")$label,
                   "mine")
})

test_that("stopping plots: the kinds of stop the looks have, looks in order and by patients", {
  rule <- decision_rule(go_theta = c(0, 0.15), go_prob = c(0.9, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.8)
  efficacy <- decision_rule(go_theta = 0, go_prob = 0.995)
  futility <- decision_rule(go_theta = 0.15, go_prob = 0.99, no_go_theta = 0.15,
                            no_go_prob = 0.95)
  # Labels the package made (a label the user gave is kept as given): each
  # case's expected label starts with its design's, written "S", "T", "E", "C".
  single <- design_binary(rule, n_t = 40, ref_c = 0.2)
  two <- design_binary(rule, n_t = 60)
  p_t <- seq(0.1, 0.6, by = 0.1)
  three <- oc_looks(design_looks(two, n_t = c(15, 30, 45), efficacy = efficacy,
                                 futility = futility), p_t = p_t, p_c = 0.2)
  twelve <- oc_looks(design_looks(single, n_t = seq(6, 39, by = 3), futility = futility),
                     p_t = p_t)
  # Looks in their order, not sorted as text; a single arm on its own rate.
  data <- looks_plot_data(twelve)
  expect_identical(levels(data$look), c(as.character(1:12), "final"))
  expect_identical(data$x, data$effect + 0.2)
  expect_identical(unique(data$patients), c(seq(6, 39, by = 3), 40))

  cases <- list(
    list(oc = three, panels = c("Stop for efficacy", "Stop for futility"),
         x = "True difference (treatment - control)",
         colours = sprintf("look %d (%d patients)", 1:3, c(30, 60, 90)), title = three),
    list(oc = twelve, panels = "Stop for futility",
         x = "Patients enrolled at the look", colours = "True response rate on treatment"),
    list(oc = oc_looks(design_looks(single, n_t = c(10, 20), efficacy = efficacy), p_t = p_t),
         panels = "Stop for efficacy", x = "True response rate on treatment",
         colours = c("look 1 (10 patients)", "look 2 (20 patients)"))
  )
  for (case in cases) {
    plot <- autoplot(case$oc, what = "stopping")
    built <- ggplot2::ggplot_build(plot)
    expect_identical(as.character(unique(built$layout$layout$reason)), case$panels)
    expect_identical(plot$labels$x, case$x)
    expect_identical(plot$labels$title, attr(case$oc, "designs")[[1]]$design$label)
    colour <- built$plot$scales$get_scales("colour")
    if (inherits(colour, "ScaleDiscrete")) {
      expect_identical(colour$get_limits(), case$colours)
    } else {
      expect_identical(plot$labels$colour, case$colours)
    }
  }
  # Many looks: the probability of having stopped by each look, which at the
  # last look is every futility stop.
  layer <- ggplot2::layer_data(autoplot(twelve, what = "stopping"), 1)
  last <- layer[layer$x == 39, ]
  expect_equal(sort(last$y), sort(twelve$p_stop))
  expect_equal(sort(last$y), sort(unname(rowSums(as.matrix(twelve[paste0("p_futility_", 1:12)])))))

  # Patients: on the decisions' axis, both arms counted only for two arms,
  # the most enrolled marked, one design without a legend.
  patients <- list(list(three, "Expected patients (both arms)", 120),
                   list(twelve, "Expected patients", 40))
  for (case in patients) {
    plot <- autoplot(case[[1]], what = "patients")
    expect_identical(plot$labels$y, case[[2]])
    expect_identical(ggplot2::layer_data(plot, 1)$yintercept, case[[3]])
    expect_equal(ggplot2::layer_data(plot, 2)$y, case[[1]]$expected_n)
    expect_null(plot$scales$get_scales("colour"))
  }
  expect_identical(autoplot(twelve, what = "patients")$labels$x, "True response rate on treatment")
  expect_match(autoplot(three, what = "patients")$labels$subtitle, "control rate 20%", fixed = TRUE)
})

test_that("designs with looks and their OC print as reports", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.8)
  early <- decision_rule(go_theta = 0, go_prob = 0.99, no_go_theta = 0, no_go_prob = 0.9)
  looks <- design_looks(design_binary(rule, n_t = 30), n_t = c(10, 20),
                        efficacy = list(early, NULL), futility = list(early, 0.1))
  oc <- oc_looks(looks, p_t = c(0.2, 0.35, 0.5), p_c = 0.2)
  expect_snapshot({
    looks
    oc
    summary(oc)
  })
})

test_that("time-to-event looks take piecewise truths: constant pieces give the same trials", {
  hc <- hazard_from_median(12)
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
                        measure = "hazard_ratio")
  early <- decision_rule(go_theta = 1, go_prob = 0.99, measure = "hazard_ratio")
  final <- design_tte(rule, n_t = 30, accrual_times = c(0, 12), dropout_starts = 0,
                      dropout_hazards = 0.01, target_events = 40)
  for (futility in list(rule, list(rule, 0.2))) {
    looks <- design_looks(final, events = c(15, 28), efficacy = early, futility = futility)
    set.seed(43)
    plain <- oc_looks(looks, hazard_t = c(hc, 0.6 * hc), hazard_c = hc, n_sim = 30, n_mc = 30)
    set.seed(43)
    pieces <- oc_looks(looks, hazard_t = list(hc, piecewise_hazard(0.6 * hc)), hazard_c = hc,
                       n_sim = 30, n_mc = 30)
    columns <- c("p_go", "p_no_go", "p_efficacy_1", "p_futility_2", "expected_n",
                 "mean_analysis_time", "mean_events")
    expect_identical(as.list(pieces[columns]), as.list(plain[columns]))
  }
  expect_gt(max(plain$p_stop), 0)
})

test_that("a look's decisions on no data sets have no rows; a design with looks is a report row", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.8)
  looks <- design_looks(design_binary(rule, n_t = 60), n_t = c(20, 40), futility = 0.1,
                        efficacy = decision_rule(go_theta = 0, go_prob = 0.99))
  none <- decide_look(looks, 1, x_t = c(2, 8, 16), x_c = integer(0))
  expect_identical(nrow(none), 0L)
  expect_identical(names(none), names(decide_look(looks, 1, x_t = 2, x_c = 6)))
  row <- as.data.frame(looks)
  expect_identical(nrow(row), 1L)
  expect_identical(row$label, looks$label)
  expect_identical(row$looks, "after 20 on treatment, 20 on control; after 40 on treatment, 40 on control")
  expect_identical(row[setdiff(names(row), c("label", "looks"))],
                   as.data.frame(looks$final)[setdiff(names(row), c("label", "looks"))])
})
