# The look of every plot: one colour, line type and point shape per
# decision, and one theme.
#
# Colours are from the Okabe-Ito palette, chosen so that the three
# decisions stay apart for readers with any of the common colour-vision
# deficiencies: blue for Go, orange for Consider, black for No-Go, and
# vermilion for Go and No-Go holding at once. (Orange beside vermilion, or
# green beside vermilion, merge for red-green deficiencies.) No set of three
# colours stays apart in a greyscale print as well, so every decision also
# has its own line type and point shape, and plots never tell decisions
# apart by colour alone.
#
# An early stop is part of its decision: a trial stopped for efficacy counts
# as Go, one stopped for futility as No-Go. Stops are drawn in a light
# shade of their decision's colour, with line types and hollow shapes of
# their own, after the three decisions; between the stops at a look, the
# trials that continue are light grey. The expected number of patients
# (against a second axis) is bluish green, apart from every decision.
decision_style <- data.frame(
  outcome = c("Go", "Consider", "No-Go", "Conflict", "Stop for efficacy", "Stop for futility",
              "Continue", "Expected patients"),
  colour = c("#0072B2", "#E69F00", "#000000", "#CC79A7", "#73AED6", "#8C8C8C", "#E3E3E3",
             "#009E73"),
  linetype = c("solid", "42", "11", "4212", "22", "2151", "blank", "1343"),
  shape = c(16L, 17L, 15L, 4L, 1L, 0L, 32L, 5L),
  label = c("Go", "Consider", "No-Go", "Go and No-Go both hold", "Stopped for efficacy (in Go)",
            "Stopped for futility (in No-Go)", "Continue", "Expected patients (right axis)"),
  stringsAsFactors = FALSE
)

# Colour, fill, line type and shape scales for the decisions that occur in
# a plot, in the order above. Outcomes that do not occur are left out of the
# legend: a rule without a Consider outcome shows none. Plots of the
# decision at each outcome (`named = TRUE`) name them as they are ("Stop for
# efficacy"), plots of probabilities with the legend's labels.
decision_scales <- function(outcomes, name = "Decision", named = FALSE) {
  style <- decision_style[decision_style$outcome %in% outcomes, ]
  # Long legends take two rows, filled row by row, so that they read in
  # the order above: the decisions, then the stops.
  guide <- ggplot2::guide_legend(byrow = TRUE, nrow = if (nrow(style) > 4) 2 else 1)
  scale <- function(scale_fun, values) {
    scale_fun(name = name, values = stats::setNames(values, style$outcome),
              limits = style$outcome, labels = if (named) style$outcome else style$label,
              guide = guide)
  }
  list(scale(ggplot2::scale_colour_manual, style$colour),
       scale(ggplot2::scale_fill_manual, style$colour),
       scale(ggplot2::scale_linetype_manual, style$linetype),
       scale(ggplot2::scale_shape_manual, style$shape))
}

# Lines at thresholds, reference values and targets: thin, grey and
# dashed, so that they guide the eye without looking like a decision.
reference_line_colour <- "grey45"
reference_line_type <- "22"

# Mixture priors: each informative component in its own colour of the same
# palette, and the vague component that robustify() adds in vermilion (the
# whole density is black). Orange, which merges with vermilion for
# red-green deficiencies, comes last, for a fifth informative component.
mix_component_colours <- c("#0072B2", "#009E73", "#CC79A7", "#56B4E9", "#E69F00")
mix_robust_colour <- "#D55E00"

# The theme of every plot: ggplot2's black-and-white theme with the legend
# below the panels (it takes no width from them), panel labels written
# horizontally, so that long labels such as "control rate 20%" are not cut,
# and room between panels, so that the last tick label of one panel does
# not run into the first of the next ("0.40.0").
theme_corvantelis <- function(base_size = 11) {
  ggplot2::theme_bw(base_size = base_size) +
    ggplot2::theme(legend.position = "bottom",
                   panel.spacing = ggplot2::unit(1.2, "lines"),
                   strip.text.y = ggplot2::element_text(angle = 0, hjust = 0),
                   strip.background = ggplot2::element_rect(fill = "grey95"),
                   panel.grid.minor = ggplot2::element_blank(),
                   plot.title = ggplot2::element_text(face = "bold"),
                   plot.title.position = "plot")
}

# The three decisions' colours by name, for plots that colour fills alone.
decision_colours <- stats::setNames(decision_style$colour[1:3], decision_style$outcome[1:3])
