# Reports of designs and rules: what a protocol states, as text, as one
# table and as knitted tables.

rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9)
design <- design_binary(rule, n_t = 20, label = "Phase II")
oc <- oc_binary(design, p_t = c(0.2, 0.45), p_c = 0.2)

test_that("a design summary holds the design, the rule in words, the OC, the boundary and the sample-size reasoning", {
  set.seed(1)
  found <- sample_size(design, oc_target("go", at_least = 0.6, p_t = 0.45, p_c = 0.2),
                       n_range = c(10, 30))
  report <- summary(design, oc = oc, sample_size = found)
  expect_s3_class(report, "corvantelis_design_summary")
  expect_identical(names(report$sections), c("Design", "Decision rule",
                                             "Operating characteristics", "Decision boundary",
                                             "Sample size"))
  expect_snapshot(print(report))

  # The OC rows are the design's, with the truth in words.
  expect_identical(report$sections[["Operating characteristics"]]$Truth,
                   c("treatment rate 20%, control rate 20%", "treatment rate 45%, control rate 20%"))
  # The boundary table states the critical counts of boundary_binary().
  bounds <- boundary_binary(design)
  table <- report$sections[["Decision boundary"]]
  reachable <- bounds$go <= design$n_t
  expect_identical(table[["Go when"]][reachable], sprintf("x_t >= %d", bounds$go[reachable]))
  expect_identical(table[["Go when"]][!reachable], rep("never", sum(!reachable)))

  # One table: every item of every section, one row each.
  long <- as.data.frame(report)
  expect_identical(names(long), c("section", "item", "value", setdiff(names(oc), "design")))
  expect_identical(as.vector(table(long$section)[names(report$sections)]),
                   vapply(report$sections, NROW, 0L, USE.NAMES = FALSE))
  expect_identical(long$value[long$item == "Priors"], "Beta(1, 1) on each arm")
  # The OC rows keep their numbers, each in a column of its own.
  rows <- long[long$section == "Operating characteristics", ]
  numbers <- as.data.frame(unclass(oc))
  for (column in setdiff(names(numbers), "design")) {
    expect_identical(rows[[column]], numbers[[column]], label = column)
    expect_true(all(is.na(long[[column]][long$section != "Operating characteristics"])))
  }
  expect_identical(rows$item, report$sections[["Operating characteristics"]]$Truth)
  expect_true(all(is.na(rows$value)))
})

test_that("the numbers of a summary's OC are columns for designs with looks and for truths in words", {
  looks <- design_looks(design, n_t = 10, futility = 0.1)
  oc_l <- oc_looks(looks, p_t = c(0.2, 0.45), p_c = 0.2)
  tte <- design_tte(decision_rule(0.8, 0.9, measure = "hazard_ratio"), n_t = 50,
                    accrual_times = c(0, 12), target_events = 60)
  set.seed(4)
  oc_t <- oc_tte(tte, hazard_t = list(0.05, piecewise_hazard(c(0.05, 0.03), c(0, 6))),
                 hazard_c = 0.05, n_sim = 20)
  for (case in list(list(looks, oc_l), list(tte, oc_t))) {
    long <- as.data.frame(summary(case[[1]], oc = case[[2]]))
    rows <- long[long$section == "Operating characteristics", ]
    numbers <- as.data.frame(unclass(case[[2]]))
    expect_identical(`rownames<-`(rows[setdiff(names(numbers), "design")], NULL),
                     numbers[setdiff(names(numbers), "design")])
  }
})

test_that("every family's design has a summary, and a conflicting rule says so", {
  set.seed(2)
  designs <- list(
    design_continuous(rule, n_t = 20, ref_c = 1),
    design_tte(decision_rule(0.8, 0.9, no_go_theta = 1, no_go_prob = 0.5,
                             measure = "hazard_ratio"),
               n_t = 50, accrual_times = c(0, 12), target_events = 60),
    design_binary2(decision_rule2(c(0.1, 0.05), 0.7), n_t = 30),
    design_continuous2(decision_rule2(c(0.1, 0.05), 0.7), n_t = 30)
  )
  for (d in designs) {
    report <- summary(d)
    expect_identical(names(report$sections), c("Design", "Decision rule"))
    expect_output(print(report), d$label, fixed = TRUE)
  }
  hr <- summary(designs[[2]], oc = oc_tte(designs[[2]], hazard_t = 0.05, hazard_c = 0.05,
                                          n_sim = 20))
  expect_identical(hr$sections[["Operating characteristics"]]$Truth,
                   "treatment hazard 0.05 (median 13.86), control hazard 0.05 (median 13.86)")
  # Truths that change with time keep their own words, and say how the
  # hazard ratio runs.
  changing <- oc_tte(designs[[2]], hazard_t = list(0.05, piecewise_hazard(c(0.05, 0.03), c(0, 6))),
                     hazard_c = 0.05, n_sim = 20)
  expect_identical(summary(designs[[2]], oc = changing)$sections[[3]]$Truth[2],
                   paste("treatment hazard 0.05 from 0, 0.03 from 6, control hazard 0.05,",
                         "effect delayed 6 months"))

  clash_rule <- colliding(decision_rule(0.1, 0.3, no_go_theta = 0.1, no_go_prob = 0.3))
  clash <- summary(design_binary(clash_rule, n_t = 20))
  expect_match(clash$sections[["Decision rule"]][["Conflicts"]], "Go and No-Go can hold at once")
})

test_that("a two-stage design's summary adds its interim look and its own OC", {
  staged <- design_two_stage(design, n_t = 10, futility = 0.1, label = "With a look")
  oc <- oc_two_stage(staged, p_t = c(0.2, 0.45), p_c = 0.2)
  report <- summary(staged, oc = oc)
  expect_identical(report$heading, "Two-arm binary design \"With a look\"")
  expect_identical(names(report$sections)[1:3],
                   c("Design", "Decision rule", "Operating characteristics"))
  expect_match(report$sections$Design[["Futility"]], "stop when P(", fixed = TRUE)
  expect_true("stopped early" %in% names(report$sections[["Operating characteristics"]]))
})

test_that("a design with several looks reports each look, its OC and the protocol's stopping boundaries", {
  single <- design_binary(rule, n_t = 30, ref_c = 0.2)
  looks <- design_looks(single, n_t = c(10, 20), efficacy = decision_rule(0, 0.99),
                        futility = 0.1, label = "Monitored")
  report <- summary(looks, oc = oc_looks(looks, p_t = c(0.2, 0.45)))
  expect_identical(report$heading, "Single-arm binary design \"Monitored\"")
  expect_identical(names(report$sections), c("Design", "Decision rule",
                                             "Operating characteristics",
                                             "Stopping boundaries"))
  expect_match(report$sections$Design[["Look 2"]],
               "after 20 on treatment; stop for efficacy if P(delta > 0) >= 0.99; stop for futility",
               fixed = TRUE)
  expect_true(all(c("stopped early", "E[patients]") %in%
                    names(report$sections[["Operating characteristics"]])))
  # The table a protocol states is the one boundary_looks() prints, final look included.
  table <- report$sections[["Stopping boundaries"]]
  expect_identical(table, format(boundary_looks(looks)))
  expect_identical(table$look, c("1", "2", "final"))
  expect_identical(sum(as.data.frame(report)$section == "Stopping boundaries"), 3L)

  # The two-stage short form states its interim boundary too; a family with no
  # boundary on counts states its looks only.
  staged <- summary(design_two_stage(single, n_t = 15, futility = 0.1))
  expect_identical(staged$sections[["Stopping boundaries"]]$look, c("1", "final"))
  continuous <- summary(design_looks(design_continuous(rule, n_t = 20, ref_c = 1), n_t = 10,
                                     futility = 0.1))
  expect_identical(names(continuous$sections), c("Design", "Decision rule"))
  expect_match(continuous$sections$Design[["Look 1"]], "no efficacy stop", fixed = TRUE)
})

test_that("summaries refuse OC and searches that are not the design's", {
  other <- oc_binary(design_binary(rule, n_t = 30), p_t = 0.3, p_c = 0.2)
  expect_refused(quote(summary(design, oc = other)), "argument")
  expect_refused(quote(summary(design, oc = 1)), "argument")
  expect_refused(quote(summary(design, sample_size = oc)), "argument")
})

test_that("designs and rules become data frames", {
  row <- as.data.frame(design)
  expect_identical(nrow(row), 1L)
  expect_identical(row[c("label", "family", "arms", "n_t", "n_c")],
                   data.frame(label = "Phase II", family = "binary", arms = "two-arm", n_t = 20L,
                              n_c = 20L))
  single <- as.data.frame(design_binary(rule, n_t = 20, ref_c = 0.2))
  expect_identical(single$n_c, NA_integer_)
  expect_identical(single$reference, "response rate of 0.2")

  criteria <- as.data.frame(rule)
  expect_identical(criteria$decision, c("Go", "Go", "No-Go"))
  expect_identical(criteria$event, c("P(delta > 0.05)", "P(delta > 0.15)", "P(delta <= 0.15)"))
  expect_identical(criteria$threshold, c(0.05, 0.15, 0.15))
  expect_identical(criteria$probability, c(0.8, 0.5, 0.9))
  two <- as.data.frame(decision_rule2(rbind(c(0.1, NA), c(0.2, 0.05)), 0.7))
  expect_identical(two$threshold_2, c(NA, 0.05))
  expect_identical(two$direction, c("higher/lower", "higher/lower"))
})

test_that("OC tables format and knit as the printed table", {
  shown <- format(oc)
  expect_identical(names(shown), c("p_t", "p_c", "effect", "Go", "Consider", "No-Go"))
  expect_identical(shown$Go, sprintf("%.1f%%", 100 * oc$p_go))
  both <- format(rbind(oc, oc_binary(design_binary(rule, n_t = 30, label = "B"), 0.3, 0.2)))
  expect_identical(both$design, c("Phase II", "Phase II", "B"))

  skip_if_not_installed("knitr")
  knitted <- knitr::knit_print(oc)
  expect_match(knitted, "|Go    |", fixed = TRUE)
  report <- knitr::knit_print(summary(design, oc = oc))
  expect_s3_class(report, "knit_asis")
  expect_match(report, "**Decision boundary**", fixed = TRUE)
  expect_match(report, "|Priors   |Beta(1, 1) on each arm         |", fixed = TRUE)
})
