#' Apply a decision rule to observed data
#'
#' For an interim or final analysis, these functions compute the posterior
#' of each arm from the data, the posterior probability behind every
#' criterion of the rule, and the decision. Each function takes one data set
#' per element of its data arguments (recycled), so a whole table of
#' possible outcomes can be judged in one call.
#'
#' \describe{
#'   \item{`decide_binary()`}{Response rates with beta priors: the posterior
#'     of an arm with `x` responders out of `n` is
#'     Beta(\eqn{a + x}, \eqn{b + n - x}). Two-arm probabilities are those
#'     of [pbetadiff()]; against a fixed rate `ref_c` they come from the beta
#'     distribution function.}
#'   \item{`decide_continuous()`}{Means of normal data from their sufficient
#'     statistics (mean, SD, size). With the reference prior
#'     \eqn{p(\mu, \sigma^2) \propto 1/\sigma^2} the posterior of the mean is
#'     \eqn{t_{n-1}(\bar x, s^2/n)}; with a conjugate normal-inverse
#'     chi-square prior (see [prior_conjugate()]) it is the usual updated t.
#'     Two-arm probabilities come from [ptdiff()] by integration; against
#'     a fixed mean `ref_c` from the t distribution function.}
#'   \item{`decide_tte()`}{Exponential event times with gamma priors on the
#'     hazards: the posterior of an arm with `events` events in `exposure`
#'     time at risk is Gamma(shape + events, rate + exposure). The hazard
#'     ratio uses the exact identity
#'     \eqn{P(\lambda_t/\lambda_c < r) = I_x(a_t, a_c)}{P(lambda_t / lambda_c < r) = pbeta(x, a_t, a_c)}
#'     with \eqn{x = r b_t / (r b_t + b_c)}; the survival difference at the
#'     rule's `eval_time` uses [psurvdiff()]. Single-arm: `ref_c` is the
#'     control hazard (hazard ratio) or the control survival probability
#'     at `eval_time` (survival difference).}
#'   \item{`decide_binary2()`}{Two binary endpoints per patient, counted in
#'     the four joint cells (no, no), (no, yes), (yes, no), (yes, yes) of
#'     (response on endpoint 1, response on endpoint 2), with Dirichlet
#'     priors; the joint probabilities come from [post_regions_binary2()]'s
#'     Monte Carlo with `n_mc` draws.}
#'   \item{`decide_continuous2()`}{Two continuous endpoints from each arm's
#'     mean vector, sample covariance matrix and size. With the reference
#'     prior \eqn{p(\mu, \Sigma) \propto |\Sigma|^{-3/2}} the posterior of
#'     the mean vector is bivariate t with \eqn{n - 2} degrees of freedom,
#'     location \eqn{\bar x} and scale \eqn{S / (n (n - 2))}, \eqn{S} being
#'     the matrix of sums of squares; with a conjugate normal-inverse-Wishart
#'     prior the usual update. Probabilities come from
#'     [regions_continuous2()].}
#' }
#'
#' `decide()` takes a design of any of these families and calls the family's
#' function with the design as `rule`.
#'
#' @param rule A rule from [decision_rule()] ([decision_rule2()] for two
#'   endpoints), or a design from the matching `design_*()` function, whose
#'   rule, priors and `ref_c` are then used.
#' @param x_t,n_t Responders and patients on treatment.
#' @param x_c,n_c Responders and patients on control; not used with `ref_c`.
#' @param prior_t,prior_c Priors of the treatment and control arm. Binary:
#'   `c(a, b)` of a beta prior, default `c(1, 1)`, or a beta mixture
#'   ([mix_beta()], [map_binary()]). Continuous: `"reference"` (default),
#'   [prior_conjugate()] or a mixture of conjugate priors
#'   ([mix_conjugate()], [map_continuous()]). Time to event: `c(shape,
#'   rate)` of a gamma prior on the hazard, default `c(0.001, 0.001)`, or a
#'   gamma mixture ([mix_gamma()], [map_tte()]). Under a mixture the
#'   posterior is a mixture with weights updated by each component's
#'   marginal likelihood ([posterior_mix()]), and each probability is the
#'   weighted sum over pairs of components. Two binary endpoints: the four
#'   Dirichlet parameters of the cells, default `rep(0.5, 4)` (Jeffreys
#'   prior; each response rate then has a uniform Beta(1, 1) prior); two
#'   continuous endpoints: `"reference"` or [prior_conjugate()] (no
#'   mixtures for two endpoints). `prior_c` defaults to `prior_t`.
#' @param ref_c Fixed control value of a single-arm comparison: a response
#'   rate (binary), a mean (continuous), a hazard or a survival probability
#'   (time to event, see above), or two of them (two endpoints). `NULL` for
#'   a two-arm comparison.
#' @return A data frame of class `corvantelis_decision` with one row per
#'   data set: the data, one column per criterion holding its posterior
#'   probability (`go_1`, `go_2`, ..., `no_go_1`, ...; printing shows what
#'   each one is), whether the Go and the No-Go criteria hold (`go`,
#'   `no_go`) and the `decision`, a factor with levels `"Go"`,
#'   `"Consider"` and `"No-Go"`.
#' @seealso [decision_rule()] for how the decision follows from the
#'   criteria.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' decide_binary(rule, x_t = c(12, 18, 22), n_t = 40, x_c = 10, n_c = 40)
#'
#' hr_rule <- decision_rule(go_theta = 0.8, go_prob = 0.9, no_go_theta = 1,
#'                          no_go_prob = 0.5, measure = "hazard_ratio")
#' decide_tte(hr_rule, events_t = 30, exposure_t = 520, events_c = 45,
#'            exposure_c = 480)
#'
#' design <- design_binary(rule, n_t = 40)
#' decide(design, x_t = c(12, 18, 22), n_t = 40, x_c = 10, n_c = 40)
#' decide(design, x_t = c(12, 18, 22), x_c = 10) # the design's 40 and 40
#' @name decide
#' @order 0
NULL

#' @rdname decide
#' @order 6
#' @param design For `decide()`: a design of any family, or a design from
#'   [design_looks()] or [design_two_stage()], whose final design then
#'   analyses the data ([decide_look()] applies a design at its looks).
#' @param ... For `decide()`: the data and further arguments of the
#'   family's function, by name. The sizes `n_t` and `n_c` of binary and
#'   continuous data default to the design's (of its final analysis for a
#'   design with looks; [decide_look()] takes a look's).
#' @export
decide <- function(design, ...) {
  check_required()
  UseMethod("decide")
}

#' @export
decide.default <- function(design, ...) {
  stop_arg("design", "must be a design from a design_*() function or from design_two_stage(), ",
           "not ", describe_type(design), ".")
}

#' @export
decide.corvantelis_looks <- function(design, ...) decide(design$final, ...)

# decide()'s data at the final analysis: the sizes `n_t` and `n_c` that
# are not given are the design's.
with_design_sizes <- function(design, args) with_sizes(design, design, args)

# Data sizes `n_t` and `n_c` not given in `args` are those of `sizes` (the
# design's or a look's). Data given by position go on as given: a size
# added by name would shift them.
with_sizes <- function(design, sizes, args) {
  if (length(args) > 0 && (is.null(names(args)) || !all(nzchar(names(args))))) return(args)
  args["n_t"] <- list(args[["n_t"]] %||% sizes$n_t)
  if (design$two_arm) args["n_c"] <- list(args[["n_c"]] %||% sizes$n_c)
  args
}

# Checks of data that may hold NA (a data set with NA gets NA throughout).
check_location <- function(x, arg) {
  check_plain_vector(x, arg, "data set")
  check_number_vector(x, arg, allow_inf = FALSE, allow_na = TRUE)
}

check_nonnegative_na <- function(x, arg) {
  check_plain_vector(x, arg, "data set")
  check_nonnegative(x, arg, allow_na = TRUE)
}

check_size <- function(x, arg) check_whole(x, arg, lower = 1)

# The data of both arms: each argument checked by the check of its name
# without the arm suffix, the control's demanded for a two-arm comparison
# and refused for a single arm, then all recycled to one data set per
# element (see recycle_scenarios()).
arm_data <- function(a, treatment, control, checks) {
  given <- !vapply(control, is.null, TRUE)
  if (a$two_arm) {
    if (!all(given)) {
      stop_arg(names(control)[!given][1], "must be given for a two-arm comparison ",
               "(or give `ref_c` for a single arm).", class = "combination")
    }
  } else if (any(given)) {
    stop_arg(names(control)[given][1], "is not used with `ref_c`: a single-arm comparison ",
             "has no control data.", class = "combination")
  }
  args <- if (a$two_arm) c(treatment, control) else treatment
  for (arg in names(args)) args[[arg]] <- checks[[sub("_[tc]$", "", arg)]](args[[arg]], arg)
  structure(recycle_scenarios(args), longest = longest_arg(args))
}

# Criterion probabilities of the data sets without NA, from probs_of(data
# of those sets); the others get NA, and so a missing decision. With
# `blocks`, for probabilities of each data set on its own (no shared random
# draws), the data sets stream through probs_of() in blocks of bounded
# memory; otherwise all at once, at `row_bytes` a data set.
decide_complete <- function(a, data, probs_of, blocks = TRUE, row_bytes = 1000) {
  keep <- !attr(data, "missing")
  crit <- rule_criteria(a$rule)
  n <- sum(keep)
  if (blocks) {
    check_block_memory(length(keep), row_bytes, decision_row_bytes, attr(data, "longest"),
                       attr(data, "longest"), "a data set")
  } else {
    check_memory(n * row_bytes + length(keep) * decision_row_bytes, attr(data, "longest"),
                 sprintf("%s data sets analysed together",
                         format(n, big.mark = ",", scientific = FALSE)))
  }
  probs <- matrix(NA_real_, length(keep), nrow(crit), dimnames = list(NULL, crit$name))
  if (any(keep)) {
    complete <- lapply(data, function(x) if (is.matrix(x)) x[keep, , drop = FALSE] else x[keep])
    probs[keep, ] <- if (blocks) {
      by_blocks(n, row_bytes, function(rows) {
        probs_of(lapply(complete, function(x) if (is.matrix(x)) x[rows, , drop = FALSE] else x[rows]))
      })
    } else {
      probs_of(complete)
    }
  }
  columns <- lapply(data, function(x) if (is.matrix(x)) I(x) else x)
  decision_table(do.call(data.frame, c(columns, check.names = FALSE)), probs, a$rule)
}

# ---- analysis settings: rule, priors and reference of one family ----------

# The rule, priors and fixed reference of an analysis, from a rule and the
# prior arguments or from a design (whose settings cannot then be given
# again). The family's methods check that the rule suits the family and
# turn the prior arguments into its prior objects.
analysis_settings <- function(rule, family, prior_t, prior_c, ref_c) {
  family <- family_prototype(family)
  if (inherits(rule, "corvantelis_design")) {
    if (!identical(rule$family, family$family)) {
      stop_arg("rule", "is a ", family_title(rule), " design; a ", family_title(family),
               " rule or design is needed here.")
    }
    given <- c(prior_t = !is.null(prior_t), prior_c = !is.null(prior_c), ref_c = !is.null(ref_c))
    if (any(given)) {
      stop_arg(names(given)[given][1], "comes from the design given as `rule`; ",
               "give a rule instead to set it here.", class = "combination")
    }
    return(rule[c("rule", "prior_t", "prior_c", "ref_c", "two_arm")])
  }
  check_family_rule(rule, family)
  prior_t <- prior_t %||% default_prior(family)
  prior_c <- prior_c %||% prior_t
  prior_t <- as_prior(family, prior_t, "prior_t")
  prior_c <- as_prior(family, prior_c, "prior_c")
  if (!is.null(ref_c)) ref_c <- check_reference(family, ref_c, rule)
  list(rule = rule, prior_t = prior_t, prior_c = prior_c, ref_c = ref_c,
       two_arm = is.null(ref_c))
}

check_family_rule <- function(rule, family, arg = "rule") {
  if (inherits(rule, "corvantelis_count_rule")) return(check_count_rule(family, rule, arg))
  if (!inherits(rule, "corvantelis_rule")) {
    stop_arg(arg, "must be a decision rule from decision_rule() or decision_rule2(), ",
             "or a design; not ", describe_type(rule), ".")
  }
  endpoints <- rule_endpoints(family)
  if (rule$endpoints != endpoints) {
    stop_arg(arg, "must be a rule on ", endpoints, " endpoint", if (endpoints == 2) "s",
             " (", if (endpoints == 2) "decision_rule2()" else "decision_rule()", ").")
  }
  measures <- rule_measures(family)
  if (!rule$measure %in% measures$measures) {
    stop_arg(arg, "has measure \"", rule$measure, "\"; ", measures$need)
  }
  invisible(rule)
}

# Whole numbers of at least `lower`, or NA.
check_whole <- function(x, arg, lower = 0) {
  check_plain_vector(x, arg, "data set")
  check_number_vector(x, arg, lower = lower, allow_inf = FALSE, allow_na = TRUE,
                      what = sprintf("whole numbers of at least %s", lower))
  fraction <- which(x != round(x))
  if (length(fraction) > 0) {
    stop_arg(arg, "must contain whole numbers; element ", fraction[1], " is ",
             format(x[fraction[1]]), ".")
  }
  invisible(as.double(x))
}

# ---- criterion probabilities of the posteriors ----------------------------

# Probabilities of the criteria of a two-endpoint rule, one column per
# criterion; `post` as for criterion_probs(), with the settings of Monte
# Carlo estimates (`draws`). Criteria are computed in groups that share one call of the
# region routine (at most two distinct thresholds per endpoint), so that
# Monte Carlo criteria of one group come from the same draws.
region_criterion_probs <- function(rule, post, n) {
  crit <- rule_criteria(rule)
  probs <- matrix(NA_real_, n, nrow(crit), dimnames = list(NULL, crit$name))
  for (group in region_plan(rule)) {
    if (n > 0) {
      probs[, group$columns] <- posterior_regions(post$t, post$control, group$theta_upper,
                                                  group$theta_lower, group$masks, post$draws)
    }
  }
  probs
}

region_plan <- function(rule) {
  crit <- rule_criteria(rule)
  thresholds <- cbind(crit$theta1, crit$theta2)
  groups <- list()
  for (k in seq_len(nrow(crit))) {
    last <- length(groups)
    joined <- if (last > 0) {
      lapply(1:2, function(j) unique(c(groups[[last]]$values[[j]], stats::na.omit(thresholds[k, j]))))
    }
    if (last > 0 && all(lengths(joined) <= 2)) {
      groups[[last]]$values <- joined
      groups[[last]]$columns <- c(groups[[last]]$columns, k)
    } else {
      groups[[last + 1]] <- list(values = lapply(1:2, function(j) stats::na.omit(thresholds[k, j])),
                                 columns = k)
    }
  }
  lapply(groups, function(group) {
    upper <- vapply(group$values, function(v) if (length(v)) max(v) else 0, 0)
    lower <- vapply(group$values, function(v) if (length(v)) min(v) else 0, 0)
    masks <- vapply(group$columns, function(k) {
      cats <- lapply(1:2, function(j) better_categories(thresholds[k, j], rule$direction[j],
                                                        upper[j], lower[j]))
      mask <- unclass(region_mask(cats[[1]], cats[[2]]))
      if (crit$kind[k] == "go") mask else bitwXor(sum(unclass(region_labels())), mask)
    }, 0L)
    list(columns = group$columns, theta_upper = upper, theta_lower = lower, masks = masks)
  })
}

# Region categories of one endpoint in which its difference is better than
# theta, when the call cuts that endpoint at `upper` and `lower`.
better_categories <- function(theta, direction, upper, lower) {
  if (is.na(theta)) return("any")
  if (direction == "higher") {
    if (theta == upper) "above" else c("above", "between")
  } else {
    if (theta == lower) "below" else c("below", "between")
  }
}

# The probabilities of the criteria of a one-endpoint rule, one column per
# criterion in the order of rule_criteria(). `post` holds the posteriors of
# the data sets: the treatment's (`t`) and the control's or the fixed
# control value (`control`).
criterion_probs <- function(rule, post, n) {
  crit <- rule_criteria(rule)
  probs <- matrix(NA_real_, n, nrow(crit), dimnames = list(NULL, crit$name))
  for (k in seq_len(nrow(crit))) {
    if (n > 0) {
      probs[, k] <- posterior_tail(post$t, post$control, crit$theta[k], crit$upper[k], rule)
    }
  }
  probs
}

decision_table <- function(data, probs, rule) {
  d <- apply_rule(rule, probs)
  out <- cbind(data, as.data.frame(probs), go = d$go, no_go = d$no_go, decision = d$decision)
  structure(out, class = c("corvantelis_decision", "data.frame"), rule = rule)
}

# A selection of rows keeps a decision table whole; one that drops a
# criterion's probability or the decision leaves a plain data frame.
#' @export
`[.corvantelis_decision` <- function(x, i, j, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  attr(out, "rule") <- attr(x, "rule")
  if (!decision_complete(out)) out <- plain_frame(out, "rule")
  out
}

# Whether a decision table still has what its printer uses: the rule, the
# probability of each of its criteria and the decision.
decision_complete <- function(x) {
  rule <- attr(x, "rule")
  inherits(rule, "corvantelis_rule") &&
    all(c(rule_criteria(rule)$name, "decision") %in% names(x))
}

#' @export
print.corvantelis_decision <- function(x, ...) {
  if (!decision_complete(x)) {
    print(plain_frame(x, "rule"), ...)
    return(invisible(x))
  }
  rule <- attr(x, "rule")
  print(rule)
  crit <- rule_criteria(rule)
  events <- mapply(criterion_event, crit$kind, crit$index, MoreArgs = list(rule = rule))
  cat("Criteria:\n", paste0(sprintf("  %-8s %s", crit$name, events), "\n"), sep = "")
  table <- as.data.frame(unclass(x))
  table[crit$name] <- lapply(table[crit$name], function(p) signif(p, 4))
  print(table, ...)
  invisible(x)
}
