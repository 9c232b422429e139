#' Trial designs: sample sizes, priors and a decision rule
#'
#' A design bundles what operating characteristics need: the endpoint
#' family, the number of patients per arm, the priors of the analysis and
#' the decision rule. Pass it to the family's `oc_*()` function to see how
#' often it says Go, No-Go or Consider under assumed truths, or to the
#' family's `decide_*()` function (as `rule`) to analyse data with its rule
#' and priors. Designs print as a short report.
#'
#' A design compares treatment with a control arm of `n_c` patients, or,
#' when `ref_c` is given, a single treatment arm with a fixed control value.
#' Giving an existing design as `rule` keeps its rule, priors and `ref_c`
#' and sets new sample sizes.
#'
#' @inheritParams decide
#' @param rule A rule from [decision_rule()] ([decision_rule2()] for two
#'   endpoints), or a design of the same family to take the rule, priors
#'   and `ref_c` from.
#' @param n_t Patients on treatment.
#' @param n_c Patients on control; defaults to `n_t`. Not used with `ref_c`.
#' @param label Name of the design in tables and plots; defaults to the
#'   sample sizes.
#' @return An object of class `corvantelis_design` (and
#'   `corvantelis_design_<family>`).
#' @seealso [oc_binary()] and its siblings.
#' @examples
#' rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5),
#'                       no_go_theta = 0.15, no_go_prob = 0.9)
#' design_binary(rule, n_t = 40)
#' design_binary(rule, n_t = 30, ref_c = 0.2)   # single arm against 20%
#' @name design
NULL

#' @rdname design
#' @export
design_binary <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                          label = NULL) {
  new_design("binary", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
}

#' @rdname design
#' @export
design_continuous <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL,
                              ref_c = NULL, label = NULL) {
  design <- new_design("continuous", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
  check_posterior_df(design, 1L, 0)
  design
}

#' @rdname design
#' @inheritParams tte_oc_data
#' @param analysis_time,target_events When the trial is analysed: at the
#'   calendar time `analysis_time`, or when `target_events` events (both
#'   arms together) have been observed; give one of them.
#' @export
design_tte <- function(rule, n_t, n_c = NULL, accrual_times, accrual_cum = NULL,
                       dropout_starts = numeric(0), dropout_hazards = numeric(0),
                       analysis_time = NULL, target_events = NULL, prior_t = NULL,
                       prior_c = NULL, ref_c = NULL, label = NULL) {
  trial <- tte_design_args(accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                           analysis_time, target_events)
  design <- new_design("tte", rule, n_t, n_c, prior_t, prior_c, ref_c, label, trial = trial)
  if (trial$target_events > design$n_t + design$n_c) {
    stop_arg("target_events", "must not exceed the number of patients (",
             design$n_t + design$n_c, ").")
  }
  design
}

#' @rdname design
#' @param n_mc Number of posterior draws per analysis (two binary
#'   endpoints): the joint posterior probabilities are Monte Carlo estimates,
#'   with a standard error of at most \eqn{0.5/\sqrt{n_{mc}}}{0.5 / sqrt(n_mc)}.
#' @export
design_binary2 <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                           n_mc = 4000, label = NULL) {
  n_mc <- check_count(n_mc, "n_mc", lower = 1L)
  new_design("binary2", rule, n_t, n_c, prior_t, prior_c, ref_c, label, n_mc = n_mc)
}

#' @rdname design
#' @export
design_continuous2 <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL,
                               ref_c = NULL, label = NULL) {
  design <- new_design("continuous2", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
  # The joint probabilities use moment matching, which needs more than 4
  # posterior degrees of freedom on both arms unless the control is fixed.
  check_posterior_df(design, 2L, if (design$two_arm) 4 else 0)
  design
}

new_design <- function(family, rule, n_t, n_c, prior_t, prior_c, ref_c, label, ...) {
  a <- analysis_settings(rule, family, prior_t, prior_c, ref_c)
  n_t <- check_count(n_t, "n_t", lower = 1L)
  if (a$two_arm) {
    n_c <- check_count(n_c %||% n_t, "n_c", lower = 1L)
  } else {
    if (!is.null(n_c)) {
      stop_arg("n_c", "cannot be combined with `ref_c`: a single-arm design has no control arm.",
               class = "combination")
    }
    n_c <- 0L
  }
  if (!is.null(label) && !(is.character(label) && length(label) == 1 && !is.na(label))) {
    stop_arg("label", "must be a single character string.")
  }
  label <- label %||% if (a$two_arm) sprintf("n = %d/%d", n_t, n_c) else sprintf("n = %d", n_t)
  structure(c(list(family = family, label = label, n_t = n_t, n_c = n_c), a, list(...)),
            class = c(paste0("corvantelis_design_", family), "corvantelis_design"))
}

# The sample sizes must give the t posteriors of the means more than
# `above` degrees of freedom under the design's priors.
check_posterior_df <- function(design, d, above) {
  for (arm in if (design$two_arm) c("t", "c") else "t") {
    prior <- design[[paste0("prior_", arm)]]
    n <- design[[paste0("n_", arm)]]
    if (prior$df + n - d + 1 <= above) {
      needed <- floor(above + d - 1 - prior$df) + 1
      stop_arg(paste0("n_", arm), "must be at least ", needed, " with this prior",
               if (above > 0) " (moment matching needs more than 4 posterior degrees of freedom)",
               "; it is ", n, ".")
    }
  }
}

#' Conjugate prior for normal data
#'
#' A conjugate prior for the mean and variance of normal data, for
#' [decide_continuous()], [design_continuous()] and their two-endpoint
#' siblings. For one endpoint it is the normal-inverse chi-square prior:
#' \eqn{\sigma^2} has a scaled inverse chi-square distribution with `df`
#' degrees of freedom and scale `cov`, and given \eqn{\sigma^2} the mean is
#' normal with mean `mean` and variance \eqn{\sigma^2 /} `n`. For two
#' endpoints it is the normal-inverse-Wishart prior: \eqn{\Sigma} is inverse
#' Wishart with `df` degrees of freedom and scale matrix `df * cov`, and the
#' mean vector is normal with covariance \eqn{\Sigma /} `n`.
#'
#' The posterior of the mean is then a (bivariate) t distribution with
#' `df + n_data - d + 1` degrees of freedom (d endpoints). The reference
#' prior used by default, `"reference"`, is the limit `n = 0`, `df = -1`,
#' `cov = 0`: \eqn{p(\mu, \sigma^2) \propto 1/\sigma^2} for one endpoint,
#' \eqn{p(\mu, \Sigma) \propto |\Sigma|^{-3/2}} for two.
#'
#' @param mean Prior mean: one number, or two for two endpoints.
#' @param n Prior effective number of patients behind the mean (0 or more).
#' @param df Prior degrees of freedom of the variance (above 0 for one
#'   endpoint, above 1 for two).
#' @param cov Prior guess of the variance (one endpoint), or of the 2 x 2
#'   covariance matrix (two endpoints: a symmetric matrix or
#'   `c(s11, s12, s22)`).
#' @return An object of class `corvantelis_prior`.
#' @examples
#' prior_conjugate(mean = 0, n = 2, df = 4, cov = 1.5^2)
#' prior_conjugate(mean = c(0, 0), n = 1, df = 5, cov = diag(2))
#' @export
prior_conjugate <- function(mean, n, df, cov) {
  check_number_vector(mean, "mean", allow_inf = FALSE)
  if (!length(mean) %in% 1:2) {
    stop_arg("mean", "must hold 1 value (one endpoint) or 2 (two).", class = "length")
  }
  d <- length(mean)
  n <- check_scalar(n, "n", lower = 0, allow_inf = FALSE)
  df <- check_scalar(df, "df", allow_inf = FALSE)
  if (df <= d - 1) stop_arg("df", "must exceed ", d - 1, " for ", d, " endpoint", if (d == 2) "s", ".")
  cov <- if (d == 1) {
    check_positive(cov, "cov")
    check_scalar(cov, "cov")
  } else {
    as.vector(check_covariances(cov, "cov"))
  }
  structure(list(type = "conjugate", endpoints = d, mean = as.double(mean), n = n, df = df,
                 cov = cov), class = "corvantelis_prior")
}

reference_prior <- function(d) {
  structure(list(type = "reference", endpoints = d, mean = rep(0, d), n = 0, df = -1,
                 cov = rep(0, if (d == 1) 1 else 3)), class = "corvantelis_prior")
}

check_normal_prior <- function(x, arg, d) {
  if (identical(x, "reference")) return(reference_prior(d))
  if (inherits(x, "corvantelis_prior") && x$endpoints == d) return(x)
  stop_arg(arg, "must be \"reference\" or a prior_conjugate() for ", d, " endpoint",
           if (d == 2) "s", ".")
}

#' @export
print.corvantelis_prior <- function(x, ...) {
  cat(prior_text(x), "\n", sep = "")
  invisible(x)
}

prior_text <- function(prior) {
  if (prior$type == "reference") {
    return(if (prior$endpoints == 1) "reference prior p(mu, sigma^2) ~ 1/sigma^2"
           else "reference prior p(mu, Sigma) ~ |Sigma|^(-3/2)")
  }
  sprintf("conjugate prior: mean %s, n = %s, df = %s, %s %s",
          paste(format_number(prior$mean), collapse = "/"), format_number(prior$n),
          format_number(prior$df), if (prior$endpoints == 1) "variance" else "covariance",
          paste(format_number(prior$cov), collapse = "/"))
}

# Posterior of the mean under a normal-inverse chi-square (d = 1) or
# normal-inverse-Wishart (d = 2) prior, one row per data set: t location,
# packed scale matrix (s11 for d = 1; s11, s12, s22 for d = 2) and degrees
# of freedom. `mean` has d columns, `scatter` the packed sums of squares
# and products about the sample mean.
normal_posterior <- function(prior, n, mean, scatter, n_arg) {
  d <- ncol(mean)
  rows <- nrow(mean)
  kappa <- prior$n + n
  df <- prior$df + n - d + 1
  if (any(df <= 0)) {
    stop_arg(n_arg, "must be at least ", floor(d - 1 - prior$df) + 1,
             " with this prior: the posterior would have no degrees of freedom.")
  }
  m0 <- matrix(prior$mean, rows, d, byrow = TRUE)
  dev <- mean - m0
  spread <- if (d == 1) dev^2 else cbind(dev[, 1]^2, dev[, 1] * dev[, 2], dev[, 2]^2)
  psi <- matrix(prior$df * prior$cov, rows, ncol(scatter), byrow = TRUE) + scatter +
    (prior$n * n / kappa) * spread
  list(location = (prior$n * m0 + n * mean) / kappa, scale = psi / (kappa * df), df = df)
}

#' @export
print.corvantelis_design <- function(x, ...) {
  cat(design_report(x), sep = "\n")
  invisible(x)
}

# The design as report lines: heading, patients, priors, trial conduct,
# then the rule.
design_report <- function(design) {
  arms <- if (design$two_arm) "Two-arm" else "Single-arm"
  heading <- sprintf("%s %s design \"%s\"", arms, family_names[[design$family]], design$label)
  patients <- if (design$two_arm) {
    sprintf("%d on treatment, %d on control", design$n_t, design$n_c)
  } else {
    sprintf("%d on treatment, against a fixed control %s", design$n_t, reference_text(design))
  }
  lines <- c(Patients = patients, Priors = priors_text(design))
  if (design$family == "tte") lines <- c(lines, Trial = tte_trial_text(design$trial))
  if (design$family == "binary2") {
    lines <- c(lines, Posterior = sprintf("%d Monte Carlo draws per analysis", design$n_mc))
  }
  c(heading, sprintf("  %-10s %s", paste0(names(lines), ":"), lines),
    paste0("  ", rule_heading(design$rule)), paste0("    ", rule_lines(design$rule)))
}

reference_text <- function(design) {
  value <- paste(format_number(design$ref_c), collapse = "/")
  switch(design$family,
         binary = paste("response rate of", value), continuous = paste("mean of", value),
         tte = if (design$rule$measure == "hazard_ratio") paste("hazard of", value)
               else paste("survival probability of", value),
         binary2 = paste("response rates of", value), continuous2 = paste("means of", value))
}

priors_text <- function(design) {
  one <- function(prior) {
    switch(design$family,
           binary = sprintf("Beta(%s, %s)", format_number(prior[1]), format_number(prior[2])),
           tte = sprintf("Gamma(%s, %s) for the hazard", format_number(prior[1]),
                         format_number(prior[2])),
           binary2 = sprintf("Dirichlet(%s)", paste(format_number(prior), collapse = ", ")),
           prior_text(prior))
  }
  if (!design$two_arm) return(one(design$prior_t))
  if (identical(design$prior_t, design$prior_c)) return(paste(one(design$prior_t), "on each arm"))
  sprintf("%s on treatment, %s on control", one(design$prior_t), one(design$prior_c))
}

tte_trial_text <- function(trial) {
  times <- trial$accrual_times
  accrual <- sprintf("accrual from %s to %s", format_number(times[1]),
                     format_number(times[length(times)]))
  dropout <- if (length(trial$dropout_starts) == 0 || all(trial$dropout_hazards <= 0)) {
    "no dropout"
  } else {
    paste("dropout hazard", paste(format_number(trial$dropout_hazards), collapse = "/"))
  }
  analysis <- if (trial$target_events > 0) {
    sprintf("analysis at %d events", trial$target_events)
  } else {
    sprintf("analysis at time %s", format_number(trial$analysis_time))
  }
  paste(accrual, dropout, analysis, sep = ", ")
}
