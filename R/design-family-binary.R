# The binary family: one binary endpoint, response rates with beta priors.
# Its designs, priors, posteriors and decisions live here; its decision
# boundaries, on which its exact operating characteristics, predictive
# probabilities and sample-size search rest, in
# design-family-binary-boundary.R.

# ---- designs -----------------------------------------------------------------

#' @rdname design
#' @order 1
#' @export
design_binary <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                          label = NULL) {
  new_design("binary", rule, n_t, n_c, prior_t, prior_c, ref_c, label)
}

family_title.corvantelis_design_binary <- function(design) "binary"

default_prior.corvantelis_design_binary <- function(design) c(1, 1)

as_prior.corvantelis_design_binary <- function(design, x, arg) {
  x <- check_prior_vector(x, arg, 2, "c(a, b) of a beta prior")
  beta_prior(x[1], x[2])
}

check_reference.corvantelis_design_binary <- function(design, ref_c, rule) {
  check_scalar(ref_c, "ref_c", lower = 0, upper = 1)
}

reference_noun.corvantelis_design_binary <- function(design) "response rate"

# ---- prior and posterior: beta -------------------------------------------------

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
  if (is.numeric(control)) {
    return(stats::pbeta(control + theta, post$a, post$b, lower.tail = !upper))
  }
  if (upper) {
    beta_difference_upper(theta, post$a, post$b, control$a, control$b)
  } else {
    beta_difference_upper(-theta, control$a, control$b, post$a, post$b)
  }
}

# Beta-binomial.
predictive_pmf.corvantelis_posterior_beta <- function(post, r) beta_binomial_pmf(r, post$a, post$b)

# pbetadiff() for arguments already checked and of one length (theta may be
# a single value): the routine itself, without the checks, which would cost
# as much as the integration along a decision boundary.
beta_difference_upper <- function(theta, alpha_t, beta_t, alpha_c, beta_c) {
  .Call(`_Corvantelis_cpp_pbetadiff_upper`, rep_len(as.double(theta), length(alpha_t)),
        as.double(alpha_t), as.double(beta_t), as.double(alpha_c), as.double(beta_c))
}

# ---- decisions -------------------------------------------------------------------

#' @rdname decide
#' @order 1
#' @export
decide_binary <- function(rule, x_t, n_t, x_c = NULL, n_c = NULL, prior_t = NULL,
                          prior_c = NULL, ref_c = NULL) {
  a <- analysis_settings(rule, "binary", prior_t, prior_c, ref_c)
  data <- arm_data(a, list(x_t = x_t, n_t = n_t), list(x_c = x_c, n_c = n_c),
                   list(x = check_whole, n = check_whole))
  check_responders(data, a$two_arm)
  decide_complete(a, data, function(d) {
    criterion_probs(a$rule, binary_posterior(a, d), length(d$x_t))
  })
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
