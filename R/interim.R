#' Designs with an interim futility look
#'
#' `design_two_stage()` adds one interim analysis to a design: when the
#' predictive probability that the final analysis says Go (the predictive
#' probability of success, PPoS) falls below `futility`, the trial stops
#' for futility; otherwise it runs to the final analysis and the design's
#' rule decides. [decide_interim()] applies the stopping rule to observed
#' interim data, [oc_two_stage()] gives its operating characteristics.
#'
#' With two binary endpoints, success is judged on the final observed
#' differences of proportions ([ppos_binary2()]), not on the design's rule;
#' the final analysis still applies the rule.
#'
#' The interim look happens after `n_t` treatment and `n_c` control
#' patients have their outcome (binary, continuous and two binary
#' endpoints), or, for
#' time-to-event designs, when `events` events have been observed in both
#' arms together, or at the calendar time `time`.
#'
#' @param design A design from [design_binary()], [design_continuous()],
#'   [design_tte()] or [design_binary2()]: the final analysis.
#' @param n_t,n_c Patients with an outcome at the interim (binary and
#'   continuous designs); `n_c` defaults to the same share of the control
#'   arm as `n_t` is of the treatment arm. Not used by single-arm designs.
#' @param events,time When a time-to-event trial takes its interim look:
#'   at `events` events, or at calendar time `time`; give one.
#' @param futility Stop for futility when the predictive probability of
#'   success is below this value, in \[0, 1).
#' @param theta,success Two binary endpoints: the thresholds on the final
#'   observed differences of proportions and the outcome mask that count as
#'   success (see [ppos_binary2()]); both arms must keep the same share of
#'   their patients for after the interim.
#' @param label Name of the design in tables and plots; defaults to the
#'   final design's label with the interim look.
#' @return An object of class `corvantelis_two_stage`: the final design
#'   (`final`), the interim look and the futility threshold.
#' @seealso [ppos_binary()] and its siblings for the predictive probability
#'   of success, [decide_interim()], [oc_two_stage()].
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' final <- design_binary(rule, n_t = 60)
#' design_two_stage(final, n_t = 30, futility = 0.1)
#' @export
design_two_stage <- function(design, n_t = NULL, n_c = NULL, events = NULL, time = NULL,
                             futility = 0.1, theta = NULL, success = NULL, label = NULL) {
  if (!inherits(design, "corvantelis_design") ||
      !design$family %in% c("binary", "continuous", "tte", "binary2")) {
    stop_arg("design", "must be a design from design_binary(), design_continuous(), ",
             "design_tte() or design_binary2(), not ", describe_type(design), ".")
  }
  futility <- check_scalar(futility, "futility", lower = 0, upper = 1)
  if (futility >= 1) stop_arg("futility", "must lie below 1: a threshold of 1 stops every trial.")
  look <- if (design$family == "tte") {
    tte_interim_look(design, events, time, n_t, n_c)
  } else {
    count_interim_look(design, n_t, n_c, events, time)
  }
  if (design$family == "binary2") {
    look <- c(look, binary2_success(design, theta, success, look))
  } else if (!is.null(theta) || !is.null(success)) {
    stop_arg(if (is.null(theta)) "success" else "theta", "is for designs with two binary ",
             "endpoints.", class = "combination")
  }
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  label <- label %||% sprintf("%s, interim %s", design$label, look$text)
  structure(list(family = design$family, label = label, final = design, interim = look,
                 futility = futility),
            class = c(paste0("corvantelis_two_stage_", design$family), "corvantelis_two_stage"))
}

# The success of a two-binary-endpoint trial, judged on its final observed
# differences (see ppos_binary2()). Both arms must keep the same share of
# their patients for after the interim.
binary2_success <- function(design, theta, success, look) {
  if (is.null(theta)) {
    stop_arg("theta", "must be given for two binary endpoints: the thresholds on the final ",
             "observed differences that count as success.", class = "combination")
  }
  theta <- check_endpoint_pair(theta, "theta")
  success <- binary2_success_mask(design, success)
  if (design$two_arm && (design$n_t - look$n_t) * design$n_c !=
      (design$n_c - look$n_c) * design$n_t) {
    stop_arg("n_c", "must leave the same share of the control arm for after the interim as ",
             "`n_t` leaves of the treatment arm.", class = "combination")
  }
  list(theta = theta, success = success)
}

count_interim_look <- function(design, n_t, n_c, events, time) {
  if (!is.null(events) || !is.null(time)) {
    stop_arg(if (is.null(events)) "time" else "events", "is for time-to-event designs; give ",
             "the patients at the interim as `n_t` (and `n_c`).", class = "combination")
  }
  if (is.null(n_t)) stop_arg("n_t", "must be given: the treatment patients seen at the interim.",
                             class = "combination")
  n_t <- check_count(n_t, "n_t", lower = 1L)
  if (n_t >= design$n_t) {
    stop_arg("n_t", "must be smaller than the design's ", design$n_t, " treatment patients.")
  }
  if (design$two_arm) {
    n_c <- check_count(n_c %||% max(1, round(design$n_c * n_t / design$n_t)), "n_c", lower = 1L)
    if (n_c > design$n_c) {
      stop_arg("n_c", "must not exceed the design's ", design$n_c, " control patients.")
    }
  } else {
    if (!is.null(n_c)) {
      stop_arg("n_c", "cannot be given for a single-arm design.", class = "combination")
    }
    n_c <- 0L
  }
  if (design$family == "continuous") {
    # The interim analysis needs a standard deviation in each arm.
    if (n_t < 2 || (design$two_arm && n_c < 2)) {
      stop_arg(if (n_t < 2) "n_t" else "n_c", "must be at least 2 for a continuous design.")
    }
  }
  list(n_t = n_t, n_c = n_c,
       text = if (design$two_arm) sprintf("at %d/%d", n_t, n_c) else sprintf("at %d", n_t))
}

tte_interim_look <- function(design, events, time, n_t, n_c) {
  if (!is.null(n_t) || !is.null(n_c)) {
    stop_arg(if (is.null(n_t)) "n_c" else "n_t", "is not used by time-to-event designs; give ",
             "`events` or `time`.", class = "combination")
  }
  if (is.null(events) == is.null(time)) {
    abort("Give exactly one of `events` and `time` for the interim look.", "combination")
  }
  trial <- design$trial
  if (!is.null(events)) {
    events <- check_count(events, "events", lower = 1L)
    if (trial$target_events > 0 && events >= trial$target_events) {
      stop_arg("events", "must be smaller than the final target of ", trial$target_events,
               " events.")
    }
    return(list(events = events, time = 0, text = sprintf("at %d events", events)))
  }
  time <- check_scalar(time, "time", lower = 0, allow_inf = FALSE)
  if (trial$target_events <= 0 && time >= trial$analysis_time) {
    stop_arg("time", "must come before the final analysis at time ",
             format_number(trial$analysis_time), ".")
  }
  list(events = 0L, time = time, text = sprintf("at time %s", format_number(time)))
}

#' @export
print.corvantelis_two_stage <- function(x, ...) {
  report <- design_report(x$final)
  report[1] <- sub("design \"[^\"]*\"$", sprintf("design \"%s\"", x$label), report[1])
  look <- x$interim
  when <- if (x$family == "tte") {
    if (look$events > 0) sprintf("at %d events", look$events)
    else sprintf("at time %s", format_number(look$time))
  } else if (x$final$two_arm) {
    sprintf("after %d on treatment, %d on control", look$n_t, look$n_c)
  } else {
    sprintf("after %d on treatment", look$n_t)
  }
  success <- if (x$family == "binary2") {
    outcome <- names(outcome_labels())[bitwAnd(look$success, 2L^(0:3)) > 0]
    sprintf("  %-10s final observed differences beyond (%s): %s\n", "Success:",
            paste(format_number(look$theta), collapse = ", "), paste(outcome, collapse = " or "))
  }
  cat(report[1], "\n", sprintf("  %-10s %s\n", "Interim:", when),
      sprintf("  %-10s stop when P(%s) < %s (predictive probability of success)\n",
              "Futility:", if (x$family == "binary2") "success" else "final Go",
              format_number(x$futility)),
      success, paste0(report[-1], "\n"), sep = "")
  invisible(x)
}

#' Apply the interim futility rule to observed data
#'
#' Computes the predictive probability of success of each interim data set
#' with the family's `ppos_*()` function and compares it with the design's
#' futility threshold.
#'
#' @param design A design from [design_two_stage()].
#' @param ... The interim data, as for [ppos_binary()], [ppos_continuous()],
#'   [ppos_tte()] or [ppos_binary2()] (without their `design` argument, and
#'   for two binary endpoints without `theta` and `success`, which come from
#'   the design). Binary and continuous data sizes default to the design's
#'   interim look.
#' @return A data frame with the data, `ppos` and `decision`, a factor with
#'   levels `"Continue"` and `"Stop"` (stop for futility: `ppos` below the
#'   threshold).
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' two <- design_two_stage(design_binary(rule, n_t = 60), n_t = 30, futility = 0.1)
#' decide_interim(two, x_t = c(6, 9, 12), x_c = 7)
#' @export
decide_interim <- function(design, ...) {
  if (!inherits(design, "corvantelis_two_stage")) {
    stop_arg("design", "must be a design from design_two_stage(), not ", describe_type(design),
             ".")
  }
  args <- list(...)
  look <- design$interim
  if (design$family %in% c("binary", "continuous")) {
    args$n_t <- args$n_t %||% look$n_t
    if (design$final$two_arm) args$n_c <- args$n_c %||% look$n_c
  }
  if (design$family == "binary2") {
    args$theta <- look$theta
    args$success <- look$success
  }
  ppos_fun <- switch(design$family, binary = ppos_binary, continuous = ppos_continuous,
                     tte = ppos_tte, binary2 = ppos_binary2)
  ppos <- do.call(ppos_fun, c(list(design$final), args))
  data <- args[setdiff(names(args), c("n_mc", "theta", "success"))]
  data <- lapply(data, function(x) {
    if (is.matrix(x) || length(x) == 4 && design$family == "binary2") {
      I(matrix(x, ncol = 4)[rep_len(seq_len(NROW(matrix(x, ncol = 4))), length(ppos)), ,
                            drop = FALSE])
    } else {
      rep_len(x, length(ppos))
    }
  })
  data <- as.data.frame(data)
  data$ppos <- unname(ppos)
  data$decision <- factor(ifelse(ppos < design$futility, "Stop", "Continue"),
                          levels = c("Continue", "Stop"))
  data
}

# The final design of a design or of a two-stage design.
final_design <- function(design, family) {
  if (inherits(design, "corvantelis_two_stage")) design <- design$final
  check_design(design, family)
}

# ---- binary: beta-binomial sums -------------------------------------------

#' Predictive probability of success at an interim analysis
#'
#' The predictive probability of success (PPoS) of a running trial: the
#' probability, under the posterior predictive distribution of the patients
#' still to come, that the final analysis of the design says Go. Each
#' function takes one interim data set per element of its data arguments
#' (recycled).
#'
#' \describe{
#'   \item{`ppos_binary()`}{Exact. With `x` responders among the `n`
#'     patients seen so far and a Beta(a, b) prior, the responders among the
#'     `N - n` still to come are beta-binomial with parameters
#'     `a + x`, `b + n - x`; the PPoS sums these probabilities (independent
#'     between arms) over every final outcome that the design's decision
#'     boundary ([boundary_binary()]) calls Go.}
#'   \item{`ppos_continuous()`}{A normal predictive model. Each arm's
#'     standard deviation is fixed at its interim posterior value (the
#'     interim sample SD under the reference prior), so that the final
#'     posterior of the difference of means is normal with a known standard
#'     deviation \eqn{\tau}, and every criterion of the rule becomes a
#'     threshold on the final posterior mean difference. That mean is
#'     normal under the predictive distribution, centred on the interim
#'     posterior mean, with variance
#'     \eqn{\sum_{arm} \sigma^2 (1/(n_0 + n) - 1/(n_0 + N))}{sum over arms
#'     of sigma^2 (1 / (n0 + n) - 1 / (n0 + N))} (\eqn{n_0} the prior's
#'     `n`), so the PPoS is one normal probability. The final analysis
#'     itself uses t posteriors (see [decide_continuous()]); the normal
#'     model approximates it, closely once the final degrees of freedom are
#'     large.}
#'   \item{`ppos_tte()`}{By simulation with the package's trial simulator:
#'     `n_mc` times, draw both hazards from their gamma posteriors at the
#'     interim, follow the patients at risk on (by the memorylessness of
#'     exponential event times their remaining times to event are fresh
#'     exponential draws, and their dropout restarts, which is exact for a
#'     constant dropout hazard), enrol the patients still to come by the
#'     rest of the accrual table, stop at the final analysis (the design's
#'     event target counted with the events so far, or its calendar time),
#'     pool with the data so far and apply the design's rule. With no
#'     patient at risk this is the model of [pred_tte()], whose random
#'     numbers it uses in the same order. Under a vague gamma prior and no
#'     events yet, a hazard can be drawn as 0; when the event target is then
#'     never reached and patients stay at risk for ever, that continuation
#'     has no final analysis and does not count as a success.}
#' }
#'
#' @param design The final design (from [design_binary()],
#'   [design_continuous()] or [design_tte()]) or a design from
#'   [design_two_stage()].
#' @param x_t,n_t Responders and patients so far on treatment.
#' @param x_c,n_c The same on control (two-arm designs).
#' @return A vector of predictive probabilities, one per data set.
#' @seealso [decide_interim()] for the futility rule, [ppos_binary2()] for
#'   two binary endpoints.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' final <- design_binary(rule, n_t = 60)
#' ppos_binary(final, x_t = c(6, 9, 12), n_t = 30, x_c = 7, n_c = 30)
#' @name ppos
NULL

#' @rdname ppos
#' @export
ppos_binary <- function(design, x_t, n_t, x_c = NULL, n_c = NULL) {
  design <- final_design(design, "binary")
  data <- arm_data(design, list(x_t = x_t, n_t = n_t), list(x_c = x_c, n_c = n_c),
                   list(x = check_whole, n = check_whole))
  check_responders(data, design$two_arm)
  check_interim_size(data$n_t, design$n_t, "n_t")
  if (design$two_arm) check_interim_size(data$n_c, design$n_c, "n_c")
  per_scenario(data, function(d) {
    go <- binary_go_interval(binary_boundaries(design), design$n_t)
    keys <- if (design$two_arm) paste(d$n_t, d$n_c) else as.character(d$n_t)
    result <- numeric(length(d$x_t))
    # One table per interim size: every outcome at that size at once.
    for (key in unique(keys)) {
      rows <- which(keys == key)
      m_t <- d$n_t[rows[1]]
      m_c <- if (design$two_arm) d$n_c[rows[1]] else 0
      table <- binary_ppos_table(design, go, m_t, m_c)
      result[rows] <- table[cbind(d$x_t[rows] + 1, if (design$two_arm) d$x_c[rows] + 1 else 1)]
    }
    result
  })
}

check_interim_size <- function(n, final, arg) {
  over <- which(n > final)
  if (length(over) > 0) {
    stop_arg(arg, "must not exceed the design's ", final, " patients; data set ", over[1],
             " has ", n[over[1]], ".")
  }
}

# The final treatment counts that decide Go, one interval per final control
# count (a single one for a single arm).
binary_go_interval <- function(bounds, n_t) outcome_intervals(bounds, n_t)$go

# Beta-binomial probabilities of 0..r responders, one column per posterior.
beta_binomial_pmf <- function(r, alpha, beta) {
  y <- 0:r
  lp <- outer(y, seq_along(alpha), function(y, i) {
    lchoose(r, y) + lbeta(alpha[i] + y, beta[i] + r - y) - lbeta(alpha[i], beta[i])
  })
  exp(lp)
}

# P(a + Y in [lo_k, hi_k]) for a = 0..m (rows) and every interval k
# (columns); column j of `pmf` is the distribution of Y over 0..r given
# a = j - 1, or its only column serves every a.
interval_prob <- function(pmf, lo, hi, m) {
  r <- nrow(pmf) - 1
  cdf <- rbind(0, apply(pmf, 2, cumsum))
  a <- rep(0:m, times = length(lo))
  column <- if (ncol(pmf) == 1) rep(1, length(a)) else a + 1
  upper <- pmin(pmax(rep(hi, each = m + 1) - a, -1), r)
  lower <- pmin(pmax(rep(lo, each = m + 1) - a - 1, -1), r)
  p <- cdf[cbind(upper + 2, column)] - cdf[cbind(lower + 2, column)]
  matrix(pmax(p, 0), m + 1, length(lo))
}

# Band matrix of the control arm: entry [x, a] is the probability that a
# interim responders become x final responders (column a + 1 of `pmf` the
# distribution of the r responders still to come).
control_transition <- function(pmf, n_c, m_c) {
  r <- nrow(pmf) - 1
  w <- matrix(0, n_c + 1, m_c + 1)
  for (a in 0:m_c) w[a + 0:r + 1, a + 1] <- pmf[, if (ncol(pmf) == 1) 1 else a + 1]
  w
}

# PPoS of every interim outcome at sizes (m_t, m_c): rows x_t = 0..m_t,
# columns x_c = 0..m_c (one column for a single arm).
binary_ppos_table <- function(design, go, m_t, m_c) {
  r_t <- design$n_t - m_t
  x_t <- 0:m_t
  pmf_t <- predictive_pmf(update_prior(design$prior_t, x_t, m_t), r_t)
  by_final_control <- interval_prob(pmf_t, go[[1]], go[[2]], m_t)
  if (!design$two_arm) return(by_final_control)
  x_c <- 0:m_c
  pmf_c <- predictive_pmf(update_prior(design$prior_c, x_c, m_c), design$n_c - m_c)
  pmin(by_final_control %*% control_transition(pmf_c, design$n_c, m_c), 1)
}

# ---- continuous: normal predictive model ----------------------------------

#' @rdname ppos
#' @param mean_t,sd_t Mean and standard deviation so far on treatment.
#' @param mean_c,sd_c The same on control.
#' @export
ppos_continuous <- function(design, mean_t, sd_t, n_t, mean_c = NULL, sd_c = NULL, n_c = NULL) {
  design <- final_design(design, "continuous")
  data <- arm_data(design, list(mean_t = mean_t, sd_t = sd_t, n_t = n_t),
                   list(mean_c = mean_c, sd_c = sd_c, n_c = n_c),
                   list(mean = check_location, sd = check_nonnegative_na, n = check_size))
  check_interim_size(data$n_t, design$n_t, "n_t")
  if (design$two_arm) check_interim_size(data$n_c, design$n_c, "n_c")
  per_scenario(data, function(d) {
    continuous_ppos(design, d$n_t, d$mean_t, (d$n_t - 1) * d$sd_t^2, d$n_c, d$mean_c,
                    (d$n_c - 1) * d$sd_c^2)
  })
}

# PPoS under the normal model from each arm's interim size, mean and sum of
# squares (see ppos_continuous()).
continuous_ppos <- function(design, n_t, mean_t, ss_t, n_c = NULL, mean_c = NULL, ss_c = NULL) {
  arm <- function(prior, m, mean, ss, final, n_arg) {
    post <- normal_posterior(prior, m, matrix(mean), matrix(ss), n_arg)
    kappa0 <- prior$n
    variance <- post$scale[, 1] * (kappa0 + m)
    list(mean = post$location[, 1], shift_var = variance * (1 / (kappa0 + m) - 1 / (kappa0 + final)),
         final_var = variance / (kappa0 + final))
  }
  t <- arm(design$prior_t, n_t, mean_t, ss_t, design$n_t, "n_t")
  c <- if (design$two_arm) {
    arm(design$prior_c, n_c, mean_c, ss_c, design$n_c, "n_c")
  } else {
    list(mean = design$ref_c, shift_var = 0, final_var = 0)
  }
  rule <- design$rule
  sign <- if (rule$direction == "higher") 1 else -1
  tau <- sqrt(t$final_var + c$final_var)
  # In the better direction, Go needs the final posterior mean difference
  # at or above every Go threshold, No-Go at or below every No-Go one.
  go <- do.call(pmax, lapply(seq_len(nrow(rule$go)), function(k) {
    sign * rule$go$theta[k] + tau * stats::qnorm(rule$go$prob[k])
  }))
  no_go <- if (is.null(rule$no_go)) -Inf else {
    do.call(pmin, lapply(seq_len(nrow(rule$no_go)), function(k) {
      sign * rule$no_go$theta[k] - tau * stats::qnorm(rule$no_go$prob[k])
    }))
  }
  needed <- pmax(go, no_go)
  centre <- sign * (t$mean - c$mean)
  spread <- sqrt(t$shift_var + c$shift_var)
  ifelse(spread > 0, stats::pnorm((centre - needed) / spread),
         as.double(centre >= go & centre > no_go))
}

# ---- time to event: simulated continuations -------------------------------

#' @rdname ppos
#' @param time Calendar time of the interim analysis, on the clock of the
#'   design's `accrual_times`.
#' @param events_t,exposure_t Events and total time at risk so far on
#'   treatment.
#' @param at_risk_t Treatment patients still at risk (enrolled, no event,
#'   not dropped out).
#' @param enrolled_t Treatment patients enrolled so far; the rest of the
#'   design's `n_t` are still to come.
#' @param events_c,exposure_c,at_risk_c,enrolled_c The same on control.
#' @param n_mc Number of simulated continuations.
#' @export
ppos_tte <- function(design, time, events_t, exposure_t, at_risk_t, enrolled_t,
                     events_c = NULL, exposure_c = NULL, at_risk_c = NULL, enrolled_c = NULL,
                     n_mc = 1000) {
  design <- final_design(design, "tte")
  time <- check_scalar(time, "time", lower = 0, allow_inf = FALSE)
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  data <- arm_data(design, list(events_t = events_t, exposure_t = exposure_t,
                                at_risk_t = at_risk_t, enrolled_t = enrolled_t),
                   list(events_c = events_c, exposure_c = exposure_c, at_risk_c = at_risk_c,
                        enrolled_c = enrolled_c),
                   list(events = check_whole, exposure = check_nonnegative_na,
                        at_risk = check_whole, enrolled = check_whole))
  for (arm in if (design$two_arm) c("t", "c") else "t") {
    get <- function(name) data[[paste0(name, "_", arm)]]
    check_interim_size(get("enrolled"), design[[paste0("n_", arm)]], paste0("enrolled_", arm))
    over <- which(get("at_risk") + get("events") > get("enrolled"))
    if (length(over) > 0) {
      stop_arg(paste0("at_risk_", arm), "plus `events_", arm, "` must not exceed `enrolled_",
               arm, "`; data set ", over[1], " has more.")
    }
  }
  per_scenario(data, function(d) {
    vapply(seq_along(d$events_t), function(i) {
      state <- lapply(d, `[`, i)
      tte_ppos(design, time, state, n_mc)
    }, 0)
  })
}

# PPoS of one interim state (events, exposure, at_risk, enrolled per arm,
# names with _t and _c) at calendar time `time`.
tte_ppos <- function(design, time, state, n_mc) {
  draws <- tte_continuations(design, time, state, n_mc)
  final <- list(events_t = state$events_t + draws[, 1], exposure_t = state$exposure_t + draws[, 2])
  if (design$two_arm) {
    final$events_c <- state$events_c + draws[, 3]
    final$exposure_c <- state$exposure_c + draws[, 4]
  }
  # A draw without a final analysis (an event target never reached while
  # patients stay at risk for ever, after a hazard drawn as 0 under a vague
  # prior) has infinite exposure and no decision: it is not a success.
  analysed <- is.finite(final$exposure_t) & is.finite(final$exposure_c %||% 0)
  final <- lapply(final, `[`, analysed)
  post <- tte_posterior(design, final$events_t, final$exposure_t, final$events_c,
                        final$exposure_c)
  probs <- criterion_probs(design$rule, post, sum(analysed))
  sum(apply_rule(design$rule, probs)$decision == "Go") / nrow(draws)
}

# n_mc simulated continuations of one running trial: the events and exposure
# each adds per arm (columns events_t, exposure_t, events_c, exposure_c).
tte_continuations <- function(design, time, state, n_mc) {
  trial <- design$trial
  rest <- remaining_accrual(trial, time)
  events_so_far <- state$events_t + (if (design$two_arm) state$events_c else 0)
  if (trial$target_events > 0) {
    target <- trial$target_events - events_so_far
    analysis <- 0
  } else {
    target <- 0L
    analysis <- trial$analysis_time - time
  }
  if (target <= 0 && analysis <= 0) {
    # The final analysis is now: nothing more to observe.
    target <- 0L
    analysis <- 0
  }
  post <- update_prior(design$prior_t, state$events_t, state$exposure_t)
  control <- if (design$two_arm) {
    c(update_prior(design$prior_c, state$events_c, state$exposure_c),
      list(at_risk = state$at_risk_c, to_come = design$n_c - state$enrolled_c))
  } else {
    list(shape = numeric(0), rate = 1, at_risk = 0, to_come = 0)
  }
  chunks <- split_units(n_mc, chunk_draws() / (2 + 3 * (design$n_t + design$n_c)))
  join_rows(run_chunks(chunks, function(draws) {
    .Call(`_Corvantelis_cpp_pred_tte_data`, post$shape, post$rate, control$shape, control$rate,
          as.integer(state$at_risk_t), as.integer(control$at_risk),
          as.integer(design$n_t - state$enrolled_t), as.integer(control$to_come),
          rest$times, rest$cum, design$trial$dropout_starts, design$trial$dropout_hazards,
          as.double(analysis), as.integer(target), length(draws))
  }), 4)
}

# The accrual of the patients still to come after calendar time `time`, on
# a clock that starts then: the accrual distribution conditioned on entry
# after `time`. When accrual should already be over, they enrol at once.
remaining_accrual <- function(trial, time) {
  times <- trial$accrual_times
  cum <- c(0, trial$accrual_cum)
  done <- stats::approx(times, cum, xout = time, rule = 2, ties = "ordered")$y
  later <- times > time
  if (!any(later) || done >= max(cum)) return(list(times = c(0, 0), cum = 1))
  list(times = c(0, times[later] - time), cum = (cum[later] - done) / (1 - done))
}

# ---- two binary endpoints: exact predictive regions ------------------------

#' @rdname ppos
#' @param counts_t,counts_c Cell counts so far (two binary endpoints): the
#'   four joint cells (no, no), (no, yes), (yes, no), (yes, yes) of
#'   (response on endpoint 1, response on endpoint 2), a vector of 4 or a
#'   matrix with 4 columns, one row per data set.
#' @param theta Two binary endpoints: thresholds on the final observed
#'   differences of response proportions (treatment minus control, or
#'   minus the design's `ref_c`), one value for both endpoints or two.
#' @param success Two binary endpoints: which final outcomes count as
#'   success, an outcome mask ([outcome_mask()]) on whether each final
#'   observed difference exceeds its threshold. By default each endpoint
#'   succeeds in its better direction: above `theta` when higher is better,
#'   not above it when lower is better.
#' @details `ppos_binary2()` judges the final analysis by its observed
#'   differences of proportions, not by the design's rule, whose joint
#'   posterior probabilities are Monte Carlo estimates: the predictive
#'   probability is then exact, from [pred_regions_binary2()]. The final
#'   difference on endpoint \eqn{e},
#'   \eqn{(a_t + X)/N_t - (a_c + Y)/N_c}{(a_t + X) / N_t - (a_c + Y) / N_c},
#'   exceeds \eqn{\theta_e}{theta_e} exactly when the difference of the
#'   proportions still to come, \eqn{X/m_t - Y/m_c}{X / m_t - Y / m_c},
#'   exceeds \eqn{(\theta_e - a_t/N_t + a_c/N_c)/f}{(theta_e - a_t / N_t +
#'   a_c / N_c) / f} when both arms have the same share \eqn{f} of their
#'   patients still to come, which two-arm data must therefore have.
#' @export
ppos_binary2 <- function(design, counts_t, counts_c = NULL, theta, success = NULL) {
  design <- final_design(design, "binary2")
  cells <- function(x, arg) check_row_matrix(x, arg, 4, check_whole)
  data <- arm_data(design, list(counts_t = counts_t), list(counts_c = counts_c),
                   list(counts = cells))
  theta <- check_endpoint_pair(theta, "theta")
  success <- binary2_success_mask(design, success)
  per_scenario(data, function(d) {
    vapply(seq_len(nrow(d$counts_t)), function(i) {
      binary2_ppos(design, d$counts_t[i, ], if (design$two_arm) d$counts_c[i, ], theta, success)
    }, 0)
  })
}

# The outcome mask of success: given, or each endpoint in its better
# direction.
binary2_success_mask <- function(design, success) {
  directions <- design$rule$direction
  success <- success %||% outcome_mask(if (directions[1] == "higher") "success" else "failure",
                                       if (directions[2] == "higher") "success" else "failure")
  success <- check_regions(success, "success", outcome_labels())
  if (length(success) != 1) stop_arg("success", "must be one outcome mask.", class = "length")
  unname(success)
}

# PPoS of one data set of two binary endpoints (see ppos_binary2()).
binary2_ppos <- function(design, counts_t, counts_c, theta, success) {
  responders <- function(counts) c(counts[3] + counts[4], counts[2] + counts[4])
  seen_t <- sum(counts_t)
  if (seen_t > design$n_t) stop_arg("counts_t", "must not hold more than the design's ",
                                    design$n_t, " patients.")
  share <- (design$n_t - seen_t) / design$n_t
  now <- responders(counts_t) / design$n_t
  if (design$two_arm) {
    seen_c <- sum(counts_c)
    if (seen_c > design$n_c) stop_arg("counts_c", "must not hold more than the design's ",
                                      design$n_c, " patients.")
    if (abs((design$n_c - seen_c) / design$n_c - share) > 1e-12) {
      stop_arg("counts_c", "must leave the same share of the control arm to come as ",
               "`counts_t` leaves of the treatment arm.", class = "combination")
    }
    now <- now - responders(counts_c) / design$n_c
  } else {
    now <- now - design$ref_c
  }
  if (share == 0) {
    # Nothing left to observe: the outcome is known.
    bits <- 2L * (now <= theta)[1] + (now <= theta)[2]
    return(as.double(bitwAnd(success, 2L^bits) > 0))
  }
  future <- (theta - now) / share
  if (design$two_arm) {
    pred_regions_binary2(design$prior_t$alpha + counts_t, design$prior_c$alpha + counts_c,
                         m_t = design$n_t - seen_t, m_c = design$n_c - seen_c, theta = future,
                         regions = success)[1, 1]
  } else {
    pred_regions_binary2(design$prior_t$alpha + counts_t, m_t = design$n_t - seen_t, theta = future,
                         regions = success, ref_c = c(0, 0))[1, 1]
  }
}
