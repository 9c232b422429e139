# Plain-R time-to-event trial simulator: the reference that the compiled
# simulator must equal bit for bit after the same seed. Per patient, in
# position order (treatment first), it draws runif(1) for the entry time,
# rexp(1) for the unit event draw and rexp(1) for the dropout time.

# A design as the routines take it (arguments 6 to 11 of cpp_tte_oc_data).
tte_design <- function(accrual_times = c(0, 12), accrual_cum = 1, dropout_starts = numeric(0),
                       dropout_hazards = numeric(0), analysis_time = 24, target_events = 0L) {
  list(accrual_times = accrual_times, accrual_cum = accrual_cum,
       dropout_starts = dropout_starts, dropout_hazards = dropout_hazards,
       analysis_time = analysis_time, target_events = target_events)
}

# Entry time: inverse of the piecewise-linear cumulative accrual; beyond the
# last cumulative value, the end of the last piece with mass.
ref_accrual_inverse <- function(u, times, cum) {
  previous <- 0
  last <- 1
  for (j in seq_along(cum)) {
    if (cum[j] > previous) {
      last <- j
      if (cum[j] > u) {
        return(times[j] + (u - previous) / (cum[j] - previous) * (times[j + 1] - times[j]))
      }
    }
    previous <- cum[j]
  }
  times[last + 1]
}

# Dropout time since entry: where the piecewise-constant cumulative hazard
# reaches the unit exponential e.
ref_dropout_inverse <- function(e, starts, hazards) {
  m <- length(starts)
  if (m == 0) return(Inf)
  cumulative <- 0
  for (j in seq_len(m - 1)) {
    h <- hazards[j]
    if (h <= 0) next
    if (starts[j + 1] == Inf) return(starts[j] + (e - cumulative) / h)
    nxt <- cumulative + h * (starts[j + 1] - starts[j])
    if (nxt >= e) return(starts[j] + (e - cumulative) / h)
    cumulative <- nxt
  }
  if (hazards[m] > 0) starts[m] + (e - cumulative) / hazards[m] else Inf
}

ref_simulate_patients <- function(n, design) {
  entry <- unit <- dropout <- numeric(n)
  for (k in seq_len(n)) {
    # Drawn into variables first: a lazily evaluated argument that the
    # inverse never reads would skip its draw.
    u <- runif(1)
    unit[k] <- rexp(1)
    e <- rexp(1)
    entry[k] <- ref_accrual_inverse(u, design$accrual_times, design$accrual_cum)
    dropout[k] <- ref_dropout_inverse(e, design$dropout_starts, design$dropout_hazards)
  }
  list(entry = entry, unit = unit, dropout = dropout)
}

# Sum in position order with double accumulation (sum() accumulates in long
# double and may differ in the last bit).
sum_in_order <- function(x) Reduce(`+`, x, 0)

# Events and exposure per group at the analysis time:
# c(events_t, exposure_t, events_c, exposure_c).
ref_analyse_trial <- function(patients, n_t, hazard_t, hazard_c, design) {
  n <- length(patients$entry)
  if (n == 0) return(c(0, 0, 0, 0))
  treated <- seq_len(n) <= n_t
  delay <- patients$unit / ifelse(treated, hazard_t, hazard_c)
  observed <- patients$dropout >= delay
  calendar <- ifelse(observed, patients$entry + delay, Inf)
  target <- design$target_events
  analysis <- if (target <= 0) {
    design$analysis_time
  } else if (sum(observed) < target) {
    Inf
  } else {
    sort(calendar, na.last = TRUE)[target]
  }
  follow_up <- analysis - patients$entry
  enrolled <- follow_up > 0
  exposure <- pmin(follow_up, pmin(patients$dropout, delay))
  counted <- enrolled & calendar <= .Machine$double.xmax & calendar <= analysis
  c(sum(counted & treated), sum_in_order(exposure[enrolled & treated]),
    sum(counted & !treated), sum_in_order(exposure[enrolled & !treated]))
}

# The n_sim * S x 4 matrix of cpp_tte_oc_data, rows scenario-major.
ref_tte_oc_data <- function(n_sim, n_t, n_c, hazard_t, hazard_c, design) {
  n_scen <- length(hazard_t)
  out <- matrix(0, n_sim * n_scen, 4)
  for (s in seq_len(n_sim)) {
    patients <- ref_simulate_patients(n_t + n_c, design)
    for (i in seq_len(n_scen)) {
      lambda_c <- if (n_c >= 1) hazard_c[i] else 1
      out[(i - 1) * n_sim + s, ] <- ref_analyse_trial(patients, n_t, hazard_t[i], lambda_c, design)
    }
  }
  out
}

# Predictive probabilities of success, drawing per draw rgamma() for the
# treatment hazard, rgamma() for the control hazard (with a control arm),
# then the patients.
ref_pred_tte <- function(shape_t, rate_t, shape_c, rate_c, ref_c, obs_t, obs_c, n_t, n_c,
                         design, eval_time, theta, n_mc, measure) {
  control <- length(shape_c) > 0
  n <- n_t + if (control) n_c else 0
  out <- numeric(length(shape_t))
  for (i in seq_along(shape_t)) {
    successes <- 0
    for (j in seq_len(max(n_mc, 0))) {
      lambda_t <- rgamma(1, shape_t[i], scale = 1 / rate_t[i])
      lambda_c <- if (control) rgamma(1, shape_c[i], scale = 1 / rate_c[i]) else 1
      s <- ref_analyse_trial(ref_simulate_patients(n, design), n_t, lambda_t, lambda_c, design)
      h_t <- (obs_t[1] + s[1]) / (obs_t[2] + s[2])
      h_c <- if (control) (obs_c[1] + s[3]) / (obs_c[2] + s[4])
      success <- if (measure == 1) {
        h_t / (if (control) h_c else ref_c) > theta
      } else {
        exp(-eval_time * h_t) - (if (control) exp(-eval_time * h_c) else ref_c) > theta
      }
      if (isTRUE(success)) successes <- successes + 1
    }
    out[i] <- successes / n_mc
  }
  out
}

# Calls of the compiled routines with a design list.
call_tte_oc_data <- function(n_sim, n_t, n_c, hazard_t, hazard_c, design) {
  with(design, call_routine("cpp_tte_oc_data", n_sim, n_t, n_c, hazard_t, hazard_c,
                            accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                            analysis_time, target_events))
}

call_pred_tte <- function(shape_t, rate_t, shape_c, rate_c, ref_c, obs_t, obs_c, n_t, n_c, design,
                     eval_time, theta, n_mc, measure) {
  with(design, call_routine("cpp_pred_tte", shape_t, rate_t, shape_c, rate_c, ref_c, obs_t,
                            obs_c, n_t, n_c, accrual_times, accrual_cum, dropout_starts,
                            dropout_hazards, analysis_time, target_events, eval_time, theta,
                            n_mc, measure))
}

# Plain-R simulator of trials under piecewise hazards with a cure fraction,
# seen at looks: the reference of cpp_tte_oc_piecewise. The patients are
# drawn as above; each scenario turns a patient's event draw e into a delay
# since entry: with cure c > 0, u = exp(-e) and the patient is cured when
# u <= c, else e becomes -log((u - c) / (1 - c)); then the inversion of the
# piecewise cumulative hazard (the dropout inversion, with the truth's row).
ref_event_delay <- function(e, starts, hazards, cure) {
  if (cure > 0) {
    u <- exp(-e)
    if (u <= cure) return(Inf)
    e <- -log((u - cure) / (1 - cure))
  }
  ref_dropout_inverse(e, starts, hazards)
}

# One trial under one scenario: per look events_t, exposure_t, events_c,
# exposure_c, time, reached, at_risk_t, at_risk_c, enrolled_t, enrolled_c,
# then the events by each calendar time.
ref_piecewise_trial <- function(patients, n_t, truth_t, truth_c, i, looks, times) {
  n <- length(patients$entry)
  treated <- seq_len(n) <= n_t
  delay <- vapply(seq_len(n), function(k) {
    truth <- if (treated[k]) truth_t else truth_c
    ref_event_delay(patients$unit[k], truth$starts[i, ], truth$hazards[i, ], truth$cure[i])
  }, 0)
  observed <- patients$dropout >= delay
  calendar <- ifelse(observed, patients$entry + delay, Inf)
  out <- numeric(0)
  for (l in seq_along(looks$events)) {
    when <- looks$time[l]
    reached <- TRUE
    if (looks$events[l] > 0) {
      event_time <- if (sum(observed) >= looks$events[l]) sort(calendar)[looks$events[l]] else Inf
      reached <- event_time < Inf && event_time <= when
      when <- min(event_time, when)
    }
    follow_up <- when - patients$entry
    enrolled <- follow_up > 0
    exposure <- pmin(follow_up, pmin(patients$dropout, delay))
    counted <- enrolled & calendar <= .Machine$double.xmax & calendar <= when
    at_risk <- enrolled & delay > follow_up & patients$dropout > follow_up
    reported <- if (when < Inf || reached) when
                else max(pmin(calendar, patients$entry + patients$dropout))
    out <- c(out, sum(counted & treated), sum_in_order(exposure[enrolled & treated]),
             sum(counted & !treated), sum_in_order(exposure[enrolled & !treated]), reported,
             reached, sum(at_risk & treated), sum(at_risk & !treated), sum(enrolled & treated),
             sum(enrolled & !treated))
  }
  c(out, vapply(times, function(g) sum(calendar <= g), 0))
}

ref_tte_oc_piecewise <- function(n_sim, n_t, n_c, truth_t, truth_c, design, looks, times) {
  n_scen <- nrow(truth_t$hazards)
  out <- matrix(0, n_sim * n_scen, 10 * length(looks$events) + length(times))
  for (s in seq_len(n_sim)) {
    patients <- ref_simulate_patients(n_t + n_c, design)
    for (i in seq_len(n_scen)) {
      out[(i - 1) * n_sim + s, ] <- ref_piecewise_trial(patients, n_t, truth_t, truth_c, i,
                                                        looks, times)
    }
  }
  out
}

call_tte_oc_piecewise <- function(n_sim, n_t, n_c, truth_t, truth_c, design, looks, times) {
  if (is.null(truth_c)) {
    truth_c <- list(starts = matrix(0, 0, 1), hazards = matrix(0, 0, 1), cure = numeric(0))
  }
  with(design, call_routine("cpp_tte_oc_piecewise", n_sim, n_t, n_c, truth_t$starts,
                            truth_t$hazards, truth_t$cure, truth_c$starts, truth_c$hazards,
                            truth_c$cure, accrual_times, accrual_cum, dropout_starts,
                            dropout_hazards, looks$time, looks$events, times))
}

# Expected events of one arm's patient by calendar time `time`, by numerical
# integration: over the entry time (uniform within each accrual period, the
# share that the cumulative shares leave entering at the end of the last
# period with patients) of the integral over the time since entry of the
# event density times the dropout survival. Both integrals are cut where
# a hazard changes, so that integrate() sees smooth pieces.
ref_expected_event_share <- function(truth, dropout_starts, dropout_hazards, accrual_times,
                                     accrual_cum, time) {
  cumulative <- function(u, starts, hazards) {
    vapply(u, function(x) sum(hazards * pmax(0, pmin(x, c(starts[-1], Inf)) - starts)), 0)
  }
  rate <- function(u, starts, hazards) {
    j <- findInterval(u, starts)
    ifelse(j == 0, 0, hazards[pmax(j, 1)])
  }
  density <- function(u) {
    dropout <- if (length(dropout_starts)) cumulative(u, dropout_starts, dropout_hazards) else 0
    (1 - truth$cure) * rate(u, truth$starts, truth$hazards) *
      exp(-cumulative(u, truth$starts, truth$hazards) - dropout)
  }
  breaks <- sort(unique(c(truth$starts, dropout_starts)))
  breaks <- breaks[is.finite(breaks)]
  pieces <- function(f, lo, hi, cuts) {
    v <- sort(unique(c(lo, hi, cuts[cuts > lo & cuts < hi])))
    sum(vapply(seq_along(v)[-1], function(k) {
      integrate(f, v[k - 1], v[k], rel.tol = 1e-12, abs.tol = 0, subdivisions = 500L)$value
    }, 0))
  }
  event_by <- function(x) if (x <= 0) 0 else pieces(density, 0, x, breaks)
  share <- diff(c(0, accrual_cum))
  with_patients <- which(share > 0)
  last <- if (length(with_patients)) accrual_times[max(with_patients) + 1] else accrual_times[2]
  total <- (1 - max(0, accrual_cum)) * event_by(time - last)
  for (j in with_patients) {
    a <- accrual_times[j]
    b <- min(accrual_times[j + 1], time)
    if (b <= a) next
    inner <- function(entry) vapply(entry, function(e) event_by(time - e), 0)
    total <- total + share[j] / (accrual_times[j + 1] - a) * pieces(inner, a, b, time - breaks)
  }
  total
}
