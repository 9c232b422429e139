robust_beta <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))

test_that("constructors refuse bad weights, parameters and lengths, naming the argument", {
  expect_snapshot(error = TRUE, mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.7, 0.2)))
  expect_snapshot(error = TRUE, mix_beta(a = c(6, 1), b = c(14, 1), weight = c(1.2, -0.2)))
  expect_snapshot(error = TRUE, mix_gamma(shape = c(2, 0), rate = 1, weight = c(0.5, 0.5)))
  expect_snapshot(error = TRUE, mix_conjugate(mean = 0, n = c(10, 1, 2), df = c(3, 4), cov = 1,
                                              weight = c(0.5, 0.3, 0.2)))
  cases <- list(
    list(quote(mix_beta(c(6, 1), c(14, 1))), "corvantelis_error_combination"),
    list(quote(mix_beta(c(6, 1), c(14, 1), weight = 1)), "corvantelis_error_length"),
    list(quote(mix_beta(numeric(0), numeric(0))), "corvantelis_error_length"),
    list(quote(mix_beta(c(6, NA), 1, weight = c(0.5, 0.5))), "corvantelis_error_argument"),
    list(quote(mix_gamma(1, Inf)), "corvantelis_error_argument"),
    list(quote(mix_conjugate(0, n = 0, df = 3, cov = 1)), "corvantelis_error_argument"),
    list(quote(as_mix(c(1, 1, 1), "binary")), "corvantelis_error_length"),
    list(quote(as_mix(c(1, 1))), "corvantelis_error_argument"),
    list(quote(as_mix(prior_conjugate(c(0, 0), 1, 5, diag(2)))), "corvantelis_error_argument"))
  for (case in cases) expect_error(eval(case[[1]]), class = case[[2]])
  # Rounding of weights is forgiven and removed; a single component needs none.
  thirds <- mix_beta(1:3, 2, weight = c(0.333333, 0.333333, 0.333334))
  expect_equal(sum(thirds$weight), 1)
  expect_identical(mix_gamma(2, 3)$weight, 1)
})

test_that("functions that want one family say which family they got", {
  expect_snapshot(error = TRUE, pbetadiff(0, post_t = mix_gamma(2, 3), alpha_c = 1, beta_c = 1))
  expect_error(psurvdiff(0, 1, post_t = robust_beta, shape_c = 1, rate_c = 1),
               class = "corvantelis_error_argument")
  expect_error(ptdiff(0, post_t = mix_gamma(2, 3), mu_c = 0, sigma_c = 1, nu_c = 5),
               class = "corvantelis_error_argument")
  expect_error(posterior_mix(c(1, 1), x = 1, n = 2), class = "corvantelis_error_argument")
  expect_error(robustify("vague", 0.2), class = "corvantelis_error_argument")
})

test_that("density, distribution function and quantiles agree with each other and the moments", {
  priors <- list(robust_beta,
                 mix_beta(c(0.5, 40), c(0.5, 160), weight = c(0.1, 0.9)),
                 mix_gamma(c(0.8, 30), c(2, 150), weight = c(0.3, 0.7)),
                 mix_conjugate(c(-1, 2), c(4, 30), c(3, 25), c(1, 4), weight = c(0.4, 0.6)))
  for (prior in priors) {
    q <- qmix(prior, c(1e-6, 0.025, 0.3, 0.5, 0.9, 1 - 1e-6))
    expect_equal(pmix(prior, q), c(1e-6, 0.025, 0.3, 0.5, 0.9, 1 - 1e-6), tolerance = 1e-9)
    lo <- q[1]
    hi <- q[6]
    # The density integrates to the distribution function; mean and SD are
    # the integrals of x and x^2 over it (up to the 1e-6 tails).
    expect_equal(integrate(function(x) dmix(prior, x), q[2], q[3], rel.tol = 1e-10)$value,
                 0.3 - 0.025, tolerance = 1e-8)
    m1 <- integrate(function(x) x * dmix(prior, x), lo, hi, rel.tol = 1e-10)$value
    m2 <- integrate(function(x) x^2 * dmix(prior, x), lo, hi, rel.tol = 1e-10)$value
    s <- summary(prior)
    expect_equal(s[["mean"]], mean(prior))
    expect_equal(s[["mean"]], m1, tolerance = 1e-3)
    expect_equal(s[["sd"]], sqrt(m2 - m1^2), tolerance = 1e-2)
    expect_equal(unname(quantile(prior, 0.5)), s[["median"]])
  }
  expect_error(dmix(as_mix("reference", "continuous"), 0), class = "corvantelis_error_argument")
})

test_that("the posterior's density is the prior's times the likelihood, normalised", {
  # Beta and gamma: the ratio posterior / (prior x likelihood) is the same at
  # every point and is 1 / the marginal likelihood, computed here by
  # integrate(); zero responders and zero events included.
  x <- c(0.02, 0.1, 0.3, 0.6)
  for (data in list(c(0, 20), c(20, 40), c(3, 3))) {
    post <- posterior_mix(robust_beta, x = data[1], n = data[2])
    lik <- function(p) dbinom(data[1], data[2], p)
    ratio <- dmix(post, x) / (dmix(robust_beta, x) * lik(x))
    marginal <- integrate(function(p) dmix(robust_beta, p) * lik(p), 0, 1, rel.tol = 1e-12)$value
    expect_equal(ratio, rep(1 / marginal, 4), tolerance = 1e-9)
    expect_identical(attr(post, "prior_weight"), robust_beta$weight)
  }
  prior <- mix_gamma(c(30, 1), c(150, 5), weight = c(0.9, 0.1))
  for (data in list(c(0, 12), c(40, 80))) {
    post <- posterior_mix(prior, events = data[1], exposure = data[2])
    lik <- function(l) dpois(data[1], l * data[2])
    ratio <- dmix(post, x) / (dmix(prior, x) * lik(x))
    marginal <- integrate(function(l) dmix(prior, l) * lik(l), 0, Inf, rel.tol = 1e-12)$value
    expect_equal(ratio, rep(1 / marginal, 4), tolerance = 1e-8)
  }
})

test_that("normal-inverse-chi-square weights follow the multivariate t marginal of the data", {
  # Under component k the data vector is multivariate t with df_k degrees of
  # freedom, location mean_k and scale cov_k (I + 1 1' / n_k).
  y <- c(2.9, 4.1, 1.7, 3.3, 5.0, 2.2)
  prior <- mix_conjugate(mean = c(1, 3), n = c(20, 1), df = c(30, 3), cov = c(4, 9),
                         weight = c(0.7, 0.3))
  post <- posterior_mix(prior, mean = mean(y), sd = sd(y), n = length(y))
  marginal <- vapply(1:2, function(k) {
    scale <- prior$cov[k] * (diag(6) + 1 / prior$n[k])
    mvtnorm::dmvt(y, delta = rep(prior$mean[k], 6), sigma = scale, df = prior$df[k], log = FALSE)
  }, 0)
  expect_equal(post$weight, prior$weight * marginal / sum(prior$weight * marginal),
               tolerance = 1e-10)
  # Each component is the conjugate update of its own prior.
  single <- Corvantelis:::normal_posterior(prior_conjugate(3, 1, 3, 9), length(y),
                                           matrix(mean(y)), matrix(5 * var(y)), "n")
  expect_equal(post$mean[2], single$location[1, 1])
  expect_equal(post$cov[2] / post$n[2], single$scale[1, 1])
  expect_equal(post$df[2], single$df)
})

test_that("a one-component mixture's posterior keeps the weight 1 and the conjugate update", {
  post <- posterior_mix(as_mix(c(0.5, 0.5), "binary"), x = 0, n = 30)
  expect_identical(unclass(post)[c("weight", "a", "b")], list(weight = 1, a = 0.5, b = 30.5))
  post <- posterior_mix(as_mix(c(0.001, 0.001), "tte"), events = 0, exposure = 14.2)
  expect_identical(c(post$weight, post$shape, post$rate), c(1, 0.001, 0.001 + 14.2))
  # The reference prior has no marginal likelihood and needs none.
  post <- posterior_mix(as_mix("reference", "continuous"), mean = 1.5, sd = 2, n = 11)
  expect_identical(c(post$weight, post$mean, post$n, post$df, post$cov), c(1, 1.5, 11, 10, 4))
})

test_that("posterior weights stay finite when a component's marginal likelihood underflows", {
  prior <- mix_beta(a = c(5000, 1), b = c(5000, 1), weight = c(0.5, 0.5))
  post <- posterior_mix(prior, x = 0, n = 5000)
  expect_identical(post$weight, c(0, 1))
})

test_that("printing shows the components and, after data, the weights before and after", {
  expect_snapshot(print(robust_beta))
  expect_snapshot(print(posterior_mix(robust_beta, x = 16, n = 20)))
  expect_snapshot(print(mix_conjugate(mean = c(1.2, 1), n = c(30, 1), df = 30, cov = 4,
                                      weight = c(0.9, 0.1))))
})

test_that("robustify() adds the documented vague component and scales the weights", {
  r <- robustify(robust_beta, weight = 0.1)
  expect_equal(r$weight, c(0.72, 0.18, 0.1))
  expect_equal(c(r$a[3], r$b[3]), c(1, 1))
  expect_equal(unlist(robustify(mix_beta(12, 28), 0.2, mean = 0.3, n = 10)[c("a", "b")]),
               c(a1 = 12, a2 = 3, b1 = 28, b2 = 7))
  g <- robustify(mix_gamma(30, 150), weight = 0.25)
  expect_equal(c(g$shape[2], g$rate[2]), c(1, 5))
  cj <- robustify(mix_conjugate(c(2, 3), c(20, 40), c(10, 12), c(4, 5), weight = c(0.3, 0.7)),
                  weight = 0.2)
  expect_equal(unlist(lapply(cj[c("mean", "n", "df", "cov")], `[`, 3)),
               c(mean = 0.3 * 2 + 0.7 * 3, n = 1, df = 12, cov = 5))
  expect_error(robustify(robust_beta, weight = 1), class = "corvantelis_error_argument")
  expect_error(robustify(robust_beta, weight = 0.2, mean = 1), class = "corvantelis_error_argument")
  expect_error(robustify(robust_beta, weight = 0.2, n = 0), class = "corvantelis_error_argument")
})

test_that("ESS: a single Beta(a, b) is worth a + b by both methods, also computed numerically", {
  for (shapes in list(c(6, 14), c(1.5, 30), c(40, 2.5))) {
    single <- mix_beta(shapes[1], shapes[2])
    # Two equal halves take the numerical path of a mixture.
    halves <- mix_beta(rep(shapes[1], 2), rep(shapes[2], 2), weight = c(0.5, 0.5))
    expect_equal(ess(single), sum(shapes))
    expect_equal(ess(halves), sum(shapes), tolerance = 1e-7)
    expect_equal(ess(single, "moment"), sum(shapes), tolerance = 1e-12)
    expect_equal(ess(halves, "moment"), sum(shapes), tolerance = 1e-12)
  }
  # A gamma prior is worth its rate (time at risk), a conjugate prior its n.
  expect_equal(ess(mix_gamma(c(12, 12), c(80, 80), weight = c(0.5, 0.5))), 80, tolerance = 1e-7)
  expect_equal(ess(mix_gamma(12, 80), "moment"), 80)
  cj <- mix_conjugate(c(1, 1), c(25, 25), 10, 4, weight = c(0.5, 0.5))
  expect_equal(ess(cj), 25, tolerance = 1e-7)
  expect_equal(ess(cj, "moment"), 25)
})

test_that("ESS of a mixture matches the expected local-information ratio by finite differences", {
  # Second differences with steps relative to x (a rate or a hazard) or fixed.
  elir_reference <- function(prior, information, lo, hi, step = function(x) 1e-4 * pmin(x, 1 - x)) {
    ratio <- function(x) {
      h <- step(x)
      l <- function(v) dmix(prior, v, log = TRUE)
      -(l(x + h) - 2 * l(x) + l(x - h)) / h^2 / information(x)
    }
    integrate(function(x) dmix(prior, x) * ratio(x), lo, hi, rel.tol = 1e-9,
              subdivisions = 2000L)$value
  }
  beta <- mix_beta(c(20, 1, 3), c(60, 1, 2), weight = c(0.6, 0.2, 0.2))
  expect_equal(ess(beta), elir_reference(beta, function(p) 1 / (p * (1 - p)), 1e-9, 1 - 1e-9),
               tolerance = 2e-4)
  gamma <- mix_gamma(c(30, 1.5), c(150, 4), weight = c(0.8, 0.2))
  expect_equal(ess(gamma), elir_reference(gamma, function(l) 1 / l, 1e-12, qmix(gamma, 1 - 1e-12),
                                           step = function(x) 1e-4 * x),
               tolerance = 2e-4)
  cj <- mix_conjugate(c(0, 2), c(40, 4), 20, 4, weight = c(0.7, 0.3))
  normal <- Corvantelis:::ess_view(cj, 2)
  expect_equal(ess(cj, sigma = 2), elir_reference(normal, function(x) 1 / 4, -10, 12,
                                                    step = function(x) 1e-4),
               tolerance = 2e-4)
  # The moment ESS of a robustified prior falls far below the ELIR.
  r <- robustify(mix_beta(30, 70), weight = 0.2)
  expect_lt(ess(r, "moment"), 0.5 * ess(r))
})

test_that("the ELIR is predictively consistent: posterior ESS after n is the prior's plus n", {
  # Averaged over the prior predictive of x responders of n.
  prior <- mix_beta(c(12, 2), c(28, 2), weight = c(0.7, 0.3))
  n <- 15
  predictive <- vapply(0:n, function(x) {
    integrate(function(p) dmix(prior, p) * dbinom(x, n, p), 0, 1, rel.tol = 1e-12)$value
  }, 0)
  expected <- sum(predictive * vapply(0:n, function(x) ess(posterior_mix(prior, x, n)), 0))
  expect_equal(expected, ess(prior) + n, tolerance = 1e-5)
})

test_that("ELIR is refused when a shape below 1 makes it diverge", {
  expect_snapshot(error = TRUE, ess(robustify(mix_beta(6, 14), 0.2, n = 1)))
  expect_error(ess(mix_gamma(c(0.5, 4), 1, weight = c(0.5, 0.5))),
               class = "corvantelis_error_argument")
  expect_equal(ess(mix_gamma(c(0.5, 4), 1, weight = c(0.5, 0.5)), "moment"),
               2.25 / 5.3125, tolerance = 1e-12)
})

test_that("the plot's data are the mixture density and its weighted parts", {
  data <- mix_plot_data(robust_beta, n = 201)
  expect_named(data, c("x", "density", "curve", "label"))
  expect_identical(levels(data$curve), c("mixture", "component 1", "component 2"))
  whole <- data[data$curve == "mixture", ]
  parts <- data[data$curve != "mixture", ]
  expect_equal(whole$density, dmix(robust_beta, whole$x))
  expect_equal(whole$density, as.vector(tapply(parts$density, parts$x, sum)))
  expect_true(all(whole$x > 0 & whole$x < 1))
  file <- tempfile(fileext = ".png")
  png(file, width = 700, height = 450)
  print(autoplot(robust_beta))
  dev.off()
  expect_gt(file.size(file), 5000)
  # One component: a single curve, no legend needed.
  expect_identical(levels(mix_plot_data(mix_gamma(30, 150))$curve), "mixture")
})

# A robustified prior and its posterior, as the plots show them: the vague
# component named, every curve its own colour, prior and posterior titled
# as such, and the posterior's data marked at the value they observed.
test_that("mixture plots name the robust component and title prior and posterior", {
  prior <- robustify(mix_beta(a = c(6, 30), b = c(14, 70), weight = c(0.6, 0.4)), weight = 0.2)
  data <- mix_plot_data(prior, n = 101)
  expect_identical(levels(data$curve), c("mixture", "component 1", "component 2", "robust"))
  expect_identical(unique(data$label),
                   c("Prior (mixture)", "Component 1: Beta(6, 14)\nweight 0.48",
                     "Component 2: Beta(30, 70)\nweight 0.32", "Robust: Beta(1, 1)\nweight 0.2"))
  expect_null(attr(data, "observed"))
  plot <- autoplot(prior)
  expect_identical(plot$labels$title, "Robustified prior of the response rate")
  expect_identical(plot$labels$subtitle, "Beta mixture, 3 components; robust weight 0.2")
  built <- ggplot2::ggplot_build(plot)$data
  expect_length(built, 1)
  expect_length(unique(built[[1]]$colour), 4)

  post <- posterior_mix(prior, x = 27, n = 40)
  data <- mix_plot_data(post, n = 101)
  expect_identical(levels(data$curve), c("mixture", "component 1", "component 2", "robust"))
  expect_equal(data$density[data$curve == "mixture"], dmix(post, data$x[data$curve == "mixture"]))
  expect_identical(attr(data, "observed"),
                   data.frame(x = 27 / 40, label = "observed response rate 0.675"))
  vague <- format_number(signif(post$weight[3], 2))
  expect_identical(unique(data$label)[4],
                   sprintf("Robust: Beta(28, 14)\nweight %s (prior 0.2)", vague))
  plot <- autoplot(post)
  expect_identical(plot$labels$title,
                   "Posterior of the response rate after 27 responders of 40 patients")
  expect_identical(plot$labels$subtitle, sprintf(
    "Beta mixture, 3 components; robust weight 0.2 before the data, %s after", vague))
  expect_match(plot$labels$caption, "Grey dashed line: observed response rate 0.675.", fixed = TRUE)
  built <- ggplot2::ggplot_build(plot)$data
  expect_identical(built[[2]]$xintercept, 27 / 40)
  expect_length(unique(built[[1]]$colour), 4)
  # The observed value is inside the plotted range, even in a conflict.
  far <- mix_plot_data(posterior_mix(mix_beta(60, 140), x = 40, n = 40))
  expect_gt(max(far$x), 0.99)
  file <- tempfile(fileext = ".png")
  ggplot2::ggsave(file, plot, width = 8, height = 5, dpi = 100)
  expect_gt(file.size(file), 5000)
})

test_that("each family's posterior plot says its data and marks their pooled value", {
  gamma <- robustify(mix_gamma(20, 200), weight = 0.1)
  normal <- robustify(mix_conjugate(1.2, 30, 30, 4), weight = 0.2)
  cases <- list(
    list(post = posterior_mix(gamma, events = 12, exposure = 150), observed = 12 / 150,
         title = "Posterior of the hazard after 12 events in an exposure of 150",
         robust = "Robust: Gamma(13, 160)"),
    # a posterior updated again pools its data and lists them in order
    list(post = posterior_mix(posterior_mix(gamma, events = 1, exposure = 20), events = 5,
                              exposure = 30),
         observed = 6 / 50, robust = "Robust: Gamma(7, 60)",
         title = paste("Posterior of the hazard after 1 event in an exposure of 20,",
                       "then 5 events in an exposure of 30")),
    list(post = posterior_mix(normal, mean = 0.4, sd = 2.1, n = 35), observed = 0.4,
         title = "Posterior of the mean after mean 0.4 (SD 2.1) of 35 patients",
         robust = "Robust: mean 0.422, n = 36"),
    list(post = posterior_mix(mix_beta(2, 8), x = 1, n = 1), observed = 1,
         title = "Posterior of the response rate after 1 responder of 1 patient", robust = NULL))
  for (case in cases) {
    data <- mix_plot_data(case$post, n = 51)
    expect_equal(attr(data, "observed")$x, case$observed)
    expect_identical(autoplot(case$post)$labels$title, case$title)
    if (!is.null(case$robust)) {
      expect_identical(sub("\n.*", "", data$label[data$curve == "robust"][1]), case$robust)
    }
  }
  # Data without an observed value draw no line.
  nothing <- posterior_mix(gamma, events = 0, exposure = 0)
  expect_null(attr(mix_plot_data(nothing), "observed"))
  expect_length(ggplot2::ggplot_build(autoplot(nothing))$data, 1)
})

test_that("quantiles of a mixture at no probabilities are an empty named vector", {
  expect_identical(quantile(mix_beta(2, 3), probs = numeric(0)),
                   stats::setNames(numeric(0), character(0)))
})

test_that("mixtures at extreme scales print their quantiles", {
  post <- posterior_mix(mix_gamma(shape = c(20, 1), rate = c(100, 5), weight = c(0.7, 0.3)),
                        events = 10, exposure = 2^31)
  q <- quantile(post, c(0.025, 0.975))
  expect_true(all(is.finite(q)) && q[1] < q[2])
  expect_equal(pmix(post, q), c(0.025, 0.975), ignore_attr = TRUE, tolerance = 1e-6)
  expect_output(print(post), "95% interval")
})

test_that("data that push a posterior's shapes past 1e15 are refused naming the datum; up to it the posterior prints", {
  beta <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))
  gamma <- mix_gamma(shape = c(2, 1), rate = c(20, 1), weight = c(0.5, 0.5))
  refused <- list(
    list(quote(posterior_mix(beta, x = 20, n = 1e308)), "n"),
    list(quote(posterior_mix(beta, x = 1e16, n = 1e16)), "x"),
    list(quote(posterior_mix(beta, x = 1e15, n = 1e15)), "x"),
    list(quote(posterior_mix(gamma, events = 1e16, exposure = 10)), "events")
  )
  for (case in refused) {
    expect_error(eval(case[[1]]), sprintf("^`%s` gives a posterior shape", case[[2]]),
                 class = "corvantelis_error_argument")
  }
  expect_refused(quote(posterior_mix(beta, x = 20, n = 1e308)), "argument")
  # Just inside the bound: the conjugate shapes and beta-binomial weights, computed here.
  n <- 1e15 - 14
  post <- posterior_mix(beta, x = 20, n = n)
  expect_identical(c(post$a, post$b), c(6 + 20, 1 + 20, 14 + n - 20, 1 + n - 20))
  log_w <- log(beta$weight) + lbeta(beta$a + 20, beta$b + n - 20) - lbeta(beta$a, beta$b)
  expect_equal(post$weight, exp(log_w - max(log_w)) / sum(exp(log_w - max(log_w))))
  expect_output(print(summary(post)), "q97.5")
})

test_that("qmix() searches each distinct probability once and returns one quantile per element", {
  mb <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))
  p <- c(0.5, 0.025, 0.5, 0.975, 0.025)
  expect_identical(qmix(mb, p), vapply(p, function(x) qmix(mb, x), 0))
  expect_equal(pmix(mb, qmix(mb, p)), p, tolerance = 1e-8)
})
