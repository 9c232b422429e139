# The scenario rules shared by every function: one recycling rule, NA per
# scenario, names of the per-scenario arguments.

test_that("one recycling rule and one message for vectors, rows and pairings", {
  dir_t <- rbind(1 + c(10, 3, 5, 12), 1 + c(6, 6, 6, 6))
  cases <- list(
    quote(psurvdiff(c(0, 0.1, 0.2), 1, 2, 3, c(4, 5), 6)),
    quote(pred_tte(c(2, 3), c(10, 11, 12), obs_t = c(1, 10), n_t = 2, ref_c = 0.1,
                   accrual_times = c(0, 1), analysis_time = 2, theta = 1)),
    quote(regions_continuous2(rbind(1:2, 1:2, 1:2), c(1, 0, 1), c(5, 6), c(0, 0),
                              c(1, 0, 1), 5, 0.5, 0)),
    quote(pred_regions_binary2(dir_t, rbind(1:4, 1:4, 1:4), m_t = 2, m_c = 2, theta = 0)),
    quote(pred_regions_binary2(dir_t, 1:4, m_t = 2, m_c = 2, theta = 0, row_t = 1:2,
                               row_c = c(1, 1, 1)))
  )
  for (case in cases) expect_refused(case, "length")
  # One scenario serves all; an empty argument makes no scenarios.
  expect_identical(pbetadiff(c(0, 0.1), 2, 3, 4, 5), pbetadiff(c(0, 0.1), c(2, 2), 3, 4, 5))
  expect_identical(pbetadiff(numeric(0), c(2, 3), 3, 4, 5), numeric(0))
  expect_identical(dim(pred_regions_binary2(dir_t, matrix(1, 0, 4), m_t = 2, m_c = 2,
                                            theta = 0)), c(0L, 4L))
})

test_that("an NA scenario of an integrating function is NA and changes nothing else", {
  theta <- c(0, NA, 0.1, NaN)
  full <- list(pbetadiff(c(0, 0.1), 3, 5, 2, 7), psurvdiff(c(0, 0.1), 1, 10, 40, 12, 35),
               ptdiff(c(0, 0.1), 0.3, 0.2, 8, 0, 0.1, 12))
  na <- list(pbetadiff(theta, 3, 5, 2, 7), psurvdiff(theta, 1, 10, 40, 12, 35),
             ptdiff(theta, 0.3, 0.2, 8, 0, 0.1, 12))
  for (k in seq_along(full)) expect_identical(na[[k]], c(full[[k]][1], NA, full[[k]][2], NA))
  # NA in any argument, a bare logical NA included.
  expect_identical(pbetadiff(0, c(3, NA), 5, 2, 7), c(full[[1]][1], NA))
  expect_identical(pbetadiff(0, 3, 5, NA, 7), NA_real_)
  expect_identical(ptdiff(0.1, 0.3, c(0.2, NA), 8, 0, 0.1, 12), c(full[[3]][2], NA))
})

test_that("an NA scenario of a simulation draws nothing", {
  # The other scenarios' results equal the same call without it, bit for bit.
  same_without <- function(with_na, without, rows) {
    set.seed(17)
    got <- with_na()
    after <- .Random.seed
    set.seed(17)
    want <- without()
    expect_identical(.Random.seed, after)
    if (is.matrix(got)) {
      expect_identical(unname(got[-rows, , drop = FALSE]), unname(want))
      expect_true(all(is.na(got[rows, ])))
    } else {
      expect_identical(got[-rows], want)
      expect_true(all(is.na(got[rows])))
    }
  }
  same_without(function() ptdiff(c(0, 0.2, 0.4), c(1, NA, 1), 1, 5, 0, 1, 4,
                                 method = "monte_carlo", n_mc = 50),
               function() ptdiff(c(0, 0.4), 1, 1, 5, 0, 1, 4, method = "monte_carlo",
                                 n_mc = 50), 2)
  same_without(function() ptdiff_regions(0.5, 0, 1, 1, c(NA, 5, 6), 0, 1, 4, n_mc = 50),
               function() ptdiff_regions(0.5, 0, 1, 1, c(5, 6), 0, 1, 4, n_mc = 50), 1)
  mean_t <- rbind(c(1, 0.6), c(NA, 0.5), c(0.7, 0.7))
  same_without(function() regions_continuous2(mean_t, c(0.09, 0.02, 0.04), 30, c(0.4, 0.3),
                                              c(0.1, 0.01, 0.05), 28, 0.5, 0,
                                              method = "monte_carlo", n_mc = 40),
               function() regions_continuous2(mean_t[-2, ], c(0.09, 0.02, 0.04), 30,
                                              c(0.4, 0.3), c(0.1, 0.01, 0.05), 28, 0.5, 0,
                                              method = "monte_carlo", n_mc = 40), 2)
  # Every draw samples all Dirichlet rows: a row with NA is left out of them.
  dir_t <- rbind(c(3, 2, 4, 5), c(2, NA, 2, 2), c(5, 1, 1, 3))
  same_without(function() post_regions_binary2(dir_t, c(4, 4, 2, 3), 0.1, 0, n_mc = 100),
               function() post_regions_binary2(dir_t[-2, ], c(4, 4, 2, 3), 0.1, 0,
                                               n_mc = 100), 2)
  same_without(function() post_regions_binary2(dir_t, ref_c = 0.3, theta_upper = 0.1,
                                               theta_lower = 0, n_mc = 100,
                                               row_t = c(3, NA, 2, 1)),
               function() post_regions_binary2(dir_t[-2, ], ref_c = 0.3, theta_upper = 0.1,
                                               theta_lower = 0, n_mc = 100, row_t = c(2, 1)),
               2:3)
  design <- list(accrual_times = c(0, 4), analysis_time = 10)
  same_without(function() do.call(pred_tte, c(list(c(21, 25, 30), c(400, NA, 380), 31, 390,
                                                   obs_t = c(20, 400), obs_c = c(30, 390),
                                                   n_t = 4, n_c = 4, theta = 1, n_mc = 20),
                                              design)),
               function() do.call(pred_tte, c(list(c(21, 30), c(400, 380), 31, 390,
                                                   obs_t = c(20, 400), obs_c = c(30, 390),
                                                   n_t = 4, n_c = 4, theta = 1, n_mc = 20),
                                              design)), 2)
  # The exact predictive function: the row with NA gives NA, the others are unchanged.
  expect_identical(pred_regions_binary2(dir_t, ref_c = 0.3, m_t = 6, theta = 0.1)[-2, ],
                   pred_regions_binary2(dir_t[-2, ], ref_c = 0.3, m_t = 6, theta = 0.1))
})

test_that("an NA hazard scenario gives NA trials and leaves the others' trials alone", {
  args <- list(n_sim = 3, n_t = 4, n_c = 3, hazard_c = 0.06, accrual_times = c(0, 4),
               analysis_time = 10)
  set.seed(9)
  got <- do.call(tte_oc_data, c(args, list(hazard_t = c(0.05, NA, 0.02))))
  set.seed(9)
  want <- do.call(tte_oc_data, c(args, list(hazard_t = c(0.05, 0.02))))
  expect_identical(got$scenario, rep(1:3, each = 3))
  expect_identical(got$trial, rep(1:3, 3))
  expect_true(all(is.na(got[got$scenario == 2, 5:8])))
  expect_identical(unname(as.matrix(got[got$scenario != 2, 3:8])),
                   unname(as.matrix(want[3:8])))
})

test_that("results keep the names of the per-scenario arguments", {
  expect_named(pbetadiff(c(a = 0, b = 0.1), 3, 5, 2, 7), c("a", "b"))
  # The first argument with one name per scenario gives them, as in R.
  expect_named(psurvdiff(0, 1, c(low = 10, high = 20), 40, 12, c(x = 35, y = 30)),
               c("low", "high"))
  expect_named(psurvdiff(c(only = 0), 1, c(low = 10, high = 20), 40, 12, 35), c("low", "high"))
  expect_named(ptdiff(c(a = 0, b = NA), 1, 1, 5, 0, 1, 4, method = "monte_carlo", n_mc = 5),
               c("a", "b"))
  expect_identical(rownames(ptdiff_regions(c(go = 0.5), 0, 1, 1, 5, 0, 1, 4, n_mc = 5)), "go")
  expect_named(pred_tte(c(s1 = 21, s2 = 25), 400, obs_t = c(20, 400), n_t = 2, ref_c = 0.05,
                        accrual_times = c(0, 4), analysis_time = 10, theta = 1, n_mc = 5),
               c("s1", "s2"))
  mean_t <- rbind(early = c(1, 0.6), late = c(0.8, 0.5))
  expect_identical(rownames(regions_continuous2(mean_t, c(0.09, 0.02, 0.04), 30, c(0.4, 0.3),
                                                c(0, 0, 0), 28, 0.5, 0)), c("early", "late"))
  dir_t <- rbind(dose1 = 1 + c(10, 3, 5, 12), dose2 = 1 + c(6, 6, 6, 6))
  expect_identical(rownames(pred_regions_binary2(dir_t, ref_c = 0.3, m_t = 4, theta = 0)),
                   c("dose1", "dose2"))
  expect_identical(rownames(pred_regions_binary2(dir_t, ref_c = 0.3, m_t = 4, theta = 0,
                                                 row_t = c(2, 2, 1))),
                   c("dose2", "dose2", "dose1"))
  dir_c <- rbind(a = 1:4, b = 4:1)
  expect_identical(rownames(pred_regions_binary2(dir_t[1, ], dir_c, m_t = 4, m_c = 4,
                                                 theta = 0)), c("a", "b"))
  expect_null(names(pbetadiff(c(0, 0.1), c(a = 3), 5, 2, 7)))
})

test_that("unknown arguments, missing arguments and text for numbers give classed errors", {
  rule <- decision_rule(go_theta = 0, go_prob = 0.9)
  design <- design_continuous(rule, n_t = 20, ref_c = 0)
  expect_refused(quote(design_binary(rule, n_t = 40, efficacy = 0.3)), "argument")
  expect_refused(quote(decision_rule(0, 0.9, diretion = "lower")), "argument")
  expect_refused(quote(oc_continuous(design, mean_t = 1)), "missing")
  expect_refused(quote(design_binary(rule, n_t = "40")), "argument")
  expect_refused(quote(decision_rule("0.1", 0.9)), "argument")
  expect_refused(quote(design_binary(rule, 40, NULL, NULL, NULL, NULL, NULL, 1)), "argument")
  # Every design-layer function refuses an argument it does not have, and
  # through oc() and decide() too.
  calls <- list(
    quote(decision_rule2(c(0, 0), 0.9, efficacy = 1)),
    quote(decide_binary(rule, 3, 10, 2, 10, efficacy = 1)),
    quote(oc_binary(design_binary(rule, n_t = 10), p_t = 0.3, p_c = 0.2, efficacy = 1)),
    quote(oc(design_binary(rule, n_t = 10), p_t = 0.3, p_c = 0.2, efficacy = 1)),
    quote(design_two_stage(design_binary(rule, n_t = 10), n_t = 5, futility = 0.1,
                           efficacy = 1)),
    quote(sample_size(design_binary(rule, n_t = 10),
                      oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3), efficacy = 1)),
    quote(prior_conjugate(0, 1, 2, 1, efficacy = 1)),
    quote(ppos_binary(design_binary(rule, n_t = 10), 1, 5, 1, 5, efficacy = 1))
  )
  for (call in calls) {
    expect_error(eval(call), "`efficacy` is not an argument", class = "corvantelis_error_argument")
  }
})

test_that("a name that starts several arguments is refused naming them, also through decide(), oc() and ppos()", {
  rule <- decision_rule(go_theta = 0.1, go_prob = 0.8)
  final <- design_binary(rule, n_t = 40)
  tte <- design_tte(decision_rule(1, 0.8, measure = "hazard_ratio"), n_t = 40, n_c = 40,
                    accrual_times = c(0, 6), analysis_time = 24)
  cases <- list(
    list(quote(design_looks(final, n = 20)), "n", c("n_t", "n_c")),
    list(quote(design_two_stage(final, n = 20)), "n", c("n_t", "n_c")),
    list(quote(decide(final, x = 3)), "x", c("x_t", "x_c")),
    list(quote(decide(final, x_t = 3, x_c = 2, n = 30)), "n", c("n_t", "n_c")),
    list(quote(decide_look(design_two_stage(final, n_t = 20), 1, x = 3)), "x", c("x_t", "x_c")),
    list(quote(oc(final, p = 0.3)), "p", c("p_t", "p_c")),
    list(quote(oc(tte, hazard = 0.05)), "hazard", c("hazard_t", "hazard_c")),
    list(quote(ppos(final, x_t = 3, x_c = 2, n = 10)), "n", c("n_t", "n_c")),
    list(quote(decide(tte, events = 3)), "events", c("events_t", "events_c")),
    list(quote(oc_plot_data(oc(final, p_t = 0.3, p_c = 0.2), tar = NULL)), "tar", "targets")
  )
  for (case in cases) {
    err <- expect_error(eval(case[[1]]), class = "corvantelis_error_partial",
                        label = deparse(case[[1]]))
    expect_identical(err$message,
                     sprintf("`%s` is the start of %s%s; give the whole name.", case[[2]],
                             if (length(case[[3]]) > 1) "several argument names, " else
                               "the argument name ",
                             paste0("`", case[[3]], "`", collapse = ", ")))
    # The call shown is the user's.
    expect_identical(err$call[[1]], case[[1]][[1]])
  }
  expect_refused(quote(design_looks(final, n = 20)), "partial")
  # A name that starts one argument left open is matched as R matches it.
  expect_identical(decide(final, x_t = 3, x = 2), decide(final, x_t = 3, x_c = 2))
})

test_that("every exported function names an argument without a default that is left out", {
  ns <- asNamespace("Corvantelis")
  reexported <- "autoplot"
  for (name in setdiff(getNamespaceExports(ns), reexported)) {
    fun <- get(name, ns)
    formals <- formals(fun)[setdiff(names(formals(fun)), "...")]
    required <- names(formals)[vapply(formals, function(d) identical(d, quote(expr = )), NA)]
    if (length(required) == 0) next
    # Called with nothing, the first argument without a default is named.
    expect_error(fun(), sprintf("`%s` is missing", required[1]),
                 class = "corvantelis_error_missing", info = name)
  }
})

test_that("malformed and extreme arguments get a classed error naming the argument given", {
  prior <- mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2))
  mask <- outcome_mask("success", "any")
  cases <- list(
    list(quote(dmix(prior, 0.3, log = NA)), "`log`"),
    list(quote(dmix(prior, 0.3, log = c(TRUE, FALSE))), "`log`"),
    list(quote(pmix(prior, 0.3, lower.tail = "yes")), "`lower.tail`"),
    list(quote(posterior_mix(prior, x = NA, n = 40)), "`x`"),
    list(quote(posterior_mix(prior, x = 20, n = NaN)), "`n`"),
    list(quote(as_mix(c(1, 1))), "`prior`"),
    list(quote(piecewise_hazard(c(0.05, 0.02))), "`hazards`"),
    list(quote(accrual_rate(c(5, 15))), "`rate`"),
    list(quote(piecewise_hazard(0.05, cure = mask)), "`cure`"),
    list(quote(robustify(mix_gamma(20, 100), weight = 0.1, mean = 0.1, n = 1e308)), "`n`"),
    list(quote(robustify(mix_gamma(20, 100), weight = 0.1, mean = 0.1, n = 5e-324)), "`n`"),
    list(quote(mix_beta(a = c(6, 1), b = c(1e308, 1), weight = c(0.8, 0.2))), "`b`"),
    list(quote(mix_gamma(shape = c(20, 1), rate = c(1e10, 5e-324), weight = c(0.7, 0.3))),
         "`rate`"),
    list(quote(mix_conjugate(mean = 1, n = 1, df = 1e-300, cov = 4)), "`df`"),
    list(quote(as_mix(c(1, 1e308), "binary")), "`prior`"),
    list(quote(ess(mix_conjugate(1, 30, 30, 4), method = "moment", sigma = 1e300)), "`sigma`"),
    list(quote(posterior_mix(mix_gamma(20, 100), x = 20, n = 40)), "`x`"),
    list(quote(mix_conjugate(mean = 1, n = 5e-324, df = 30, cov = 4)), "`n`"),
    list(quote(mix_conjugate(mean = 1, n = 30, df = 30, cov = 5e-324)), "`cov`"),
    list(quote(map_continuous(mean = c(1, 1.2), sd = c(2, 1e308), n = 30, k_max = 2)), "`sd`"))
  rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                        no_go_prob = 0.9)
  two <- design_two_stage(design_binary(rule, n_t = 60), n_t = 30, futility = 0.1)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  looks_tte <- design_looks(design_tte(hr, n_t = 100, accrual_times = c(0, 12),
                                       target_events = 120), events = c(40, 80), futility = 0.1)
  cases <- c(cases, list(
    list(quote(oc_binary(design_binary(rule, n_t = 30, ref_c = 0.2), p_t = NULL)), "`p_t`"),
    list(quote(oc(two, p_c = 0.2)), "`p_t`"),
    list(quote(oc_looks(looks_tte, hazard_c = 0.05, n_sim = 20)), "`hazard_t`"),
    list(quote(decide_interim(two, x_t = c(6, 9), x_c = quote(x))), "`x_c`"),
    list(quote(design_looks(design_binary(rule, n_t = 60), n_t = quote(x))), "`n_t`"),
    list(quote(design_looks(looks_tte$final, events = function(x) x)), "`events`"),
    list(quote(hazard_from_survival(survival = matrix(0.7, 2, 2), time = 24)), "`survival`"),
    list(quote(tte_trials(n_sim = 20, n_t = mask, n_c = 30, hazard_t = 0.05, hazard_c = 0.05,
                          accrual_times = c(0, 6), target_events = 30)), "`n_t`"),
    # One number per scenario: a matrix gave extra scenarios of NA or 0.
    list(quote(pbetadiff(0, matrix(15, 2, 2), 7, 9, 13)), "`alpha_t`"),
    list(quote(psurvdiff(0, 1, 30, matrix(120, 2, 2), 45, 110)), "`rate_t`"),
    list(quote(phazardratio(c(0.6, 1), 30, matrix(120, 2, 2), 45, 110)), "`rate_t`"),
    list(quote(ptdiff(0, 1.2, matrix(0.4, 2, 2), 18, 0.5, 0.45, 20)), "`sigma_t`"),
    list(quote(tte_oc_data(n_sim = 20, n_t = 30, n_c = 30, hazard_t = matrix(0.05, 2, 2),
                           hazard_c = 0.05, accrual_times = c(0, 12), analysis_time = 24)),
         "`hazard_t`"),
    # A positive hazard whose median time to event overflows.
    list(quote(oc_tte(looks_tte$final, hazard_t = 5e-324, hazard_c = 0.05, n_sim = 30)),
         "`hazard_t`"),
    list(quote(map_tte(events = c(1e308, 1, 1e308), exposure = c(100, 90, 120), k_max = 2)),
         "`events`")))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "corvantelis_error",
                 info = deparse(case[[1]]))
  }
  expect_identical(summary(mask), mask)
  # An exact size search whose binomial tables the memory cannot hold.
  withr::local_options(Corvantelis.max_memory = 1e8)
  targets <- list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3))
  expect_error(sample_size(design_binary(rule, n_t = 10), targets, n_range = c(2e7, 6e7)),
               "`n_range`", class = "corvantelis_error_memory")
  # Simulated time-to-event OC of many scenarios: refused before their truths are built.
  expect_error(oc_tte(looks_tte$final, hazard_t = 0.04, hazard_c = rep(0.05, 1e6), n_sim = 50),
               "`hazard_c`", class = "corvantelis_error_memory")
  # A huge n_sim keeps the default max_sim (8 n_sim) a count; the memory refuses it.
  d_cont <- design_continuous(decision_rule(go_theta = 0, go_prob = 0.9), n_t = 30)
  expect_error(sample_size(d_cont, list(oc_target("go", at_least = 0.8, mean_t = 1, sd_t = 2,
                                                  mean_c = 0)), n_range = c(20, 60),
                           n_sim = 1e9),
               "`n_sim`", class = "corvantelis_error_memory")
  # Simulations keep an index per trial in their chunks.
  expect_error(oc_looks(looks_tte, hazard_t = 0.04, hazard_c = 0.05, n_sim = 2e9),
               "`n_sim`", class = "corvantelis_error_memory")
})
