#' Mixture priors
#'
#' A prior made of several conjugate components, for borrowing from
#' historical trials safely: an informative component (or a fitted
#' meta-analytic-predictive prior, see [map_binary()]) beside a vague one
#' (see [robustify()]), so that data in conflict with the history move the
#' weight to the vague component and win.
#'
#' \describe{
#'   \item{`mix_beta()`}{Beta components for a response rate (binary
#'     endpoints).}
#'   \item{`mix_gamma()`}{Gamma components (shape, rate) for the hazard of
#'     exponential event times (time to event).}
#'   \item{`mix_conjugate()`}{Normal-inverse-chi-square components for the
#'     mean and variance of one continuous endpoint, each as in
#'     [prior_conjugate()]: \eqn{\sigma^2} scaled inverse chi-square with
#'     `df` degrees of freedom and scale `cov`, and the mean normal with
#'     variance \eqn{\sigma^2 /} `n` given \eqn{\sigma^2}. The mean's prior
#'     is then a mixture of t distributions, component k with `df[k]`
#'     degrees of freedom, location `mean[k]` and scale
#'     \eqn{\sqrt{}}`cov[k] / n[k]`.}
#'   \item{`as_mix()`}{Today's single priors as one-component mixtures:
#'     `c(a, b)` of a beta prior, `c(shape, rate)` of a gamma prior, or a
#'     [prior_conjugate()] for one endpoint. A one-component mixture gives
#'     exactly the numbers of its single prior, digit for digit.}
#' }
#'
#' Parameters hold one value per component (a value given once is used for
#' every component).
#'
#' @section Weights:
#' Weights must be non-negative and sum to 1. Sums within 1e-6 of 1 (as
#' left by rounding, `c(1/3, 1/3, 1/3)` say) are rescaled to 1 exactly;
#' other sums are refused with an error rather than rescaled, since a wrong
#' weight is more likely a typing error than an intention. A single
#' component needs no weight.
#'
#' @param a,b Positive shapes of the beta components, at most 1e15 (beyond,
#'   R's beta distribution functions no longer converge).
#' @param shape,rate Positive shape and rate of the gamma components of the
#'   hazard; shapes at most 1e15, and each component's mean and variance
#'   finite numbers.
#' @param mean,n,df,cov Mean, prior number of patients behind the mean,
#'   degrees of freedom of the variance and prior guess of the variance of
#'   each normal-inverse-chi-square component; all positive but `mean`, and
#'   `df` at least 0.1 (below, the t quantiles of the mean overflow).
#' @param weight Component weights (see the section Weights); may be left
#'   out for a single component.
#' @param prior A prior to convert: see `as_mix()` above.
#' @param family `"binary"`, `"tte"` or `"continuous"`: the family whose
#'   prior `prior` is; not needed for a [prior_conjugate()] or a mixture.
#' @return An object of class `corvantelis_mix` and of its family's class
#'   (`corvantelis_mix_beta`, `corvantelis_mix_gamma`,
#'   `corvantelis_mix_conjugate`): a list holding `weight` and one vector per
#'   parameter, one element per component. It has methods for [print()],
#'   [plot()] and [ggplot2::autoplot()] (the density), [mean()],
#'   [quantile()] and [summary()] (mean, SD and quantiles); see also
#'   [dmix()], [posterior_mix()], [robustify()] and [ess()].
#' @seealso [map_binary()] for a prior from historical trials.
#' @examples
#' # Historical control rate about 0.3, robustified by a uniform component
#' prior <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))
#' prior
#' summary(prior)
#' posterior_mix(prior, x = 20, n = 40)   # conflict: the vague part gains
#'
#' mix_gamma(shape = c(20, 1), rate = c(100, 5), weight = c(0.7, 0.3))
#' mix_conjugate(mean = c(1.2, 1), n = c(30, 1), df = 30, cov = 4,
#'               weight = c(0.9, 0.1))
#' as_mix(c(1, 1), "binary")
#' @name mixture
NULL

# ---- construction ---------------------------------------------------------

# A mixture record: `weight` and one vector per parameter, one element per
# component, with its family's class above the shared one.
new_mix <- function(family_class, weight, params) {
  structure(c(list(weight = weight), params), class = c(family_class, "corvantelis_mix"))
}

# Checks each parameter with `checks` (named like `params`), recycles them to
# the number of components and checks the weights.
mix_components <- function(family_class, weight, params, checks) {
  for (arg in names(params)) checks[[arg]](params[[arg]], arg)
  k <- max(lengths(params))
  if (k == 0) stop_arg(names(params)[1], "must hold at least one component.", class = "length")
  for (arg in names(params)) {
    if (!length(params[[arg]]) %in% c(1L, k)) {
      stop_arg(arg, "must hold 1 value or one per component (", k, "), not ",
               length(params[[arg]]), ".", class = "length")
    }
    params[[arg]] <- rep_len(as.double(params[[arg]]), k)
  }
  new_mix(family_class, check_weights(weight, k), params)
}

# Shapes of beta and gamma components: positive, and at most 1e15 (a prior
# worth that many observations), beyond which R's beta and gamma
# distribution functions no longer converge.
check_shape <- function(x, arg) {
  check_positive(x, arg)
  big <- which(x > 1e15)
  if (length(big) > 0) {
    stop_arg(arg, "must contain shapes of at most 1e15; element ", big[1], " is ",
             format(x[big[1]]), ".")
  }
  invisible(x)
}

check_weights <- function(weight, k) {
  if (is.null(weight)) {
    if (k == 1) return(1)
    stop_arg("weight", "must be given for a mixture of ", k, " components.",
             class = "combination")
  }
  check_nonnegative(weight, "weight")
  if (length(weight) != k) {
    stop_arg("weight", "must hold one weight per component (", k, "), not ", length(weight),
             ".", class = "length")
  }
  total <- sum(weight)
  if (abs(total - 1) > 1e-6) {
    stop_arg("weight", "must sum to 1; it sums to ", format(total, digits = 7), ".")
  }
  as.double(weight) / total
}

#' @rdname mixture
#' @export
as_mix <- function(prior, family = NULL) {
  check_required()
  if (inherits(prior, "corvantelis_mix")) return(prior)
  if (inherits(prior, "corvantelis_prior")) family <- "continuous"
  if (is.null(family)) {
    stop_arg("prior", "is not a mixture: give `family` (\"binary\", \"tte\" or \"continuous\") ",
             "to read it as one.")
  }
  family <- check_choice(family, "family", c("binary", "tte", "continuous"))
  switch(family,
         binary = {
           check_prior_pair(prior, "prior", "c(a, b) of a beta prior")
           as_prior_argument(mix_beta(prior[1], prior[2]))
         },
         tte = {
           check_prior_pair(prior, "prior", "c(shape, rate) of a gamma prior")
           as_prior_argument(mix_gamma(prior[1], prior[2]))
         },
         continuous = conjugate_as_mix(prior))
}

# A mixture built from `prior`: the constructor's refusals, which name its
# own parameters, name `prior`.
as_prior_argument <- function(mix) {
  withCallingHandlers(mix, corvantelis_error = function(e) {
    stop_arg("prior", "cannot be read as a mixture: ", conditionMessage(e))
  })
}

check_prior_pair <- function(x, arg, what) {
  check_positive(x, arg)
  if (length(x) != 2) stop_arg(arg, "must be ", what, ".", class = "length")
}

# The mixture of a family demanded by a function, or an error naming the
# argument and the family it should have been.
check_mix <- function(x, arg, family_class, what) {
  if (!inherits(x, family_class)) {
    stop_arg(arg, "must be ", what, ", not ",
             if (inherits(x, "corvantelis_mix")) paste("a", mix_label(x)) else describe_type(x), ".")
  }
  x
}

n_components <- function(x) length(x$weight)

# The parameters of the components, without the weights.
mix_params <- function(x) unclass(x)[setdiff(names(x), "weight")]

# ---- family methods (one short method per family, in its file) -------------
#
# component_pdf(x, q, log)      density of each component at q (a matrix,
#                               one column per component)
# component_cdf(x, q, lower)    distribution function of each component
# component_quantile(x, p)      quantiles of each component
# component_moments(x)          list(mean, var) of the components
# component_log_derivs(x, q)    first and second derivatives of each
#                               component's log density at q
# unit_information(x, q)        Fisher information of one unit of data
# moment_ess(x, mean, var)      ESS of the single conjugate component with
#                               this mean and variance
# mix_support(x)                range of the parameter
# mix_label(x)                  "beta mixture", ...
# mix_axis_label(x)             "Response rate", ... (plots)
# mix_component_text(x)         "Beta(6, 14)", ... per component (legends)
# mix_observed(x, data)         a posterior's data in words and the value
#                               they observed, pooled (plots)

component_pdf <- function(x, q, log = FALSE) UseMethod("component_pdf")
component_cdf <- function(x, q, lower.tail = TRUE) UseMethod("component_cdf")
component_quantile <- function(x, p) UseMethod("component_quantile")
component_moments <- function(x) UseMethod("component_moments")
component_log_derivs <- function(x, q) UseMethod("component_log_derivs")
unit_information <- function(x, q) UseMethod("unit_information")
moment_ess <- function(x, mean, var) UseMethod("moment_ess")
mix_support <- function(x) UseMethod("mix_support")
mix_label <- function(x) UseMethod("mix_label")

# A matrix with one row per value of q and one column per component.
per_component <- function(x, q, fun) {
  k <- n_components(x)
  if (length(q) == 0) return(matrix(numeric(0), 0, k))
  params <- lapply(unname(mix_params(x)), rep, each = length(q))
  matrix(do.call(fun, c(list(rep(q, k)), params)), length(q), k)
}

# ---- distribution of the parameter ----------------------------------------

#' Density, distribution function and quantiles of a mixture prior
#'
#' `dmix()`, `pmix()` and `qmix()` give the density, distribution function
#' and quantile function of the parameter under a mixture (a response rate,
#' a hazard, or the mean of a continuous endpoint); [mean()], [quantile()]
#' and [summary()] (mean, SD, median and central 95% interval) summarise it.
#' Quantiles are found by root finding between the components' own
#' quantiles, to about 1e-12.
#'
#' @param prior,x,object A mixture from [mix_beta()], [mix_gamma()],
#'   [mix_conjugate()] or [map_binary()] and its siblings.
#' @param q Values of the parameter.
#' @param p,probs Probabilities.
#' @param log If `TRUE`, the log density.
#' @param lower.tail If `FALSE`, the upper tail \eqn{P(X > q)}.
#' @param ... Not used.
#' @return Numeric vectors; `summary()` a named vector `mean`, `sd`,
#'   `q2.5`, `median`, `q97.5`.
#' @examples
#' prior <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))
#' dmix(prior, c(0.2, 0.3))
#' pmix(prior, 0.5)
#' qmix(prior, c(0.025, 0.975))
#' mean(prior)
#' @export
dmix <- function(prior, q, log = FALSE) {
  check_required()
  check_mix(prior, "prior", "corvantelis_mix", "a mixture prior")
  check_proper(prior)
  q <- check_number_vector(q, "q", allow_na = TRUE)
  check_flag(log, "log")
  check_component_memory(prior, length(q), "q")
  dens <- component_pdf(prior, q, log = TRUE)
  out <- log_weighted_sum(dens, prior$weight)
  if (log) out else exp(out)
}

#' @rdname dmix
#' @export
pmix <- function(prior, q, lower.tail = TRUE) {
  check_required()
  check_mix(prior, "prior", "corvantelis_mix", "a mixture prior")
  check_proper(prior)
  q <- check_number_vector(q, "q", allow_na = TRUE)
  check_flag(lower.tail, "lower.tail")
  check_component_memory(prior, length(q), "q")
  mix_cdf(prior, q, lower.tail)
}

mix_cdf <- function(prior, q, lower.tail = TRUE) {
  drop(component_cdf(prior, q, lower.tail) %*% prior$weight)
}

#' @rdname dmix
#' @export
qmix <- function(prior, p) {
  check_required()
  check_mix(prior, "prior", "corvantelis_mix", "a mixture prior")
  check_proper(prior)
  p <- check_probability(p, "p")
  check_component_memory(prior, length(p), "p")
  # Each quantile is a root search: one per distinct probability.
  distinct <- unique(p)
  mix_quantile(prior, distinct)[match(p, distinct)]
}

# Refuses `n` points (given by `arg`) under every component of `prior`
# (given by `prior_arg`) whose matrices of densities and distribution
# functions, with their temporaries some 20 doubles a point and component,
# the system cannot hold.
check_component_memory <- function(prior, n, arg, prior_arg = "prior") {
  k <- n_components(prior)
  sizes <- stats::setNames(c(n, k), c(arg, prior_arg))
  check_memory(160 * as.double(n) * k, blame_size(sizes, 160),
               paste(count_words(n, "point"), "under", count_words(k, "component")))
}

# The mixture's quantile lies between its components' quantiles (of those
# with weight), where the distribution function is continuous and increasing.
mix_quantile <- function(prior, p) {
  use <- prior$weight > 0
  bounds <- component_quantile(prior, p)[, use, drop = FALSE]
  vapply(seq_along(p), function(i) {
    lo <- min(bounds[i, ])
    hi <- max(bounds[i, ])
    if (!(hi > lo)) return(lo)
    # At extreme scales the components' quantiles and the mixture's
    # distribution function can disagree in the last digits.
    if (mix_cdf(prior, lo) >= p[i]) return(lo)
    if (mix_cdf(prior, hi) <= p[i]) return(hi)
    stats::uniroot(function(v) mix_cdf(prior, v) - p[i], c(lo, hi), tol = 1e-13 * max(1, abs(hi)),
                   maxiter = 200)$root
  }, 0)
}

# log(sum_k w_k exp(l_k)) row by row, without overflow or underflow; a row
# is -Inf only when every component with weight is.
log_weighted_sum <- function(log_values, weight) {
  lw <- sweep(log_values, 2, log(weight), `+`)
  top <- row_max(lw)
  top[!is.finite(top)] <- 0
  top + log(rowSums(exp(lw - top)))
}

# The largest element of each row of a matrix without NA (-Inf allowed).
row_max <- function(m) {
  if (ncol(m) == 1) return(m[, 1])
  top <- m[, 1]
  for (j in 2:ncol(m)) top <- pmax(top, m[, j])
  top
}

# Components whose weights are all zero on a row give no NaN.
normalise_log_weights <- function(lw) {
  top <- row_max(lw)
  w <- exp(lw - top)
  w / rowSums(w)
}

# A conjugate prior with n = 0 (the reference prior, or a flat prior on the
# mean) has no density of the mean; a mixture holds it only as its single
# component, where the posterior needs none.
check_proper <- function(prior, arg = "prior") {
  if (!is_proper(prior)) {
    stop_arg(arg, "is improper (a conjugate prior with n = 0): its mean has no density, ",
             "moments or quantiles.")
  }
  invisible(prior)
}

is_proper <- function(prior) UseMethod("is_proper")

#' @export
is_proper.corvantelis_mix <- function(prior) TRUE

#' @rdname dmix
#' @export
mean.corvantelis_mix <- function(x, ...) {
  check_proper(x, "x")
  sum(x$weight * component_moments(x)$mean)
}

#' @rdname dmix
#' @importFrom stats quantile
#' @export
quantile.corvantelis_mix <- function(x, probs = c(0.025, 0.5, 0.975), ...) {
  check_proper(x, "x")
  probs <- check_probability(probs, "probs")
  labels <- if (length(probs) > 0) paste0(format(100 * probs, trim = TRUE), "%") else character(0)
  stats::setNames(mix_quantile(x, probs), labels)
}

#' @rdname dmix
#' @export
summary.corvantelis_mix <- function(object, ...) {
  check_proper(object, "object")
  c(mean = mean(object), sd = sqrt(mix_variance(object)),
    stats::setNames(mix_quantile(object, c(0.025, 0.5, 0.975)), c("q2.5", "median", "q97.5")))
}

mix_variance <- function(x) {
  m <- component_moments(x)
  total <- sum(x$weight * m$mean)
  sum(x$weight * (m$var + (m$mean - total)^2))
}

# ---- printing and plotting ------------------------------------------------

#' @export
print.corvantelis_mix <- function(x, ...) {
  k <- n_components(x)
  cat(mix_title(x), "\n", sep = "")
  table <- data.frame(weight = x$weight, mix_params(x), check.names = FALSE)
  prior_weight <- attr(x, "prior_weight")
  if (!is.null(prior_weight)) table <- cbind(`prior weight` = prior_weight, table)
  table[] <- lapply(table, format_number)
  rownames(table) <- paste0("  ", seq_len(k))
  print(table, right = TRUE)
  if (!is.null(prior_weight)) {
    cat("Posterior weights, updated by each component's marginal likelihood of the data;\n",
        "weight moving away from the informative components signals a prior-data conflict.\n",
        sep = "")
  }
  if (is_proper(x)) {
    s <- summary(x)
    cat(sprintf("Mean %s, SD %s, 95%% interval [%s, %s]\n", format_number(s[["mean"]]),
                format_number(s[["sd"]]), format_number(s[["q2.5"]]), format_number(s[["q97.5"]])))
  }
  fit <- attr(x, "map_fit")
  if (!is.null(fit)) cat(map_fit_text(fit), sep = "\n")
  invisible(x)
}

#' Plot the density of a mixture prior or posterior
#'
#' Draws the density of the parameter under the mixture with \pkg{ggplot2}:
#' the whole density as a black line and, when there are several
#' components, each component's density times its weight in a colour of its
#' own (they add up to the whole), the legend giving each one's weight and
#' parameters. The vague component that [robustify()] added is named
#' "robust". The title says whether the mixture is a prior (a MAP prior also
#' from how many historical trials) or a posterior from [posterior_mix()],
#' and then after which data; a posterior marks the value its data observed
#' (the response rate, hazard or mean, pooled over every data set it has
#' seen) by a grey dashed line, and says in its subtitle how the robust
#' component's weight moved. `mix_plot_data()` gives the data behind the
#' plot.
#'
#' @param x,object A mixture prior (see [mixture]), or a posterior from
#'   [posterior_mix()].
#' @param n Number of points of the curve.
#' @param ... Not used.
#' @return `autoplot()` and `plot()`: a ggplot object (`plot()` also draws
#'   it). `mix_plot_data()`: a data frame with columns `x`, `density`,
#'   `curve` (`"mixture"`, `"component k"`, or `"robust"` for the vague
#'   component that [robustify()] added, `"robust k"` when it added several)
#'   and `label`, the curve's legend; for a posterior with the attribute
#'   `observed`, a data frame with the observed value `x` and its `label`.
#' @examples
#' prior <- robustify(mix_beta(a = 6, b = 14), weight = 0.2)
#' autoplot(prior)
#' autoplot(posterior_mix(prior, x = 16, n = 20))
#' @export
mix_plot_data <- function(x, n = 401) {
  check_required()
  check_mix(x, "x", "corvantelis_mix", "a mixture prior")
  check_proper(x, "x")
  n <- check_count(n, "n", lower = 2L)
  check_component_memory(x, n, "n", "x")
  observed <- mix_observed_line(x)
  range <- mix_quantile(x, c(0.001, 0.999))
  # The observed value is shown even where the posterior has little mass.
  if (!is.null(observed)) range <- range(range, observed$x)
  width <- diff(range)
  support <- mix_support(x)
  lo <- max(range[1] - 0.1 * width, support[1])
  hi <- min(range[2] + 0.1 * width, support[2])
  # The ends of the support are left out: densities may be infinite there.
  grid <- seq(lo, hi, length.out = n + 2)[-c(1, n + 2)]
  grid <- if (lo > support[1] || hi < support[2]) seq(lo, hi, length.out = n) else grid
  dens <- component_pdf(x, grid)
  names <- mix_curve_names(x)
  labels <- mix_curve_labels(x)
  curves <- data.frame(x = grid, density = drop(dens %*% x$weight), curve = names[1],
                       label = labels[1])
  if (n_components(x) > 1) {
    parts <- lapply(seq_len(n_components(x)), function(k) {
      data.frame(x = grid, density = x$weight[k] * dens[, k], curve = names[k + 1],
                 label = labels[k + 1])
    })
    curves <- rbind(curves, do.call(rbind, parts))
  }
  curves$curve <- factor(curves$curve, levels = unique(curves$curve))
  attr(curves, "observed") <- observed
  curves
}

#' @rdname mix_plot_data
#' @method autoplot corvantelis_mix
#' @export
autoplot.corvantelis_mix <- function(object, ...) {
  data <- mix_plot_data(object)
  curves <- levels(data$curve)
  style <- mix_curve_style(curves)
  labels <- data$label[match(curves, data$curve)]
  scale <- function(scale_fun, values) {
    scale_fun(name = NULL, values = stats::setNames(values, curves), limits = curves,
              labels = labels)
  }
  plot <- ggplot2::ggplot(data, ggplot2::aes(x = .data$x, y = .data$density,
                                             colour = .data$curve, linetype = .data$curve,
                                             linewidth = .data$curve)) +
    ggplot2::geom_line() +
    scale(ggplot2::scale_colour_manual, style$colour) +
    scale(ggplot2::scale_linetype_manual, style$linetype) +
    scale(ggplot2::scale_linewidth_manual, style$linewidth)
  observed <- attr(data, "observed")
  if (!is.null(observed)) {
    plot <- plot + ggplot2::geom_vline(data = observed, ggplot2::aes(xintercept = .data$x),
                                       colour = reference_line_colour,
                                       linetype = reference_line_type)
  }
  several <- length(curves) > 1
  caption <- c(
    if (several) {
      "Coloured lines: each component's density times its weight; they add up to the mixture."
    },
    if (!is.null(observed)) sprintf("Grey dashed line: %s.", observed$label))
  plot <- plot +
    ggplot2::labs(x = mix_axis_label(object), y = "Density", title = mix_plot_title(object),
                  subtitle = mix_plot_subtitle(object),
                  caption = if (length(caption) > 0) paste(caption, collapse = "\n")) +
    theme_corvantelis() +
    # The legends, of two lines each, take less room beside the panel than
    # below it.
    ggplot2::theme(legend.position = "right", legend.key.height = ggplot2::unit(2.2, "lines"),
                   plot.caption = ggplot2::element_text(hjust = 0))
  if (!several) plot <- plot + ggplot2::theme(legend.position = "none")
  plot
}

#' @rdname mix_plot_data
#' @export
plot.corvantelis_mix <- function(x, ...) {
  plot <- autoplot(x, ...)
  print(plot)
  invisible(plot)
}

mix_axis_label <- function(x) UseMethod("mix_axis_label")

# Each component's parameters as a legend shows them ("Beta(6, 14)"), and
# the data of a posterior: `data` holds one row per data set; the family
# gives them in words and the value they observed, pooled (see
# mix_observed_line()).
mix_component_text <- function(x) UseMethod("mix_component_text")
mix_observed <- function(x, data) UseMethod("mix_observed")

# "Beta mixture, 2 components"
mix_title <- function(x) {
  label <- mix_label(x)
  k <- n_components(x)
  sprintf("%s, %d component%s", upper_first(label), k, if (k > 1) "s" else "")
}

is_mix_posterior <- function(x) !is.null(attr(x, "prior_weight"))

# The components that robustify() added (none in a posterior whose prior
# had none).
robust_components <- function(x) {
  seq_len(n_components(x)) %in% (attr(x, "robust") %||% integer(0))
}

# The curves of a plot: the mixture, then each component, the vague ones
# named "robust" ("robust k" when there are several).
mix_curve_names <- function(x) {
  robust <- robust_components(x)
  names <- paste("component", seq_along(robust))
  names[robust] <- if (sum(robust) == 1) "robust" else paste("robust", which(robust))
  c("mixture", names)
}

# Legends: "Posterior (mixture)", "Component 1: Beta(6, 14)" over "weight
# 0.8"; a posterior gives each component's weight after and before the
# data. Two digits of a weight and three of a parameter keep them short.
mix_curve_labels <- function(x) {
  names <- mix_curve_names(x)[-1]
  weight <- format_short(x$weight, 2)
  prior_weight <- attr(x, "prior_weight")
  if (!is.null(prior_weight)) {
    weight <- sprintf("%s (prior %s)", weight, format_short(prior_weight, 2))
  }
  c(if (is_mix_posterior(x)) "Posterior (mixture)" else "Prior (mixture)",
    sprintf("%s: %s\nweight %s", upper_first(names), mix_component_text(x), weight))
}

# Colour, line type and width of each curve: the mixture a black solid line,
# the informative components dashed in the package's palette, the robust
# ones dotted and dashed in vermilion.
mix_curve_style <- function(curves) {
  robust <- grepl("^robust", curves)
  component <- !robust & curves != "mixture"
  style <- data.frame(colour = rep("#000000", length(curves)), linetype = "solid",
                      linewidth = 0.9, stringsAsFactors = FALSE)
  style$colour[component] <- rep_len(mix_component_colours, sum(component))
  style$linetype[component] <- "42"
  style$colour[robust] <- mix_robust_colour
  style$linetype[robust] <- "1343"
  style$linewidth[component | robust] <- 0.6
  style
}

# The observed value of a posterior's data as a line, or NULL for a prior
# (or data without one, such as no exposure).
mix_observed_line <- function(x) {
  data <- attr(x, "data")
  if (is.null(data)) return(NULL)
  seen <- mix_observed(x, data)
  if (!is.finite(seen$value)) return(NULL)
  data.frame(x = seen$value, label = sprintf("%s %s", seen$what, format_number(seen$value)))
}

# "Prior of the response rate", "MAP prior of the hazard", "Posterior of
# the mean after mean 1.4 (SD 2) of 30 patients".
mix_plot_title <- function(x) {
  parameter <- tolower(mix_axis_label(x))
  if (is_mix_posterior(x)) {
    return(sprintf("Posterior of the %s after %s", parameter,
                   mix_observed(x, attr(x, "data"))$text))
  }
  map <- !is.null(attr(x, "map_fit")) || !is.null(attr(x, "map_trials"))
  title <- sprintf("%s of the %s", if (map) "MAP prior" else "prior", parameter)
  upper_first(if (any(robust_components(x))) paste("robustified", title) else title)
}

# What the mixture is made of; a MAP prior's trials and heterogeneity; a
# posterior's robust weight before and after the data.
mix_plot_subtitle <- function(x) {
  k <- n_components(x)
  parts <- sprintf("%s, %d component%s", mix_label(x), k, if (k > 1) "s" else "")
  fit <- attr(x, "map_fit")
  trials <- fit$trials %||% attr(x, "map_trials")
  if (!is.null(trials)) {
    parts <- c(sprintf("from %s", count_words(trials, "historical trial")), parts)
  }
  if (!is.null(fit)) {
    parts <- c(parts, sprintf("between-trial SD tau: median %s",
                              format_number(fit$tau[["median"]])))
  }
  robust <- robust_components(x)
  if (any(robust)) {
    before <- attr(x, "prior_weight")
    parts <- c(parts, if (is.null(before)) {
      sprintf("robust weight %s", format_short(sum(x$weight[robust]), 2))
    } else {
      sprintf("robust weight %s before the data, %s after", format_short(sum(before[robust]), 2),
              format_short(sum(x$weight[robust]), 2))
    })
  }
  upper_first(paste(parts, collapse = "; "))
}

format_short <- function(x, digits) format_number(signif(x, digits))

upper_first <- function(text) paste0(toupper(substring(text, 1, 1)), substring(text, 2))

# "12 responders", "1 responder": counts and sizes of data in words.
data_words <- function(n, noun) {
  paste(format_number(n), ifelse(n == 1, noun, paste0(noun, "s")))
}

# ---- posterior ------------------------------------------------------------

#' Posterior of a mixture prior
#'
#' The posterior of a mixture of conjugate components is again a mixture:
#' each component is updated as its single prior would be, and its weight is
#' multiplied by its marginal likelihood of the data (the probability the
#' component gave the data before seeing them) and renormalised. The
#' weights are computed in log space, so that a component whose marginal
#' likelihood underflows gets weight 0 rather than NaN. Printing shows the
#' prior and posterior weights side by side: weight moving from the
#' informative components to the vague one is the sign of a prior-data
#' conflict.
#'
#' \describe{
#'   \item{Beta}{`x` responders out of `n`: component Beta(a, b) becomes
#'     Beta(a + x, b + n - x); its marginal likelihood is beta-binomial.}
#'   \item{Gamma}{`events` in `exposure` time at risk: Gamma(shape, rate)
#'     becomes Gamma(shape + events, rate + exposure); its marginal
#'     likelihood is that of the Poisson count of events.}
#'   \item{Normal-inverse-chi-square}{observed `mean`, `sd` and size `n`:
#'     the usual conjugate update (as in [decide_continuous()]); its
#'     marginal likelihood is that of the sample mean and sum of squares.}
#' }
#'
#' @param prior A mixture prior (see [mixture]); today's single priors are
#'   taken too (see [as_mix()]).
#' @param ... The data of one arm: `x, n` (beta), `events, exposure`
#'   (gamma) or `mean, sd, n` (normal-inverse-chi-square), single numbers.
#'   The posterior's beta and gamma shapes keep the bound of 1e15 of
#'   [mix_beta()] and [mix_gamma()]: data that exceed it are refused.
#' @return A mixture of the prior's family, with the attributes
#'   `prior_weight` (the weights before the data) and `data` (a data frame
#'   of the data, one row per data set: a posterior updated again keeps the
#'   earlier ones above), which its plot shows (see [mix_plot_data()]).
#' @examples
#' prior <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))
#' posterior_mix(prior, x = 7, n = 20)    # agrees with the history
#' posterior_mix(prior, x = 16, n = 20)   # conflicts with it
#' @export
posterior_mix <- function(prior, ...) {
  check_required()
  UseMethod("posterior_mix")
}

#' @export
posterior_mix.default <- function(prior, ...) {
  stop_arg("prior", "must be a mixture prior (mix_beta(), mix_gamma(), mix_conjugate()), not ",
           describe_type(prior), ".")
}

#' @export
posterior_mix.numeric <- function(prior, ...) {
  stop_arg("prior", "must be a mixture prior; convert c(a, b) or c(shape, rate) with ",
           "as_mix(prior, family).", class = "argument")
}

#' @export
posterior_mix.corvantelis_prior <- function(prior, ...) posterior_mix(as_mix(prior), ...)

# Data of one data set: single numbers, checked by `check`.
single_data <- function(x, arg, check) {
  check(x, arg)
  if (length(x) != 1) stop_arg(arg, "must be a single number.", class = "length")
  if (is.na(x)) stop_arg(arg, "must be a number, not NA: a posterior needs its data.")
  as.double(x)
}

# A posterior is a mixture of the prior's family, so its shapes keep the
# bound of check_shape(); data that push them past it are refused, naming
# the datum that does.
check_posterior_shapes <- function(shapes, arg) {
  big <- which(shapes > 1e15)
  if (length(big) > 0) {
    stop_arg(arg, "gives a posterior shape of ", format(shapes[big[1]], digits = 3),
             ", above 1e15, beyond which R's beta and gamma distribution functions no longer ",
             "converge.")
  }
}

# The posterior mixture of one data set from the vectorised update, with the
# prior's weights kept beside the new ones, the data (a list of single
# numbers, added below those of a prior that is itself a posterior) and the
# robust components, for the plot to say what it shows.
one_posterior <- function(prior, rows, data) {
  post <- new_mix(class(prior)[1], drop(rows$weight),
                  lapply(rows[setdiff(names(rows), "weight")], drop))
  attr(post, "prior_weight") <- prior$weight
  attr(post, "data") <- rbind(attr(prior, "data"), as.data.frame(data))
  attr(post, "robust") <- attr(prior, "robust")
  post
}

# Posterior weights from the prior weights and each component's log marginal
# likelihood (a matrix, `rows` data sets by components). A single component keeps the
# weight 1 exactly: it needs no marginal likelihood, which an improper
# single prior does not have.
posterior_weights <- function(weight, log_marginal, rows) {
  if (length(weight) == 1) return(matrix(1, rows, 1))
  normalise_log_weights(log_marginal + rep(log(weight), each = rows))
}

# The components' parameters as matrices, one row per data set.
param_rows <- function(x, rows) {
  lapply(mix_params(x), function(p) matrix(p, rows, length(p), byrow = TRUE))
}

# ---- robustification ------------------------------------------------------

#' Robustify a prior with a vague component
#'
#' Adds a vague component with weight `weight` and scales the prior's own
#' weights by `1 - weight`. When new data conflict with the prior, the
#' posterior moves its weight to the vague component (see
#' [posterior_mix()]), so that the data win; when they agree, the
#' informative part keeps its weight and the prior keeps most of its
#' effective sample size.
#'
#' The vague component is worth `n` observations and is centred at `mean`:
#' \describe{
#'   \item{Beta}{Beta(`n` `mean`, `n` (1 - `mean`)); the defaults `mean =
#'     0.5`, `n = 2` give the uniform Beta(1, 1).}
#'   \item{Gamma}{Gamma(`n`, `n` / `mean`), worth `n` events; default
#'     `n = 1` and `mean` the prior's mean hazard.}
#'   \item{Normal-inverse-chi-square}{mean `mean`, `n` patients (default 1),
#'     and the variance part (`df`, `cov`) of the prior's first component
#'     with the largest weight; `mean` defaults to the prior's mean.}
#' }
#'
#' @param prior A mixture prior (see [mixture]) or a single prior that
#'   [as_mix()] takes.
#' @param weight Weight of the vague component, in (0, 1).
#' @param mean Centre of the vague component (see above).
#' @param n Observations the vague component is worth (see above).
#' @return A mixture of the prior's family with one more component, last.
#'   The attribute `robust` holds the numbers of the components that
#'   `robustify()` added, which its plot calls "robust".
#' @examples
#' robustify(mix_beta(12, 28), weight = 0.2)
#' robustify(mix_gamma(30, 150), weight = 0.1)
#' @export
robustify <- function(prior, weight, mean = NULL, n = NULL) {
  check_required()
  prior <- check_mix(prior, "prior", "corvantelis_mix",
                     "a mixture prior (mix_beta(), mix_gamma(), mix_conjugate(), map_binary(), ...)")
  check_proper(prior)
  weight <- check_scalar(weight, "weight", lower = 0, upper = 1)
  if (weight <= 0 || weight >= 1) stop_arg("weight", "must lie strictly between 0 and 1.")
  if (!is.null(n)) n <- check_scalar(n, "n", lower = 0, allow_inf = FALSE)
  if (!is.null(n) && n <= 0) stop_arg("n", "must be positive.")
  # The vague component's own checks name its parameters: told here in
  # terms of the arguments that make it.
  vague <- tryCatch(vague_component(prior, mean, n), corvantelis_error = function(e) {
    if (grepl("^`(n|mean)`", conditionMessage(e))) stop(e)
    stop_arg(if (is.null(n)) "mean" else "n", "gives a vague component the family cannot ",
             "hold (", if (is.null(n)) "with the default `n`" else "with `mean`", "): ",
             conditionMessage(e))
  })
  params <- Map(c, mix_params(prior), mix_params(vague))
  robust <- new_mix(class(prior)[1], c((1 - weight) * prior$weight, weight), params)
  # The plot names the vague component, and a MAP prior's origin.
  attr(robust, "robust") <- c(attr(prior, "robust"), n_components(robust))
  attr(robust, "map_trials") <- attr(prior, "map_fit")$trials %||% attr(prior, "map_trials")
  robust
}

vague_component <- function(prior, mean, n) UseMethod("vague_component")

# The ELIR of a mixture diverges when a component with weight has a shape
# below 1.
check_elir_shapes <- function(prior) UseMethod("check_elir_shapes")

#' @export
check_elir_shapes.corvantelis_mix <- function(prior) invisible(prior)

refuse_elir <- function(prior, arg) {
  small <- which(prior$weight > 0 & prior[[arg]] < 1)
  if (length(small) > 0) {
    stop_arg("prior", "has a component with `", arg, "` below 1 (component ", small[1],
             ": ", format_number(prior[[arg]][small[1]]), "): its local information is ",
             "unbounded near 0 and the ELIR diverges; use method = \"moment\".")
  }
}

# ---- effective sample size ------------------------------------------------

#' Effective sample size of a prior
#'
#' The number of observations a prior is worth, by one of two methods:
#' \describe{
#'   \item{`"elir"`}{The expected local-information ratio of Neuenschwander,
#'     Weber, Schmidli and O'Hagan (2020): the prior's expectation of
#'     \eqn{i(\theta) / i_F(\theta)}, where \eqn{i(\theta) = -d^2 \log
#'     p(\theta) / d\theta^2} is the prior's local information and
#'     \eqn{i_F} the Fisher information of one observation. It is the only
#'     one of the usual definitions whose expectation after n more
#'     observations is the prior's ESS plus n. Computed by numerical
#'     integration over each component.}
#'   \item{`"moment"`}{The size of the single conjugate prior with the
#'     mixture's mean and variance.}
#' }
#' For a single Beta(a, b) both give a + b; for a mixture they differ, the
#' moment method counting the spread between the components as if it were
#' uncertainty of a single component (a robustified prior's moment ESS is
#' usually much smaller).
#'
#' The unit of an observation: a patient for a response rate; a unit of
#' exposure time for a gamma hazard (with the Poisson likelihood of the
#' events in the exposure, \eqn{i_F(\lambda) = 1/\lambda}), so that a single
#' Gamma(shape, rate) is worth `rate` time units by both methods; a patient
#' with sampling SD `sigma` for the mean of a continuous endpoint, whose
#' components are taken given the variance, \eqn{N(mean_k, \sigma^2/n_k)}
#' (both methods give `n` for a single component).
#'
#' The ELIR of a beta or gamma prior is infinite in magnitude when a
#' component with weight has a shape below 1 (its local information is
#' unbounded near 0); `ess()` refuses it then: use `method = "moment"`.
#'
#' @param prior A mixture prior (see [mixture]), or a single prior that
#'   [as_mix()] takes.
#' @param method `"elir"` (default) or `"moment"`.
#' @param sigma Sampling SD of one patient, for normal-inverse-chi-square
#'   mixtures; default the square root of the components' weighted mean
#'   `cov`.
#' @return A single number.
#' @references Neuenschwander B, Weber S, Schmidli H, O'Hagan A (2020).
#'   Predictively consistent prior effective sample sizes. Biometrics 76,
#'   578-587.
#' @examples
#' ess(mix_beta(6, 14))                                   # 20
#' prior <- robustify(mix_beta(6, 14), weight = 0.2)
#' c(elir = ess(prior), moment = ess(prior, "moment"))
#' @export
ess <- function(prior, method = c("elir", "moment"), sigma = NULL) {
  check_required()
  prior <- check_mix(prior, "prior", "corvantelis_mix", "a mixture prior")
  check_proper(prior)
  method <- check_choice(method, "method", c("elir", "moment"))
  if (!is.null(sigma)) sigma <- check_scalar(sigma, "sigma", lower = 0, allow_inf = FALSE)
  if (!is.null(sigma) && !is.finite(sigma^2)) {
    stop_arg("sigma", "must be a standard deviation whose square is a finite number; it is ",
             format(sigma), ".")
  }
  view <- ess_view(prior, sigma)
  if (method == "moment") return(moment_ess(view, mean(view), mix_variance(view)))
  elir(view)
}

# The mixture whose ESS is meant (the normal mixture of the mean given the
# variance, for normal-inverse-chi-square priors).
ess_view <- function(prior, sigma) UseMethod("ess_view")

#' @export
ess_view.corvantelis_mix <- function(prior, sigma) prior

# A single component's ESS in closed form: a + b, the gamma rate, the normal
# n. It is also the ELIR's limit where a shape reaches 1.
component_ess <- function(x) UseMethod("component_ess")

# E[i(theta) / i_F(theta)] over the mixture, integrated on the line z onto
# which the parameter's support maps (logit of a rate, log of a hazard), cut
# at the components' quantiles: there the integrand is smooth and decays at
# both ends for shapes of at least 1.
elir <- function(prior) {
  if (n_components(prior) == 1) return(component_ess(prior))
  check_elir_shapes(prior)
  line <- support_line(mix_support(prior))
  integrand <- function(z) {
    q <- line$from(z)
    d <- component_log_derivs(prior, q)
    log_dens <- sweep(component_pdf(prior, q, log = TRUE), 2, log(prior$weight), `+`)
    total <- log_weighted_sum(component_pdf(prior, q, log = TRUE), prior$weight)
    # Derivatives of the mixture's log density from the components':
    # p'/p = sum r_k l_k', p''/p = sum r_k (l_k'' + l_k'^2), r_k the
    # components' shares of the density at q.
    share <- exp(log_dens - total)
    d1 <- rowSums(share * d$d1)
    d2 <- rowSums(share * (d$d2 + d$d1^2))
    out <- exp(total) * (d1^2 - d2) / unit_information(prior, q) * line$slope(q)
    out[!is.finite(out)] <- 0
    out
  }
  levels <- c(1e-10, 1e-6, 1e-3, 0.02, 0.1, 0.3, 0.5, 0.7, 0.9, 0.98, 1 - 1e-3, 1 - 1e-6,
              1 - 1e-10)
  use <- prior$weight > 0
  cuts <- line$to(component_quantile(prior, levels)[, use])
  cuts <- c(-Inf, sort(unique(cuts[is.finite(cuts)])), Inf)
  sum(vapply(seq_len(length(cuts) - 1), function(i) {
    stats::integrate(integrand, cuts[i], cuts[i + 1], rel.tol = 1e-10, subdivisions = 1000L)$value
  }, 0))
}

# The map z = to(q) of a parameter's support onto the whole line, its
# inverse and the slope dq/dz.
support_line <- function(support) {
  if (is.finite(support[1]) && is.finite(support[2])) {
    list(to = stats::qlogis, from = stats::plogis, slope = function(q) q * (1 - q))
  } else if (is.finite(support[1])) {
    list(to = log, from = exp, slope = function(q) q)
  } else {
    list(to = identity, from = identity, slope = function(q) rep(1, length(q)))
  }
}

# ---- mixtures in the design layer ------------------------------------------
#
# A mixture prior of a family is a kind of prior of the design layer (see
# design-priors.R): the family's file gives it prior_text() and
# update_prior(), whose posterior, one per data set, is the object below.
# Its probabilities and predictive counts are written once here, from the
# single posteriors of its components.

# Posterior mixtures of several data sets: `weight` with one row per data
# set and one column per component, and `parts`, the single posterior of
# each component (of the family's own class).
new_mix_posterior <- function(weight, parts) {
  structure(list(weight = weight, parts = parts),
            class = c("corvantelis_posterior_mix", "corvantelis_posterior"))
}

# Weights and parts of a posterior; a single posterior is one part of weight 1.
posterior_parts <- function(post) {
  if (inherits(post, "corvantelis_posterior_mix")) return(unclass(post))
  list(weight = matrix(1, 1, 1), parts = list(post))
}

# The weighted sum over pairs of components (one of each arm) of the single
# posteriors' probabilities; against a fixed control value, over the
# treatment's components. A one-component mixture gives its single
# posterior's numbers exactly (0 + 1 x p is p). Single posteriors whose
# control is a mixture come here too.
mix_posterior_tail <- function(post, control, theta, upper, rule) {
  t <- posterior_parts(post)
  c <- if (is.numeric(control)) list(weight = matrix(1, 1, 1), parts = list(control))
       else posterior_parts(control)
  total <- 0
  for (j in seq_along(t$parts)) {
    for (k in seq_along(c$parts)) {
      w <- t$weight[, j] * c$weight[, k]
      # A pair below 1e-17 in every data set would change no probability by
      # more than that, far below the routines' accuracy.
      if (!any(w > 1e-17)) next
      total <- total + w * posterior_tail(t$parts[[j]], c$parts[[k]], theta, upper, rule)
    }
  }
  total
}

#' @export
posterior_tail.corvantelis_posterior_mix <- function(post, control, theta, upper, rule) {
  mix_posterior_tail(post, control, theta, upper, rule)
}

# Predictive probabilities of counts: the components' own, weighted.
#' @export
predictive_pmf.corvantelis_posterior_mix <- function(post, r) {
  total <- 0
  for (k in seq_along(post$parts)) {
    total <- total + rep(post$weight[, k], each = r + 1) * predictive_pmf(post$parts[[k]], r)
  }
  total
}

# The design functions that need a single prior of each arm (their
# predictive models are those of one conjugate prior) refuse mixtures.
check_single_priors <- function(design, what) {
  for (arm in c("t", "c")) {
    if (inherits(design[[paste0("prior_", arm)]], "corvantelis_mix")) {
      stop_arg("design", "has a mixture prior on ", if (arm == "t") "treatment" else "control",
               "; ", what, " needs a single prior of each arm.")
    }
  }
}

# "0.8 Beta(6, 14) + 0.2 Beta(1, 1)", from the text of each component; a
# single component reads as its single prior.
mix_prior_text <- function(prior, component_text) {
  if (n_components(prior) == 1) return(component_text)
  paste(paste(format_number(prior$weight), component_text), collapse = " + ")
}
