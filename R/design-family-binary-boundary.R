# The decision boundary of binary designs. For every number of control
# responders, the numbers of treatment responders at which each decision
# holds: the exact operating characteristics, the predictive probability
# of success and the exact two-stage OC of the binary family
# (design-family-binary.R) are sums along it. The boundary is traced once
# per design with about n_t + n_c evaluations of each criterion set, and in
# the sample-size search bracketed by the boundary of the next smaller
# design.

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
#' @return A data frame of class `corvantelis_boundary` with one row per
#'   control count `x_c` (a single row with `x_c = NA` for a single-arm
#'   design) and the critical treatment counts `go` and `no_go`. Its
#'   [plot()] / [ggplot2::autoplot()] shows the decision of every outcome;
#'   [boundary_plot_data()] gives that grid as data.
#' @examples
#' rule <- decision_rule(go_theta = 0.1, go_prob = 0.8, no_go_theta = 0.1, no_go_prob = 0.7)
#' boundary_binary(design_binary(rule, n_t = 20))
#' @export
boundary_binary <- function(design) {
  design <- check_design(design, "binary")
  bounds <- binary_boundaries(design)
  structure(data.frame(x_c = bounds$x_c, go = bounds$go, no_go = bounds$no_go),
            class = c("corvantelis_boundary", "data.frame"), design = design)
}

# The boundary of a binary design. For each control count x_c (one entry
# NA for a single arm), `go` and `no_go` are critical treatment counts: with
# `higher` the Go set is go .. n_t and the No-Go set 0 .. no_go; otherwise
# Go is 0 .. go and No-Go is no_go .. n_t. Empty sets sit just outside
# 0 .. n_t. Depends on the design only through its rule, priors, n_t, n_c
# and ref_c.
binary_boundaries <- function(design) {
  rule <- design$rule
  crit <- rule_criteria(rule)
  n_t <- design$n_t
  x_c <- if (design$two_arm) 0:design$n_c else NA_integer_
  higher <- rule$direction == "higher"
  # Go needs all Go criteria, each on the better side: on an upper tail
  # they hold from a treatment count upwards, on a lower tail up to a
  # count, and so does their conjunction. No-Go criteria take the other side.
  boundary <- function(kind) {
    holds <- criteria_hold(design, crit[crit$kind == kind, ])
    up <- if (kind == "go") higher else !higher
    if (design$two_arm) trace_boundary(holds, up, n_t, design$n_c)
    else single_boundary(holds(0:n_t, NA), up, n_t)
  }
  go <- boundary("go")
  no_go <- if (is.null(rule$no_go)) {
    if (higher) go - 1L else go + 1L
  } else {
    boundary("no_go")
  }
  list(x_c = x_c, go = as.integer(go), no_go = as.integer(no_go), higher = higher)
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

# The critical treatment count of a set of criteria for every control
# count in x_c (consecutive, by default all of 0 .. n_c): with `up` the
# smallest count at which they hold (n_t + 1 if none), else the largest (-1
# if none). As the control count grows every posterior probability of the
# treatment being better falls, and one of it being worse rises, so both
# kinds of critical count never decrease: the walk starts where the previous
# control count ended and only moves up, about n_t + n_c evaluations in all.
# A walk that starts above control count 0 finds its first count by
# bisection.
trace_boundary <- function(holds, up, n_t, n_c, x_c = 0:n_c) {
  bound <- integer(length(x_c))
  x <- if (up) 0L else -1L
  walk_from <- 1L
  if (length(x_c) > 0 && x_c[1] > 0) {
    # Invariant: `yes` holds and `no` does not, at the first control count.
    yes <- if (up) n_t + 1L else -1L
    no <- if (up) -1L else n_t + 1L
    while (abs(yes - no) > 1) {
      mid <- (yes + no) %/% 2L
      if (holds(mid, x_c[1])) yes <- mid else no <- mid
    }
    x <- bound[1] <- yes
    walk_from <- 2L
  }
  for (i in seq_along(x_c)[seq_along(x_c) >= walk_from]) {
    x <- bound[i] <- walk_boundary(holds, up, n_t, x, x_c[i])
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
  if (up) min(counts[held], n_t + 1) else max(counts[held], -1)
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

