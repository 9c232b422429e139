#' Simulated time-to-event trials for operating characteristics
#'
#' Simulates `n_sim` trials with staggered entry, exponential event times and
#' piecewise-exponential dropout, and reports for every trial and every
#' scenario of true hazards the events and exposure (time at risk) of each
#' arm at the analysis. The analysis takes place at the calendar time
#' `analysis_time`, or when `target_events` events (both arms together) have
#' been observed. Within one trial the hazard scenarios share the same
#' patients (entry, event and dropout draws) and differ only in the hazards.
#'
#' @param n_sim Number of simulated trials.
#' @param n_t,n_c Patients per trial on treatment and on control; `n_c = 0`
#'   simulates a single-arm trial.
#' @param hazard_t,hazard_c True event hazards per scenario (recycled to a
#'   common length); `hazard_c` is not used in a single-arm trial. A
#'   scenario with NA gives NA events and exposure.
#' @param accrual_times Increasing calendar times bounding the accrual
#'   periods: K periods need K + 1 times, for example `c(0, 6, 18)`.
#' @param accrual_cum Cumulative proportion of patients enrolled by the end
#'   of each period (K non-decreasing values in \[0, 1\], the last normally
#'   1). Entry is uniform within a period. `NULL` (default) enrols at a
#'   constant rate from the first time to the last.
#' @param dropout_starts,dropout_hazards Piecewise-constant dropout hazard in
#'   time since entry: the hazard `dropout_hazards[j]` applies from
#'   `dropout_starts[j]` on (increasing starts, the last period open-ended,
#'   no dropout before the first start). Empty vectors (default): no dropout.
#' @param analysis_time Calendar time of the analysis.
#' @param target_events Number of events at which the analysis takes place;
#'   give this or `analysis_time`. If fewer events ever occur, every patient
#'   is followed to event or dropout.
#' @return A data frame with one row per scenario and trial: `scenario`,
#'   `trial`, `hazard_t`, `hazard_c`, `events_t`, `exposure_t`, `events_c`,
#'   `exposure_c`.
#' @details The draws follow R's generator, so results repeat exactly after
#'   [set.seed()]. They do not depend on the hazards, so adding, removing or
#'   blanking (NA) a scenario leaves the other scenarios' trials unchanged.
#'   Long simulations report progress through \pkg{progressr} when a handler
#'   is enabled.
#' @examples
#' set.seed(1)
#' sims <- tte_oc_data(n_sim = 200, n_t = 100, n_c = 100,
#'                     hazard_t = c(0.05, 0.035), hazard_c = 0.05,
#'                     accrual_times = c(0, 12), analysis_time = 24)
#' aggregate(cbind(events_t, events_c) ~ scenario, data = sims, FUN = mean)
#' @export
tte_oc_data <- function(n_sim, n_t, n_c = 0, hazard_t, hazard_c = NULL, accrual_times,
                        accrual_cum = NULL, dropout_starts = numeric(0),
                        dropout_hazards = numeric(0), analysis_time = NULL,
                        target_events = NULL) {
  check_required()
  n_sim <- check_count(n_sim, "n_sim")
  n_t <- check_count(n_t, "n_t")
  n_c <- check_count(n_c, "n_c")
  check_positive(hazard_t, "hazard_t", allow_na = TRUE)
  has_control <- n_c > 0
  if (has_control) {
    if (is.null(hazard_c)) abort("`hazard_c` must be given when `n_c` > 0.", "combination")
    check_positive(hazard_c, "hazard_c", allow_na = TRUE)
    hazards <- recycle_plain(list(hazard_t = hazard_t, hazard_c = hazard_c))
  } else {
    hazards <- recycle_plain(list(hazard_t = hazard_t))
    hazards$hazard_c <- rep(NA_real_, length(hazards$hazard_t))
  }
  design <- tte_design_args(accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                            analysis_time, target_events)
  n_scenarios <- length(hazards$hazard_t)
  if (as.double(n_sim) * n_scenarios > .Machine$integer.max) {
    stop_arg("n_sim", "times the number of scenarios must not exceed ", .Machine$integer.max,
             ".")
  }
  # The draws do not depend on the hazards, so scenarios with NA are simply
  # left out of the routine: the others' trials are unchanged.
  simulated <- which(!attr(hazards, "missing"))
  n_patients <- as.double(n_t) + n_c
  check_patient_memory(n_patients, n_c)
  # The result: eight columns per row, built once from the chunks and once
  # more when ordered.
  check_memory(as.double(n_sim) * n_scenarios * 8 * 8 * 3, "n_sim",
               sprintf("%.0f result rows", as.double(n_sim) * n_scenarios))
  hazard_c_arg <- if (has_control) hazards$hazard_c[simulated] else numeric(0)
  # A patient draws a uniform and two exponentials. The chunks do not depend
  # on the scenarios, so that adding or removing one leaves the others'
  # trials unchanged.
  chunks <- split_units(n_sim, chunk_draws() / max(1, 3 * n_patients))
  pieces <- run_chunks(chunks, function(trials) {
    m <- .Call(`_Corvantelis_cpp_tte_oc_data`, length(trials), n_t, n_c,
               hazards$hazard_t[simulated], hazard_c_arg, design$accrual_times,
               design$accrual_cum, design$dropout_starts, design$dropout_hazards,
               design$analysis_time, design$target_events)
    cbind(rep(simulated, each = length(trials)), rep(trials, length(simulated)), m)
  })
  unsimulated <- setdiff(seq_len(n_scenarios), simulated)
  labels <- cbind(rep(unsimulated, each = n_sim), rep(seq_len(n_sim), length(unsimulated)))
  pieces <- c(pieces, list(cbind(labels, matrix(NA_real_, nrow(labels), 4))))
  # Chunks hold consecutive trials of every scenario: order by scenario, then trial.
  sims <- join_rows(pieces, 6)
  sims <- sims[order(sims[, 1], sims[, 2]), , drop = FALSE]
  scenario <- as.integer(sims[, 1])
  data.frame(scenario = scenario, trial = as.integer(sims[, 2]),
             hazard_t = hazards$hazard_t[scenario], hazard_c = hazards$hazard_c[scenario],
             events_t = sims[, 3], exposure_t = sims[, 4], events_c = sims[, 5],
             exposure_c = sims[, 6])
}

#' Predictive probability of success of a running time-to-event trial
#'
#' For a trial under way, with gamma posteriors of each arm's event hazard,
#' `pred_tte()` repeats `n_mc` times: draw the hazards from their posteriors,
#' simulate the patients still to be enrolled (entry, event, dropout), stop
#' at the analysis, pool their events and exposure with those observed so
#' far, and estimate each arm's hazard as events over exposure. The result is
#' the share of draws in which the final estimate meets the criterion:
#' \itemize{
#'   \item `measure = "hazard_ratio"`: treatment hazard over control hazard
#'     strictly greater than `theta`;
#'   \item `measure = "survival_difference"`: \eqn{\exp(-\tau h_t) -
#'     \exp(-\tau h_c)} strictly greater than `theta`, \eqn{\tau} being
#'     `eval_time`.
#' }
#' Without a control arm (`shape_c = NULL`) the control side is the fixed
#' reference `ref_c`: a positive hazard for the hazard ratio, a survival
#' probability at `eval_time` for the survival difference.
#'
#' Each arm's hazard needs some time at risk: an arm with no exposure
#' observed (`obs_t[2]` or `obs_c[2]` of 0) and no patients still to come is
#' refused. A single draw in which an arm still has no time at risk (all its
#' new patients enter after the analysis) has no hazard estimate and counts
#' as no success.
#'
#' @inheritParams tte_oc_data
#' @param shape_t,rate_t Gamma posterior (shape, rate) of the treatment
#'   hazard, one element per posterior setting (recycled).
#' @param shape_c,rate_c The same for the control hazard, or `NULL` for a
#'   single-arm trial.
#' @param ref_c Control reference of a single-arm trial (see above).
#' @param obs_t,obs_c Data observed so far in each arm: `c(events, exposure)`.
#' @param n_t,n_c Patients still to be enrolled on each arm.
#' @param target_events Number of events among the patients still to be
#'   enrolled at which the analysis takes place; give this or `analysis_time`.
#' @param measure `"hazard_ratio"` or `"survival_difference"`.
#' @param eval_time Time at which survival is compared (survival difference).
#' @param theta Threshold of the success criterion.
#' @param n_mc Number of draws per posterior setting.
#' @return A numeric vector of predictive probabilities, one per setting,
#'   named after the first posterior argument with names; a setting with NA
#'   gives NA.
#' @details The draws follow R's generator, setting after setting, so
#'   results repeat exactly after [set.seed()]. A setting with NA draws
#'   nothing, so the other settings' results are those of the same call
#'   without it. Long simulations report progress through \pkg{progressr}
#'   when a handler is enabled.
#' @examples
#' set.seed(1)
#' pred_tte(shape_t = 1 + 20, rate_t = 0.01 + 400, shape_c = 1 + 30, rate_c = 0.01 + 390,
#'          obs_t = c(20, 400), obs_c = c(30, 390), n_t = 50, n_c = 50,
#'          accrual_times = c(0, 6), analysis_time = 18,
#'          measure = "survival_difference", eval_time = 12, theta = 0, n_mc = 500)
#' @export
pred_tte <- function(shape_t, rate_t, shape_c = NULL, rate_c = NULL, ref_c = NULL,
                     obs_t, obs_c = NULL, n_t, n_c = 0, accrual_times, accrual_cum = NULL,
                     dropout_starts = numeric(0), dropout_hazards = numeric(0),
                     analysis_time = NULL, target_events = NULL,
                     measure = c("hazard_ratio", "survival_difference"), eval_time = NULL,
                     theta, n_mc = 1000) {
  check_required()
  measure <- check_choice(measure, "measure", c("hazard_ratio", "survival_difference"))
  check_positive(shape_t, "shape_t", allow_na = TRUE)
  check_positive(rate_t, "rate_t", allow_na = TRUE)
  obs_t <- check_observed(obs_t, "obs_t")
  n_t <- check_count(n_t, "n_t")
  check_exposure(obs_t, "obs_t", n_t, "n_t")
  theta <- check_scalar(theta, "theta")
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  if (measure == "survival_difference") {
    if (is.null(eval_time)) {
      abort("`eval_time` must be given for the survival difference.", "combination")
    }
    eval_time <- check_scalar(eval_time, "eval_time", lower = 0, allow_inf = FALSE)
  } else {
    eval_time <- 0
  }
  has_control <- !is.null(shape_c)
  if (has_control) {
    if (!is.null(ref_c)) {
      abort("Give either `shape_c` and `rate_c` or `ref_c`, not both.", "combination")
    }
    if (is.null(rate_c) || is.null(obs_c)) {
      abort("`rate_c` and `obs_c` must be given with `shape_c`.", "combination")
    }
    check_positive(shape_c, "shape_c", allow_na = TRUE)
    check_positive(rate_c, "rate_c", allow_na = TRUE)
    obs_c <- check_observed(obs_c, "obs_c")
    n_c <- check_count(n_c, "n_c")
    check_exposure(obs_c, "obs_c", n_c, "n_c")
    p <- recycle_plain(list(shape_t = shape_t, rate_t = rate_t, shape_c = shape_c,
                            rate_c = rate_c))
    ref_c <- 0
  } else {
    if (is.null(ref_c)) {
      abort("Give `shape_c` and `rate_c`, or `ref_c` for a single-arm trial.", "combination")
    }
    ref_c <- if (measure == "hazard_ratio") check_positive(check_scalar(ref_c, "ref_c"), "ref_c")
             else check_scalar(ref_c, "ref_c", lower = 0, upper = 1)
    p <- recycle_plain(list(shape_t = shape_t, rate_t = rate_t))
    obs_c <- c(0, 0)
    n_c <- 0L
  }
  design <- tte_design_args(accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                            analysis_time, target_events)
  n_patients <- as.double(n_t) + n_c
  check_patient_memory(n_patients, n_c)
  per_scenario(p, function(q) {
    # Two gamma variates a draw, then a uniform and two exponentials for each
    # future patient.
    chunks <- split_draws(length(q$shape_t), n_mc, 4 + 3 * n_patients)
    pieces <- run_chunks(chunks, function(chunk) {
      i <- chunk$rows
      # An empty control shape tells the routine that there is no control arm.
      control <- function(x) if (has_control) x[i] else numeric(0)
      .Call(`_Corvantelis_cpp_pred_tte`, q$shape_t[i], q$rate_t[i], control(q$shape_c),
            control(q$rate_c), ref_c, obs_t, obs_c, n_t, n_c, design$accrual_times,
            design$accrual_cum, design$dropout_starts, design$dropout_hazards,
            design$analysis_time, design$target_events, eval_time, theta, chunk$n_mc,
            if (measure == "hazard_ratio") 1L else 0L)
    })
    join_shares(pieces, chunks, length(q$shape_t), n_mc)
  })
}

check_observed <- function(x, arg) {
  check_nonnegative(x, arg)
  if (length(x) != 2) stop_arg(arg, "must be c(events, exposure).", class = "length")
  as.double(x)
}

# With no exposure so far and no patients to come, an arm's pooled hazard is
# events / 0 in every draw.
check_exposure <- function(observed, arg, n_new, n_arg) {
  if (observed[2] == 0 && n_new == 0) {
    stop_arg(arg, "has no exposure and `", n_arg, "` is 0: the arm has no time at risk ",
             "from which to estimate its hazard.")
  }
}

# Every simulated trial holds six working doubles per patient, and an int
# per four patients for the selection of the analysis time.
check_patient_memory <- function(n_patients, n_c) {
  check_memory(49 * n_patients, if (n_c > 0) "n_t` + `n_c" else "n_t",
               sprintf("%.0f patients per trial", n_patients))
}

# The trial design in the order the simulating routines take it.
tte_design_args <- function(accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                            analysis_time, target_events) {
  check_number_vector(accrual_times, "accrual_times", allow_inf = FALSE)
  if (length(accrual_times) < 2 || any(diff(accrual_times) <= 0)) {
    stop_arg("accrual_times", "must hold at least 2 increasing times.")
  }
  if (is.null(accrual_cum)) {
    accrual_cum <- (accrual_times[-1] - accrual_times[1]) /
      (accrual_times[length(accrual_times)] - accrual_times[1])
  }
  check_probability(accrual_cum, "accrual_cum")
  if (length(accrual_cum) != length(accrual_times) - 1) {
    stop_arg("accrual_cum", "must hold one value per accrual period: ",
             length(accrual_times) - 1, ", not ", length(accrual_cum), ".", class = "length")
  }
  if (any(diff(accrual_cum) < 0)) stop_arg("accrual_cum", "must be non-decreasing.")
  check_nonnegative(dropout_starts, "dropout_starts", allow_inf = TRUE)
  check_nonnegative(dropout_hazards, "dropout_hazards")
  if (length(dropout_hazards) != length(dropout_starts)) {
    stop_arg("dropout_hazards", "must hold one hazard per entry of `dropout_starts`.",
             class = "length")
  }
  # Two infinite starts are not increasing either (their difference is NaN).
  if (!isTRUE(all(diff(dropout_starts) > 0))) stop_arg("dropout_starts", "must be increasing.")
  if (is.null(analysis_time) == is.null(target_events)) {
    abort("Give exactly one of `analysis_time` and `target_events`.", "combination")
  }
  if (is.null(target_events)) {
    analysis_time <- check_scalar(analysis_time, "analysis_time", lower = 0)
    target_events <- 0L
  } else {
    target_events <- check_count(target_events, "target_events", lower = 1L)
    analysis_time <- 0
  }
  list(accrual_times = as.double(accrual_times), accrual_cum = as.double(accrual_cum),
       dropout_starts = as.double(dropout_starts), dropout_hazards = as.double(dropout_hazards),
       analysis_time = as.double(analysis_time), target_events = target_events)
}
