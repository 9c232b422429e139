# Decision rules: what users can build, what is refused, how criteria
# combine into Go, No-Go and Consider, and how rules print.

test_that("rule arguments are checked with messages that name the argument", {
  cases <- list(
    list(quote(decision_rule(go_theta = numeric(0), go_prob = 0.8)), "argument"),
    list(quote(decision_rule(go_theta = c(0, 0.1), go_prob = c(0.8, 0.5, 0.2))), "length"),
    list(quote(decision_rule(go_theta = 0, go_prob = 0)), "argument"),
    list(quote(decision_rule(go_theta = Inf, go_prob = 0.8)), "argument"),
    list(quote(decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0)), "combination"),
    list(quote(decision_rule(go_theta = 0, go_prob = 0.8, direction = "up")), "argument"),
    list(quote(decision_rule(go_theta = 0, go_prob = 0.8, measure = "hazard_ratio")),
         "argument"),
    list(quote(decision_rule(go_theta = 0, go_prob = 0.8, measure = "survival_difference")),
         "combination"),
    list(quote(decision_rule(go_theta = 0, go_prob = 0.8, eval_time = 12)), "combination"),
    list(quote(decision_rule2(go_theta = 0.1, go_prob = 0.8)), "length"),
    list(quote(decision_rule2(go_theta = c(NA, NA), go_prob = 0.8)), "argument"),
    list(quote(decision_rule2(go_theta = c(0.1, Inf), go_prob = 0.8)), "argument"),
    list(quote(decision_rule2(go_theta = c(0.1, 0), go_prob = 0.8, direction = "higher")),
         "argument")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("criteria combine into Go, No-Go and Consider", {
  dual <- decision_rule(go_theta = c(0, 0.2), go_prob = c(0.9, 0.5), no_go_theta = 0.2,
                        no_go_prob = 0.8)
  # Columns: P(delta > 0), P(delta > 0.2), P(delta <= 0.2).
  probs <- rbind(
    go = c(0.95, 0.60, 0.40),
    one_go_criterion_short = c(0.95, 0.45, 0.55),
    go_exactly_at_levels = c(0.9, 0.5, 0.5),
    no_go = c(0.50, 0.10, 0.90),
    # Sure of a positive effect and sure it is below 0.2: both hold.
    both = c(0.99, 0.50, 0.85),
    missing = c(NA, 0.5, 0.5)
  )
  got <- Corvantelis:::apply_rule(dual, probs)
  expect_identical(as.character(got$decision),
                   c("Go", "Consider", "Go", "No-Go", "Consider", NA))
  expect_identical(got$go, c(TRUE, FALSE, TRUE, FALSE, TRUE, NA))
  expect_identical(got$no_go, c(FALSE, FALSE, FALSE, TRUE, TRUE, FALSE))
  expect_identical(levels(got$decision), c("Go", "Consider", "No-Go"))

  # Without No-Go criteria whatever is not Go is No-Go.
  single <- decision_rule(go_theta = 0, go_prob = 0.9)
  got <- Corvantelis:::apply_rule(single, cbind(c(0.95, 0.5, 0.9)))
  expect_identical(as.character(got$decision), c("Go", "No-Go", "Go"))
})

test_that("the direction decides which tail every criterion asks for", {
  crit <- function(...) Corvantelis:::rule_criteria(decision_rule(...))
  higher <- crit(go_theta = c(0, 0.1), go_prob = 0.8, no_go_theta = 0.1, no_go_prob = 0.7)
  expect_identical(higher$upper, c(TRUE, TRUE, FALSE))
  expect_identical(higher$name, c("go_1", "go_2", "no_go_1"))
  hr <- crit(go_theta = 0.8, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
             measure = "hazard_ratio")
  expect_identical(hr$upper, c(FALSE, TRUE))
  toxicity <- crit(go_theta = 0.1, go_prob = 0.9, direction = "lower")
  expect_identical(toxicity$upper, FALSE)
})

test_that("rules print their criteria as they are meant", {
  expect_snapshot({
    decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                  no_go_prob = 0.9)
    decision_rule(go_theta = 0.8, go_prob = 0.9, measure = "hazard_ratio")
    decision_rule(go_theta = 0, go_prob = 0.8, measure = "survival_difference", eval_time = 12)
    decision_rule2(go_theta = rbind(c(0.1, 0.05), c(0.2, NA)), go_prob = c(0.7, 0.5),
                   no_go_theta = c(0.1, 0.05), no_go_prob = 0.8)
  })
})

test_that("two-endpoint criteria share region calls and pick the right regions", {
  rule <- decision_rule2(go_theta = rbind(c(0.1, 0.05), c(0.2, 0.05), c(0.3, NA)),
                         go_prob = 0.5, no_go_theta = c(0.1, 0.05), no_go_prob = 0.8,
                         direction = c("higher", "lower"))
  plan <- Corvantelis:::region_plan(rule)
  # A call cuts each endpoint at two thresholds at most: go_1 and go_2 share
  # endpoint 1's {0.1, 0.2}; go_3 needs a third and opens a second call,
  # which the No-Go criterion joins.
  expect_length(plan, 2)
  expect_identical(plan[[1]]$columns, 1:2)
  expect_identical(plan[[1]]$theta_upper, c(0.2, 0.05))
  expect_identical(plan[[1]]$theta_lower, c(0.1, 0.05))
  expect_identical(unname(plan[[1]]$masks),
                   unclass(c(region_mask(c("above", "between"), "below"),
                             region_mask("above", "below"))))
  expect_identical(plan[[2]]$columns, 3:4)
  expect_identical(plan[[2]]$theta_upper, c(0.3, 0.05))
  expect_identical(plan[[2]]$theta_lower, c(0.1, 0.05))
  no_go_mask <- sum(unclass(region_labels())) - unclass(region_mask(c("above", "between"), "below"))
  expect_identical(unname(plan[[2]]$masks),
                   as.integer(c(unclass(region_mask("above", "any")), no_go_mask)))
})
