# Exact operating characteristics of binary designs with several looks: the
# forward recursion over looks must equal plain-R enumeration of every path
# of outcomes through the looks.

# Plain R: at each look, the efficacy and futility rules of every outcome
# from decide_binary() (the integrals, not the boundary) or, for futility
# by predictive probability, from brute_force_ppos() over the final
# decisions; then every path of stage outcomes with its probability, and
# where it stops. `looks` lists per interim look its efficacy rule (a
# decision rule whose Go criteria are used, or NULL) and its futility: a
# rule whose No-Go criteria are used, or a PPoS threshold.
brute_force_looks <- function(final, n_t, n_c, looks, p_t, p_c) {
  two_arm <- final$two_arm
  final_go <- final_decisions(final)
  at_look <- function(k) {
    grid <- expand.grid(x_t = 0:n_t[k], x_c = if (two_arm) 0:n_c[k] else NA)
    shapes <- function(prior) if (inherits(prior, "corvantelis_mix")) prior else c(prior$a, prior$b)
    decided <- function(rule) {
      d <- design_binary(rule, n_t = n_t[k], n_c = if (two_arm) n_c[k],
                         prior_t = shapes(final$prior_t),
                         prior_c = if (two_arm) shapes(final$prior_c), ref_c = final$ref_c)
      without_qbeta_warnings(if (two_arm) decide_binary(d, grid$x_t, n_t[k], grid$x_c, n_c[k])
                             else decide_binary(d, grid$x_t, n_t[k]))
    }
    shape <- function(x) matrix(x, n_t[k] + 1)
    if (k == length(n_t)) {
      d <- decided(final$rule)
      return(list(efficacy = shape(d$go), futility = shape(d$no_go)))
    }
    look <- looks[[k]]
    efficacy <- if (is.null(look$efficacy)) FALSE else decided(look$efficacy)$go
    futility <- if (is.numeric(look$futility)) {
      mapply(function(x_t, x_c) {
        brute_force_ppos(final, final_go, x_t, n_t[k], if (two_arm) x_c else 0,
                         if (two_arm) n_c[k] else 0)
      }, grid$x_t, grid$x_c) < look$futility
    } else {
      decided(look$futility)$no_go
    }
    list(efficacy = shape(efficacy | logical(nrow(grid))), futility = shape(futility))
  }
  sets <- lapply(seq_along(n_t), at_look)
  # Every path: the responders of each stage on each arm.
  stage_t <- diff(c(0, n_t))
  stage_c <- if (two_arm) diff(c(0, n_c)) else 0 * stage_t
  paths <- expand.grid(lapply(c(stage_t, stage_c), function(r) 0:r))
  K <- length(n_t)
  x_t <- t(apply(paths[, 1:K, drop = FALSE], 1, cumsum))
  x_c <- t(apply(paths[, K + 1:K, drop = FALSE], 1, cumsum))
  out <- matrix(0, length(p_t), 2 * (K - 1) + 4)
  for (s in seq_along(p_t)) {
    weight <- Reduce(`*`, lapply(seq_len(K), function(j) {
      dbinom(paths[[j]], stage_t[j], p_t[s]) * dbinom(paths[[K + j]], stage_c[j], p_c[s])
    }))
    running <- rep(TRUE, nrow(paths))
    for (k in seq_len(K)) {
      cell <- cbind(x_t[, k] + 1, x_c[, k] + 1)
      efficacy <- sets[[k]]$efficacy[cell]
      futility <- sets[[k]]$futility[cell]
      if (k < K) {
        out[s, k] <- sum(weight[running & efficacy & !futility])
        out[s, K - 1 + k] <- sum(weight[running & futility & !efficacy])
        running <- running & (efficacy == futility)
      } else {
        out[s, 2 * (K - 1) + 1:4] <- c(
          sum(weight[running & efficacy & !futility]), sum(weight[running & efficacy == futility]),
          sum(weight[running & futility & !efficacy]), sum(weight[running & efficacy & futility]))
      }
    }
  }
  out
}

# The same from oc_looks(), in the columns of brute_force_looks().
exact_looks <- function(final, n_t, n_c, looks, p_t, p_c) {
  K <- length(n_t)
  design <- design_looks(final, n_t = n_t[-K], n_c = if (final$two_arm) n_c[-K],
                         efficacy = lapply(looks, `[[`, "efficacy"),
                         futility = lapply(looks, `[[`, "futility"))
  oc <- if (final$two_arm) oc_looks(design, p_t = p_t, p_c = p_c) else oc_looks(design, p_t = p_t)
  efficacy <- as.matrix(oc[paste0("p_efficacy_", 1:(K - 1))])
  futility <- as.matrix(oc[paste0("p_futility_", 1:(K - 1))])
  unname(cbind(efficacy, futility, oc$p_go - rowSums(efficacy), oc$p_consider,
               oc$p_no_go - rowSums(futility), oc$p_conflict))
}

# Some cases let Go and No-Go collide, on purpose.
looks_cases <- suppressWarnings(list(
  single_arm_ppos_vague = list(
    final = design_binary(decision_rule(go_theta = c(0, 0.15), go_prob = c(0.9, 0.5)),
                          n_t = 36, ref_c = 0.2, prior_t = c(0.01, 0.01)),
    n_t = c(12, 24, 36), n_c = NULL,
    looks = list(list(efficacy = decision_rule(go_theta = 0.1, go_prob = 0.95), futility = 0.05),
                 list(efficacy = decision_rule(go_theta = 0.1, go_prob = 0.9), futility = 0.1))),
  single_arm_toxicity = list(
    final = design_binary(decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0.05,
                                        no_go_prob = 0.7, direction = "lower"),
                          n_t = 30, ref_c = 0.3, prior_t = c(0.5, 0.5)),
    n_t = c(8, 20, 30), n_c = NULL,
    looks = list(list(efficacy = NULL,
                      futility = decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0,
                                               no_go_prob = 0.9, direction = "lower")),
                 list(efficacy = decision_rule(go_theta = -0.05, go_prob = 0.9,
                                               direction = "lower"), futility = 0.2))),
  two_arm_rules = list(
    final = design_binary(decision_rule(go_theta = c(-0.05, 0.1), go_prob = c(0.9, 0.5),
                                        no_go_theta = 0.1, no_go_prob = 0.8),
                          n_t = 18, n_c = 15),
    n_t = c(6, 12, 18), n_c = c(5, 10, 15),
    looks = rep(list(list(efficacy = decision_rule(go_theta = 0, go_prob = 0.95),
                          futility = decision_rule(go_theta = 0, go_prob = 0.9,
                                                   no_go_theta = 0, no_go_prob = 0.8))), 2)),
  # A robust mixture prior of the control rate: its boundaries are walked
  # through the mixture's posterior probabilities.
  two_arm_mixture_control = list(
    final = design_binary(decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0.05,
                                        no_go_prob = 0.7),
                          n_t = 12, n_c = 10,
                          prior_c = mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))),
    n_t = c(4, 8, 12), n_c = c(3, 6, 10),
    looks = rep(list(list(efficacy = decision_rule(go_theta = 0, go_prob = 0.97),
                          futility = decision_rule(go_theta = 0, go_prob = 0.9,
                                                   no_go_theta = 0, no_go_prob = 0.8))), 2)),
  # Efficacy and futility both hold at some interim outcomes: those trials
  # go on, as the final analysis says Consider then.
  two_arm_colliding_ppos_vague = list(
    final = design_binary(decision_rule(go_theta = 0, go_prob = 0.7, no_go_theta = 0.3,
                                        no_go_prob = 0.7),
                          n_t = 17, n_c = 16, prior_t = c(0.01, 0.01), prior_c = c(0.5, 0.5)),
    n_t = c(5, 11, 17), n_c = c(6, 10, 16),
    looks = list(list(efficacy = decision_rule(go_theta = 0, go_prob = 0.6), futility = 0.15),
                 list(efficacy = decision_rule(go_theta = 0, go_prob = 0.6,
                                               no_go_theta = 0.3, no_go_prob = 0.6),
                      futility = decision_rule(go_theta = 0, go_prob = 0.6,
                                               no_go_theta = 0.3, no_go_prob = 0.6)))),
  # Boundaries given in counts (count_rule()), per control count and for
  # all control counts at once, with a Consider band at the final look.
  two_arm_counts = list(
    final = design_binary(count_rule(go = pmin(0:10 + 3, 13), no_go = pmin(0:10, 11)),
                          n_t = 12, n_c = 10),
    n_t = c(4, 8, 12), n_c = c(3, 6, 10),
    looks = list(list(efficacy = count_rule(go = 4), futility = count_rule(no_go = c(-1, 0, 0, 1))),
                 list(efficacy = count_rule(go = pmin(0:6 + 6, 9)),
                      futility = count_rule(no_go = 0:6 - 1))))
), classes = "corvantelis_warning_conflict")

test_that("exact K-look OC equal plain-R enumeration of every path", {
  p_t <- c(0.02, 0.2, 0.35, 0.5, 0.8)
  p_c <- c(0.1, 0.2, 0.2, 0.3, 0.45)
  for (name in names(looks_cases)) {
    k <- looks_cases[[name]]
    got <- without_qbeta_warnings(with(k, exact_looks(final, n_t, n_c, looks, p_t, p_c)))
    expected <- with(k, brute_force_looks(final, n_t, n_c, looks, p_t,
                                          if (final$two_arm) p_c else 0 * p_t))
    expect_lt(max(abs(got - expected)), 1e-12, label = name)
    # Stops at each look and the final decisions, without the conflicts
    # (part of Consider), add up to 1.
    expect_equal(unname(rowSums(got[, -ncol(got)])), rep(1, 5), tolerance = 1e-13)
    # Trials stop at both interims.
    stops <- got[, 1:2] + got[, 3:4]
    expect_true(all(apply(stops, 2, max) > 0.01), info = name)
  }
})

test_that("looks after every patient that stop nothing leave the final OC as they are", {
  rule <- decision_rule(go_theta = c(0, 0.15), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.7)
  never <- decision_rule(go_theta = 0.99, go_prob = 1, no_go_theta = -0.99, no_go_prob = 1)
  for (final in list(design_binary(rule, n_t = 40, ref_c = 0.25, prior_t = c(0.01, 0.01)),
                     design_binary(rule, n_t = 12, n_c = 10))) {
    n_c <- if (final$two_arm) round(seq(1, 9, length.out = 11))
    looks <- suppressWarnings(design_looks(final, n_t = seq_len(final$n_t - 1)[1:11], n_c = n_c,
                                           efficacy = never, futility = never))
    p_t <- c(0.05, 0.3, 0.6)
    p_c <- if (final$two_arm) c(0.1, 0.3, 0.5)
    got <- oc_looks(looks, p_t = p_t, p_c = p_c)
    expected <- oc_binary(final, p_t, p_c)
    for (col in c("p_go", "p_consider", "p_no_go", "p_conflict")) {
      expect_equal(got[[col]], expected[[col]], tolerance = 1e-13)
    }
    expect_equal(got$p_stop, c(0, 0, 0))
  }
})

test_that("the stopping boundaries give the decision at every outcome of every look", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5), no_go_theta = 0.1,
                        no_go_prob = 0.8)
  early <- colliding(decision_rule(go_theta = 0, go_prob = 0.95, no_go_theta = 0.1,
                                   no_go_prob = 0.9))
  lower <- decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0.1, no_go_prob = 0.7,
                         direction = "lower")
  designs <- list(
    design_looks(design_binary(rule, n_t = 14, n_c = 12), n_t = c(5, 10), efficacy = early,
                 futility = list(early, 0.15)),
    design_looks(design_binary(rule, n_t = 24, ref_c = 0.3, prior_t = c(0.01, 0.01)),
                 n_t = c(8, 16), efficacy = early, futility = 0.1),
    design_looks(design_binary(lower, n_t = 20, ref_c = 0.3), n_t = c(6, 12),
                 efficacy = decision_rule(go_theta = 0, go_prob = 0.9, direction = "lower"),
                 futility = lower)
  )
  for (design in designs) {
    grid <- boundary_plot_data(design)
    final <- design$final
    for (k in seq_along(levels(grid$look))) {
      rows <- grid[grid$look == levels(grid$look)[k], ]
      decided <- without_qbeta_warnings(
        if (final$two_arm) decide_look(design, k, x_t = rows$x_t, x_c = rows$x_c)
        else decide_look(design, k, x_t = rows$x_t))
      expect_identical(as.character(rows$decision), as.character(decided$decision),
                       info = paste(design$label, k))
    }
  }
  # The plot's legend: the decisions, then the stops in their shades; looks
  # named as looks, with their patients.
  built <- ggplot2::ggplot_build(autoplot(boundary_looks(designs[[1]])))
  fill <- built$plot$scales$get_scales("fill")
  expect_identical(fill$get_limits(), c("Go", "Consider", "No-Go", "Stop for efficacy",
                                        "Stop for futility", "Continue"))
  # Each decision its own fill: no stop shares its decision's colour.
  fills <- unique(built$data[[1]][c("fill", "group")])
  expect_identical(nrow(fills), 6L)
  expect_false(anyDuplicated(fills$fill) > 0)
  expect_identical(levels(boundary_plot_data(designs[[1]])$look),
                   c("look 1 (5/4)", "look 2 (10/9)", "final (14/12)"))
  # Many looks of two arms: a few panels, from the first look to the final.
  many <- design_looks(design_binary(rule, n_t = 14, n_c = 12), n_t = 2:13, futility = 0.1)
  panels <- ggplot2::ggplot_build(autoplot(boundary_looks(many)))$layout$layout$look
  looks <- levels(boundary_plot_data(many)$look)
  expect_length(panels, 6)
  expect_identical(as.character(panels)[c(1, 6)], looks[c(1, 13)])
  expect_true(all(diff(match(as.character(panels), looks)) > 1))
  expect_snapshot({
    boundary_looks(designs[[2]])
    boundary_looks(designs[[3]])
    boundary_looks(design_looks(design_binary(rule, n_t = 6), n_t = 3, futility = 0.2))
  })
})

test_that("a table of stopping boundaries says never and final, and keeps its numbers", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.8)
  cases <- list(
    single = design_looks(design_binary(rule, n_t = 40, ref_c = 0.2), n_t = c(5, 10, 30),
                          efficacy = decision_rule(go_theta = 0, go_prob = 0.999),
                          futility = 0.05),
    # An efficacy rule that no outcome of the first look meets, on purpose.
    two_arm = suppressWarnings(
      design_looks(design_binary(rule, n_t = 20, n_c = 10), n_t = c(6, 12),
                   efficacy = decision_rule(go_theta = 0, go_prob = 0.999), futility = 0.05),
      classes = "corvantelis_warning_never"),
    lower = design_looks(design_binary(decision_rule(0, 0.9, direction = "lower"), n_t = 30,
                                       ref_c = 0.3), n_t = 10, futility = 0.1)
  )
  for (name in names(cases)) {
    bounds <- boundary_looks(cases[[name]])
    higher <- name != "lower"
    # The numbers stay in the object, outside 0 .. n_t where a stop never happens.
    expect_true(is.integer(bounds$futility) && is.integer(bounds$efficacy), label = name)
    never_efficacy <- if (higher) bounds$efficacy > bounds$n_t else bounds$efficacy < 0
    never_futility <- if (higher) bounds$futility < 0 else bounds$futility > bounds$n_t
    expect_true(any(never_efficacy | never_futility), label = name)
    # kable() takes the words, one row per look and control count as print() shows.
    shown <- as.data.frame(bounds)
    expect_identical(shown, format(bounds))
    kable <- knitr::kable(bounds, format = "pipe")
    expect_false(any(grepl(sprintf("^\\|%d +\\|", max(bounds$look)), kable)), label = name)
    expect_identical(sum(grepl("^\\|final", kable)), sum(shown$look == "final"))
    words <- as.data.frame(unclass(bounds))
    words$efficacy <- ifelse(never_efficacy, "never",
                             sprintf("x_t %s %d", if (higher) ">=" else "<=", bounds$efficacy))
    words$look <- ifelse(bounds$look == max(bounds$look), "final", as.character(bounds$look))
    if (name != "two_arm") {
      expect_identical(shown[[4]], words$efficacy, label = name)
      expect_identical(shown$look, words$look, label = name)
    } else {
      # Control counts with the same boundaries share a row.
      key <- unique(words[c("look", "efficacy")])
      expect_identical(`rownames<-`(unique(shown[c(1, 5)]), NULL),
                       `names<-`(`rownames<-`(key, NULL), names(shown)[c(1, 5)]))
    }
    # A selection of rows keeps the final look's name for the final look only.
    expect_identical(format(bounds[bounds$look == 1, ])$look,
                     rep("1", sum(shown$look == "1")), label = name)
  }
})

test_that("the sample size of a design with looks is searched exactly over its final size", {
  rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5))
  looks <- design_looks(design_binary(rule, n_t = 40), n_t = c(10, 25),
                        efficacy = decision_rule(go_theta = 0, go_prob = 0.99),
                        futility = 0.1)
  targets <- list(oc_target("go", at_least = 0.7, p_t = 0.5, p_c = 0.25),
                  oc_target("go", at_most = 0.1, p_t = 0.25, p_c = 0.25))
  found <- sample_size(looks, targets, n_range = c(20, 45))
  # Each size is the design with its looks at the same shares, and its
  # probabilities those of oc_looks().
  for (n in c(20, 33, 45)) {
    at_n <- design_looks(design_binary(rule, n_t = n), n_t = round(c(10, 25) * n / 40),
                         efficacy = decision_rule(go_theta = 0, go_prob = 0.99),
                         futility = 0.1)
    oc <- oc_looks(at_n, p_t = c(0.5, 0.25), p_c = 0.25)
    rows <- found$table[found$table$n_t == n, ]
    expect_identical(rows$probability, oc$p_go)
    expect_identical(rows$met, c(oc$p_go[1] >= 0.7, oc$p_go[2] <= 0.1))
  }
  meets <- tapply(found$table$met, found$table$n_t, all)
  expect_identical(found$n_t, as.integer(names(meets)[which(meets)[1]]))
  expect_s3_class(found$design, "corvantelis_looks")
  expect_identical(found$design$final$n_t, found$n_t)
  expect_refused(quote(sample_size(looks, targets, n_range = c(2, 45))), "argument")
})
