# The two-binary-endpoint family: every patient has two binary endpoints
# (efficacy and toxicity, say), counted in the four joint cells (no, no),
# (no, yes), (yes, no), (yes, yes), with Dirichlet priors; rules on both
# differences of response rates at once, whose joint posterior
# probabilities are Monte Carlo estimates.

# ---- designs -----------------------------------------------------------------

#' @rdname design
#' @order 4
#' @param n_mc Number of posterior draws per analysis (two binary
#'   endpoints): the joint posterior probabilities are Monte Carlo estimates,
#'   with a standard error of at most \eqn{0.5/\sqrt{n_{mc}}}{0.5 / sqrt(n_mc)}.
#' @export
design_binary2 <- function(rule, n_t, n_c = NULL, prior_t = NULL, prior_c = NULL, ref_c = NULL,
                           n_mc = 4000, label = NULL) {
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

# ---- prior and posterior: Dirichlet ------------------------------------------------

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

# ---- decisions -------------------------------------------------------------------

#' @rdname decide
#' @order 4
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
    region_criterion_probs(a$rule, post, nrow(d$counts_t))
  })
}

# The posteriors of both arms (see region_criterion_probs()) from their
# cell counts, with `n_mc` posterior draws.
binary2_posterior <- function(a, counts_t, counts_c, n_mc) {
  list(t = update_prior(a$prior_t, counts_t),
       control = if (a$two_arm) update_prior(a$prior_c, counts_c) else a$ref_c,
       draws = list(n_mc = n_mc))
}
