# The probability calculators with mixture posteriors. The posterior of each
# arm is a mixture, so P(effect beyond a threshold) is the weighted sum over
# pairs of components (one of each arm) of the single-posterior probability,
# computed by the calculator's own exact routine: the accuracy of each term
# carries over to the sum, whose weights sum to 1. An arm given by its
# single posterior's parameters is a one-component mixture with weight 1, so
# that a sum of one pair is that pair's probability exactly.

mix_pbetadiff <- function(theta, alpha_t, beta_t, alpha_c, beta_c, post_t, post_c) {
  arm <- function(post, post_arg, values) {
    calc_arm(post, post_arg, values, "corvantelis_mix_beta", "a beta mixture (mix_beta())",
             function(x) list(x$a, x$b))
  }
  arms <- list(arm(post_t, "post_t", list(alpha_t = optional(alpha_t), beta_t = optional(beta_t))),
               arm(post_c, "post_c", list(alpha_c = optional(alpha_c), beta_c = optional(beta_c))))
  check_threshold(theta, "theta", allow_na = TRUE)
  check_arm_values(arms, check_positive)
  mix_calculator(list(theta = theta), arms, function(q, t, c) {
    .Call(`_Corvantelis_cpp_pbetadiff_upper`, q$theta, t[[1]], t[[2]], c[[1]], c[[2]])
  })
}

mix_ptdiff <- function(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, post_t, post_c, method) {
  if (method != "integration") {
    stop_arg("method", "must be \"integration\" with mixture posteriors (`post_t`, `post_c`).",
             class = "combination")
  }
  arm <- function(post, post_arg, values) {
    calc_arm(post, post_arg, values, "corvantelis_mix_conjugate",
             "a normal-inverse-chi-square mixture (mix_conjugate())",
             function(x) list(x$mean, t_scale(x), x$df))
  }
  arms <- list(arm(post_t, "post_t", list(mu_t = optional(mu_t), sigma_t = optional(sigma_t),
                                          nu_t = optional(nu_t))),
               arm(post_c, "post_c", list(mu_c = optional(mu_c), sigma_c = optional(sigma_c),
                                          nu_c = optional(nu_c))))
  check_threshold(theta, "theta", allow_na = TRUE)
  check_arm_values(arms, function(x, arg) {
    if (startsWith(arg, "mu")) check_number_vector(x, arg, allow_inf = FALSE, allow_na = TRUE)
    else if (startsWith(arg, "sigma")) check_nonnegative(x, arg, allow_na = TRUE)
    else check_positive(x, arg, allow_inf = TRUE, allow_na = TRUE)
  })
  mix_calculator(list(theta = theta), arms, function(q, t, c) {
    ptdiff(q$theta, t[[1]], t[[2]], t[[3]], c[[1]], c[[2]], c[[3]])
  })
}

mix_psurvdiff <- function(theta, eval_time, shape_t, rate_t, shape_c, rate_c, post_t, post_c) {
  arms <- gamma_arms(shape_t, rate_t, shape_c, rate_c, post_t, post_c)
  check_threshold(theta, "theta", allow_na = TRUE)
  check_positive(eval_time, "eval_time", allow_na = TRUE)
  mix_calculator(list(theta = theta, eval_time = eval_time), arms, function(q, t, c) {
    .Call(`_Corvantelis_cpp_psurvdiff_upper`, q$theta, q$eval_time, t[[1]], t[[2]], c[[1]],
          c[[2]])
  })
}

mix_phazardratio <- function(ratio, shape_t, rate_t, shape_c, rate_c, lower.tail, post_t,
                             post_c) {
  arms <- gamma_arms(shape_t, rate_t, shape_c, rate_c, post_t, post_c)
  check_nonnegative(ratio, "ratio", allow_inf = TRUE, allow_na = TRUE)
  mix_calculator(list(ratio = ratio), arms, function(q, t, c) {
    phazardratio(q$ratio, t[[1]], t[[2]], c[[1]], c[[2]], lower.tail = lower.tail)
  })
}

gamma_arms <- function(shape_t, rate_t, shape_c, rate_c, post_t, post_c) {
  arm <- function(post, post_arg, values) {
    calc_arm(post, post_arg, values, "corvantelis_mix_gamma", "a gamma mixture (mix_gamma())",
             function(x) list(x$shape, x$rate))
  }
  arms <- list(arm(post_t, "post_t", list(shape_t = optional(shape_t), rate_t = optional(rate_t))),
               arm(post_c, "post_c", list(shape_c = optional(shape_c), rate_c = optional(rate_c))))
  check_arm_values(arms, function(x, arg) check_positive(x, arg, allow_na = TRUE))
  arms
}

# An argument that may be missing, as NULL then.
optional <- function(x) if (missing(x)) NULL else x

# One arm: a mixture given as `post_arg`, whose components' parameters
# `params_of()` gives in the calculator's order, or the single posterior's
# per-scenario `values`.
calc_arm <- function(post, post_arg, values, family_class, what, params_of) {
  given <- !vapply(values, is.null, TRUE)
  if (is.null(post)) {
    if (!all(given)) {
      stop_arg(names(values)[!given][1], "must be given, or that arm's mixture posterior as `",
               post_arg, "`.", class = "combination")
    }
    return(list(values = values))
  }
  if (any(given)) {
    stop_arg(names(values)[given][1], "is not used with `", post_arg, "`: give the arm's ",
             "posterior once, as a mixture or by its parameters.", class = "combination")
  }
  post <- check_mix(post, post_arg, family_class, what)
  check_proper(post, post_arg)
  list(mix = post, params = params_of(post))
}

check_arm_values <- function(arms, check) {
  for (arm in arms) for (arg in names(arm$values)) check(arm$values[[arg]], arg)
}

# The calculator over the scenarios of `scenario_args` and of the arms given
# by their parameters (a mixture arm is one for every scenario); prob(q, t,
# c) is the single-posterior probability of the scenarios q for the
# parameters t and c of one component of each arm.
mix_calculator <- function(scenario_args, arms, prob) {
  singles <- unlist(lapply(unname(arms), `[[`, "values"), recursive = FALSE)
  p <- recycle_scenarios(c(scenario_args, singles))
  per_scenario(p, function(q) {
    n <- length(q[[1]])
    rows <- lapply(arms, function(arm) {
      if (is.null(arm$mix)) {
        return(list(weight = matrix(1, n, 1), params = lapply(q[names(arm$values)], matrix)))
      }
      k <- n_components(arm$mix)
      list(weight = matrix(arm$mix$weight, n, k, byrow = TRUE),
           params = lapply(arm$params, function(v) matrix(v, n, k, byrow = TRUE)))
    })
    pair_sum(rows[[1]], rows[[2]], function(t, c) prob(q, t, c))
  })
}

# sum over j, k of w_t[, j] w_c[, k] prob(component j, component k), row by
# row; pairs without weight in any row are skipped.
pair_sum <- function(arm_t, arm_c, prob) {
  total <- numeric(nrow(arm_t$weight))
  for (j in seq_len(ncol(arm_t$weight))) {
    for (k in seq_len(ncol(arm_c$weight))) {
      w <- arm_t$weight[, j] * arm_c$weight[, k]
      if (!any(w > 0)) next
      total <- total + w * prob(lapply(arm_t$params, function(p) p[, j]),
                                lapply(arm_c$params, function(p) p[, k]))
    }
  }
  total
}
