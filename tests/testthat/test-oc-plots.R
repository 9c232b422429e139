# The data behind the plots, tested as data; each plot type rendered to a
# PNG and checked to be a non-empty image.

rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9)
grid <- expand.grid(p_t = c(0.2, 0.35, 0.5), p_c = c(0.2, 0.3))
oc_a <- oc_binary(design_binary(rule, n_t = 30, label = "A"), grid$p_t, grid$p_c)
oc_b <- oc_binary(design_binary(rule, n_t = 50, label = "B"), grid$p_t, grid$p_c)

test_that("OC plot data hold one row per design, scenario and decision", {
  data <- oc_plot_data(oc_a)
  expect_identical(nrow(data), 3L * 6L)
  expect_identical(levels(data$outcome), c("Go", "Consider", "No-Go"))
  go <- data[data$outcome == "Go", ]
  expect_equal(go$probability[order(go$panel, go$effect)],
               oc_a$p_go[order(oc_a$p_c, oc_a$effect)])
  expect_setequal(unique(data$panel), c("p_c = 0.2", "p_c = 0.3"))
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
})

test_that("every plot type renders to a non-empty PNG", {
  skip_if_not_installed("png")
  folder <- withr::local_tempdir()
  set.seed(2)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  tte <- oc_tte(design_tte(hr, n_t = 30, accrual_times = c(0, 6), target_events = 30),
                hazard_t = c(0.05, 0.04), hazard_c = 0.05, n_sim = 50)
  plots <- list(
    oc_exact = autoplot(oc_a),
    oc_designs = autoplot(rbind(oc_a, oc_b)),
    oc_simulated = autoplot(tte),
    boundary_two_arm = autoplot(boundary_binary(design_binary(rule, n_t = 20))),
    boundary_single_arm = autoplot(boundary_binary(design_binary(rule, n_t = 20, ref_c = 0.2)))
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
