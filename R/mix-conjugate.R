# Mixtures of normal-inverse-chi-square priors of one continuous endpoint:
# the constructor and the family's methods of the mixture verbs (see mix.R).
# The distribution of the mean is a mixture of t distributions; effective
# sample sizes take it given the variance, a mixture of normals (the internal
# class corvantelis_mix_normal below).

#' @rdname mixture
#' @export
mix_conjugate <- function(mean, n, df, cov, weight = NULL) {
  check_required()
  finite <- function(x, arg) check_number_vector(x, arg, allow_inf = FALSE)
  # Below 0.1 degrees of freedom the t quantiles of the mean overflow.
  degrees <- function(x, arg) {
    check_number_vector(x, arg, lower = 0.1, allow_inf = FALSE,
                        what = "degrees of freedom of at least 0.1")
  }
  prior <- mix_components("corvantelis_mix_conjugate", weight,
                          list(mean = mean, n = n, df = df, cov = cov),
                          list(mean = finite, n = check_positive, df = degrees,
                               cov = check_positive))
  # The variance of each component's mean, cov / n, must be a positive
  # number: neither beyond the largest number nor below the smallest.
  scale <- prior$cov / prior$n
  bad <- which(!is.finite(scale) | scale < .Machine$double.xmin)
  if (length(bad) > 0) {
    arg <- if (is.finite(scale[bad[1]])) "cov" else "n"
    stop_arg(arg, "gives a component's mean the variance cov / n = ", format(scale[bad[1]]),
             ", beyond what doubles hold; component ", bad[1], " has n ",
             format(prior$n[bad[1]]), " and cov ", format(prior$cov[bad[1]]), ".")
  }
  prior
}

# A prior_conjugate() (or "reference") of one endpoint as one component. Its
# n may be 0, and the reference prior's df is -1: such an improper prior is
# kept as it is, since its posterior needs no marginal likelihood.
conjugate_as_mix <- function(prior) {
  if (identical(prior, "reference")) prior <- reference_prior(1L)
  if (!inherits(prior, "corvantelis_prior") || prior$endpoints != 1L) {
    stop_arg("prior", "must be \"reference\" or a prior_conjugate() for one endpoint.")
  }
  new_mix("corvantelis_mix_conjugate", 1,
          list(mean = prior$mean, n = prior$n, df = prior$df, cov = prior$cov))
}

#' @export
is_proper.corvantelis_mix_conjugate <- function(prior) all(prior$n > 0 & prior$df > 0)

#' @export
mix_label.corvantelis_mix_conjugate <- function(x) "normal-inverse-chi-square mixture"

#' @export
mix_axis_label.corvantelis_mix_conjugate <- function(x) "Mean"

#' @export
mix_support.corvantelis_mix_conjugate <- function(x) c(-Inf, Inf)

# Scale of each component's t distribution of the mean.
t_scale <- function(x) sqrt(x$cov / x$n)

#' @export
component_pdf.corvantelis_mix_conjugate <- function(x, q, log = FALSE) {
  per_component(x, q, function(q, mean, n, df, cov) {
    s <- sqrt(cov / n)
    d <- stats::dt((q - mean) / s, df, log = TRUE) - log(s)
    if (log) d else exp(d)
  })
}

#' @export
component_cdf.corvantelis_mix_conjugate <- function(x, q, lower.tail = TRUE) {
  per_component(x, q, function(q, mean, n, df, cov) {
    stats::pt((q - mean) / sqrt(cov / n), df, lower.tail = lower.tail)
  })
}

#' @export
component_quantile.corvantelis_mix_conjugate <- function(x, p) {
  per_component(x, p, function(p, mean, n, df, cov) mean + sqrt(cov / n) * stats::qt(p, df))
}

#' @export
component_moments.corvantelis_mix_conjugate <- function(x) {
  var <- ifelse(x$df > 2, x$cov / x$n * x$df / pmax(x$df - 2, 1e-300), Inf)
  list(mean = x$mean, var = var)
}

#' @export
ess_view.corvantelis_mix_conjugate <- function(prior, sigma) {
  sigma <- sigma %||% sqrt(sum(prior$weight * prior$cov))
  structure(list(weight = prior$weight, mean = prior$mean, sd = sigma / sqrt(prior$n)),
            class = c("corvantelis_mix_normal", "corvantelis_mix"), sigma = sigma)
}

#' @export
vague_component.corvantelis_mix_conjugate <- function(prior, mean, n) {
  mean <- if (is.null(mean)) mean(prior) else check_scalar(mean, "mean", allow_inf = FALSE)
  main <- which.max(prior$weight)
  mix_conjugate(mean, n %||% 1, prior$df[main], prior$cov[main])
}

#' @rdname posterior_mix
#' @param mean,sd Observed mean and standard deviation (normal-inverse-chi-square
#'   mixtures); `n` is then the number of patients.
#' @export
posterior_mix.corvantelis_mix_conjugate <- function(prior, mean, sd, n, ...) {
  check_call(...)
  mean <- single_data(mean, "mean", function(x, arg) check_number_vector(x, arg, allow_inf = FALSE))
  sd <- single_data(sd, "sd", check_nonnegative)
  n <- single_data(n, "n", function(x, arg) check_whole(x, arg, lower = 1))
  rows <- conjugate_mix_rows(prior, n, mean, (n - 1) * sd^2, "n")
  one_posterior(prior, rows[c("weight", "mean", "n", "df", "cov")],
                list(mean = mean, sd = sd, n = n))
}

# The posterior components of every data set (size n, mean, sum of squared
# deviations ss; one data set per element), as matrices with one row per
# data set. `scale` is the squared scale of each component's t posterior of
# the mean, computed as for a single prior so that a one-component mixture
# gives its numbers exactly. The marginal likelihood of the data, without
# the factor pi^(-n/2) that all components share, is
# Gamma(df'/2) / Gamma(df/2) sqrt(n0 / n0') (df cov)^(df/2) / (df' cov')^(df'/2),
# primes marking the posterior.
conjugate_mix_rows <- function(prior, n, mean, ss, n_arg) {
  p <- param_rows(prior, max(length(n), length(mean)))
  kappa <- p$n + n
  df <- p$df + n - 1 + 1
  if (any(df <= 0)) {
    stop_arg(n_arg, "must be at least ", floor(-max(prior$df)) + 1,
             " with this prior: the posterior would have no degrees of freedom.")
  }
  psi <- p$df * p$cov + ss + (p$n * n / kappa) * (mean - p$mean)^2
  location <- (p$n * p$mean + n * mean) / kappa
  check_posterior_finite(list(location = location, scale = psi), prior, ss, n_arg, 1L)
  log_marginal <- if (n_components(prior) > 1) {
    lgamma(df / 2) - lgamma(p$df / 2) + 0.5 * log(p$n / kappa) +
      (p$df / 2) * log(p$df * p$cov) - (df / 2) * log(psi)
  }
  list(weight = posterior_weights(prior$weight, log_marginal, nrow(kappa)),
       mean = location, n = kappa, df = df, cov = psi / df,
       scale = psi / (kappa * df))
}

# ---- the mean given the variance: a mixture of normals ----------------------

#' @export
mix_label.corvantelis_mix_normal <- function(x) "normal mixture"

#' @export
mix_support.corvantelis_mix_normal <- function(x) c(-Inf, Inf)

#' @export
component_pdf.corvantelis_mix_normal <- function(x, q, log = FALSE) {
  per_component(x, q, function(q, mean, sd) stats::dnorm(q, mean, sd, log = log))
}

#' @export
component_cdf.corvantelis_mix_normal <- function(x, q, lower.tail = TRUE) {
  per_component(x, q, function(q, mean, sd) stats::pnorm(q, mean, sd, lower.tail = lower.tail))
}

#' @export
component_quantile.corvantelis_mix_normal <- function(x, p) {
  per_component(x, p, function(p, mean, sd) stats::qnorm(p, mean, sd))
}

#' @export
component_moments.corvantelis_mix_normal <- function(x) list(mean = x$mean, var = x$sd^2)

#' @export
component_log_derivs.corvantelis_mix_normal <- function(x, q) {
  list(d1 = per_component(x, q, function(q, mean, sd) -(q - mean) / sd^2),
       d2 = per_component(x, q, function(q, mean, sd) -1 / sd^2))
}

#' @export
unit_information.corvantelis_mix_normal <- function(x, q) rep(1 / attr(x, "sigma")^2, length(q))

#' @export
component_ess.corvantelis_mix_normal <- function(x) attr(x, "sigma")^2 / x$sd^2

#' @export
moment_ess.corvantelis_mix_normal <- function(x, mean, var) attr(x, "sigma")^2 / var

# ---- fitting a mixture to a distribution of the mean (see map.R) ------------
# The template's df and cov are kept; the free parameters of a component are
# its mean and the log of its n.

#' @export
fit_pack.corvantelis_mix_conjugate <- function(x) cbind(x$mean, log(x$n))

#' @export
fit_unpack.corvantelis_mix_conjugate <- function(template, free, weight) {
  k <- nrow(free)
  new_mix("corvantelis_mix_conjugate", weight,
          list(mean = free[, 1], n = exp(free[, 2]), df = rep(template$df[1], k),
               cov = rep(template$cov[1], k)))
}

#' @export
fit_scores.corvantelis_mix_conjugate <- function(template, free, q) {
  x <- fit_unpack(template, free, rep(1, nrow(free)))
  # With z = (q - mean) / s, s^2 = cov / n: d/d mean = (df + 1) z / ((df + z^2) s)
  # and d/d log(n) = (1 - (df + 1) z^2 / (df + z^2)) / 2.
  by_mean <- per_component(x, q, function(q, mean, n, df, cov) {
    s <- sqrt(cov / n)
    z <- (q - mean) / s
    (df + 1) * z / ((df + z^2) * s)
  })
  by_n <- per_component(x, q, function(q, mean, n, df, cov) {
    z <- (q - mean) / sqrt(cov / n)
    (1 - (df + 1) * z^2 / (df + z^2)) / 2
  })
  list(by_mean, by_n)
}

#' @export
piece_component.corvantelis_mix_conjugate <- function(template, x, w) {
  m <- weighted_moments(x, w)
  mix_conjugate(m[["mean"]], template$cov[1] / m[["var"]], template$df[1], template$cov[1])
}

# ---- the words of a plot (see mix.R) ----------------------------------------

# Components of the mean: their centre and the patients they are worth (df
# and cov, the variance part, are the same in most mixtures).
#' @export
mix_component_text.corvantelis_mix_conjugate <- function(x) {
  sprintf("mean %s, n = %s", format_short(x$mean, 3), format_short(x$n, 3))
}

#' @export
mix_observed.corvantelis_mix_conjugate <- function(x, data) {
  list(text = paste(sprintf("mean %s (SD %s) of %s", format_number(data$mean),
                            format_number(data$sd), data_words(data$n, "patient")),
                    collapse = ", then "),
       value = sum(data$n * data$mean) / sum(data$n),
       what = if (nrow(data) > 1) "observed mean, pooled" else "observed mean")
}
