# When can Go and No-Go hold at once?
#
# Write every criterion on the "better" scale: negate the effect on an
# endpoint where lower is better. A Go criterion then asks
# P(effect in U) >= p, U being the orthant of its thresholds,
# {delta_i > a_i on every endpoint i that it names}; a No-Go criterion asks
# P(effect not in V) >= q, that is P(V) <= 1 - q, V being the orthant of its
# own thresholds. (Posteriors are continuous, so whether an edge belongs to
# an orthant does not matter.)
#
# Some distribution of the effect meets every Go and every No-Go criterion
# at once exactly when a small linear program in the masses it puts on a
# few points is feasible. Move any mass down to the corner of the Go
# orthants that contain it, the point just above the componentwise largest
# of their thresholds (or far below everything when it lies in none). The
# mass stays in those Go orthants, and it leaves No-Go orthants but never
# enters one, since orthants are closed upwards. So Go probabilities stay,
# No-Go ones can only grow, and only the grid of Go thresholds matters:
# masses w >= 0 summing to 1 on its points (and one point below all) with
#   sum of w over the points in U_j >= p_j   for every Go criterion j,
#   sum of w over the points in V_k <= 1 - q_k   for every No-Go criterion k.
#
# One endpoint. The grid is a chain and the program has a closed form: Go
# and No-Go can hold at once unless some pair excludes each other, a Go
# criterion with threshold g and a No-Go criterion with threshold n, n no
# better than g, and p + q > 1. (Then P(effect better than g) >= p and
# P(effect not better than n) >= q would need p + q <= 1, the two events
# being disjoint. Without such a pair, the distribution function
# F(x) = max{q_k : n_k <= x} on the better scale, with the rest of the mass
# above every threshold, meets all criteria: F(g_j) <= 1 - p_j because every
# No-Go threshold at or below g_j has q_k <= 1 - p_j.) Two ways to collide:
# a No-Go threshold better than a Go threshold, where a posterior sure that
# the effect lies between them meets both, and thresholds in the right
# order with probabilities that add to at most 1, where a diffuse posterior
# meets both, for example Go P(delta > 0.1) >= 0.3 against No-Go
# P(delta <= 0.1) >= 0.3 with P(delta > 0.1) = 0.5.
#
# Two endpoints. With one Go criterion the same holds with "U inside V"
# (every endpoint that V names is named by U with a threshold at least as
# good) in place of "n no better than g". With several Go criteria pairs no
# longer decide: Go P(delta1 > 0) >= 0.8 and P(delta2 > 0) >= 0.8 with No-Go
# P(delta1 <= -1 or delta2 <= -1) >= 0.5 exclude each other although every
# pair can hold together, and the program finds that.
#
# The condition is over all distributions, so it holds for every prior,
# endpoint family and sample size: a rule found free of conflict never says
# Go and No-Go to the same data. A rule found to conflict can; whether a
# design's posteriors ever do, and how often, its operating characteristics
# show (p_conflict).

# NULL when Go and No-Go exclude each other; otherwise the criteria (as in
# rule_criteria()) with `witness`, the probability of each criterion's event
# under a distribution that meets all of them with the largest margin.
rule_conflict <- function(rule) {
  if (is.null(rule$no_go)) return(NULL)
  crit <- rule_criteria(rule)
  thresholds <- better_scale_thresholds(rule, crit)
  go <- crit$kind == "go"
  points <- go_corner_points(thresholds[go, , drop = FALSE])
  inside <- t(apply(thresholds, 1, function(corner) {
    rowSums(points >= rep(corner, each = nrow(points))) == ncol(points)
  }))
  program <- widest_margin(inside, go, crit$prob)
  # A margin below 0 means that some criterion fails for every distribution;
  # one within rounding of 0 is taken as a possible conflict.
  if (program$margin < -1e-6) return(NULL)
  crit$witness <- ifelse(go, program$prob_inside, 1 - program$prob_inside)
  crit
}

# Thresholds with effects negated where lower is better, one row per
# criterion and one column per endpoint; no requirement on an endpoint is
# -Inf, the threshold every effect exceeds.
better_scale_thresholds <- function(rule, crit) {
  sign <- ifelse(rule$direction == "higher", 1, -1)
  theta <- if (rule$endpoints == 1L) matrix(crit$theta) else cbind(crit$theta1, crit$theta2)
  theta <- theta * rep(sign, each = nrow(theta))
  theta[is.na(theta)] <- -Inf
  theta
}

# The grid of Go thresholds on every endpoint, with -Inf (no threshold
# exceeded) on each; a point at level a stands for the effect just above a,
# so it lies in an orthant exactly when it is at or above its corner.
go_corner_points <- function(go_thresholds) {
  levels <- lapply(seq_len(ncol(go_thresholds)), function(i) unique(c(-Inf, go_thresholds[, i])))
  as.matrix(expand.grid(levels))
}

# The masses on the points that meet every criterion with the widest margin
# t: maximise t subject to P(U_j) - p_j >= t and (1 - q_k) - P(V_k) >= t.
# The program works with s = t + 1 >= 0, the margin lying in [-1, 1].
widest_margin <- function(inside, go, prob) {
  n_points <- ncol(inside)
  signed <- inside * ifelse(go, 1, -1)
  constraints <- rbind(cbind(signed, -1), c(rep(1, n_points), 0))
  rhs <- c(ifelse(go, prob - 1, -(2 - prob)), 1)
  solution <- lpSolve::lp("max", c(rep(0, n_points), 1), constraints,
                          c(rep(">=", length(go)), "="), rhs)
  mass <- solution$solution[seq_len(n_points)]
  list(margin = solution$solution[n_points + 1] - 1, prob_inside = drop(inside %*% mass))
}

# The rule, after a warning when its Go and No-Go can hold at once.
warn_rule_conflict <- function(rule) {
  conflict <- rule_conflict(rule)
  if (!is.null(conflict)) warn(conflict_message(rule, conflict), "conflict")
  rule
}

# The warning text for a rule whose Go and No-Go can hold at once: the
# colliding criteria, a distribution that meets them all, and how to keep
# the two decisions apart.
conflict_message <- function(rule, conflict) {
  events <- mapply(criterion_event, conflict$kind, conflict$index, MoreArgs = list(rule = rule))
  criteria <- function(kind) {
    mine <- conflict$kind == kind
    paste(sprintf("%s >= %s", events[mine], format_number(conflict$prob[mine])),
          collapse = " and ")
  }
  witness <- unique(sprintf("%s = %s", events, format_number(signif(conflict$witness, 3))))
  apart <- if (rule$endpoints == 1L) {
    "a Go threshold is at least as good as a No-Go threshold"
  } else {
    "a Go criterion is at least as demanding as a No-Go criterion on every endpoint that the No-Go criterion names"
  }
  paste0("Go and No-Go can hold at once: a posterior with ", and_list(witness),
         " meets Go (", criteria("go"), ") and No-Go (", criteria("no_go"), "). ",
         "Such data are judged Consider. Go and No-Go exclude each other when ", apart,
         " and their required probabilities add to more than 1.")
}

# "a", "a and b", "a, b and c".
and_list <- function(x) {
  if (length(x) < 2) return(x)
  paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}
