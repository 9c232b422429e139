# The parts of the plots of operating characteristics, decision boundaries
# and sample-size searches: the data behind each plot, the lines at the
# rule's thresholds and at the reference, and the drawing. The exported
# plot methods call these.

# ---- operating characteristics ------------------------------------------------

# The horizontal axis of an OC plot. Two arms: the true effect. One arm and
# one endpoint: the treatment's own true value (response rate, mean or
# hazard), which is what a statistician reads off, with the fixed reference
# marked on it (unless that value changes with time: then the effect).
oc_axis <- function(design, x, table) {
  rule <- design$rule
  own <- if (design$two_arm || rule$endpoints == 2L) NULL else table[[truth_arguments(design)$names[1]]]
  if (is.null(own) || !is.numeric(own) || rule$measure == "survival_difference") {
    return(list(column = x, label = effect_axis_label(design, table), shift = function(v) v))
  }
  if (rule$measure == "hazard_ratio") {
    return(list(column = truth_arguments(design)$names[1],
                label = sprintf("True %s on treatment", reference_noun(design)),
                shift = function(theta) theta * design$ref_c))
  }
  list(column = truth_arguments(design)$names[1],
       label = sprintf("True %s on treatment", reference_noun(design)),
       shift = function(theta) design$ref_c + theta)
}

# The OC in long form for plotting: one row per design, scenario and
# outcome, with `x` the value on the plot's axis (see oc_axis()), `panel`
# the other true values that vary, in words, and bands of two standard
# errors for simulated results. Go and No-Go holding at once is an outcome
# of its own when it happens at all; so are stops at interim looks, for
# efficacy and for futility, for the designs whose looks have such rules.
# Consider is left out when no design's rule can say it (a rule without
# No-Go criteria says No-Go wherever Go fails).
oc_plot_frame <- function(x) {
  table <- as.data.frame(unclass(x))
  designs <- attr(x, "designs")
  axis <- oc_axis(designs[[1]]$design, attr(x, "x"), table)
  columns <- list(Go = c("p_go", "se_go"), Consider = c("p_consider", "se_consider"),
                  "No-Go" = c("p_no_go", "se_no_go"))
  if (!any(vapply(designs, function(info) consider_possible(info$design$rule), NA))) {
    columns$Consider <- NULL
  }
  if (any(table$p_conflict > 0, na.rm = TRUE)) columns$Conflict <- c("p_conflict", "se_go")
  staged <- "p_stop" %in% names(table) && any(!is.na(table$p_stop))
  if (staged) {
    stops <- stop_probabilities(table, designs)
    table$p_stop_efficacy <- stops$efficacy
    table$p_stop_futility <- stops$futility
    if (any(!is.na(stops$efficacy))) columns[["Stop for efficacy"]] <- "p_stop_efficacy"
    if (any(!is.na(stops$futility))) columns[["Stop for futility"]] <- "p_stop_futility"
    # Expected patients as a share of the most that any design enrols,
    # drawn against a second axis in patients.
    most <- max(vapply(designs, function(info) total_patients(info$design), 0))
    table$share_n <- table$expected_n / most
    columns[["Expected patients"]] <- "share_n"
  }
  panel <- panel_text(table, attr(x, "panels"), axis$column)
  simulated <- !all(is.na(table$se_go))
  long <- do.call(rbind, lapply(names(columns), function(outcome) {
    p <- table[[columns[[outcome]][1]]]
    se <- if (outcome == "Expected patients" || !simulated) {
      NA_real_
    } else if (length(columns[[outcome]]) == 1 || outcome == "Conflict") {
      # Shares of the simulated trials without a standard error of their own.
      sqrt(p * (1 - p) / attr_n_sim(x, table$design))
    } else {
      table[[columns[[outcome]][2]]]
    }
    rows <- nrow(table)
    data.frame(design = table$design, effect = table[[attr(x, "x")]],
               x = table[[axis$column]], panel = panel, outcome = rep(outcome, rows),
               probability = p, se = rep_len(se, rows))
  }))
  long$outcome <- factor(long$outcome, levels = intersect(decision_style$outcome,
                                                          names(columns)))
  # Single-stage designs beside staged ones have no stops.
  long <- long[!is.na(long$probability), ]
  long$design <- factor(long$design, levels = unique(table$design))
  long$lower <- pmax(0, long$probability - 2 * long$se)
  long$upper <- pmin(1, long$probability + 2 * long$se)
  long <- long[order(long$design, long$panel, long$outcome, long$x), ]
  rownames(long) <- NULL
  if (staged) attr(long, "patients") <- most
  long
}

# Whether a rule can say Consider: only with No-Go criteria of its own.
consider_possible <- function(rule) !is.null(rule$no_go)

# The kinds of early stop a design's interim looks have rules for:
# c(efficacy =, futility =), both FALSE for a single-stage design.
early_stops <- function(info) {
  looks <- info$looks %||% info$two_stage
  if (is.null(looks)) return(c(efficacy = FALSE, futility = FALSE))
  has <- function(rules) any(!vapply(rules, is.null, NA))
  c(efficacy = has(looks$efficacy), futility = has(looks$futility))
}

# The probability of stopping at any interim look for efficacy and for
# futility, per row of an OC table: the sums of the looks' columns
# (p_efficacy_<k>, p_futility_<k>; a two-stage design's only stop, p_stop,
# is for futility), NA for designs without that kind of stop.
stop_probabilities <- function(table, designs) {
  sum_of <- function(prefix) {
    looks <- grep(paste0("^", prefix, "[0-9]+$"), names(table), value = TRUE)
    if (length(looks) == 0) return(rep(NA_real_, nrow(table)))
    rowSums(as.matrix(table[looks]))
  }
  efficacy <- sum_of("p_efficacy_")
  futility <- sum_of("p_futility_")
  two_stage <- is.na(futility) & !is.na(table$p_stop)
  efficacy[two_stage] <- 0
  futility[two_stage] <- table$p_stop[two_stage]
  kinds <- vapply(designs, early_stops, c(efficacy = NA, futility = NA))[, table$design, drop = FALSE]
  efficacy[!kinds["efficacy", ]] <- NA
  futility[!kinds["futility", ]] <- NA
  list(efficacy = unname(efficacy), futility = unname(futility))
}

# The true values that are the same in every scenario of an OC table, other
# than the plotted one, in words ("control rate 20%"), or NULL: the context
# of every panel, said once.
fixed_truth_text <- function(table, columns, plotted) {
  fixed <- Filter(function(col) {
    col %in% names(table) && length(unique(table[[col]])) == 1 && !is.na(table[[col]][1])
  }, setdiff(columns, plotted))
  if (length(fixed) == 0) return(NULL)
  words <- vapply(fixed, function(col) {
    if (col == "effect2") paste("difference on endpoint 2", format_number(table[[col]][1]))
    else truth_value_text(col, table[[col]][1])
  }, "")
  paste(words, collapse = ", ")
}

# Simulated trials per scenario, for each row's design.
attr_n_sim <- function(x, design) {
  vapply(attr(x, "designs"), `[[`, 0, "n_sim")[design]
}

# The true values that vary, other than the plotted one, in words:
# "control rate 20%, treatment SD 1.5".
panel_text <- function(table, columns, plotted) {
  columns <- setdiff(columns, plotted)
  varying <- Filter(function(col) length(unique(table[[col]])) > 1, columns)
  if (length(varying) == 0) return(rep("", nrow(table)))
  words <- lapply(varying, function(col) {
    if (col == "effect2") paste("difference on endpoint 2", format_number(table[[col]]))
    else truth_value_text(col, table[[col]])
  })
  do.call(paste, c(words, sep = ", "))
}

# Vertical lines of an OC plot: the fixed reference or the point of no
# difference, and the thresholds of the rule on the plotted axis.
oc_plot_lines <- function(design, x, table) {
  rule <- design$rule
  axis <- oc_axis(design, x, table)
  crit <- rule_criteria(rule)
  theta <- if (rule$endpoints == 1L) crit$theta else crit$theta1
  keep <- !is.na(theta)
  lines <- data.frame(x = axis$shift(theta[keep]),
                      what = ifelse(crit$kind[keep] == "go", "Go threshold", "No-Go threshold"))
  if (!identical(axis$column, x)) {
    lines <- rbind(data.frame(x = design$ref_c[1], what = "Reference"), lines)
  } else {
    none <- if (rule$measure == "hazard_ratio") 1 else 0
    lines <- rbind(data.frame(x = none, what = "No difference"), lines)
  }
  unique(lines)
}

# The caption that says what the lines and bands are.
oc_plot_caption <- function(lines, simulated, targets = FALSE, drawn = "Bands") {
  parts <- vapply(unique(lines$what), function(what) {
    sprintf("%s %s", tolower(what), paste(format_number(lines$x[lines$what == what]),
                                           collapse = ", "))
  }, "")
  text <- paste0("Grey lines: ", paste(parts, collapse = "; "), ".")
  if (simulated) text <- paste0(text, " ", drawn, ": two Monte Carlo standard errors.")
  if (targets) {
    text <- paste(text, "Triangles: targets, pointing up for at least, down for at most.")
  }
  paste(strwrap(text, width = 90), collapse = "\n")
}

# Targets drawn on the OC plot: one row per target and scenario of the table
# at the target's truth (a target that names only some of the truths
# matches a scenario in each panel of the others), at that scenario's
# place on the plot.
oc_target_frame <- function(x, targets) {
  if (inherits(targets, "corvantelis_target")) targets <- list(targets)
  if (!is.list(targets) || inherits(targets, "data.frame") || length(targets) == 0 ||
      !all(vapply(targets, inherits, NA, "corvantelis_target"))) {
    stop_arg("targets", "must be a target from oc_target() or a list of them, not ",
             describe_type(targets), ".")
  }
  table <- as.data.frame(unclass(x))
  axis <- oc_axis(attr(x, "designs")[[1]]$design, attr(x, "x"), table)
  panel <- panel_text(table, attr(x, "panels"), axis$column)
  truths <- truth_columns(table, attr(x, "designs")[[1]]$design)
  rows <- lapply(targets, function(target) {
    unknown <- setdiff(names(target$truth), truths)
    if (length(unknown) > 0) {
      stop_arg("targets", "name `", unknown[1], "`, which is not a truth of these operating ",
               "characteristics (", paste(truths, collapse = ", "), ").")
    }
    at <- Reduce(`&`, Map(target_truth_at, table[names(target$truth)], target$truth),
                 rep(TRUE, nrow(table)))
    at <- which(at %in% TRUE)
    if (length(at) == 0) {
      stop_arg("targets", "ask for ", target$event, ", a truth that is not a scenario of ",
               "these operating characteristics.")
    }
    probability <- table[[target_columns[[target$outcome]]]][at]
    data.frame(design = table$design[at], x = table[[axis$column]][at], panel = panel[at],
               outcome = target_outcome_words[[target$outcome]], level = target$level,
               direction = target$direction, probability = probability,
               met = target_met(rep(list(target), length(at)), probability, probability),
               target = target$label)
  })
  frame <- do.call(rbind, rows)
  rownames(frame) <- NULL
  frame
}

# The scenarios whose truth column holds a target's value: numbers to
# rounding, piecewise hazards (a table of them holds words) by their words.
target_truth_at <- function(column, value) {
  if (is.character(column)) return(column == hazard_text(value))
  !inherits(value, "corvantelis_hazard") & abs(column - value) <= 1e-9 * max(1, abs(value))
}

# The OC plot: one line type, shape and colour per outcome; lines only
# where a panel has enough truths to show a curve (points alone otherwise);
# one panel per design (columns) and per setting of the other truths (rows).
draw_oc_plot <- function(x, targets = NULL) {
  data <- oc_plot_frame(x)
  designs <- attr(x, "designs")
  first <- designs[[1]]$design
  simulated <- !all(is.na(data$se))
  table <- as.data.frame(unclass(x))
  lines <- oc_plot_lines(first, attr(x, "x"), table)
  truths <- stats::ave(data$x, data$design, data$panel, data$outcome,
                       FUN = function(v) length(unique(v)))
  curves <- data[truths >= 4, ]
  drawn <- if (nrow(curves) == 0) "Error bars" else if (nrow(curves) < nrow(data))
    "Bands and error bars" else "Bands"
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$x, y = .data$probability,
                                             colour = .data$outcome, shape = .data$outcome,
                                             linetype = .data$outcome, group = .data$outcome)) +
    ggplot2::geom_vline(data = lines, ggplot2::aes(xintercept = .data$x),
                        colour = reference_line_colour, linetype = reference_line_type)
  if (simulated) {
    # Bands only where curves with standard errors are drawn (expected
    # patients have none), and none in the legend, which would give every
    # outcome a band key; the caption says what the bands are.
    banded <- curves[!is.na(curves$se), ]
    if (nrow(banded) > 0) {
      plot <- plot + ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower, ymax = .data$upper,
                                                       fill = .data$outcome),
                                          alpha = 0.15, colour = NA, linetype = 0,
                                          data = banded, show.legend = FALSE)
    }
    if (nrow(curves) < nrow(data)) {
      plot <- plot + ggplot2::geom_errorbar(ggplot2::aes(ymin = .data$lower, ymax = .data$upper),
                                            width = 0, linetype = "solid",
                                            data = data[truths < 4, ])
    }
  }
  plot <- plot + ggplot2::geom_line(data = curves) + ggplot2::geom_point(size = 1.8) +
    decision_scales(levels(data$outcome)) +
    ggplot2::scale_y_continuous(
      limits = c(0, 1), labels = function(p) paste0(100 * p, "%"),
      sec.axis = if (!is.null(attr(data, "patients"))) {
        ggplot2::sec_axis(~ . * attr(data, "patients"), name = patients_axis_label(first))
      } else {
        ggplot2::waiver()
      }) +
    ggplot2::labs(x = oc_axis(first, attr(x, "x"), table)$label, y = "Probability",
                  caption = oc_plot_caption(lines, simulated, !is.null(targets), drawn)) +
    theme_corvantelis()
  if (!is.null(targets)) {
    marks <- oc_target_frame(x, targets)
    marks$outcome <- factor(marks$outcome, levels = levels(data$outcome))
    marks$design <- factor(marks$design, levels = levels(data$design))
    for (direction in c("at_least", "at_most")) {
      plot <- plot + ggplot2::geom_point(
        data = marks[marks$direction == direction, ],
        ggplot2::aes(x = .data$x, y = .data$level, colour = .data$outcome),
        shape = if (direction == "at_least") 24 else 25, fill = "white", size = 3, stroke = 1,
        inherit.aes = FALSE, show.legend = FALSE)
    }
  }
  context <- fixed_truth_text(table, attr(x, "panels"), oc_axis(first, attr(x, "x"), table)$column)
  if (length(designs) == 1) {
    plot <- plot + ggplot2::labs(title = plot_title(design_report(first)[1]),
                                 subtitle = paste(c(paste("Operating characteristics,",
                                                          oc_method_text(designs[[1]])),
                                                    context), collapse = "\n"))
  } else if (!is.null(context)) {
    plot <- plot + ggplot2::labs(subtitle = context)
  }
  facet_panels(plot, data)
}

# A title that fits the canvas: long design labels wrap onto a second line.
plot_title <- function(title, width = 75) paste(strwrap(title, width = width), collapse = "\n")

# The axis of patients: both arms' together for two arms.
patients_axis_label <- function(design, what = "Expected patients") {
  if (design$two_arm) paste(what, "(both arms)") else what
}

# One panel per design and per setting of the other truths (`panel`):
# a grid when both vary, otherwise a row of panels (wrapped beyond three)
# with their labels on top, so that no strip column is left at the side
# and stacked panels do not crowd their tick labels.
facet_panels <- function(plot, data) {
  panels <- length(unique(data$panel)) > 1
  designs <- length(unique(data$design)) > 1
  labeller <- ggplot2::label_wrap_gen(width = 28)
  if (panels && designs) {
    return(plot + ggplot2::facet_grid(rows = ggplot2::vars(.data$panel),
                                      cols = ggplot2::vars(.data$design),
                                      labeller = ggplot2::label_wrap_gen(width = 22)))
  }
  if (!panels && !designs) return(plot)
  by <- if (panels) ggplot2::vars(.data$panel) else ggplot2::vars(.data$design)
  count <- length(unique(if (panels) data$panel else data$design))
  plot + ggplot2::facet_wrap(by, nrow = if (count <= 3) 1 else NULL, labeller = labeller)
}

# ---- decision boundary of a binary design ---------------------------------------

# The boundary plot. Two arms: a tile per outcome (control responders across,
# treatment responders up). One arm: a single strip of treatment responders
# with the cut-offs written on it. Only the decisions that occur are in the
# legend.
draw_boundary_plot <- function(data, design) {
  two_arm <- design$two_arm
  present <- intersect(decision_levels, as.character(data$decision))
  title <- sprintf("Decisions of design \"%s\"", design$label)
  if (two_arm) {
    plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$x_c, y = .data$x_t,
                                               fill = .data$decision)) +
      ggplot2::geom_tile(colour = "white", linewidth = 0.2) +
      ggplot2::labs(title = title, x = "Control responders", y = "Treatment responders")
  } else {
    plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$x_t, y = 0, fill = .data$decision)) +
      ggplot2::geom_tile(colour = "white", linewidth = 0.4, height = 1) +
      ggplot2::geom_text(data = strip_labels(data), ggplot2::aes(x = .data$x, y = 0.6,
                                                                 label = .data$label),
                         inherit.aes = FALSE, vjust = 0, size = 3.5) +
      ggplot2::scale_y_continuous(breaks = NULL) +
      ggplot2::coord_cartesian(ylim = c(-0.5, 1.2), expand = FALSE) +
      ggplot2::labs(title = title, x = sprintf("Treatment responders (of %d)", design$n_t),
                    y = NULL)
  }
  plot + decision_scales(present)[2] + theme_corvantelis()
}

# The cut-offs of a single-arm boundary, one label above the middle of
# each run of one decision: "Go: x_t >= 7".
strip_labels <- function(data) {
  runs <- rle(as.character(data$decision))
  ends <- cumsum(runs$lengths)
  starts <- ends - runs$lengths + 1
  from <- data$x_t[starts]
  to <- data$x_t[ends]
  range <- ifelse(from == to, sprintf("x_t = %d", from),
                  ifelse(from == min(data$x_t), sprintf("x_t <= %d", to),
                         ifelse(to == max(data$x_t), sprintf("x_t >= %d", from),
                                sprintf("%d-%d", from, to))))
  data.frame(x = (from + to) / 2, label = sprintf("%s: %s", runs$values, range))
}

# ---- decision regions of a continuous design ------------------------------------

# The decision regions of a one-endpoint continuous design (from
# continuous_regions_data()): a tile per observed mean (difference) and
# observed SD, grey lines at the rule's thresholds, which the regions fan
# out from.
draw_regions_plot <- function(data, design) {
  present <- intersect(decision_levels, as.character(data$decision))
  theta <- stats::na.omit(rule_criteria(design$rule)$theta)
  shift <- if (design$two_arm) design$prior_c$mean[1] %||% 0 else design$ref_c
  lines <- data.frame(x = unique(shift + theta))
  x_label <- if (design$two_arm) "Observed treatment mean - control mean" else
    "Observed treatment mean"
  caption <- if (design$two_arm) {
    sprintf("Both arms with the observed SD on the vertical axis; control mean %s. %s",
            format_number(shift), "Grey lines: the rule's thresholds.")
  } else {
    sprintf("Reference mean %s. Grey lines: the reference plus the rule's thresholds.",
            format_number(shift))
  }
  ggplot2::ggplot(data, ggplot2::aes(x = .data$x, y = .data$sd, fill = .data$decision)) +
    ggplot2::geom_raster() +
    # Light lines: they cross dark regions.
    ggplot2::geom_vline(data = lines, ggplot2::aes(xintercept = .data$x),
                        colour = "grey80", linetype = reference_line_type) +
    ggplot2::scale_x_continuous(expand = c(0, 0)) +
    ggplot2::scale_y_continuous(expand = c(0, 0)) +
    ggplot2::labs(title = sprintf("Decisions of design \"%s\"", design$label),
                  subtitle = sprintf("n_t = %d%s", design$n_t,
                                     if (design$two_arm) sprintf(", n_c = %d", design$n_c) else ""),
                  x = x_label, y = if (design$two_arm) "Observed SD (both arms)" else "Observed SD",
                  caption = paste(strwrap(caption, width = 90), collapse = "\n")) +
    decision_scales(present)[2] + theme_corvantelis()
}

# The decision regions of a two-endpoint continuous design (from
# continuous2_regions_data()): a tile per pair of observed means, one panel
# per observed SD, grey lines at the rule's thresholds of each endpoint.
draw_regions2_plot <- function(data, design) {
  present <- intersect(decision_levels, as.character(data$decision))
  crit <- rule_criteria(design$rule)
  control <- rep_len(if (design$two_arm) design$prior_c$mean %||% c(0, 0) else design$ref_c, 2)
  line <- function(e) unique(control[e] + stats::na.omit(crit[[paste0("theta", e)]]))
  axis <- function(e) {
    if (design$two_arm) sprintf("Observed difference of means, endpoint %d", e)
    else sprintf("Observed treatment mean, endpoint %d", e)
  }
  caption <- if (design$two_arm) {
    sprintf("Both arms with the SDs of each panel, uncorrelated; control means %s. %s",
            paste(format_number(control), collapse = " and "), "Grey lines: the rule's thresholds.")
  } else {
    sprintf("SDs of each panel, uncorrelated; reference means %s. %s",
            paste(format_number(control), collapse = " and "),
            "Grey lines: the reference plus the rule's thresholds.")
  }
  shown <- data
  if (design$two_arm) {
    shown$x1 <- shown$x1 - control[1]
    shown$x2 <- shown$x2 - control[2]
  }
  shift <- if (design$two_arm) control else c(0, 0)
  ggplot2::ggplot(shown, ggplot2::aes(x = .data$x1, y = .data$x2, fill = .data$decision)) +
    ggplot2::geom_raster() +
    ggplot2::geom_vline(xintercept = line(1) - shift[1], colour = "grey80",
                        linetype = reference_line_type) +
    ggplot2::geom_hline(yintercept = line(2) - shift[2], colour = "grey80",
                        linetype = reference_line_type) +
    ggplot2::facet_wrap(ggplot2::vars(.data$panel), nrow = 1) +
    ggplot2::scale_x_continuous(expand = c(0, 0)) +
    ggplot2::scale_y_continuous(expand = c(0, 0)) +
    ggplot2::labs(title = sprintf("Decisions of design \"%s\"", design$label),
                  x = axis(1), y = axis(2),
                  caption = paste(strwrap(caption, width = 90), collapse = "\n")) +
    decision_scales(present)[2] + theme_corvantelis()
}

# ---- sample-size search ----------------------------------------------------------

# Whether every target holds at each evaluated size (n_t, or the event
# target when that was searched).
sample_size_all_met <- function(table, searched = "n_t") {
  all_met <- tapply(table$met, table[[searched]], all)
  as.vector(all_met[as.character(table[[searched]])])
}

# The sample-size plot: each target's probability against n_t, the points
# of each panel marked by whether that panel's target holds at that size
# (another target's miss is its own panel's), the smallest size that meets
# them all and (exact searches) the size from which every larger one does
# too.
draw_sample_size_plot <- function(x, data) {
  levels <- unique(data[c("target", "level")])
  data$shown <- factor(ifelse(data$met, "target met", "target missed"),
                       levels = c("target met", "target missed"))
  searched <- x$searched %||% "n_t"
  marks <- data.frame(n = integer(0), what = character(0))
  if (!is.na(x[[searched]])) {
    marks <- rbind(marks, data.frame(n = x[[searched]], what = "smallest n_t"))
  }
  stable <- x$n_stable %||% NA
  if (x$method == "exact" && !is.na(stable) && stable != x$n_t) {
    marks <- rbind(marks, data.frame(n = stable, what = "every larger n_t too"))
  }
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data[[searched]], y = .data$probability))
  if (x$method == "exact") {
    plot <- plot + ggplot2::geom_line(colour = "grey60")
  } else {
    plot <- plot + ggplot2::geom_errorbar(ggplot2::aes(ymin = .data$lower, ymax = .data$upper,
                                                       colour = .data$shown), width = 0)
  }
  plot <- plot +
    ggplot2::geom_point(ggplot2::aes(colour = .data$shown, shape = .data$shown), size = 1.6) +
    ggplot2::geom_hline(data = levels, ggplot2::aes(yintercept = .data$level),
                        colour = reference_line_colour, linetype = reference_line_type) +
    ggplot2::scale_colour_manual(values = c("target met" = decision_style$colour[1],
                                            "target missed" = decision_style$colour[3]),
                                 name = NULL, drop = FALSE) +
    ggplot2::scale_shape_manual(values = c("target met" = 16, "target missed" = 4),
                                name = NULL, drop = FALSE) +
    ggplot2::facet_wrap(ggplot2::vars(.data$target), ncol = 1, scales = "free_y",
                        labeller = ggplot2::label_wrap_gen(width = 60)) +
    ggplot2::labs(x = if (searched == "n_t") "Treatment patients n_t" else "Event target",
                  y = "Probability",
                  title = "Sample-size search",
                  caption = "Grey dashed lines: the targets' levels.") +
    theme_corvantelis()
  if (nrow(marks) > 0) {
    plot <- plot +
      ggplot2::geom_vline(data = marks, ggplot2::aes(xintercept = .data$n, linetype = .data$what)) +
      ggplot2::scale_linetype_manual(values = c("smallest n_t" = "dotted",
                                                "every larger n_t too" = "solid"),
                                     labels = c("smallest n_t" = paste("smallest", searched,
                                                                      "meeting every target")),
                                     name = NULL)
  }
  plot
}
