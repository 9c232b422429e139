# The continuous family: one normal endpoint, analysed through each arm's
# sufficient statistics (mean, standard deviation, size) with the reference
# prior or a conjugate normal-inverse chi-square prior. The normal prior
# lives here too; the two-continuous-endpoint family
# (design-family-continuous2.R) uses it for two endpoints.

# ---- designs --------------------------------------------------------------

#' @rdname design
#' @order 2
#' @export
design_continuous <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL,
                              ref_c = NULL, label = NULL, ...) {
  check_call(...)
  design <- new_design("continuous", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
  check_posterior_df(design, 1L, 0)
  design
}

family_title.corvantelis_design_continuous <- function(design) "continuous"

default_prior.corvantelis_design_continuous <- function(design) "reference"

as_prior.corvantelis_design_continuous <- function(design, x, arg) {
  if (inherits(x, "corvantelis_mix")) {
    return(check_mix(x, arg, "corvantelis_mix_conjugate",
                     "\"reference\", a prior_conjugate() or a normal-inverse-chi-square mixture"))
  }
  check_normal_prior(x, arg, 1L)
}

check_reference.corvantelis_design_continuous <- function(design, ref_c, rule) {
  check_scalar(ref_c, "ref_c", allow_inf = FALSE)
}

reference_noun.corvantelis_design_continuous <- function(design) "mean"

# The sample sizes must give the t posteriors of the means more than
# `above` degrees of freedom under the design's priors.
check_posterior_df <- function(design, d, above) {
  for (arm in if (design$two_arm) c("t", "c") else "t") {
    prior <- design[[paste0("prior_", arm)]]
    n <- design[[paste0("n_", arm)]]
    if (min(prior$df) + n - d + 1 <= above) {
      needed <- floor(above + d - 1 - min(prior$df)) + 1
      stop_arg(paste0("n_", arm), "must be at least ", needed, " with this prior",
               if (above > 0) " (moment matching needs more than 4 posterior degrees of freedom)",
               "; it is ", n, ".")
    }
  }
}

# ---- prior: normal-inverse chi-square or normal-inverse-Wishart -----------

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
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return An object of class `corvantelis_prior`.
#' @examples
#' prior_conjugate(mean = 0, n = 2, df = 4, cov = 1.5^2)
#' prior_conjugate(mean = c(0, 0), n = 1, df = 5, cov = diag(2))
#' @export
prior_conjugate <- function(mean, n, df, cov, ...) {
  check_call(...)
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
  new_prior("normal", list(type = "conjugate", endpoints = d, mean = as.double(mean), n = n,
                           df = df, cov = cov))
}

reference_prior <- function(d) {
  new_prior("normal", list(type = "reference", endpoints = d, mean = rep(0, d), n = 0, df = -1,
                           cov = rep(0, if (d == 1) 1 else 3)))
}

check_normal_prior <- function(x, arg, d) {
  if (identical(x, "reference")) return(reference_prior(d))
  if (inherits(x, "corvantelis_prior_normal") && x$endpoints == d) return(x)
  stop_arg(arg, "must be \"reference\" or a prior_conjugate() for ", d, " endpoint",
           if (d == 2) "s", ".")
}

prior_text.corvantelis_prior_normal <- function(prior) {
  if (prior$type == "reference") {
    return(if (prior$endpoints == 1) "reference prior p(mu, sigma^2) ~ 1/sigma^2"
           else "reference prior p(mu, Sigma) ~ |Sigma|^(-3/2)")
  }
  sprintf("conjugate prior: mean %s, n = %s, df = %s, %s %s",
          paste(format_number(prior$mean), collapse = "/"), format_number(prior$n),
          format_number(prior$df), if (prior$endpoints == 1) "variance" else "covariance",
          paste(format_number(prior$cov), collapse = "/"))
}

# The posterior of the mean: a t distribution (bivariate for two
# endpoints), one per data set; see normal_posterior().
update_prior.corvantelis_prior_normal <- function(prior, n, mean, scatter, n_arg) {
  new_posterior("t", normal_posterior(prior, n, mean, scatter, n_arg))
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
  # The prior's values repeated down the rows (none without data sets).
  m0 <- matrix(rep(prior$mean, each = rows), rows, d)
  psi <- matrix(rep(prior$df * prior$cov, each = rows), rows, ncol(scatter)) + scatter
  # The prior mean's pull; none under a prior without patients (also where
  # the squared deviation overflows, which 0 times would make NaN).
  if (prior$n > 0) {
    dev <- mean - m0
    spread <- if (d == 1) dev^2 else cbind(dev[, 1]^2, dev[, 1] * dev[, 2], dev[, 2]^2)
    psi <- psi + (prior$n * n / kappa) * spread
  }
  post <- list(location = (prior$n * m0 + n * mean) / kappa, scale = psi / (kappa * df), df = df)
  check_posterior_finite(post, prior, scatter, n_arg, d)
  post
}

# Data (or simulated trials) of finite but huge values can overflow the
# posterior's location or scale: refused, naming the user's argument of
# that arm (the means, their spread, or the prior), rather than letting
# an infinite or NaN posterior turn into NA probabilities.
check_posterior_finite <- function(post, prior, scatter, n_arg, d) {
  if (all(is.finite(post$location)) && all(is.finite(post$scale))) return(invisible(NULL))
  arm <- sub("^n", "", n_arg)
  arg <- if (!all(is.finite(prior$df * prior$cov)) || !all(is.finite(prior$n * prior$mean))) {
    paste0("prior", arm)
  } else if (!all(is.finite(scatter))) {
    paste0(if (d == 1) "sd" else "cov", arm)
  } else {
    paste0("mean", arm)
  }
  stop_arg(arg, "holds values too large to analyse: the posterior of the mean overflows ",
           "double precision. Express the endpoint in larger units (smaller numbers).")
}

# One endpoint: the t difference of the two posteriors by integration
# (ptdiff()), or the t distribution function against a fixed control mean.
posterior_tail.corvantelis_posterior_t <- function(post, control, theta, upper, rule) {
  if (inherits(control, "corvantelis_posterior_mix")) {
    return(mix_posterior_tail(post, control, theta, upper, rule))
  }
  mu_t <- post$location[, 1]
  sigma_t <- sqrt(post$scale[, 1])
  if (is.numeric(control)) {
    return(stats::pt((control + theta - mu_t) / sigma_t, post$df, lower.tail = !upper))
  }
  mu_c <- control$location[, 1]
  sigma_c <- sqrt(control$scale[, 1])
  if (upper) {
    ptdiff(theta, mu_t, sigma_t, post$df, mu_c, sigma_c, control$df)
  } else {
    ptdiff(-theta, mu_c, sigma_c, control$df, mu_t, sigma_t, post$df)
  }
}

# ---- prior and posterior: normal-inverse-chi-square mixture ---------------

# A mixture of conjugate priors of one endpoint (mix_conjugate(),
# map_continuous(), robustify()): its posterior is a mixture per data set,
# each component updated as a single conjugate prior (the same arithmetic,
# digit for digit) and reweighed by its marginal likelihood of the data
# (mix-conjugate.R); its probabilities are the weighted sums over
# components of the single t posteriors' (mix.R).
prior_text.corvantelis_mix_conjugate <- function(prior) {
  mix_prior_text(prior, sprintf("conjugate(mean %s, n = %s, df = %s, variance %s)",
                                format_number(prior$mean), format_number(prior$n),
                                format_number(prior$df), format_number(prior$cov)))
}

update_prior.corvantelis_mix_conjugate <- function(prior, n, mean, scatter, n_arg) {
  rows <- conjugate_mix_rows(prior, n, mean[, 1], scatter[, 1], n_arg)
  new_mix_posterior(rows$weight, lapply(seq_len(ncol(rows$weight)), function(k) {
    new_posterior("t", list(location = rows$mean[, k, drop = FALSE],
                            scale = rows$scale[, k, drop = FALSE], df = rows$df[, k]))
  }))
}

# ---- decisions ------------------------------------------------------------

#' @rdname decide
#' @order 2
#' @param mean_t,sd_t Observed mean and standard deviation on treatment
#'   (`decide_continuous()`); for two endpoints, `mean_t` is a vector of 2
#'   or a matrix with 2 columns, one row per data set.
#' @param mean_c,sd_c The same on control.
#' @export
decide_continuous <- function(rule, mean_t, sd_t, n_t, mean_c = NULL, sd_c = NULL, n_c = NULL,
                              prior_t = NULL, prior_c = NULL, ref_c = NULL, ...) {
  check_call(...)
  a <- analysis_settings(rule, "continuous", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(mean_t = mean_t, sd_t = sd_t, n_t = n_t),
                   list(mean_c = mean_c, sd_c = sd_c, n_c = n_c),
                   list(mean = check_location, sd = check_nonnegative_na, n = check_size))
  decide_complete(a, data, function(d) {
    post <- continuous_posterior(a, d$n_t, d$mean_t, (d$n_t - 1) * d$sd_t^2, d$n_c, d$mean_c,
                                 (d$n_c - 1) * d$sd_c^2)
    criterion_probs(a$rule, post, length(d$mean_t))
  })
}

#' @export
decide.corvantelis_design_continuous <- function(design, ...) {
  call_family(decide_continuous, design, with_design_sizes(design, list(...)))
}

# The posteriors of both arms' means (see criterion_probs()); `ss` is the
# sum of squared deviations, (n - 1) s^2.
continuous_posterior <- function(a, n_t, mean_t, ss_t, n_c = NULL, mean_c = NULL, ss_c = NULL) {
  list(t = update_prior(a$prior_t, n_t, matrix(mean_t), matrix(ss_t), "n_t"),
       control = if (a$two_arm) {
         update_prior(a$prior_c, n_c, matrix(mean_c), matrix(ss_c), "n_c")
       } else {
         a$ref_c
       })
}

# ---- decision regions (plot) ------------------------------------------------

# The decision at every point of a grid of observed differences of means
# (for a single arm, observed treatment means) and observed standard
# deviations, the same in both arms, with the control mean at its prior
# mean. The decision of a one-endpoint rule moves away from each threshold
# in proportion to the standard error, so the regions fan out from the
# thresholds as the SD grows; the grid reaches the SD at which the
# standard error of the difference is one and a half times the spread of
# the thresholds (or of their distance from 0, or 1 when both are 0), and
# spans that spread one and a half times on each side of them.
continuous_regions_data <- function(design, n_x = 121, n_sd = 60) {
  theta <- stats::na.omit(rule_criteria(design$rule)$theta)
  width <- max(diff(range(theta)), abs(theta))
  if (width == 0) width <- 1
  scale <- sqrt(1 / design$n_t + if (design$two_arm) 1 / design$n_c else 0)
  sd <- seq(1, n_sd) * 1.5 * width / scale / n_sd
  difference <- seq(min(theta) - 1.5 * width, max(theta) + 1.5 * width, length.out = n_x)
  grid <- expand.grid(difference = difference, sd = sd)
  if (design$two_arm) {
    control <- design$prior_c$mean[1] %||% 0
    decided <- decide_continuous(design, mean_t = control + grid$difference, sd_t = grid$sd,
                                 n_t = design$n_t, mean_c = control, sd_c = grid$sd,
                                 n_c = design$n_c)
  } else {
    control <- design$ref_c
    decided <- decide_continuous(design, mean_t = control + grid$difference, sd_t = grid$sd,
                                 n_t = design$n_t)
  }
  data.frame(x = control + grid$difference, sd = grid$sd,
             decision = factor(decided$decision, levels = decision_levels))
}

# ---- simulated operating characteristics ----------------------------------

#' Simulated operating characteristics of a continuous design
#'
#' For a design from [design_continuous()] (one endpoint) or
#' [design_continuous2()] (two endpoints), these functions estimate the
#' probability of Go, Consider and No-Go under every assumed truth by
#' simulating `n_sim` trials, analysing each with the design's priors and
#' rule, and counting the decisions.
#'
#' Normal data enter the analysis only through each arm's sufficient
#' statistics, so the trials are simulated through them directly, with
#' draws by inversion of uniform random numbers (R's [runif()]): per trial
#' and arm, in this order, one uniform for the sample mean
#' (`qnorm()`) and one for the sum of squares (`qchisq()` with `n - 1`
#' degrees of freedom), treatment before control. For two endpoints each arm
#' takes five uniforms: two for the mean vector (`qnorm()`), then the
#' Bartlett decomposition of the Wishart sums of squares and products: a
#' chi-square with `n - 1` degrees of freedom, a normal and a chi-square
#' with `n - 2`. Every trial's uniforms are drawn once and serve every
#' scenario, so the scenarios share their random numbers: OC curves are
#' smooth in the truth and differences between scenarios are estimated more
#' precisely than each scenario alone. Results repeat exactly after
#' [set.seed()]; long runs report progress through \pkg{progressr}.
#'
#' @param design A design from [design_continuous()] or
#'   [design_continuous2()].
#' @param mean_t,sd_t True mean and standard deviation on treatment, one per
#'   scenario (recycled).
#' @param mean_c,sd_c The same on control (two-arm designs); `sd_c` defaults
#'   to `sd_t`.
#' @param n_sim Number of simulated trials per scenario.
#' @param ... Not used: naming an argument that the function does not have is an error.
#' @return A data frame of class `corvantelis_oc` as for [oc_binary()], with
#'   the truth, the true `effect` (difference of means; `effect1` and
#'   `effect2` for two endpoints) and Monte Carlo standard errors
#'   \eqn{\sqrt{p(1-p)/n_{sim}}}{sqrt(p (1 - p) / n_sim)}.
#' @examples
#' rule <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5),
#'                       no_go_theta = 1, no_go_prob = 0.8)
#' design <- design_continuous(rule, n_t = 30)
#' set.seed(1)
#' oc_continuous(design, mean_t = c(0, 1, 2), sd_t = 2.5, mean_c = 0, n_sim = 200)
#' @export
oc_continuous <- function(design, mean_t, sd_t, mean_c = NULL, sd_c = sd_t, n_sim = 1000, ...) {
  check_call(...)
  design <- check_design(design, "continuous")
  check_truths_given(list(mean_t = mean_t, sd_t = sd_t))
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  check_control_truth(design, mean_c, "mean_c")
  args <- list(mean_t = mean_t, sd_t = sd_t)
  if (design$two_arm) args <- c(args, list(mean_c = mean_c, sd_c = sd_c))
  missing <- oc_with_missing(args, function(a) {
    oc_continuous(design, a$mean_t, a$sd_t, a$mean_c, a$sd_c %||% a$sd_t, n_sim)
  })
  if (!is.null(missing)) return(missing)
  truth <- truth_frame(args, truth_arguments(design)$checks)
  control <- if (design$two_arm) truth$mean_c else rep(design$ref_c, nrow(truth))
  n_criteria <- nrow(rule_criteria(design$rule))
  work <- as.double(nrow(truth)) * n_criteria * if (design$two_arm) integration_work else 50
  counts <- simulate_oc(n_sim, work, function(trials) {
    continuous_oc_chunk(length(trials), design, truth)
  }, nrow(truth), longest_arg(args))
  new_oc(design, truth, data.frame(effect = truth$mean_t - control), counts / n_sim, n_sim,
         panels = intersect(c("mean_c", "sd_t", "sd_c"), names(truth)))
}

#' @export
oc.corvantelis_design_continuous <- function(design, ...) {
  call_family(oc_continuous, design, list(...))
}

truth_arguments.corvantelis_design_continuous <- function(design) {
  list(names = c("mean_t", "sd_t", "mean_c", "sd_c"), required = c("mean_t", "sd_t"),
       control = "mean_c",
       checks = list(mean_t = check_finite, sd_t = check_positive, mean_c = check_finite,
                     sd_c = check_positive))
}

# Decision counts per scenario for k simulated trials of a one-endpoint
# continuous design.
continuous_oc_chunk <- function(k, design, truth) {
  arms <- if (design$two_arm) 2 else 1
  u <- matrix(stats::runif(2 * arms * k), nrow = 2 * arms)
  scenario <- rep(seq_len(nrow(truth)), each = k)
  sample_arm <- function(row, mean, sd, n) {
    z <- stats::qnorm(u[row, ])
    chi <- stats::qchisq(u[row + 1, ], n - 1)
    list(mean = mean[scenario] + sd[scenario] * z / sqrt(n), ss = sd[scenario]^2 * chi)
  }
  t <- sample_arm(1, truth$mean_t, truth$sd_t, design$n_t)
  c <- if (design$two_arm) sample_arm(3, truth$mean_c, truth$sd_c, design$n_c)
  post <- continuous_posterior(design, design$n_t, t$mean, t$ss, design$n_c, c$mean, c$ss)
  probs <- criterion_probs(design$rule, post, length(scenario))
  decision_counts(apply_rule(design$rule, probs), scenario)
}

# ---- predictive probability of success ------------------------------------

#' @rdname ppos
#' @order 2
#' @param mean_t,sd_t Mean and standard deviation so far on treatment.
#' @param mean_c,sd_c The same on control.
#' @export
ppos_continuous <- function(design, mean_t, sd_t, n_t, mean_c = NULL, sd_c = NULL, n_c = NULL, ...) {
  check_call(...)
  design <- final_design(design, "continuous")
  data <- arm_data(design, list(mean_t = mean_t, sd_t = sd_t, n_t = n_t),
                   list(mean_c = mean_c, sd_c = sd_c, n_c = n_c),
                   list(mean = check_location, sd = check_nonnegative_na, n = check_size))
  check_interim_size(data$n_t, design$n_t, "n_t")
  if (design$two_arm) check_interim_size(data$n_c, design$n_c, "n_c")
  per_scenario(data, function(d) {
    continuous_ppos(design, d$n_t, d$mean_t, (d$n_t - 1) * d$sd_t^2, d$n_c, d$mean_c,
                    (d$n_c - 1) * d$sd_c^2)
  })
}

#' @export
ppos.corvantelis_design_continuous <- function(design, ...) {
  call_family(ppos_continuous, design, list(...))
}

# PPoS under the normal model from each arm's interim size, mean and sum of
# squares (see ppos_continuous()).
continuous_ppos <- function(design, n_t, mean_t, ss_t, n_c = NULL, mean_c = NULL, ss_c = NULL) {
  check_single_priors(design, "the normal predictive model")
  arm <- function(prior, m, mean, ss, final, n_arg) {
    post <- normal_posterior(prior, m, matrix(mean), matrix(ss), n_arg)
    kappa0 <- prior$n
    variance <- post$scale[, 1] * (kappa0 + m)
    list(mean = post$location[, 1], shift_var = variance * (1 / (kappa0 + m) - 1 / (kappa0 + final)),
         final_var = variance / (kappa0 + final))
  }
  t <- arm(design$prior_t, n_t, mean_t, ss_t, design$n_t, "n_t")
  c <- if (design$two_arm) {
    arm(design$prior_c, n_c, mean_c, ss_c, design$n_c, "n_c")
  } else {
    list(mean = design$ref_c, shift_var = 0, final_var = 0)
  }
  rule <- design$rule
  sign <- if (rule$direction == "higher") 1 else -1
  tau <- sqrt(t$final_var + c$final_var)
  # In the better direction, Go needs the final posterior mean difference
  # at or above every Go threshold, No-Go at or below every No-Go one.
  go <- do.call(pmax, lapply(seq_len(nrow(rule$go)), function(k) {
    sign * rule$go$theta[k] + tau * stats::qnorm(rule$go$prob[k])
  }))
  no_go <- if (is.null(rule$no_go)) -Inf else {
    do.call(pmin, lapply(seq_len(nrow(rule$no_go)), function(k) {
      sign * rule$no_go$theta[k] - tau * stats::qnorm(rule$no_go$prob[k])
    }))
  }
  needed <- pmax(go, no_go)
  centre <- sign * (t$mean - c$mean)
  spread <- sqrt(t$shift_var + c$shift_var)
  ifelse(spread > 0, stats::pnorm((centre - needed) / spread),
         as.double(centre >= go & centre > no_go))
}

# ---- interim looks and their operating characteristics ------------------

# The interim analysis needs a standard deviation in each arm.
interim_look.corvantelis_design_continuous <- function(design, n_t, n_c, events, time) {
  look <- count_interim_look(design, n_t, n_c, events, time)
  if (look$n_t < 2 || (design$two_arm && look$n_c < 2)) {
    stop_arg(if (look$n_t < 2) "n_t" else "n_c", "must be at least 2 for a continuous design.")
  }
  look
}

interim_arguments.corvantelis_design_continuous <- function(design, look, args) {
  count_interim_arguments(design, look, args)
}

# Simulated through sufficient statistics: per trial, arm and stage (the
# patients between two looks), the stage's mean and sum of squares (see
# oc_looks()).
looks_oc.corvantelis_design_continuous <- function(final, design, args, n_sim, n_mc) {
  args <- looks_truth(final, args)
  if (final$two_arm && is.null(args$sd_c)) args$sd_c <- args$sd_t
  known <- truth_arguments(final)
  truth <- truth_frame(args[intersect(known$names, names(args))], known$checks)
  control <- if (final$two_arm) truth$mean_c else rep(final$ref_c, nrow(truth))
  criteria <- nrow(rule_criteria(final$rule)) + interim_criteria(design)
  work <- as.double(nrow(truth)) * criteria * if (final$two_arm) integration_work else 50
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  sums <- simulate_oc(n_sim, work, function(trials) {
    continuous_looks_chunk(length(trials), design, truth)
  }, nrow(truth), longest_arg(args))
  looks <- seq_along(design$looks)
  list(truth = truth, effects = data.frame(effect = truth$mean_t - control),
       panels = intersect(c("mean_c", "sd_t", "sd_c"), names(truth)),
       efficacy = sums[, paste0("efficacy_", looks), drop = FALSE],
       futility = sums[, paste0("futility_", looks), drop = FALSE],
       final = sums[, c("go", "consider", "no_go", "conflict"), drop = FALSE], scale = n_sim,
       n_sim = n_sim)
}

# Counts per scenario of k simulated trials: stops at each look and final
# decisions. Per trial, arm and stage two uniforms (treatment's stages
# before control's), the stage's mean and sum of squares; each look pools
# the stages so far, so that all looks see the same patients.
continuous_looks_chunk <- function(k, design, truth) {
  final <- design$final
  looks <- design$looks
  stages <- length(looks) + 1L
  arms <- if (final$two_arm) 2 else 1
  u <- matrix(stats::runif(2 * stages * arms * k), nrow = 2 * stages * arms)
  scenario <- rep(seq_len(nrow(truth)), each = k)
  # One arm's statistics at every look, the final one last.
  arm_looks <- function(row, mean, sd, sizes) {
    part <- function(r, size) {
      z <- stats::qnorm(u[r, ])
      list(mean = mean[scenario] + sd[scenario] * z / sqrt(size),
           ss = sd[scenario]^2 * stats::qchisq(u[r + 1, ], size - 1))
    }
    seen <- part(row, sizes[1])
    at <- list(seen)
    for (j in seq_along(sizes)[-1]) {
      m <- sizes[j - 1]
      n <- sizes[j]
      later <- part(row + 2 * (j - 1), n - m)
      seen <- list(mean = (m * seen$mean + (n - m) * later$mean) / n,
                   ss = seen$ss + later$ss + m * (n - m) / n * (seen$mean - later$mean)^2)
      at[[j]] <- seen
    }
    at
  }
  n_t <- c(vapply(looks, `[[`, 0L, "n_t"), final$n_t)
  n_c <- c(vapply(looks, `[[`, 0L, "n_c"), final$n_c)
  t <- arm_looks(1, truth$mean_t, truth$sd_t, n_t)
  c <- if (final$two_arm) arm_looks(2 * stages + 1, truth$mean_c, truth$sd_c, n_c)
  simulate_looks(design, scenario, nrow(truth), function(j, at, rules) {
    holds <- function(rule, kind) {
      if (is.null(rule)) return(NULL)
      post <- continuous_posterior(final, n_t[j], t[[j]]$mean[at], t[[j]]$ss[at], n_c[j],
                                   c[[j]]$mean[at], c[[j]]$ss[at])
      rule_holds(rule, criterion_probs(rule, post, length(at)), kind)
    }
    list(efficacy = holds(rules$efficacy, "go"),
         futility = holds(rules$futility, "no_go") %||% if (!is.null(rules$threshold)) {
           continuous_ppos(final, n_t[j], t[[j]]$mean[at], t[[j]]$ss[at], n_c[j],
                           c[[j]]$mean[at], c[[j]]$ss[at]) < rules$threshold
         })
  }, function(running) {
    post <- continuous_posterior(final, final$n_t, t[[stages]]$mean[running],
                                 t[[stages]]$ss[running], final$n_c, c[[stages]]$mean[running],
                                 c[[stages]]$ss[running])
    apply_rule(final$rule, criterion_probs(final$rule, post, sum(running)))
  })
}

check_predictive.corvantelis_design_continuous <- function(design, arg) {
  refuse_mixture_predictive(design, arg, "the normal predictive model")
}

# ---- sample size ----------------------------------------------------------

size_search.corvantelis_design_continuous <- function(design, ...) {
  simulated_size_search(design, ...)
}

check_resizable.corvantelis_design_continuous <- function(design, smallest) {
  tryCatch(check_posterior_df(smallest, 1L, 0), corvantelis_error = function(e) {
    stop_arg("n_range", "starts too low for this prior: ", conditionMessage(e))
  })
}
