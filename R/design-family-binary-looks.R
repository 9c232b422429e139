# The binary family with several looks: exact operating characteristics,
# the stopping boundaries of a protocol, and the exact sample-size search.
#
# A trial is looked at after n_t[k] treated (and n_c[k] control) patients,
# k = 1 .. K, the last look being the final analysis, where the design's
# rule decides. At every interim look two sets of outcomes are known from
# the decision boundaries at the look's sizes: where the efficacy rule holds
# and where the futility rule holds (logical matrices over treatment counts
# 0 .. n_t[k] by control counts 0 .. n_c[k], one column for a single arm).
# The trial stops for efficacy where only the efficacy rule holds, for
# futility where only the futility rule holds, and goes on where neither or
# both hold.
#
# The probability of every path is never enumerated. Instead the
# distribution of the counts among the trials still running is carried
# forward from look to look: at each interim the trials that stop are taken
# out, and the counts of the others grow by the binomial numbers of
# responders among the patients added before the next look, a convolution
# along each arm. From the last interim the final outcomes are summed along
# the final decision boundary, as for a design with one interim look.

# ---- operating characteristics --------------------------------------------

# Exact: see looks_probs_binary().
looks_oc.corvantelis_design_binary <- function(final, design, args, n_sim, n_mc) {
  args <- looks_truth(final, args)
  truth <- truth_frame(args, truth_arguments(final)$checks)
  sizes <- look_sizes_binary(design)
  probs <- looks_probs_binary(final, sizes$n_t, if (final$two_arm) sizes$n_c,
                              look_sets_binary(design), truth$p_t, truth$p_c)
  control <- if (final$two_arm) truth$p_c else rep(final$ref_c, nrow(truth))
  list(truth = truth, effects = data.frame(effect = truth$p_t - control),
       panels = if (final$two_arm) "p_c" else character(0), efficacy = probs$efficacy,
       futility = probs$futility, final = probs$final, scale = 1, n_sim = NA_real_)
}

# The sizes at every look, the final one last.
look_sizes_binary <- function(design) {
  size <- function(field) {
    c(vapply(design$looks, function(look) as.double(look[[field]]), 0), design$final[[field]])
  }
  list(n_t = as.integer(size("n_t")), n_c = as.integer(size("n_c")))
}

# The efficacy and futility sets of every interim look (see the top).
look_sets_binary <- function(design) {
  final <- design$final
  # The sets, the predictive tables and the running mass of the looks are
  # matrices over the final design's treatment and control counts: with
  # their temporaries, about 600 bytes an outcome per look.
  outcomes <- (as.double(final$n_t) + 1) * if (final$two_arm) as.double(final$n_c) + 1 else 1
  check_memory(600 * outcomes * (length(design$looks) + 2), "design",
               paste("matrices of", count_words(outcomes, "outcome"), "at each look"))
  final_go <- NULL
  lapply(seq_along(design$looks), function(k) {
    look <- design$looks[[k]]
    at <- design_at_look(final, look$n_t, look$n_c)
    rules <- look_rules(design, k)
    never <- matrix(FALSE, look$n_t + 1L, if (final$two_arm) look$n_c + 1L else 1L)
    efficacy <- if (is.null(rules$efficacy)) never else rule_set_binary(at, rules$efficacy, "go")
    futility <- if (!is.null(rules$threshold)) {
      final_go <<- final_go %||% binary_go_interval(binary_boundaries(final), final$n_t)
      ppos_set_binary(final, final_go, look$n_t, look$n_c, rules$threshold)
    } else if (!is.null(rules$futility)) {
      rule_set_binary(at, rules$futility, "no_go")
    } else {
      never
    }
    list(efficacy = efficacy, futility = futility)
  })
}

# Count rules of a look give one count per control count at the look's
# sizes (or one for all).
check_look_rules.corvantelis_design_binary <- function(design, look, efficacy, futility, k) {
  rules <- list(efficacy = efficacy, futility = if (identical(futility$kind, "rule")) futility$rule)
  for (stop in names(rules)) {
    if (inherits(rules[[stop]], "corvantelis_count_rule")) {
      count_boundaries(rules[[stop]], look$n_t, look$n_c, design$two_arm, stop,
                       sprintf(" at look %d", k))
    }
  }
  invisible(NULL)
}

# A design with other sample sizes (the same rule, priors and ref_c): the
# analysis at a look.
design_at_look <- function(design, n_t, n_c) {
  design$n_t <- as.integer(n_t)
  design$n_c <- if (design$two_arm) as.integer(n_c) else 0L
  design
}

# Where the Go (kind "go") or the No-Go criteria ("no_go") of a rule hold at
# a design's sizes, as a logical matrix [x_t + 1, x_c + 1], from their
# boundary.
rule_set_binary <- function(design, rule, kind) {
  up <- (kind == "go") == (rule$direction == "higher")
  bound <- if (inherits(rule, "corvantelis_count_rule")) {
    count_boundaries(rule, design$n_t, design$n_c, design$two_arm)[[kind]]
  } else {
    crit <- rule_criteria(rule)
    walk_criteria(design, crit[crit$kind == kind, ], up)
  }
  x_t <- 0:design$n_t
  if (up) outer(x_t, bound, `>=`) else outer(x_t, bound, `<=`)
}

# Where the predictive probability that the final design says Go lies below
# `threshold`, for every outcome at sizes (m_t, m_c); `go` is the final
# design's Go interval (binary_go_interval()).
ppos_set_binary <- function(final, go, m_t, m_c, threshold) {
  binary_ppos_table(final, go, m_t, if (final$two_arm) m_c else 0L) < threshold
}

# The Go criteria hold somewhere exactly when they hold at the most
# favourable outcome: every treatment patient a responder and no control
# patient (the other way round when lower is better).
efficacy_possible.corvantelis_design_binary <- function(design, look, rule) {
  at <- design_at_look(design, look$n_t, look$n_c)
  if (inherits(rule, "corvantelis_count_rule")) return(any(rule_set_binary(at, rule, "go")))
  crit <- rule_criteria(rule)
  best <- rule$direction == "higher"
  criteria_hold(at, crit[crit$kind == "go", ])(if (best) at$n_t else 0L,
                                               if (!at$two_arm) NA else if (best) 0L else at$n_c)
}

# Exact stopping and decision probabilities of the design `final` seen at
# K looks, for each truth (p_t[s], p_c[s]; p_c NULL for a single arm).
# `n_t`, `n_c` are the cumulative sizes at the looks, the last being the
# final design's (n_c NULL for a single arm); `interims` holds per interim
# look the list(efficacy, futility) of logical matrices. Returns matrices
# with one row per truth: `efficacy` and `futility` (stops at the interims
# 1 .. K - 1) and `final` (go, consider, no_go, conflict at the final
# look).
looks_probs_binary <- function(final, n_t, n_c, interims, p_t, p_c = NULL) {
  intervals <- outcome_intervals(binary_boundaries(final), final$n_t)
  stops <- lapply(interims, look_stops)
  looks <- length(n_t)
  if (is.null(n_c)) n_c <- integer(looks)
  per_truth <- vapply(seq_along(p_t), function(s) {
    looks_probs_truth(final, n_t, n_c, stops, intervals, p_t[s], if (!is.null(p_c)) p_c[s])
  }, numeric(2 * (looks - 1) + 4))
  interim <- seq_len(looks - 1)
  final_outcomes <- t(per_truth[2 * (looks - 1) + 1:4, , drop = FALSE])
  colnames(final_outcomes) <- c("go", "consider", "no_go", "conflict")
  list(efficacy = t(per_truth[interim, , drop = FALSE]),
       futility = t(per_truth[looks - 1 + interim, , drop = FALSE]), final = final_outcomes)
}

# The sets of an interim look as stops: for efficacy where only the
# efficacy rule holds, for futility where only the futility rule holds; the
# trial goes on elsewhere.
look_stops <- function(set) {
  efficacy <- set$efficacy & !set$futility
  futility <- set$futility & !set$efficacy
  list(efficacy = efficacy, futility = futility, go_on = !(efficacy | futility))
}

# One truth: the stops at each interim, then the final outcomes. The
# running mass is a matrix over treatment counts by control counts (one
# column for a single arm). From the last interim, each final outcome's
# probability given the counts there comes from the final boundary's
# treatment-count intervals (one per final control count) and the control
# band matrix; with one interim these are the sums of the two-stage OC as
# they always were, in the same order.
looks_probs_truth <- function(final, n_t, n_c, stops, intervals, p_t, p_c) {
  looks <- length(n_t)
  mass <- matrix(stats::dbinom(0:n_t[1], n_t[1], p_t))
  if (final$two_arm) mass <- outer(as.vector(mass), stats::dbinom(0:n_c[1], n_c[1], p_c))
  efficacy <- futility <- numeric(looks - 1)
  for (k in seq_len(looks - 1)) {
    efficacy[k] <- sum(mass[stops[[k]]$efficacy])
    futility[k] <- sum(mass[stops[[k]]$futility])
    mass <- mass * stops[[k]]$go_on
    if (k == looks - 1) break
    mass <- grow_counts(mass, n_t[k + 1] - n_t[k], p_t)
    if (final$two_arm) mass <- t(grow_counts(t(mass), n_c[k + 1] - n_c[k], p_c))
  }
  m_t <- n_t[looks - 1]
  rest_t <- matrix(stats::dbinom(0:(final$n_t - m_t), final$n_t - m_t, p_t))
  transition <- if (final$two_arm) {
    r_c <- final$n_c - n_c[looks - 1]
    control_transition(matrix(stats::dbinom(0:r_c, r_c, p_c)), final$n_c, n_c[looks - 1])
  }
  reach <- vapply(intervals, function(range) {
    given <- interval_prob(rest_t, range[[1]], range[[2]], m_t)
    if (final$two_arm) given <- given %*% transition
    sum(mass * given)
  }, 0)
  c(efficacy, futility, reach[["go"]], reach[["neither"]] + reach[["conflict"]], reach[["no_go"]],
    reach[["conflict"]])
}

# Counts 0 .. n (rows) after r more patients, for every column: each count x
# moves to x + y with the binomial probability of y.
grow_counts <- function(mass, r, p) {
  n <- nrow(mass) - 1L
  grown <- matrix(0, n + r + 1L, ncol(mass))
  for (y in 0:r) {
    rows <- y + seq_len(n + 1L)
    grown[rows, ] <- grown[rows, ] + mass * stats::dbinom(y, r, p)
  }
  grown
}

# ---- sample size: exact search --------------------------------------------

# Every n_t of the range, with the exact OC at the target truths.
looks_size_search.corvantelis_design_binary <- function(final, design, targets, truth, n_range,
                                                        sizes, tolerance, n_sim, max_sim,
                                                        confidence) {
  if (has_count_look(design)) refuse_count_resizing("a look with a rule")
  rows <- lapply(n_range[1]:n_range[2], function(n) {
    sized <- sizes(n)
    oc <- target_oc(sized, truth)
    p <- vapply(seq_along(targets), function(k) {
      oc[[target_columns[[targets[[k]]$outcome]]]][truth$index[k]]
    }, 0)
    list(n_t = sized$n_t, n_c = sized$n_c, lower = p, upper = p, met = target_met(targets, p, p))
  })
  list(result = exact_scan(rows, targets), method = "exact", confidence = confidence)
}

# ---- stopping boundaries for a protocol -----------------------------------

#' Stopping boundaries of a binary design with several looks
#'
#' For a binary design from [design_looks()] or [design_two_stage()], the
#' numbers of treatment responders at which the trial stops at each look,
#' as a protocol states them: with a single arm, "stop for futility if the
#' responders are at most a_k, stop for efficacy if they are at least
#' b_k"; with two arms, the same for every number of control responders.
#' With a "lower is better" rule the inequalities turn round. At the final
#' look the boundaries are the design's No-Go and Go; in between it says
#' Consider. A look where the efficacy and the futility rules both hold
#' goes on, so the boundaries are those of the outcomes where one rule
#' holds alone.
#'
#' @param design A binary design from [design_looks()] or
#'   [design_two_stage()].
#' @return A data frame of class `corvantelis_look_boundary` with one row
#'   per look (and control count `x_c`, `NA` for a single arm): `look` (the
#'   last is the final analysis), `n_t`, `n_c`, `x_c` and the critical
#'   treatment counts `futility` and `efficacy` (No-Go and Go at the final
#'   look); a count outside `0 .. n_t` (-1 or `n_t` + 1) means that the
#'   trial never stops that way there. Print it for the protocol's text;
#'   `format()`, `as.data.frame()` and so [knitr::kable()] give that text
#'   as a table, with "never" for such counts and "final" for the last
#'   look, and a knitted chunk shows it so; [plot()] or
#'   [ggplot2::autoplot()] shows the decision of every outcome at every
#'   look, and [boundary_plot_data()] gives those as data.
#' @examples
#' rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.8)
#' final <- design_binary(rule, n_t = 40, ref_c = 0.2)
#' looks <- design_looks(final, n_t = c(10, 20, 30),
#'                       efficacy = decision_rule(go_theta = 0, go_prob = 0.99),
#'                       futility = 0.05)
#' boundary_looks(looks)
#' @export
boundary_looks <- function(design) {
  check_required()
  if (!inherits(design, "corvantelis_looks_binary")) {
    stop_arg("design", "must be a binary design from design_looks() or design_two_stage(), ",
             "not ", describe_type(design), ".")
  }
  final <- design$final
  higher <- final$rule$direction == "higher"
  sizes <- look_sizes_binary(design)
  sets <- look_sets_binary(design)
  # The critical count of a stop set per control count (column): the
  # largest count of a set that reaches 0, the smallest of one that
  # reaches n.
  critical <- function(set, from_zero) {
    n <- nrow(set) - 1L
    apply(set, 2, function(stop) {
      counts <- which(stop) - 1L
      if (from_zero) max(counts, -1L) else min(counts, n + 1L)
    })
  }
  rows <- lapply(seq_along(sets), function(k) {
    stops <- look_stops(sets[[k]])
    data.frame(look = k, n_t = sizes$n_t[k], n_c = sizes$n_c[k],
               x_c = if (final$two_arm) 0:sizes$n_c[k] else NA_integer_,
               futility = as.integer(critical(stops$futility, higher)),
               efficacy = as.integer(critical(stops$efficacy, !higher)))
  })
  intervals <- outcome_intervals(binary_boundaries(final), final$n_t)
  k <- length(sets) + 1L
  rows[[k]] <- data.frame(look = k, n_t = final$n_t, n_c = final$n_c,
                          x_c = if (final$two_arm) 0:final$n_c else NA_integer_,
                          futility = as.integer(intervals$no_go[[if (higher) 2 else 1]]),
                          efficacy = as.integer(intervals$go[[if (higher) 1 else 2]]))
  structure(do.call(rbind, rows), class = c("corvantelis_look_boundary", "data.frame"),
            design = design)
}

#' @export
print.corvantelis_look_boundary <- function(x, ...) {
  design <- attr(x, "design")
  cat(sprintf("Stopping boundaries of design \"%s\"\n", design$label))
  cat(sprintf("  in treatment responders x_t; %s response rates are better\n",
              if (design$final$rule$direction == "higher") "higher" else "lower"))
  print(format(x), row.names = FALSE, right = FALSE, ...)
  cat("  In between the trial goes on (at the final look: Consider).\n")
  invisible(x)
}

#' @export
format.corvantelis_look_boundary <- function(x, ...) {
  design <- attr(x, "design")
  final <- design$final
  higher <- final$rule$direction == "higher"
  last <- final_look(x)
  text <- function(bound, n, stop, op) {
    never <- if (stop == "futility") (if (higher) bound < 0 else bound > n)
             else (if (higher) bound > n else bound < 0)
    ifelse(never, "never", sprintf("x_t %s %d", op, bound))
  }
  ops <- if (higher) c(futility = "<=", efficacy = ">=") else c(futility = ">=", efficacy = "<=")
  table <- data.frame(look = ifelse(x$look == last, "final", as.character(x$look)),
                      x_c = x$x_c,
                      patients = if (final$two_arm) sprintf("%d/%d", x$n_t, x$n_c)
                                 else as.character(x$n_t),
                      futility = text(x$futility, x$n_t, "futility", ops[["futility"]]),
                      efficacy = text(x$efficacy, x$n_t, "efficacy", ops[["efficacy"]]))
  headings <- c(futility = "stop for futility (final: No-Go)",
                efficacy = "stop for efficacy (final: Go)")
  if (!final$two_arm) {
    table$x_c <- NULL
    names(table) <- c("look", "patients", headings)
    return(table)
  }
  # Consecutive control counts with the same boundaries share a row.
  run <- cumsum(c(TRUE, diff(x$look) != 0 | table$futility[-1] != table$futility[-nrow(x)] |
                    table$efficacy[-1] != table$efficacy[-nrow(x)]))
  first <- !duplicated(run)
  ends <- tapply(x$x_c, run, max)
  table$x_c <- ifelse(x$x_c[first] == ends, as.character(ends),
                      sprintf("%d-%d", x$x_c[first], ends))[run]
  table <- table[first, c("look", "patients", "x_c", "futility", "efficacy")]
  names(table) <- c("look", "patients", "control responders", headings)
  rownames(table) <- NULL
  table
}

# The number of the final analysis among the looks of a boundary table,
# also of a selection of its rows.
final_look <- function(boundary) length(attr(boundary, "design")$looks) + 1L

# As a plain table ([knitr::kable()] takes it so), the boundaries are the
# protocol's words, as print() shows them.
#' @export
as.data.frame.corvantelis_look_boundary <- function(x, ...) format(x)

#' @exportS3Method knitr::knit_print
knit_print.corvantelis_look_boundary <- function(x, ...) {
  knitr::knit_print(knitr::kable(format(x), row.names = FALSE), ...)
}

# The protocol's stopping boundaries in the design report.
boundary_items.corvantelis_looks_binary <- function(design) format(boundary_looks(design))

#' @export
autoplot.corvantelis_look_boundary <- function(object, ...) {
  data <- boundary_plot_data(object)
  design <- attr(object, "design")
  two_arm <- design$final$two_arm
  looks <- levels(data$look)
  # Many looks: a grid of two-arm panels shows a few of them, evenly spread
  # from the first look to the final analysis; a single arm's strips keep
  # every look and name every few.
  shown <- looks[unique(round(seq(1, length(looks), length.out = min(length(looks), 6))))]
  subtitle <- if (two_arm && length(shown) < length(looks)) {
    sprintf("%d of the %d looks, evenly spread", length(shown), length(looks))
  }
  if (two_arm) data <- data[data$look %in% shown, , drop = FALSE]
  # Stops in shades of their decisions' colours, listed after them.
  present <- intersect(decision_style$outcome, as.character(data$decision))
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = if (two_arm) .data$x_c else .data$x_t,
                                             y = if (two_arm) .data$x_t else .data$look,
                                             fill = .data$decision)) +
    # White borders, unless the tiles are too small for them to show.
    ggplot2::geom_tile(colour = if (design$final$n_t <= 40) "white" else NA, linewidth = 0.2) +
    decision_scales(present, named = TRUE)[2] +
    ggplot2::labs(title = plot_title(sprintf("Stopping boundaries of design \"%s\"", design$label)),
                  subtitle = subtitle,
                  x = if (two_arm) "Control responders" else "Treatment responders",
                  y = if (two_arm) "Treatment responders" else "Look (patients)") +
    theme_corvantelis()
  if (two_arm) {
    plot <- plot + ggplot2::facet_wrap(ggplot2::vars(.data$look), scales = "free")
  } else if (length(looks) > 12) {
    every <- ceiling(length(looks) / 12)
    plot <- plot + ggplot2::scale_y_discrete(breaks = looks[seq_along(looks) %% every == 1 |
                                                              seq_along(looks) == length(looks)])
  }
  plot
}

#' @export
plot.corvantelis_look_boundary <- function(x, ...) {
  plot <- autoplot(x, ...)
  print(plot)
  invisible(plot)
}

# The decision of every outcome at every look (see boundary_plot_data()):
# `look` a factor "k: patients" (the final look last), and `decision`.
look_boundary_plot_data <- function(boundary) {
  design <- attr(boundary, "design")
  tiles <- sum(as.double(boundary$n_t) + 1)
  check_memory(tiles * 2 * boundary_plot_bytes, "x",
               paste("a grid of", count_words(tiles, "outcome")))
  final <- design$final
  higher <- final$rule$direction == "higher"
  last <- final_look(boundary)
  rows <- lapply(seq_len(nrow(boundary)), function(i) {
    b <- boundary[i, ]
    x_t <- 0:b$n_t
    futility <- if (higher) x_t <= b$futility else x_t >= b$futility
    efficacy <- if (higher) x_t >= b$efficacy else x_t <= b$efficacy
    stops <- if (b$look == last) c("No-Go", "Go", "Consider")
             else c("Stop for futility", "Stop for efficacy", "Continue")
    patients <- if (final$two_arm) sprintf("%d/%d", b$n_t, b$n_c) else b$n_t
    data.frame(look = sprintf("%s (%s)", if (b$look == last) "final" else paste("look", b$look),
                              patients),
               x_c = b$x_c, x_t = x_t,
               decision = ifelse(futility, stops[1], ifelse(efficacy, stops[2], stops[3])))
  })
  data <- do.call(rbind, rows)
  data$look <- factor(data$look, levels = unique(data$look))
  data$decision <- factor(data$decision, levels = c(decision_levels, "Stop for efficacy",
                                                    "Stop for futility", "Continue"))
  data
}
