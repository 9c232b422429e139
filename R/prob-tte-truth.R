#' Time-to-event truths and accrual as they are usually stated
#'
#' Helpers that turn what a protocol states into the hazards and accrual
#' tables of the time-to-event functions.
#' \itemize{
#'   \item `hazard_from_median()`: the constant hazard whose median time to
#'     event is `median`, \eqn{\log 2 / m}.
#'   \item `hazard_from_survival()`: the constant hazard under which a share
#'     `survival` is event-free at `time`, \eqn{-\log S / t}.
#'   \item `piecewise_hazard()`: a piecewise-constant hazard in time since
#'     entry, `hazards[j]` from `starts[j]` on (the last piece open-ended),
#'     with an optional cure fraction: a share `cure` of patients never has
#'     the event, and the hazard applies to the others, so survival is
#'     \eqn{c + (1 - c) e^{-H(t)}}{cure + (1 - cure) exp(-H(t))}.
#'   \item `delayed_effect()`: the treatment hazard of a delayed effect: the
#'     control hazard until `delay`, then `hazard_ratio` times it. Several
#'     hazard ratios give a list, one truth each.
#'   \item `accrual_rate()`: accrual as patients per unit time in periods
#'     starting at `starts` (the last open-ended). Give it as
#'     `accrual_times`; the accrual ends when every patient of the trial is
#'     enrolled.
#' }
#'
#' @param median Median time to event.
#' @param survival,time Share event-free at `time`.
#' @param hazards Hazard of each piece (0 or more).
#' @param starts Start of each piece (time since entry for hazards,
#'   calendar time for accrual): increasing; hazards start at 0.
#' @param cure Share of patients who never have the event, in \[0, 1).
#' @param hazard_c Control hazard (a positive number).
#' @param hazard_ratio Hazard ratio (treatment / control) after the delay.
#' @param delay Time since entry at which the effect starts.
#' @param rate Patients per unit time in each period.
#' @return `hazard_from_*()`: numeric vectors. `piecewise_hazard()` and
#'   `delayed_effect()`: an object of class `corvantelis_hazard` (a list of
#'   them for several hazard ratios), accepted wherever the simulating
#'   functions take a true hazard. `accrual_rate()`: an object of class
#'   `corvantelis_accrual_rate`.
#' @examples
#' hazard_from_median(12)                      # median 12 months
#' hazard_from_survival(0.7, time = 24)        # 70% event-free at 2 years
#' delayed_effect(hazard_from_median(12), hazard_ratio = 0.6, delay = 6)
#' piecewise_hazard(c(0.05, 0.02), starts = c(0, 12), cure = 0.2)
#' accrual_rate(c(5, 15), starts = c(0, 6))    # 5 a month, then 15
#' @name tte_truth
NULL

#' @rdname tte_truth
#' @export
hazard_from_median <- function(median) {
  check_required()
  check_positive(median, "median")
  log(2) / median
}

#' @rdname tte_truth
#' @export
hazard_from_survival <- function(survival, time) {
  check_required()
  check_plain_vector(survival, "survival", "hazard")
  check_plain_vector(time, "time", "hazard")
  check_number_vector(survival, "survival", lower = 0, upper = 1, allow_inf = FALSE,
                      what = "probabilities in (0, 1)")
  if (any(survival <= 0 | survival >= 1)) {
    bad <- which(survival <= 0 | survival >= 1)[1]
    stop_arg("survival", "must contain probabilities in (0, 1); element ", bad, " is ",
             format(survival[bad]), ".")
  }
  check_positive(time, "time")
  -log(survival) / time
}

#' @rdname tte_truth
#' @export
piecewise_hazard <- function(hazards, starts = 0, cure = 0) {
  check_required()
  check_nonnegative(hazards, "hazards")
  check_nonnegative(starts, "starts")
  if (length(hazards) == 0) stop_arg("hazards", "must hold at least one hazard.", class = "length")
  if (length(starts) != length(hazards)) {
    if (missing(starts)) {
      stop_arg("hazards", "holds ", length(hazards), " hazards: give `starts`, the time each ",
               "begins.", class = "combination")
    }
    stop_arg("starts", "must hold one start per hazard (", length(hazards), "), not ",
             length(starts), ".", class = "length")
  }
  if (starts[1] != 0) stop_arg("starts", "must begin at 0, the time of entry.")
  if (any(diff(starts) <= 0)) {
    bad <- which(diff(starts) <= 0)[1] + 1
    stop_arg("starts", "must be increasing; element ", bad, " (", format(starts[bad]),
             ") does not exceed the one before (", format(starts[bad - 1]), ").")
  }
  check_cure(cure)
  structure(list(hazards = as.double(hazards), starts = as.double(starts),
                 cure = as.double(cure)), class = "corvantelis_hazard")
}

check_cure <- function(cure) {
  ok <- is.numeric(cure) && !is.object(cure) && length(cure) == 1 && !is.na(cure) &&
    cure >= 0 && cure < 1
  if (!ok) {
    stop_arg("cure", "must be a single share in [0, 1): the patients who never have the ",
             "event; got ", if (is.numeric(cure) && length(cure) == 1) format(cure)
                            else describe_type(cure), ".")
  }
}

#' @rdname tte_truth
#' @export
delayed_effect <- function(hazard_c, hazard_ratio, delay, cure = 0) {
  check_required()
  hazard_c <- check_scalar(hazard_c, "hazard_c", lower = 0, allow_inf = FALSE)
  if (hazard_c <= 0) stop_arg("hazard_c", "must be a positive hazard.")
  check_nonnegative(hazard_ratio, "hazard_ratio")
  delay <- check_scalar(delay, "delay", lower = 0, allow_inf = FALSE)
  truths <- lapply(hazard_ratio, function(hr) {
    if (delay == 0) return(piecewise_hazard(hr * hazard_c, cure = cure))
    piecewise_hazard(c(hazard_c, hr * hazard_c), starts = c(0, delay), cure = cure)
  })
  if (length(truths) == 1) truths[[1]] else truths
}

#' @export
print.corvantelis_hazard <- function(x, ...) {
  cat("Piecewise hazard: ", hazard_text(x), "\n", sep = "")
  invisible(x)
}

# "0.05 from 0, 0.03 from 6 (cure 20%)" for a truth given as a hazard object
# or a number.
hazard_text <- function(x) {
  if (!inherits(x, "corvantelis_hazard")) return(format_number(x))
  pieces <- if (length(x$hazards) == 1) format_number(x$hazards)
            else paste(format_number(x$hazards), "from", format_number(x$starts), collapse = ", ")
  if (x$cure > 0) pieces <- sprintf("%s (cure %s%%)", pieces, format_number(100 * x$cure))
  pieces
}

#' @rdname tte_truth
#' @export
accrual_rate <- function(rate, starts = 0) {
  check_required()
  check_nonnegative(rate, "rate")
  check_number_vector(starts, "starts", allow_inf = FALSE)
  if (length(rate) == 0) stop_arg("rate", "must hold at least one rate.", class = "length")
  if (length(starts) != length(rate)) {
    if (missing(starts)) {
      stop_arg("rate", "holds ", length(rate), " rates: give `starts`, the time each begins.",
               class = "combination")
    }
    stop_arg("starts", "must hold one start per rate (", length(rate), "), not ",
             length(starts), ".", class = "length")
  }
  if (any(diff(starts) <= 0)) stop_arg("starts", "must be increasing.")
  if (rate[length(rate)] <= 0) {
    stop_arg("rate", "must end with a positive rate, so that accrual can finish.")
  }
  structure(list(rate = as.double(rate), starts = as.double(starts)),
            class = "corvantelis_accrual_rate")
}

#' @export
print.corvantelis_accrual_rate <- function(x, ...) {
  cat("Accrual: ", paste(format_number(x$rate), "a unit of time from", format_number(x$starts),
                         collapse = ", "), "\n", sep = "")
  invisible(x)
}

# One row per period of accrual: when it starts and its rate.
#' @export
as.data.frame.corvantelis_accrual_rate <- function(x, ...) {
  data.frame(start = x$starts, rate = x$rate)
}

# The accrual table (times and cumulative shares) of n patients enrolled at
# the given rates: the periods until the n-th patient, entry uniform within
# each period.
accrual_table <- function(accrual, n) {
  rate <- accrual$rate
  starts <- accrual$starts
  ends <- c(starts[-1], Inf)
  enrolled_by_end <- cumsum(rate * (ends - starts))
  last <- which(enrolled_by_end >= n)[1]
  before <- if (last > 1) enrolled_by_end[last - 1] else 0
  end <- starts[last] + (n - before) / rate[last]
  list(accrual_times = c(starts[seq_len(last)], end),
       accrual_cum = c(enrolled_by_end[seq_len(last - 1)], n) / n)
}

# Accrual given as a table or as rates, as the table of n patients.
resolve_accrual <- function(accrual_times, accrual_cum, n) {
  if (!inherits(accrual_times, "corvantelis_accrual_rate")) {
    return(list(accrual_times = accrual_times, accrual_cum = accrual_cum))
  }
  if (!is.null(accrual_cum)) {
    stop_arg("accrual_cum", "cannot be combined with an accrual_rate(), which sets it.",
             class = "combination")
  }
  accrual_table(accrual_times, n)
}

# True hazards of one arm, one scenario per element: positive numbers, a
# piecewise_hazard() (one scenario) or a list of either. Returns the
# pieces as matrices, rows padded with pieces that start at +Inf.
hazard_scenarios <- function(x, arg) {
  if (inherits(x, "corvantelis_hazard")) x <- list(x)
  if (is.numeric(x) && !is.object(x)) {
    check_positive(x, arg)
    x <- as.list(x)
  }
  if (!is.list(x) || is.object(x)) {
    stop_arg(arg, "must be positive numbers, a piecewise_hazard() or a list of them, not ",
             describe_type(x), ".")
  }
  truths <- lapply(seq_along(x), function(i) {
    one <- x[[i]]
    if (inherits(one, "corvantelis_hazard")) return(one)
    if (!is.numeric(one) || length(one) != 1 || is.na(one) || !is.finite(one) || one <= 0) {
      stop_arg(arg, "must hold positive numbers or piecewise_hazard()s; element ", i, " is ",
               if (is.numeric(one) && length(one) == 1) format(one) else describe_type(one),
               ".")
    }
    piecewise_hazard(one)
  })
  n_pieces <- max(1L, vapply(truths, function(h) length(h$hazards), 0L))
  pad <- function(v, fill) c(v, rep(fill, n_pieces - length(v)))
  list(starts = do.call(rbind, c(list(matrix(0, 0, n_pieces)),
                                 lapply(truths, function(h) pad(h$starts, Inf)))),
       hazards = do.call(rbind, c(list(matrix(0, 0, n_pieces)),
                                  lapply(truths, function(h) pad(h$hazards, 0)))),
       cure = vapply(truths, function(h) h$cure, 0),
       labels = vapply(truths, hazard_text, ""), truths = truths)
}

# The median time to event of the patients who have one (the cure fraction
# aside): where the cumulative hazard reaches log(2).
hazard_median <- function(truth) {
  h <- truth$hazards
  s <- truth$starts
  cumulative <- c(0, cumsum(h[-length(h)] * diff(s)))
  j <- max(which(cumulative < log(2) | seq_along(h) == 1))
  if (h[j] <= 0) return(Inf)
  s[j] + (log(2) - cumulative[j]) / h[j]
}

# A positive hazard so small that its median time to event, log(2) /
# hazard, is beyond the largest number: the simulated event times would be
# infinite. (A hazard of 0 is no event at all, and allowed.)
check_hazard_scale <- function(scenarios, arg) {
  smallest <- log(2) / .Machine$double.xmax
  tiny <- which(vapply(scenarios$truths, function(h) any(h$hazards > 0 & h$hazards < smallest),
                       NA))
  if (length(tiny) > 0) {
    stop_arg(arg, "must hold hazards of 0 or of at least ", format(smallest, digits = 3),
             ", whose median time to event is a number; scenario ", tiny[1], " has ",
             scenarios$labels[tiny[1]], ".")
  }
}

# A hazard given where a median belongs (or in the wrong time unit) shows
# as a median far outside the trial's time frame: warn when it is shorter
# than 1/50 of the frame or longer than 50 times it.
warn_implausible_hazards <- function(scenarios, arg, window) {
  medians <- vapply(scenarios$truths, hazard_median, 0)
  odd <- which(medians < window / 50 | medians > 50 * window)
  if (length(odd) == 0) return(invisible())
  i <- odd[1]
  warn(sprintf(paste0(
    "`%s` = %s implies a median time to event of %s, far %s the trial's time frame of %s ",
    "(accrual and follow-up). Hazards are events per unit time: was a median given? ",
    "hazard_from_median() converts one."),
    arg, scenarios$labels[i], format_number(medians[i]),
    if (medians[i] < window / 50) "below" else "beyond", format_number(window)), "implausible")
}

# Survival at time t since entry under a truth (a hazard object or a
# number): cure + (1 - cure) exp(-H(t)).
hazard_survival <- function(truth, t) {
  if (!inherits(truth, "corvantelis_hazard")) return(exp(-truth * t))
  s <- truth$starts
  ends <- c(s[-1], Inf)
  cumulative <- sum(truth$hazards * pmax(0, pmin(t, ends) - s))
  truth$cure + (1 - truth$cure) * exp(-cumulative)
}

# The hazard a truth settles on once every piece has started: its last
# piece (a number is its own).
long_run_hazard <- function(truth) {
  if (!inherits(truth, "corvantelis_hazard")) return(truth)
  truth$hazards[length(truth$hazards)]
}

# The chance that a patient has an observed event within s of entry (the
# event comes before dropout), G(s), and its integral over s, I(s), under
# an arm's truth and the trial's dropout, exactly. Between the starts of
# the event and dropout pieces both hazards are constant, h and d, so with
# k = h + d the event density there is (1 - cure) h exp(-K(a) - k (s - a)),
# K the cumulative hazard of event and dropout together. Returns a
# function of s giving both (0 for s <= 0).
event_probability <- function(truth, dropout_starts, dropout_hazards) {
  if (!inherits(truth, "corvantelis_hazard")) truth <- piecewise_hazard(truth)
  breaks <- sort(unique(c(0, truth$starts, dropout_starts)))
  breaks <- breaks[is.finite(breaks)]
  # Before the first dropout piece there is no dropout.
  piece <- function(starts, values) {
    at <- findInterval(breaks, starts)
    ifelse(at == 0, 0, values[pmax(at, 1)])
  }
  h <- piece(truth$starts, truth$hazards)
  k <- h + if (length(dropout_starts) > 0) piece(dropout_starts, dropout_hazards) else 0
  width <- diff(breaks)
  n <- length(breaks)
  total <- c(0, cumsum(k[-n] * width))
  scale <- (1 - truth$cure) * h * exp(-total)
  g <- numeric(n)
  i <- numeric(n)
  for (j in seq_len(n - 1)) {
    g[j + 1] <- g[j] + scale[j] * rise(k[j], width[j])
    i[j + 1] <- i[j] + g[j] * width[j] + rise_integral(k[j], width[j], scale[j])
  }
  function(s) {
    j <- findInterval(s, breaks)
    x <- s - breaks[pmax(j, 1)]
    inside <- j > 0 & s > 0
    j <- pmax(j, 1)
    list(g = ifelse(inside, g[j] + scale[j] * rise(k[j], x), 0),
         integral = ifelse(inside, i[j] + g[j] * x + rise_integral(k[j], x, scale[j]), 0))
  }
}

# (1 - exp(-k x)) / k, and `scale` times its integral over x,
# scale (x - that) / k; at small k x the integral by its series, where the
# difference would cancel. A piece without events (scale 0) adds nothing,
# however long.
rise <- function(k, x) ifelse(k > 0, -expm1(-k * x) / ifelse(k > 0, k, 1), x)
rise_integral <- function(k, x, scale) {
  kx <- k * x
  series <- scale * x * x * (1 / 2 - kx / 6 + kx^2 / 24 - kx^3 / 120 + kx^4 / 720)
  ifelse(scale == 0, 0,
         ifelse(kx < 1e-2, series, scale * (x - rise(k, x)) / ifelse(k > 0, k, 1)))
}

# Expected events of one arm's patient by each calendar time in `times`:
# G averaged over the entry time, which is uniform within each accrual
# period with that period's share of the patients (and the share that the
# cumulative shares leave enters at the end of the last period with
# patients, as the simulator enrols it): over a period [a, b) with share m,
# m (I(t - a) - I(t - b)) / (b - a).
expected_event_share <- function(truth, trial, times) {
  chance <- event_probability(truth, trial$dropout_starts, trial$dropout_hazards)
  at <- trial$accrual_times
  share <- diff(c(0, trial$accrual_cum))
  periods <- which(share > 0)
  last <- if (length(periods) > 0) at[max(periods) + 1] else at[2]
  total <- (1 - max(0, trial$accrual_cum)) * chance(times - last)$g
  for (j in periods) {
    total <- total + share[j] * (chance(times - at[j])$integral -
                                   chance(times - at[j + 1])$integral) / (at[j + 1] - at[j])
  }
  total
}

# ---- truths in words ------------------------------------------------------

# The unit of time of a trial's clock, plural as given ("months") and
# singular ("month"), for labels such as "accrual from 0 to 12 months" and
# "10 patients a month".
check_time_unit <- function(time_unit) {
  if (!is.character(time_unit) || is.object(time_unit) || length(time_unit) != 1 ||
      is.na(time_unit) || !nzchar(trimws(time_unit))) {
    stop_arg("time_unit", "must be a single word such as \"months\" or \"weeks\", not ",
             describe_type(time_unit), ".")
  }
  trimws(time_unit)
}

time_unit_singular <- function(time_unit) sub("([^s])s$", "\\1", time_unit)

# "12 months": a time since entry or a calendar time in the trial's unit.
time_text <- function(time, time_unit) paste(format_number(time), time_unit)

# The hazard ratio of two truths (a number, for a fixed reference hazard,
# is a constant truth) piece by piece in time since entry: the starts at
# which it changes and its value from each on, equal neighbours merged.
hazard_ratio_pieces <- function(truth_t, truth_c) {
  as_truth <- function(x) if (inherits(x, "corvantelis_hazard")) x else piecewise_hazard(x)
  truth_t <- as_truth(truth_t)
  truth_c <- as_truth(truth_c)
  starts <- sort(unique(c(truth_t$starts, truth_c$starts)))
  at <- function(truth) truth$hazards[findInterval(starts, truth$starts)]
  ratio <- at(truth_t) / at(truth_c)
  same <- c(FALSE, abs(diff(ratio)) <= 1e-9 * pmax(1, abs(ratio[-1])))
  same[is.na(same)] <- FALSE
  list(starts = starts[!same], ratio = ratio[!same])
}

# A truth on its own, in the words of a protocol: "median 12 months" for a
# constant hazard, "hazard 0.05776, 0.03466 after 4 months" for one that
# changes, and its cure fraction.
hazard_words <- function(truth, time_unit) {
  if (!inherits(truth, "corvantelis_hazard")) truth <- piecewise_hazard(truth)
  h <- truth$hazards
  words <- if (length(h) == 1) {
    if (h > 0) paste("median", time_text(log(2) / h, time_unit)) else "no events"
  } else {
    paste("hazard", paste(c(format_number(h[1]),
                            sprintf("%s after %s", format_number(h[-1]),
                                    time_text(truth$starts[-1], time_unit))), collapse = ", "))
  }
  if (truth$cure > 0) words <- sprintf("%s, cure %s%%", words, format_number(100 * truth$cure))
  words
}

# A treatment truth against its control's (a truth or a fixed reference
# hazard), as the user would have stated it: "hazard ratio 0.7", "hazard
# ratio 0.6 after 4 months" (a delayed effect), or, when the ratio changes
# otherwise, the treatment truth on its own ("treatment hazard ...").
hazard_ratio_words <- function(truth_t, truth_c, time_unit) {
  pieces <- hazard_ratio_pieces(truth_t, truth_c)
  cure_t <- if (inherits(truth_t, "corvantelis_hazard")) truth_t$cure else 0
  cure_c <- if (inherits(truth_c, "corvantelis_hazard")) truth_c$cure else 0
  r <- pieces$ratio
  if (any(!is.finite(r))) return(paste("treatment", hazard_words(truth_t, time_unit)))
  words <- if (length(r) == 1) {
    paste("hazard ratio", format_number(r))
  } else if (length(r) == 2 && abs(r[1] - 1) <= 1e-9) {
    sprintf("hazard ratio %s after %s", format_number(r[2]),
            time_text(pieces$starts[2], time_unit))
  } else {
    return(paste("treatment", hazard_words(truth_t, time_unit)))
  }
  if (cure_t != cure_c) {
    words <- sprintf("%s, cure %s%% on treatment", words, format_number(100 * cure_t))
  }
  words
}

# How the hazard ratio of a scenario runs apart from the value it settles
# on (which OC plots put on their axis): "proportional hazards", "effect
# delayed 4 months", or the ratio piece by piece; and cure fractions that
# differ between the arms. `two_arm` FALSE: the control is a fixed
# reference hazard.
hazard_ratio_pattern <- function(truth_t, truth_c, time_unit, two_arm = TRUE) {
  pieces <- hazard_ratio_pieces(truth_t, truth_c)
  # A delayed effect as delayed_effect() builds it (the control's constant
  # hazard until the delay) stays one, also at a hazard ratio of 1: the
  # null point of its series.
  if (inherits(truth_t, "corvantelis_hazard") && length(truth_t$hazards) == 2 &&
      length(hazard_ratio_pieces(truth_c, truth_c)$ratio) == 1 &&
      isTRUE(abs(hazard_ratio_pieces(truth_t, truth_c)$ratio[1] - 1) <= 1e-9)) {
    pieces <- list(starts = truth_t$starts, ratio = c(1, pieces$ratio[length(pieces$ratio)]))
  }
  r <- pieces$ratio
  n <- length(r)
  pattern <- if (n == 1) {
    if (two_arm) "proportional hazards" else "constant hazard"
  } else if (n == 2 && isTRUE(abs(r[1] - 1) <= 1e-9)) {
    paste("effect delayed", time_text(pieces$starts[2], time_unit))
  } else {
    sprintf("hazard ratio %s, then as plotted",
            paste(sprintf("%s to %s", format_number(r[-n]), format_number(pieces$starts[-1])),
                  collapse = ", "))
  }
  if (n > 2) pattern <- sub(", then", paste0(" ", time_unit, ", then"), pattern)
  cure <- c(treatment = if (inherits(truth_t, "corvantelis_hazard")) truth_t$cure else 0,
            control = if (inherits(truth_c, "corvantelis_hazard")) truth_c$cure else 0)
  if (any(cure > 0)) {
    where <- if (cure[1] == cure[2]) "in both arms" else if (cure[2] == 0) "on treatment"
             else if (cure[1] == 0) "on control" else NULL
    cure_text <- if (is.null(where)) {
      sprintf("cure %s%% on treatment, %s%% on control", format_number(100 * cure[1]),
              format_number(100 * cure[2]))
    } else {
      sprintf("cure %s%% %s", format_number(100 * max(cure)), where)
    }
    # A cure fraction alone is the pattern: the hazards are then not
    # proportional, although those of the uncured patients are.
    pattern <- if (n == 1) cure_text else paste0(pattern, ", ", cure_text)
  }
  pattern
}

# The scenario of an event curve in words: "hazard ratio 0.6 after 4
# months; control median 12 months", or the treatment's own truth for a
# single arm.
scenario_words <- function(truth_t, truth_c, time_unit) {
  if (is.null(truth_c)) return(hazard_words(truth_t, time_unit))
  paste0(hazard_ratio_words(truth_t, truth_c, time_unit), "; control ",
         hazard_words(truth_c, time_unit))
}
