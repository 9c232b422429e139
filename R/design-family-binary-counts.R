# Decision boundaries given in counts, as protocols of frequentist designs
# state them (Simon's two-stage designs: stop if at most r1 of n1 respond,
# reject H0 if more than r of n do). A count rule is a binary design's
# rule or a look's efficacy or futility rule: it gives the critical
# treatment counts directly, one per control count for two arms, so that
# the exact OC, PPoS, looks and reports sum along it as along a boundary
# walked from posterior probabilities (design-family-binary-boundary.R).
# Its reports add the posterior probabilities at the boundary, which say
# what Bayesian rule the counts correspond to.

#' Decision boundaries in counts
#'
#' `count_rule()` states a rule as a protocol of a frequentist design
#' does: by the numbers of treatment responders at which the trial says Go
#' or No-Go. Use it as the rule of [design_binary()], or as the efficacy or
#' futility rule of a look in [design_looks()], and the design gets the
#' exact operating characteristics, looks, reports and plots of any binary
#' design, so that a published design can be compared with a Bayesian one
#' in the same tables ([rbind()] their OC).
#'
#' With `direction = "higher"` Go holds when the treatment responders are at
#' least `go`, No-Go when they are at most `no_go`, and Consider in between.
#' Give one of the two for a rule with two outcomes (then the other is the
#' count next to it). With `"lower"` the inequalities turn round. Simon's
#' two-stage design "stop if at most r1 of n1 respond; reject H0 if more
#' than r of n respond" is `design_binary(count_rule(no_go = r), n_t =
#' n, ref_c = p0)` with the look `design_looks(final, n_t = n1, futility =
#' count_rule(no_go = r1))`.
#'
#' For a two-arm design each count is a vector with one critical treatment
#' count per control count `x_c = 0, 1, ..., n_c` (a single value serves
#' every control count). A count beyond `0 .. n_t` means the decision never
#' happens at that control count: `go = n_t + 1` or `no_go = -1`.
#'
#' The posterior probability that corresponds to a boundary is that of the
#' effect being better than `theta` (treatment minus control, or minus
#' `ref_c`) under the design's priors, at the critical counts:
#' [boundary_binary()] gives it per control count (`prob_go`, `prob_no_go`),
#' [decide()] for every data set (`prob`). Go holds where that probability
#' is at least `prob_go` only when the boundary follows the posterior, as
#' for a single arm.
#'
#' @param go Treatment responders from which the trial says Go (at most
#'   which, with `direction = "lower"`): a whole number, or for two arms one
#'   per control count.
#' @param no_go Treatment responders up to which the trial says No-Go (from
#'   which, with `"lower"`), in the same form.
#' @param direction `"higher"` (default) or `"lower"`: which response rates
#'   are better.
#' @param theta The effect threshold of the posterior probabilities that
#'   the reports give beside the counts: P(effect better than `theta`).
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return An object of class `corvantelis_count_rule`.
#' @seealso [design_binary()], [design_looks()], [boundary_binary()],
#'   [boundary_looks()].
#' @examples
#' # Simon's optimal design for p0 = 0.1, p1 = 0.3, alpha = 0.05, power 0.8:
#' # stop if at most 1 of 10 respond, reject H0 if more than 5 of 29 do.
#' final <- design_binary(count_rule(no_go = 5), n_t = 29, ref_c = 0.1,
#'                        label = "Simon optimal")
#' simon <- design_looks(final, n_t = 10, futility = count_rule(no_go = 1))
#' oc(simon, p_t = c(0.1, 0.3))
#' boundary_binary(final)
#' @export
count_rule <- function(go = NULL, no_go = NULL, direction = c("higher", "lower"), theta = 0,
                            ...) {
  check_call(...)
  direction <- check_choice(direction, "direction", c("higher", "lower"))
  theta <- check_scalar(theta, "theta", allow_inf = FALSE)
  if (is.null(go) && is.null(no_go)) {
    stop_arg("go", "or `no_go` must be given: the treatment responders at which the trial ",
             "says Go or No-Go.", class = "missing")
  }
  counts <- list(go = go, no_go = no_go)
  for (arg in names(counts)) {
    x <- counts[[arg]]
    if (is.null(x)) next
    check_plain_vector(x, arg, "control count")
    if (length(x) == 0) stop_arg(arg, "must hold at least one count.", class = "length")
    check_number_vector(x, arg, lower = -1, allow_inf = FALSE,
                        what = "whole numbers of at least -1")
    fraction <- which(x != round(x))
    if (length(fraction) > 0) {
      stop_arg(arg, "must contain whole numbers; element ", fraction[1], " is ",
               format(x[fraction[1]]), ".")
    }
    if (any(x > .Machine$integer.max)) {
      stop_arg(arg, "must contain counts up to ", .Machine$integer.max, ".")
    }
    counts[[arg]] <- as.integer(x)
  }
  structure(list(endpoints = 1L, measure = "difference", direction = direction,
                 eval_time = NULL, theta = theta, go = counts$go, no_go = counts$no_go),
            class = "corvantelis_count_rule")
}

#' @export
print.corvantelis_count_rule <- function(x, ...) {
  cat(rule_heading(x), "\n", paste0("  ", rule_lines(x), "\n"), sep = "")
  invisible(x)
}

# The critical treatment counts of a count rule at sizes n_t, n_c: `go` and
# `no_go`, one per control count 0 .. n_c (one for a single arm), as
# binary_boundaries() gives them; a count not given is the one next to the
# other. `arg` names the rule in messages, `where` says where it applies.
count_boundaries <- function(rule, n_t, n_c, two_arm, arg = "rule", where = "") {
  width <- if (two_arm) n_c + 1L else 1L
  higher <- rule$direction == "higher"
  fit <- function(x, kind) {
    if (!length(x) %in% c(1L, width)) {
      stop_arg(arg, "gives ", length(x), " `", kind, "` counts", where, "; ",
               if (two_arm) sprintf("give one for every control count 0 .. %d (%d) or one for all.",
                                    n_c, width)
               else "a single-arm design takes one.", class = "length")
    }
    x <- rep_len(x, width)
    lowest <- if ((kind == "go") == higher) 0L else -1L
    over <- which(x < lowest | x > lowest + n_t + 1L)
    if (length(over) > 0) {
      stop_arg(arg, "gives the `", kind, "` count ", x[over[1]], sprintf(
        if (two_arm) " at control count %d" else "%s", if (two_arm) over[1] - 1L else ""),
        where, "; with ", n_t, " treatment patients it must lie in ", lowest, " .. ",
        lowest + n_t + 1L, ".")
    }
    x
  }
  step <- if (higher) 1L else -1L
  go <- if (!is.null(rule$go)) fit(rule$go, "go")
  no_go <- if (!is.null(rule$no_go)) fit(rule$no_go, "no_go")
  go <- go %||% (no_go + step)
  no_go <- no_go %||% (go - step)
  both <- which(if (higher) no_go >= go else no_go <= go)
  if (length(both) > 0) {
    stop_arg(arg, "says Go and No-Go at once", if (two_arm) sprintf(" at control count %d",
                                                                   both[1] - 1L),
             where, ": No-Go ", if (higher) "up to " else "from ", no_go[both[1]], ", Go ",
             if (higher) "from " else "up to ", go[both[1]], ".", class = "combination")
  }
  list(x_c = if (two_arm) 0:n_c else NA_integer_, go = go, no_go = no_go, higher = higher)
}

# ---- the rule's verbs -------------------------------------------------------

# A count rule has no criteria on posterior probabilities.
rule_criteria.corvantelis_count_rule <- function(rule) {
  data.frame(name = character(0), kind = character(0), index = integer(0), theta = numeric(0),
             prob = numeric(0), upper = logical(0))
}

rule_heading.corvantelis_count_rule <- function(rule) {
  sprintf("Decision rule in treatment responders x_t (%s response rates are better)",
          rule$direction)
}

rule_lines.corvantelis_count_rule <- function(rule) {
  lines <- c(Go = count_condition(rule, "go"))
  if (is.null(rule$go) || is.null(rule$no_go)) {
    lines <- c(Go = count_condition(rule, "go"), "No-Go" = "otherwise")
    if (is.null(rule$go)) lines <- c(Go = "otherwise", "No-Go" = count_condition(rule, "no_go"))
  } else {
    lines <- c(lines, "No-Go" = count_condition(rule, "no_go"), Consider = "otherwise")
  }
  sprintf("%-8s %s", names(lines), lines)
}

# "if x_t >= 6" (one count) or "if x_t >= 3, 4, 4, ..., 12 for x_c = 0 .. 15"
# (one per control count); NULL without counts of that kind.
count_condition <- function(rule, kind) {
  counts <- rule[[kind]]
  if (is.null(counts)) return(NULL)
  op <- if ((kind == "go") == (rule$direction == "higher")) ">=" else "<="
  if (length(counts) == 1) return(sprintf("if x_t %s %d", op, counts))
  shown <- if (length(counts) > 8) c(utils::head(counts, 6), "...", utils::tail(counts, 1))
           else counts
  sprintf("if x_t %s %s for x_c = 0 .. %d", op, paste(shown, collapse = ", "), length(counts) - 1L)
}

rule_items.corvantelis_count_rule <- function(rule, design = NULL) {
  lines <- rule_lines(rule)
  items <- stats::setNames(sub("^\\S+\\s+", "", lines), sub("\\s.*$", "", lines))
  items[["Effect"]] <- sprintf(paste("counts of treatment responders; the reports give the",
                                     "posterior probability P(delta %s %s) at the boundary"),
                               if (rule$direction == "higher") ">" else "<",
                               format_number(rule$theta))
  items
}

criteria_text.corvantelis_count_rule <- function(rule, kind) {
  sub("^if ", "", count_condition(rule, kind))
}

# A binary design takes a count rule as its rule and at its looks; other
# families refuse it (check_family_rule()).
check_count_rule <- function(family, rule, arg) UseMethod("check_count_rule")
check_count_rule.corvantelis_design <- function(family, rule, arg) {
  stop_arg(arg, "is a rule in counts of responders (count_rule()), which binary designs ",
           "take; a ", family_title(family), " design needs a rule from decision_rule().")
}
check_count_rule.corvantelis_design_binary <- function(family, rule, arg) invisible(rule)

# ---- the design's verbs -----------------------------------------------------

# The posterior probabilities at a design's boundary, beside its counts:
# P(effect better than theta) at the smallest Go count and at the largest
# No-Go count of every control count (NA where the decision never
# happens), as a probability of Go and of No-Go would read in a rule.
count_boundary_probs <- function(design, bounds) {
  rule <- design$rule
  n_t <- design$n_t
  x_c <- if (design$two_arm) bounds$x_c else NULL
  at <- function(x_t) {
    inside <- x_t >= 0 & x_t <= n_t
    prob <- rep(NA_real_, length(x_t))
    if (!any(inside)) return(prob)
    data <- list(x_t = x_t[inside], n_t = n_t, x_c = x_c[inside], n_c = design$n_c)
    post <- binary_posterior(design, data)
    prob[inside] <- posterior_tail(post$t, post$control, rule$theta, bounds$higher, rule)
    prob
  }
  list(prob_go = at(bounds$go), prob_no_go = at(bounds$no_go))
}

# Decisions on data by a count rule, with the posterior probability of the
# effect being better than the rule's theta (`prob`).
decide_counts <- function(a, data) {
  rule <- a$rule
  higher <- rule$direction == "higher"
  keep <- !attr(data, "missing")
  n_c <- if (a$two_arm) data$n_c else rep(0, length(data$x_t))
  go <- no_go <- rep(NA, length(keep))
  prob <- rep(NA_real_, length(keep))
  # Counts given per control count fit one control size only.
  width <- max(length(rule$go), length(rule$no_go))
  if (a$two_arm && width > 1 && any(keep & n_c != width - 1)) {
    bad <- n_c[keep & n_c != width - 1][1]
    stop_arg("n_c", "is ", format_number(bad), ", but the design's count rule gives its counts ",
             "for the control counts 0 .. ", width - 1, ", that is for n_c = ", width - 1, ".")
  }
  # The boundary of each pair of sizes once.
  sizes <- paste(data$n_t, n_c)
  for (key in unique(sizes[keep])) {
    rows <- which(keep & sizes == key)
    bounds <- count_boundaries(rule, data$n_t[rows[1]], n_c[rows[1]], a$two_arm)
    at <- if (a$two_arm) data$x_c[rows] + 1 else rep(1, length(rows))
    x_t <- data$x_t[rows]
    go[rows] <- if (higher) x_t >= bounds$go[at] else x_t <= bounds$go[at]
    no_go[rows] <- if (higher) x_t <= bounds$no_go[at] else x_t >= bounds$no_go[at]
  }
  if (any(keep)) {
    complete <- lapply(data, function(x) x[keep])
    post <- binary_posterior(a, complete)
    prob[keep] <- posterior_tail(post$t, post$control, rule$theta, higher, rule)
  }
  decision <- ifelse(go, "Go", ifelse(no_go, "No-Go", "Consider"))
  table <- data.frame(data[names(data)], prob = prob, go = go, no_go = no_go,
                      decision = factor(decision, levels = decision_levels))
  structure(table, class = c("corvantelis_decision", "data.frame"), rule = rule)
}

# A count rule holds for the sizes it was written for: a sample-size
# search would move them.
check_resizable.corvantelis_design_binary <- function(design, smallest) {
  if (inherits(design$rule, "corvantelis_count_rule")) refuse_count_resizing("its rule")
  invisible(NULL)
}

refuse_count_resizing <- function(where) {
  stop_arg("design", "has ", where, " in counts of responders (count_rule()), which hold for ",
           "the sample sizes they were written for; sample_size() searches designs with ",
           "rules on posterior probabilities.", class = "combination")
}

# Whether a look of a design with several looks has a rule in counts.
has_count_look <- function(design) {
  rules <- c(design$efficacy, lapply(design$futility, function(f) f$rule))
  any(vapply(rules, inherits, NA, "corvantelis_count_rule"))
}
