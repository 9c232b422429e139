# Operating characteristics tables shared by every endpoint family: the
# verb oc(), how the tables are assembled, combined, printed and
# summarised, and the driver that runs simulated trials in chunks. Each
# family computes its own in its file (design-family-<family>.R).

#' Operating characteristics of a design of any family
#'
#' `oc()` gives the operating characteristics of a design of any endpoint
#' family by calling the family's function: [oc_binary()],
#' [oc_continuous()], [oc_tte()], [oc_binary2()] or [oc_continuous2()],
#' [oc_looks()] for a design with several looks, or [oc_two_stage()] for a
#' design from [design_two_stage()]. Arguments and result are those of that
#' function.
#'
#' @param design A design from one of the `design_*()` functions, from
#'   [design_looks()] or from [design_two_stage()].
#' @param ... The truth and the further arguments of the family's function,
#'   for example `p_t` and `p_c` for a binary design. The truths may come as
#'   a grid from [expand_truths()], unnamed or named `truths`.
#' @return A data frame of class `corvantelis_oc`, as the family's function
#'   returns it.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design <- design_binary(rule, n_t = 40)
#' oc(design, p_t = c(0.2, 0.3, 0.4), p_c = 0.2)
#' oc(design, expand_truths(p_t = c(0.2, 0.3, 0.4), p_c = c(0.1, 0.2)))
#' oc(design_two_stage(design, n_t = 20), p_t = c(0.2, 0.3, 0.4), p_c = 0.2)
#' @export
oc <- function(design, ...) {
  check_required()
  args <- list(...)
  grid <- vapply(args, inherits, NA, "corvantelis_truths")
  if (any(grid)) return(do.call(oc, c(list(design), splice_truths(args, grid)), quote = TRUE))
  UseMethod("oc")
}

#' A grid of truths: every combination of the values given
#'
#' The `oc_*()` functions recycle their truth arguments, as R's vectorised
#' functions do: `p_t = c(0.2, 0.3, 0.4), p_c = c(0.1, 0.2)` is an error,
#' and `p_c = 0.2` is used with every `p_t`. `expand_truths()` crosses them
#' instead: every combination of the values given, the first argument
#' varying fastest, as [expand.grid()] orders them. Pass the result to
#' [oc()] (of a design of any family, with looks or two stages too), or
#' splice it into a family's function with [do.call()].
#'
#' Each argument is the set of values of one truth: a vector (one value per
#' scenario), a matrix (one row per scenario, as the cell probabilities of
#' [oc_binary2()] or the means of [oc_continuous2()]), a hazard from
#' [piecewise_hazard()] or [delayed_effect()] (one scenario), or a list of
#' those (one scenario each, as [delayed_effect()] gives for several hazard
#' ratios). A truth with a single scenario is kept as given: recycling
#' uses it in every scenario. A vector is always one value per scenario,
#' so the two means of one scenario of two endpoints are a matrix of one
#' row, `rbind(c(0, 0))`.
#'
#' @param ... The truths, named as the family's function names them
#'   (`p_t`, `p_c`, `mean_t`, `sd_t`, `hazard_t`, ...).
#' @return A named list of class `corvantelis_truths` holding each truth
#'   repeated along the grid, so that all have one value (or row) per
#'   scenario.
#' @seealso [oc()], [oc_binary()] and its siblings.
#' @examples
#' rule <- decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0, no_go_prob = 0.7)
#' design <- design_binary(rule, n_t = 40)
#' truths <- expand_truths(p_t = seq(0.2, 0.5, by = 0.1), p_c = c(0.2, 0.3))
#' truths
#' oc(design, truths)
#' do.call(oc_binary, c(list(design), truths))
#' @export
expand_truths <- function(...) {
  args <- list(...)
  if (length(args) > 0 && (is.null(names(args)) || any(names(args) == ""))) {
    stop_arg("...", "must name each truth as the oc_*() function names it, such as ",
             "`p_t = c(0.2, 0.3)`.")
  }
  if (anyDuplicated(names(args))) {
    stop_arg(names(args)[anyDuplicated(names(args))], "is given twice.", class = "combination")
  }
  args <- args[!vapply(args, is.null, NA)]
  sizes <- vapply(names(args), function(arg) truth_scenarios(args[[arg]], arg), 0)
  total <- prod(sizes)
  check_memory(8 * total * max(1, length(args)), "...",
               paste("a grid of", count_words(total, "scenario")))
  # Scenario j of the grid takes value 1 + ((j - 1) %/% step) %% size of
  # each truth, `step` being the product of the sizes before it.
  steps <- cumprod(c(1, sizes))[seq_along(sizes)]
  grid <- Map(function(x, size, step) {
    if (size == 1 && total > 0) return(x)
    pick_scenarios(x, 1 + ((seq_len(total) - 1) %/% step) %% size)
  }, args, sizes, steps)
  structure(grid, class = "corvantelis_truths")
}

#' @export
print.corvantelis_truths <- function(x, ...) {
  sizes <- vapply(x, truth_scenarios, 0, arg = "x")
  n <- if (any(sizes == 0)) 0 else max(c(1, sizes))
  cat(sprintf("A grid of %s\n", count_words(n, "scenario")))
  columns <- lapply(x, function(truth) {
    if (inherits(truth, "corvantelis_hazard")) return(rep(hazard_text(truth), n))
    if (is.list(truth)) return(rep_len(vapply(truth, hazard_text, ""), n))
    if (is.matrix(truth)) {
      return(rep_len(apply(truth, 1, function(row) paste(format_number(row), collapse = ", ")), n))
    }
    rep_len(truth, n)
  })
  print(as.data.frame(columns, stringsAsFactors = FALSE), ...)
  invisible(x)
}

# The number of scenarios of one truth of a grid: elements of a vector or
# a list of hazards, rows of a matrix, one for a hazard.
truth_scenarios <- function(x, arg) {
  if (inherits(x, "corvantelis_hazard")) return(1)
  ok <- (is.atomic(x) && !is.object(x) && length(dim(x)) <= 2) ||
    (is.list(x) && !is.object(x) && all(vapply(x, inherits, NA, "corvantelis_hazard")))
  if (!ok) {
    stop_arg(arg, "must be a truth of one family's oc_*() function: a vector, a matrix with one ",
             "row per scenario, a hazard or a list of hazards; not ", describe_type(x), ".")
  }
  NROW(x)
}

# Scenarios `i` of one truth, without names: they would label the rows of
# the OC table, and values repeat along a grid.
pick_scenarios <- function(x, i) {
  if (inherits(x, "corvantelis_hazard")) return(list(x)[i])
  if (is.matrix(x)) return(unname(x[i, , drop = FALSE]))
  unname(x[i])
}

# The arguments of oc() with a grid of truths spliced in: one grid,
# unnamed or named `truths`, whose truths are not also given on their own.
splice_truths <- function(args, grid) {
  named <- names(args) %||% rep("", length(args))
  if (sum(grid) > 1) stop_arg("...", "must hold one grid of truths.", class = "combination")
  if (!named[grid] %in% c("", "truths")) {
    stop_arg(named[grid], "is a grid of truths from expand_truths(); give it unnamed or as ",
             "`truths`.", class = "combination")
  }
  truths <- unclass(args[[which(grid)]])
  twice <- intersect(names(truths), named[!grid])
  if (length(twice) > 0) {
    stop_arg(twice[1], "is given both on its own and in the grid of truths.",
             class = "combination")
  }
  c(truths, args[!grid])
}

#' @export
oc.default <- function(design, ...) {
  # Truths in the design's place: the design was left out.
  if (inherits(design, "corvantelis_truths")) {
    stop_arg("design", "must be given before the truths: oc(design, expand_truths(...)).",
             class = "missing")
  }
  stop_arg("design", "must be a design from a design_*() function or from design_two_stage(), ",
           "not ", describe_type(design), ".")
}

#' @export
oc.corvantelis_two_stage <- function(design, ...) oc_two_stage(design, ...)

# The work of one numerical integration, in units of random draws, for
# sizing chunks.
integration_work <- 3000

# The work of the region probabilities of one two-endpoint trial and
# region (moment matching and a bivariate t distribution function): about
# a third of a one-endpoint integration, as measured.
region_work <- 1000

# An OC table: one row per true scenario with the design's label, the
# truth, the true effect(s), the probability of each decision and, when
# simulated, their Monte Carlo standard errors. `probs` has the columns go,
# consider, no_go and conflict; `n_sim` is NA for exact results; `extra`
# holds further per-scenario columns.
new_oc <- function(design, truth, effects, probs, n_sim, extra = NULL, panels = character(0)) {
  se <- function(p) if (is.na(n_sim)) rep(NA_real_, length(p)) else sqrt(p * (1 - p) / n_sim)
  table <- data.frame(design = rep(design$label, nrow(truth)), truth, effects,
                      p_go = probs[, "go"], p_consider = probs[, "consider"],
                      p_no_go = probs[, "no_go"], p_conflict = probs[, "conflict"],
                      se_go = se(probs[, "go"]), se_consider = se(probs[, "consider"]),
                      se_no_go = se(probs[, "no_go"]), row.names = NULL)
  if (!is.null(extra)) table <- cbind(table, extra)
  info <- list(design = design, n_sim = n_sim)
  structure(table, class = c("corvantelis_oc", "data.frame"),
            designs = stats::setNames(list(info), design$label),
            x = names(effects)[1], panels = panels)
}

# The decision probabilities (or counts) of no scenarios.
no_decisions <- function() {
  matrix(numeric(0), 0, 4, dimnames = list(NULL, c("go", "consider", "no_go", "conflict")))
}

# Decisions of simulated trials as counts per scenario: rows are the
# scenarios in order (every chunk analyses each trial under all of them),
# columns go, consider, no_go and conflict (Go and No-Go both held; these
# trials count under consider too).
decision_counts <- function(decided, scenario) {
  m <- cbind(go = decided$decision == "Go", consider = decided$decision == "Consider",
             no_go = decided$decision == "No-Go", conflict = decided$go & decided$no_go)
  rowsum(m * 1, scenario, reorder = TRUE)
}

# Runs n_sim simulated trials in chunks through run_chunks() (progress now,
# parallel workers later) and adds up the per-scenario sums that each chunk
# returns. `trial_work` is the work of one trial in units of random draws,
# which sets the chunk size. `chunk` must be self-contained: it sees only
# its trial numbers and what its closure holds. Its memory, `row_bytes` a
# trial and scenario, is checked first (`truth_arg` gives the scenarios).
simulate_oc <- function(n_sim, trial_work, chunk, n_scenarios, truth_arg, row_bytes = 4000) {
  per_chunk <- chunk_draws() / max(1, trial_work)
  check_simulation_memory(n_sim, per_chunk, n_scenarios, truth_arg, row_bytes)
  chunks <- split_units(n_sim, per_chunk)
  Reduce(`+`, run_chunks(chunks, chunk))
}

check_design <- function(design, family) {
  if (!inherits(design, "corvantelis_design")) {
    stop_arg("design", "must be a design from design_", family, "(), not ",
             describe_type(design), ".")
  }
  if (!identical(design$family, family)) {
    stop_arg("design", "is a ", family_title(design), " design; oc_", family,
             "() needs one from design_", family, "().")
  }
  design
}

# The truth arguments of the family's OC function: their names (`names`),
# those that every truth must give (`required`), the control's (`control`),
# and, for families that check them one by one, the check of each
# (`checks`, for truth_frame()).
truth_arguments <- function(design) UseMethod("truth_arguments")

# Truths that every scenario needs, in a named list: NULL is a truth left
# out (a truth of no scenarios is an empty vector, such as numeric(0)).
check_truths_given <- function(args) {
  for (arg in names(args)) {
    if (is.null(args[[arg]])) {
      stop_arg(arg, "must be given; a truth of no scenarios is an empty vector such as ",
               "numeric(0).", class = "missing")
    }
  }
}

# The truth of the control arm: needed by a two-arm design, refused by a
# single-arm one (whose control is its fixed `ref_c`).
check_control_truth <- function(design, value, arg) {
  if (design$two_arm && is.null(value)) {
    stop_arg(arg, "must be given for a two-arm design.", class = "combination")
  }
  if (!design$two_arm && !is.null(value)) {
    stop_arg(arg, "is not used by a single-arm design; its control is `ref_c`.",
             class = "combination")
  }
}

# Truths with NA: the OC table of the other scenarios, from oc_of() on
# them alone (so they draw exactly what the same call without the NA
# scenarios draws), with a row of NA in the place of each NA scenario; its
# truth columns keep what was given. NULL when no scenario holds NA, or
# when a truth is not numbers (piecewise hazards), for the caller to go on.
# `check` checks each argument, NA allowed, before the recycling.
oc_with_missing <- function(args, oc_of, check = check_truth_na) {
  args <- args[!vapply(args, is.null, TRUE)]
  atomic <- vapply(args, function(x) is.atomic(x) && !is.object(x), NA)
  if (!all(atomic) || !any(vapply(args, anyNA, NA))) return(NULL)
  for (arg in names(args)) args[[arg]] <- check(args[[arg]], arg)
  p <- recycle_scenarios(args)
  keep <- !attr(p, "missing")
  oc <- oc_of(lapply(p, function(x) if (is.matrix(x)) x[keep, , drop = FALSE] else x[keep]))
  kept_attributes <- c("designs", "x", "panels")
  full <- plain_frame(oc, kept_attributes)[match(seq_along(keep), which(keep)), , drop = FALSE]
  rownames(full) <- NULL
  full$design <- rep(names(attr(oc, "designs"))[1], nrow(full))
  for (arg in intersect(names(p), names(full))) full[[arg]] <- p[[arg]]
  attributes(full)[kept_attributes] <- attributes(oc)[kept_attributes]
  class(full) <- class(oc)
  full
}

# A truth of one number per scenario, NA allowed.
check_truth_na <- function(x, arg) {
  check_plain_vector(x, arg)
  check_number_vector(x, arg, allow_na = TRUE)
}

# Truth arguments of one family, checked and recycled to one row per
# scenario. `checks` maps each name to its check; NULL values are dropped.
truth_frame <- function(args, checks) {
  args <- args[!vapply(args, is.null, TRUE)]
  for (arg in names(args)) {
    check_plain_vector(args[[arg]], arg)
    checks[[arg]](args[[arg]], arg)
  }
  as.data.frame(recycle_scenarios(args))
}

#' @export
rbind.corvantelis_oc <- function(..., deparse.level = 1) {
  parts <- list(...)
  if (!all(vapply(parts, inherits, TRUE, "corvantelis_oc"))) {
    stop_arg("...", "must all be operating characteristics from the oc_*() functions.")
  }
  families <- unlist(lapply(parts, function(p) {
    vapply(attr(p, "designs"), function(info) family_title(info$design), "")
  }))
  if (length(unique(families)) > 1) {
    stop_arg("...", "must be operating characteristics of one endpoint family, not of ",
             paste(unique(families), collapse = " and "), " designs.")
  }
  # Every design keeps its rows; a label that comes again is made unique.
  designs <- do.call(c, lapply(parts, attr, "designs"))
  labels <- make.unique(names(designs), sep = " #")
  offsets <- cumsum(c(0, vapply(parts, function(p) length(attr(p, "designs")), 0L)))
  tables <- lapply(seq_along(parts), function(i) {
    table <- as.data.frame(unclass(parts[[i]]), stringsAsFactors = FALSE)
    own <- names(attr(parts[[i]], "designs"))
    table$design <- labels[offsets[i] + match(table$design, own)]
    table
  })
  names(designs) <- labels
  for (i in seq_along(designs)) designs[[i]]$design$label <- labels[[i]]
  columns <- unique(unlist(lapply(tables, names)))
  tables <- lapply(tables, function(t) {
    t[setdiff(columns, names(t))] <- NA
    t[columns]
  })
  structure(do.call(rbind.data.frame, c(tables, list(make.row.names = FALSE))),
            class = c("corvantelis_oc", "data.frame"), designs = designs,
            x = attr(parts[[1]], "x"),
            panels = unique(unlist(lapply(parts, attr, "panels"))))
}

# A selection of rows keeps an OC table whole; one that drops a column its
# printer or plots use leaves a plain data frame.
#' @export
`[.corvantelis_oc` <- function(x, i, j, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  keep <- c("designs", "x", "panels")
  attributes(out)[keep] <- attributes(x)[keep]
  if (!oc_complete(out)) out <- plain_frame(out, keep)
  out
}

oc_needed_columns <- c("design", "p_go", "p_consider", "p_no_go", "p_conflict", "se_go",
                       "se_consider", "se_no_go")

# Whether an OC table still has what its printer and plots use: the design
# of every row, the decision probabilities and their standard errors, and
# the column of the effect on the x axis.
oc_complete <- function(x) {
  designs <- attr(x, "designs")
  effect <- attr(x, "x")
  is.list(designs) && is.character(effect) && length(effect) == 1 &&
    all(c(oc_needed_columns, effect) %in% names(x)) && all(x$design %in% names(designs))
}

# `x` as a plain data frame, without the attributes named in `drop`.
plain_frame <- function(x, drop) {
  attributes(x)[drop] <- NULL
  class(x) <- "data.frame"
  x
}

#' @export
print.corvantelis_oc <- function(x, ...) {
  if (!oc_complete(x)) {
    print(plain_frame(x, c("designs", "x", "panels")), ...)
    return(invisible(x))
  }
  for (label in unique(x$design)) {
    info <- attr(x, "designs")[[label]]
    cat(design_report(info$design)[1], ": ", oc_method_text(info), "\n", sep = "")
    print(oc_display(x[x$design == label, , drop = FALSE], info$design), row.names = FALSE, ...)
    cat("\n")
  }
  invisible(x)
}

#' @export
summary.corvantelis_oc <- function(object, ...) {
  structure(list(table = object), class = "summary.corvantelis_oc")
}

#' @export
print.summary.corvantelis_oc <- function(x, ...) {
  table <- x$table
  if (!oc_complete(table)) {
    print(plain_frame(table, c("designs", "x", "panels")), ...)
    return(invisible(x))
  }
  for (label in unique(table$design)) {
    info <- attr(table, "designs")[[label]]
    rows <- table[table$design == label, , drop = FALSE]
    cat(if (is.null(info$looks)) design_report(info$design) else looks_report(info$looks),
        sep = "\n")
    cat("\nOperating characteristics,", oc_method_text(info), "\n")
    print(oc_display(rows, info$design), row.names = FALSE, ...)
    if (!is.null(info$looks)) {
      cat("\nStops at each look (efficacy / futility):\n")
      print(looks_display(rows, info$design), row.names = FALSE, ...)
    }
    notes <- oc_notes(rows, info)
    if (length(notes)) cat("\n", paste0("  ", notes, "\n"), sep = "")
    cat("\n")
  }
  invisible(x)
}

oc_method_text <- function(info) {
  look <- if (!is.null(info$looks)) {
    looks <- length(info$looks$looks)
    sprintf("with %d interim look%s, ", looks, if (looks > 1) "s" else "")
  } else if (!is.null(info$two_stage)) {
    sprintf("with an interim futility look (stop when P(%s) < %s), ",
            futility_event(info$two_stage$final),
            format_number(two_stage_threshold(info$two_stage)))
  } else {
    ""
  }
  paste0(look, oc_sampling_text(info))
}

oc_sampling_text <- function(info) {
  if (is.na(info$n_sim)) "exact (binomial sums over every outcome)"
  else sprintf("%d simulated trials per scenario", info$n_sim)
}

oc_result_columns <- c("design", "p_go", "p_consider", "p_no_go", "p_conflict", "se_go",
                       "se_consider", "se_no_go", "p_stop", "se_stop", "expected_n")

# The family's own result columns of its OC tables (the family's method; by
# default none), and what a report shows of them: `display`, named
# columns for the printed table, and `notes`, statements for the summary.
oc_extra_columns <- function(design) UseMethod("oc_extra_columns")
oc_extra_columns.corvantelis_design <- function(design) character(0)

oc_extra_report <- function(design, rows) UseMethod("oc_extra_report")
oc_extra_report.corvantelis_design <- function(design, rows) {
  list(display = list(), notes = character(0))
}

percent <- function(p) sprintf("%.1f%%", 100 * p)

# The Go probability at the least and the most favourable effect. Several
# scenarios can share an effect (a grid of control rates, SDs or control
# hazards): at the least favourable effect the statement is the highest
# P(Go) among them, at the most favourable the lowest, each with the truth
# where it occurs.
go_extreme_notes <- function(rows, design) {
  effect <- attr(rows, "x")
  x <- rows[[effect]]
  better <- if (design$rule$direction[1] == "higher") x else -x
  if (all(is.na(better))) return(character(0))
  least <- same_effect(x, x[which.min(better)])
  most <- same_effect(x, x[which.max(better)])
  notes <- if (sum(least) == 1 && sum(most) == 1) {
    sprintf("P(Go) is %.1f%% at the least favourable effect (%s = %s) and %.1f%% at the most favourable (%s).",
            100 * rows$p_go[least], effect, format_number(x[least]),
            100 * rows$p_go[most], format_number(x[most]))
  } else {
    c(go_extreme_note(rows, design, least, "least", "at most"),
      go_extreme_note(rows, design, most, "most", "at least"))
  }
  c(notes, go_no_effect_note(rows, design, least))
}

# The type I error over the table: the highest P(Go) among every scenario
# where the treatment is no better than its comparator (effect at or below
# no effect: 0 for a difference, 1 for a hazard ratio), with the truth
# where it occurs. Left out when those scenarios are just the ones of the
# least favourable effect, already stated, and for rules on two endpoints,
# whose null is a region.
go_no_effect_note <- function(rows, design, least) {
  rule <- design$rule
  if (rule$endpoints != 1L) return(character(0))
  effect <- attr(rows, "x")
  x <- rows[[effect]]
  none <- if (identical(rule$measure, "hazard_ratio")) 1 else 0
  null <- !is.na(x) & (if (rule$direction == "higher") x <= none else x >= none)
  null <- null | same_effect(x, none)
  if (!any(null) || identical(null, least)) return(character(0))
  go <- rows$p_go
  go[!null] <- NA
  at <- which.max(go)
  where <- varying_truth_text(rows, design, null, at)
  comparator <- if (design$two_arm) "the control" else "its reference"
  sprintf("Where the treatment is no better than %s (%s %s %s), P(Go) is at most %.1f%% over %d scenario%s%s.",
          comparator, effect, if (rule$direction == "higher") "<=" else ">=", format_number(none),
          100 * go[at], sum(null), if (sum(null) > 1) "s" else "",
          if (nzchar(where)) paste0(", at ", where) else "")
}

# One end's statement over the scenarios `among` that share its effect.
go_extreme_note <- function(rows, design, among, end, bound) {
  effect <- attr(rows, "x")
  head <- sprintf("P(Go) at the %s favourable effect (%s = %s)", end, effect,
                  format_number(rows[[effect]][among][1]))
  if (sum(among) == 1) return(sprintf("%s is %.1f%%.", head, 100 * rows$p_go[among]))
  go <- rows$p_go
  go[!among] <- NA
  at <- if (bound == "at most") which.max(go) else which.min(go)
  where <- varying_truth_text(rows, design, among, at)
  sprintf("%s is %s %.1f%% over its %d scenarios%s.", head, bound, 100 * go[at], sum(among),
          if (nzchar(where)) paste0(", at ", where) else "")
}

# Rows whose effect is `value`: effects computed from different truths
# (0.25 - 0.1 and 0.35 - 0.2) agree only to rounding.
same_effect <- function(x, value) {
  !is.na(x) & abs(x - value) <= 1e-9 * max(1, abs(value))
}

# The truth of row `at` in words, naming the truth columns that differ
# among the rows `among` (the nuisance values of scenarios that share an
# effect), or "" when none does.
varying_truth_text <- function(rows, design, among, at) {
  table <- as.data.frame(unclass(rows))
  columns <- setdiff(truth_columns(table, design), grep("^p_(efficacy|futility)_[0-9]+$",
                                                         names(table), value = TRUE))
  varying <- Filter(function(column) length(unique(table[[column]][among])) > 1, columns)
  truth_text(table[at, varying, drop = FALSE])
}

# The columns a reader wants, probabilities in percent, for rows of one
# design.
oc_display <- function(rows, design) {
  rows <- as.data.frame(unclass(rows))
  truth <- setdiff(names(rows), c(oc_result_columns, oc_extra_columns(design),
                                  grep("^p_(efficacy|futility)_[0-9]+$", names(rows), value = TRUE)))
  shown <- rows[truth]
  shown$Go <- percent(rows$p_go)
  shown$Consider <- percent(rows$p_consider)
  shown$"No-Go" <- percent(rows$p_no_go)
  if (any(rows$p_conflict > 0, na.rm = TRUE)) shown$"Go & No-Go" <- percent(rows$p_conflict)
  # Columns of some designs only, each shown while it is there.
  has <- function(column) column %in% names(rows)
  if (has("p_stop") && !all(is.na(rows$p_stop))) {
    shown$"stopped early" <- percent(rows$p_stop)
    if (has("expected_n")) shown$"E[patients]" <- signif(rows$expected_n, 4)
  }
  if (!all(is.na(rows$se_go))) {
    shown$"max SE" <- percent(pmax(rows$se_go, rows$se_consider, rows$se_no_go))
  }
  extra <- oc_extra_report(design, rows)$display
  for (name in names(extra)) shown[[name]] <- extra[[name]]
  shown[] <- lapply(shown, function(col) if (is.numeric(col)) signif(col, 4) else col)
  shown
}

# Plain statements about one design's rows: the Go probability where the
# effect is least and most favourable, collisions of Go and No-Go, the
# family's notes, futility stops and Monte Carlo error.
oc_notes <- function(rows, info) {
  notes <- go_extreme_notes(rows, info$design)
  if (any(rows$p_conflict > 0, na.rm = TRUE)) {
    notes <- c(notes, sprintf(
      "Go and No-Go both hold in up to %.1f%% of trials; those trials count as Consider.",
      100 * max(rows$p_conflict, na.rm = TRUE)))
  }
  notes <- c(notes, oc_extra_report(info$design, rows)$notes)
  if (is.null(info$looks) && "p_stop" %in% names(rows) && !all(is.na(rows$p_stop))) {
    notes <- c(notes, sprintf(
      "Up to %.1f%% of trials stop for futility at the interim; they count as No-Go.",
      100 * max(rows$p_stop, na.rm = TRUE)))
  }
  if (!is.null(info$looks)) notes <- c(notes, looks_notes(rows, info$looks))
  if (!is.na(info$n_sim)) {
    notes <- c(notes, sprintf("Monte Carlo standard errors are at most %.2f percentage points.",
                              100 * max(rows$se_go, rows$se_consider, rows$se_no_go,
                                        na.rm = TRUE)))
  }
  notes
}
