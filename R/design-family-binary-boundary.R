# The decision boundary of binary designs. For every number of control
# responders, the numbers of treatment responders at which each decision
# holds: the exact operating characteristics, the predictive probability
# of success, the exact OC of designs with several looks and the
# sample-size search of the binary family (design-family-binary.R,
# design-family-binary-looks.R) are sums along it. Each criterion set's
# boundary is walked in one call of compiled code (cpp_betadiff_boundary)
# with about n_t + n_c probabilities; in the sample-size search each count
# is bracketed by the boundary of the next smaller design.

#' Decision boundary of a binary design
#'
#' For each possible number of control responders, the numbers of treatment
#' responders at which a design from [design_binary()] decides Go, No-Go or
#' Consider. With a "higher is better" rule, Go holds for treatment counts
#' of at least `go` and No-Go for counts of at most `no_go`; with "lower is
#' better" the other way round (Go up to `go`, No-Go from `no_go`). Counts
#' beyond `0 .. n_t` mean the decision never occurs for that control count.
#'
#' @param design A design from [design_binary()].
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return A data frame of class `corvantelis_boundary` with one row per
#'   control count `x_c` (a single row with `x_c = NA` for a single-arm
#'   design) and the critical treatment counts `go` and `no_go`. Its
#'   [plot()] / [ggplot2::autoplot()] shows the decision of every outcome;
#'   [boundary_plot_data()] gives that grid as data.
#' @examples
#' rule <- decision_rule(go_theta = 0.1, go_prob = 0.8, no_go_theta = 0.1, no_go_prob = 0.7)
#' boundary_binary(design_binary(rule, n_t = 20))
#' @export
boundary_binary <- function(design, ...) {
  check_call(...)
  design <- check_design(design, "binary")
  bounds <- binary_boundaries(design)
  table <- data.frame(x_c = bounds$x_c, go = bounds$go, no_go = bounds$no_go)
  if (inherits(design$rule, "corvantelis_count_rule")) {
    table <- cbind(table, count_boundary_probs(design, bounds))
  }
  structure(table, class = c("corvantelis_boundary", "data.frame"), design = design)
}

# The boundary of a binary design. For each control count x_c (one entry
# NA for a single arm), `go` and `no_go` are critical treatment counts: with
# `higher` the Go set is go .. n_t and the No-Go set 0 .. no_go; otherwise
# Go is 0 .. go and No-Go is no_go .. n_t. Empty sets sit just outside
# 0 .. n_t. Depends on the design only through its rule, priors, n_t, n_c
# and ref_c.
binary_boundaries <- function(design) {
  rule <- design$rule
  if (inherits(rule, "corvantelis_count_rule")) {
    return(count_boundaries(rule, design$n_t, design$n_c, design$two_arm))
  }
  crit <- rule_criteria(rule)
  higher <- rule$direction == "higher"
  # Go needs all Go criteria, each on the better side: on an upper tail
  # they hold from a treatment count upwards, on a lower tail up to a
  # count, and so does their conjunction. No-Go criteria take the other side.
  go <- walk_criteria(design, crit[crit$kind == "go", ], higher)
  no_go <- if (is.null(rule$no_go)) {
    if (higher) go - 1L else go + 1L
  } else {
    walk_criteria(design, crit[crit$kind == "no_go", ], !higher)
  }
  list(x_c = if (design$two_arm) 0:design$n_c else NA_integer_, go = go, no_go = no_go,
       higher = higher)
}

# The critical treatment counts of a set of criteria (rows of
# rule_criteria(), of one kind) at the consecutive control counts x_c: with
# `up` the smallest count at which they all hold (n_t + 1 if none), else
# the largest (-1 if none). A single-arm design has one (x_c is not used).
# As the control count grows every posterior probability of the treatment
# being better falls, and one of it being worse rises, so both kinds of
# critical count never decrease: the walk starts where the previous control
# count ended and only moves up, about n_t + n_c evaluations in all; a walk
# that starts above control count 0 finds its first count by bisection.
# `lower` and `upper` bracket the counts where they are known (NA where
# not): a bracket is tried first at upper - 1, then bisected.
#
# Beta priors are walked in compiled code, one call per set; its attribute
# "probes" (kept with `probes`) lists the probabilities evaluated. Other
# priors take the same walk in R through their posterior_tail() methods
# (as does `compiled = FALSE`); both give the same boundary.
walk_criteria <- function(design, crit, up, x_c = 0:design$n_c, lower = NULL, upper = NULL,
                          probes = FALSE, compiled = TRUE) {
  n <- if (design$two_arm) length(x_c) else 0L
  lower <- as.integer(lower %||% rep(NA_integer_, n))
  upper <- as.integer(upper %||% rep(NA_integer_, n))
  priors <- if (design$two_arm) list(design$prior_t, design$prior_c) else list(design$prior_t)
  if (!compiled || !all(vapply(priors, inherits, NA, "corvantelis_prior_beta"))) {
    holds <- criteria_hold(design, crit)
    if (!design$two_arm) return(single_boundary(holds(0:design$n_t, NA), up, design$n_t))
    return(trace_between(holds, up, design$n_t, as.integer(x_c), lower, upper))
  }
  prior_c <- priors[[length(priors)]]
  bound <- .Call(`_Corvantelis_cpp_betadiff_boundary`, as.double(crit$theta),
                 as.integer(crit$upper), as.double(crit$prob),
                 as.double(c(design$prior_t$a, design$prior_t$b, prior_c$a, prior_c$b)),
                 as.integer(design$n_t), as.integer(design$n_c),
                 if (design$two_arm) as.integer(x_c) else integer(0), lower, upper,
                 as.integer(up), if (design$two_arm) numeric(0) else as.double(design$ref_c))
  walked <- as.integer(bound)
  if (probes) attr(walked, "probes") <- attr(bound, "probes")
  walked
}

# A function of (treatment counts, control count) telling whether all the
# given criteria hold. It stops at the first criterion that fails and tries
# that one first next time: along a boundary walk the same criterion
# usually binds, so most points cost one probability.
criteria_hold <- function(design, crit) {
  order <- seq_len(nrow(crit))
  function(x_t, x_c) {
    data <- list(x_t = x_t, n_t = design$n_t, x_c = x_c, n_c = design$n_c)
    post <- binary_posterior(design, data)
    held <- rep(TRUE, length(x_t))
    for (k in order) {
      held <- held & posterior_tail(post$t, post$control, crit$theta[k], crit$upper[k],
                                    design$rule) >= crit$prob[k]
      if (!any(held)) {
        order <<- c(k, setdiff(order, k))
        break
      }
    }
    held
  }
}

# The walk of walk_criteria() in R, for a two-arm design; `holds` from
# criteria_hold().
trace_between <- function(holds, up, n_t, x_c, lower, upper) {
  lowest <- if (up) 0L else -1L
  highest <- if (up) n_t + 1L else n_t
  bound <- integer(length(x_c))
  for (i in seq_along(x_c)) {
    lo <- max(lowest, lower[i], if (i > 1) bound[i - 1], na.rm = TRUE)
    hi <- min(highest, upper[i], na.rm = TRUE)
    # Rounding in the probabilities could in principle cross the brackets:
    # then walk instead.
    if (lo > hi) upper[i] <- NA
    if (i == 1 && is.na(lower[i]) && is.na(upper[i]) && x_c[i] > 0) {
      # Invariant: `yes` holds and `no` does not.
      yes <- if (up) n_t + 1L else -1L
      no <- if (up) -1L else n_t + 1L
      while (abs(yes - no) > 1) {
        mid <- (yes + no) %/% 2L
        if (holds(mid, x_c[i])) yes <- mid else no <- mid
      }
      bound[i] <- yes
      next
    }
    if (is.na(upper[i])) {
      bound[i] <- walk_boundary(holds, up, n_t, lo, x_c[i])
      next
    }
    # The smaller design's count at x_c (upper - 1) is the usual answer:
    # try it first.
    probe <- upper[i] - 1L
    while (lo < hi) {
      if (!is.na(probe) && probe >= lo && probe < hi) {
        if (up) {
          if (holds(probe, x_c[i])) hi <- probe else lo <- probe + 1L
        } else {
          if (holds(probe + 1L, x_c[i])) lo <- probe + 1L else hi <- probe
        }
        probe <- NA
        next
      }
      if (up) {
        mid <- (lo + hi) %/% 2L
        if (holds(mid, x_c[i])) hi <- mid else lo <- mid + 1L
      } else {
        mid <- (lo + hi + 1L) %/% 2L
        if (holds(mid, x_c[i])) lo <- mid else hi <- mid - 1L
      }
    }
    bound[i] <- lo
  }
  bound
}

# The critical count at one control count, walking up from a count x that
# does not lie above it.
walk_boundary <- function(holds, up, n_t, x, x_c) {
  if (up) {
    while (x <= n_t && !holds(x, x_c)) x <- x + 1L
  } else {
    while (x < n_t && holds(x + 1L, x_c)) x <- x + 1L
  }
  x
}

single_boundary <- function(held, up, n_t) {
  counts <- 0:n_t
  as.integer(if (up) min(counts[held], n_t + 1) else max(counts[held], -1))
}

# Treatment-count intervals (lo, hi) of each outcome per control count.
# Consider is made of two intervals: neither set and both sets.
outcome_intervals <- function(bounds, n_t) {
  go <- bounds$go
  no_go <- bounds$no_go
  if (bounds$higher) {
    list(go = list(pmax(go, no_go + 1), rep(n_t, length(go))),
         no_go = list(rep(0L, length(go)), pmin(no_go, go - 1)),
         neither = list(no_go + 1, go - 1), conflict = list(go, no_go))
  } else {
    list(go = list(rep(0L, length(go)), pmin(go, no_go - 1)),
         no_go = list(pmax(no_go, go + 1), rep(n_t, length(go))),
         neither = list(go + 1, no_go - 1), conflict = list(no_go, go))
  }
}

# ---- the boundary over a window of control counts (sample size) -----------

# The decision boundary of a binary design over the control counts x_c
# (consecutive), as binary_boundaries() gives it over all of them. The No-Go
# boundary is traced only when needed: for No-Go or Consider, or for Go when
# the rule's Go and No-Go could both hold.
#
# The boundary of the next smaller design (one treatment patient and d
# control patients fewer) brackets this one. A criterion set that holds
# still holds when the added treatment patient responds in its favour and
# the added control patients do not; one that fails still fails when they
# go the other way. So the critical count at control count x_c lies between
# the smaller design's at x_c - d and its at x_c, plus 1; the counts of the
# window that the smaller design did not reach are walked. `evaluations`
# counts the probabilities the walks evaluated.
window_boundaries <- function(design, x_c, needs_no_go, previous = NULL) {
  rule <- design$rule
  crit <- rule_criteria(rule)
  higher <- rule$direction == "higher"
  bracket <- !is.null(previous) && design$two_arm && previous$n_t == design$n_t - 1L &&
    previous$n_c <= design$n_c
  evaluations <- 0
  trace <- function(kind) {
    up <- if (kind == "go") higher else !higher
    lower <- upper <- NULL
    if (bracket && (kind == "go" || previous$traced_no_go)) {
      d <- design$n_c - previous$n_c
      lower <- previous[[kind]][match(x_c - d, previous$x_c)]
      upper <- previous[[kind]][match(x_c, previous$x_c)] + 1L
    }
    bound <- walk_criteria(design, crit[crit$kind == kind, ], up, x_c, lower, upper,
                           probes = TRUE)
    evaluations <<- evaluations + NROW(attr(bound, "probes"))
    as.integer(bound)
  }
  go <- trace("go")
  none <- if (higher) -1L else design$n_t + 1L
  traced_no_go <- !is.null(rule$no_go) && (needs_no_go || !is.null(rule_conflict(rule)))
  no_go <- if (is.null(rule$no_go)) {
    if (higher) go - 1L else go + 1L
  } else if (traced_no_go) {
    trace("no_go")
  } else {
    # Never both: a No-Go set that stays clear of the Go set is all the
    # Go probability needs.
    rep(none, length(go))
  }
  list(x_c = x_c, go = go, no_go = no_go, higher = higher, n_t = design$n_t,
       n_c = design$n_c, traced_no_go = traced_no_go, evaluations = evaluations)
}

# ---- plots ----------------------------------------------------------------

#' @rdname oc_plots
#' @order 4
#' @export
boundary_plot_data <- function(x, ...) {
  check_call(...)
  if (inherits(x, "corvantelis_looks_binary")) x <- boundary_looks(x)
  if (inherits(x, "corvantelis_look_boundary")) return(look_boundary_plot_data(x))
  if (inherits(x, "corvantelis_design_continuous")) return(continuous_regions_data(x))
  if (inherits(x, "corvantelis_design_continuous2")) return(continuous2_regions_data(x))
  design <- if (inherits(x, "corvantelis_boundary")) attr(x, "design") else x
  if (!inherits(design, "corvantelis_design_binary")) stop_arg("x", plottable_text(x))
  design <- check_design(design, "binary")
  check_boundary_tiles(design, boundary_tile_bytes, "a grid")
  bounds <- binary_boundaries(design)
  n_t <- design$n_t
  grid <- expand.grid(x_t = 0:n_t, row = seq_along(bounds$x_c))
  intervals <- outcome_intervals(bounds, n_t)
  inside <- function(range) {
    grid$x_t >= range[[1]][grid$row] & grid$x_t <= range[[2]][grid$row]
  }
  decision <- ifelse(inside(intervals$go), "Go", ifelse(inside(intervals$no_go), "No-Go",
                                                        "Consider"))
  data.frame(x_c = bounds$x_c[grid$row], x_t = grid$x_t,
             decision = factor(decision, levels = decision_levels))
}

#' @rdname oc_plots
#' @order 5
#' @method autoplot corvantelis_boundary
#' @export
autoplot.corvantelis_boundary <- function(object, ...) {
  check_boundary_tiles(attr(object, "design"), boundary_plot_bytes, "a plot", "object")
  draw_boundary_plot(boundary_plot_data(object), attr(object, "design"))
}

#' @rdname oc_plots
#' @order 6
#' @export
plot.corvantelis_boundary <- function(x, ...) {
  plot <- autoplot(x, ...)
  print(plot)
  invisible(plot)
}

# Memory of one outcome (a tile) of a boundary plot: in its data, and
# drawn (ggplot2 builds several columns a tile).
boundary_tile_bytes <- 500
boundary_plot_bytes <- 1500

# Refuses a boundary grid or plot of a binary design whose outcomes (one
# per treatment and control count, `bytes` each) need more memory than the
# system has; `arg` names the user's argument that holds the design.
check_boundary_tiles <- function(design, bytes, what, arg = "x") {
  tiles <- (as.double(design$n_t) + 1) * if (design$two_arm) as.double(design$n_c) + 1 else 1
  check_memory(tiles * bytes, arg,
               sprintf("%s of %s (n_t = %s%s)", what, count_words(tiles, "outcome"),
                       format(design$n_t, big.mark = ",", scientific = FALSE),
                       if (design$two_arm) {
                         paste0(", n_c = ", format(design$n_c, big.mark = ",", scientific = FALSE))
                       } else ""))
}

# The decision of every outcome as critical counts, for the report.
boundary_items.corvantelis_design_binary <- function(design) {
  bounds <- binary_boundaries(design)
  n_t <- design$n_t
  counts <- function(x, at_least) {
    never <- if (at_least) x > n_t else x < 0
    always <- if (at_least) x <= 0 else x >= n_t
    ifelse(never, "never", ifelse(always, "always",
                                  sprintf("%s %d", if (at_least) "x_t >=" else "x_t <=", x)))
  }
  higher <- bounds$higher
  table <- data.frame(go = counts(bounds$go, higher), no_go = counts(bounds$no_go, !higher))
  names(table) <- c("Go when", "No-Go when")
  if (inherits(design$rule, "corvantelis_count_rule")) {
    # What the counts correspond to: the posterior probability there.
    probs <- count_boundary_probs(design, bounds)
    event <- sprintf("P(delta %s %s)", if (higher) ">" else "<", format_number(design$rule$theta))
    shown <- function(p) ifelse(is.na(p), "", format_number(signif(p, 4)))
    table[[paste(event, "at Go")]] <- shown(probs$prob_go)
    table[[paste(event, "at No-Go")]] <- shown(probs$prob_no_go)
  }
  if (design$two_arm) {
    table <- cbind("Control responders" = bounds$x_c, table)
  } else {
    table <- cbind("Treatment responders" = sprintf("of %d", n_t), table)
  }
  table
}
