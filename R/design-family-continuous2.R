# The two-continuous-endpoint family: two normal endpoints per patient,
# analysed through each arm's mean vector, covariance matrix and size, with
# the reference prior or a conjugate normal-inverse-Wishart prior (the
# normal prior of design-family-continuous.R); rules on both differences of
# means at once, from the bivariate t posteriors.

# ---- designs --------------------------------------------------------------

#' @rdname design
#' @order 5
#' @export
design_continuous2 <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL,
                               ref_c = NULL, label = NULL, ...) {
  check_call(...)
  design <- new_design("continuous2", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
  # The joint probabilities use moment matching, which needs more than 4
  # posterior degrees of freedom on both arms unless the control is fixed.
  check_posterior_df(design, 2L, if (design$two_arm) 4 else 0)
  design
}

family_title.corvantelis_design_continuous2 <- function(design) "two-continuous-endpoint"

rule_endpoints.corvantelis_design_continuous2 <- function(design) 2L

default_prior.corvantelis_design_continuous2 <- function(design) "reference"

as_prior.corvantelis_design_continuous2 <- function(design, x, arg) check_normal_prior(x, arg, 2L)

check_reference.corvantelis_design_continuous2 <- function(design, ref_c, rule) {
  check_endpoint_pair(ref_c, "ref_c", function(x, arg) {
    check_number_vector(x, arg, allow_inf = FALSE)
  })
}

reference_noun.corvantelis_design_continuous2 <- function(design) "means"

# ---- decision regions (plot) ------------------------------------------------

# The decision at every point of a grid of observed differences of means
# on the two endpoints (for a single arm, observed treatment means), at
# three observed standard deviations per endpoint (uncorrelated, the same
# in both arms), with the control means at their prior means. As for one
# endpoint (continuous_regions_data()), each endpoint's axis spans its
# thresholds' spread one and a half times on each side of them, and the
# three SDs put the standard error of its difference at a quarter, three
# quarters and one and a half times that spread.
continuous2_regions_data <- function(design, n_x = 61) {
  crit <- rule_criteria(design$rule)
  scale <- sqrt(1 / design$n_t + if (design$two_arm) 1 / design$n_c else 0)
  control <- if (design$two_arm) design$prior_c$mean %||% c(0, 0) else design$ref_c
  control <- rep_len(control, 2)
  axis <- lapply(1:2, function(e) {
    theta <- stats::na.omit(crit[[paste0("theta", e)]])
    if (length(theta) == 0) theta <- 0
    width <- max(diff(range(theta)), abs(theta))
    if (width == 0) width <- 1
    list(x = seq(min(theta) - 1.5 * width, max(theta) + 1.5 * width, length.out = n_x),
         sd = c(0.25, 0.75, 1.5) * width / scale)
  })
  grid <- expand.grid(x1 = axis[[1]]$x, x2 = axis[[2]]$x, level = 1:3)
  sd1 <- axis[[1]]$sd[grid$level]
  sd2 <- axis[[2]]$sd[grid$level]
  cov <- cbind(sd1^2, 0, sd2^2)
  mean_t <- cbind(control[1] + grid$x1, control[2] + grid$x2)
  decided <- if (design$two_arm) {
    decide_continuous2(design, mean_t = mean_t, cov_t = cov, n_t = design$n_t,
                       mean_c = control, cov_c = cov, n_c = design$n_c)
  } else {
    decide_continuous2(design, mean_t = mean_t, cov_t = cov, n_t = design$n_t)
  }
  panel <- sprintf("observed SDs %s and %s", format_number(signif(axis[[1]]$sd, 3)),
                   format_number(signif(axis[[2]]$sd, 3)))
  data.frame(x1 = mean_t[, 1], x2 = mean_t[, 2], sd1 = sd1, sd2 = sd2,
             panel = factor(panel[grid$level], levels = panel),
             decision = factor(decided$decision, levels = decision_levels))
}

# ---- posterior: bivariate t -----------------------------------------------

# Two endpoints: the regions of the difference of the two bivariate t
# posteriors (regions_continuous2()). A fixed control is a point at the
# control means.
posterior_regions.corvantelis_posterior_t <- function(post, control, theta_upper, theta_lower,
                                                      masks, draws) {
  if (is.numeric(control)) {
    control <- list(location = matrix(control, 1), scale = matrix(0, 1, 3), df = 1)
  }
  if (draws$method == "moment_matching") check_moment_matching(post, control)
  check_posterior_scales(post$scale, "t")
  if (!is.null(control$df) && any(control$scale != 0)) check_posterior_scales(control$scale, "c")
  regions_continuous2(post$location, post$scale, post$df, control$location, control$scale,
                      control$df, theta_upper, theta_lower, regions = masks,
                      method = draws$method, n_mc = draws$n_mc)
}

# A posterior scale (a covariance over (n (n - 2)) with the reference
# prior) that is not positive definite in double precision comes from an
# arm's covariances, the data's or a truth of oc_continuous2(), whose
# variances are too small or too far apart: refused naming them. The
# control's covariances default to the treatment's where the call leaves
# them out.
check_posterior_scales <- function(scale, arm) {
  definite <- scale[, 1] > 0 & scale[, 3] > 0 & scale[, 1] * scale[, 3] - scale[, 2]^2 > 0
  if (all(definite | is.na(definite))) return(invisible(NULL))
  arg <- paste0("cov_", arm)
  if (arm == "c" && !"cov_c" %in% names(user_call())) arg <- "cov_t"
  stop_arg(arg, "gives posterior scale matrices that are not positive definite in double ",
           "precision: the variances are too small, or too far apart, for their determinant.")
}

# Moment matching needs more than 4 posterior degrees of freedom on both
# arms (a fixed control point needs none); say which sample size is short.
check_moment_matching <- function(post, control) {
  single <- all(control$scale == 0)
  arms <- list(t = post, c = control)
  for (arm in if (single) "t" else c("t", "c")) {
    low <- arms[[arm]]$df <= 4
    if (any(low)) {
      stop_arg(paste0("n_", arm), "is too small for moment matching: the posterior has ",
               format(arms[[arm]]$df[which(low)[1]]),
               " degrees of freedom, and more than 4 are needed.")
    }
  }
}

# ---- decisions ------------------------------------------------------------

#' @rdname decide
#' @order 5
#' @param cov_t,cov_c Sample covariance matrices of the two endpoints on
#'   treatment and control (`decide_continuous2()`): a symmetric 2 x 2
#'   matrix, a vector `c(s11, s12, s22)`, or a matrix with those 3 columns,
#'   one row per data set.
#' @param method Method of [regions_continuous2()] (`"moment_matching"` or
#'   `"monte_carlo"`); with `"monte_carlo"`, `n_mc` draws per data set.
#' @export
decide_continuous2 <- function(rule, mean_t, cov_t, n_t, mean_c = NULL, cov_c = NULL,
                               n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                               method = c("moment_matching", "monte_carlo"), n_mc = 10000,
                                ...) {
  check_call(...)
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
                                  (d$n_c - 1) * d$cov_c, list(method = method, n_mc = n_mc))
    region_criterion_probs(a$rule, post, nrow(d$mean_t))
  }, blocks = method != "monte_carlo", row_bytes = 3000)
}

#' @export
decide.corvantelis_design_continuous2 <- function(design, ...) {
  call_family(decide_continuous2, design, with_design_sizes(design, list(...)))
}

# The bivariate t posteriors of both arms' mean vectors (see
# region_criterion_probs()); `scatter` holds the sums of squares and
# products (s11, s12, s22), (n - 1) times the sample covariance; `draws`
# the method of the region probabilities and its Monte Carlo draws.
continuous2_posterior <- function(a, n_t, mean_t, scatter_t, n_c, mean_c, scatter_c, draws) {
  list(t = update_prior(a$prior_t, n_t, mean_t, scatter_t, "n_t"),
       control = if (a$two_arm) {
         update_prior(a$prior_c, n_c, mean_c, scatter_c, "n_c")
       } else {
         a$ref_c
       },
       draws = draws)
}

# ---- simulated operating characteristics ----------------------------------

#' @rdname oc_continuous
#' @param cov_t,cov_c True covariance matrices of the two endpoints on
#'   treatment and control (`oc_continuous2()`): a symmetric 2 x 2 matrix,
#'   `c(s11, s12, s22)`, or a matrix with those 3 columns, one row per
#'   scenario; `cov_c` defaults to `cov_t`. For `oc_continuous2()`,
#'   `mean_t` and `mean_c` are vectors of 2 or matrices with 2 columns.
#' @export
oc_continuous2 <- function(design, mean_t, cov_t, mean_c = NULL, cov_c = cov_t, n_sim = 1000, ...) {
  check_call(...)
  design <- check_design(design, "continuous2")
  check_truths_given(list(mean_t = mean_t, cov_t = cov_t))
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE, allow_na = TRUE)
  check_control_truth(design, mean_c, "mean_c")
  args <- list(mean_t = check_row_matrix(mean_t, "mean_t", 2, finite),
               cov_t = check_covariances(cov_t, "cov_t"))
  if (design$two_arm) {
    args <- c(args, list(mean_c = check_row_matrix(mean_c, "mean_c", 2, finite),
                         cov_c = check_covariances(cov_c, "cov_c")))
  }
  missing <- oc_with_missing(args, function(a) {
    oc_continuous2(design, a$mean_t, a$cov_t, a$mean_c, a$cov_c %||% a$cov_t, n_sim)
  }, function(x, arg) x)
  if (!is.null(missing)) return(missing)
  truth_arg <- longest_arg(args)
  args <- recycle_scenarios(args)
  n <- nrow(args$mean_t)
  truth <- bivariate_truth(args$mean_t, args$cov_t, "t")
  if (design$two_arm) {
    truth <- cbind(truth, bivariate_truth(args$mean_c, args$cov_c, "c"))
    control <- args$mean_c
  } else {
    control <- matrix(design$ref_c, n, 2, byrow = TRUE)
  }
  work <- as.double(n) * length(region_plan(design$rule)) * region_work
  counts <- simulate_oc(n_sim, work, function(trials) {
    continuous2_oc_chunk(length(trials), design, args)
  }, n, truth_arg)
  effects <- data.frame(effect1 = args$mean_t[, 1] - control[, 1],
                        effect2 = args$mean_t[, 2] - control[, 2])
  new_oc(design, truth, effects, counts / n_sim, n_sim,
         panels = setdiff(c("effect2", names(truth)), c("mean1_t", "mean1_c")))
}

effect_axis_label.corvantelis_design_continuous2 <- function(design, table = NULL) {
  sprintf("True difference on endpoint 1 (%s)", versus_text(design))
}

#' @export
oc.corvantelis_design_continuous2 <- function(design, ...) {
  call_family(oc_continuous2, design, list(...))
}

# Readable truth columns of one arm: means, standard deviations, correlation.
bivariate_truth <- function(mean, cov, arm) {
  columns <- list(mean[, 1], mean[, 2], sqrt(cov[, 1]), sqrt(cov[, 3]),
                  cov[, 2] / sqrt(cov[, 1] * cov[, 3]))
  names(columns) <- paste0(c("mean1", "mean2", "sd1", "sd2", "cor"), "_", arm)
  as.data.frame(columns)
}

# Decision counts per scenario for k simulated trials of a two-endpoint
# continuous design.
continuous2_oc_chunk <- function(k, design, truth) {
  arms <- if (design$two_arm) 2 else 1
  u <- matrix(stats::runif(5 * arms * k), nrow = 5 * arms)
  scenario <- rep(seq_len(nrow(truth$mean_t)), each = k)
  t <- sample_bivariate(u[1:5, , drop = FALSE], truth$mean_t[scenario, , drop = FALSE],
                        truth$cov_t[scenario, , drop = FALSE], design$n_t)
  c <- if (design$two_arm) {
    sample_bivariate(u[6:10, , drop = FALSE], truth$mean_c[scenario, , drop = FALSE],
                     truth$cov_c[scenario, , drop = FALSE], design$n_c)
  }
  post <- continuous2_posterior(design, design$n_t, t$mean, t$scatter, design$n_c, c$mean,
                                c$scatter, list(method = "moment_matching"))
  probs <- region_criterion_probs(design$rule, post, length(scenario))
  decision_counts(apply_rule(design$rule, probs), scenario)
}

# Sample mean vector and sums of squares and products (s11, s12, s22) of n
# bivariate normal observations, from five uniforms per trial (rows of u;
# columns recycled over the scenarios of mean and cov). With Sigma = L L'
# (Cholesky), the mean is mu + L w / sqrt(n) and the scatter L B B' L',
# where B is lower triangular with B11^2 ~ chi-square(n - 1),
# B22^2 ~ chi-square(n - 2) and B21 ~ N(0, 1) (Bartlett).
sample_bivariate <- function(u, mean, cov, n) {
  w1 <- stats::qnorm(u[1, ])
  w2 <- stats::qnorm(u[2, ])
  c1 <- stats::qchisq(u[3, ], max(n - 1, 0))
  z <- stats::qnorm(u[4, ])
  c2 <- stats::qchisq(u[5, ], max(n - 2, 0))
  l11 <- sqrt(cov[, 1])
  l21 <- cov[, 2] / l11
  l22 <- sqrt(cov[, 3] - l21^2)
  m11 <- c1
  m12 <- sqrt(c1) * z
  m22 <- z^2 + c2
  list(mean = cbind(mean[, 1] + l11 * w1 / sqrt(n), mean[, 2] + (l21 * w1 + l22 * w2) / sqrt(n)),
       scatter = cbind(l11^2 * m11, l11 * (l21 * m11 + l22 * m12),
                       l21^2 * m11 + 2 * l21 * l22 * m12 + l22^2 * m22))
}

