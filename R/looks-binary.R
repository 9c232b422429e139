# Exact operating characteristics of binary designs with several looks.
#
# A trial is looked at after n_t[k] treated (and n_c[k] control) patients,
# k = 1 .. K, the last look being the final analysis. At every look two
# sets of outcomes are known: where the efficacy rule holds and where the
# futility rule holds (as logical matrices over treatment counts 0 .. n_t[k]
# by control counts 0 .. n_c[k], one column for a single arm). Before the
# final look a trial stops for efficacy where only the efficacy rule holds,
# for futility where only the futility rule holds, and goes on where
# neither or both hold (as the final analysis says Consider when Go and
# No-Go both hold). At the final look the rules are the design's Go and
# No-Go criteria.
#
# The probability of every path is never enumerated. Instead the
# distribution of the counts among the trials still running is carried
# forward from look to look: at look k the trials that stop are taken out,
# and the counts of the others grow by the binomial numbers of responders
# among the patients added before look k + 1, a convolution along each arm.

# A design with other sample sizes (the same rule, priors and ref_c): the
# analysis at a look.
design_at_look <- function(design, n_t, n_c) {
  design$n_t <- as.integer(n_t)
  design$n_c <- if (design$two_arm) as.integer(n_c) else 0L
  design
}

# Where a set of criteria (rows of rule_criteria(), all of one kind) holds,
# as a logical matrix [x_t + 1, x_c + 1], from its boundary. `up` for a set
# that holds from a treatment count upwards. No criteria: never.
criteria_set_binary <- function(design, crit, up) {
  columns <- if (design$two_arm) design$n_c + 1L else 1L
  if (nrow(crit) == 0) return(matrix(FALSE, design$n_t + 1L, columns))
  bound <- walk_criteria(design, crit, up)
  x_t <- 0:design$n_t
  if (up) outer(x_t, bound, `>=`) else outer(x_t, bound, `<=`)
}

# Where the Go and where the No-Go criteria of a rule hold at a design's
# sizes; a rule without No-Go criteria says No-Go wherever Go fails.
rule_sets_binary <- function(design, rule = design$rule) {
  crit <- rule_criteria(rule)
  higher <- rule$direction == "higher"
  go <- criteria_set_binary(design, crit[crit$kind == "go", ], higher)
  no_go <- if (is.null(rule$no_go)) !go else {
    criteria_set_binary(design, crit[crit$kind == "no_go", ], !higher)
  }
  list(go = go, no_go = no_go)
}

# Where the predictive probability that the final design says Go lies below
# `threshold`, for every outcome at sizes (m_t, m_c).
ppos_set_binary <- function(final, m_t, m_c, threshold) {
  go <- binary_go_interval(walked_boundaries(final), final$n_t)
  binary_ppos_table(final, go, m_t, if (final$two_arm) m_c else 0L) < threshold
}

# Exact stopping and decision probabilities of a design with K looks, for
# each truth (p_t[s], p_c[s]; p_c NULL for a single arm). `n_t`, `n_c` are
# the cumulative sizes at the looks (n_c NULL for a single arm); `sets`
# holds per look the list(efficacy, futility) of logical matrices, the last
# being the final analysis's Go and No-Go sets. Returns matrices with one
# row per truth: `efficacy` and `futility` (stops at looks 1 .. K - 1),
# `reach` (P(the trial is still running at look k), k = 1 .. K) and
# `final` (go, consider, no_go, conflict at the final look).
looks_probs_binary <- function(n_t, n_c, sets, p_t, p_c = NULL) {
  if (is.null(p_c)) {
    return(looks_probs_single(n_t, sets, p_t))
  }
  per_truth <- lapply(seq_along(p_t), function(s) {
    looks_probs_two_arm(n_t, n_c, sets, p_t[s], p_c[s])
  })
  lapply(stats::setNames(nm = names(per_truth[[1]])), function(part) {
    do.call(rbind, lapply(per_truth, `[[`, part))
  })
}

# The sets of one look as stops: for efficacy where only the efficacy rule
# holds, for futility where only the futility rule holds; the trial goes
# on elsewhere, a conflict being where both hold.
look_stops <- function(set) {
  efficacy <- set$efficacy & !set$futility
  futility <- set$futility & !set$efficacy
  list(efficacy = efficacy, futility = futility, conflict = set$efficacy & set$futility,
       go_on = !(efficacy | futility))
}

# Band matrix of r more patients on an arm: entry [x + y + 1, x + 1] is the
# binomial probability of y responders among them, for x = 0 .. n.
growth_matrix <- function(n, r, p) {
  control_transition(matrix(stats::dbinom(0:r, r, p)), n + r, n)
}

looks_probs_two_arm <- function(n_t, n_c, sets, p_t, p_c) {
  looks <- length(n_t)
  mass <- outer(stats::dbinom(0:n_t[1], n_t[1], p_t), stats::dbinom(0:n_c[1], n_c[1], p_c))
  efficacy <- futility <- numeric(looks - 1)
  reach <- numeric(looks)
  for (k in seq_len(looks)) {
    stops <- look_stops(sets[[k]])
    reach[k] <- sum(mass)
    if (k == looks) break
    efficacy[k] <- sum(mass[stops$efficacy])
    futility[k] <- sum(mass[stops$futility])
    mass[!stops$go_on] <- 0
    mass <- growth_matrix(n_t[k], n_t[k + 1] - n_t[k], p_t) %*% mass %*%
      t(growth_matrix(n_c[k], n_c[k + 1] - n_c[k], p_c))
  }
  final <- c(go = sum(mass[stops$efficacy]), consider = sum(mass[stops$go_on]),
             no_go = sum(mass[stops$futility]), conflict = sum(mass[stops$conflict]))
  list(efficacy = rbind(efficacy), futility = rbind(futility), reach = rbind(reach),
       final = rbind(final))
}

# A single arm, all truths at once: the running mass has one column per
# truth.
looks_probs_single <- function(n_t, sets, p_t) {
  looks <- length(n_t)
  truths <- length(p_t)
  mass <- matrix(stats::dbinom(0:n_t[1], n_t[1], rep(p_t, each = n_t[1] + 1)), n_t[1] + 1)
  efficacy <- futility <- matrix(0, truths, looks - 1)
  reach <- matrix(0, truths, looks)
  for (k in seq_len(looks)) {
    stops <- lapply(look_stops(sets[[k]]), as.vector)
    reach[, k] <- colSums(mass)
    if (k == looks) break
    efficacy[, k] <- colSums(mass[stops$efficacy, , drop = FALSE])
    futility[, k] <- colSums(mass[stops$futility, , drop = FALSE])
    mass[!stops$go_on, ] <- 0
    mass <- grow_counts(mass, n_t[k + 1] - n_t[k], p_t)
  }
  final <- cbind(go = colSums(mass[stops$efficacy, , drop = FALSE]),
                 consider = colSums(mass[stops$go_on, , drop = FALSE]),
                 no_go = colSums(mass[stops$futility, , drop = FALSE]),
                 conflict = colSums(mass[stops$conflict, , drop = FALSE]))
  list(efficacy = efficacy, futility = futility, reach = reach, final = final)
}

# Counts 0 .. n (rows) of one arm under each truth (columns) after r more
# patients: each count x moves to x + y with the binomial probability of y.
grow_counts <- function(mass, r, p) {
  n <- nrow(mass) - 1L
  grown <- matrix(0, n + r + 1L, ncol(mass))
  for (y in 0:r) {
    rows <- y + seq_len(n + 1L)
    grown[rows, ] <- grown[rows, ] + mass * rep(stats::dbinom(y, r, p), each = n + 1L)
  }
  grown
}
