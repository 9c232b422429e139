# Simulated continuous operating characteristics: bit for bit against plain
# R drawing in the documented order, and against the closed forms of
# single-arm designs (noncentral t power).

test_that("two-arm OC equal plain R drawing the sufficient statistics in order", {
  rule <- decision_rule(go_theta = c(0, 0.8), go_prob = c(0.9, 0.5), no_go_theta = 0.8,
                        no_go_prob = 0.7)
  design <- design_continuous(rule, n_t = 12, n_c = 9)
  truth <- data.frame(mean_t = c(0.5, 1.5), sd_t = c(2, 1.5), mean_c = 0, sd_c = c(1.8, 2.2))
  n_sim <- 40
  set.seed(11)
  got <- oc_continuous(design, truth$mean_t, truth$sd_t, truth$mean_c, truth$sd_c,
                       n_sim = n_sim)
  state_after <- .Random.seed

  # The 40 trials make one chunk, which draws from the first stream.
  counts <- matrix(0, 2, 3, dimnames = list(NULL, c("Go", "Consider", "No-Go")))
  in_chunk_stream(11, 1, for (s in seq_len(n_sim)) {
    u <- runif(4)
    for (i in 1:2) {
      mean_t <- truth$mean_t[i] + truth$sd_t[i] * qnorm(u[1]) / sqrt(12)
      sd_t <- truth$sd_t[i] * sqrt(qchisq(u[2], 11) / 11)
      mean_c <- truth$mean_c[i] + truth$sd_c[i] * qnorm(u[3]) / sqrt(9)
      sd_c <- truth$sd_c[i] * sqrt(qchisq(u[4], 8) / 8)
      # Reference posteriors: t with n - 1 degrees of freedom, scale s / sqrt(n).
      tail <- function(theta) ptdiff(theta, mean_t, sd_t / sqrt(12), 11, mean_c, sd_c / 3, 8)
      go <- tail(0) >= 0.9 && tail(0.8) >= 0.5
      no_go <- 1 - tail(0.8) >= 0.7
      decision <- if (go && !no_go) "Go" else if (no_go && !go) "No-Go" else "Consider"
      counts[i, decision] <- counts[i, decision] + 1
    }
  })
  expect_equal(got$p_go, counts[, "Go"] / n_sim)
  expect_equal(got$p_consider, counts[, "Consider"] / n_sim)
  expect_equal(got$p_no_go, counts[, "No-Go"] / n_sim)
  expect_identical(state_after, state_after_chunks(11))
  expect_equal(got$se_go, sqrt(got$p_go * (1 - got$p_go) / n_sim))
  expect_equal(got$effect, c(0.5, 1.5))
})

test_that("each chunk of trials draws from its own stream and reports progress", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  design <- design_continuous(rule, n_t = 10, ref_c = 0)
  truth <- data.frame(mean_t = c(0, 0.5, 1), sd_t = 1)
  updates <- 0
  # 3 scenarios, one criterion of 50 draws: chunks of 50 trials.
  withr::with_options(list(Corvantelis.chunk_draws = 50 * 3 * 50, progressr.enable = TRUE), {
    set.seed(12)
    chunked <- withCallingHandlers(oc_continuous(design, truth$mean_t, truth$sd_t, n_sim = 300),
                                   progression = function(p) {
      if (identical(p$type, "update")) updates <<- updates + 1
    })
  })
  counts <- Reduce(`+`, lapply(1:6, function(k) {
    in_chunk_stream(12, k, continuous_oc_chunk(50, design, truth))
  }))
  expect_identical(chunked$p_go, as.vector(counts[, "go"]) / 300)
  expect_identical(chunked$p_no_go, as.vector(counts[, "no_go"]) / 300)
  expect_identical(updates, 6)
})

test_that("single-arm OC agree with the noncentral t power of the same rule", {
  # Reference prior: P(mu > theta) >= gamma exactly when the one-sample t
  # statistic for theta reaches qt(gamma, n - 1).
  rule <- decision_rule(go_theta = 0.5, go_prob = 0.9, no_go_theta = 0.5, no_go_prob = 0.8)
  n <- 15
  design <- design_continuous(rule, n_t = n, ref_c = 0)
  mu <- c(0, 0.5, 1, 1.5)
  set.seed(13)
  got <- oc_continuous(design, mean_t = mu, sd_t = 1.2, n_sim = 5000)
  ncp <- (mu - 0.5) * sqrt(n) / 1.2
  go <- pt(qt(0.9, n - 1), n - 1, ncp, lower.tail = FALSE)
  no_go <- pt(-qt(0.8, n - 1), n - 1, ncp)
  expect_true(all(abs(got$p_go - go) < 4 * sqrt(go * (1 - go) / 5000) + 1e-3))
  expect_true(all(abs(got$p_no_go - no_go) < 4 * sqrt(no_go * (1 - no_go) / 5000) + 1e-3))
})

test_that("two continuous endpoints: a one-endpoint criterion has the t power", {
  # Under the bivariate reference prior the mean of endpoint 1 has a t
  # posterior with n - 2 degrees of freedom and scale sqrt(S11 / (n (n - 2))).
  rule <- decision_rule2(go_theta = c(0.4, NA), go_prob = 0.8)
  n <- 12
  design <- design_continuous2(rule, n_t = n, ref_c = c(0, 0))
  mu <- c(0, 0.5, 1)
  sd1 <- 1.1
  set.seed(14)
  got <- oc_continuous2(design, mean_t = cbind(mu, 0.2), cov_t = c(sd1^2, 0.3, 0.8),
                        n_sim = 4000)
  critical <- qt(0.8, n - 2) * sqrt((n - 1) / (n - 2))
  go <- pt(critical, n - 1, (mu - 0.4) * sqrt(n) / sd1, lower.tail = FALSE)
  expect_true(all(abs(got$p_go - go) < 4 * sqrt(go * (1 - go) / 4000) + 1e-3))
  expect_equal(got$effect1, mu)
  expect_equal(got$cor_t, rep(0.3 / (sd1 * sqrt(0.8)), 3))
})

test_that("two continuous endpoints: joint criteria agree with plain-R trials", {
  skip_if_not_installed("mvtnorm")
  rule <- decision_rule2(go_theta = c(0.3, 0.4), go_prob = 0.6, no_go_theta = c(0, 0.6),
                         no_go_prob = 0.7, direction = c("higher", "lower"))
  n <- 10
  design <- design_continuous2(rule, n_t = n, ref_c = c(0, 0))
  mean <- c(0.7, 0.2)
  cov <- matrix(c(1, -0.5, -0.5, 1.2), 2)
  n_sim <- 1500
  set.seed(15)
  got <- oc_continuous2(design, mean_t = mean, cov_t = cov, n_sim = n_sim)

  # Independent trials: patient-level data, the textbook bivariate t
  # posterior and mvtnorm's distribution function.
  set.seed(16)
  joint <- function(lower, upper, location, scale) {
    mvtnorm::pmvt(lower = lower - location, upper = upper - location, df = n - 2,
                  sigma = scale, abseps = 1e-5)
  }
  decisions <- replicate(n_sim, {
    y <- mvtnorm::rmvnorm(n, mean, cov)
    location <- colMeans(y)
    scale <- (n - 1) * cov(y) / (n * (n - 2))
    go <- joint(c(0.3, -Inf), c(Inf, 0.4), location, scale) >= 0.6
    no_go <- 1 - joint(c(0, -Inf), c(Inf, 0.6), location, scale) >= 0.7
    if (go && !no_go) "Go" else if (no_go && !go) "No-Go" else "Consider"
  })
  for (outcome in c("Go", "No-Go")) {
    plain <- mean(decisions == outcome)
    ours <- if (outcome == "Go") got$p_go else got$p_no_go
    expect_lt(abs(ours - plain), 4 * sqrt(2 * max(plain * (1 - plain), 0.01) / n_sim))
  }
})

test_that("continuous OC check their designs and truths", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  two <- design_continuous(rule, n_t = 10)
  rule2 <- decision_rule2(go_theta = c(0, 0), go_prob = 0.9)
  two2 <- design_continuous2(rule2, n_t = 8)
  cases <- list(
    list(quote(oc_continuous(two, 1, 1)), "combination"),
    list(quote(oc_continuous(two, 1, 0, 0)), "argument"),
    list(quote(oc_continuous(two, 1, 1, 0, n_sim = 0)), "argument"),
    list(quote(design_continuous(rule, n_t = 1)), "argument"),
    list(quote(design_continuous2(rule2, n_t = 6)), "argument"),
    list(quote(oc_continuous2(two2, c(0, 0), c(1, 2, 1), c(0, 0))), "argument"),
    list(quote(oc_continuous2(two2, rbind(c(0, 0), c(1, 0)), c(1, 0, 1), c(0, 0),
                              rbind(c(1, 0, 1), c(1, 0, 1), c(1, 0, 1)))), "length")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})
