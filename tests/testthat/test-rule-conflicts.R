# When Go and No-Go can hold at once: the condition against its closed
# form on one endpoint, against conflicts found in operating
# characteristics and on data, and against posteriors built to meet both.

rule_conflict <- Corvantelis:::rule_conflict

# The closed form on one endpoint: Go and No-Go can hold at once unless a
# Go criterion and a No-Go criterion exclude each other, the No-Go
# threshold being no better than the Go threshold and the probabilities
# adding to more than 1.
conflict_by_pairs <- function(rule) {
  if (is.null(rule$no_go)) return(FALSE)
  pairs <- expand.grid(j = seq_len(nrow(rule$go)), k = seq_len(nrow(rule$no_go)))
  g <- rule$go$theta[pairs$j]
  n <- rule$no_go$theta[pairs$k]
  no_better <- if (rule$direction == "higher") n <= g else n >= g
  !any(no_better & rule$go$prob[pairs$j] + rule$no_go$prob[pairs$k] > 1)
}

rule_text <- function(rule) paste(utils::capture.output(print(rule)), collapse = " ")

# Every rule of one criterion each on a grid of thresholds and
# probabilities, in both directions.
single_pair_rules <- function() {
  grid <- expand.grid(go_theta = c(0, 0.1, 0.2), go_prob = c(0.3, 0.6, 0.9),
                      no_go_theta = c(0, 0.1, 0.2), no_go_prob = c(0.3, 0.6, 0.9),
                      direction = c("higher", "lower"), stringsAsFactors = FALSE)
  lapply(seq_len(nrow(grid)), function(i) {
    quiet_rule(with(grid[i, ], decision_rule(go_theta, go_prob, no_go_theta, no_go_prob,
                                             direction = direction)))
  })
}

test_that("on one endpoint the condition is the closed form, with a witness that meets every criterion", {
  set.seed(11)
  thresholds <- c(-0.1, 0, 0.1, 0.2)
  probs <- c(0.2, 0.3, 0.5, 0.7, 0.8, 0.95)
  for (i in 1:300) {
    n_go <- sample(1:2, 1)
    n_no_go <- sample(1:2, 1)
    rule <- quiet_rule(decision_rule(go_theta = sample(thresholds, n_go),
                                     go_prob = sample(probs, n_go),
                                     no_go_theta = sample(thresholds, n_no_go),
                                     no_go_prob = sample(probs, n_no_go),
                                     direction = sample(c("higher", "lower"), 1)))
    conflict <- rule_conflict(rule)
    expect_identical(!is.null(conflict), conflict_by_pairs(rule), label = rule_text(rule))
    # decision_rule() warns exactly when they can collide.
    expect_identical(attr(rule, "warned"), conflict_by_pairs(rule), label = rule_text(rule))
    if (!is.null(conflict)) expect_true(all(conflict$witness >= conflict$prob - 1e-9))
  }
  expect_null(rule_conflict(decision_rule(go_theta = 0, go_prob = 0.5)))
})

test_that("the issue's rule warns that it conflicts, and its operating characteristics show it", {
  expect_warning(decision_rule(go_theta = 0.1, go_prob = 0.3, no_go_theta = 0.1, no_go_prob = 0.3),
                 class = "corvantelis_warning_conflict")
  expect_snapshot(rule <- decision_rule(go_theta = 0.1, go_prob = 0.3, no_go_theta = 0.1,
                                        no_go_prob = 0.3))
  conflict <- rule_conflict(rule)
  expect_identical(conflict$witness, c(0.5, 0.5))
  oc <- oc_binary(design_binary(rule, n_t = 20), p_t = c(0.3, 0.4, 0.5), p_c = 0.3)
  expect_true(all(oc$p_conflict > 0.05))
  expect_no_warning(decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
                                  no_go_theta = 0.15, no_go_prob = 0.9))
})

test_that("every conflict that binary operating characteristics find is predicted", {
  designs <- list(two_arm = function(rule) design_binary(rule, n_t = 12),
                  single_arm = function(rule) design_binary(rule, n_t = 15, ref_c = 0.3,
                                                            prior_t = c(0.5, 0.5)))
  found <- predicted <- logical(0)
  for (rule in single_pair_rules()) {
    for (design in designs) {
      oc <- oc_binary(design(rule), p_t = c(0.2, 0.4, 0.6), p_c = if (design(rule)$two_arm) 0.4)
      found <- c(found, any(oc$p_conflict > 0))
      predicted <- c(predicted, !is.null(rule_conflict(rule)))
    }
  }
  # Conflicts are found, and never where the condition rules them out.
  expect_gt(sum(found), 50)
  expect_false(any(found & !predicted))
})

test_that("a t posterior meets Go and No-Go at once wherever the condition predicts it", {
  n <- 1000
  for (rule in single_pair_rules()) {
    if (is.null(rule_conflict(rule))) next
    # On the better scale: Go asks P(effect > g) >= p, No-Go P(effect <= b) >= q.
    sign <- if (rule$direction == "higher") 1 else -1
    g <- sign * rule$go$theta
    b <- sign * rule$no_go$theta
    p <- rule$go$prob
    q <- rule$no_go$prob
    if (g < b) {
      # Sure that the effect lies between the thresholds.
      location <- (g + b) / 2
      scale <- (b - g) / 100
    } else {
      # Diffuse: the two quantiles placed with a third of the spare
      # probability 1 - p - q on each side.
      spare <- (1 - p - q) / 3
      upper <- stats::qt(1 - p - spare, n - 1)
      lower <- stats::qt(q + spare, n - 1)
      scale <- if (g > b) (g - b) / (upper - lower) else 1
      location <- g - scale * upper
    }
    decided <- decide_continuous(rule, mean_t = sign * location, sd_t = scale * sqrt(n), n_t = n,
                                 ref_c = 0)
    expect_true(decided$go && decided$no_go, label = rule_text(rule))
  }
})

test_that("on two endpoints the condition follows the orthants of the criteria", {
  both_higher <- c("higher", "higher")
  cases <- list(
    # One Go criterion inside the No-Go one's better region: the
    # probabilities decide.
    list(go = c(0.1, 0.05), p = 0.7, no_go = c(0.1, 0.05), q = 0.8, conflict = FALSE),
    list(go = c(0.1, 0.05), p = 0.7, no_go = c(0.1, 0.05), q = 0.3, conflict = TRUE),
    list(go = c(0.1, 0.05), p = 0.7, no_go = c(0.1, NA), q = 0.8, conflict = FALSE),
    # Go asks nothing of endpoint 2, No-Go does: an effect good on
    # endpoint 1 and bad on endpoint 2 meets both.
    list(go = c(0.1, NA), p = 0.9, no_go = c(0.1, 0.05), q = 0.9, conflict = TRUE),
    # A No-Go threshold better than the Go one.
    list(go = c(0.1, 0.05), p = 0.9, no_go = c(0.2, 0.05), q = 0.9, conflict = TRUE),
    # Two Go criteria, each on one endpoint: every pair with the No-Go
    # criterion can hold, but all three only when 2 p - 1 <= 1 - q.
    list(go = rbind(c(0, NA), c(NA, 0)), p = 0.8, no_go = c(-1, -1), q = 0.5,
         conflict = FALSE, direction = both_higher),
    list(go = rbind(c(0, NA), c(NA, 0)), p = 0.7, no_go = c(-1, -1), q = 0.5,
         conflict = TRUE, direction = both_higher)
  )
  for (case in cases) {
    rule <- quiet_rule(decision_rule2(go_theta = case$go, go_prob = case$p,
                                      no_go_theta = case$no_go, no_go_prob = case$q,
                                      direction = case$direction %||% c("higher", "lower")))
    conflict <- rule_conflict(rule)
    expect_identical(!is.null(conflict), case$conflict, label = rule_text(rule))
    expect_identical(attr(rule, "warned"), case$conflict, label = rule_text(rule))
    if (!is.null(conflict)) expect_true(all(conflict$witness >= conflict$prob - 1e-9))
  }
})

test_that("every conflict found on two-endpoint data is predicted", {
  rules <- lapply(list(
    quote(decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.7, no_go_theta = c(0.1, 0.05),
                         no_go_prob = 0.8)),
    quote(decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.5, no_go_theta = c(0.1, 0.05),
                         no_go_prob = 0.4)),
    quote(decision_rule2(go_theta = c(0.1, NA), go_prob = 0.9, no_go_theta = c(0.1, 0.05),
                         no_go_prob = 0.9)),
    quote(decision_rule2(go_theta = c(0, 0.2), go_prob = 0.6, no_go_theta = c(0.1, 0.1),
                         no_go_prob = 0.6))
  ), function(call) quiet_rule(eval(call)))
  means <- as.matrix(expand.grid(seq(-0.4, 0.6, by = 0.1), seq(-0.4, 0.6, by = 0.1)))
  found <- vapply(rules, function(rule) {
    any(vapply(c(-0.6, 0, 0.6), function(rho) {
      decided <- decide_continuous2(rule, mean_t = means, cov_t = c(0.4, rho * 0.4, 0.4),
                                    n_t = 30, ref_c = c(0, 0))
      any(decided$go & decided$no_go)
    }, NA))
  }, NA)
  predicted <- !vapply(rules, function(rule) is.null(rule_conflict(rule)), NA)
  expect_identical(predicted, c(FALSE, TRUE, TRUE, TRUE))
  expect_identical(found, predicted)
})
