#' Go / No-Go decision rules
#'
#' A decision rule turns posterior probabilities about the treatment effect
#' into one of three decisions: Go, No-Go or Consider. `decision_rule()`
#' builds a rule on one effect; [decision_rule2()] builds one on two
#' endpoints at once. Rules are plain objects: build one, print it, and pass
#' it to the `decide_*()` functions (one analysis) or to a `design_*()`
#' function (operating characteristics).
#'
#' Every criterion compares the posterior probability that the effect is
#' *better* than a threshold with a required level:
#' \itemize{
#'   \item **Go** when every Go criterion holds:
#'     \eqn{P(\Delta \textrm{ better than } \theta_k) \ge \gamma_k}{P(effect better than theta_k) >= gamma_k}
#'     for k = 1, 2, .... One threshold gives the single criterion; two give
#'     the dual criterion of early-phase work, for example Go when
#'     P(\eqn{\Delta}{delta} > LRV) \eqn{\ge}{>=} 0.8 and
#'     P(\eqn{\Delta}{delta} > TV) \eqn{\ge}{>=} 0.5 (lower reference value and
#'     target value).
#'   \item **No-Go** when every No-Go criterion holds:
#'     \eqn{P(\Delta \textrm{ not better than } \theta_b) \ge \gamma_b}{P(effect not better than theta_b) >= gamma_b}.
#'     Without No-Go criteria a rule has two outcomes: whatever is not Go is
#'     No-Go.
#'   \item **Consider** otherwise, and also when Go and No-Go both hold
#'     (see "When Go and No-Go collide" below): the data then support
#'     neither decision against the other, so the rule asks for a closer
#'     look instead of letting one criterion silently win. Operating
#'     characteristics report how often this happens (`p_conflict`).
#' }
#'
#' "Better" follows `direction`: with `"higher"` it means above the
#' threshold (response rates, mean differences, survival differences), with
#' `"lower"` below it (hazard ratios, toxicity). The rule carries the
#' direction, so thresholds are written as they are meant ("Go when
#' P(HR < 0.8) >= 0.9") and never as complements.
#'
#' @section When Go and No-Go collide:
#' Write each criterion on the better side of its endpoint: a Go criterion
#' asks that the effect be better than its threshold g with probability at
#' least p, a No-Go criterion that it be no better than its threshold n with
#' probability at least q. Some posterior meets every Go and every No-Go
#' criterion at once unless a pair excludes each other: a Go threshold at
#' least as good as a No-Go threshold (g >= n where higher is better) with
#' p + q > 1, for then the two events are disjoint and their probabilities
#' cannot add to more than 1. Otherwise the rule can collide in two ways: a
#' No-Go threshold better than a Go threshold, met by a posterior sure that
#' the effect lies between them; or thresholds in order with p + q at most 1,
#' met by a diffuse posterior (Go P(delta > 0.1) >= 0.3 and No-Go
#' P(delta <= 0.1) >= 0.3 both hold when P(delta > 0.1) = 0.5).
#' `decision_rule()` and [decision_rule2()] warn (class
#' `corvantelis_warning_conflict`) when their criteria can collide, name
#' the criteria and show such a posterior. On two endpoints a Go criterion
#' is a quadrant and a No-Go criterion the complement of one; the same
#' holds with "the Go quadrant lies inside the No-Go criterion's quadrant"
#' in place of g >= n when the rule has one Go criterion, and a small linear
#' program decides rules with several. The condition covers every
#' distribution of the effect, so a rule that passes it never says Go and
#' No-Go to the same data, whatever the design; a rule that fails it can,
#' and its operating characteristics show how often (`p_conflict`).
#'
#' @param go_theta Thresholds of the Go criteria, on the scale of `measure`.
#' @param go_prob Required posterior probabilities of the Go criteria, in
#'   (0, 1]: one value for all thresholds or one per threshold.
#' @param no_go_theta,no_go_prob Thresholds and required probabilities of
#'   the No-Go criteria, or `NULL` (default) for a rule without them.
#' @param direction `"higher"` or `"lower"`: which values of the effect are
#'   better. The default is `"lower"` for the hazard ratio and `"higher"`
#'   otherwise.
#' @param measure What the effect is: `"difference"` (treatment minus
#'   control, or minus the fixed reference of a single-arm design: response
#'   rates or means), `"hazard_ratio"` (treatment over control hazard) or
#'   `"survival_difference"` (difference of survival probabilities at
#'   `eval_time`).
#' @param eval_time Time at which survival is compared, for
#'   `measure = "survival_difference"`.
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return An object of class `corvantelis_rule`.
#' @seealso [decide_binary()] and its siblings to apply a rule to data,
#'   [design_binary()] and its siblings for operating characteristics.
#' @examples
#' # Single criterion
#' decision_rule(go_theta = 0, go_prob = 0.95)
#' # Dual criterion with a No-Go criterion
#' decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'               no_go_theta = 0.15, no_go_prob = 0.9)
#' # Time to event: lower hazard ratios are better
#' decision_rule(go_theta = 0.8, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.5,
#'               measure = "hazard_ratio")
#' @export
decision_rule <- function(go_theta, go_prob, no_go_theta = NULL, no_go_prob = NULL,
                          direction = NULL,
                          measure = c("difference", "hazard_ratio", "survival_difference"),
                          eval_time = NULL, ...) {
  check_call(...)
  measure <- check_choice(measure, "measure", c("difference", "hazard_ratio",
                                                 "survival_difference"))
  direction <- check_choice(direction %||% if (measure == "hazard_ratio") "lower" else "higher",
                            "direction", c("higher", "lower"))
  check_theta <- if (measure == "hazard_ratio") {
    function(x, arg) check_positive(x, arg)
  } else {
    function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)
  }
  go <- criteria_table(go_theta, go_prob, "go_theta", "go_prob", check_theta)
  no_go <- no_go_table(no_go_theta, no_go_prob, function(theta, prob) {
    criteria_table(theta, prob, "no_go_theta", "no_go_prob", check_theta)
  })
  if (measure == "survival_difference") {
    if (is.null(eval_time)) {
      stop_arg("eval_time", "must be given for the survival difference.", class = "combination")
    }
    eval_time <- check_scalar(eval_time, "eval_time", lower = 0, allow_inf = FALSE)
    if (eval_time <= 0) stop_arg("eval_time", "must be a positive time.")
  } else if (!is.null(eval_time)) {
    stop_arg("eval_time", "is used only with measure = \"survival_difference\".",
             class = "combination")
  }
  warn_rule_conflict(structure(list(endpoints = 1L, measure = measure, direction = direction,
                                    eval_time = eval_time, go = go, no_go = no_go),
                               class = "corvantelis_rule"))
}

#' Go / No-Go decision rules on two endpoints
#'
#' The two-endpoint counterpart of [decision_rule()], for designs with two
#' binary or two continuous endpoints, typically efficacy and toxicity. Each
#' criterion is a joint statement about both differences (treatment minus
#' control, or minus fixed references), with each endpoint's own direction:
#' \itemize{
#'   \item a Go criterion holds when
#'     P(endpoint 1 better than \eqn{\theta_1}{theta1} **and** endpoint 2
#'     better than \eqn{\theta_2}{theta2}) \eqn{\ge}{>=} `go_prob`;
#'   \item a No-Go criterion holds when
#'     P(endpoint 1 not better than \eqn{\theta_1}{theta1} **or** endpoint 2
#'     not better than \eqn{\theta_2}{theta2}) \eqn{\ge}{>=} `no_go_prob`,
#'     the probability that the treatment falls short on at least one
#'     endpoint.
#' }
#' An `NA` threshold puts no requirement on that endpoint, so a criterion on
#' one endpoint alone is a row such as `c(0.1, NA)`. Go, No-Go and Consider
#' are combined as in [decision_rule()]: Go and No-Go each need all their
#' criteria, a rule without No-Go criteria says No-Go whenever it does not
#' say Go, and Consider covers the rest, including data for which Go and
#' No-Go both hold.
#'
#' @param go_theta Thresholds of the Go criteria: a vector of two
#'   (endpoint 1, endpoint 2) for one criterion, or a matrix with two
#'   columns and one row per criterion. `NA` means no requirement.
#' @param go_prob Required probabilities of the Go criteria, one value or
#'   one per criterion.
#' @param no_go_theta,no_go_prob The same for the No-Go criteria, or `NULL`.
#' @param direction Which values are better on each endpoint: two of
#'   `"higher"` and `"lower"`. The default, `c("higher", "lower")`, suits
#'   efficacy (endpoint 1) and toxicity (endpoint 2).
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return An object of class `corvantelis_rule2` (also a
#'   `corvantelis_rule`).
#' @examples
#' # Go when efficacy is likely better by 0.1 while toxicity is likely
#' # worse by less than 0.05; No-Go when the treatment probably misses
#' # either target.
#' decision_rule2(go_theta = c(0.1, 0.05), go_prob = 0.7,
#'                no_go_theta = c(0.1, 0.05), no_go_prob = 0.8)
#' @export
decision_rule2 <- function(go_theta, go_prob, no_go_theta = NULL, no_go_prob = NULL,
                           direction = c("higher", "lower"), ...) {
  check_call(...)
  if (!is.character(direction) || length(direction) != 2 ||
      !all(direction %in% c("higher", "lower"))) {
    stop_arg("direction", "must hold two of \"higher\" and \"lower\" (endpoint 1, endpoint 2).")
  }
  go <- criteria_table2(go_theta, go_prob, "go_theta", "go_prob")
  no_go <- no_go_table(no_go_theta, no_go_prob, function(theta, prob) {
    criteria_table2(theta, prob, "no_go_theta", "no_go_prob")
  })
  warn_rule_conflict(structure(list(endpoints = 2L, measure = "difference",
                                    direction = direction, eval_time = NULL, go = go,
                                    no_go = no_go),
                               class = c("corvantelis_rule2", "corvantelis_rule")))
}

decision_levels <- c("Go", "Consider", "No-Go")

# Thresholds and their required probabilities as a table, one row per
# criterion; the probabilities are recycled to the thresholds.
criteria_table <- function(theta, prob, theta_arg, prob_arg, check_theta) {
  check_theta(theta, theta_arg)
  if (length(theta) == 0) stop_arg(theta_arg, "must hold at least one threshold.")
  prob <- recycle_criteria_prob(prob, prob_arg, length(theta))
  data.frame(theta = as.double(theta), prob = prob)
}

criteria_table2 <- function(theta, prob, theta_arg, prob_arg) {
  if (is.null(dim(theta))) {
    if (length(theta) != 2) {
      stop_arg(theta_arg, "must be 2 thresholds (endpoint 1, endpoint 2) or a matrix with 2 ",
               "columns, one row per criterion.", class = "length")
    }
    theta <- matrix(theta, nrow = 1)
  }
  if (!(is.numeric(theta) || is.logical(theta)) || length(dim(theta)) != 2 ||
      ncol(theta) != 2 || nrow(theta) == 0) {
    stop_arg(theta_arg, "must be a matrix with 2 columns and at least one row.", class = "length")
  }
  if (any(is.nan(theta) | is.infinite(theta))) {
    stop_arg(theta_arg, "must hold finite thresholds, or NA for no requirement on an endpoint.")
  }
  if (any(rowSums(is.na(theta)) == 2)) {
    stop_arg(theta_arg, "must set a threshold on at least one endpoint in every criterion.")
  }
  prob <- recycle_criteria_prob(prob, prob_arg, nrow(theta))
  data.frame(theta1 = as.double(theta[, 1]), theta2 = as.double(theta[, 2]), prob = prob)
}

recycle_criteria_prob <- function(prob, arg, n) {
  check_number_vector(prob, arg, lower = 0, upper = 1, lower_open = TRUE,
                      what = "probabilities in (0, 1]")
  if (!length(prob) %in% c(1L, n)) {
    stop_arg(arg, "must hold 1 value or one per criterion (", n, ").", class = "length")
  }
  rep_len(as.double(prob), n)
}

no_go_table <- function(theta, prob, build) {
  if (is.null(theta) != is.null(prob)) {
    stop_arg(if (is.null(theta)) "no_go_theta" else "no_go_prob",
             "must be given together with `",
             if (is.null(theta)) "no_go_prob" else "no_go_theta", "`.", class = "combination")
  }
  if (is.null(theta)) NULL else build(theta, prob)
}

# All criteria of a rule in one table, Go first: their column names in
# probability matrices, kind, thresholds, required probabilities, and for
# one-endpoint rules whether the probability is an upper tail,
# P(effect > theta), or a lower tail, P(effect < theta). A Go criterion
# asks for the better side, a No-Go criterion for the other.
rule_criteria <- function(rule) UseMethod("rule_criteria")
rule_criteria.corvantelis_rule <- function(rule) {
  parts <- list(go = rule$go, no_go = rule$no_go)
  tables <- lapply(names(parts), function(kind) {
    table <- parts[[kind]]
    if (is.null(table)) return(NULL)
    cbind(name = paste0(kind, "_", seq_len(nrow(table))), kind = kind,
          index = seq_len(nrow(table)), table)
  })
  crit <- do.call(rbind, tables)
  if (rule$endpoints == 1L) crit$upper <- (rule$direction == "higher") == (crit$kind == "go")
  crit
}

# Go, No-Go and the decision from a matrix of criterion probabilities (one
# column per criterion, in the order of rule_criteria()). A missing
# probability gives a missing decision.
apply_rule <- function(rule, probs) {
  crit <- rule_criteria(rule)
  met <- probs >= rep(crit$prob, each = nrow(probs))
  all_met <- function(kind) unname(rowSums(!met[, crit$kind == kind, drop = FALSE]) == 0)
  go <- all_met("go")
  no_go <- if (is.null(rule$no_go)) !go else all_met("no_go")
  decision <- ifelse(go & !no_go, "Go", ifelse(no_go & !go, "No-Go", "Consider"))
  list(go = go, no_go = no_go, decision = factor(decision, levels = decision_levels))
}

# Text of the effect and of each criterion, for printing.
effect_symbol <- function(rule) {
  switch(rule$measure, difference = "delta", hazard_ratio = "HR",
         survival_difference = sprintf("dS(%s)", format_number(rule$eval_time)))
}

format_number <- function(x) {
  text <- formatC(x, digits = 4, format = "fg", flag = "#", drop0trailing = TRUE)
  # Huge and tiny values with an exponent, not hundreds of digits.
  far <- is.finite(x) & x != 0 & (abs(x) >= 1e15 | abs(x) < 1e-10)
  text[far] <- formatC(x[far], digits = 4, format = "g", drop0trailing = TRUE)
  text
}

# "P(delta > 0.05)" for criterion k of a kind ("go" or "no_go").
criterion_event <- function(rule, kind, k) {
  table <- rule[[kind]]
  better <- c(higher = ">", lower = "<")
  worse <- c(higher = "<=", lower = ">=")
  op <- if (kind == "go") better else worse
  if (rule$endpoints == 1L) {
    event <- sprintf("%s %s %s", effect_symbol(rule), op[[rule$direction]],
                     format_number(table$theta[k]))
  } else {
    theta <- c(table$theta1[k], table$theta2[k])
    parts <- vapply(which(!is.na(theta)), function(j) {
      sprintf("delta%d %s %s", j, op[[rule$direction[j]]], format_number(theta[j]))
    }, "")
    event <- paste(parts, collapse = if (kind == "go") " and " else " or ")
  }
  sprintf("P(%s)", event)
}

criterion_text <- function(rule, kind, k) {
  sprintf("%s >= %s", criterion_event(rule, kind, k), format_number(rule[[kind]]$prob[k]))
}

# The criteria of one kind ("go" or "no_go") in symbols, joined by "and".
criteria_text <- function(rule, kind) UseMethod("criteria_text")
criteria_text.corvantelis_rule <- function(rule, kind) {
  paste(vapply(seq_len(nrow(rule[[kind]])), function(j) criterion_text(rule, kind, j), ""),
        collapse = " and ")
}

rule_lines <- function(rule) UseMethod("rule_lines")
rule_lines.corvantelis_rule <- function(rule) {
  texts <- function(kind) {
    criteria <- vapply(seq_len(nrow(rule[[kind]])), function(k) criterion_text(rule, kind, k), "")
    paste("if", paste(criteria, collapse = " and "))
  }
  lines <- c(Go = texts("go"))
  if (is.null(rule$no_go)) {
    lines <- c(lines, "No-Go" = "otherwise")
  } else {
    lines <- c(lines, "No-Go" = texts("no_go"),
               Consider = "otherwise, and when Go and No-Go both hold")
  }
  sprintf("%-8s %s", names(lines), lines)
}

rule_heading <- function(rule) UseMethod("rule_heading")
rule_heading.corvantelis_rule <- function(rule) {
  if (rule$endpoints == 2L) {
    return(sprintf("Decision rule on two endpoints (endpoint 1: %s is better; endpoint 2: %s is better)",
                   rule$direction[1], rule$direction[2]))
  }
  what <- switch(rule$measure, difference = "the difference treatment - control",
                 hazard_ratio = "the hazard ratio treatment / control",
                 survival_difference = sprintf(
                   "the survival difference treatment - control at time %s",
                   format_number(rule$eval_time)))
  sprintf("Decision rule on %s (%s is better)", what, rule$direction)
}

#' @export
print.corvantelis_rule <- function(x, ...) {
  cat(rule_heading(x), "\n", paste0("  ", rule_lines(x), "\n"), sep = "")
  invisible(x)
}
