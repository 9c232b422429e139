# Gamma mixtures of a hazard: the constructor and the gamma family's methods
# of the mixture verbs (see mix.R).

#' @rdname mixture
#' @export
mix_gamma <- function(shape, rate, weight = NULL) {
  check_required()
  prior <- mix_components("corvantelis_mix_gamma", weight, list(shape = shape, rate = rate),
                          list(shape = check_shape, rate = check_positive))
  moments <- component_moments(prior)
  bad <- which(!is.finite(moments$mean) | !is.finite(moments$var))
  if (length(bad) > 0) {
    stop_arg("rate", "must not be so small that a component's mean or variance exceeds the ",
             "largest number; component ", bad[1], " has shape ", format(prior$shape[bad[1]]),
             " and rate ", format(prior$rate[bad[1]]), ".")
  }
  prior
}

#' @export
mix_label.corvantelis_mix_gamma <- function(x) "gamma mixture"

#' @export
mix_axis_label.corvantelis_mix_gamma <- function(x) "Hazard"

#' @export
mix_support.corvantelis_mix_gamma <- function(x) c(0, Inf)

#' @export
component_pdf.corvantelis_mix_gamma <- function(x, q, log = FALSE) {
  per_component(x, q, function(q, shape, rate) stats::dgamma(q, shape, rate, log = log))
}

#' @export
component_cdf.corvantelis_mix_gamma <- function(x, q, lower.tail = TRUE) {
  per_component(x, q, function(q, shape, rate) {
    stats::pgamma(q, shape, rate, lower.tail = lower.tail)
  })
}

#' @export
component_quantile.corvantelis_mix_gamma <- function(x, p) {
  per_component(x, p, function(p, shape, rate) stats::qgamma(p, shape, rate))
}

#' @export
component_moments.corvantelis_mix_gamma <- function(x) {
  list(mean = x$shape / x$rate, var = x$shape / x$rate^2)
}

#' @export
component_log_derivs.corvantelis_mix_gamma <- function(x, q) {
  list(d1 = per_component(x, q, function(q, shape, rate) (shape - 1) / q - rate),
       d2 = per_component(x, q, function(q, shape, rate) -(shape - 1) / q^2))
}

# One unit of exposure time: the Poisson count of events in it has Fisher
# information 1 / lambda.
#' @export
unit_information.corvantelis_mix_gamma <- function(x, q) 1 / q

#' @export
component_ess.corvantelis_mix_gamma <- function(x) x$rate

#' @export
check_elir_shapes.corvantelis_mix_gamma <- function(prior) refuse_elir(prior, "shape")

# Gamma(shape, rate) with mean m has variance m / rate.
#' @export
moment_ess.corvantelis_mix_gamma <- function(x, mean, var) mean / var

#' @export
vague_component.corvantelis_mix_gamma <- function(prior, mean, n) {
  mean <- if (is.null(mean)) mean(prior) else check_scalar(mean, "mean", lower = 0)
  if (mean <= 0 || !is.finite(mean)) stop_arg("mean", "must be a positive finite hazard.")
  n <- n %||% 1
  mix_gamma(n, n / mean)
}

#' @rdname posterior_mix
#' @param events,exposure Events and time at risk (gamma mixtures).
#' @export
posterior_mix.corvantelis_mix_gamma <- function(prior, events, exposure, ...) {
  check_call(...)
  events <- single_data(events, "events", check_nonnegative)
  exposure <- single_data(exposure, "exposure", check_nonnegative)
  check_posterior_shapes(prior$shape + events, "events")
  one_posterior(prior, gamma_mix_rows(prior, events, exposure),
                list(events = events, exposure = exposure))
}

# The posterior components of every data set (events in exposure, one data
# set per element). The marginal likelihood of the Poisson count, without
# the factor exposure^events / events! that all components share:
# rate^shape Gamma(shape + events) / (Gamma(shape) (rate + exposure)^(shape + events)).
gamma_mix_rows <- function(prior, events, exposure) {
  rows <- max(length(events), length(exposure))
  k <- n_components(prior)
  shape0 <- matrix(prior$shape, rows, k, byrow = TRUE)
  rate0 <- matrix(prior$rate, rows, k, byrow = TRUE)
  shape <- shape0 + events
  rate <- rate0 + exposure
  log_marginal <- if (k > 1) {
    shape0 * log(rate0) - lgamma(shape0) + lgamma(shape) - shape * log(rate)
  }
  list(weight = posterior_weights(prior$weight, log_marginal, rows), shape = shape, rate = rate)
}

# ---- fitting a gamma mixture to a distribution (see map.R) -----------------
# Free parameters of a component: the log of its mean and of its shape.

#' @export
fit_pack.corvantelis_mix_gamma <- function(x) cbind(log(x$shape / x$rate), log(x$shape))

#' @export
fit_unpack.corvantelis_mix_gamma <- function(template, free, weight) {
  shape <- exp(free[, 2])
  new_mix("corvantelis_mix_gamma", weight, list(shape = shape, rate = shape / exp(free[, 1])))
}

#' @export
fit_scores.corvantelis_mix_gamma <- function(template, free, q) {
  x <- fit_unpack(template, free, rep(1, nrow(free)))
  # d/d log(mean) = rate q - shape; d/d log(shape) = shape (log(rate q) -
  # digamma(shape)) + shape - rate q.
  by_mean <- per_component(x, q, function(q, shape, rate) rate * q - shape)
  by_shape <- per_component(x, q, function(q, shape, rate) {
    shape * (log(rate * q) - digamma(shape)) + shape - rate * q
  })
  list(by_mean, by_shape)
}

# Matched by the mean and variance of the log hazard, E log(x) = digamma(shape)
# - log(rate) and Var log(x) = trigamma(shape), so that a part of a heavy
# right tail does not start as a component of tiny shape and vast variance.
#' @export
piece_component.corvantelis_mix_gamma <- function(template, x, w) {
  m <- weighted_moments(log(x), w)
  shape <- inverse_trigamma(m[["var"]])
  mix_gamma(shape, exp(digamma(shape) - m[["mean"]]))
}

# The shape whose trigamma is v, by Newton steps on 1 / shape, along which
# trigamma is nearly linear.
inverse_trigamma <- function(v) {
  shape <- 0.5 + 1 / v
  for (i in 1:30) {
    step <- shape * (trigamma(shape) - v) / psigamma(shape, 2)
    shape <- if (shape - step > 0) shape - step else shape / 2
    if (abs(step) < 1e-10 * shape) break
  }
  shape
}

# ---- the words of a plot (see mix.R) ----------------------------------------

#' @export
mix_component_text.corvantelis_mix_gamma <- function(x) {
  sprintf("Gamma(%s, %s)", format_short(x$shape, 3), format_short(x$rate, 3))
}

#' @export
mix_observed.corvantelis_mix_gamma <- function(x, data) {
  list(text = paste(sprintf("%s in an exposure of %s", data_words(data$events, "event"),
                            format_number(data$exposure)), collapse = ", then "),
       value = sum(data$events) / sum(data$exposure),
       what = if (nrow(data) > 1) "observed hazard, pooled" else "observed hazard")
}
