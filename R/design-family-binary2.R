# The two-binary-endpoint family: every patient has two binary endpoints
# (efficacy and toxicity, say), counted in the four joint cells (no, no),
# (no, yes), (yes, no), (yes, yes), with Dirichlet priors; rules on both
# differences of response rates at once, whose joint posterior
# probabilities are Monte Carlo estimates.

# ---- designs --------------------------------------------------------------

#' @rdname design
#' @order 4
#' @param n_mc Number of posterior draws per analysis (two binary
#'   endpoints): the joint posterior probabilities are Monte Carlo estimates,
#'   with a standard error of at most \eqn{0.5/\sqrt{n_{mc}}}{0.5 / sqrt(n_mc)}.
#' @export
design_binary2 <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                           n_mc = 4000, label = NULL, ...) {
  check_call(...)
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  new_design("binary2", rule, n_t, n_c, prior_t, prior_c, ref_c, label, n_mc = n_mc)
}

family_title.corvantelis_design_binary2 <- function(design) "two-binary-endpoint"

rule_endpoints.corvantelis_design_binary2 <- function(design) 2L

default_prior.corvantelis_design_binary2 <- function(design) rep(0.5, 4)

as_prior.corvantelis_design_binary2 <- function(design, x, arg) {
  dirichlet_prior(check_prior_vector(x, arg, 4, "4 Dirichlet parameters"))
}

check_reference.corvantelis_design_binary2 <- function(design, ref_c, rule) {
  check_endpoint_pair(ref_c, "ref_c", check_probability)
}

reference_noun.corvantelis_design_binary2 <- function(design) "response rates"

design_lines.corvantelis_design_binary2 <- function(design) {
  c(Posterior = sprintf("%d Monte Carlo draws per analysis", design$n_mc))
}

# ---- prior and posterior: Dirichlet ---------------------------------------

# A Dirichlet prior of the four cell probabilities. Its posterior after the
# cell counts is a Dirichlet again, one per data set, held as the distinct
# parameter rows (`alpha`) and, for every data set, the number of its row
# (`row`): a posterior is drawn once however often its data occur.
dirichlet_prior <- function(alpha) new_prior("dirichlet", list(alpha = alpha))

prior_text.corvantelis_prior_dirichlet <- function(prior) {
  sprintf("Dirichlet(%s)", paste(format_number(prior$alpha), collapse = ", "))
}

update_prior.corvantelis_prior_dirichlet <- function(prior, counts) {
  rows <- unique_rows(counts)
  new_posterior("dirichlet", list(alpha = sweep(rows$rows, 2, prior$alpha, `+`),
                                  row = rows$index))
}

# The distinct rows of a matrix and, for every row, the number of its
# distinct row.
unique_rows <- function(m) {
  m <- unclass(m)
  key <- do.call(paste, c(as.data.frame(m), sep = "\r"))
  first <- !duplicated(key)
  list(rows = m[first, , drop = FALSE], index = match(key, key[first]))
}

# Monte Carlo estimates from draws of both arms' Dirichlet posteriors
# (post_regions_binary2()), against the control's or fixed control rates.
posterior_regions.corvantelis_posterior_dirichlet <- function(post, control, theta_upper,
                                                              theta_lower, masks, draws) {
  fixed <- is.numeric(control)
  post_regions_binary2(post$alpha, if (!fixed) control$alpha, theta_upper, theta_lower,
                       regions = masks, n_mc = draws$n_mc, ref_c = if (fixed) control,
                       row_t = post$row, row_c = if (!fixed) control$row)
}

# ---- decisions ------------------------------------------------------------

#' @rdname decide
#' @order 4
#' @param counts_t,counts_c Observed counts of the four joint cells on
#'   treatment and on control: a vector of 4 or a matrix with 4 columns, one
#'   row per data set.
#' @param n_mc Number of Monte Carlo draws of the posterior.
#' @export
decide_binary2 <- function(rule, counts_t, counts_c = NULL, prior_t = NULL, prior_c = NULL,
                           ref_c = NULL, n_mc = 10000, ...) {
  check_call(...)
  a <- analysis_settings(rule, "binary2", prior_t, prior_c, ref_c)
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  cells <- function(x, arg) check_row_matrix(x, arg, 4, check_whole)
  data <- arm_data(a, list(counts_t = counts_t), list(counts_c = counts_c),
                   list(counts = cells))
  decide_complete(a, data, function(d) {
    post <- binary2_posterior(a, d$counts_t, d$counts_c, n_mc)
    region_criterion_probs(a$rule, post, nrow(d$counts_t))
  }, blocks = FALSE, row_bytes = 3000)
}

#' @export
decide.corvantelis_design_binary2 <- function(design, ...) {
  call_family(decide_binary2, design, list(...))
}

# The posteriors of both arms (see region_criterion_probs()) from their
# cell counts, with `n_mc` posterior draws.
binary2_posterior <- function(a, counts_t, counts_c, n_mc) {
  list(t = update_prior(a$prior_t, counts_t),
       control = if (a$two_arm) update_prior(a$prior_c, counts_c) else a$ref_c,
       draws = list(n_mc = n_mc))
}

# ---- simulated operating characteristics ----------------------------------

#' Simulated operating characteristics of a design with two binary endpoints
#'
#' For a design from [design_binary2()], `oc_binary2()` simulates `n_sim`
#' trials, analyses each with the design's Dirichlet priors and two-endpoint
#' rule, and counts the decisions. Each arm's four joint cell counts are
#' multinomial; they are drawn by inversion from three uniforms per arm and
#' trial (R's [runif()], treatment before control): the (no, no) count is
#' binomial, then (no, yes) given it, then (yes, no) given both
#' (`qbinom()`), and (yes, yes) takes the rest. The same uniforms serve
#' every scenario, so OC curves are smooth in the truth.
#'
#' The joint posterior probabilities of each simulated trial are Monte Carlo
#' estimates from the design's `n_mc` draws (see [post_regions_binary2()]),
#' made after all trials' outcomes have been drawn: every distinct posterior
#' is drawn once, and all trials share the same draws. Decisions of trials whose probabilities lie
#' within their Monte Carlo error of a threshold can go either way, which
#' blurs the OC slightly; raise `n_mc` in the design to sharpen it.
#' Results repeat exactly after [set.seed()]; long runs report progress
#' through \pkg{progressr}.
#'
#' @param design A design from [design_binary2()].
#' @param probs_t True cell probabilities on treatment, in the order
#'   (no, no), (no, yes), (yes, no), (yes, yes) of (response on endpoint 1,
#'   response on endpoint 2): a vector of 4 or a matrix with 4 columns, one
#'   row per scenario, each summing to 1. [binary2_cells()] builds them from
#'   response rates and a correlation.
#' @param probs_c The same on control (two-arm designs).
#' @param n_sim Number of simulated trials.
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return A data frame of class `corvantelis_oc` as for [oc_binary()], with
#'   the true response rates (`p1_t`, `p2_t`, ...) and correlations of each
#'   arm, the true differences `effect1` and `effect2`, and Monte Carlo
#'   standard errors.
#' @examples
#' rule <- decision_rule2(go_theta = c(0.1, 0.1), go_prob = 0.7,
#'                        no_go_theta = c(0.1, 0.1), no_go_prob = 0.8)
#' design <- design_binary2(rule, n_t = 40, n_mc = 1000)
#' set.seed(1)
#' oc_binary2(design, probs_t = binary2_cells(c(0.3, 0.5), 0.2),
#'            probs_c = binary2_cells(0.3, 0.2), n_sim = 100)
#' @export
oc_binary2 <- function(design, probs_t, probs_c = NULL, n_sim = 1000, ...) {
  check_call(...)
  design <- check_design(design, "binary2")
  check_truths_given(list(probs_t = probs_t))
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  check_control_truth(design, probs_c, "probs_c")
  missing <- oc_with_missing(list(probs_t = probs_t, probs_c = probs_c),
                             function(a) oc_binary2(design, a$probs_t, a$probs_c, n_sim),
                             truth_na_check(design))
  if (!is.null(missing)) return(missing)
  s <- binary2_scenarios(design, probs_t, probs_c)
  # Every trial is held at once: its posterior draws are shared.
  check_simulation_memory(n_sim, n_sim, nrow(s$args$probs_t),
                          longest_arg(list(probs_t = probs_t, probs_c = probs_c)), 4000)
  counts <- binary2_oc_counts(n_sim, design, s$args)
  new_oc(design, s$truth, s$effects, counts / n_sim, n_sim, panels = s$panels)
}

effect_axis_label.corvantelis_design_binary2 <- function(design, table = NULL) {
  sprintf("True difference on endpoint 1 (%s)", versus_text(design))
}

#' @export
oc.corvantelis_design_binary2 <- function(design, ...) call_family(oc_binary2, design, list(...))

# Cell probabilities, one row per scenario, NA allowed.
truth_na_check.corvantelis_design_binary2 <- function(design) {
  function(x, arg) {
    check_row_matrix(x, arg, 4, function(v, a) check_probability(v, a, allow_na = TRUE))
  }
}

# The cell probabilities are checked as a whole (binary2_scenarios()).
truth_arguments.corvantelis_design_binary2 <- function(design) {
  list(names = c("probs_t", "probs_c"), required = "probs_t", control = "probs_c")
}

# The truth of a two-binary-endpoint OC: the cell probabilities checked and
# recycled (`args`), their response rates and correlations (`truth`), the
# true differences and the panels of the plot.
binary2_scenarios <- function(design, probs_t, probs_c) {
  check_control_truth(design, probs_c, "probs_c")
  args <- list(probs_t = check_cells(probs_t, "probs_t"))
  if (design$two_arm) args$probs_c <- check_cells(probs_c, "probs_c")
  args <- recycle_scenarios(args)
  truth <- cell_truth(args$probs_t, "t")
  if (design$two_arm) {
    truth <- cbind(truth, cell_truth(args$probs_c, "c"))
    control <- as.matrix(truth[c("p1_c", "p2_c")])
  } else {
    control <- matrix(design$ref_c, nrow(args$probs_t), 2, byrow = TRUE)
  }
  list(args = args, truth = truth,
       effects = data.frame(effect1 = truth$p1_t - control[, 1],
                            effect2 = truth$p2_t - control[, 2]),
       panels = setdiff(c("effect2", names(truth)), c("p1_t", "p1_c")))
}

#' Joint cell probabilities of two binary endpoints
#'
#' The probabilities of the four joint cells (no, no), (no, yes),
#' (yes, no), (yes, yes) of two binary endpoints with response rates `p1`
#' and `p2` and correlation `cor` between the two response indicators:
#' P(yes, yes) = `p1 p2 + cor sqrt(p1 (1 - p1) p2 (1 - p2))`, the other
#' cells following from the margins.
#'
#' @param p1,p2 Response rates of endpoints 1 and 2 (recycled).
#' @param cor Correlation of the two responses; it must leave every cell
#'   probability non-negative.
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return A matrix with 4 columns, one row per element, for [oc_binary2()].
#' @examples
#' binary2_cells(p1 = c(0.3, 0.5), p2 = 0.2, cor = 0.3)
#' @export
binary2_cells <- function(p1, p2, cor = 0, ...) {
  check_call(...)
  check_probability(p1, "p1")
  check_probability(p2, "p2")
  check_number_vector(cor, "cor", lower = -1, upper = 1, what = "correlations in [-1, 1]")
  a <- recycle_scenarios(list(p1 = p1, p2 = p2, cor = cor))
  both <- a$p1 * a$p2 + a$cor * sqrt(a$p1 * (1 - a$p1) * a$p2 * (1 - a$p2))
  cells <- cbind("no/no" = 1 - a$p1 - a$p2 + both, "no/yes" = a$p2 - both,
                 "yes/no" = a$p1 - both, "yes/yes" = both)
  bad <- rowSums(cells < -1e-12) > 0
  if (any(bad)) {
    stop_arg("cor", "is impossible with these response rates; element ", which(bad)[1],
             " gives a negative cell probability.")
  }
  pmax(cells, 0)
}

check_cells <- function(x, arg) {
  x <- check_row_matrix(x, arg, 4, check_probability)
  off <- abs(rowSums(x) - 1) > 1e-8
  if (any(off)) stop_arg(arg, "must have rows summing to 1; row ", which(off)[1], " does not.")
  x
}

# Response rates and correlation of each arm, from its cell probabilities.
cell_truth <- function(cells, arm) {
  p1 <- cells[, 3] + cells[, 4]
  p2 <- cells[, 2] + cells[, 4]
  cor <- (cells[, 4] - p1 * p2) / sqrt(p1 * (1 - p1) * p2 * (1 - p2))
  columns <- list(p1, p2, ifelse(is.finite(cor), cor, NA_real_))
  names(columns) <- paste0(c("p1", "p2", "cor"), "_", arm)
  as.data.frame(columns)
}

# Decision counts per scenario of n_sim simulated trials. The outcomes of
# all trials come first (cheap); the joint posterior probabilities then come
# from one run of the posterior draws over every distinct outcome, which
# post_regions_binary2() splits into chunks of whole batches of draws.
binary2_oc_counts <- function(n_sim, design, truth) {
  arms <- if (design$two_arm) 2 else 1
  u <- matrix(stats::runif(3 * arms * n_sim), nrow = 3 * arms)
  scenario <- rep(seq_len(nrow(truth$probs_t)), each = n_sim)
  counts_t <- multinomial_by_inversion(u[1:3, , drop = FALSE], design$n_t,
                                       truth$probs_t[scenario, , drop = FALSE])
  counts_c <- if (design$two_arm) {
    multinomial_by_inversion(u[4:6, , drop = FALSE], design$n_c,
                             truth$probs_c[scenario, , drop = FALSE])
  }
  post <- binary2_posterior(design, counts_t, counts_c, design$n_mc)
  probs <- region_criterion_probs(design$rule, post, length(scenario))
  decision_counts(apply_rule(design$rule, probs), scenario)
}

# Four-cell multinomial counts of n patients from three uniforms (rows of
# u; columns recycled over the rows of cells): each cell's count is the
# binomial quantile of its uniform among the patients left, with the
# cell's share of the probability left.
multinomial_by_inversion <- function(u, n, cells) {
  counts <- matrix(0, nrow(cells), 4)
  left <- rep(n, nrow(cells))
  for (j in 1:3) {
    rest <- rowSums(cells[, j:4, drop = FALSE])
    share <- ifelse(rest > 0, pmin(1, cells[, j] / rest), 0)
    counts[, j] <- stats::qbinom(u[j, ], left, share)
    left <- left - counts[, j]
  }
  counts[, 4] <- left
  counts
}

# ---- predictive probability of success ------------------------------------

#' @rdname ppos
#' @order 4
#' @param counts_t,counts_c Cell counts so far (two binary endpoints): the
#'   four joint cells (no, no), (no, yes), (yes, no), (yes, yes) of
#'   (response on endpoint 1, response on endpoint 2), a vector of 4 or a
#'   matrix with 4 columns, one row per data set.
#' @param theta Two binary endpoints: thresholds on the final observed
#'   differences of response proportions (treatment minus control, or
#'   minus the design's `ref_c`), one value for both endpoints or two.
#' @param success Two binary endpoints: which final outcomes count as
#'   success, an outcome mask ([outcome_mask()]) on whether each final
#'   observed difference exceeds its threshold. By default each endpoint
#'   succeeds in its better direction: above `theta` when higher is better,
#'   not above it when lower is better.
#' @details `ppos_binary2()` judges the final analysis by its observed
#'   differences of proportions, not by the design's rule, whose joint
#'   posterior probabilities are Monte Carlo estimates: the predictive
#'   probability is then exact, from [pred_regions_binary2()]. The final
#'   difference on endpoint \eqn{e},
#'   \eqn{(a_t + X)/N_t - (a_c + Y)/N_c}{(a_t + X) / N_t - (a_c + Y) / N_c},
#'   exceeds \eqn{\theta_e}{theta_e} exactly when the difference of the
#'   proportions still to come, \eqn{X/m_t - Y/m_c}{X / m_t - Y / m_c},
#'   exceeds \eqn{(\theta_e - a_t/N_t + a_c/N_c)/f}{(theta_e - a_t / N_t +
#'   a_c / N_c) / f} when both arms have the same share \eqn{f} of their
#'   patients still to come, which two-arm data must therefore have.
#' @export
ppos_binary2 <- function(design, counts_t, counts_c = NULL, theta, success = NULL, ...) {
  check_call(...)
  design <- final_design(design, "binary2")
  cells <- function(x, arg) check_row_matrix(x, arg, 4, check_whole)
  data <- arm_data(design, list(counts_t = counts_t), list(counts_c = counts_c),
                   list(counts = cells))
  theta <- check_endpoint_pair(theta, "theta")
  success <- binary2_success_mask(design, success)
  per_scenario(data, function(d) {
    vapply(seq_len(nrow(d$counts_t)), function(i) {
      binary2_ppos(design, d$counts_t[i, ], if (design$two_arm) d$counts_c[i, ], theta, success)
    }, 0)
  })
}

#' @export
ppos.corvantelis_design_binary2 <- function(design, ...) {
  call_family(ppos_binary2, design, list(...))
}

# The outcome mask of success: given, or each endpoint in its better
# direction.
binary2_success_mask <- function(design, success) {
  directions <- design$rule$direction
  success <- success %||% outcome_mask(if (directions[1] == "higher") "success" else "failure",
                                       if (directions[2] == "higher") "success" else "failure")
  success <- check_regions(success, "success", outcome_labels())
  if (length(success) != 1) stop_arg("success", "must be one outcome mask.", class = "length")
  unname(success)
}

# PPoS of one data set of two binary endpoints (see ppos_binary2()).
binary2_ppos <- function(design, counts_t, counts_c, theta, success) {
  responders <- function(counts) c(counts[3] + counts[4], counts[2] + counts[4])
  seen_t <- sum(counts_t)
  if (seen_t > design$n_t) stop_arg("counts_t", "must not hold more than the design's ",
                                    design$n_t, " patients.")
  share <- (design$n_t - seen_t) / design$n_t
  now <- responders(counts_t) / design$n_t
  if (design$two_arm) {
    seen_c <- sum(counts_c)
    if (seen_c > design$n_c) stop_arg("counts_c", "must not hold more than the design's ",
                                      design$n_c, " patients.")
    if (abs((design$n_c - seen_c) / design$n_c - share) > 1e-12) {
      stop_arg("counts_c", "must leave the same share of the control arm to come as ",
               "`counts_t` leaves of the treatment arm.", class = "combination")
    }
    now <- now - responders(counts_c) / design$n_c
  } else {
    now <- now - design$ref_c
  }
  if (share == 0) {
    # Nothing left to observe: the outcome is known.
    bits <- 2L * (now <= theta)[1] + (now <= theta)[2]
    return(as.double(bitwAnd(success, 2L^bits) > 0))
  }
  future <- (theta - now) / share
  # The predictive tables of the patients still to come, as
  # pred_regions_binary2() holds them; the design's size makes them large.
  m_t <- design$n_t - seen_t
  m_c <- if (design$two_arm) design$n_c - seen_c else 0
  check_memory(8 * ((m_t + 1)^2 + if (design$two_arm) (m_c + 2)^2 + (m_c + 1)^2 else 0),
               "design", paste("predictive tables of the",
                               count_words(m_t + m_c, "patient"), "still to come"))
  if (design$two_arm) {
    pred_regions_binary2(design$prior_t$alpha + counts_t, design$prior_c$alpha + counts_c,
                         m_t = design$n_t - seen_t, m_c = design$n_c - seen_c, theta = future,
                         regions = success)[1, 1]
  } else {
    pred_regions_binary2(design$prior_t$alpha + counts_t, m_t = design$n_t - seen_t, theta = future,
                         regions = success, ref_c = c(0, 0))[1, 1]
  }
}

# ---- interim looks and their operating characteristics ------------------

interim_look.corvantelis_design_binary2 <- function(design, n_t, n_c, events, time) {
  count_interim_look(design, n_t, n_c, events, time)
}

# The success of a two-binary-endpoint trial, judged on its final observed
# differences (see ppos_binary2()). Both arms must keep the same share of
# their patients for after the interim.
interim_success.corvantelis_design_binary2 <- function(design, theta, success, look) {
  if (is.null(theta)) {
    stop_arg("theta", "must be given for two binary endpoints: the thresholds on the final ",
             "observed differences that count as success.", class = "combination")
  }
  theta <- check_endpoint_pair(theta, "theta")
  success <- binary2_success_mask(design, success)
  if (design$two_arm && as.double(design$n_t - look$n_t) * design$n_c !=
      as.double(design$n_c - look$n_c) * design$n_t) {
    stop_arg("n_c", "must leave the same share of the control arm for after the interim as ",
             "`n_t` leaves of the treatment arm.", class = "combination")
  }
  list(theta = theta, success = success)
}

futility_event.corvantelis_design_binary2 <- function(design) "success"

success_line.corvantelis_design_binary2 <- function(design, look) {
  outcome <- names(outcome_labels())[bitwAnd(look$success, 2L^(0:3)) > 0]
  sprintf("final observed differences beyond (%s): %s",
          paste(format_number(look$theta), collapse = ", "), paste(outcome, collapse = " or "))
}

# Success is the design's, not an argument.
interim_arguments.corvantelis_design_binary2 <- function(design, look, args) {
  args$theta <- look$theta
  args$success <- look$success
  args
}

# Cell counts of one data set, given as a vector of 4, are a row too.
interim_data.corvantelis_design_binary2 <- function(design, args) {
  lapply(args[setdiff(names(args), c("theta", "success"))], function(x) {
    if (!is.matrix(x) && length(x) == 4) matrix(x, ncol = 4) else x
  })
}

# Simulated: see binary2_looks_counts().
looks_oc.corvantelis_design_binary2 <- function(final, design, args, n_sim, n_mc) {
  args <- looks_truth(final, args)
  s <- binary2_scenarios(final, args$probs_t, args$probs_c)
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  check_simulation_memory(n_sim, n_sim, nrow(s$args$probs_t), longest_arg(args),
                          4000 * (length(design$looks) + 1))
  sums <- binary2_looks_counts(n_sim, design, s$args)
  looks <- seq_along(design$looks)
  list(truth = s$truth, effects = s$effects, panels = s$panels,
       efficacy = sums[, paste0("efficacy_", looks), drop = FALSE],
       futility = sums[, paste0("futility_", looks), drop = FALSE],
       final = sums[, c("go", "consider", "no_go", "conflict"), drop = FALSE], scale = n_sim,
       n_sim = n_sim)
}

# Counts per scenario of n_sim trials with two binary endpoints: stops at
# each look and final decisions. Per trial, arm and stage (the patients
# between two looks), three uniforms for the stage's cell counts, each by
# inversion as in oc_binary2(); the treatment's stages come before the
# control's. At each look the trials still running are judged: a PPoS by
# exact computation, once per distinct outcome; the rules' joint posterior
# probabilities by Monte Carlo, the efficacy rule's draws before the
# futility rule's. The trials that reach the end are analysed together, as
# oc_binary2() analyses its trials.
binary2_looks_counts <- function(n_sim, design, truth) {
  final <- design$final
  looks <- design$looks
  stages <- length(looks) + 1L
  arms <- if (final$two_arm) 2 else 1
  u <- matrix(stats::runif(3 * stages * arms * n_sim), nrow = 3 * stages * arms)
  scenario <- rep(seq_len(nrow(truth$probs_t)), each = n_sim)
  # One arm's cell counts at every look, the final one last.
  arm_counts <- function(row, sizes, cells) {
    cells <- cells[scenario, , drop = FALSE]
    seen <- NULL
    lapply(seq_along(sizes), function(j) {
      rows <- row + 3 * (j - 1) + 0:2
      stage <- multinomial_by_inversion(u[rows, , drop = FALSE],
                                        sizes[j] - if (j > 1) sizes[j - 1] else 0, cells)
      seen <<- if (is.null(seen)) stage else seen + stage
    })
  }
  t <- arm_counts(1, c(vapply(looks, `[[`, 0L, "n_t"), final$n_t), truth$probs_t)
  c <- if (final$two_arm) {
    arm_counts(3 * stages + 1, c(vapply(looks, `[[`, 0L, "n_c"), final$n_c), truth$probs_c)
  }
  simulate_looks(design, scenario, nrow(truth$probs_t), function(j, at, rules) {
    counts_t <- t[[j]][at, , drop = FALSE]
    counts_c <- if (final$two_arm) c[[j]][at, , drop = FALSE]
    holds <- function(rule, kind) {
      if (is.null(rule)) return(NULL)
      post <- binary2_posterior(final, counts_t, counts_c, final$n_mc)
      rule_holds(rule, region_criterion_probs(rule, post, length(at)), kind)
    }
    list(efficacy = holds(rules$efficacy, "go"),
         futility = holds(rules$futility, "no_go") %||% if (!is.null(rules$threshold)) {
           binary2_looks_ppos(final, counts_t, counts_c, design$success) < rules$threshold
         })
  }, function(running) {
    post <- binary2_posterior(final, t[[stages]][running, , drop = FALSE],
                              if (final$two_arm) c[[stages]][running, , drop = FALSE], final$n_mc)
    apply_rule(final$rule, region_criterion_probs(final$rule, post, sum(running)))
  })
}

# The PPoS of the interim cell counts of each trial (rows), one exact
# computation per distinct outcome.
binary2_looks_ppos <- function(final, counts_t, counts_c, criterion) {
  seen <- if (final$two_arm) cbind(counts_t, counts_c) else counts_t
  key <- do.call(paste, as.data.frame(seen))
  first <- !duplicated(key)
  vapply(which(first), function(i) {
    binary2_ppos(final, counts_t[i, ], if (final$two_arm) counts_c[i, ], criterion$theta,
                 criterion$success)
  }, 0)[match(key, key[first])]
}

# decide_binary2() takes no success criterion, ppos_binary2() no draws.
decide_arguments.corvantelis_design_binary2 <- function(design, args) {
  args[setdiff(names(args), c("theta", "success"))]
}

ppos_arguments.corvantelis_design_binary2 <- function(design, args) {
  args[setdiff(names(args), "n_mc")]
}
