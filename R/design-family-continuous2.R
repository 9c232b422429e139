# The two-continuous-endpoint family: two normal endpoints per patient,
# analysed through each arm's mean vector, covariance matrix and size, with
# the reference prior or a conjugate normal-inverse-Wishart prior (the
# normal prior of design-family-continuous.R); rules on both differences of
# means at once, from the bivariate t posteriors.

# ---- designs -----------------------------------------------------------------

#' @rdname design
#' @order 5
#' @export
design_continuous2 <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL,
                               ref_c = NULL, label = NULL) {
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

# ---- posterior: bivariate t ------------------------------------------------------

# Two endpoints: the regions of the difference of the two bivariate t
# posteriors (regions_continuous2()). A fixed control is a point at the
# control means.
posterior_regions.corvantelis_posterior_t <- function(post, control, theta_upper, theta_lower,
                                                      masks, draws) {
  if (is.numeric(control)) {
    control <- list(location = matrix(control, 1), scale = matrix(0, 1, 3), df = 1)
  }
  if (draws$method == "moment_matching") check_moment_matching(post, control)
  regions_continuous2(post$location, post$scale, post$df, control$location, control$scale,
                      control$df, theta_upper, theta_lower, regions = masks,
                      method = draws$method, n_mc = draws$n_mc)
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

# ---- decisions -------------------------------------------------------------------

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
                                  (d$n_c - 1) * d$cov_c, list(method = method, n_mc = n_mc))
    region_criterion_probs(a$rule, post, nrow(d$mean_t))
  })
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
