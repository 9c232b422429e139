# The binary family: one binary endpoint, response rates with beta priors.
# Its designs, priors, posteriors and decisions live here; its decision
# boundaries, on which its exact operating characteristics, predictive
# probabilities and sample-size search rest, in
# design-family-binary-boundary.R.

# ---- designs --------------------------------------------------------------

#' @rdname design
#' @order 1
#' @export
design_binary <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                          label = NULL, ...) {
  check_call(...)
  design <- new_design("binary", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
  # A rule in counts must fit the sizes.
  if (inherits(design$rule, "corvantelis_count_rule")) {
    count_boundaries(design$rule, design$n_t, design$n_c, design$two_arm)
  }
  design
}

family_title.corvantelis_design_binary <- function(design) "binary"

default_prior.corvantelis_design_binary <- function(design) c(1, 1)

as_prior.corvantelis_design_binary <- function(design, x, arg) {
  if (inherits(x, "corvantelis_mix")) {
    return(check_mix(x, arg, "corvantelis_mix_beta", "c(a, b) of a beta prior or a beta mixture"))
  }
  x <- check_prior_vector(x, arg, 2, "c(a, b) of a beta prior")
  beta_prior(x[1], x[2])
}

check_reference.corvantelis_design_binary <- function(design, ref_c, rule) {
  check_scalar(ref_c, "ref_c", lower = 0, upper = 1)
}

reference_noun.corvantelis_design_binary <- function(design) "response rate"

# ---- prior and posterior: beta --------------------------------------------

# A beta prior of a response rate. Its posterior after x responders of n
# patients is a beta again, with one pair of shapes per data set.
beta_prior <- function(a, b) new_prior("beta", list(a = a, b = b))

prior_text.corvantelis_prior_beta <- function(prior) {
  sprintf("Beta(%s, %s)", format_number(prior$a), format_number(prior$b))
}

update_prior.corvantelis_prior_beta <- function(prior, x, n) {
  new_posterior("beta", list(a = prior$a + x, b = prior$b + n - x))
}

# Against a fixed control rate, the beta distribution function. A lower
# tail of a difference is the upper tail of the swapped difference, so that
# small probabilities keep their digits.
posterior_tail.corvantelis_posterior_beta <- function(post, control, theta, upper, rule) {
  if (inherits(control, "corvantelis_posterior_mix")) {
    return(mix_posterior_tail(post, control, theta, upper, rule))
  }
  if (is.numeric(control)) {
    return(stats::pbeta(control + theta, post$a, post$b, lower.tail = !upper))
  }
  if (upper) {
    beta_difference_upper(theta, post$a, post$b, control$a, control$b)
  } else {
    beta_difference_upper(-theta, control$a, control$b, post$a, post$b)
  }
}

predictive_pmf.corvantelis_posterior_beta <- function(post, r) beta_binomial_pmf(r, post$a, post$b)

# ---- prior and posterior: beta mixture ------------------------------------

# A beta mixture (mix_beta(), map_binary(), robustify()): its posterior
# after x of n responders is a beta mixture per data set, each component
# updated as a single beta prior and reweighed by its beta-binomial
# marginal likelihood (mix-beta.R); its probabilities are the weighted sums
# over components of the single posteriors' (mix.R).
prior_text.corvantelis_mix_beta <- function(prior) {
  mix_prior_text(prior, sprintf("Beta(%s, %s)", format_number(prior$a), format_number(prior$b)))
}

update_prior.corvantelis_mix_beta <- function(prior, x, n) {
  rows <- beta_mix_rows(prior, x, n)
  new_mix_posterior(rows$weight, lapply(seq_len(ncol(rows$weight)), function(k) {
    new_posterior("beta", list(a = rows$a[, k], b = rows$b[, k]))
  }))
}

# Beta-binomial probabilities of 0..r responders, one column per posterior.
beta_binomial_pmf <- function(r, alpha, beta) {
  y <- 0:r
  lp <- outer(y, seq_along(alpha), function(y, i) {
    lchoose(r, y) + lbeta(alpha[i] + y, beta[i] + r - y) - lbeta(alpha[i], beta[i])
  })
  exp(lp)
}

# pbetadiff() for arguments already checked and of one length (theta may be
# a single value): the routine itself, without the checks, which would cost
# as much as the integration along a decision boundary.
beta_difference_upper <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  .Call(`_Corvantelis_cpp_pbetadiff_upper`, rep_len(as.double(theta), length(alpha_t)),
        as.double(alpha_t), as.double(beta_t), as.double(alpha_c), as.double(beta_c))
}

# ---- decisions ------------------------------------------------------------

#' @rdname decide
#' @order 1
#' @export
decide_binary <- function(rule, x_t, n_t, x_c = NULL, n_c = NULL, prior_t = NULL,
                          prior_c = NULL, ref_c = NULL, ...) {
  check_call(...)
  a <- analysis_settings(rule, "binary", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(x_t = x_t, n_t = n_t), list(x_c = x_c, n_c = n_c),
                   list(x = check_whole, n = check_whole))
  check_responders(data, a$two_arm)
  if (inherits(a$rule, "corvantelis_count_rule")) return(decide_counts(a, data))
  decide_complete(a, data, function(d) {
    criterion_probs(a$rule, binary_posterior(a, d), length(d$x_t))
  })
}

#' @export
decide.corvantelis_design_binary <- function(design, ...) {
  call_family(decide_binary, design, with_design_sizes(design, list(...)))
}

# Responders cannot outnumber patients.
check_responders <- function(data, two_arm) {
  for (arm in if (two_arm) c("t", "c") else "t") {
    x <- data[[paste0("x_", arm)]]
    n <- data[[paste0("n_", arm)]]
    over <- which(x > n)
    if (length(over) > 0) {
      stop_arg(paste0("x_", arm), "must not exceed `n_", arm, "`; data set ", over[1], " has ",
               x[over[1]], " of ", n[over[1]], ".")
    }
  }
}

# The posteriors of both arms (see criterion_probs()) from responders and
# patients (x_t, n_t, x_c, n_c).
binary_posterior <- function(a, data) {
  list(t = update_prior(a$prior_t, data$x_t, data$n_t),
       control = if (a$two_arm) update_prior(a$prior_c, data$x_c, data$n_c) else a$ref_c)
}

# ---- exact operating characteristics --------------------------------------

#' Exact operating characteristics of a binary design
#'
#' For a design from [design_binary()], `oc_binary()` gives the probability
#' of Go, Consider and No-Go under every assumed pair of true response
#' rates, exactly: no simulation and no Monte Carlo error.
#'
#' The decision depends on the data only through the numbers of responders,
#' and for a fixed number of control responders it is monotone in the number
#' of treatment responders: more responders make every posterior probability
#' of a higher rate larger. So the rule is evaluated once, along its
#' decision boundary: for each possible control count, the critical
#' treatment counts at which each criterion starts (or stops) to hold. The
#' boundary moves in one direction as the control count grows, so it is
#' traced in about `n_t + n_c` evaluations of each criterion instead of
#' `(n_t + 1) (n_c + 1)`. Each truth then costs only binomial sums over the
#' control counts. [boundary_binary()] returns the boundary itself.
#'
#' This holds with any prior, mixtures included ([mix_beta()],
#' [map_binary()], [robustify()]): the posterior is the prior times
#' \eqn{\pi^x (1 - \pi)^{n - x}}, and one more responder multiplies it by
#' \eqn{\pi / (1 - \pi)}, which increases with \eqn{\pi}; so the posterior
#' of a response rate is stochastically increasing in its responders
#' (monotone likelihood ratio), and the OC stay exact. Under a mixture each
#' criterion costs (components on treatment) x (components on control)
#' single integrations.
#'
#' @param design A design from [design_binary()].
#' @param p_t True response rates on treatment, one per scenario.
#' @param p_c True response rates on control (two-arm designs), recycled with
#'   `p_t`.
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return A data frame of class `corvantelis_oc`, one row per scenario:
#'   `design` (its label), `p_t`, `p_c` (two-arm), `effect` (the true
#'   difference, treatment minus control or minus `ref_c`), `p_go`,
#'   `p_consider`, `p_no_go` (summing to 1), `p_conflict` (Go and No-Go
#'   both held; part of `p_consider`), and the standard errors `se_go`,
#'   `se_consider`, `se_no_go`, which are `NA` because nothing is simulated.
#'   Print it for a report, [summary()] for a fuller one, [plot()] or
#'   [ggplot2::autoplot()] for the curves, and [rbind()] several designs'
#'   results to compare them.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design <- design_binary(rule, n_t = 40)
#' oc_binary(design, p_t = seq(0.2, 0.6, by = 0.1), p_c = 0.2)
#' @export
oc_binary <- function(design, p_t, p_c = NULL, ...) {
  check_call(...)
  design <- check_design(design, "binary")
  check_truths_given(list(p_t = p_t))
  check_control_truth(design, p_c, "p_c")
  missing <- oc_with_missing(list(p_t = p_t, p_c = p_c), function(a) oc_binary(design, a$p_t, a$p_c))
  if (!is.null(missing)) return(missing)
  truth <- truth_frame(list(p_t = p_t, p_c = p_c), truth_arguments(design)$checks)
  control <- if (design$two_arm) truth$p_c else rep(design$ref_c, nrow(truth))
  # Each scenario's binomial tables take memory in proportion to the
  # design's size; the scenarios stream through in blocks.
  row_bytes <- 40 * (as.double(design$n_t) + design$n_c + 3) + 500
  check_block_memory(nrow(truth), row_bytes, oc_row_bytes, longest_arg(list(p_t = p_t, p_c = p_c)),
                     "design", "binomial tables of its n_t and n_c")
  bounds <- binary_boundaries(design)
  probs <- by_blocks(nrow(truth), row_bytes, function(rows) {
    binary_oc_probs(bounds, design$n_t, design$n_c, truth$p_t[rows], truth$p_c[rows])
  })
  new_oc(design, truth, data.frame(effect = truth$p_t - control), probs, NA_real_,
         panels = if (design$two_arm) "p_c" else character(0))
}

#' @export
oc.corvantelis_design_binary <- function(design, ...) call_family(oc_binary, design, list(...))

truth_arguments.corvantelis_design_binary <- function(design) {
  list(names = c("p_t", "p_c"), required = "p_t", control = "p_c",
       checks = list(p_t = check_probability, p_c = check_probability))
}

# P(lo <= X <= hi) for X ~ Binomial(n, p): one row per interval, one column
# per p. Intervals reaching n use the upper tail, so small probabilities
# keep their digits. The distribution functions come from `tables`
# (binomial_tables()), computed once for all the intervals of a design.
binomial_interval <- function(lo, hi, n, p, tables = binomial_tables(n, p)) {
  lo <- pmax(lo, 0)
  hi <- pmin(hi, n)
  # The rows of counts k in the tables; below -1 and above n the functions
  # are those at -1 and n.
  at <- function(table, k) table[pmin(pmax(k, -1), n) + 2, , drop = FALSE]
  probability <- at(tables$lower, hi) - at(tables$lower, lo - 1)
  reaching <- hi >= n
  probability[reaching, ] <- at(tables$upper, lo[reaching] - 1)
  probability[lo > hi, ] <- 0
  probability
}

# P(X <= k) (`lower`) and P(X > k) (`upper`) for X ~ Binomial(n, p[s]), in
# row k + 2 (k = -1 .. n) and column s.
binomial_tables <- function(n, p) {
  k <- matrix(-1:n, n + 2, length(p))
  p_m <- matrix(p, n + 2, length(p), byrow = TRUE)
  list(lower = stats::pbinom(k, n, p_m), upper = stats::pbinom(k, n, p_m, lower.tail = FALSE))
}

# Exact decision probabilities for each truth (p_t[s], p_c[s]): binomial
# sums over the control counts of the treatment-count intervals. A single
# arm (p_c NULL) has one "control count" of weight 1.
binary_oc_probs <- function(bounds, n_t, n_c, p_t, p_c) {
  if (length(p_t) == 0) return(no_decisions())
  weight <- if (is.null(p_c)) {
    matrix(1, 1, length(p_t))
  } else {
    matrix(stats::dbinom(0:n_c, n_c, rep(p_c, each = n_c + 1)), n_c + 1)
  }
  intervals <- outcome_intervals(bounds, n_t)
  tables <- binomial_tables(n_t, p_t)
  sums <- vapply(intervals, function(range) {
    colSums(weight * binomial_interval(range[[1]], range[[2]], n_t, p_t, tables))
  }, numeric(length(p_t)))
  sums <- matrix(sums, length(p_t))
  colnames(sums) <- names(intervals)
  cbind(go = sums[, "go"], consider = sums[, "neither"] + sums[, "conflict"],
        no_go = sums[, "no_go"], conflict = sums[, "conflict"])
}

# ---- predictive probability of success ------------------------------------

#' @rdname ppos
#' @order 1
#' @export
ppos_binary <- function(design, x_t, n_t, x_c = NULL, n_c = NULL, ...) {
  check_call(...)
  design <- final_design(design, "binary")
  data <- arm_data(design, list(x_t = x_t, n_t = n_t), list(x_c = x_c, n_c = n_c),
                   list(x = check_whole, n = check_whole))
  check_responders(data, design$two_arm)
  check_interim_size(data$n_t, design$n_t, "n_t")
  if (design$two_arm) check_interim_size(data$n_c, design$n_c, "n_c")
  per_scenario(data, function(d) {
    # A number per pair of sizes (n_c is at most the design's): fast on
    # millions of data sets, where text keys are not.
    keys <- if (design$two_arm) d$n_t * (design$n_c + 1) + d$n_c else d$n_t
    # One size at a time holds its predictive distributions and tables,
    # with the temporaries of their construction.
    first <- !duplicated(keys)
    m_c <- if (design$two_arm) d$n_c[first] else 0
    r_t <- design$n_t - d$n_t[first]
    r_c <- design$n_c - m_c
    check_memory(8 * 20 * max(0, (r_t + 1) * (d$n_t[first] + 1) +
                                   (d$n_t[first] + 1) * (design$n_c + 1) +
                                   (r_c + 1) * (m_c + 1) + (design$n_c + 1) * (m_c + 1)),
                 "design", "predictive tables of its sizes")
    go <- binary_go_interval(binary_boundaries(design), design$n_t)
    result <- numeric(length(d$x_t))
    # One table per interim size: every outcome at that size at once.
    for (key in unique(keys)) {
      rows <- which(keys == key)
      m_t <- d$n_t[rows[1]]
      m_c <- if (design$two_arm) d$n_c[rows[1]] else 0
      table <- binary_ppos_table(design, go, m_t, m_c)
      result[rows] <- table[cbind(d$x_t[rows] + 1, if (design$two_arm) d$x_c[rows] + 1 else 1)]
    }
    result
  })
}

#' @export
ppos.corvantelis_design_binary <- function(design, ...) call_family(ppos_binary, design, list(...))

# The final treatment counts that decide Go, one interval per final control
# count (a single one for a single arm).
binary_go_interval <- function(bounds, n_t) outcome_intervals(bounds, n_t)$go

# P(a + Y in [lo_k, hi_k]) for a = 0..m (rows) and every interval k
# (columns); column j of `pmf` is the distribution of Y over 0..r given
# a = j - 1, or its only column serves every a.
interval_prob <- function(pmf, lo, hi, m) {
  r <- nrow(pmf) - 1
  cdf <- rbind(0, apply(pmf, 2, cumsum))
  a <- rep(0:m, times = length(lo))
  column <- if (ncol(pmf) == 1) rep(1, length(a)) else a + 1
  upper <- pmin(pmax(rep(hi, each = m + 1) - a, -1), r)
  lower <- pmin(pmax(rep(lo, each = m + 1) - a - 1, -1), r)
  p <- cdf[cbind(upper + 2, column)] - cdf[cbind(lower + 2, column)]
  matrix(pmax(p, 0), m + 1, length(lo))
}

# Band matrix of the control arm: entry [x, a] is the probability that a
# interim responders become x final responders (column a + 1 of `pmf` the
# distribution of the r responders still to come).
control_transition <- function(pmf, n_c, m_c) {
  r <- nrow(pmf) - 1
  w <- matrix(0, n_c + 1, m_c + 1)
  for (a in 0:m_c) w[a + 0:r + 1, a + 1] <- pmf[, if (ncol(pmf) == 1) 1 else a + 1]
  w
}

# PPoS of every interim outcome at sizes (m_t, m_c): rows x_t = 0..m_t,
# columns x_c = 0..m_c (one column for a single arm).
binary_ppos_table <- function(design, go, m_t, m_c) {
  r_t <- design$n_t - m_t
  x_t <- 0:m_t
  pmf_t <- predictive_pmf(update_prior(design$prior_t, x_t, m_t), r_t)
  by_final_control <- interval_prob(pmf_t, go[[1]], go[[2]], m_t)
  if (!design$two_arm) return(by_final_control)
  x_c <- 0:m_c
  pmf_c <- predictive_pmf(update_prior(design$prior_c, x_c, m_c), design$n_c - m_c)
  pmin(by_final_control %*% control_transition(pmf_c, design$n_c, m_c), 1)
}

# ---- interim look (its OC: design-family-binary-looks.R) ------------------

interim_look.corvantelis_design_binary <- function(design, n_t, n_c, events, time) {
  count_interim_look(design, n_t, n_c, events, time)
}

interim_arguments.corvantelis_design_binary <- function(design, look, args) {
  count_interim_arguments(design, look, args)
}

# ---- sample size: exact search --------------------------------------------

# Every n_t of the range, exactly (see sample_size()).
size_search.corvantelis_design_binary <- function(design, targets, truth, n_range, sizes,
                                                  tolerance, n_sim, max_sim, confidence) {
  tolerance <- check_scalar(tolerance, "tolerance", lower = 0, upper = 1)
  list(result = exact_search(design, targets, truth, n_range, sizes, tolerance),
       method = "exact", confidence = confidence)
}

exact_search <- function(design, targets, truth, n_range, sizes, tolerance) {
  # The binomial tables of the largest size, for every target's truth.
  largest <- sizes(n_range[2])
  check_memory(length(targets) * (40 * (as.double(largest$n_t) + largest$n_c + 3) + 500),
               "design", sprintf("binomial tables of n_t up to %s", format(n_range[2])))
  previous <- NULL
  rows <- lapply(n_range[1]:n_range[2], function(n) {
    sized <- sizes(n)
    evaluations <- 0
    # Narrow the bounds (widen the window) until every target is decided.
    for (level in c(tolerance * 10^-(0:3 * 2), 0)) {
      bounds <- binary_target_bounds(sized, targets, truth, level, previous)
      evaluations <- evaluations + bounds$boundary$evaluations
      met <- target_met(targets, bounds$lower, bounds$upper)
      if (!anyNA(met)) break
    }
    previous <<- bounds$boundary
    list(n_t = sized$n_t, n_c = sized$n_c, lower = bounds$lower, upper = bounds$upper, met = met,
         evaluations = evaluations)
  })
  result <- exact_scan(rows, targets)
  result$evaluations <- stats::setNames(vapply(rows, `[[`, 0, "evaluations"),
                                        vapply(rows, `[[`, 0L, "n_t"))
  result
}

# The result of an exact search from its rows, one per n_t: sizes, bounds
# of the target probabilities and whether each target is met.
exact_scan <- function(rows, targets) {
  column <- function(name) unlist(lapply(rows, `[[`, name))
  each <- length(targets)
  table <- target_rows(list(n_t = rep(column("n_t"), each = each),
                            n_c = rep(column("n_c"), each = each)),
                       rep(targets, length(rows)), column("lower"), column("lower"),
                       column("upper"), column("met"))
  meets <- as.vector(tapply(table$met, table$n_t, all))
  n <- sort(unique(table$n_t))
  first <- which(meets)[1]
  last_miss <- utils::tail(which(!meets), 1)
  stable <- if (length(last_miss) == 0) n[1] else if (last_miss < length(n)) n[last_miss + 1]
            else NA_integer_
  list(n_t = if (is.na(first)) NA_integer_ else n[first], table = table,
       all_larger_meet = !is.na(first) && all(meets[first:length(meets)]),
       n_stable = stable)
}

# Bounds on the target probabilities of a binary design: the sums over the
# control outcomes that carry all but `tolerance` of the probability under
# every target truth (lower) and those plus the probability left out
# (upper). tolerance = 0 takes every outcome: the exact OC. `previous` is
# the boundary found for the next smaller design (or NULL); the boundary
# found here is returned for the next one.
binary_target_bounds <- function(design, targets, truth, tolerance, previous = NULL) {
  outcomes <- unique(vapply(targets, `[[`, "", "outcome"))
  p_t <- truth$args$p_t[truth$index]
  if (design$two_arm) {
    p_c <- truth$args$p_c[truth$index]
    n_c <- design$n_c
    lo <- min(stats::qbinom(tolerance / 2, n_c, p_c))
    hi <- max(stats::qbinom(tolerance / 2, n_c, p_c, lower.tail = FALSE))
    x_c <- lo:hi
    left_out <- 1 - (stats::pbinom(hi, n_c, p_c) - stats::pbinom(lo - 1, n_c, p_c))
    weight <- matrix(stats::dbinom(x_c, n_c, rep(p_c, each = length(x_c))), length(x_c))
  } else {
    x_c <- NA_integer_
    left_out <- rep(0, length(p_t))
    weight <- matrix(1, 1, length(p_t))
  }
  bounds <- window_boundaries(design, x_c, needs_no_go = any(outcomes != "go"), previous)
  intervals <- outcome_intervals(bounds, design$n_t)
  tables <- binomial_tables(design$n_t, p_t)
  sum_of <- function(ranges) {
    colSums(weight * Reduce(`+`, lapply(ranges, function(range) {
      binomial_interval(range[[1]], range[[2]], design$n_t, p_t, tables)
    })))
  }
  lower <- vapply(seq_along(targets), function(k) {
    ranges <- switch(targets[[k]]$outcome, go = intervals["go"], no_go = intervals["no_go"],
                     consider = intervals[c("neither", "conflict")])
    sum_of(ranges)[k]
  }, 0)
  list(lower = lower, upper = pmin(1, lower + pmax(left_out, 0)), boundary = bounds)
}
