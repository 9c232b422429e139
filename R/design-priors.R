# Priors of the design layer. Each kind of prior is a class with its own
# methods, defined in the file of the endpoint family that uses it:
#
#   corvantelis_prior_beta       response rate (design-family-binary.R)
#   corvantelis_prior_gamma      event hazard (design-family-tte.R)
#   corvantelis_prior_dirichlet  four joint cells of two binary endpoints
#                                (design-family-binary2.R)
#   corvantelis_prior_normal     mean and variance of normal data, one or two
#                                endpoints (design-family-continuous.R)
#
# The analysis code of a family never asks which kind of prior it holds: it
# updates the prior with the data and asks the posterior for probabilities,
# and the classes answer. A new kind of prior (a mixture, say) is a new
# class with these methods.

new_prior <- function(kind, fields) {
  structure(fields, class = c(paste0("corvantelis_prior_", kind), "corvantelis_prior"))
}

new_posterior <- function(kind, fields) {
  structure(fields, class = c(paste0("corvantelis_posterior_", kind), "corvantelis_posterior"))
}

# How a prior reads in reports.
prior_text <- function(prior) UseMethod("prior_text")

# The posterior after the data: one posterior per data set, from the
# family's sufficient statistics of one arm (vectors, one element or row per
# data set).
update_prior <- function(prior, ...) UseMethod("update_prior")

# P(effect > theta) when `upper`, P(effect < theta) otherwise, per data set,
# for the treatment posterior `post` against `control`: the control arm's
# posterior, or the fixed control value of a single-arm comparison. The
# effect is the rule's measure (rules on one endpoint).
posterior_tail <- function(post, control, theta, upper, rule) UseMethod("posterior_tail")

# The probabilities of region masks of the two endpoints' differences (see
# region_mask()), cut by theta_upper and theta_lower, per data set, for the
# treatment posterior `post` against `control` as above. `draws` holds the
# settings of Monte Carlo estimates (rules on two endpoints).
posterior_regions <- function(post, control, theta_upper, theta_lower, masks, draws) {
  UseMethod("posterior_regions")
}

# The predictive probabilities of 0..r responders among r further patients,
# one column per posterior (priors of response rates).
predictive_pmf <- function(post, r) UseMethod("predictive_pmf")

#' @export
print.corvantelis_prior <- function(x, ...) {
  cat(prior_text(x), "\n", sep = "")
  invisible(x)
}

check_prior_vector <- function(x, arg, len, what) {
  check_positive(x, arg)
  if (length(x) != len) stop_arg(arg, "must be ", what, ".", class = "length")
  as.double(x)
}
