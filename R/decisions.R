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
#' @param rule A rule from [decision_rule()] ([decision_rule2()] for two
#'   endpoints), or a design from the matching `design_*()` function, whose
#'   rule, priors and `ref_c` are then used.
#' @param x_t,n_t Responders and patients on treatment.
#' @param x_c,n_c Responders and patients on control; not used with `ref_c`.
#' @param prior_t,prior_c Priors of the treatment and control arm. Binary:
#'   `c(a, b)` of a beta prior, default `c(1, 1)`. Continuous: `"reference"`
#'   (default) or [prior_conjugate()]. Time to event: `c(shape, rate)` of a
#'   gamma prior on the hazard, default `c(0.001, 0.001)`. Two binary
#'   endpoints: the four Dirichlet parameters of the cells, default
#'   `rep(0.5, 4)` (Jeffreys prior; each response rate then has a uniform
#'   Beta(1, 1) prior). `prior_c` defaults to `prior_t`.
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
#' @name decide
NULL

#' @rdname decide
#' @export
decide_binary <- function(rule, x_t, n_t, x_c = NULL, n_c = NULL, prior_t = NULL,
                          prior_c = NULL, ref_c = NULL) {
  a <- analysis_settings(rule, "binary", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(x_t = x_t, n_t = n_t), list(x_c = x_c, n_c = n_c),
                   list(x = check_whole, n = check_whole))
  check_responders(data, a$two_arm)
  decide_complete(a, data, function(d) {
    criterion_probs(a$rule, binary_tail, binary_posterior(a, d), length(d$x_t))
  })
}

#' @rdname decide
#' @param mean_t,sd_t Observed mean and standard deviation on treatment
#'   (`decide_continuous()`); for two endpoints, `mean_t` is a vector of 2
#'   or a matrix with 2 columns, one row per data set.
#' @param mean_c,sd_c The same on control.
#' @export
decide_continuous <- function(rule, mean_t, sd_t, n_t, mean_c = NULL, sd_c = NULL, n_c = NULL,
                              prior_t = NULL, prior_c = NULL, ref_c = NULL) {
  a <- analysis_settings(rule, "continuous", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(mean_t = mean_t, sd_t = sd_t, n_t = n_t),
                   list(mean_c = mean_c, sd_c = sd_c, n_c = n_c),
                   list(mean = check_location, sd = check_nonnegative_na, n = check_size))
  decide_complete(a, data, function(d) {
    post <- continuous_posterior(a, d$n_t, d$mean_t, (d$n_t - 1) * d$sd_t^2, d$n_c, d$mean_c,
                                 (d$n_c - 1) * d$sd_c^2)
    criterion_probs(a$rule, continuous_tail, post, length(d$mean_t))
  })
}

#' @rdname decide
#' @param events_t,exposure_t Events and total time at risk on treatment.
#' @param events_c,exposure_c The same on control.
#' @export
decide_tte <- function(rule, events_t, exposure_t, events_c = NULL, exposure_c = NULL,
                       prior_t = NULL, prior_c = NULL, ref_c = NULL) {
  a <- analysis_settings(rule, "tte", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(events_t = events_t, exposure_t = exposure_t),
                   list(events_c = events_c, exposure_c = exposure_c),
                   list(events = check_nonnegative_na, exposure = check_nonnegative_na))
  decide_complete(a, data, function(d) {
    post <- tte_posterior(a, d$events_t, d$exposure_t, d$events_c, d$exposure_c)
    criterion_probs(a$rule, tte_tail, post, length(d$events_t))
  })
}

#' @rdname decide
#' @param counts_t,counts_c Observed counts of the four joint cells on
#'   treatment and on control: a vector of 4 or a matrix with 4 columns, one
#'   row per data set.
#' @param n_mc Number of Monte Carlo draws of the posterior.
#' @export
decide_binary2 <- function(rule, counts_t, counts_c = NULL, prior_t = NULL, prior_c = NULL,
                           ref_c = NULL, n_mc = 10000) {
  a <- analysis_settings(rule, "binary2", prior_t, prior_c, ref_c)
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  cells <- function(x, arg) check_row_matrix(x, arg, 4, check_whole)
  data <- arm_data(a, list(counts_t = counts_t), list(counts_c = counts_c),
                   list(counts = cells))
  decide_complete(a, data, function(d) {
    post <- binary2_posterior(a, d$counts_t, d$counts_c, n_mc)
    region_criterion_probs(a$rule, binary2_regions, post, nrow(d$counts_t))
  })
}

#' @rdname decide
#' @param cov_t,cov_c Sample covariance matrices of the two endpoints on
#'   treatment and control (`decide_continuous2()`): a symmetric 2 x 2
#'   matrix, a vector `c(s11, s12, s22)`, or a matrix with those 3 columns,
#'   one row per data set.
#' @param method Method of [regions_continuous2()] (`"moment_matching"` or
#'   `"monte_carlo"`); with `"monte_carlo"`, `n_mc` draws per data set.
#' @export
decide_continuous2 <- function(rule, mean_t, cov_t, n_t, mean_c = NULL, cov_c = NULL,
                               n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                               method = c("moment_matching", "monte_carlo"), n_mc = 10000) {
  a <- analysis_settings(rule, "continuous2", prior_t, prior_c, ref_c)
  method <- check_choice(method, "method", c("moment_matching", "monte_carlo"))
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  means <- function(x, arg) check_row_matrix(x, arg, 2, check_location)
  covariances <- function(x, arg) check_scale_rows(x, arg, allow_zero = FALSE)
  data <- arm_data(a, list(mean_t = mean_t, cov_t = cov_t, n_t = n_t),
                   list(mean_c = mean_c, cov_c = cov_c, n_c = n_c),
                   list(mean = means, cov = covariances, n = check_size))
  decide_complete(a, data, function(d) {
    post <- continuous2_posterior(a, d$n_t, d$mean_t, (d$n_t - 1) * d$cov_t, d$n_c, d$mean_c,
                                  (d$n_c - 1) * d$cov_c)
    post$method <- method
    post$n_mc <- n_mc
    region_criterion_probs(a$rule, continuous2_regions, post, nrow(d$mean_t))
  })
}

# Checks of data that may hold NA (a data set with NA gets NA throughout).
check_location <- function(x, arg) {
  check_number_vector(x, arg, allow_inf = FALSE, allow_na = TRUE)
}

check_nonnegative_na <- function(x, arg) check_nonnegative(x, arg, allow_na = TRUE)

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
  recycle_scenarios(args)
}

# Criterion probabilities of the data sets without NA, from probs_of(data
# of those sets); the others get NA, and so a missing decision.
decide_complete <- function(a, data, probs_of) {
  keep <- !attr(data, "missing")
  crit <- rule_criteria(a$rule)
  probs <- matrix(NA_real_, length(keep), nrow(crit), dimnames = list(NULL, crit$name))
  if (any(keep)) {
    complete <- lapply(data, function(x) if (is.matrix(x)) x[keep, , drop = FALSE] else x[keep])
    probs[keep, ] <- probs_of(complete)
  }
  columns <- lapply(data, function(x) if (is.matrix(x)) I(x) else x)
  decision_table(do.call(data.frame, c(columns, check.names = FALSE)), probs, a$rule)
}

# ---- analysis settings: rule, priors and reference of one family ----------

family_names <- c(binary = "binary", continuous = "continuous", tte = "time-to-event",
                  binary2 = "two-binary-endpoint", continuous2 = "two-continuous-endpoint")

# The rule, priors and fixed reference of an analysis, from a rule and the
# prior arguments or from a design (whose settings cannot then be given
# again). Checks that the rule suits the family.
analysis_settings <- function(rule, family, prior_t, prior_c, ref_c) {
  if (inherits(rule, "corvantelis_design")) {
    if (!identical(rule$family, family)) {
      stop_arg("rule", "is a ", family_names[[rule$family]], " design; a ",
               family_names[[family]], " rule or design is needed here.")
    }
    given <- c(prior_t = !is.null(prior_t), prior_c = !is.null(prior_c), ref_c = !is.null(ref_c))
    if (any(given)) {
      stop_arg(names(given)[given][1], "comes from the design given as `rule`; ",
               "give a rule instead to set it here.", class = "combination")
    }
    return(rule[c("rule", "prior_t", "prior_c", "ref_c", "two_arm")])
  }
  check_family_rule(rule, family)
  priors <- family_priors(family, prior_t, prior_c, rule)
  ref_c <- check_reference(ref_c, family, rule)
  list(rule = rule, prior_t = priors$prior_t, prior_c = priors$prior_c, ref_c = ref_c,
       two_arm = is.null(ref_c))
}

check_family_rule <- function(rule, family) {
  if (!inherits(rule, "corvantelis_rule")) {
    stop_arg("rule", "must be a decision rule from decision_rule() or decision_rule2(), ",
             "or a design; not ", describe_type(rule), ".")
  }
  endpoints <- if (family %in% c("binary2", "continuous2")) 2L else 1L
  if (rule$endpoints != endpoints) {
    stop_arg("rule", "must be a rule on ", endpoints, " endpoint", if (endpoints == 2) "s",
             " (", if (endpoints == 2) "decision_rule2()" else "decision_rule()", ").")
  }
  tte_measure <- rule$measure %in% c("hazard_ratio", "survival_difference")
  if (tte_measure != (family == "tte")) {
    stop_arg("rule", "has measure \"", rule$measure, "\"; ",
             if (family == "tte") "time-to-event designs need \"hazard_ratio\" or \"survival_difference\"."
             else "binary and continuous designs need \"difference\".")
  }
  invisible(rule)
}

# Priors of both arms, checked, with the family's defaults.
family_priors <- function(family, prior_t, prior_c, rule) {
  default <- switch(family, binary = c(1, 1), tte = c(0.001, 0.001), binary2 = rep(0.5, 4),
                    continuous = , continuous2 = "reference")
  prior_t <- prior_t %||% default
  prior_c <- prior_c %||% prior_t
  check <- switch(family,
                  binary = function(x, arg) check_prior_vector(x, arg, 2, "c(a, b) of a beta prior"),
                  tte = function(x, arg) check_prior_vector(x, arg, 2, "c(shape, rate) of a gamma prior"),
                  binary2 = function(x, arg) check_prior_vector(x, arg, 4, "4 Dirichlet parameters"),
                  continuous = function(x, arg) check_normal_prior(x, arg, 1L),
                  continuous2 = function(x, arg) check_normal_prior(x, arg, 2L))
  list(prior_t = check(prior_t, "prior_t"), prior_c = check(prior_c, "prior_c"))
}

check_prior_vector <- function(x, arg, len, what) {
  check_positive(x, arg)
  if (length(x) != len) stop_arg(arg, "must be ", what, ".", class = "length")
  as.double(x)
}

# The fixed control value of a single-arm comparison, or NULL.
check_reference <- function(ref_c, family, rule) {
  if (is.null(ref_c)) return(NULL)
  switch(family,
         binary = check_scalar(ref_c, "ref_c", lower = 0, upper = 1),
         continuous = check_scalar(ref_c, "ref_c", allow_inf = FALSE),
         tte = if (rule$measure == "hazard_ratio") {
           check_positive(ref_c, "ref_c")
           check_scalar(ref_c, "ref_c")
         } else {
           check_scalar(ref_c, "ref_c", lower = 0, upper = 1)
         },
         binary2 = check_endpoint_pair(ref_c, "ref_c", check_probability),
         continuous2 = check_endpoint_pair(ref_c, "ref_c", function(x, arg) {
           check_number_vector(x, arg, allow_inf = FALSE)
         }))
}

# Whole numbers of at least `lower`, or NA.
check_whole <- function(x, arg, lower = 0) {
  check_number_vector(x, arg, lower = lower, allow_inf = FALSE, allow_na = TRUE,
                      what = sprintf("whole numbers of at least %s", lower))
  fraction <- which(x != round(x))
  if (length(fraction) > 0) {
    stop_arg(arg, "must contain whole numbers; element ", fraction[1], " is ",
             format(x[fraction[1]]), ".")
  }
  invisible(as.double(x))
}

# ---- one endpoint: posteriors and tail probabilities ----------------------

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

binary_posterior <- function(a, data) {
  post <- list(alpha_t = a$prior_t[1] + data$x_t, beta_t = a$prior_t[2] + data$n_t - data$x_t,
               ref_c = a$ref_c)
  if (a$two_arm) {
    post$alpha_c <- a$prior_c[1] + data$x_c
    post$beta_c <- a$prior_c[2] + data$n_c - data$x_c
  }
  post
}

# P(effect > theta) when `upper`, P(effect < theta) otherwise. A lower tail
# of a difference is the upper tail of the swapped difference, so that small
# probabilities keep their digits.
binary_tail <- function(theta, upper, post) {
  if (!is.null(post$ref_c)) {
    return(stats::pbeta(post$ref_c + theta, post$alpha_t, post$beta_t, lower.tail = !upper))
  }
  if (upper) {
    beta_difference_upper(theta, post$alpha_t, post$beta_t, post$alpha_c, post$beta_c)
  } else {
    beta_difference_upper(-theta, post$alpha_c, post$beta_c, post$alpha_t, post$beta_t)
  }
}

# pbetadiff() for arguments already checked and of one length (theta may be
# a single value): the routine itself, without the checks, which would cost
# as much as the integration along a decision boundary.
beta_difference_upper <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  .Call(`_Corvantelis_cpp_pbetadiff_upper`, rep_len(as.double(theta), length(alpha_t)),
        as.double(alpha_t), as.double(beta_t), as.double(alpha_c), as.double(beta_c))
}

# Location, scale and degrees of freedom of the t posterior of each arm's
# mean; `ss` is the sum of squared deviations, (n - 1) s^2.
continuous_posterior <- function(a, n_t, mean_t, ss_t, n_c = NULL, mean_c = NULL, ss_c = NULL) {
  t <- normal_posterior(a$prior_t, n_t, matrix(mean_t), matrix(ss_t), "n_t")
  post <- list(mu_t = t$location[, 1], sigma_t = sqrt(t$scale[, 1]), nu_t = t$df,
               ref_c = a$ref_c)
  if (a$two_arm) {
    c <- normal_posterior(a$prior_c, n_c, matrix(mean_c), matrix(ss_c), "n_c")
    post <- c(post, list(mu_c = c$location[, 1], sigma_c = sqrt(c$scale[, 1]), nu_c = c$df))
  }
  post
}

continuous_tail <- function(theta, upper, post) {
  if (!is.null(post$ref_c)) {
    return(stats::pt((post$ref_c + theta - post$mu_t) / post$sigma_t, post$nu_t,
                     lower.tail = !upper))
  }
  if (upper) {
    ptdiff(theta, post$mu_t, post$sigma_t, post$nu_t, post$mu_c, post$sigma_c, post$nu_c)
  } else {
    ptdiff(-theta, post$mu_c, post$sigma_c, post$nu_c, post$mu_t, post$sigma_t, post$nu_t)
  }
}

tte_posterior <- function(a, events_t, exposure_t, events_c = NULL, exposure_c = NULL) {
  post <- list(shape_t = a$prior_t[1] + events_t, rate_t = a$prior_t[2] + exposure_t,
               ref_c = a$ref_c, measure = a$rule$measure, eval_time = a$rule$eval_time)
  if (a$two_arm) {
    post$shape_c <- a$prior_c[1] + events_c
    post$rate_c <- a$prior_c[2] + exposure_c
  }
  post
}

tte_tail <- function(theta, upper, post) {
  single <- !is.null(post$ref_c)
  if (post$measure == "hazard_ratio") {
    if (single) {
      return(stats::pgamma(theta * post$ref_c, post$shape_t, post$rate_t, lower.tail = !upper))
    }
    return(phazardratio(theta, post$shape_t, post$rate_t, post$shape_c, post$rate_c,
                        lower.tail = !upper))
  }
  tau <- post$eval_time
  if (single) {
    # S_t - ref > theta exactly when the treatment hazard lies below
    # -log(ref + theta) / tau.
    level <- post$ref_c + theta
    below <- if (level <= 0) 1 else if (level >= 1) 0 else NA
    if (!is.na(below)) return(rep(if (upper) below else 1 - below, length(post$shape_t)))
    return(stats::pgamma(-log(level) / tau, post$shape_t, post$rate_t, lower.tail = upper))
  }
  if (upper) {
    psurvdiff(theta, tau, post$shape_t, post$rate_t, post$shape_c, post$rate_c)
  } else {
    psurvdiff(-theta, tau, post$shape_c, post$rate_c, post$shape_t, post$rate_t)
  }
}

# ---- two endpoints: posteriors and region probabilities -------------------

binary2_posterior <- function(a, counts_t, counts_c, n_mc) {
  rows_t <- unique_rows(counts_t)
  post <- list(dirichlet_t = sweep(rows_t$rows, 2, a$prior_t, `+`), row_t = rows_t$index,
               ref_c = a$ref_c, n_mc = n_mc)
  if (a$two_arm) {
    rows_c <- unique_rows(counts_c)
    post$dirichlet_c <- sweep(rows_c$rows, 2, a$prior_c, `+`)
    post$row_c <- rows_c$index
  }
  post
}

# The distinct rows of a matrix and, for every row, the number of its
# distinct row: a posterior is drawn once however often its data occur.
unique_rows <- function(m) {
  m <- unclass(m)
  key <- do.call(paste, c(as.data.frame(m), sep = "\r"))
  first <- !duplicated(key)
  list(rows = m[first, , drop = FALSE], index = match(key, key[first]))
}

binary2_regions <- function(theta_upper, theta_lower, masks, post) {
  post_regions_binary2(post$dirichlet_t, post$dirichlet_c, theta_upper, theta_lower,
                       regions = masks, n_mc = post$n_mc, ref_c = post$ref_c,
                       row_t = post$row_t, row_c = post$row_c)
}

# Bivariate t posteriors of both arms' mean vectors; `scatter` holds the
# sums of squares and products (s11, s12, s22), (n - 1) times the sample
# covariance. A single-arm comparison puts a fixed control point at ref_c.
continuous2_posterior <- function(a, n_t, mean_t, scatter_t, n_c = NULL, mean_c = NULL,
                                  scatter_c = NULL) {
  t <- normal_posterior(a$prior_t, n_t, mean_t, scatter_t, "n_t")
  post <- list(mean_t = t$location, scale_t = t$scale, nu_t = t$df)
  if (a$two_arm) {
    c <- normal_posterior(a$prior_c, n_c, mean_c, scatter_c, "n_c")
    post <- c(post, list(mean_c = c$location, scale_c = c$scale, nu_c = c$df))
  } else {
    post <- c(post, list(mean_c = matrix(a$ref_c, 1), scale_c = matrix(0, 1, 3), nu_c = 1))
  }
  post
}

continuous2_regions <- function(theta_upper, theta_lower, masks, post) {
  if (post$method == "moment_matching") check_moment_matching(post)
  regions_continuous2(post$mean_t, post$scale_t, post$nu_t, post$mean_c, post$scale_c,
                      post$nu_c, theta_upper, theta_lower, regions = masks,
                      method = post$method, n_mc = post$n_mc)
}

# Moment matching needs more than 4 posterior degrees of freedom on both
# arms (a fixed control point needs none); say which sample size is short.
check_moment_matching <- function(post) {
  single <- all(post$scale_c == 0)
  for (arm in if (single) "t" else c("t", "c")) {
    low <- post[[paste0("nu_", arm)]] <= 4
    if (any(low)) {
      stop_arg(paste0("n_", arm), "is too small for moment matching: the posterior has ",
               format(post[[paste0("nu_", arm)]][which(low)[1]]),
               " degrees of freedom, and more than 4 are needed.")
    }
  }
}

# Probabilities of the criteria of a two-endpoint rule, one column per
# criterion. Criteria are computed in groups that share one call of the
# region routine (at most two distinct thresholds per endpoint), so that
# Monte Carlo criteria of one group come from the same draws.
region_criterion_probs <- function(rule, regions, post, n) {
  crit <- rule_criteria(rule)
  probs <- matrix(NA_real_, n, nrow(crit), dimnames = list(NULL, crit$name))
  for (group in region_plan(rule)) {
    if (n > 0) {
      probs[, group$columns] <- regions(group$theta_upper, group$theta_lower,
                                        group$masks, post)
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

# ---- shared by every family -----------------------------------------------

# One column per criterion of the rule, in the order of rule_criteria().
criterion_probs <- function(rule, tail, post, n) {
  crit <- rule_criteria(rule)
  probs <- matrix(NA_real_, n, nrow(crit), dimnames = list(NULL, crit$name))
  for (k in seq_len(nrow(crit))) {
    if (n > 0) probs[, k] <- tail(crit$theta[k], crit$upper[k], post)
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
