#' Reports of designs and rules for a protocol or an analysis plan
#'
#' `summary()` of a design gathers what a protocol or a statistical analysis
#' plan states about it: the design, its decision rule in words, its
#' priors and, when given, the operating characteristics at the key truths,
#' the decision boundary of a binary design and the reasoning of the
#' sample-size search. A design with interim looks ([design_looks()],
#' [design_two_stage()]) also states each look and what stops the trial
#' there, and a binary one the stopping boundaries of every look, as
#' [boundary_looks()] prints them. It prints as plain text; in R Markdown and Quarto a
#' chunk that returns it knits as headed tables; `as.data.frame()` turns it
#' into one table (`section`, `item`, `value`) for [knitr::kable()] or a
#' spreadsheet. Its rows of operating characteristics keep their numbers:
#' the truth in words as `item`, `value` `NA`, and the columns of the
#' `oc_*()` table (the truth, `effect`, `p_go`, `p_consider`, `p_no_go`,
#' ...) as numbers, `NA` in the other sections' rows.
#'
#' `as.data.frame()` of a design gives one row that describes it, and of a
#' rule one row per criterion. `format()` of operating characteristics
#' gives the table that `print()` shows (truths, then the probability of
#' each decision in percent), which [knitr::kable()] renders; in a knitted
#' document operating characteristics print as that table.
#'
#' @param object,x A design from [design_binary()] or one of its siblings,
#'   [design_looks()] or [design_two_stage()] (`summary()`; `as.data.frame()`
#'   takes the former), a rule from [decision_rule()] or
#'   [decision_rule2()] (`as.data.frame()`), operating characteristics from
#'   an `oc_*()` function (`format()`), or a design summary.
#' @param oc Operating characteristics of the design at its key truths,
#'   from the family's `oc_*()` function, or `NULL`. When they hold several
#'   designs, the rows of this design (by its label) are reported.
#' @param sample_size The result of [sample_size()] that chose the design's
#'   size, or `NULL`.
#' @param ... Not used.
#' @return `summary()`: an object of class `corvantelis_design_summary`.
#'   `as.data.frame()`: a data frame. `format()`: a data frame of text and
#'   numbers.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design <- design_binary(rule, n_t = 40)
#' oc <- oc_binary(design, p_t = c(0.2, 0.35, 0.45), p_c = 0.2)
#' summary(design, oc = oc)
#' as.data.frame(design)
#' as.data.frame(rule)
#' format(oc)
#' @name report
NULL

#' @rdname report
#' @export
summary.corvantelis_design <- function(object, oc = NULL, sample_size = NULL, ...) {
  call <- sys.call()
  sections <- list(Design = design_items(object), "Decision rule" = rule_items(object$rule, object))
  if (!is.null(oc)) {
    sections[["Operating characteristics"]] <- design_oc_rows(object, oc, call)
  }
  boundary <- boundary_items(object)
  if (!is.null(boundary)) sections[["Decision boundary"]] <- boundary
  if (!is.null(sample_size)) {
    if (!inherits(sample_size, "corvantelis_sample_size")) {
      stop_arg("sample_size", "must be a result of sample_size(), not ",
               describe_type(sample_size), ".", call = call)
    }
    sections[["Sample size"]] <- sample_size_report(sample_size)[-1]
  }
  structure(list(design = object, heading = design_report(object)[1], sections = sections),
            class = "corvantelis_design_summary")
}

#' @rdname report
#' @export
summary.corvantelis_two_stage <- function(object, oc = NULL, sample_size = NULL, ...) {
  report <- summary.corvantelis_design(object$final, oc = NULL, sample_size = sample_size)
  report$heading <- sub("design \"[^\"]*\"$", sprintf("design \"%s\"", object$label),
                        report$heading)
  success <- success_line(object$final, object$interim)
  look <- c(Interim = look_text(object$final, object$interim),
            Futility = sprintf("stop when P(%s) < %s (predictive probability of success)",
                               futility_event(object$final),
                               format_number(object$futility[[1]]$threshold %||% object$futility)),
            Success = success)
  report$sections$Design <- c(report$sections$Design, look)
  if (!is.null(oc)) {
    object$final$label <- object$label
    report$sections <- append(report$sections,
                              list("Operating characteristics" = design_oc_rows(object$final, oc,
                                                                                sys.call())),
                              after = 2)
  }
  with_stopping_boundaries(report, object)
}

#' @rdname report
#' @export
summary.corvantelis_looks <- function(object, oc = NULL, sample_size = NULL, ...) {
  final <- object$final
  final$label <- object$label
  report <- summary.corvantelis_design(final, oc = oc, sample_size = sample_size)
  looks <- vapply(seq_along(object$looks), function(k) {
    paste(c(look_text(final, object$looks[[k]]), stop_texts(object, k)), collapse = "; ")
  }, "")
  names(looks) <- paste("Look", seq_along(looks))
  if (!is.null(object$success)) looks[["Success"]] <- success_line(final, object$success)
  looks[["Stops"]] <- paste("a look where both rules hold goes on; efficacy stops count as Go,",
                            "futility stops as No-Go")
  report$sections$Design <- c(report$sections$Design, looks)
  with_stopping_boundaries(report, object)
}

# A design with looks reports the boundaries of every look, the final
# analysis included, in place of the final analysis' boundary alone.
with_stopping_boundaries <- function(report, design) {
  boundaries <- boundary_items(design)
  if (is.null(boundaries)) return(report)
  report$sections[["Decision boundary"]] <- NULL
  report$sections[["Stopping boundaries"]] <- boundaries
  report
}

#' @export
print.corvantelis_design_summary <- function(x, ...) {
  cat(x$heading, "\n", sep = "")
  for (name in names(x$sections)) {
    cat("\n", name, "\n", sep = "")
    section <- x$sections[[name]]
    lines <- if (is.data.frame(section)) {
      utils::capture.output(print(section, row.names = FALSE))
    } else if (!is.null(names(section))) {
      unlist(Map(function(item, value) {
        wrapped <- strwrap(value, width = getOption("width", 80) - 17)
        c(sprintf("%-12s %s", item, wrapped[1]), sprintf("%-12s %s", "", wrapped[-1]))
      }, names(section), section), use.names = FALSE)
    } else {
      trimws(section)
    }
    cat(paste0("  ", lines, "\n"), sep = "")
  }
  invisible(x)
}

#' @rdname report
#' @export
as.data.frame.corvantelis_design_summary <- function(x, ...) {
  rows <- lapply(names(x$sections), function(name) {
    section <- x$sections[[name]]
    values <- attr(section, "values")
    if (!is.null(values)) {
      # The OC: the truth in words as the item, the numbers in columns.
      return(cbind(data.frame(section = name, item = section[[1]], value = NA_character_),
                   values))
    }
    if (is.data.frame(section)) {
      # One row per table row: its first column as the item, the others as
      # "column: value" pairs.
      rest <- section[-1]
      values <- do.call(paste, c(Map(function(column, value) paste0(column, ": ", value),
                                     names(rest), rest), sep = "; "))
      data.frame(section = name, item = as.character(section[[1]]), value = values)
    } else {
      data.frame(section = name, item = names(section) %||% "", value = unname(section))
    }
  })
  # Columns that only the OC rows have are NA elsewhere.
  columns <- unique(unlist(lapply(rows, names)))
  do.call(rbind, lapply(rows, function(part) {
    part[setdiff(columns, names(part))] <- NA
    part[columns]
  }))
}

#' @rdname report
#' @export
as.data.frame.corvantelis_design <- function(x, ...) {
  items <- design_items(x)
  data.frame(label = x$label, family = family_title(x),
             arms = if (x$two_arm) "two-arm" else "single-arm", n_t = x$n_t,
             n_c = if (x$two_arm) x$n_c else NA_integer_,
             reference = if (x$two_arm) NA_character_ else reference_text(x),
             priors = items[["Priors"]],
             rule = paste(sprintf("%s %s", c("Go", "No-Go", "Consider")[seq_along(rule_lines(x$rule))],
                                  sub("^\\S+\\s+", "", rule_lines(x$rule))), collapse = "; "))
}

# A design with looks: the row of its final analysis under its own label,
# with its looks in words.
#' @rdname report
#' @export
as.data.frame.corvantelis_looks <- function(x, ...) {
  row <- as.data.frame(x$final)
  row$label <- x$label
  row$looks <- paste(vapply(x$looks, function(look) look_text(x$final, look), ""),
                     collapse = "; ")
  row
}

#' @rdname report
#' @export
as.data.frame.corvantelis_rule <- function(x, ...) {
  crit <- rule_criteria(x)
  events <- mapply(criterion_event, crit$kind, crit$index, MoreArgs = list(rule = x))
  table <- data.frame(decision = ifelse(crit$kind == "go", "Go", "No-Go"), criterion = crit$name,
                      event = unname(events))
  if (x$endpoints == 1L) {
    table$threshold <- crit$theta
  } else {
    table$threshold_1 <- crit$theta1
    table$threshold_2 <- crit$theta2
  }
  table$probability <- crit$prob
  table$measure <- x$measure
  table$direction <- paste(x$direction, collapse = "/")
  table
}

#' @rdname report
#' @export
format.corvantelis_oc <- function(x, ...) {
  # One family's rows (rbind() takes no other), so one design's columns.
  shown <- oc_display(x, attr(x, "designs")[[1]]$design)
  if (length(unique(x$design)) > 1) shown <- cbind(design = x$design, shown)
  shown
}

#' @exportS3Method knitr::knit_print
knit_print.corvantelis_oc <- function(x, ...) {
  knitr::knit_print(knitr::kable(format(x), row.names = FALSE), ...)
}

#' @exportS3Method knitr::knit_print
knit_print.corvantelis_design_summary <- function(x, ...) {
  parts <- vapply(names(x$sections), function(name) {
    section <- x$sections[[name]]
    body <- if (is.data.frame(section)) {
      knitr::kable(section, format = "pipe", row.names = FALSE)
    } else if (!is.null(names(section))) {
      knitr::kable(data.frame(Item = names(section), Value = unname(section)), format = "pipe")
    } else {
      paste("-", trimws(section))
    }
    paste(c(sprintf("**%s**", name), "", body, ""), collapse = "\n")
  }, "")
  knitr::asis_output(paste(c(sprintf("**%s**", x$heading), "", parts), collapse = "\n"))
}

# ---- the sections ----------------------------------------------------------

# The rule in symbols and in words, what the effect is, and whether Go and
# No-Go can hold at once.
rule_items <- function(rule, design = NULL) UseMethod("rule_items")
rule_items.corvantelis_rule <- function(rule, design = NULL) {
  kinds <- c(Go = "go", "No-Go" = "no_go")
  items <- character(0)
  for (decision in names(kinds)) {
    kind <- kinds[[decision]]
    if (is.null(rule[[kind]])) next
    k <- seq_len(nrow(rule[[kind]]))
    symbols <- vapply(k, function(i) criterion_text(rule, kind, i), "")
    words <- vapply(k, function(i) criterion_words(rule, kind, i), "")
    items[[decision]] <- sprintf("%s: %s", paste(symbols, collapse = " and "),
                                 paste(words, collapse = ", and "))
  }
  if (is.null(rule$no_go)) {
    items[["No-Go"]] <- "whenever Go does not hold"
  } else {
    items[["Consider"]] <- "otherwise, and when Go and No-Go both hold"
  }
  items[["Effect"]] <- effect_words(rule, design)
  conflict <- rule_conflict(rule)
  items[["Conflicts"]] <- if (is.null(conflict)) {
    "Go and No-Go exclude each other: no data satisfy both."
  } else {
    conflict_message(rule, conflict)
  }
  items
}

# "the posterior probability that delta exceeds 0.05 is at least 80%".
criterion_words <- function(rule, kind, k) {
  table <- rule[[kind]]
  verbs <- list(go = c(higher = "exceeds", lower = "is below"),
                no_go = c(higher = "is at most", lower = "is at least"))[[kind]]
  if (rule$endpoints == 1L) {
    event <- sprintf("%s %s %s", effect_symbol(rule), verbs[[rule$direction]],
                     format_number(table$theta[k]))
  } else {
    theta <- c(table$theta1[k], table$theta2[k])
    parts <- vapply(which(!is.na(theta)), function(j) {
      sprintf("delta%d %s %s", j, verbs[[rule$direction[j]]], format_number(theta[j]))
    }, "")
    event <- paste(parts, collapse = if (kind == "go") " and " else " or ")
  }
  sprintf("the posterior probability that %s is at least %s", event, percent_text(table$prob[k]))
}

percent_text <- function(p) paste0(format_number(100 * p), "%")

# What the rule's effect symbol stands for, in the design's terms.
effect_words <- function(rule, design = NULL) {
  versus <- if (is.null(design) || design$two_arm) "treatment minus control" else
    sprintf("treatment minus the fixed %s", reference_text(design))
  what <- if (is.null(design)) "effects" else sub("([^s])$", "\\1s", reference_noun(design))
  if (rule$endpoints == 2L) {
    return(sprintf("delta1 and delta2 are the differences of %s on endpoints 1 and 2, %s",
                   what, versus))
  }
  switch(rule$measure,
         difference = sprintf("delta is the difference of %s, %s", what, versus),
         hazard_ratio = if (is.null(design) || design$two_arm) {
           "HR is the hazard ratio, treatment over control"
         } else {
           sprintf("HR is the treatment hazard over the fixed %s", reference_text(design))
         },
         survival_difference = sprintf(
           "%s is the difference of survival probabilities at %s, %s", effect_symbol(rule),
           # A design states the time in its unit; a rule alone has none.
           if (is.null(design$trial)) paste("time", format_number(rule$eval_time))
           else time_text(rule$eval_time, tte_time_unit(design$trial)), versus))
}

# The rows of an OC table that belong to the design, as printed.
design_oc_rows <- function(design, oc, call) {
  if (!inherits(oc, "corvantelis_oc")) {
    stop_arg("oc", "must be operating characteristics from an oc_*() function, not ",
             describe_type(oc), ".", call = call)
  }
  rows <- oc[oc$design == design$label, , drop = FALSE]
  if (nrow(rows) == 0) {
    stop_arg("oc", "holds no rows of design \"", design$label, "\"; it holds ",
             paste0("\"", unique(oc$design), "\"", collapse = ", "), ".", call = call)
  }
  shown <- oc_display(rows, design)
  truth <- intersect(names(shown), truth_columns(rows, design))
  table <- cbind(Truth = truth_text(as.data.frame(unclass(rows))[truth]),
                 shown[setdiff(names(shown), truth)])
  # The numbers behind the table, for as.data.frame() of the summary.
  values <- as.data.frame(unclass(rows))
  attr(table, "values") <- values[setdiff(names(values), "design")]
  table
}

# ---- truths in words ---------------------------------------------------------

# The columns of an OC table that describe the truth (the effect columns
# are computed from them).
truth_columns <- function(oc, design) {
  setdiff(names(oc), c(oc_result_columns, oc_extra_columns(design), "effect", "effect1",
                       "effect2"))
}

# "control rate 20%, treatment SD 1.5" for each row of truth columns.
truth_text <- function(truth) {
  if (ncol(truth) == 0) return(rep("", nrow(truth)))
  parts <- Map(truth_value_text, names(truth), truth)
  do.call(paste, c(unname(parts), sep = ", "))
}

# One truth column in words: p_t, mean_c, sd1_t, hazard_c, cor_t, ...
truth_value_text <- function(name, value) {
  part <- regmatches(name, regexec("^(p|mean|sd|hazard|cor)([12]?)_([tc])$", name))[[1]]
  if (length(part) == 0) {
    # A column of words (a time-to-event truth's pattern) reads on its own.
    return(if (is.numeric(value)) paste(name, format_number(value)) else value)
  }
  arm <- c(t = "treatment", c = "control")[[part[4]]]
  what <- c(p = "rate", mean = "mean", sd = "SD", hazard = "hazard",
            cor = "correlation")[[part[2]]]
  endpoint <- if (nzchar(part[3])) paste(" of endpoint", part[3]) else ""
  # Truths that change with time are already words ("0.05 from 0, 0.03 from 6").
  shown <- if (!is.numeric(value)) value else switch(part[2],
                  p = percent_text(value),
                  hazard = sprintf("%s (median %s)", format_number(value),
                                   format_number(log(2) / value)),
                  format_number(value))
  paste0(arm, " ", what, endpoint, " ", shown)
}

# The decision boundary on the data, as a table for the report, or NULL
# for a family whose decisions have no boundary on counts.
boundary_items <- function(design) UseMethod("boundary_items")
boundary_items.corvantelis_design <- function(design) NULL
boundary_items.corvantelis_looks <- function(design) NULL
