# The data behind the plots, tested as data; each plot type rendered to a
# PNG and checked to be a non-empty image.

rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9)
grid <- expand.grid(p_t = c(0.2, 0.35, 0.5), p_c = c(0.2, 0.3))
oc_a <- oc_binary(design_binary(rule, n_t = 30, label = "A"), grid$p_t, grid$p_c)
oc_b <- oc_binary(design_binary(rule, n_t = 50, label = "B"), grid$p_t, grid$p_c)

continuous_rule <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                                 no_go_prob = 0.8)

continuous_rule2 <- decision_rule2(go_theta = c(0.5, 0), go_prob = 0.7, no_go_theta = c(0.5, 0),
                                   no_go_prob = 0.7, direction = c("higher", "lower"))

# The plot that plot() draws, drawn on a null device.
plot_only <- function(x) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  plot(x)
}

test_that("OC plot data hold one row per design, scenario and decision", {
  data <- oc_plot_data(oc_a)
  expect_identical(nrow(data), 3L * 6L)
  expect_identical(levels(data$outcome), c("Go", "Consider", "No-Go"))
  go <- data[data$outcome == "Go", ]
  expect_equal(go$probability[order(go$panel, go$effect)],
               oc_a$p_go[order(oc_a$p_c, oc_a$effect)])
  expect_setequal(unique(data$panel), c("control rate 20%", "control rate 30%"))
  expect_identical(data$x, data$effect)
  expect_true(all(is.na(data$se) & is.na(data$lower)))

  both <- rbind(oc_a, oc_b)
  expect_s3_class(both, "corvantelis_oc")
  expect_identical(names(attr(both, "designs")), c("A", "B"))
  expect_identical(levels(oc_plot_data(both)$design), c("A", "B"))
  # The same label twice is told apart.
  twice <- rbind(oc_a, oc_a)
  expect_identical(unique(twice$design), c("A", "A #1"))
  expect_output(print(twice), "design \"A #1\"", fixed = TRUE)
  three <- rbind(twice, oc_b)
  expect_identical(unique(three$design), c("A", "A #1", "B"))
  expect_identical(three$p_go, c(oc_a$p_go, oc_a$p_go, oc_b$p_go))
  set.seed(3)
  tte <- oc_tte(design_tte(decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio"),
                           n_t = 10, accrual_times = c(0, 6), target_events = 10),
                hazard_t = 0.05, hazard_c = 0.05, n_sim = 10)
  expect_refused(quote(rbind(oc_a, tte)), "argument")

  set.seed(1)
  simulated <- oc_continuous(design_continuous(decision_rule(go_theta = 0, go_prob = 0.9),
                                               n_t = 10, ref_c = 0),
                             mean_t = c(0, 1), sd_t = 1, n_sim = 100)
  data <- oc_plot_data(simulated)
  expect_equal(data$lower, pmax(0, data$probability - 2 * data$se))
  expect_identical(unique(data$panel), "")
})

test_that("boundary plot data give every outcome's decision", {
  design <- design_binary(rule, n_t = 8, n_c = 6)
  data <- boundary_plot_data(design)
  expect_identical(nrow(data), 9L * 7L)
  expect_identical(boundary_plot_data(boundary_binary(design)), data)
  bounds <- boundary_binary(design)
  for (x_c in 0:6) {
    row <- bounds[bounds$x_c == x_c, ]
    expect_identical(data$x_t[data$x_c == x_c & data$decision == "Go"],
                     seq_len(9)[seq_len(9) > row$go] - 1L)
  }
  expect_refused(quote(boundary_plot_data(oc_a)), "argument")

  # One arm: a strip with each decision's cut-offs written on it.
  single <- design_binary(rule, n_t = 20, ref_c = 0.2)
  bounds <- boundary_binary(single)
  labels <- ggplot2::layer_data(autoplot(bounds), 2)$label
  expect_identical(labels, c(sprintf("No-Go: x_t <= %d", bounds$no_go),
                             sprintf("Consider: %d-%d", bounds$no_go + 1, bounds$go - 1),
                             sprintf("Go: x_t >= %d", bounds$go)))
  # A rule without Consider lists no Consider in the legend.
  two_outcomes <- autoplot(boundary_binary(design_binary(decision_rule(0.1, 0.8), n_t = 20)))
  expect_identical(two_outcomes$scales$get_scales("fill")$get_limits(), c("Go", "No-Go"))
})

test_that("OC plots: single-arm axes on the treatment's value, lines at the reference and thresholds, titles", {
  single <- oc_binary(design_binary(rule, n_t = 30, ref_c = 0.2, label = "One arm"),
                      p_t = c(0.1, 0.2, 0.3, 0.4))
  data <- oc_plot_data(single)
  expect_identical(unique(data$x), c(0.1, 0.2, 0.3, 0.4))
  expect_equal(unique(data$effect), c(-0.1, 0, 0.1, 0.2))
  plot <- autoplot(single)
  expect_identical(plot$labels$x, "True response rate on treatment")
  expect_identical(plot$labels$title, "Single-arm binary design \"One arm\"")
  # The reference 20% and the thresholds 0.05, 0.15 shifted onto the rate.
  expect_equal(sort(unique(ggplot2::layer_data(plot, 1)$xintercept)), c(0.2, 0.25, 0.35))
  expect_match(plot$labels$caption, "reference 0.2; go threshold 0.25, 0.35")
  # Two arms: the effect, with no difference and the thresholds marked.
  two <- autoplot(oc_a)
  expect_equal(sort(unique(ggplot2::layer_data(two, 1)$xintercept)), c(0, 0.05, 0.15))
  # A single-arm truth that changes with time has no one value: the axis
  # is the effect then.
  set.seed(3)
  hr_single <- design_tte(decision_rule(go_theta = 0.8, go_prob = 0.9, measure = "hazard_ratio"),
                          n_t = 40, accrual_times = c(0, 6), target_events = 30, ref_c = 0.05)
  changing <- oc_tte(hr_single, hazard_t = list(0.04, piecewise_hazard(c(0.05, 0.03), c(0, 6))),
                     n_sim = 20)
  expect_identical(oc_plot_data(changing)$x, oc_plot_data(changing)$effect)
  expect_s3_class(ggplot2::ggplot_build(autoplot(changing)), "ggplot_built")
  # Several designs: one panel each and no single title.
  expect_null(autoplot(rbind(oc_a, oc_b))$labels$title)
})

test_that("OC plots show conflicts and interim stops as outcomes, and few truths as points", {
  clash <- colliding(decision_rule(go_theta = 0.1, go_prob = 0.3, no_go_theta = 0.1,
                                   no_go_prob = 0.3))
  oc <- oc_binary(design_binary(clash, n_t = 20), p_t = c(0.3, 0.5), p_c = 0.3)
  data <- oc_plot_data(oc)
  expect_identical(levels(data$outcome), c("Go", "Consider", "No-Go", "Conflict"))
  expect_identical(data$probability[data$outcome == "Conflict"], oc$p_conflict)
  expect_false("Conflict" %in% oc_plot_data(oc_a)$outcome)
  # Two truths: points, and no line between them.
  layers <- vapply(autoplot(oc)$layers, function(l) class(l$geom)[1], "")
  line <- which(layers == "GeomLine")
  expect_identical(nrow(ggplot2::layer_data(autoplot(oc), line)), 0L)

  staged <- design_two_stage(design_binary(rule, n_t = 30), n_t = 15, futility = 0.1)
  both <- rbind(oc_binary(design_binary(rule, n_t = 30), p_t = c(0.2, 0.4), p_c = 0.2),
                oc_two_stage(staged, p_t = c(0.2, 0.4), p_c = 0.2))
  data <- oc_plot_data(both)
  stages <- both[!is.na(both$p_stop), ]
  # A two-stage design stops for futility only: its stops are part of No-Go.
  expect_identical(data$probability[data$outcome == "Stop for futility"], stages$p_stop)
  expect_false("Stop for efficacy" %in% data$outcome)
  # Expected patients as a share of the most enrolled, against a second axis.
  expect_equal(data$probability[data$outcome == "Expected patients"], stages$expected_n / 60)
  expect_identical(attr(data, "patients"), 60)
  expect_false(any(data$outcome == "Stop for futility" & data$design == "n = 30/30"))
})

test_that("two-endpoint OC plots label their panels in words and draw no one-point lines", {
  set.seed(4)
  rule2 <- decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.6)
  oc <- oc_continuous2(design_continuous2(rule2, n_t = 30),
                       mean_t = cbind(c(0, 0.3, 0.3), c(0, 0, 0.2)), cov_t = c(1, 0.2, 1),
                       mean_c = c(0, 0), n_sim = 20)
  data <- oc_plot_data(oc)
  expect_setequal(unique(data$panel), c("difference on endpoint 2 0, treatment mean of endpoint 2 0",
                                        "difference on endpoint 2 0.2, treatment mean of endpoint 2 0.2"))
  expect_no_warning(ggplot2::ggplot_build(autoplot(oc)))
})

test_that("exact OC of designs with looks plot their stops without standard errors", {
  looks <- design_looks(design_binary(rule, n_t = 60), n_t = c(20, 40), futility = 0.1,
                        efficacy = decision_rule(go_theta = 0, go_prob = 0.99))
  oc <- oc_looks(looks, p_t = c(0.2, 0.3, 0.4), p_c = 0.2)
  data <- oc_plot_data(oc)
  # Stops for efficacy and for futility summed over the looks, and together
  # every early stop.
  efficacy <- data[data$outcome == "Stop for efficacy", ]
  futility <- data[data$outcome == "Stop for futility", ]
  expect_equal(efficacy$probability, oc$p_efficacy_1 + oc$p_efficacy_2)
  expect_equal(futility$probability, oc$p_futility_1 + oc$p_futility_2)
  expect_equal(efficacy$probability + futility$probability, oc$p_stop)
  expect_true(all(is.na(data$se)))
  expect_identical(attr(data, "patients"), 120)
})

test_that("OC plots: outcomes in legend order, axes, panels and the truths held fixed", {
  no_consider <- decision_rule(go_theta = 0.1, go_prob = 0.8)
  efficacy <- decision_rule(go_theta = 0, go_prob = 0.99)
  futility <- decision_rule(go_theta = 0.15, go_prob = 0.99, no_go_theta = 0.15,
                            no_go_prob = 0.95)
  single <- design_binary(rule, n_t = 30, ref_c = 0.2, label = "One arm")
  two <- design_binary(rule, n_t = 30, label = "Two arms")
  p_t <- seq(0.1, 0.5, by = 0.1)
  stops <- c("Go", "Consider", "No-Go", "Stop for efficacy", "Stop for futility",
             "Expected patients")
  cases <- list(
    list(oc = oc_binary(two, p_t = p_t, p_c = 0.2), outcomes = c("Go", "Consider", "No-Go"),
         fixed = "control rate 20%", facet = "FacetNull"),
    list(oc = oc_binary(design_binary(no_consider, n_t = 30), p_t = p_t, p_c = 0.2),
         outcomes = c("Go", "No-Go"), fixed = "control rate 20%", facet = "FacetNull"),
    list(oc = oc_binary(two, p_t = rep(p_t, 3), p_c = rep(c(0.2, 0.3, 0.4), each = 5)),
         outcomes = c("Go", "Consider", "No-Go"), fixed = NULL, facet = "FacetWrap"),
    list(oc = oc_looks(design_looks(two, n_t = c(10, 20), efficacy = efficacy,
                                    futility = futility), p_t = p_t, p_c = 0.2),
         outcomes = stops, fixed = "control rate 20%", facet = "FacetNull",
         patients = "Expected patients (both arms)"),
    list(oc = oc_looks(design_looks(single, n_t = 10:29, futility = futility), p_t = p_t),
         outcomes = stops[-4], fixed = NULL, facet = "FacetNull", patients = "Expected patients"),
    list(oc = rbind(oc_binary(two, p_t = p_t, p_c = 0.2),
                    oc_two_stage(design_two_stage(two, n_t = 15, futility = 0.1), p_t = p_t,
                                 p_c = 0.2)),
         outcomes = stops[-4], fixed = "control rate 20%", facet = "FacetWrap",
         patients = "Expected patients (both arms)")
  )
  for (case in cases) {
    data <- oc_plot_data(case$oc)
    plot <- autoplot(case$oc)
    expect_identical(levels(data$outcome), case$outcomes)
    expect_setequal(unique(as.character(data$outcome)), case$outcomes)
    # The legend lists them in that order, row by row.
    expect_identical(plot$scales$get_scales("colour")$get_limits(), case$outcomes)
    expect_true(plot$scales$get_scales("colour")$guide$params$byrow %||%
                  plot$scales$get_scales("colour")$guide$byrow)
    expect_identical(class(plot$facet)[1], case$facet)
    subtitle <- plot$labels$subtitle %||% ""
    if (is.null(case$fixed)) {
      expect_false(grepl("control rate", subtitle))
    } else {
      expect_match(subtitle, case$fixed, fixed = TRUE)
    }
    secondary <- plot$scales$get_scales("y")$secondary.axis
    expect_identical(if (inherits(secondary, "AxisSecondary")) secondary$name, case$patients)
    expect_no_warning(ggplot2::ggplot_build(plot))
  }
  # Simulated looks: bands of two standard errors of the stops' shares of
  # the simulated trials; expected patients have none.
  set.seed(1)
  simulated <- oc_looks(design_looks(design_continuous(continuous_rule, n_t = 20),
                                     n_t = c(5, 10, 15), futility = continuous_rule),
                        mean_t = c(0, 0.5, 1, 1.5), sd_t = 1, mean_c = 0, sd_c = 1, n_sim = 50)
  data <- oc_plot_data(simulated)
  stopped <- data[data$outcome == "Stop for futility", ]
  expect_equal(stopped$se, sqrt(stopped$probability * (1 - stopped$probability) / 50))
  expect_true(all(is.na(data$se[data$outcome == "Expected patients"])))
  expect_no_warning(ggplot2::ggplot_build(autoplot(simulated)))
  # A label too long for one line is wrapped, not clipped.
  long <- autoplot(oc_binary(design_binary(rule, n_t = 30, label = strrep("a long label ", 8)),
                             p_t = p_t, p_c = 0.2))
  expect_true(all(nchar(strsplit(long$labels$title, "\n")[[1]]) <= 75))
})

test_that("targets are marked at their truth and level, and an empty table has nothing to plot", {
  targets <- list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.2),
                  oc_target("no_go", at_most = 0.1, p_t = 0.5))
  marks <- attr(oc_plot_data(oc_a, targets = targets), "targets")
  # The first target holds at one scenario; the second, naming p_t only,
  # at one in each control-rate panel.
  expect_identical(nrow(marks), 3L)
  at <- c(which(grid$p_t == 0.5 & grid$p_c == 0.2), which(grid$p_t == 0.5))
  expect_identical(marks$probability, c(oc_a$p_go[at[1]], oc_a$p_no_go[at[-1]]))
  expect_identical(marks$x, oc_a$effect[at])
  expect_identical(marks$panel, c("control rate 20%", "control rate 20%", "control rate 30%"))
  expect_identical(marks$met, c(oc_a$p_go[at[1]] >= 0.8, oc_a$p_no_go[at[-1]] <= 0.1))
  # Drawn as triangles, up for at least and down for at most, at the levels.
  layers <- ggplot2::ggplot_build(autoplot(oc_a, targets = targets))$data
  points <- do.call(rbind, lapply(layers, function(l) {
    if (is.null(l$shape)) NULL else l[l$shape %in% c(24, 25), c("y", "shape")]
  }))
  expect_identical(points$y[order(points$shape)], c(0.8, 0.1, 0.1))

  bad <- list(list(3, "must be a target"),
              list(oc_target("go", at_least = 0.8, p_t = 0.55, p_c = 0.2), "not a scenario"),
              list(oc_target("go", at_least = 0.8, mean_t = 1), "`mean_t`, which is not a truth"))
  for (case in bad) {
    expect_error(autoplot(oc_a, targets = case[[1]]), case[[2]], fixed = TRUE,
                 class = "corvantelis_error_argument")
  }
  empty <- oc_binary(design_binary(rule, n_t = 30), p_t = numeric(0), p_c = 0.2)
  expect_identical(nrow(oc_plot_data(empty)), 0L)
  expect_error(autoplot(empty), "no scenarios", class = "corvantelis_error_length")
})

test_that("every plot type renders to a non-empty PNG", {
  skip_if_not_installed("png")
  folder <- withr::local_tempdir()
  set.seed(2)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  tte <- oc_tte(design_tte(hr, n_t = 30, accrual_times = c(0, 6), target_events = 30),
                hazard_t = c(0.05, 0.04), hazard_c = 0.05, n_sim = 50)
  hr_free_rule <- decision_rule(go_theta = 0.1, go_prob = 0.8)
  plots <- list(
    oc_exact = autoplot(oc_a),
    oc_designs = autoplot(rbind(oc_a, oc_b)),
    oc_simulated = autoplot(tte),
    oc_targets = autoplot(oc_a, targets = oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.2)),
    boundary_two_arm = autoplot(boundary_binary(design_binary(rule, n_t = 20))),
    boundary_single_arm = autoplot(boundary_binary(design_binary(rule, n_t = 20, ref_c = 0.2))),
    boundary_two_outcomes = autoplot(boundary_binary(design_binary(hr_free_rule, n_t = 20))),
    oc_single_arm = autoplot(oc_binary(design_binary(rule, n_t = 30, ref_c = 0.2),
                                       p_t = seq(0.1, 0.6, by = 0.05))),
    oc_two_stage = autoplot(oc_two_stage(design_two_stage(design_binary(rule, n_t = 30),
                                                          n_t = 15, futility = 0.1),
                                         p_t = seq(0.1, 0.6, by = 0.1), p_c = 0.2)),
    oc_looks_exact = autoplot(oc_looks(design_looks(design_binary(rule, n_t = 40),
                                                    n_t = c(15, 30), futility = 0.1),
                                       p_t = seq(0.1, 0.6, by = 0.1), p_c = 0.2)),
    regions_two_arm = plot_only(design_continuous(continuous_rule, n_t = 30)),
    regions_single_arm = plot_only(design_continuous(continuous_rule, n_t = 30, ref_c = 5)),
    regions_two_endpoints = plot_only(design_continuous2(continuous_rule2, n_t = 30))
  )
  for (name in names(plots)) {
    expect_s3_class(plots[[name]], "ggplot")
    file <- file.path(folder, paste0(name, ".png"))
    ggplot2::ggsave(file, plots[[name]], width = 5, height = 4, dpi = 50)
    image <- png::readPNG(file)
    expect_gt(file.size(file), 1000)
    # More than one colour: something was drawn.
    expect_gt(length(unique(as.vector(image[, , 1]))), 2)
  }
  # plot() draws and returns the same plot.
  grDevices::png(file.path(folder, "plot.png"))
  returned <- plot(oc_a)
  grDevices::dev.off()
  expect_s3_class(returned, "ggplot")
})

test_that("a single-arm continuous design's regions are its t posterior's decisions", {
  # Reference prior, one arm: the mean's posterior is t with n - 1 degrees
  # of freedom, centred at the observed mean, scale sd / sqrt(n).
  design <- design_continuous(continuous_rule, n_t = 30, ref_c = 5)
  data <- boundary_plot_data(design)
  expect_named(data, c("x", "sd", "decision"))
  above <- function(theta) {
    stats::pt((data$x - 5 - theta) / (data$sd / sqrt(30)), df = 29)
  }
  go <- above(0) >= 0.9 & above(1) >= 0.5
  no_go <- 1 - above(1) >= 0.8
  expected <- ifelse(go & !no_go, "Go", ifelse(no_go & !go, "No-Go", "Consider"))
  expect_identical(as.character(data$decision), expected)
  # The grid shows every decision, and the regions fan out: Consider widens
  # as the SD grows.
  expect_setequal(as.character(data$decision), c("Go", "Consider", "No-Go"))
  consider <- tapply(data$decision == "Consider", data$sd, sum)
  expect_true(all(diff(consider) >= 0) && consider[length(consider)] > consider[1])
})

test_that("a two-arm continuous design's regions follow its decisions at every point", {
  design <- design_continuous(continuous_rule, n_t = 30, n_c = 20,
                              prior_c = prior_conjugate(mean = 2, n = 1, df = 2, cov = 1))
  data <- boundary_plot_data(design)
  # The control mean sits at its prior mean; the axis is the treatment mean.
  picked <- data[seq(1, nrow(data), by = 97), ]
  decided <- decide_continuous(design, mean_t = picked$x, sd_t = picked$sd, n_t = 30,
                               mean_c = 2, sd_c = picked$sd, n_c = 20)
  expect_identical(picked$decision, decided$decision)
  # Along every SD the decisions run No-Go, Consider, Go as the mean grows.
  rank <- as.integer(factor(data$decision, levels = c("No-Go", "Consider", "Go")))
  expect_true(all(tapply(rank[order(data$sd, data$x)], sort(data$sd), function(k) all(diff(k) >= 0))))
  plot <- plot_only(design)
  expect_s3_class(plot, "ggplot")
  expect_identical(ggplot2::layer_data(plot, 2)$xintercept, c(2, 3))
})

test_that("designs and rules without a plot say what can be plotted", {
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  r2 <- decision_rule2(go_theta = c(0.1, 0), go_prob = 0.7, direction = c("higher", "higher"))
  cases <- list(
    list(quote(design_tte(hr, n_t = 50, accrual_times = c(0, 12), target_events = 60)),
         "time-to-event design"),
    list(quote(design_binary2(r2, n_t = 40)), "two-binary-endpoint design"),
    list(quote(continuous_rule), "decision rule"),
    list(quote(r2), "decision rule"),
    list(quote(design_looks(design_continuous(continuous_rule, n_t = 30), n_t = 15)),
         "continuous design with looks")
  )
  for (case in cases) {
    x <- eval(case[[1]])
    err <- expect_error(plot(x), class = "corvantelis_error_argument", info = case[[2]])
    expect_match(conditionMessage(err), paste0("^`x` is a ", case[[2]], ".*plot\\(oc"),
                 info = case[[2]])
    err <- expect_error(autoplot(x), class = "corvantelis_error_argument", info = case[[2]])
    expect_match(conditionMessage(err), paste0("^`object` is a ", case[[2]]), info = case[[2]])
  }
  # The designs that have a plot give it to autoplot() too.
  for (design in list(design_binary(rule, n_t = 20), design_continuous(continuous_rule, n_t = 30),
                      design_continuous2(continuous_rule2, n_t = 30))) {
    expect_s3_class(autoplot(design), "ggplot")
  }
  expect_error(plot(design_binary(rule, n_t = 20), colour = "red"), "`colour`",
               class = "corvantelis_error_argument")
  expect_error(boundary_plot_data(r2), "`x` is a decision rule", class = "corvantelis_error")
  # A binary design with looks plots its stopping boundaries.
  looks <- design_looks(design_binary(rule, n_t = 30), n_t = 15, futility = 0.1)
  expect_s3_class(plot_only(looks), "ggplot")
})

test_that("a two-endpoint continuous design's regions follow its decisions in each panel", {
  design <- design_continuous2(continuous_rule2, n_t = 30, n_c = 25,
                               prior_c = prior_conjugate(mean = c(1, 2), n = 1, df = 3,
                                                         cov = diag(2)))
  data <- boundary_plot_data(design)
  expect_named(data, c("x1", "x2", "sd1", "sd2", "panel", "decision"))
  expect_identical(nlevels(data$panel), 3L)
  # SDs grow from panel to panel, and the decisions at a sample of points
  # are those of decide_continuous2() with the control at its prior means.
  expect_true(all(diff(tapply(data$sd1, data$panel, unique)) > 0))
  picked <- data[seq(1, nrow(data), by = 53), ]
  decided <- decide_continuous2(design, mean_t = cbind(picked$x1, picked$x2),
                                cov_t = cbind(picked$sd1^2, 0, picked$sd2^2), n_t = 30,
                                mean_c = c(1, 2), cov_c = cbind(picked$sd1^2, 0, picked$sd2^2),
                                n_c = 25)
  expect_identical(picked$decision, decided$decision)
  # Endpoint 1 is better higher, endpoint 2 lower: the decision never gets
  # worse as x1 grows or as x2 falls.
  rank <- as.integer(factor(data$decision, levels = c("No-Go", "Consider", "Go")))
  along <- function(by, key, decreasing) {
    all(tapply(seq_along(rank), by, function(i) {
      k <- rank[i][order(key[i], decreasing = decreasing)]
      all(diff(k) >= 0)
    }))
  }
  expect_true(along(paste(data$panel, data$x2), data$x1, FALSE))
  expect_true(along(paste(data$panel, data$x1), data$x2, TRUE))
  expect_setequal(as.character(data$decision), c("Go", "Consider", "No-Go"))
  plot <- plot_only(design)
  expect_identical(unique(ggplot2::layer_data(plot, 2)$xintercept), 0.5)
  expect_identical(unique(ggplot2::layer_data(plot, 3)$yintercept), 0)
})

test_that("time-to-event OC plots keep truths of another course in time apart", {
  hc <- log(2) / 12
  rule <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
                        measure = "hazard_ratio")
  design <- design_tte(rule, n_t = 60, n_c = 60, accrual_times = c(0, 12), target_events = 80)
  hrs <- c(1, 0.85, 0.7, 0.55)
  set.seed(5)
  oc <- oc_tte(design, hazard_t = c(as.list(hc * hrs), delayed_effect(hc, hrs, delay = 4)),
               hazard_c = hc, n_sim = 20)
  # Each truth's pattern, also the delayed effect at a ratio of 1 (the
  # null point of its series); the effect is the ratio after the delay.
  expect_identical(oc$pattern, rep(c("proportional hazards", "effect delayed 4 months"),
                                   each = 4))
  expect_equal(oc$effect, rep(hrs, 2))
  data <- oc_plot_data(oc)
  expect_setequal(unique(data$panel), c("proportional hazards", "effect delayed 4 months"))
  # No two points of one decision at the same place of one panel.
  expect_false(anyDuplicated(data[c("panel", "outcome", "x")]) > 0)
  go <- data[data$outcome == "Go" & data$panel == "effect delayed 4 months", ]
  expect_identical(go$probability[order(go$x)], rev(oc$p_go[5:8]))
  plot <- autoplot(oc)
  expect_identical(plot$labels$x, "True hazard ratio after the delay (treatment / control)")
  layers <- vapply(plot$layers, function(l) class(l$geom)[1], "")
  # Bands drawn, and kept out of the legend (the caption names them).
  expect_false(plot$layers[[which(layers == "GeomRibbon")]]$show.legend)

  # The axis by the truths that are plotted (a table of cases): constant
  # hazards, a cure fraction only, a ratio that changes twice; one truth a
  # panel draws points with error bars, and no band in the legend.
  cases <- list(
    list(truths = c(hc, 0.7 * hc), pattern = NULL,
         label = "True hazard ratio (treatment / control)"),
    list(truths = list(hc, piecewise_hazard(0.7 * hc, cure = 0.2)),
         pattern = c("proportional hazards", "cure 20% on treatment"),
         label = "True hazard ratio (treatment / control)"),
    list(truths = list(delayed_effect(hc, 0.7, 3), piecewise_hazard(hc * c(1.5, 1, 0.6), c(0, 2, 6))),
         pattern = c("effect delayed 3 months", "hazard ratio 1.5 to 2, 1 to 6 months, then as plotted"),
         label = "True hazard ratio after its last change (treatment / control)"))
  for (case in cases) {
    set.seed(6)
    few <- oc_tte(design, hazard_t = case$truths, hazard_c = hc, n_sim = 10)
    expect_identical(few$pattern, case$pattern)
    plot <- autoplot(few)
    expect_identical(plot$labels$x, case$label)
    layers <- vapply(plot$layers, function(l) class(l$geom)[1], "")
    expect_false("GeomRibbon" %in% layers)
    expect_true("GeomErrorbar" %in% layers)
    caption <- gsub("\n", " ", plot$labels$caption)
    expect_match(caption, "Error bars: two Monte Carlo standard errors")
    expect_no_match(caption, "Bands")
  }
  # A single arm against a fixed hazard: its truth against that hazard.
  single <- design_tte(rule, n_t = 60, accrual_times = c(0, 12), target_events = 40, ref_c = hc)
  set.seed(7)
  one <- oc_tte(single, hazard_t = list(0.7 * hc, delayed_effect(hc, 0.7, 2)), n_sim = 10)
  expect_identical(one$pattern, c("constant hazard", "effect delayed 2 months"))
  expect_identical(autoplot(one)$labels$x,
                   "True hazard ratio after the delay (treatment / reference)")
})
