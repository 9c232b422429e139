#' Plot operating characteristics and decision boundaries
#'
#' `autoplot()` draws the operating characteristics of one or more designs
#' with \pkg{ggplot2}: P(Go), P(Consider) and P(No-Go) against the true
#' effect, one colour per decision, one panel per design (columns) and per
#' setting of the other true parameters (rows), with bands of two Monte
#' Carlo standard errors for simulated results. Combine designs with
#' [rbind()] first. For a binary design, `autoplot()` of its
#' [boundary_binary()] (or `plot()` of the design) shows the decision of
#' every possible outcome. `plot()` draws the same and returns the plot
#' invisibly.
#'
#' The plot layer only draws: `oc_plot_data()` and `boundary_plot_data()`
#' return the data behind the plots, to restyle or to draw differently.
#'
#' @param object,x Operating characteristics from an `oc_*()` function, a
#'   boundary from [boundary_binary()] or [boundary_looks()], or (for
#'   `plot()` and `boundary_plot_data()`) a binary design (or for
#'   `boundary_plot_data()` a binary design from [design_looks()]).
#' @param ... Not used.
#' @param what What `autoplot()` of operating characteristics draws: the
#'   probabilities of the decisions (`"decisions"`), or for designs with
#'   several looks ([oc_looks()]) the probabilities of stopping at each look
#'   (`"stopping"`) or the expected number of patients (`"patients"`), see
#'   [looks_plot_data()].
#' @return `autoplot()` and `plot()`: a ggplot object. `oc_plot_data()`: a
#'   data frame with one row per design, scenario and decision: `design`,
#'   `effect` (the plotted true effect), `panel` (the other true parameters
#'   that vary, as text; empty when nothing else varies), `outcome` (a factor:
#'   Go, Consider, No-Go), `probability`, its standard error `se` and a band
#'   `lower`, `upper` of two standard errors (`NA` for exact results).
#'   `boundary_plot_data()`: one row per outcome, with `x_c` (`NA` for a
#'   single arm), `x_t` and `decision`; for a design with several looks
#'   also `look`, and the decisions at the interim looks are "Stop for
#'   efficacy", "Continue" and "Stop for futility".
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design <- design_binary(rule, n_t = 40)
#' oc <- oc_binary(design, p_t = seq(0.2, 0.7, by = 0.05), p_c = 0.2)
#' head(oc_plot_data(oc))
#' \donttest{
#' autoplot(oc)
#' plot(design)
#' }
#' @name oc_plots
#' @order 0
NULL

#' @importFrom ggplot2 autoplot .data
#' @export
ggplot2::autoplot

decision_colours <- c(Go = "#009E73", Consider = "#E69F00", "No-Go" = "#D55E00")

#' @rdname oc_plots
#' @order 1
#' @export
oc_plot_data <- function(x) {
  if (!inherits(x, "corvantelis_oc")) {
    stop_arg("x", "must be operating characteristics from an oc_*() function.")
  }
  table <- as.data.frame(unclass(x))
  panel <- panel_labels(table, attr(x, "panels"))
  columns <- list(Go = c("p_go", "se_go"), Consider = c("p_consider", "se_consider"),
                  "No-Go" = c("p_no_go", "se_no_go"))
  long <- do.call(rbind, lapply(names(columns), function(outcome) {
    data.frame(design = table$design, effect = table[[attr(x, "x")]], panel = panel,
               outcome = outcome, probability = table[[columns[[outcome]][1]]],
               se = table[[columns[[outcome]][2]]])
  }))
  long$outcome <- factor(long$outcome, levels = decision_levels)
  long$design <- factor(long$design, levels = unique(table$design))
  long$lower <- pmax(0, long$probability - 2 * long$se)
  long$upper <- pmin(1, long$probability + 2 * long$se)
  long <- long[order(long$design, long$panel, long$outcome, long$effect), ]
  rownames(long) <- NULL
  long
}

# "name = value" for the truth columns that vary, one label per row.
panel_labels <- function(table, columns) {
  varying <- Filter(function(col) length(unique(table[[col]])) > 1, columns)
  if (length(varying) == 0) return(rep("", nrow(table)))
  parts <- lapply(varying, function(col) paste(col, "=", format_number(table[[col]])))
  do.call(paste, c(parts, sep = ", "))
}

#' @rdname oc_plots
#' @order 2
#' @method autoplot corvantelis_oc
#' @export
autoplot.corvantelis_oc <- function(object, ..., what = c("decisions", "stopping", "patients")) {
  what <- check_choice(what, "what", c("decisions", "stopping", "patients"))
  if (what != "decisions") return(looks_autoplot(object, what))
  data <- oc_plot_data(object)
  simulated <- !all(is.na(data$se))
  designs <- attr(object, "designs")
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$effect, y = .data$probability,
                                             colour = .data$outcome, group = .data$outcome))
  if (simulated) {
    plot <- plot + ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower, ymax = .data$upper,
                                                     fill = .data$outcome),
                                        alpha = 0.15, colour = NA)
  }
  plot <- plot + ggplot2::geom_line() + ggplot2::geom_point(size = 1.2) +
    ggplot2::scale_colour_manual(values = decision_colours, drop = FALSE) +
    ggplot2::scale_fill_manual(values = decision_colours, drop = FALSE, guide = "none") +
    ggplot2::scale_y_continuous(limits = c(0, 1)) +
    ggplot2::labs(x = effect_axis_label(designs[[1]]$design), y = "Probability",
                  colour = "Decision") +
    ggplot2::theme_bw()
  rows <- length(unique(data$panel)) > 1
  cols <- length(unique(data$design)) > 1
  if (rows || cols) {
    plot <- plot + ggplot2::facet_grid(rows = if (rows) ggplot2::vars(.data$panel),
                                       cols = if (cols) ggplot2::vars(.data$design))
  }
  plot
}

# The label of the plotted true effect (the family's method; by default
# the difference of one endpoint).
effect_axis_label <- function(design) UseMethod("effect_axis_label")
effect_axis_label.corvantelis_design <- function(design) {
  sprintf("True difference (%s)", versus_text(design))
}

versus_text <- function(design) {
  if (design$two_arm) "treatment - control" else "treatment - reference"
}

#' @rdname oc_plots
#' @order 3
#' @export
plot.corvantelis_oc <- function(x, ...) {
  plot <- autoplot(x, ...)
  print(plot)
  invisible(plot)
}
