#' Plot operating characteristics and decision boundaries
#'
#' `autoplot()` draws the operating characteristics of one or more designs
#' with \pkg{ggplot2}: P(Go), P(Consider) and P(No-Go) against the truth,
#' one colour, line type and point shape per decision (they stay apart for
#' colour-blind readers and in greyscale print), one panel per design and
#' per setting of the other true values (labelled in words such as
#' "control rate 20%"; a row of panels when only one of them varies). True
#' values that are the same in every scenario are stated in the subtitle.
#' The axis is the true effect for two
#' arms and the treatment's own true value (response rate, mean or hazard)
#' for a single arm. Grey lines mark the reference (or no difference) and
#' the rule's thresholds. Trials in which Go and No-Go both held are drawn
#' as an outcome of their own when they occur; Consider is left out for a
#' rule that cannot say it (one without No-Go criteria). For designs with
#' interim looks, the trials stopped early for efficacy (part of Go) and
#' for futility (part of No-Go) are drawn in light shades of their
#' decisions' colours, for the kinds of stop that the looks have rules for,
#' with the expected number of patients against a second axis. Simulated
#' results get bands of two Monte Carlo standard errors;
#' with fewer than four truths in a panel the points stand alone, with
#' error bars, instead of a curve. A single design gets its name as the
#' title. Combine designs with [rbind()] first.
#'
#' For a binary design, `autoplot()` of its [boundary_binary()] (or
#' `autoplot()` or `plot()` of the design) shows the decision of every
#' possible outcome: a grid for two arms, a strip with the cut-offs written
#' on it for one arm. `plot()` draws the same and returns the plot
#' invisibly.
#'
#' For a continuous design (one endpoint), `autoplot()` and `plot()` show
#' its decision regions: the decision for every observed mean difference
#' (for a single arm, every observed treatment mean) and observed standard
#' deviation, the same in both arms, with the control mean at its prior
#' mean. The regions
#' fan out from the rule's thresholds as the standard deviation grows. For
#' two continuous endpoints it shows the decision for every pair of
#' observed differences (or treatment means), one panel for each of three
#' observed standard deviations per endpoint (uncorrelated, the same in
#' both arms), the control means at their prior means.
#' Other designs and decision rules have no plot of their own: `plot()`
#' and `autoplot()` refuse them with an error that says what can be
#' plotted (their operating characteristics).
#'
#' The plot layer only draws: `oc_plot_data()` and `boundary_plot_data()`
#' return the data behind the plots, to restyle or to draw differently.
#'
#' @param object,x Operating characteristics from an `oc_*()` function, a
#'   boundary from [boundary_binary()] or [boundary_looks()], or (for
#'   `plot()`, `autoplot()` and `boundary_plot_data()`) a binary or
#'   continuous design, of one or two endpoints, or a binary design from
#'   [design_looks()] (other designs and rules are refused).
#' @param ... Not used.
#' @param targets Targets from [oc_target()] (one, or a list of them), such
#'   as those given to [sample_size()], to mark on the plot of the decisions:
#'   a triangle in the colour of the target's decision at the required
#'   level and the target's truth, pointing up for `at_least` and down for
#'   `at_most`, so that the curve passing above or below it shows whether
#'   the target is met. Each target's truth must be a scenario of the table.
#' @param what What `autoplot()` of operating characteristics draws: the
#'   probabilities of the decisions (`"decisions"`), or for designs with
#'   several looks ([oc_looks()]) the probabilities of stopping at each look
#'   (`"stopping"`) or the expected number of patients (`"patients"`), see
#'   [looks_plot_data()].
#' @return `autoplot()` and `plot()`: a ggplot object. `oc_plot_data()`: a
#'   data frame with one row per design, scenario and outcome: `design`,
#'   `effect` (the true effect), `x` (the value on the plot's axis: the
#'   effect, or for a single arm the treatment's true value), `panel` (the
#'   other true values that vary, in words; empty when nothing else
#'   varies), `outcome` (a factor: Go, Consider (unless no design's rule
#'   can say it), No-Go, then Conflict when Go and No-Go both held in some
#'   trials, and for designs with interim looks "Stop for efficacy" and
#'   "Stop for futility" (the probability of stopping early for that reason,
#'   for designs whose looks have such a rule) and "Expected patients" (as a
#'   share of the most that any design enrols; the attribute `"patients"`
#'   holds that number)), `probability`, its standard error `se` and a
#'   band `lower`, `upper` of two standard errors (`NA` for exact results).
#'   With `targets`, its attribute `"targets"` is a data frame with one row
#'   per target and matching scenario: `design`, `x`, `panel`, `outcome`,
#'   `level`, `direction`, the OC's `probability` there, `met` (whether the
#'   estimate meets the level) and the target's label `target`.
#'   `boundary_plot_data()`: one row per outcome, with `x_c` (`NA` for a
#'   single arm), `x_t` and `decision`; for a design with several looks
#'   also `look`, and the decisions at the interim looks are "Stop for
#'   efficacy", "Continue" and "Stop for futility". For a continuous
#'   design: one row per point of the grid, with `x` (the observed
#'   treatment mean; for two arms the control mean plus the observed
#'   difference), `sd` (the observed standard deviation) and `decision`;
#'   for two endpoints `x1`, `x2` (the observed treatment means), `sd1`,
#'   `sd2`, `panel` (the SDs in words) and `decision`.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design <- design_binary(rule, n_t = 40)
#' oc <- oc_binary(design, p_t = seq(0.2, 0.7, by = 0.05), p_c = 0.2)
#' head(oc_plot_data(oc))
#' \donttest{
#' autoplot(oc)
#' plot(design)
#' plot(design_continuous(decision_rule(go_theta = 0.5, go_prob = 0.8,
#'                                      no_go_theta = 0.5, no_go_prob = 0.7),
#'                        n_t = 30))
#' }
#' @name oc_plots
#' @order 0
NULL

#' @importFrom ggplot2 autoplot .data
#' @export
ggplot2::autoplot

#' @rdname oc_plots
#' @order 1
#' @export
oc_plot_data <- function(x, ..., targets = NULL) {
  check_call(...)
  if (!inherits(x, "corvantelis_oc")) {
    stop_arg("x", "must be operating characteristics from an oc_*() function.")
  }
  data <- oc_plot_frame(x)
  if (!is.null(targets)) attr(data, "targets") <- oc_target_frame(x, targets)
  data
}

#' @rdname oc_plots
#' @order 2
#' @method autoplot corvantelis_oc
#' @export
autoplot.corvantelis_oc <- function(object, ..., what = c("decisions", "stopping", "patients"),
                                    targets = NULL) {
  what <- check_choice(what, "what", c("decisions", "stopping", "patients"))
  if (nrow(object) == 0) {
    stop_arg("object", "holds no scenarios (0 rows): there is nothing to plot.", class = "length")
  }
  if (what != "decisions") {
    if (!is.null(targets)) {
      stop_arg("targets", "are drawn on the plot of the decisions (what = \"decisions\"), not ",
               "on the plot of ", what, ".", class = "combination")
    }
    return(looks_autoplot(object, what))
  }
  draw_oc_plot(object, targets)
}

# The label of the plotted true effect (the family's method; by default
# the difference of one endpoint), given the OC table's truths where known.
effect_axis_label <- function(design, table = NULL) UseMethod("effect_axis_label")
effect_axis_label.corvantelis_design <- function(design, table = NULL) {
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

#' @rdname oc_plots
#' @order 8
#' @method autoplot corvantelis_design
#' @export
autoplot.corvantelis_design <- function(object, ...) {
  check_call(...)
  design_plot(object, "object")
}

#' @rdname oc_plots
#' @order 9
#' @method autoplot corvantelis_looks
#' @export
autoplot.corvantelis_looks <- autoplot.corvantelis_design

#' @rdname oc_plots
#' @order 10
#' @method autoplot corvantelis_rule
#' @export
autoplot.corvantelis_rule <- autoplot.corvantelis_design

#' @rdname oc_plots
#' @order 11
#' @export
plot.corvantelis_design <- function(x, ...) {
  check_call(...)
  plot <- design_plot(x, "x")
  print(plot)
  invisible(plot)
}

#' @rdname oc_plots
#' @order 12
#' @export
plot.corvantelis_looks <- plot.corvantelis_design

#' @rdname oc_plots
#' @order 13
#' @export
plot.corvantelis_rule <- plot.corvantelis_design

# The plot of a design, a design with looks or a rule (`arg` names it): the
# decision of every outcome where the family has such a plot, otherwise an
# error that says what can be plotted.
design_plot <- function(x, arg) {
  if (inherits(x, "corvantelis_design_binary")) {
    check_boundary_tiles(x, boundary_plot_bytes, "a plot", arg)
    return(autoplot(boundary_binary(x)))
  }
  if (inherits(x, "corvantelis_looks_binary")) return(autoplot(boundary_looks(x)))
  if (inherits(x, "corvantelis_design_continuous")) {
    return(draw_regions_plot(continuous_regions_data(x), x))
  }
  if (inherits(x, "corvantelis_design_continuous2")) {
    return(draw_regions2_plot(continuous2_regions_data(x), x))
  }
  stop_arg(arg, plottable_text(x))
}

# Why `x` has no plot of its own, and what can be plotted instead.
plottable_text <- function(x) {
  oc <- "its operating characteristics: plot(oc(design, ...))"
  if (inherits(x, "corvantelis_rule")) {
    return(paste0("is a decision rule, which has no plot of its own: its decisions depend on ",
                  "the data only through a design. Plot ",
                  if (x$endpoints == 1) {
                    paste0("a binary or continuous design (plot(design_binary(rule, ...))) ",
                           "for its decisions, or a design's ")
                  } else {
                    "a design's "
                  }, sub("^its ", "", oc), "."))
  }
  if (inherits(x, "corvantelis_looks")) {
    return(paste0("is a ", family_title(x$final), " design with looks, which has no plot of ",
                  "its own (binary designs do: their stopping boundaries). Plot ",
                  "its operating characteristics: plot(oc_looks(design, ...))."))
  }
  if (inherits(x, "corvantelis_design")) {
    why <- switch(x$family,
                  tte = "its decisions depend on the events and the time at risk of each arm",
                  "its decisions depend on the four joint cell counts of each arm")
    return(paste0("is a ", family_title(x), " design, which has no plot of its own: ", why,
                  ". Plot ", oc, "; binary and continuous designs plot their decisions."))
  }
  paste0("must be a binary or continuous design (or a binary design's boundary), not ",
         describe_type(x), ".")
}
