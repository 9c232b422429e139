# Designs with several looks: the verbs design_looks(), oc_looks(),
# decide_look() and the plots of stopping and of patients, written once for
# every family. Each family computes its operating characteristics at
# several looks in its file (looks_oc(), design-family-<family>.R; the
# binary family's exact recursion in design-family-binary-looks.R).
# design_two_stage() (design-two-stage.R) is the short form of one look
# with a futility threshold.

#' Designs with several looks
#'
#' `design_looks()` adds interim analyses to a design. At each look the
#' trial may stop for efficacy, when the look's efficacy rule holds, or for
#' futility, when its futility rule holds; otherwise it runs on, and the
#' design's rule decides at the final analysis. A trial at which both rules
#' hold runs on too, as the final analysis says Consider when Go and No-Go
#' both hold. An efficacy stop counts as Go, a futility stop as No-Go.
#'
#' The rules may differ from look to look:
#' \itemize{
#'   \item efficacy: the Go criteria of a [decision_rule()] (for example a
#'     stricter level early on), or none;
#'   \item futility: the No-Go criteria of a [decision_rule()], or a
#'     threshold on the predictive probability that the final analysis says
#'     Go (PPoS, see [ppos()]; for two binary endpoints, that it meets the
#'     success criterion `theta`, `success`), or none.
#' }
#'
#' The looks happen after `n_t[k]` treatment and `n_c[k]` control patients
#' have their outcome (binary, continuous and two binary endpoints), or, for
#' time-to-event designs, when `events[k]` events have been observed in both
#' arms together, or at the calendar times `time[k]`. [oc_looks()] gives the
#' operating characteristics, [decide_look()] applies the design at a look
#' to observed data, [boundary_looks()] gives the stopping boundaries of a
#' binary design for a protocol, and [sample_size()] searches its maximum
#' size with the looks at fixed fractions of it. [design_two_stage()] is the
#' short form of a design with one look and a futility threshold.
#'
#' @param design The final design, from [design_binary()],
#'   [design_continuous()], [design_tte()] or [design_binary2()].
#' @param n_t,n_c Patients with an outcome at each interim look, increasing
#'   and below the final design's (binary, continuous and two binary
#'   endpoints); `n_c` defaults to the same share of the control arm as
#'   `n_t` is of the treatment arm. Not used by single-arm designs.
#' @param events,time When a time-to-event trial takes its interim looks:
#'   at increasing numbers of events, or at increasing calendar times; give
#'   one.
#' @param efficacy The efficacy rule at each interim look: a rule from
#'   [decision_rule()] ([decision_rule2()] for two endpoints) whose Go
#'   criteria stop the trial, used at every look, or a list with one such
#'   rule (or `NULL`, no efficacy stop) per look. `NULL`: no efficacy stops.
#' @param futility The futility rule at each interim look: a number in (0, 1),
#'   stop when the PPoS is below it; or a rule whose No-Go criteria stop the
#'   trial; used at every look, or a list with one of them (or `NULL`) per
#'   look. `NULL`: no futility stops.
#' @param theta,success Two binary endpoints with a PPoS futility rule: the
#'   success criterion on the final observed differences (see
#'   [ppos_binary2()]); both arms must keep the same share of their patients
#'   for after each look.
#' @param label Name of the design in tables and plots; defaults to the
#'   final design's label with the looks, or to the final design's label
#'   alone when the user gave it. A label given is kept as given.
#' @param ... Not used: the arguments after `design` are given by their
#'   whole names; a name that is not an argument, or only the start of one
#'   (`n` for `n_t` and `n_c`), is an error.
#' @return An object of class `corvantelis_looks`: the final design
#'   (`final`), the interim looks (`looks`) and the rules at each
#'   (`efficacy`, `futility`).
#' @seealso [oc_looks()], [decide_look()], [boundary_looks()].
#' @examples
#' rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
#'                       no_go_theta = 0.1, no_go_prob = 0.8)
#' final <- design_binary(rule, n_t = 60)
#' early <- decision_rule(go_theta = 0, go_prob = 0.99)
#' design_looks(final, n_t = c(20, 40), efficacy = early, futility = 0.1)
#' @export
design_looks <- function(design, ..., n_t = NULL, n_c = NULL, events = NULL, time = NULL,
                         efficacy = NULL, futility = NULL, theta = NULL, success = NULL,
                         label = NULL) {
  check_call(...)
  check_looks_family(design)
  looks <- interim_looks(design, n_t, n_c, events, time)
  efficacy <- per_look(efficacy, "efficacy", length(looks), function(x, arg) {
    if (!inherits(x, c("corvantelis_rule", "corvantelis_count_rule"))) {
      stop_arg(arg, "must be a decision rule from decision_rule() or decision_rule2(), whose ",
               "Go criteria stop the trial; not ", describe_type(x), ".")
    }
    check_family_rule(x, design, arg)
    if (is.null(x$go)) {
      stop_arg(arg, "must give the `go` counts at which the trial stops for efficacy.",
               class = "combination")
    }
    x
  })
  futility <- per_look(futility, "futility", length(looks), function(x, arg) {
    check_futility(design, x, arg)
  })
  predictive <- any(vapply(futility, function(f) identical(f$kind, "ppos"), NA))
  if (!predictive && (!is.null(theta) || !is.null(success))) {
    stop_arg(if (is.null(theta)) "success" else "theta", "is the success criterion of a ",
             "futility threshold on the predictive probability, and no look has one.",
             class = "combination")
  }
  success <- if (predictive) {
    checked <- lapply(looks, function(look) interim_success(design, theta, success, look))
    checked[[1]]
  }
  for (k in seq_along(looks)) {
    check_look_rules(design, looks[[k]], efficacy[[k]], futility[[k]], k)
    if (!is.null(efficacy[[k]]) && !efficacy_possible(design, looks[[k]], efficacy[[k]])) {
      warn_user(sprintf(paste0("The efficacy rule of look %d can never hold %s: no outcome ",
                               "meets its Go criteria, so no trial stops for efficacy there."),
                        k, look_text(design, looks[[k]])), "never")
    }
  }
  new_looks(design, looks, efficacy, futility, success, look_label(design, looks, label),
            label_given = !is.null(label) || isTRUE(design$label_given))
}

# `label_given`: whether the label is the user's, given here or as the
# final design's (see look_label()).
new_looks <- function(design, looks, efficacy, futility, success, label, label_given) {
  structure(list(family = design$family, label = label, label_given = label_given,
                 final = design, looks = looks,
                 efficacy = efficacy, futility = futility, success = success,
                 n_t = design$n_t, n_c = design$n_c, two_arm = design$two_arm),
            class = c(paste0("corvantelis_looks_", design$family), "corvantelis_looks"))
}

check_looks_family <- function(design) {
  if (!inherits(design, "corvantelis_design") || !family_has(design, "interim_look")) {
    stop_arg("design", "must be a design from design_binary(), design_continuous(), ",
             "design_tte() or design_binary2(), not ", describe_type(design), ".")
  }
}

look_label <- function(design, looks, label) {
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  if (!is.null(label)) return(label)
  # The user's own label of the final design is kept as given.
  if (isTRUE(design$label_given)) return(design$label)
  texts <- sub("^at ", "", vapply(looks, `[[`, "", "text"))
  if (length(looks) <= 4) {
    return(sprintf("%s, look%s at %s", design$label, if (length(looks) > 1) "s" else "",
                   paste(texts, collapse = ", ")))
  }
  # Many looks: the first and the last, and their spacing when it is even,
  # so that the label fits a title ("looks at 10 to 39, every patient").
  spacing <- look_spacing(design, looks)
  first <- texts[1]
  last <- texts[length(texts)]
  # A unit said once: "10 to 50 events", "time 3 to 15".
  unit <- sub("^[0-9./]+", "", last)
  if (nzchar(unit) && endsWith(first, unit)) first <- sub(unit, "", first, fixed = TRUE)
  word <- sub("[0-9./]+$", "", first)
  if (nzchar(word) && startsWith(last, word)) last <- substring(last, nchar(word) + 1)
  sprintf("%s, %d looks at %s to %s%s", design$label, length(looks), first, last,
          if (is.null(spacing)) "" else paste0(", ", spacing))
}

# The even spacing of looks in words ("every patient", "every 2 patients
# per arm", "every 10 events"), or NULL when the steps differ.
look_spacing <- function(design, looks) {
  step <- function(field) {
    values <- vapply(looks, function(look) as.double(look[[field]] %||% NA), 0)
    steps <- unique(diff(values))
    if (all(is.na(values)) || all(values == 0)) 0 else if (length(steps) == 1) steps else NA
  }
  steps <- vapply(c(n_t = "n_t", n_c = "n_c", events = "events", time = "time"), step, 0)
  if (anyNA(steps)) return(NULL)
  count <- function(n, noun) if (n == 1) paste("every", noun) else sprintf("every %s %ss", format_number(n), noun)
  if (steps[["events"]] > 0) return(count(steps[["events"]], "event"))
  if (steps[["time"]] > 0) {
    unit <- tte_time_unit(design$trial)
    return(if (steps[["time"]] == 1) paste("every", time_unit_singular(unit))
           else paste("every", time_text(steps[["time"]], unit)))
  }
  if (!design$two_arm) return(count(steps[["n_t"]], "patient"))
  if (steps[["n_t"]] == steps[["n_c"]]) return(paste(count(steps[["n_t"]], "patient"), "per arm"))
  sprintf("every %s/%s patients", format_number(steps[["n_t"]]), format_number(steps[["n_c"]]))
}

# The interim looks from the vectors of design_looks(), one look a element,
# each checked by the family's interim_look(); they must come one after the
# other.
interim_looks <- function(design, n_t, n_c, events, time) {
  # Numbers, one per look; the family's checks take each look's number.
  sizes <- list(n_t = n_t, n_c = n_c, events = events, time = time)
  for (arg in names(sizes)) {
    x <- sizes[[arg]]
    if (!is.null(x) && (!is.numeric(x) || is.object(x) || is.list(x))) {
      stop_arg(arg, "must be numbers, one per look, not ", describe_type(x), ".")
    }
  }
  given <- list(n_t = n_t, events = events, time = time)
  given <- given[!vapply(given, is.null, NA)]
  count <- if (length(given) > 0) length(given[[1]]) else 0L
  if (count == 0) {
    # The family's own refusal says what it needs.
    interim_look(design, NULL, NULL, NULL, NULL)
  }
  if (!is.null(n_c) && length(n_c) != length(n_t)) {
    stop_arg("n_c", "must give one number per look, as `n_t` does (", length(n_t), ").",
             class = "length")
  }
  pick <- function(x, k) if (is.null(x)) NULL else x[k]
  looks <- lapply(seq_len(count), function(k) {
    interim_look(design, pick(n_t, k), pick(n_c, k), pick(events, k), pick(time, k))
  })
  order <- lapply(c("n_t", "n_c", "events", "time"), function(field) {
    values <- vapply(looks, function(look) as.double(look[[field]] %||% NA), 0)
    if (all(is.na(values)) || all(values == 0)) return(NULL)
    strict <- field != "n_c"
    wrong <- which(if (strict) diff(values) <= 0 else diff(values) < 0)
    if (length(wrong) > 0) {
      stop_arg(field, "must ", if (strict) "increase" else "not decrease", " from look to look; ",
               "look ", wrong[1] + 1, " has ", format_number(values[wrong[1] + 1]),
               " after ", format_number(values[wrong[1]]), ".")
    }
  })
  looks
}

# One entry per look: NULL for none, one value for every look, or a list
# with one value (or NULL) per look, each checked by `check`.
per_look <- function(x, arg, looks, check) {
  if (is.null(x)) return(vector("list", looks))
  if (is.list(x) && !is.object(x)) {
    if (length(x) != looks) {
      stop_arg(arg, "must be one rule for every look or a list with one per look (", looks, ").",
               class = "length")
    }
    return(lapply(seq_len(looks), function(k) {
      if (is.null(x[[k]])) NULL else check(x[[k]], sprintf("%s[[%d]]", arg, k))
    }))
  }
  entry <- check(x, arg)
  rep(list(entry), looks)
}

# A futility rule: a threshold on the predictive probability of success in
# (0, 1), or a rule with No-Go criteria.
check_futility <- function(design, x, arg) {
  if (is.numeric(x)) {
    threshold <- check_scalar(x, arg, lower = 0, upper = 1)
    if (threshold <= 0 || threshold >= 1) {
      stop_arg(arg, "must lie in (0, 1): a threshold on the predictive probability of ",
               "success of ", format_number(threshold), " stops ",
               if (threshold <= 0) "no" else "every", " trial.")
    }
    check_predictive(design, arg)
    return(list(kind = "ppos", threshold = threshold))
  }
  if (!inherits(x, c("corvantelis_rule", "corvantelis_count_rule"))) {
    stop_arg(arg, "must be a threshold in (0, 1) on the predictive probability of success, or ",
             "a decision rule whose No-Go criteria stop the trial; not ", describe_type(x), ".")
  }
  check_family_rule(x, design, arg)
  if (is.null(x$no_go)) {
    stop_arg(arg, "must have No-Go criteria: a futility rule stops the trial where they ",
             "hold.", class = "combination")
  }
  list(kind = "rule", rule = x)
}

# ---- the family's methods for several looks -------------------------------
#
# A family takes several looks when it has an interim_look() method (see
# design-two-stage.R) and a looks_oc() method; where needed it defines the
# methods below that have defaults.

# The operating characteristics of a design with several looks (`design`)
# whose final design, relabelled, is `final`, under the truth arguments
# `args` (not yet checked); n_sim and n_mc as given to oc_looks(), checked
# where the family uses them. A list of `truth`, `effects`, `panels`, the
# sums per truth of the trials that stop at each interim look for efficacy
# and for futility (`efficacy`, `futility`: matrices with a column per
# look) and of the final decisions (`final`: columns go, consider, no_go,
# conflict), all in units of `scale` (n_sim for counts of simulated trials,
# 1 for exact probabilities), `n_sim` (NA when exact), and optionally
# `expected_n` (when the patients at a look are not fixed) and `extra`
# columns.
looks_oc <- function(final, design, args, n_sim, n_mc) UseMethod("looks_oc")

# Refuses a futility threshold on the predictive probability (argument
# `arg`) that the family cannot compute for the design (by default it can).
check_predictive <- function(design, arg) UseMethod("check_predictive")
check_predictive.corvantelis_design <- function(design, arg) invisible(NULL)

# For families whose predictive model is that of one conjugate prior per
# arm: `model` names it.
refuse_mixture_predictive <- function(design, arg, model) {
  mixed <- vapply(c("prior_t", "prior_c"), function(p) inherits(design[[p]], "corvantelis_mix"), NA)
  if (any(mixed)) {
    stop_arg(arg, "cannot be a threshold on the predictive probability of success of this ",
             "design: ", model, " needs a single prior of each arm, and the ",
             if (mixed[1]) "treatment" else "control", " prior is a mixture.",
             class = "combination")
  }
}

# Refuses rules that do not fit the sizes of look k (by default every rule
# does): `efficacy` and `futility` as design_looks() checked them.
check_look_rules <- function(design, look, efficacy, futility, k) UseMethod("check_look_rules")
check_look_rules.corvantelis_design <- function(design, look, efficacy, futility, k) {
  invisible(NULL)
}

# Whether the efficacy rule `rule` can hold at `look` (by default it is
# taken to).
efficacy_possible <- function(design, look, rule) UseMethod("efficacy_possible")
efficacy_possible.corvantelis_design <- function(design, look, rule) TRUE

# The arguments of the family's decide function among the data of a look
# (by default all of them).
decide_arguments <- function(design, args) UseMethod("decide_arguments")
decide_arguments.corvantelis_design <- function(design, args) args

# The arguments of the family's ppos function among the data of a look (by
# default all of them).
ppos_arguments <- function(design, args) UseMethod("ppos_arguments")
ppos_arguments.corvantelis_design <- function(design, args) args

# The patients enrolled at a look (by default the look's n_t and n_c).
look_patients <- function(design, look) UseMethod("look_patients")
look_patients.corvantelis_design <- function(design, look) total_patients(look)

# How a design resizes its looks for a final design resized to `resized`
# (sample-size search; by default patients keep their share of the arm).
resize_looks <- function(design, looks, resized) UseMethod("resize_looks")
resize_looks.corvantelis_design <- function(design, looks, resized) {
  lapply(looks, function(look) {
    n_t <- max(1L, as.integer(round(as.double(look$n_t) * resized$n_t / design$n_t)))
    n_c <- if (design$two_arm) max(1L, as.integer(round(as.double(look$n_c) * resized$n_c / design$n_c)))
           else NULL
    list(n_t = n_t, n_c = n_c)
  })
}

# ---- reports ----------------------------------------------------------------

#' @export
print.corvantelis_looks <- function(x, ...) {
  cat(looks_report(x), sep = "\n")
  invisible(x)
}

looks_report <- function(design) {
  final <- design$final
  report <- design_report(final)
  report[1] <- sub("design \"[^\"]*\"$", sprintf("design \"%s\"", design$label), report[1])
  # The looks come after the design's own lines, before its rule.
  rule <- length(report) - length(rule_lines(final$rule))
  lines <- character(0)
  for (k in seq_along(design$looks)) {
    lines <- c(lines, sprintf("  %-10s %s", if (k == 1) "Looks:" else "",
                              sprintf("%d. %s", k, look_text(final, design$looks[[k]]))),
               sprintf("  %-10s    %s", "", stop_texts(design, k)))
  }
  if (!is.null(design$success)) {
    lines <- c(lines, sprintf("  %-10s %s", "Success:", success_line(final, design$success)))
  }
  lines <- c(lines, sprintf("  %-10s %s", "", paste("A look where both rules hold goes on;",
                                                    "efficacy stops count as Go, futility",
                                                    "stops as No-Go.")))
  c(report[seq_len(rule - 1)], lines, report[rule:length(report)])
}

# What stops the trial at look k, one line per rule.
stop_texts <- function(design, k) {
  efficacy <- design$efficacy[[k]]
  futility <- design$futility[[k]]
  criteria <- criteria_text
  c(if (is.null(efficacy)) "no efficacy stop" else
      paste("stop for efficacy if", criteria(efficacy, "go")),
    if (is.null(futility)) "no futility stop" else if (futility$kind == "ppos") {
      sprintf("stop for futility if P(%s) < %s (predictive probability of success)",
              futility_event(design$final), format_number(futility$threshold))
    } else {
      paste("stop for futility if", criteria(futility$rule, "no_go"))
    })
}

# ---- operating characteristics --------------------------------------------

#' Operating characteristics of a design with several looks
#'
#' For a design from [design_looks()], the probability of each outcome
#' under every assumed truth: the trial stops at an interim look for
#' efficacy (counted as Go) or for futility (counted as No-Go), or it
#' reaches the final analysis and the design's rule says Go, Consider or
#' No-Go.
#'
#' \describe{
#'   \item{Binary designs: exact}{The distribution of the responder counts
#'     among the trials still running is carried from look to look: at each
#'     look the trials that stop are taken out, and the counts of the others
#'     grow by binomial numbers of responders among the patients added
#'     before the next look. From the last look the final outcomes are
#'     summed along the final decision boundary. No simulation, and cheap
#'     also for a look after every patient.}
#'   \item{Other families: simulated}{Every trial's patients are drawn once
#'     and seen at every look, as in [oc_two_stage()]: continuous data
#'     through the sufficient statistics of the patients between two looks
#'     (two uniforms per arm and stage, the mean and the sum of squares,
#'     stage after stage, treatment before control), two binary endpoints
#'     through the cell counts between two looks (three uniforms per arm
#'     and stage), time to event through the trial simulator (each look an
#'     analysis of the same patients, at its number of events or calendar
#'     time; the predictive probabilities simulate `n_mc` continuations of
#'     each trial still running, look after look). Rules whose
#'     probabilities are Monte Carlo estimates (two binary endpoints) draw
#'     them look after look, for the trials still running.}
#' }
#'
#' @param design A design from [design_looks()] or [design_two_stage()].
#' @inheritParams oc_two_stage
#' @return A data frame of class `corvantelis_oc` as for the family's
#'   `oc_*()` function, with the further columns `p_efficacy_<k>` and
#'   `p_futility_<k>` (the probability of stopping at look k for efficacy
#'   and for futility), `p_stop` (of stopping at any interim look) and
#'   `expected_n` (the expected number of patients), and for time-to-event
#'   designs the expected calendar time of the decision
#'   (`mean_analysis_time`) and the events seen then (`mean_events`). The
#'   distribution of the patients is in [looks_plot_data()]. Plot the
#'   stopping probabilities with `autoplot(oc, what = "stopping")` and the
#'   expected patients with `what = "patients"`.
#' @examples
#' rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
#'                       no_go_theta = 0.1, no_go_prob = 0.8)
#' looks <- design_looks(design_binary(rule, n_t = 60), n_t = c(20, 40),
#'                       efficacy = decision_rule(go_theta = 0, go_prob = 0.99),
#'                       futility = 0.1)
#' oc_looks(looks, p_t = c(0.2, 0.3, 0.45), p_c = 0.2)
#' @export
oc_looks <- function(design, ..., n_sim = 1000, n_mc = 200) {
  check_required()
  if (!inherits(design, "corvantelis_looks")) {
    stop_arg("design", "must be a design from design_looks() or design_two_stage(), not ",
             describe_type(design), ".")
  }
  missing <- looks_with_missing(design, list(...), function(a) {
    do.call(oc_looks, c(list(design), a, list(n_sim = n_sim, n_mc = n_mc)), quote = TRUE)
  })
  if (!is.null(missing)) return(missing)
  final <- design$final
  final$label <- design$label
  result <- looks_oc(final, design, list(...), n_sim, n_mc)
  stops <- looks_stops(design, result)
  columns <- data.frame(result$efficacy / result$scale, result$futility / result$scale)
  k <- seq_along(design$looks)
  names(columns) <- c(paste0("p_efficacy_", k), paste0("p_futility_", k))
  columns$p_stop <- rowSums(stops$stop)
  columns$expected_n <- stops$expected_n
  if (!is.null(result$extra)) columns <- cbind(columns, result$extra)
  oc <- new_oc(final, result$truth, result$effects, stops$probs, result$n_sim, extra = columns,
               panels = result$panels)
  attr(oc, "designs")[[1]]$looks <- design
  oc
}

#' @export
oc.corvantelis_looks <- function(design, ...) oc_looks(design, ...)

# The decision probabilities (stops included), the stops per look and the
# expected patients of a family's looks_oc() result. Sums of counts are
# divided once, so that a design with one look gives the numbers of its
# two-stage form.
looks_stops <- function(design, result) {
  final <- result$final
  go <- (rowSums(result$efficacy) + final[, "go"]) / result$scale
  no_go <- (final[, "no_go"] + rowSums(result$futility)) / result$scale
  probs <- cbind(go = go, consider = final[, "consider"] / result$scale, no_go = no_go,
                 conflict = final[, "conflict"] / result$scale)
  stop <- (result$efficacy + result$futility) / result$scale
  expected_n <- result$expected_n %||% {
    patients <- total_patients(design$final)
    saved <- patients - vapply(design$looks, function(look) look_patients(design$final, look), 0)
    patients - drop(stop %*% saved)
  }
  list(probs = probs, stop = stop, expected_n = expected_n)
}

# The stops at each look for the summary of one design's rows: the truth,
# then per look "efficacy / futility" in percent.
looks_display <- function(rows, design) {
  shown <- oc_display(rows, design)
  shown <- shown[setdiff(names(shown), c("Go", "Consider", "No-Go", "Go & No-Go",
                                         "stopped early", "E[patients]", "max SE"))]
  looks <- grep("^p_efficacy_", names(rows), value = TRUE)
  for (k in seq_along(looks)) {
    shown[[paste("look", k)]] <- paste(percent(rows[[paste0("p_efficacy_", k)]]), "/",
                                       percent(rows[[paste0("p_futility_", k)]]))
  }
  shown
}

# Statements about early stops and patients for the summary of one
# design's rows.
looks_notes <- function(rows, design) {
  efficacy <- rowSums(as.matrix(rows[grep("^p_efficacy_", names(rows))]))
  futility <- rowSums(as.matrix(rows[grep("^p_futility_", names(rows))]))
  notes <- sprintf(paste0("Up to %.1f%% of trials stop early for efficacy (they count as Go) ",
                          "and up to %.1f%% for futility (they count as No-Go)."),
                   100 * max(efficacy, na.rm = TRUE), 100 * max(futility, na.rm = TRUE))
  if (!all(is.na(rows$expected_n))) {
    notes <- c(notes, sprintf("The expected number of patients lies between %s and %s, of at most %s.",
                              signif(min(rows$expected_n, na.rm = TRUE), 4),
                              signif(max(rows$expected_n, na.rm = TRUE), 4),
                              count_text(total_patients(design$final))))
  }
  notes
}

# The OC of a design with looks under truths with NA scenarios (see
# oc_with_missing()), or NULL.
looks_with_missing <- function(design, args, oc_of) {
  looks_truth(design$final, args)
  oc_with_missing(args, oc_of, truth_na_check(design$final))
}

# The check of a truth argument of the family's OC function, NA allowed:
# by default one number per scenario.
truth_na_check <- function(design) UseMethod("truth_na_check")
truth_na_check.corvantelis_design <- function(design) check_truth_na

# Truth arguments of a family's OC function: named as the family names
# them, the control's given exactly for a two-arm design.
looks_truth <- function(final, args) {
  known <- truth_arguments(final)
  unknown <- setdiff(names(args), known$names)
  if (length(unknown) > 0 || is.null(names(args)) && length(args) > 0) {
    stop_arg("...", "must name the truth: ", paste0("`", known$names, "`", collapse = ", "), ".")
  }
  check_truths_given(stats::setNames(lapply(known$required, function(arg) args[[arg]]),
                                     known$required))
  check_control_truth(final, args[[known$control]], known$control)
  args
}

# The rules of look k as the simulating families apply them: efficacy and
# futility criteria as rules, or the PPoS threshold.
look_rules <- function(design, k) {
  futility <- design$futility[[k]]
  list(efficacy = design$efficacy[[k]],
       futility = if (!is.null(futility) && futility$kind == "rule") futility$rule,
       threshold = if (!is.null(futility) && futility$kind == "ppos") futility$threshold)
}

# The number of criteria the interim rules evaluate, for sizing chunks.
interim_criteria <- function(design) {
  sum(vapply(seq_along(design$looks), function(k) {
    rules <- look_rules(design, k)
    sum(vapply(list(rules$efficacy, rules$futility), function(rule) {
      if (is.null(rule)) 0 else nrow(rule_criteria(rule))
    }, 0))
  }, 0))
}

# Where simulated trials stop at a look, from whether its efficacy rule
# and its futility rule (criteria, or the PPoS below the threshold) hold,
# each NULL when the look has none: for efficacy where only the efficacy
# rule holds, for futility where only the futility rule holds.
look_decisions <- function(efficacy, futility) {
  n <- max(length(efficacy), length(futility))
  efficacy <- if (is.null(efficacy)) logical(n) else !is.na(efficacy) & efficacy
  futility <- if (is.null(futility)) logical(n) else !is.na(futility) & futility
  list(efficacy = efficacy & !futility, futility = futility & !efficacy)
}

# Simulated trials (one scenario each, `scenario`, of `scenarios`) through
# the looks of a design: judge(j, at, rules) tells, for the trials `at`
# still running at look j, whether its efficacy and futility rules hold
# (list(efficacy, futility), NULL for a look without that rule);
# analyse(running) gives the final decisions (apply_rule()) of the trials
# that reach the end. Returns counts per scenario of the final decisions
# (go, consider, no_go, conflict) and of the stops (efficacy_<k>,
# futility_<k>).
simulate_looks <- function(design, scenario, scenarios, judge, analyse) {
  looks <- seq_along(design$looks)
  running <- rep(TRUE, length(scenario))
  stops <- matrix(0, scenarios, 2 * length(looks),
                  dimnames = list(NULL, c(paste0("efficacy_", looks), paste0("futility_", looks))))
  for (j in looks) {
    at <- which(running)
    if (length(at) == 0) break
    verdict <- judge(j, at, look_rules(design, j))
    stopped <- look_decisions(verdict$efficacy, verdict$futility)
    stops[, j] <- tabulate(scenario[at][stopped$efficacy], scenarios)
    stops[, length(looks) + j] <- tabulate(scenario[at][stopped$futility], scenarios)
    running[at[stopped$efficacy | stopped$futility]] <- FALSE
  }
  counts <- matrix(0, scenarios, 4, dimnames = list(NULL, c("go", "consider", "no_go",
                                                           "conflict")))
  if (any(running)) {
    decided <- decision_counts(analyse(running), scenario[running])
    counts[as.integer(rownames(decided)), ] <- decided
  }
  cbind(counts, stops)
}

# Whether each trial meets the Go criteria (efficacy) or the No-Go criteria
# (futility) of a rule, from the criterion probabilities `probs`.
rule_holds <- function(rule, probs, kind) {
  decided <- apply_rule(rule, probs)
  if (kind == "go") decided$go else decided$no_go
}

# ---- decisions at a look --------------------------------------------------

#' Apply a design with several looks to observed data
#'
#' At an interim look, `decide_look()` applies the look's efficacy and
#' futility rules to each data set: the posterior probabilities of the
#' efficacy rule's Go criteria and of the futility rule's No-Go criteria
#' (with the family's `decide_*()` function), or the predictive probability
#' of success (with its `ppos_*()` function), and the decision: stop for
#' efficacy, stop for futility, or continue (also where both rules hold).
#' At the final look it is the design's rule, as [decide()] gives it.
#'
#' @param design A design from [design_looks()] or [design_two_stage()].
#' @param look The look: 1 to the number of interim looks, or one more for
#'   the final analysis.
#' @param ... The data at that look, as for the family's `decide_*()`
#'   function, and for a futility rule on the predictive probability as
#'   for its `ppos_*()` function ([ppos_tte()] needs the state of the trial
#'   too). Binary and continuous data sizes default to the look's.
#' @return At an interim look, a data frame with the data, the efficacy and
#'   futility rules' verdicts (`efficacy`, `futility`: whether they hold,
#'   `NA` without a rule), `ppos` for a futility threshold, and `decision`,
#'   a factor with levels `"Continue"`, `"Stop for efficacy"` and
#'   `"Stop for futility"`. At the final look, the table of [decide()].
#' @examples
#' rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
#'                       no_go_theta = 0.1, no_go_prob = 0.8)
#' looks <- design_looks(design_binary(rule, n_t = 60), n_t = c(20, 40),
#'                       efficacy = decision_rule(go_theta = 0, go_prob = 0.99),
#'                       futility = 0.1)
#' decide_look(looks, 1, x_t = c(2, 8, 16), x_c = 6)
#' decide_look(looks, 3, x_t = 30, x_c = 18)
#' @export
decide_look <- function(design, look, ...) {
  check_required()
  if (!inherits(design, "corvantelis_looks")) {
    stop_arg("design", "must be a design from design_looks() or design_two_stage(), not ",
             describe_type(design), ".")
  }
  last <- length(design$looks) + 1L
  look <- check_count(look, "look", lower = 1L)
  if (look > last) {
    stop_arg("look", "must be a look of the design: 1 to ", last, " (the final analysis).")
  }
  final <- design$final
  at <- if (look == last) final[c("n_t", "n_c")] else design$looks[[look]]
  args <- interim_arguments(final, c(at, design$success), list(...))
  if (look == last) {
    return(do.call(decide, c(list(final), decide_arguments(final, args)), quote = TRUE))
  }
  rules <- look_rules(design, look)
  verdict <- function(rule, kind) {
    if (is.null(rule)) return(NULL)
    with_rule <- final
    with_rule$rule <- rule
    decided <- do.call(decide, c(list(with_rule), decide_arguments(final, args)), quote = TRUE)
    if (kind == "go") decided$go else decided$no_go
  }
  efficacy <- verdict(rules$efficacy, "go")
  futility <- verdict(rules$futility, "no_go")
  predictive <- if (!is.null(rules$threshold)) {
    unname(do.call(ppos, c(list(final), ppos_arguments(final, args)), quote = TRUE))
  }
  if (!is.null(predictive)) futility <- predictive < rules$threshold
  # One row per data set; a look without rules still gives its one row.
  n <- if (is.null(efficacy) && is.null(futility)) 1L else max(length(efficacy), length(futility))
  efficacy <- rep_len(efficacy %||% NA, n)
  futility <- rep_len(futility %||% NA, n)
  data <- look_data(interim_data(final, args[setdiff(names(args), c("theta", "success", "n_mc"))]),
                    n)
  data$efficacy <- efficacy
  data$futility <- futility
  if (!is.null(predictive)) data$ppos <- predictive
  stops <- look_decisions(efficacy, futility)
  data$decision <- factor(ifelse(stops$efficacy, "Stop for efficacy",
                                 ifelse(stops$futility, "Stop for futility", "Continue")),
                          levels = c("Continue", "Stop for efficacy", "Stop for futility"))
  data
}

# The data of a look as columns of n rows; matrices (cell counts of two
# binary endpoints) stay one row per data set.
look_data <- function(args, n) {
  columns <- lapply(args, function(x) {
    if (is.matrix(x)) I(x[rep_len(seq_len(nrow(x)), n), , drop = FALSE]) else rep_len(x, n)
  })
  as.data.frame(columns)
}

# ---- plots of stopping and patients ---------------------------------------

#' Stopping and patients of designs with several looks
#'
#' `looks_plot_data()` gives, for operating characteristics from
#' [oc_looks()], the probability of stopping at each look for efficacy and
#' for futility, and of reaching the final analysis, with the patients
#' enrolled by then: the distribution of the number of patients.
#'
#' `autoplot(oc, what = "stopping")` draws the stopping probabilities, one
#' panel for each kind of stop that the design's looks have rules for
#' (efficacy, futility). With up to five interim looks it draws the
#' probability of stopping at each look against the truth, on the axis of
#' the decisions' plot, one colour per look, named by its patients. With
#' more looks, one line per look could not be told apart: it draws the
#' cumulative probability of having stopped by each look against the
#' patients enrolled then (the look's number for time-to-event looks), one
#' line per truth. `what = "patients"` draws the expected number of patients
#' against the truth, with the most that the design enrols.
#'
#' @param x Operating characteristics from [oc_looks()].
#' @return A data frame with one row per design, scenario, look and
#'   reason: `design`, `effect`, `x` and `panel` (as for [oc_plot_data()]),
#'   `look` (a factor: "1", "2", ..., "final", in the order of the looks),
#'   `patients` (enrolled by that look; `NA` for time-to-event looks, where
#'   it varies), `reason` (a factor: efficacy, futility, final) and
#'   `probability`. The stops for a reason that a design's looks have no
#'   rule for have probability 0.
#' @examples
#' rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
#'                       no_go_theta = 0.1, no_go_prob = 0.8)
#' looks <- design_looks(design_binary(rule, n_t = 60), n_t = c(20, 40),
#'                       efficacy = decision_rule(go_theta = 0, go_prob = 0.99),
#'                       futility = 0.1)
#' oc <- oc_looks(looks, p_t = seq(0.2, 0.5, by = 0.05), p_c = 0.2)
#' head(looks_plot_data(oc))
#' \donttest{
#' autoplot(oc, what = "stopping")
#' autoplot(oc, what = "patients")
#' }
#' @export
looks_plot_data <- function(x) {
  check_required()
  if (!inherits(x, "corvantelis_oc") ||
      !any(vapply(attr(x, "designs"), function(info) !is.null(info$looks), NA))) {
    stop_arg("x", "must be operating characteristics from oc_looks().")
  }
  table <- as.data.frame(unclass(x))
  axis <- oc_axis(attr(x, "designs")[[1]]$design, attr(x, "x"), table)
  panel <- panel_text(table, attr(x, "panels"), axis$column)
  rows <- lapply(names(attr(x, "designs")), function(label) {
    design <- attr(x, "designs")[[label]]$looks
    if (is.null(design)) return(NULL)
    mine <- table$design == label
    final <- design$final
    patients <- vapply(design$looks, function(look) {
      as.double(look_patients(final, look) %||% NA)
    }, 0)
    truth <- data.frame(design = label, effect = table[[attr(x, "x")]][mine],
                        x = table[[axis$column]][mine], panel = panel[mine])
    parts <- lapply(seq_along(design$looks), function(k) {
      data.frame(truth, look = as.character(k), patients = patients[k],
                 reason = rep(c("efficacy", "futility"), each = sum(mine)),
                 probability = c(table[[paste0("p_efficacy_", k)]][mine],
                                 table[[paste0("p_futility_", k)]][mine]))
    })
    reached <- data.frame(truth, look = "final", patients = total_patients(final),
                          reason = "final", probability = 1 - table$p_stop[mine])
    do.call(rbind, c(parts, list(reached)))
  })
  long <- do.call(rbind, rows)
  long$design <- factor(long$design, levels = unique(table$design))
  interim <- sort(unique(as.integer(long$look[long$look != "final"])))
  long$look <- factor(long$look, levels = c(as.character(interim), "final"))
  long$reason <- factor(long$reason, levels = c("efficacy", "futility", "final"))
  long <- long[order(long$design, long$panel, long$look, long$reason, long$effect), ]
  rownames(long) <- NULL
  long
}

# More interim looks than this are drawn as the cumulative stopping
# probability against the patients, not one line per look.
few_looks <- 5L

# autoplot(oc, what = "stopping") and what = "patients".
looks_autoplot <- function(object, what) {
  designs <- attr(object, "designs")
  if (!any(vapply(designs, function(info) !is.null(info$looks), NA))) {
    stop_arg("what", "\"", what, "\" is drawn for operating characteristics of designs with ",
             "several looks, from oc_looks().", class = "combination")
  }
  table <- as.data.frame(unclass(object))
  first <- designs[[1]]$design
  axis <- oc_axis(first, attr(object, "x"), table)
  plot <- if (what == "stopping") stopping_plot(object, designs, axis)
          else patients_plot(object, designs, table, axis)
  context <- fixed_truth_text(table, attr(object, "panels"), axis$column)
  staged <- Filter(function(info) !is.null(info$looks %||% info$two_stage), designs)
  if (length(staged) == 1) {
    plot <- plot + ggplot2::labs(title = plot_title(staged[[1]]$design$label),
                                 subtitle = paste(c(plot$labels$subtitle, context),
                                                  collapse = "\n"))
  } else {
    plot <- plot + ggplot2::labs(subtitle = paste(c(plot$labels$subtitle, context),
                                                  collapse = "\n"))
  }
  plot + theme_corvantelis()
}

# The stopping plot: per look against the truth for few looks, cumulative
# against the patients for many; one row of panels per kind of stop that
# some design's looks have rules for.
stopping_plot <- function(object, designs, axis) {
  data <- looks_plot_data(object)
  data <- data[data$reason != "final", , drop = FALSE]
  kinds <- vapply(designs, early_stops, c(efficacy = NA, futility = NA))
  kinds <- kinds[, as.character(data$design), drop = FALSE]
  data <- data[(data$reason == "efficacy" & kinds["efficacy", ]) |
                 (data$reason == "futility" & kinds["futility", ]), , drop = FALSE]
  data$reason <- factor(paste("Stop for", data$reason),
                        levels = intersect(c("Stop for efficacy", "Stop for futility"),
                                           paste("Stop for", data$reason)))
  looks <- max(as.integer(as.character(data$look)))
  if (looks > few_looks) return(cumulative_stopping_plot(data, designs, axis))
  # Each look named by its patients (time-to-event looks by their events
  # or time), in the order of the looks.
  when <- vapply(seq_len(nrow(data)), function(i) {
    if (!is.na(data$patients[i])) return(sprintf("%s patients", format_number(data$patients[i])))
    look <- designs[[as.character(data$design[i])]]$looks$looks[[as.integer(as.character(data$look[i]))]]
    sub("^at ", "", look$text)
  }, "")
  data$look_name <- sprintf("look %s (%s)", data$look, when)
  data$look_name <- factor(data$look_name, levels = unique(data$look_name[order(data$look)]))
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$x, y = .data$probability,
                                             colour = .data$look_name, group = .data$look_name)) +
    ggplot2::geom_line() + ggplot2::geom_point(size = 1.2) +
    ggplot2::scale_colour_viridis_d(end = 0.85, option = "D", direction = -1) +
    ggplot2::scale_y_continuous(limits = c(0, NA), labels = function(p) paste0(100 * p, "%")) +
    ggplot2::labs(x = axis$label, y = "Probability of stopping at the look", colour = NULL,
                  subtitle = "Probability of stopping at each interim look")
  stopping_facets(plot, data)
}

# Many looks: the probability of having stopped by each look, against the
# patients enrolled by then (the look's number where patients vary), one
# line per truth coloured along the truth's axis.
cumulative_stopping_plot <- function(data, designs, axis) {
  data <- data[order(data$design, data$panel, data$reason, data$x, data$look), ]
  group <- interaction(data$design, data$panel, data$reason, data$x, drop = TRUE)
  data$cumulative <- stats::ave(data$probability, group, FUN = cumsum)
  by_patients <- !anyNA(data$patients)
  data$at <- if (by_patients) data$patients else as.integer(as.character(data$look))
  first <- designs[[1]]$design
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$at, y = .data$cumulative, colour = .data$x,
                                     group = .data$x)) +
    ggplot2::geom_step(direction = "hv") +
    ggplot2::scale_colour_viridis_c(end = 0.9, option = "D",
                                    guide = ggplot2::guide_colourbar(barwidth = 15)) +
    ggplot2::scale_y_continuous(limits = c(0, NA), labels = function(p) paste0(100 * p, "%")) +
    ggplot2::labs(x = if (by_patients) patients_axis_label(first, "Patients enrolled at the look")
                      else "Interim look",
                  y = "Probability of having stopped", colour = axis$label,
                  subtitle = sprintf("Cumulative probability of stopping by each of %d interim looks",
                                     max(as.integer(as.character(data$look)))))
  stopping_facets(plot, data, free_x = TRUE)
}

# Kinds of stop in rows; the settings of the other truths, or the designs,
# across (a grid of both when both vary).
stopping_facets <- function(plot, data, free_x = FALSE) {
  panels <- length(unique(data$panel)) > 1
  designs <- length(unique(data$design)) > 1
  scales <- if (free_x && designs) "free_x" else "fixed"
  if (!panels && !designs) {
    # The kinds of stop side by side, labelled on top.
    return(plot + ggplot2::facet_wrap(ggplot2::vars(.data$reason), nrow = 1))
  }
  cols <- if (designs) ggplot2::vars(.data$design) else ggplot2::vars(.data$panel)
  rows <- if (designs && panels) ggplot2::vars(.data$reason, .data$panel) else ggplot2::vars(.data$reason)
  plot + ggplot2::facet_grid(rows = rows, cols = cols, scales = scales,
                             labeller = ggplot2::labeller(.rows = ggplot2::label_wrap_gen(width = 12),
                                                          .cols = ggplot2::label_wrap_gen(width = 24)))
}

# The expected number of patients against the truth, one line per design
# with looks, and the most that each enrols as a grey line.
patients_plot <- function(object, designs, table, axis) {
  table <- table[!is.na(table$expected_n), , drop = FALSE]
  data <- data.frame(design = factor(table$design, levels = unique(table$design)),
                     x = table[[axis$column]],
                     panel = panel_text(table, attr(object, "panels"), axis$column),
                     expected_n = table$expected_n)
  most <- data.frame(design = factor(names(designs), levels = levels(data$design)),
                     patients = vapply(designs, function(info) total_patients(info$design), 0))
  most <- most[most$design %in% data$design, , drop = FALSE]
  several <- length(unique(data$design)) > 1
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$x, y = .data$expected_n)) +
    ggplot2::geom_hline(data = most, ggplot2::aes(yintercept = .data$patients),
                        colour = reference_line_colour, linetype = reference_line_type)
  plot <- if (several) {
    plot + ggplot2::geom_line(ggplot2::aes(colour = .data$design, group = .data$design)) +
      ggplot2::geom_point(ggplot2::aes(colour = .data$design, shape = .data$design), size = 1.6) +
      ggplot2::guides(colour = ggplot2::guide_legend(ncol = 1), shape = ggplot2::guide_legend(ncol = 1))
  } else {
    colour <- decision_style$colour[decision_style$outcome == "Expected patients"]
    plot + ggplot2::geom_line(colour = colour) + ggplot2::geom_point(colour = colour, size = 1.6)
  }
  plot <- plot + ggplot2::expand_limits(y = 0) +
    ggplot2::labs(x = axis$label, y = patients_axis_label(designs[[1]]$design),
                  colour = NULL, shape = NULL,
                  subtitle = "Expected number of patients",
                  caption = "Grey line: the most patients enrolled (no early stop).")
  if (length(unique(data$panel)) > 1) {
    count <- length(unique(data$panel))
    plot <- plot + ggplot2::facet_wrap(ggplot2::vars(.data$panel), nrow = if (count <= 3) 1,
                                       labeller = ggplot2::label_wrap_gen(width = 28))
  }
  plot
}
