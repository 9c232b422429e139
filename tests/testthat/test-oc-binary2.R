# Two binary endpoints: simulated operating characteristics against the
# exact binary OC (a rule on endpoint 1 alone) and against enumeration of
# every multinomial outcome (a joint rule).

test_that("a rule on endpoint 1 alone reproduces the exact binary OC", {
  # Dirichlet(0.5, 0.5, 0.5, 0.5) priors have Beta(1, 1) margins, so the
  # endpoint-1 criteria are those of a binary design with uniform priors.
  go <- c(0.05, 0.1)
  rule2 <- decision_rule2(go_theta = cbind(go, NA), go_prob = c(0.8, 0.5),
                          no_go_theta = c(0.1, NA), no_go_prob = 0.7)
  rule <- decision_rule(go_theta = go, go_prob = c(0.8, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.7)
  n_sim <- 3000
  design2 <- design_binary2(rule2, n_t = 15, n_c = 12, n_mc = 20000)
  p1_t <- c(0.2, 0.4, 0.6)
  set.seed(31)
  got <- oc_binary2(design2, probs_t = binary2_cells(p1_t, 0.3, cor = 0.2),
                    probs_c = binary2_cells(0.25, 0.2, cor = -0.1), n_sim = n_sim)
  exact <- oc_binary(design_binary(rule, n_t = 15, n_c = 12), p_t = p1_t, p_c = 0.25)
  for (col in c("p_go", "p_consider", "p_no_go")) {
    p <- exact[[col]]
    # Monte Carlo error of the trials, plus a little for decisions that the
    # posterior draws may flip near a threshold.
    expect_true(all(abs(got[[col]] - p) < 4 * sqrt(p * (1 - p) / n_sim) + 0.005), info = col)
  }
  expect_equal(got$effect1, p1_t - 0.25)
  expect_equal(got$cor_t, rep(0.2, 3))
})

test_that("joint criteria agree with every multinomial outcome enumerated", {
  rule <- decision_rule2(go_theta = c(0.1, 0.1), go_prob = 0.6, no_go_theta = c(0, 0.2),
                         no_go_prob = 0.6, direction = c("higher", "lower"))
  n <- 8
  ref <- c(0.3, 0.3)
  design <- design_binary2(rule, n_t = n, ref_c = ref, n_mc = 20000)
  cells <- binary2_cells(0.55, 0.25, cor = 0.3)
  n_sim <- 3000
  set.seed(32)
  got <- oc_binary2(design, probs_t = cells, n_sim = n_sim)

  outcomes <- expand.grid(a = 0:n, b = 0:n, c = 0:n)
  outcomes <- as.matrix(outcomes[rowSums(outcomes) <= n, ])
  outcomes <- cbind(outcomes, n - rowSums(outcomes))
  weight <- apply(outcomes, 1, dmultinom, size = n, prob = cells)
  set.seed(33)
  decided <- decide_binary2(design, outcomes, n_mc = 20000)$decision
  for (level in c("Go", "No-Go")) {
    p <- sum(weight[decided == level])
    ours <- if (level == "Go") got$p_go else got$p_no_go
    expect_lt(abs(ours - p), 4 * sqrt(p * (1 - p) / n_sim) + 0.005)
  }
})

test_that("multinomial counts by inversion have the multinomial law", {
  set.seed(34)
  cells <- c(0.1, 0.2, 0.3, 0.4)
  u <- matrix(runif(3 * 20000), nrow = 3)
  counts <- Corvantelis:::multinomial_by_inversion(u, 10, matrix(cells, 20000, 4, byrow = TRUE))
  expect_true(all(rowSums(counts) == 10))
  expect_true(all(abs(colMeans(counts) - 10 * cells) < 4 * sqrt(10 * cells * (1 - cells) / 20000)))
  # Covariance of two cells: -n p_i p_j.
  expect_lt(abs(cov(counts[, 1], counts[, 4]) + 10 * 0.1 * 0.4), 0.03)
  # Zero cells and a certain cell.
  fixed <- Corvantelis:::multinomial_by_inversion(u[, 1:5], 7, matrix(c(0, 0, 1, 0), 5, 4, byrow = TRUE))
  expect_true(all(fixed[, 3] == 7))
})

test_that("joint cells follow the margins and the correlation", {
  cells <- binary2_cells(p1 = c(0.3, 0.6), p2 = 0.4, cor = c(0, 0.25))
  expect_equal(rowSums(cells), c(1, 1))
  expect_equal(cells[, "yes/no"] + cells[, "yes/yes"], c(0.3, 0.6))
  expect_equal(cells[, "no/yes"] + cells[, "yes/yes"], c(0.4, 0.4))
  expect_equal(unname(cells[, "yes/yes"]), c(0.12, 0.24 + 0.25 * 0.24))
  design <- design_binary2(decision_rule2(go_theta = c(0, 0), go_prob = 0.5), n_t = 5,
                           n_mc = 64)
  cases <- list(
    list(quote(binary2_cells(0.1, 0.9, cor = 0.9)), "argument"),
    list(quote(oc_binary2(design, c(0.2, 0.2, 0.2, 0.2), c(0.25, 0.25, 0.25, 0.25))),
         "argument"),
    list(quote(oc_binary2(design, c(0.25, 0.25, 0.25, 0.25))), "combination")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})
