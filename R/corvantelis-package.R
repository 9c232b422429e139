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
#'   \item{Time-to-event endpoints}{[psurvdiff()], [phazardratio()], [tte_oc_data()],
#'     [pred_tte()]}
#'   \item{Regions}{[region_mask()], [outcome_mask()], [region_labels()]}
#'   \item{Designs and decisions}{[decision_rule()], [decision_rule2()],
#'     [decide_binary()] and siblings, [design_binary()] and siblings,
#'     [oc_binary()], [oc_continuous()], [oc_tte()], [oc_binary2()],
#'     [oc_continuous2()], [boundary_binary()], [oc_plot_data()]}
#'   \item{Sample size and interim looks}{[sample_size()], [oc_target()],
#'     [ppos_binary()] and siblings, [design_two_stage()], [decide_interim()],
#'     [oc_two_stage()]}
#' }
#'
#' @section Scenarios:
#' Every function takes one scenario per element of a vector (or row of a
#' matrix). Per-scenario arguments follow one recycling rule: each holds 1
#' scenario, used for all, or n, n being the largest count; any other count
#' is an error of class `corvantelis_error_length`. As in R's own vectorised
#' functions, an empty argument makes no scenarios and an empty result.
#'
#' An NA (or NaN) in a per-scenario argument gives NA for that scenario only,
#' as R's own distribution functions do; the other scenarios' results do not
#' change. A scenario with NA never reaches the compiled routines, so it
#' draws no random numbers: in the Monte Carlo functions the other
#' scenarios' results are exactly those of the same call without it. Other
#' arguments (thresholds per endpoint, counts, options) refuse NA.
#'
#' Results keep names: a vector result takes the names of the first
#' per-scenario argument that has one name per scenario, a matrix result
#' its row names.
#'
#' @section Random numbers and progress:
#' Monte Carlo results use R's random-number generator and repeat exactly
#' after [set.seed()]. Long simulations are run in chunks of about
#' `getOption("Corvantelis.chunk_draws", 2e6)` draws and report progress
#' through \pkg{progressr} when a handler is enabled (for example with
#' `progressr::handlers(global = TRUE)`, also in a script run by Rscript);
#' the chunks do not change a single draw.
#'
#' @section Errors:
#' Every error raised by the package's R code has the class
#' `corvantelis_error` and one of `corvantelis_error_argument` (an argument
#' of the wrong type or value), `corvantelis_error_length` (lengths or rows
#' that do not fit together), `corvantelis_error_combination` (arguments that
#' must, or must not, be given together), `corvantelis_error_mask` (a region
#' mask where an outcome mask belongs, or the reverse) and
#' `corvantelis_error_option` (an unusable package option); its call is the
#' user's call. Warnings of the compiled routines (for example an
#' integration that may not have reached its accuracy) reach the user as
#' they are.
#'
#' @keywords internal
#' @useDynLib Corvantelis, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
