# Exact binary operating characteristics: the decision boundary and its
# binomial sums must equal plain-R enumeration of every outcome.

# Plain R: the posterior probability of every criterion for every outcome,
# the decision written out, and the binomial probability of each outcome.
brute_force_oc <- function(rule, n_t, n_c, prior_t, prior_c, ref_c, p_t, p_c) {
  two_arm <- is.null(ref_c)
  outcomes <- expand.grid(x_t = 0:n_t, x_c = if (two_arm) 0:n_c else NA)
  better_prob <- function(theta, x_t, x_c, upper) {
    a_t <- prior_t[1] + x_t
    b_t <- prior_t[2] + n_t - x_t
    if (!two_arm) return(pbeta(ref_c + theta, a_t, b_t, lower.tail = !upper))
    p <- pbetadiff(theta, a_t, b_t, prior_c[1] + x_c, prior_c[2] + n_c - x_c)
    if (upper) p else 1 - p
  }
  higher <- rule$direction == "higher"
  decision <- character(nrow(outcomes))
  conflict <- logical(nrow(outcomes))
  for (i in seq_len(nrow(outcomes))) {
    x <- outcomes[i, ]
    go <- all(mapply(function(theta, prob) better_prob(theta, x$x_t, x$x_c, higher) >= prob,
                     rule$go$theta, rule$go$prob))
    no_go <- if (is.null(rule$no_go)) !go else {
      all(mapply(function(theta, prob) better_prob(theta, x$x_t, x$x_c, !higher) >= prob,
                 rule$no_go$theta, rule$no_go$prob))
    }
    decision[i] <- if (go && !no_go) "Go" else if (no_go && !go) "No-Go" else "Consider"
    conflict[i] <- go && no_go
  }
  t(vapply(seq_along(p_t), function(s) {
    weight <- dbinom(outcomes$x_t, n_t, p_t[s]) *
      if (two_arm) dbinom(outcomes$x_c, n_c, p_c[s]) else 1
    c(p_go = sum(weight[decision == "Go"]), p_consider = sum(weight[decision == "Consider"]),
      p_no_go = sum(weight[decision == "No-Go"]), p_conflict = sum(weight[conflict]))
  }, numeric(4)))
}

binary_cases <- list(
  dual_with_no_go = list(
    rule = decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                         no_go_prob = 0.9),
    n_t = 14, n_c = 11, prior_t = c(1, 1), prior_c = c(1, 1), ref_c = NULL),
  toxicity_lower_is_better = list(
    rule = decision_rule(go_theta = 0.1, go_prob = 0.7, no_go_theta = 0.1, no_go_prob = 0.8,
                         direction = "lower"),
    n_t = 9, n_c = 13, prior_t = c(0.5, 0.5), prior_c = c(2, 5), ref_c = NULL),
  single_criterion = list(
    rule = decision_rule(go_theta = 0, go_prob = 0.95),
    n_t = 12, n_c = 12, prior_t = c(0.01, 0.01), prior_c = c(0.01, 0.01), ref_c = NULL),
  # Sure the effect is positive and sure it is below 0.3: Go and No-Go collide.
  colliding = list(
    rule = colliding(decision_rule(go_theta = 0, go_prob = 0.7, no_go_theta = 0.3, no_go_prob = 0.7)),
    n_t = 15, n_c = 15, prior_t = c(1, 1), prior_c = c(1, 1), ref_c = NULL),
  single_arm = list(
    rule = decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                         no_go_prob = 0.8),
    n_t = 25, n_c = NULL, prior_t = c(1, 1), prior_c = NULL, ref_c = 0.2),
  single_arm_lower = list(
    rule = decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0.05, no_go_prob = 0.6,
                         direction = "lower"),
    n_t = 20, n_c = NULL, prior_t = c(0.5, 0.5), prior_c = NULL, ref_c = 0.3)
)

test_that("exact OC equal plain-R enumeration of every outcome", {
  p_t <- c(0.05, 0.2, 0.35, 0.5, 0.7, 0.97)
  p_c <- c(0.9, 0.2, 0.25, 0.3, 0.3, 0.02)
  for (name in names(binary_cases)) {
    k <- binary_cases[[name]]
    design <- do.call(design_binary, k[c("rule", "n_t", "n_c", "prior_t", "prior_c", "ref_c")])
    got <- without_qbeta_warnings(oc_binary(design, p_t, if (design$two_arm) p_c))
    expected <- without_qbeta_warnings(
      with(k, brute_force_oc(rule, n_t, n_c, prior_t, prior_c, ref_c, p_t, p_c)))
    for (col in colnames(expected)) {
      # Relative agreement, also for probabilities far below 1e-10.
      expect_equal(got[[col]], unname(expected[, col]), tolerance = 1e-10, info = name)
      small <- expected[, col] > 0 & expected[, col] < 1e-6
      expect_equal(got[[col]][small], unname(expected[small, col]), tolerance = 1e-8,
                   info = paste(name, col, "small"))
    }
    expect_equal(got$p_go + got$p_consider + got$p_no_go, rep(1, 6), tolerance = 1e-14)
    expect_true(all(is.na(got$se_go)))
  }
  colliding <- oc_binary(do.call(design_binary, binary_cases$colliding[1:5]), 0.55, 0.4)
  expect_gt(colliding$p_conflict, 0.05)
})

test_that("the boundary gives the decision of every outcome", {
  for (name in names(binary_cases)) {
    k <- binary_cases[[name]]
    design <- do.call(design_binary, k[c("rule", "n_t", "n_c", "prior_t", "prior_c", "ref_c")])
    grid <- without_qbeta_warnings(boundary_plot_data(design))
    direct <- without_qbeta_warnings(
      if (design$two_arm) decide_binary(design, grid$x_t, k$n_t, grid$x_c, k$n_c)
      else decide_binary(design, grid$x_t, k$n_t))
    expect_identical(grid$decision, direct$decision, info = name)
  }
  boundary <- boundary_binary(do.call(design_binary, binary_cases$dual_with_no_go[1:5]))
  expect_identical(boundary$x_c, 0:11)
  expect_true(all(diff(boundary$go) >= 0) && all(diff(boundary$no_go) >= 0))
})

test_that("oc_binary() checks its design and truths", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  two <- design_binary(rule, n_t = 10)
  one <- design_binary(rule, n_t = 10, ref_c = 0.3)
  cases <- list(
    list(quote(oc_binary(two, 0.3)), "combination"),
    list(quote(oc_binary(one, 0.3, 0.2)), "combination"),
    list(quote(oc_binary(two, 1.2, 0.3)), "argument"),
    list(quote(oc_binary(rule, 0.3, 0.3)), "argument"),
    list(quote(oc_binary(two, c(0.3, 0.4), c(0.1, 0.2, 0.3))), "length")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("OC tables print and summarise like a design report", {
  rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.9)
  oc <- oc_binary(design_binary(rule, n_t = 40), p_t = c(0.2, 0.3, 0.45), p_c = 0.2)
  expect_snapshot({
    oc
    summary(oc)
  })
})

test_that("OC tables print after any selection, as a plain data frame once a column is gone", {
  rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.9)
  design <- design_binary(rule, n_t = 40)
  oc <- rbind(oc_binary(design, p_t = c(0.2, 0.3, 0.45), p_c = 0.2),
              oc_binary(design_binary(rule, n_t = 60), p_t = 0.3, p_c = 0.2))
  whole <- list(rows = oc[oc$p_go > 0.1, ], one_design = subset(oc, design == "n = 60/60"),
                truth_dropped = oc[, names(oc) != "p_c"], reordered = oc[4:1, ])
  for (name in names(whole)) {
    expect_s3_class(whole[[name]], "corvantelis_oc")
    printed <- capture.output(print(whole[[name]]), print(summary(whole[[name]])))
    expect_identical(sum(grepl("design \"n = ", printed)),
                     2L * length(unique(whole[[name]]$design)), info = name)
  }
  cut <- list(issue = oc[, c("p_t", "p_go")], subset = subset(oc, select = -se_go),
              no_effect = oc[, names(oc) != "effect"], no_design = oc[, -1])
  for (name in names(cut)) {
    expect_identical(class(cut[[name]]), "data.frame", info = name)
    expect_null(attr(cut[[name]], "designs"))
    expect_output(print(cut[[name]]), info = name)
  }
  # Removed in place, or a label no design has: the printers find it out.
  removed <- oc
  removed$p_no_go <- NULL
  relabelled <- oc
  relabelled$design[1] <- "other"
  for (table in list(removed, relabelled)) {
    plain <- capture.output(print(structure(table, class = "data.frame")))
    expect_identical(capture.output(print(table)), plain)
    expect_identical(capture.output(print(summary(table))), plain)
  }
})
