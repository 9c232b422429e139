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
oc_continuous <- function(design, mean_t, sd_t, mean_c = NULL, sd_c = sd_t, n_sim = 1000) {
  design <- check_design(design, "continuous")
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)
  check_control_truth(design, mean_c, "mean_c")
  args <- list(mean_t = mean_t, sd_t = sd_t)
  if (design$two_arm) args <- c(args, list(mean_c = mean_c, sd_c = sd_c))
  truth <- truth_frame(args, list(mean_t = finite, sd_t = check_positive, mean_c = finite,
                                  sd_c = check_positive))
  control <- if (design$two_arm) truth$mean_c else rep(design$ref_c, nrow(truth))
  n_criteria <- nrow(rule_criteria(design$rule))
  work <- nrow(truth) * n_criteria * if (design$two_arm) integration_work else 50
  counts <- simulate_oc(n_sim, work, function(trials) {
    continuous_oc_chunk(length(trials), design, truth)
  })
  new_oc(design, truth, data.frame(effect = truth$mean_t - control), counts / n_sim, n_sim,
         panels = intersect(c("mean_c", "sd_t", "sd_c"), names(truth)))
}

# The work of one numerical integration, in units of random draws, for
# sizing chunks.
integration_work <- 3000

# The work of the region probabilities of one two-endpoint trial and
# region (moment matching and a bivariate t distribution function): about
# a third of a one-endpoint integration, as measured.
region_work <- 1000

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

#' @rdname oc_continuous
#' @param cov_t,cov_c True covariance matrices of the two endpoints on
#'   treatment and control (`oc_continuous2()`): a symmetric 2 x 2 matrix,
#'   `c(s11, s12, s22)`, or a matrix with those 3 columns, one row per
#'   scenario; `cov_c` defaults to `cov_t`. For `oc_continuous2()`,
#'   `mean_t` and `mean_c` are vectors of 2 or matrices with 2 columns.
#' @export
oc_continuous2 <- function(design, mean_t, cov_t, mean_c = NULL, cov_c = cov_t, n_sim = 1000) {
  design <- check_design(design, "continuous2")
  n_sim <- check_count(n_sim, "n_sim", lower = 1L)
  finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)
  check_control_truth(design, mean_c, "mean_c")
  args <- list(mean_t = check_row_matrix(mean_t, "mean_t", 2, finite),
               cov_t = check_covariances(cov_t, "cov_t"))
  if (design$two_arm) {
    args <- c(args, list(mean_c = check_row_matrix(mean_c, "mean_c", 2, finite),
                         cov_c = check_covariances(cov_c, "cov_c")))
  }
  args <- recycle_scenarios(args)
  n <- nrow(args$mean_t)
  truth <- bivariate_truth(args$mean_t, args$cov_t, "t")
  if (design$two_arm) {
    truth <- cbind(truth, bivariate_truth(args$mean_c, args$cov_c, "c"))
    control <- args$mean_c
  } else {
    control <- matrix(design$ref_c, n, 2, byrow = TRUE)
  }
  work <- n * length(region_plan(design$rule)) * region_work
  counts <- simulate_oc(n_sim, work, function(trials) {
    continuous2_oc_chunk(length(trials), design, args)
  })
  effects <- data.frame(effect1 = args$mean_t[, 1] - control[, 1],
                        effect2 = args$mean_t[, 2] - control[, 2])
  new_oc(design, truth, effects, counts / n_sim, n_sim,
         panels = setdiff(c("effect2", names(truth)), c("mean1_t", "mean1_c")))
}

# Positive definite covariance matrices as rows (s11, s12, s22), without NA.
check_covariances <- function(x, arg) {
  if (anyNA(x)) stop_arg(arg, "must not contain NA or NaN.")
  check_scale_rows(x, arg, allow_zero = FALSE)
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
