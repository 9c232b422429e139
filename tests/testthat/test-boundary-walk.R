# The decision boundary walked in compiled code must be the boundary that
# the R walk finds point by point, with the same probabilities.

# Designs drawn over the realistic domain: one or two arms, both directions,
# one or two Go criteria with thresholds of both signs, with and without
# No-Go criteria, vague priors (all or no responders leave shapes near 0),
# unequal arms.
random_binary_designs <- function(count, seed) {
  withr::with_seed(seed, lapply(seq_len(count), function(i) {
    priors <- list(c(1, 1), c(0.5, 0.5), c(0.01, 0.01), c(0.005, 0.005), c(2, 8), c(6, 2))
    prior <- sample(priors, 2, replace = TRUE)
    go_theta <- sort(round(runif(sample(1:2, 1), -0.3, 0.3), 2))
    no_go <- if (runif(1) < 0.6) list(theta = round(runif(1, -0.3, 0.3), 2),
                                      prob = round(runif(1, 0.3, 0.99), 2))
    # Random rules often let Go and No-Go collide, on purpose.
    rule <- suppressWarnings(
      decision_rule(go_theta, round(runif(length(go_theta), 0.3, 0.99), 2),
                    no_go_theta = no_go$theta, no_go_prob = no_go$prob,
                    direction = sample(c("higher", "lower"), 1)),
      classes = "corvantelis_warning_conflict")
    if (runif(1) < 0.3) {
      design_binary(rule, n_t = sample(1:40, 1), prior_t = prior[[1]],
                    ref_c = round(runif(1, 0.02, 0.95), 2))
    } else {
      design_binary(rule, n_t = sample(1:40, 1), n_c = sample(1:40, 1), prior_t = prior[[1]],
                    prior_c = prior[[2]])
    }
  }))
}

test_that("the compiled walk finds the R walk's boundary", {
  designs <- c(random_binary_designs(40, 22), list(
    # Go probability levels of 1 and of 0.5 at theta 0 (ties of equal arms).
    design_binary(decision_rule(go_theta = 0, go_prob = 1, no_go_theta = 0, no_go_prob = 0.5),
                  n_t = 30, prior_t = c(0.005, 0.005)),
    design_binary(decision_rule(go_theta = c(-0.1, 0.2), go_prob = c(0.95, 0.3)), n_t = 60,
                  n_c = 25),
    design_binary(decision_rule(go_theta = 0.1, go_prob = 0.8, no_go_theta = 0.1,
                                no_go_prob = 0.8, direction = "lower"),
                  n_t = 35, ref_c = 0.99, prior_t = c(0.01, 0.01))))
  for (i in seq_along(designs)) {
    d <- designs[[i]]
    crit <- rule_criteria(d$rule)
    for (kind in c("go", "no_go")) {
      set <- crit[crit$kind == kind, ]
      if (nrow(set) == 0) next
      up <- (kind == "go") == (d$rule$direction == "higher")
      expected <- without_qbeta_warnings(walk_criteria(d, set, up, compiled = FALSE))
      got <- without_qbeta_warnings(walk_criteria(d, set, up))
      expect_identical(got, expected, info = paste(i, d$label, kind))
    }
  }
})

test_that("a bracketed walk over a window finds the R walk's boundary", {
  # The sample-size search brackets each critical count by the smaller
  # design's: between its count at x_c - d and its count at x_c, plus 1.
  rule <- decision_rule(go_theta = c(0, 0.12), go_prob = c(0.85, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.7)
  crit <- rule_criteria(rule)
  for (prior in list(c(1, 1), c(0.01, 0.01))) {
    small <- design_binary(rule, n_t = 29, n_c = 27, prior_t = prior)
    large <- design_binary(rule, n_t = 30, n_c = 29, prior_t = prior)
    x_c <- 6:24
    for (kind in c("go", "no_go")) {
      set <- crit[crit$kind == kind, ]
      up <- kind == "go"
      before <- walk_criteria(small, set, up)
      lower <- before[x_c - 2 + 1]
      upper <- before[x_c + 1] + 1L
      # Some counts without a bracket, so that both ways are walked.
      upper[c(3, 10)] <- NA
      got <- walk_criteria(large, set, up, x_c, lower, upper)
      r_walk <- walk_criteria(large, set, up, x_c, lower, upper, compiled = FALSE)
      expect_identical(got, r_walk)
      expect_identical(got, walk_criteria(large, set, up)[x_c + 1])
    }
  }
})

test_that("a walk costs at most n_t + n_c + 2 probabilities per criterion", {
  rule <- decision_rule(go_theta = 0.1, go_prob = 0.8)
  for (sizes in list(c(40, 40), c(25, 70), c(70, 25))) {
    design <- design_binary(rule, n_t = sizes[1], n_c = sizes[2])
    walked <- walk_criteria(design, rule_criteria(rule), TRUE, probes = TRUE)
    probes <- attr(walked, "probes")
    expect_lte(nrow(probes), sum(sizes) + 2)
    # The probes are the walk itself: along it neither count goes down.
    expect_true(all(diff(probes[, 2]) >= 0))
    # Starting above control count 0, the first count is found by bisection.
    from_ten <- walk_criteria(design, rule_criteria(rule), TRUE, x_c = 10:sizes[2])
    expect_identical(from_ten, walked[-(1:10)])
  }
})

test_that("the walk refuses counts it cannot walk", {
  walk <- function(n_t) {
    call_routine("cpp_betadiff_boundary", 0, 1L, 0.8, c(1, 1, 1, 1), n_t, 5L, 0:5,
                 rep(NA_integer_, 6), rep(NA_integer_, 6), 1L, numeric(0))
  }
  for (n_t in list(-1L, NA_integer_, 2147483647L)) {
    expect_error(walk(n_t), "n_t and n_c must be counts from 0 to 1e8")
  }
})
