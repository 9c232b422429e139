# Predictive probability of success at an interim analysis and the futility
# rule: exact binary sums against enumeration of every future outcome, the
# continuous normal model against its closed form and a full predictive
# simulation, the time-to-event continuations against plain R and
# pred_tte(), two binary endpoints against enumeration.

ppos_cases <- list(
  dual_with_no_go = design_binary(
    decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                  no_go_prob = 0.9), n_t = 12, n_c = 10),
  # A vague prior: no responders at the interim is an ordinary outcome.
  vague_prior = design_binary(decision_rule(go_theta = 0, go_prob = 0.9), n_t = 10,
                              prior_t = c(0.01, 0.01)),
  toxicity_lower = design_binary(
    decision_rule(go_theta = 0.1, go_prob = 0.7, no_go_theta = 0.1, no_go_prob = 0.8,
                  direction = "lower"), n_t = 9, n_c = 11, prior_t = c(0.5, 0.5),
    prior_c = c(2, 5)),
  single_arm = design_binary(
    decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                  no_go_prob = 0.8), n_t = 16, ref_c = 0.2, prior_t = c(0.01, 0.01))
)

test_that("binary PPoS equals enumeration of every future outcome", {
  for (name in names(ppos_cases)) {
    design <- ppos_cases[[name]]
    decisions <- final_decisions(design)
    m_t <- design$n_t %/% 2
    m_c <- design$n_c %/% 2
    data <- expand.grid(x_t = 0:m_t, x_c = if (design$two_arm) 0:m_c else 0)
    got <- without_qbeta_warnings(
      if (design$two_arm) ppos_binary(design, data$x_t, m_t, data$x_c, m_c)
      else ppos_binary(design, data$x_t, m_t))
    expected <- mapply(function(x_t, x_c) brute_force_ppos(design, decisions, x_t, m_t, x_c, m_c),
                       data$x_t, data$x_c)
    expect_equal(got, expected, tolerance = 1e-12, info = name)
    expect_true(all(got >= 0 & got <= 1), info = name)
  }
})

test_that("binary PPoS handles every interim size, including none left to come", {
  design <- ppos_cases$dual_with_no_go
  decisions <- final_decisions(design)
  # Mixed interim sizes in one call, and the final size itself.
  got <- without_qbeta_warnings(
    ppos_binary(design, x_t = c(0, 3, 8, 12, 7), n_t = c(2, 5, 9, 12, 12),
                x_c = c(0, 2, 4, 3, 6), n_c = c(1, 5, 8, 10, 10)))
  expected <- c(brute_force_ppos(design, decisions, 0, 2, 0, 1),
                brute_force_ppos(design, decisions, 3, 5, 2, 5),
                brute_force_ppos(design, decisions, 8, 9, 4, 8),
                as.double(decisions[13, 4] == "Go"), as.double(decisions[8, 7] == "Go"))
  expect_equal(got, expected, tolerance = 1e-12)
  expect_identical(got[4], 1)
  # The data of a design and of its two-stage version agree.
  two <- design_two_stage(design, n_t = 6, n_c = 5)
  expect_identical(without_qbeta_warnings(ppos_binary(two, 3, 6, 2, 5)),
                   without_qbeta_warnings(ppos_binary(design, 3, 6, 2, 5)))
})

test_that("the futility rule stops below the threshold", {
  design <- ppos_cases$dual_with_no_go
  two <- design_two_stage(design, n_t = 6, futility = 0.2)
  expect_identical(two$interim$n_c, 5L)
  decided <- without_qbeta_warnings(decide_interim(two, x_t = 0:6, x_c = 2))
  ppos <- without_qbeta_warnings(ppos_binary(design, 0:6, 6, 2, 5))
  expect_identical(decided$ppos, ppos)
  expect_identical(as.character(decided$decision), ifelse(ppos < 0.2, "Stop", "Continue"))
  expect_identical(levels(decided$decision), c("Continue", "Stop"))
  expect_true(any(decided$decision == "Stop") && any(decided$decision == "Continue"))
  expect_output(print(two), "stop when P(final Go) < 0.2", fixed = TRUE)
})

test_that("continuous PPoS is the normal probability of the stated model", {
  rule <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                        no_go_prob = 0.8)
  design <- design_continuous(rule, n_t = 40, n_c = 30)
  mean_t <- c(-1, 0.5, 1.5, 3)
  got <- ppos_continuous(design, mean_t, sd_t = 3, n_t = 20, mean_c = 0, sd_c = 2.5, n_c = 15)
  # Written out: final posterior sd tau, the Go and No-Go thresholds on the
  # final posterior mean difference, and its predictive spread.
  tau <- sqrt(9 / 40 + 6.25 / 30)
  go <- max(0 + tau * qnorm(0.9), 1 + tau * qnorm(0.5))
  no_go <- 1 - tau * qnorm(0.8)
  spread <- sqrt(9 * (1 / 20 - 1 / 40) + 6.25 * (1 / 15 - 1 / 30))
  expect_equal(got, pnorm((mean_t - max(go, no_go)) / spread), tolerance = 1e-14)

  # Lower is better, with a conjugate prior and a single arm: the direction
  # flips every threshold; the prior shrinks mean and variance.
  prior <- prior_conjugate(mean = 2, n = 4, df = 3, cov = 4)
  lower <- design_continuous(decision_rule(go_theta = 1, go_prob = 0.8, direction = "lower"),
                             n_t = 30, ref_c = 2, prior_t = prior)
  x <- c(0.5, 1.2, 2)
  got <- ppos_continuous(lower, mean_t = x, sd_t = 1.5, n_t = 10)
  variance <- (3 * 4 + 9 * 1.5^2 + 4 * 10 / 14 * (x - 2)^2) / (3 + 10)
  centre <- (4 * 2 + 10 * x) / 14 - 2
  tau <- sqrt(variance / 34)
  spread <- sqrt(variance * (1 / 14 - 1 / 34))
  expect_equal(got, pnorm((-centre - (-1 + tau * qnorm(0.8))) / spread), tolerance = 1e-14)

  # Nothing left to come: the decision on the data.
  now <- ppos_continuous(design, c(0, 3), sd_t = 3, n_t = 40, mean_c = 0, sd_c = 2.5, n_c = 30)
  expect_identical(now, c(0, 1))
})

test_that("continuous PPoS approximates the t-based final analysis", {
  # A full predictive simulation: variances from their posteriors, the rest
  # of the patients drawn one by one, the final analysis by decide_continuous().
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  design <- design_continuous(rule, n_t = 60)
  set.seed(11)
  draws <- 4000
  future <- function(mean, sd, m) {
    sigma2 <- (m - 1) * sd^2 / rchisq(draws, m - 1)
    mu <- rnorm(draws, mean, sqrt(sigma2 / m))
    y <- matrix(rnorm(draws * (60 - m), mu, sqrt(sigma2)), draws)
    ss <- (m - 1) * sd^2 + rowSums((y - rowMeans(y))^2) +
      m * (60 - m) / 60 * (mean - rowMeans(y))^2
    list(mean = (m * mean + (60 - m) * rowMeans(y)) / 60, sd = sqrt(ss / 59))
  }
  t <- future(1.2, 4, 30)
  c <- future(0, 4, 30)
  final <- decide_continuous(design, t$mean, t$sd, 60, c$mean, c$sd, 60)
  simulated <- mean(final$decision == "Go")
  model <- ppos_continuous(design, 1.2, 4, 30, 0, 4, 30)
  expect_lt(abs(model - simulated), 4 * sqrt(model * (1 - model) / draws) + 0.01)
})

test_that("time-to-event continuations follow plain R draw for draw", {
  design <- tte_design(accrual_times = c(0, 4, 10), accrual_cum = c(0.3, 1),
                       dropout_starts = 0, dropout_hazards = 0.02, target_events = 30)
  at_risk <- c(5, 4)
  to_come <- c(6, 7)
  set.seed(21)
  got <- with(design, call_routine("cpp_pred_tte_data", 3, 100, 4, 90, at_risk[1], at_risk[2],
                                   to_come[1], to_come[2], accrual_times, accrual_cum,
                                   dropout_starts, dropout_hazards, analysis_time,
                                   target_events, 5L))
  set.seed(21)
  expected <- t(vapply(1:5, function(j) {
    lambda_t <- rgamma(1, 3, scale = 1 / 100)
    lambda_c <- rgamma(1, 4, scale = 1 / 90)
    patients <- ref_simulate_patients(sum(at_risk) + sum(to_come), design)
    # At-risk patients are followed on from now: entry time 0.
    now <- c(seq_len(at_risk[1]), at_risk[1] + to_come[1] + seq_len(at_risk[2]))
    patients$entry[now] <- 0
    ref_analyse_trial(patients, at_risk[1] + to_come[1], lambda_t, lambda_c, design)
  }, numeric(4)))
  expect_identical(got, expected)
})

test_that("with no patient at risk, the continuations are those of pred_tte()", {
  rule <- decision_rule(go_theta = 0.8, go_prob = 0.5, measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 50, accrual_times = c(0, 12), analysis_time = 30)
  state <- list(events_t = 5, exposure_t = 100, at_risk_t = 0, enrolled_t = 20, events_c = 8,
                exposure_c = 110, at_risk_c = 0, enrolled_c = 20)
  set.seed(5)
  draws <- Corvantelis:::tte_continuations(design, 6, state, 300)
  set.seed(5)
  # Accrual after time 6 on a clock that starts then; analysis 24 later.
  expected <- pred_tte(shape_t = 0.001 + 5, rate_t = 0.001 + 100, shape_c = 0.001 + 8,
                       rate_c = 0.001 + 110, obs_t = c(5, 100), obs_c = c(8, 110), n_t = 30,
                       n_c = 30, accrual_times = c(0, 6), analysis_time = 24, theta = 0.8,
                       n_mc = 300)
  hazard_ratio <- ((5 + draws[, 1]) / (100 + draws[, 2])) / ((8 + draws[, 3]) / (110 + draws[, 4]))
  expect_identical(mean(hazard_ratio > 0.8), expected)
})

test_that("time-to-event PPoS applies the design's rule to pooled data", {
  rule <- decision_rule(go_theta = c(1, 0.8), go_prob = c(0.9, 0.5), measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 60, accrual_times = c(0, 12), target_events = 70)
  state <- list(events_t = 10, exposure_t = 200, at_risk_t = 30, enrolled_t = 45, events_c = 18,
                exposure_c = 190, at_risk_c = 25, enrolled_c = 45)
  set.seed(8)
  got <- ppos_tte(design, time = 9, events_t = 10, exposure_t = 200, at_risk_t = 30,
                  enrolled_t = 45, events_c = 18, exposure_c = 190, at_risk_c = 25,
                  enrolled_c = 45, n_mc = 400)
  set.seed(8)
  draws <- Corvantelis:::tte_continuations(design, 9, state, 400)
  # 42 events still to come: the event target counts the events so far.
  expect_true(all(draws[, 1] + draws[, 3] >= 42))
  final <- decide_tte(design, 10 + draws[, 1], 200 + draws[, 2], 18 + draws[, 3],
                      190 + draws[, 4])
  expect_identical(got, mean(final$decision == "Go"))
  # Zero events so far under a vague prior is an ordinary interim.
  set.seed(9)
  early <- ppos_tte(design, time = 2, events_t = 0, exposure_t = 5, at_risk_t = 10,
                    enrolled_t = 10, events_c = 0, exposure_c = 5, at_risk_c = 10,
                    enrolled_c = 10, n_mc = 200)
  expect_true(early > 0 && early < 1)
  # At the event target, nothing is left to come.
  set.seed(1)
  done <- ppos_tte(design, time = 20, events_t = 20, exposure_t = 600, at_risk_t = 30,
                   enrolled_t = 60, events_c = 50, exposure_c = 500, at_risk_c = 5,
                   enrolled_c = 60, n_mc = 50)
  expect_identical(done, as.double(decide_tte(design, 20, 600, 50, 500)$decision == "Go"))
})

test_that("the accrual still to come is the accrual table after the interim", {
  trial <- list(accrual_times = c(0, 4, 10), accrual_cum = c(0.4, 1))
  rest <- Corvantelis:::remaining_accrual(trial, 2)
  expect_equal(rest$times, c(0, 2, 8))
  expect_equal(rest$cum, c((0.4 - 0.2) / 0.8, 1))
  before <- Corvantelis:::remaining_accrual(trial, -1)
  expect_equal(before$times, c(0, 1, 5, 11))
  expect_equal(before$cum, c(0, 0.4, 1))
  after <- Corvantelis:::remaining_accrual(trial, 12)
  expect_identical(after, list(times = c(0, 0), cum = 1))
})

test_that("two-binary-endpoint PPoS equals enumeration of the final outcomes", {
  rule <- decision_rule2(go_theta = c(0.1, 0.1), go_prob = 0.6)
  design <- design_binary2(rule, n_t = 8, n_c = 6, prior_t = c(1, 0.5, 0.5, 1))
  counts_t <- c(1, 1, 1, 1)
  counts_c <- c(1, 1, 0, 1)
  theta <- c(0.05, 0.1)
  # Dirichlet-multinomial probabilities of the 4-cell counts still to come.
  dm <- function(y, alpha) {
    m <- sum(y)
    exp(lgamma(m + 1) + lgamma(sum(alpha)) - lgamma(m + sum(alpha)) +
          sum(lgamma(alpha + y) - lgamma(alpha) - lgamma(y + 1)))
  }
  compositions <- function(m) {
    g <- expand.grid(a = 0:m, b = 0:m, c = 0:m)
    g <- g[rowSums(g) <= m, ]
    cbind(as.matrix(g), m - rowSums(g))
  }
  fut_t <- compositions(4)
  fut_c <- compositions(3)
  responders <- function(cells) cbind(cells[, 3] + cells[, 4], cells[, 2] + cells[, 4])
  total <- c(0, 0, 0, 0)
  for (i in seq_len(nrow(fut_t))) {
    for (j in seq_len(nrow(fut_c))) {
      w <- dm(fut_t[i, ], c(1, 0.5, 0.5, 1) + counts_t) * dm(fut_c[j, ], c(1, 0.5, 0.5, 1) + counts_c)
      diff <- responders(rbind(counts_t + fut_t[i, ]))[1, ] / 8 -
        responders(rbind(counts_c + fut_c[j, ]))[1, ] / 6
      outcome <- 2 * (diff[1] <= theta[1]) + (diff[2] <= theta[2]) + 1
      total[outcome] <- total[outcome] + w
    }
  }
  # Endpoint 2 is better when lower: success there is "not above theta".
  expect_equal(ppos_binary2(design, counts_t, counts_c, theta), total[2], tolerance = 1e-12)
  both <- outcome_mask("success", "success")
  expect_equal(ppos_binary2(design, counts_t, counts_c, theta, success = both), total[1],
               tolerance = 1e-12)
  expect_refused(quote(ppos_binary2(design, counts_t, c(1, 1, 1, 1), theta)), "combination")
  # The futility rule of a two-stage design takes theta and success from it.
  two <- design_two_stage(design, n_t = 4, n_c = 3, theta = theta, futility = 0.5)
  decided <- decide_interim(two, counts_t = rbind(counts_t, c(0, 3, 0, 1)), counts_c = counts_c)
  expect_equal(decided$ppos, c(total[2], ppos_binary2(design, c(0, 3, 0, 1), counts_c, theta)))
  expect_identical(as.character(decided$decision), ifelse(decided$ppos < 0.5, "Stop", "Continue"))
  expect_identical(dim(decided$counts_t), c(2L, 4L))
})

test_that("ppos() gives the PPoS of a design of any family through the family's function", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.8)
  hr <- decision_rule(go_theta = 1, go_prob = 0.8, measure = "hazard_ratio")
  rule2 <- decision_rule2(go_theta = c(0, 0), go_prob = 0.6)
  binary <- design_binary(rule, n_t = 20)
  cases <- list(
    list(binary, ppos_binary, list(x_t = 0:10, n_t = 10, x_c = 4, n_c = 10)),
    list(design_two_stage(binary, n_t = 10), ppos_binary,
         list(x_t = 3, n_t = 10, x_c = 4, n_c = 10)),
    list(design_continuous(rule, n_t = 15, ref_c = 0), ppos_continuous,
         list(mean_t = c(-1, 0.5, 2), sd_t = 1.5, n_t = 8)),
    list(design_tte(hr, n_t = 40, accrual_times = c(0, 6), analysis_time = 24), ppos_tte,
         list(time = 4, events_t = 3, exposure_t = 60, at_risk_t = 20, enrolled_t = 25,
              events_c = 5, exposure_c = 55, at_risk_c = 18, enrolled_c = 25, n_mc = 100)),
    list(design_binary2(rule2, n_t = 20), ppos_binary2,
         list(counts_t = c(2, 3, 2, 3), counts_c = c(3, 3, 2, 2), theta = 0))
  )
  for (case in cases) {
    set.seed(5)
    expected <- do.call(case[[2]], c(list(case[[1]]), case[[3]]))
    set.seed(5)
    expect_identical(do.call(ppos, c(list(case[[1]]), case[[3]])), expected)
  }
  expect_refused(quote(ppos(design_continuous2(rule2, n_t = 20), mean_t = c(0, 0))), "argument")
})

test_that("interim functions check their arguments", {
  design <- ppos_cases$dual_with_no_go
  cases <- list(
    list(quote(ppos_binary(design, 5, 13, 2, 5)), "argument"),
    list(quote(ppos_binary(design, 7, 6, 2, 5)), "argument"),
    list(quote(ppos_binary(design, 3, 6)), "combination"),
    list(quote(design_two_stage(design, n_t = 12)), "argument"),
    list(quote(design_two_stage(design, n_t = 6, futility = 1)), "argument"),
    list(quote(design_two_stage(design, events = 6)), "combination"),
    list(quote(design_two_stage(design)), "combination"),
    list(quote(decide_interim(design, x_t = 1)), "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})
