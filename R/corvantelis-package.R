#' Corvantelis: posterior and predictive probabilities for two-arm trials
#'
#' Compiled routines for the design and monitoring of clinical trials that
#' compare a treatment with a control. They answer how probable it is, now
#' (posterior) or at the end of the trial (predictive), that the treatment
#' beats the control by more than a threshold, or that two endpoints land in
#' chosen regions.
#'
#' \describe{
#'   \item{Binary endpoints}{[pbetadiff()], [post_regions_binary2()],
#'     [pred_regions_binary2()]}
#'   \item{Continuous endpoints}{[ptdiff()], [ptdiff_regions()],
#'     [regions_continuous2()]}
#'   \item{Time-to-event endpoints}{[psurvdiff()], [tte_oc_data()], [pred_tte()]}
#'   \item{Regions}{[region_mask()], [outcome_mask()], [region_labels()]}
#'   \item{Designs and decisions}{[decision_rule()], [decision_rule2()],
#'     [decide_binary()] and siblings, [design_binary()] and siblings,
#'     [oc_binary()], [oc_continuous()], [oc_tte()], [oc_binary2()],
#'     [oc_continuous2()], [boundary_binary()], [oc_plot_data()]}
#' }
#'
#' Every function takes one scenario per element (or matrix row) and
#' recycles scalar arguments. Monte Carlo results use R's random-number
#' generator and repeat exactly after [set.seed()]. Long simulations are run
#' in chunks of about `getOption("Corvantelis.chunk_draws", 2e6)` draws and
#' report progress through \pkg{progressr} when a handler is enabled (for
#' example with `progressr::handlers(global = TRUE)`); the chunks do not
#' change a single draw.
#'
#' @keywords internal
#' @useDynLib Corvantelis, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
