# Binary designs whose boundary is given in counts (count_rule()): the exact
# OC of published designs, from plain-R binomial sums and against the
# published tables; two arms against a double binomial sum; the posterior
# probabilities reported at the counts.

# Simon's two-stage design in plain R: stop after n1 patients if at most r1
# respond, reject H0 (Go) if more than r of n respond.
simon_reference <- function(r1, n1, r, n, p) {
  x1 <- (r1 + 1):n1
  pet <- pbinom(r1, n1, p)
  reject <- vapply(p, function(q) {
    sum(dbinom(x1, n1, q) * pbinom(r - x1, n - n1, q, lower.tail = FALSE))
  }, 0)
  list(pet = pet, reject = reject, en = n1 + (1 - pet) * (n - n1))
}

simon_design <- function(r1, n1, r, n, label) {
  final <- design_binary(count_rule(no_go = r), n_t = n, ref_c = 0.1, label = label)
  design_looks(final, n_t = n1, futility = count_rule(no_go = r1))
}

test_that("Simon's designs have the exact and the published operating characteristics", {
  # p0 = 0.1, p1 = 0.3, alpha = 0.05, power 0.8 (Simon 1989, Table 1):
  # r1/n1, r/n, and at p0 the type I error, the early stop and the expected
  # patients; at p1 the power.
  published <- data.frame(name = c("optimal", "minimax"), r1 = 1, n1 = c(10, 15), r = 5,
                          n = c(29, 25), alpha = c(0.047, 0.033), pet = c(0.736, 0.549),
                          en = c(15.0, 19.5))
  p <- c(0.1, 0.3, 0.02, 0.6)
  for (i in seq_len(nrow(published))) {
    d <- published[i, ]
    oc <- oc(simon_design(d$r1, d$n1, d$r, d$n, d$name), p_t = p)
    ref <- simon_reference(d$r1, d$n1, d$r, d$n, p)
    expect_lt(max(abs(oc$p_go - ref$reject)), 1e-12, label = d$name)
    expect_lt(max(abs(oc$p_futility_1 - ref$pet)), 1e-12, label = d$name)
    expect_lt(max(abs(oc$expected_n - ref$en)), 1e-10, label = d$name)
    # Go and No-Go only: the counts leave no Consider.
    expect_equal(oc$p_consider, rep(0, 4))
    expect_equal(round(oc$p_go[1], 3), d$alpha, label = d$name)
    expect_gte(oc$p_go[2], 0.8)
    expect_equal(round(oc$p_futility_1[1], 3), d$pet, label = d$name)
    expect_equal(round(oc$expected_n[1], 1), d$en, label = d$name)
  }
  # The protocol's boundaries read back as given.
  b <- boundary_looks(simon_design(1, 10, 5, 29, "optimal"))
  expect_equal(b$futility, c(1L, 5L))
  expect_equal(b$efficacy, c(11L, 6L))
})

test_that("two-arm counts per control count give the double binomial sum", {
  n_t <- 20
  n_c <- 15
  go <- pmin(0:n_c + 4, n_t + 1)
  cases <- list(higher = list(rule = count_rule(go = go, no_go = go - 3),
                              decide = function(x_t, x_c) {
                                if (x_t >= go[x_c + 1]) 1 else if (x_t <= go[x_c + 1] - 3) 3 else 2
                              }),
                # Toxicity: fewer events are better; Go up to a count, No-Go from one.
                lower = list(rule = count_rule(go = pmax(0:n_c - 2, -1), no_go = 0:n_c + 2,
                                               direction = "lower"),
                             decide = function(x_t, x_c) {
                               if (x_t <= x_c - 2) 1 else if (x_t >= x_c + 2) 3 else 2
                             }))
  truths <- expand.grid(p_t = c(0.05, 0.3, 0.6), p_c = c(0.1, 0.4))
  for (name in names(cases)) {
    case <- cases[[name]]
    design <- design_binary(case$rule, n_t = n_t, n_c = n_c)
    oc <- oc_binary(design, truths$p_t, truths$p_c)
    expected <- t(mapply(function(p_t, p_c) {
      sums <- c(0, 0, 0)
      for (x_c in 0:n_c) for (x_t in 0:n_t) {
        k <- case$decide(x_t, x_c)
        sums[k] <- sums[k] + dbinom(x_t, n_t, p_t) * dbinom(x_c, n_c, p_c)
      }
      sums
    }, truths$p_t, truths$p_c))
    expect_lt(max(abs(cbind(oc$p_go, oc$p_consider, oc$p_no_go) - expected)), 1e-12,
              label = name)
    # decide() on every outcome agrees with the boundary.
    grid <- expand.grid(x_t = 0:n_t, x_c = 0:n_c)
    decided <- decide(design, x_t = grid$x_t, n_t = n_t, x_c = grid$x_c, n_c = n_c)
    expect_equal(as.integer(decided$decision),
                 c(1L, 2L, 3L)[mapply(case$decide, grid$x_t, grid$x_c)], label = name)
  }
})

test_that("the posterior probabilities at the counts are those of the design's priors", {
  single <- design_binary(count_rule(no_go = 5), n_t = 29, ref_c = 0.1, prior_t = c(0.5, 0.5))
  b <- boundary_binary(single)
  expect_equal(b$prob_go, pbeta(0.1, 0.5 + 6, 0.5 + 23, lower.tail = FALSE), tolerance = 1e-14)
  expect_equal(b$prob_no_go, pbeta(0.1, 0.5 + 5, 0.5 + 24, lower.tail = FALSE),
               tolerance = 1e-14)
  expect_equal(decide(single, x_t = 6, n_t = 29)$prob, b$prob_go)
  # Two arms, theta = 0.1, Beta(1, 2) on each arm: P(p_t - p_c > 0.1) by
  # integration at each count;
  # where Go never happens, NA.
  two <- design_binary(count_rule(go = c(3, 5, 7, 9, 11, 11), theta = 0.1), n_t = 10, n_c = 5,
                       prior_t = c(1, 2))
  b <- boundary_binary(two)
  by_integral <- function(x_t, x_c) {
    integrate(function(q) dbeta(q, 1 + x_c, 2 + 5 - x_c) *
                pbeta(q + 0.1, 1 + x_t, 2 + 10 - x_t, lower.tail = FALSE),
              0, 1, rel.tol = 1e-12)$value
  }
  expect_equal(b$prob_go[1:4], mapply(by_integral, c(3, 5, 7, 9), 0:3), tolerance = 1e-9)
  expect_equal(b$prob_go[5:6], c(NA_real_, NA_real_))
  expect_equal(b$prob_no_go[1:5], mapply(by_integral, c(2, 4, 6, 8, 10), 0:4), tolerance = 1e-9)
})

test_that("a count design sits beside a Bayesian one in tables, summaries and plots", {
  counts <- design_binary(count_rule(no_go = 5), n_t = 29, ref_c = 0.1, label = "counts")
  bayes <- design_binary(decision_rule(go_theta = 0, go_prob = 0.95), n_t = 29, ref_c = 0.1,
                         label = "Bayes")
  both <- rbind(oc(counts, p_t = c(0.1, 0.3)), oc(bayes, p_t = c(0.1, 0.3)))
  expect_equal(both$design, rep(c("counts", "Bayes"), each = 2))
  data <- oc_plot_data(both)
  expect_setequal(as.character(unique(data$design)), c("counts", "Bayes"))
  expect_output(print(summary(both)), "x_t <= 5")
  # Go from 6 of 29 is the Bayesian rule with P(p_t > 0.1) at least 0.974:
  # both give the same OC.
  same <- design_binary(decision_rule(go_theta = 0, go_prob = 0.97), n_t = 29, ref_c = 0.1)
  expect_equal(oc(same, p_t = c(0.1, 0.3))$p_go, both$p_go[1:2], tolerance = 1e-14)
  expect_match(summary(counts)$sections[["Decision boundary"]][[4]], "0.974")
})

test_that("count rules are refused where they do not fit", {
  two <- design_binary(count_rule(go = 0:15 + 4), n_t = 20, n_c = 15)
  expect_error(design_binary(count_rule(go = 1:3), n_t = 20, n_c = 15),
               class = "corvantelis_error_length")
  expect_error(design_binary(count_rule(go = 22), n_t = 20, ref_c = 0.2),
               class = "corvantelis_error_argument")
  expect_error(design_binary(count_rule(go = 5, no_go = 5), n_t = 20, ref_c = 0.2),
               class = "corvantelis_error_combination")
  expect_error(count_rule(), class = "corvantelis_error_missing")
  expect_error(count_rule(go = 2.5), class = "corvantelis_error_argument")
  expect_error(design_looks(two, n_t = 10, n_c = 8, futility = count_rule(no_go = 0:3)),
               class = "corvantelis_error_length")
  expect_error(design_looks(two, n_t = 10, n_c = 8, efficacy = count_rule(no_go = 2)),
               class = "corvantelis_error_combination")
  expect_error(design_looks(two, n_t = 10, n_c = 8, futility = count_rule(go = 2)),
               class = "corvantelis_error_combination")
  expect_error(design_continuous(count_rule(go = 3), n_t = 20),
               class = "corvantelis_error_argument")
  expect_error(sample_size(two, oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.2)),
               class = "corvantelis_error_combination")
  # Data of another control size than the counts are given for: named by n_c.
  expect_error(decide(two, x_t = c(3, 12), n_t = 20, x_c = 5, n_c = 1e6),
               "`n_c` is 1000000, but the design's count rule", fixed = TRUE,
               class = "corvantelis_error_argument")
  expect_identical(decide(two, x_t = c(3, 12), x_c = 5)$decision,
                   decide(two, x_t = c(3, 12), n_t = 20, x_c = 5, n_c = 15)$decision)
  # Counts at a look hold for its size too.
  bayes <- design_binary(decision_rule(go_theta = 0, go_prob = 0.9), n_t = 29, ref_c = 0.1)
  looks <- design_looks(bayes, n_t = 10, futility = count_rule(no_go = 1))
  expect_error(sample_size(looks, oc_target("go", at_least = 0.8, p_t = 0.3)),
               class = "corvantelis_error_combination")
})
