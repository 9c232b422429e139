# Beta mixtures of a response rate: the constructor and the beta family's
# methods of the mixture verbs (see mix.R).

#' @rdname mixture
#' @export
mix_beta <- function(a, b, weight = NULL) {
  check_required()
  mix_components("corvantelis_mix_beta", weight, list(a = a, b = b),
                 list(a = check_shape, b = check_shape))
}

#' @export
mix_label.corvantelis_mix_beta <- function(x) "beta mixture"

#' @export
mix_axis_label.corvantelis_mix_beta <- function(x) "Response rate"

#' @export
mix_support.corvantelis_mix_beta <- function(x) c(0, 1)

#' @export
component_pdf.corvantelis_mix_beta <- function(x, q, log = FALSE) {
  per_component(x, q, function(q, a, b) stats::dbeta(q, a, b, log = log))
}

#' @export
component_cdf.corvantelis_mix_beta <- function(x, q, lower.tail = TRUE) {
  per_component(x, q, function(q, a, b) stats::pbeta(q, a, b, lower.tail = lower.tail))
}

#' @export
component_quantile.corvantelis_mix_beta <- function(x, p) {
  per_component(x, p, stats::qbeta)
}

#' @export
component_moments.corvantelis_mix_beta <- function(x) {
  size <- x$a + x$b
  mean <- x$a / size
  list(mean = mean, var = mean * (1 - mean) / (size + 1))
}

#' @export
component_log_derivs.corvantelis_mix_beta <- function(x, q) {
  list(d1 = per_component(x, q, function(q, a, b) (a - 1) / q - (b - 1) / (1 - q)),
       d2 = per_component(x, q, function(q, a, b) -(a - 1) / q^2 - (b - 1) / (1 - q)^2))
}

# One patient's Bernoulli response.
#' @export
unit_information.corvantelis_mix_beta <- function(x, q) 1 / (q * (1 - q))

#' @export
component_ess.corvantelis_mix_beta <- function(x) x$a + x$b

#' @export
check_elir_shapes.corvantelis_mix_beta <- function(prior) {
  refuse_elir(prior, "a")
  refuse_elir(prior, "b")
}

# Beta(a, b) with mean m has variance m (1 - m) / (a + b + 1).
#' @export
moment_ess.corvantelis_mix_beta <- function(x, mean, var) mean * (1 - mean) / var - 1

#' @export
vague_component.corvantelis_mix_beta <- function(prior, mean, n) {
  mean <- if (is.null(mean)) 0.5 else check_scalar(mean, "mean", lower = 0, upper = 1)
  if (mean <= 0 || mean >= 1) stop_arg("mean", "must lie strictly between 0 and 1.")
  n <- n %||% 2
  mix_beta(n * mean, n * (1 - mean))
}

#' @rdname posterior_mix
#' @param x,n Responders and patients (beta mixtures).
#' @export
posterior_mix.corvantelis_mix_beta <- function(prior, x, n, ...) {
  check_call(...)
  x <- single_data(x, "x", check_whole)
  n <- single_data(n, "n", check_whole)
  if (x > n) stop_arg("x", "must not exceed `n`; it is ", x, " of ", n, ".")
  check_posterior_shapes(prior$a + x, "x")
  check_posterior_shapes(prior$b + n - x, "n")
  one_posterior(prior, beta_mix_rows(prior, x, n), list(x = x, n = n))
}

# The posterior components of every data set (x responders of n, one data
# set per element): weights and shapes as matrices, one row per data set.
# The binomial coefficient, common to all components, leaves the weights
# unchanged and is left out of the marginal likelihoods.
beta_mix_rows <- function(prior, x, n) {
  rows <- max(length(x), length(n))
  k <- n_components(prior)
  a0 <- matrix(prior$a, rows, k, byrow = TRUE)
  b0 <- matrix(prior$b, rows, k, byrow = TRUE)
  # As a single prior's update, a + x and b + n - x, so that one component
  # gives its numbers exactly.
  a <- a0 + x
  b <- b0 + n - x
  log_marginal <- if (k > 1) lbeta(a, b) - lbeta(a0, b0)
  list(weight = posterior_weights(prior$weight, log_marginal, rows), a = a, b = b)
}

# ---- fitting a beta mixture to a distribution (see map.R) ------------------
# Free parameters of a component: the logit of its mean and the log of a + b.

#' @export
fit_pack.corvantelis_mix_beta <- function(x) cbind(stats::qlogis(x$a / (x$a + x$b)), log(x$a + x$b))

#' @export
fit_unpack.corvantelis_mix_beta <- function(template, free, weight) {
  mean <- stats::plogis(free[, 1])
  size <- exp(free[, 2])
  new_mix("corvantelis_mix_beta", weight, list(a = mean * size, b = (1 - mean) * size))
}

# Derivatives of each component's log density at q by the free parameters.
#' @export
fit_scores.corvantelis_mix_beta <- function(template, free, q) {
  x <- fit_unpack(template, free, rep(1, nrow(free)))
  by_a <- per_component(x, q, function(q, a, b) log(q) - digamma(a) + digamma(a + b))
  by_b <- per_component(x, q, function(q, a, b) log1p(-q) - digamma(b) + digamma(a + b))
  mean <- stats::plogis(free[, 1])
  size <- exp(free[, 2])
  spread <- size * mean * (1 - mean)
  list(sweep(by_a - by_b, 2, spread, `*`),
       sweep(by_a, 2, x$a, `*`) + sweep(by_b, 2, x$b, `*`))
}

# Matched by its mean and variance.
#' @export
piece_component.corvantelis_mix_beta <- function(template, x, w) {
  m <- weighted_moments(x, w)
  size <- max(m[["mean"]] * (1 - m[["mean"]]) / m[["var"]] - 1, 0.5)
  mix_beta(m[["mean"]] * size, (1 - m[["mean"]]) * size)
}

# ---- the words of a plot (see mix.R) ----------------------------------------

#' @export
mix_component_text.corvantelis_mix_beta <- function(x) {
  sprintf("Beta(%s, %s)", format_short(x$a, 3), format_short(x$b, 3))
}

#' @export
mix_observed.corvantelis_mix_beta <- function(x, data) {
  list(text = paste(sprintf("%s of %s", data_words(data$x, "responder"),
                            data_words(data$n, "patient")), collapse = ", then "),
       value = sum(data$x) / sum(data$n),
       what = if (nrow(data) > 1) "observed response rate, pooled" else "observed response rate")
}
