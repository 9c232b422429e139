# Malformed and extreme calls of every exported function and method of the
# design layer, for the design-layer fuzzer (tools/fuzz-design.R).
# Call i of a run is built from the seed and i alone, so that any call can be
# rebuilt and shown as a reproducer. Each call starts from a small valid call
# and mutates a few of its arguments: wrong types, NA, NaN, +-Inf, extreme
# and huge numbers, probabilities 0 and 1, empty and huge lengths, matrices,
# lists, factors, objects of other families, arguments left out and
# arguments the function does not have.
#
# Objects the calls take (rules, designs, OC tables, priors, ...) are named
# fixtures: a call refers to them by name, a reproducer starts with the code
# that builds the ones it uses. Fixtures that simulate set their own seed, so
# they are the same in every process.

fuzz_design_fixtures <- function() {
  alist(
    r = decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9),
    r_hr = decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
                         measure = "hazard_ratio"),
    r_sd = decision_rule(go_theta = 0, go_prob = 0.8, measure = "survival_difference",
                         eval_time = 12),
    r_cont = decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                           no_go_prob = 0.8),
    early = decision_rule(go_theta = 0, go_prob = 0.99),
    r2 = decision_rule2(go_theta = c(0.1, 0.1), go_prob = 0.7, no_go_theta = c(0.1, 0.1),
                        no_go_prob = 0.8),
    r2c = decision_rule2(go_theta = c(0.5, 0), go_prob = 0.7, direction = c("higher", "higher")),
    mb = mix_beta(a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2)),
    mg = mix_gamma(shape = c(20, 1), rate = c(100, 5), weight = c(0.7, 0.3)),
    mc = mix_conjugate(mean = c(1.2, 1), n = c(30, 1), df = 30, cov = 4, weight = c(0.9, 0.1)),
    post_mg = posterior_mix(robustify(mg, weight = 0.2), events = 10, exposure = 100),
    pc = prior_conjugate(mean = 0, n = 2, df = 4, cov = 2.25),
    d_bin = design_binary(r, n_t = 40),
    d_bin1 = design_binary(r, n_t = 30, ref_c = 0.2),
    d_bin_mix = design_binary(r, n_t = 40, prior_c = mb),
    d_cont = design_continuous(r_cont, n_t = 30),
    d_tte = design_tte(r_hr, n_t = 100, accrual_times = c(0, 12), target_events = 120),
    d_ttef = design_tte(r_hr, n_t = 100, accrual_times = c(0, 12), analysis_time = 24),
    d_tte_sd = design_tte(r_sd, n_t = 80, accrual_times = c(0, 12), analysis_time = 24),
    d_bin2 = design_binary2(r2, n_t = 40, n_mc = 500),
    d_cont2 = design_continuous2(r2c, n_t = 30),
    two = design_two_stage(design_binary(r, n_t = 60), n_t = 30, futility = 0.1),
    two_cont = design_two_stage(design_continuous(r_cont, n_t = 60), n_t = 30),
    looks = design_looks(design_binary(r, n_t = 60), n_t = c(20, 40), efficacy = early,
                         futility = 0.1),
    looks_tte = design_looks(d_tte, events = c(40, 80), futility = 0.1),
    d_counts = design_binary(count_rule(no_go = 5), n_t = 29, ref_c = 0.1),
    d_counts2 = design_binary(count_rule(go = 0:20 + 4, no_go = 0:20 + 1), n_t = 30, n_c = 20),
    looks_counts = design_looks(d_counts, n_t = 10, futility = count_rule(no_go = 1)),
    grid = expand_truths(p_t = c(0.2, 0.4), p_c = c(0.1, 0.2)),
    oc_bin = oc_binary(d_bin, p_t = c(0.2, 0.3, 0.4), p_c = 0.2),
    oc_cont = {
      set.seed(1)
      oc_continuous(d_cont, mean_t = c(0, 1), sd_t = 2.5, mean_c = 0, n_sim = 100)
    },
    oc_tte1 = {
      set.seed(1)
      oc_tte(d_tte, hazard_t = c(0.05, 0.04), hazard_c = 0.05, n_sim = 50)
    },
    oc_tte_delayed = {
      set.seed(1)
      oc_tte(d_tte, hazard_t = list(0.035, delayed_effect(0.05, 0.7, 4)), hazard_c = 0.05,
             n_sim = 30)
    },
    oc_two = oc_two_stage(two, p_t = c(0.2, 0.3), p_c = 0.2),
    oc_lk = oc_looks(looks, p_t = c(0.2, 0.3), p_c = 0.2),
    looks_many = design_looks(d_bin1, n_t = 10:29, futility = r_cont),
    oc_lk_many = oc_looks(looks_many, p_t = c(0.2, 0.3)),
    dec_bin = decide_binary(r, x_t = c(12, 18), n_t = 40, x_c = 10, n_c = 40),
    dec_tte = decide_tte(r_hr, events_t = 30, exposure_t = 520, events_c = 45,
                         exposure_c = 480),
    targets = list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3),
                   oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3)),
    target_cont = oc_target("go", at_least = 0.8, mean_t = 1, sd_t = 2, mean_c = 0),
    target_bin = oc_target("no_go", at_most = 0.2, p_t = 0.2, p_c = 0.2),
    ss = sample_size(design_binary(early, n_t = 10), targets, n_range = c(20, 120)),
    bnd = boundary_binary(d_bin),
    lbnd = boundary_looks(looks),
    summ = summary(d_bin, oc = oc_bin),
    hz = hazard_from_median(12),
    pw = piecewise_hazard(c(0.05, 0.02), starts = c(0, 12)),
    target_de = oc_target("go", at_least = 0.6, hazard_t = delayed_effect(hz, 0.6, delay = 3),
                          hazard_c = hz),
    acc = accrual_rate(10),
    curve = {
      set.seed(1)
      tte_event_curve(n_sim = 20, n_t = 30, n_c = 30, hazard_t = 0.05, hazard_c = 0.05,
                      accrual_times = c(0, 6), target_events = 30)
    },
    om = outcome_mask("success", "any"),
    rm = region_mask("above", "above")
  )
}

# One valid call: the function's name and its arguments as expressions
# (fixtures by name). Arguments named "..1", "..2" are passed by position.
fuzz_template <- function(fun, ...) {
  list(fun = fun, args = as.list(substitute(list(...)))[-1])
}

fuzz_design_templates <- function() {
  s <- fuzz_template
  templates <- list(
    # Rules
    s("decision_rule", go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
      no_go_prob = 0.9),
    s("decision_rule", go_theta = 0.8, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.5,
      measure = "hazard_ratio", direction = "lower"),
    s("decision_rule", go_theta = 0.1, go_prob = 0.8, measure = "survival_difference",
      eval_time = 12),
    s("decision_rule2", go_theta = c(0.1, 0.05), go_prob = 0.7, no_go_theta = c(0.1, 0.05),
      no_go_prob = 0.8, direction = c("higher", "lower")),
    # Designs
    s("design_binary", rule = r, n_t = 40, n_c = 30, prior_t = c(1, 1), prior_c = mb,
      label = "a"),
    s("design_binary", rule = r, n_t = 30, ref_c = 0.2),
    s("design_continuous", rule = r_cont, n_t = 30, n_c = 20, prior_t = pc, label = "b"),
    s("design_continuous", rule = r_cont, n_t = 30, ref_c = 0.5),
    s("design_tte", rule = r_hr, n_t = 100, n_c = 90, accrual_times = c(0, 6, 12),
      accrual_cum = c(0.3, 1), dropout_starts = c(0, 6), dropout_hazards = c(0.01, 0.02),
      target_events = 120, prior_t = c(0.1, 1)),
    s("design_tte", rule = r_sd, n_t = 80, accrual_times = c(0, 12), analysis_time = 24,
      ref_c = 0.05),
    s("design_tte", rule = r_hr, n_t = 60, accrual_times = acc, target_events = 50,
      max_time = 48, prior_c = mg, time_unit = "weeks"),
    s("design_binary2", rule = r2, n_t = 40, n_c = 40, n_mc = 500, label = "c"),
    s("design_continuous2", rule = r2c, n_t = 30, n_c = 25),
    s("design_looks", design = d_bin, n_t = c(10, 20), futility = 0.1, efficacy = early),
    s("design_looks", design = d_tte, events = c(40, 80), futility = 0.1),
    s("design_looks", design = d_cont, n_t = 15, futility = 0.2, label = "early look"),
    s("count_rule", go = c(3, 4, 5), no_go = c(1, 2, 2), direction = "higher", theta = 0.05),
    s("count_rule", no_go = 5),
    s("design_binary", rule = count_rule(no_go = 5), n_t = 29, ref_c = 0.1),
    s("design_binary", rule = count_rule(go = c(2, 3, 4), direction = "lower"), n_t = 10, n_c = 2),
    s("design_looks", design = d_counts2, n_t = c(10, 20), n_c = c(6, 12),
      futility = list(count_rule(no_go = 0:6), count_rule(no_go = -1)),
      efficacy = count_rule(go = 9)),
    s("design_looks", design = d_bin1, n_t = seq(5, 29, by = 2), futility = r_cont),
    s("design_two_stage", design = d_bin, n_t = 20, futility = 0.1),
    s("design_two_stage", design = d_tte, events = 60, futility = 0.05),
    s("design_two_stage", design = d_bin2, n_t = 20, theta = c(0.1, 0.1)),
    # Decisions on data
    s("decide_binary", rule = r, x_t = c(12, 18, 22), n_t = 40, x_c = 10, n_c = 40),
    s("decide_binary", rule = r, x_t = c(5, 10), n_t = 30, ref_c = 0.2, prior_t = mb),
    s("decide_continuous", rule = r_cont, mean_t = c(1, 2), sd_t = 2, n_t = 30, mean_c = 0,
      sd_c = 2, n_c = 30),
    s("decide_tte", rule = r_hr, events_t = 30, exposure_t = 520, events_c = 45,
      exposure_c = 480),
    s("decide_tte", rule = r_sd, events_t = c(10, 20), exposure_t = 300, ref_c = 0.04),
    s("decide_binary2", rule = r2, counts_t = c(10, 3, 5, 12), counts_c = c(16, 4, 4, 6),
      n_mc = 1000),
    s("decide_continuous2", rule = r2c, mean_t = c(1, 0.6), cov_t = diag(2), n_t = 30,
      mean_c = c(0.4, 0.3), cov_c = diag(2), n_c = 30),
    s("decide_continuous2", rule = r2c, mean_t = c(1, 0.6), cov_t = diag(2), n_t = 30,
      mean_c = c(0.4, 0.3), cov_c = diag(2), n_c = 30, method = "monte_carlo", n_mc = 2000),
    s("decide", design = d_bin, x_t = c(12, 18), n_t = 40, x_c = 10, n_c = 40),
    s("decide", design = d_cont, mean_t = 1, sd_t = 2, n_t = 30, mean_c = 0, sd_c = 2,
      n_c = 30),
    s("decide", design = d_tte, events_t = 30, exposure_t = 520, events_c = 45,
      exposure_c = 480),
    s("decide", design = d_bin, x_t = c(12, 18), x_c = 10),
    s("decide", design = looks, x_t = 30, x_c = 18),
    s("decide", design = d_cont, mean_t = 1, sd_t = 2, mean_c = 0, sd_c = 2),
    s("decide", design = d_bin2, counts_t = c(10, 3, 5, 12), counts_c = c(16, 4, 4, 6)),
    s("decide", design = d_cont2, mean_t = c(1, 0.6), cov_t = diag(2), n_t = 30,
      mean_c = c(0.4, 0.3), cov_c = diag(2), n_c = 30),
    s("decide_interim", design = two, x_t = c(6, 9, 12), x_c = 7),
    s("decide_look", design = looks, look = 1, x_t = c(2, 8, 16), x_c = 6),
    s("decide_look", design = looks_tte, look = 1, time = 12, events_t = 20,
      exposure_t = 400, at_risk_t = 60, enrolled_t = 100, events_c = 25, exposure_c = 390,
      at_risk_c = 55, enrolled_c = 100),
    # Operating characteristics
    s("oc_binary", design = d_bin, p_t = c(0.2, 0.3, 0.4), p_c = 0.2),
    s("oc_binary", design = d_bin1, p_t = c(0.1, 0.4)),
    s("oc_binary", design = d_bin_mix, p_t = 0.4, p_c = c(0.2, 0.3)),
    s("oc_continuous", design = d_cont, mean_t = c(0, 1, 2), sd_t = 2.5, mean_c = 0,
      n_sim = 100),
    s("oc_tte", design = d_tte, hazard_t = c(0.05, 0.04), hazard_c = 0.05, n_sim = 50),
    s("oc_tte", design = d_ttef, hazard_t = pw, hazard_c = hz, n_sim = 50),
    s("oc_tte", design = d_tte_sd, hazard_t = 0.04, hazard_c = 0.05, n_sim = 50),
    s("oc_binary2", design = d_bin2, probs_t = binary2_cells(c(0.3, 0.5), 0.2),
      probs_c = binary2_cells(0.3, 0.2), n_sim = 30),
    s("oc_continuous2", design = d_cont2, mean_t = c(1, 0.6), cov_t = diag(2),
      mean_c = c(0.4, 0.3), n_sim = 30),
    s("oc", design = d_bin, p_t = c(0.2, 0.4), p_c = 0.2),
    s("oc", design = d_cont, mean_t = 1, sd_t = 2, mean_c = 0, n_sim = 50),
    s("oc", design = d_tte, hazard_t = 0.04, hazard_c = 0.05, n_sim = 30),
    s("oc", design = two, p_t = c(0.2, 0.4), p_c = 0.2),
    s("oc", design = looks, p_t = 0.3, p_c = 0.2),
    s("oc", design = d_bin, ..1 = grid),
    s("oc", design = looks, truths = expand_truths(p_t = c(0.2, 0.4), p_c = c(0.1, 0.2))),
    s("oc", design = d_cont, ..1 = expand_truths(mean_t = c(0, 1), sd_t = 2, mean_c = c(0, 0.5)),
      n_sim = 30),
    s("oc", design = looks_counts, p_t = c(0.1, 0.3)),
    s("oc", design = d_counts2, p_t = c(0.2, 0.5), p_c = 0.2),
    s("expand_truths", p_t = c(0.2, 0.4), p_c = c(0.1, 0.2, 0.3)),
    s("expand_truths", hazard_t = pw, hazard_c = c(0.04, 0.05)),
    s("decide", design = d_counts2, x_t = c(3, 12), n_t = 30, x_c = 5, n_c = 20),
    s("boundary_binary", design = d_counts2),
    s("boundary_looks", design = looks_counts),
    s("oc_two_stage", design = two, p_t = c(0.2, 0.3, 0.4), p_c = 0.2),
    s("oc_two_stage", design = two_cont, mean_t = 1, sd_t = 2, mean_c = 0, n_sim = 30,
      n_mc = 30),
    s("oc_looks", design = looks, p_t = c(0.2, 0.3), p_c = 0.2),
    s("oc_looks", design = looks_tte, hazard_t = 0.04, hazard_c = 0.05, n_sim = 20, n_mc = 20),
    # Predictive probability of success
    s("ppos_binary", design = d_bin, x_t = c(6, 9, 12), n_t = 20, x_c = 7, n_c = 20),
    s("ppos_continuous", design = d_cont, mean_t = 1, sd_t = 2, n_t = 15, mean_c = 0, sd_c = 2,
      n_c = 15),
    s("ppos_binary2", design = d_bin2, counts_t = c(3, 2, 2, 3), counts_c = c(4, 2, 2, 2),
      theta = c(0.1, 0.1)),
    s("ppos_tte", design = d_tte, time = 12, events_t = 20, exposure_t = 400, at_risk_t = 60,
      enrolled_t = 100, events_c = 25, exposure_c = 390, at_risk_c = 55, enrolled_c = 100,
      n_mc = 50),
    s("ppos", design = d_bin, x_t = 9, n_t = 20, x_c = 7, n_c = 20),
    s("ppos", design = looks, x_t = 9, n_t = 20, x_c = 7, n_c = 20),
    # Boundaries, sample size, targets
    s("boundary_binary", design = d_bin),
    s("boundary_binary", design = d_bin1),
    s("boundary_looks", design = looks),
    s("oc_target", outcome = "go", at_least = 0.8, p_t = 0.5, p_c = 0.3),
    s("oc_target", outcome = "no_go", at_most = 0.2, hazard_t = 0.05, hazard_c = 0.05,
      label = "null"),
    s("sample_size", design = design_binary(early, n_t = 10), targets = targets,
      n_range = c(20, 60)),
    s("sample_size", design = d_cont, targets = list(target_cont), n_range = c(20, 60),
      n_sim = 50, tolerance = 0.01, ratio = 1),
    s("oc_target", outcome = "go", at_least = 0.6, hazard_t = pw, hazard_c = hz),
    s("sample_size", design = d_tte, targets = list(target_de), n_range = c(40, 60),
      n_sim = 20, max_sim = 40),
    # Mixture and MAP priors
    s("mix_beta", a = c(6, 1), b = c(14, 1), weight = c(0.8, 0.2)),
    s("mix_gamma", shape = c(20, 1), rate = c(100, 5), weight = c(0.7, 0.3)),
    s("mix_conjugate", mean = c(1.2, 1), n = c(30, 1), df = 30, cov = 4, weight = c(0.9, 0.1)),
    s("prior_conjugate", mean = c(0, 0), n = 1, df = 5, cov = diag(2)),
    s("as_mix", prior = c(1, 1), family = "binary"),
    s("robustify", prior = mb, weight = 0.2),
    s("robustify", prior = mg, weight = 0.1, mean = 0.1, n = 1),
    s("ess", prior = mb),
    s("ess", prior = mc, method = "moment", sigma = 2),
    s("dmix", prior = mb, q = c(0.2, 0.3), log = FALSE),
    s("pmix", prior = mg, q = 0.2, lower.tail = TRUE),
    s("qmix", prior = mb, p = c(0.025, 0.975)),
    s("posterior_mix", prior = mb, x = 20, n = 40),
    s("posterior_mix", prior = mg, events = 10, exposure = 100),
    s("map_binary", r = c(12, 9, 15, 11), n = c(40, 35, 48, 41), k_max = 2),
    s("map_tte", events = c(12, 9, 15), exposure = c(100, 90, 120), k_max = 2),
    s("map_continuous", mean = c(1, 1.2, 0.9), sd = c(2, 2, 2), n = c(30, 40, 35), k_max = 2),
    s("mean", x = mb),
    s("quantile", x = mg, probs = c(0.1, 0.9)),
    # Time-to-event truths and accrual
    s("hazard_from_median", median = c(12, 24)),
    s("hazard_from_survival", survival = 0.7, time = 24),
    s("piecewise_hazard", hazards = c(0.05, 0.02), starts = c(0, 12), cure = 0.2),
    s("delayed_effect", hazard_c = hz, hazard_ratio = 0.6, delay = 6),
    s("accrual_rate", rate = c(5, 15), starts = c(0, 6)),
    s("binary2_cells", p1 = c(0.3, 0.5), p2 = 0.2, cor = 0.3),
    s("outcome_mask", endpoint1 = "success", endpoint2 = "any"),
    s("outcome_labels"), s("region_labels"),
    s("region_mask", endpoint1 = c("above", "between"), endpoint2 = "below"),
    # Probability calculators the design layer rests on
    s("pbetadiff", theta = c(0, 0.1), alpha_t = 15, beta_t = 7, alpha_c = 9, beta_c = 13),
    s("ptdiff", theta = 0, mu_t = 1.2, sigma_t = 0.4, nu_t = 18, mu_c = 0.5, sigma_c = 0.45,
      nu_c = 20),
    s("ptdiff", theta = 0, mu_t = 1.2, sigma_t = 0.4, nu_t = 18, mu_c = 0.5, sigma_c = 0.45,
      nu_c = 20, method = "monte_carlo", n_mc = 2000),
    s("psurvdiff", theta = c(0, 0.05), eval_time = 1, shape_t = 30, rate_t = 120,
      shape_c = 45, rate_c = 110),
    s("phazardratio", ratio = c(0.6, 1), shape_t = 30, rate_t = 120, shape_c = 45,
      rate_c = 110),
    s("pbest_beta", alpha = rbind(c(13, 19, 16), c(1, 1, 3)),
      beta = rbind(c(19, 13, 16), c(11, 6, 4))),
    s("pbest_t", mean = c(1.1, 1.4, 1.3), scale = c(0.2, 0.25, 0.2), df = c(20, 2, 22)),
    s("pbest_gamma", shape = c(30.1, 22.1, 0.1), rate = c(118, 125, 0.1),
      lower_is_better = TRUE),
    s("ptdiff_regions", theta_upper = 0.5, theta_lower = 0, mu_t = 1.2, sigma_t = 0.4,
      nu_t = 18, mu_c = 0.5, sigma_c = 0.45, nu_c = 20, n_mc = 2000),
    s("post_regions_binary2", dirichlet_t = c(11, 4, 6, 13), dirichlet_c = c(17, 5, 5, 7),
      theta_upper = 0.2, theta_lower = 0, n_mc = 2000),
    s("pred_regions_binary2", dirichlet_t = c(11, 4, 6, 13), dirichlet_c = c(17, 5, 5, 7),
      m_t = 10, m_c = 10, theta = 0.1),
    s("regions_continuous2", mean_t = c(1, 0.6), scale_t = c(0.09, 0.02, 0.04), nu_t = 30,
      mean_c = c(0.4, 0.3), scale_c = c(0.1, 0.01, 0.05), nu_c = 28, theta_upper = 0.5,
      theta_lower = 0),
    s("pred_tte", shape_t = 21, rate_t = 400, shape_c = 31, rate_c = 390,
      obs_t = c(20, 400), obs_c = c(30, 390), n_t = 50, n_c = 50, accrual_times = c(0, 6),
      analysis_time = 18, theta = 1, n_mc = 50),
    s("tte_oc_data", n_sim = 20, n_t = 30, n_c = 30, hazard_t = c(0.05, 0.035),
      hazard_c = 0.05, accrual_times = c(0, 12), analysis_time = 24),
    s("tte_trials", n_sim = 20, n_t = 30, n_c = 30, hazard_t = pw, hazard_c = hz,
      accrual_times = acc, target_events = 30),
    s("tte_event_curve", n_sim = 20, n_t = 30, n_c = 30, hazard_t = 0.05, hazard_c = 0.05,
      accrual_times = c(0, 6), target_events = 30, probs = c(0.1, 0.9)),
    s("tte_event_curve", n_sim = 10, n_t = 30, n_c = 20, hazard_t = pw, hazard_c = hz,
      accrual_times = c(0, 4, 10), accrual_cum = c(0.3, 0.9), dropout_starts = c(0, 6),
      dropout_hazards = c(0.01, 0.02), analysis_time = 24, times = c(3, 12, 30)),
    s("tte_event_curve", n_sim = 20, n_t = 30, n_c = 30, hazard_t = list(hz, pw),
      hazard_c = hz, accrual_times = c(0, 6), analysis_time = 24, time_unit = "weeks"),
    # Methods: print, summary, format, as.data.frame, plots and their data
    s("print", x = r), s("print", x = r2), s("print", x = d_bin), s("print", x = d_tte),
    s("print", x = d_cont2), s("print", x = two), s("print", x = looks_tte),
    s("print", x = oc_bin), s("print", x = oc_lk), s("print", x = dec_bin),
    s("print", x = mb), s("print", x = ss), s("print", x = target_cont), s("print", x = lbnd),
    s("print", x = summ), s("print", x = hz), s("print", x = acc), s("print", x = curve),
    s("print", x = om), s("print", x = pc), s("print", x = looks),
    s("print", x = count_rule(go = 4)), s("print", x = grid), s("print", x = looks_counts),
    s("summary", object = d_counts2), s("as.data.frame", x = d_counts),
    s("summary", object = looks_tte), s("format", x = lbnd),
    s("summary", object = d_bin, oc = oc_bin, sample_size = ss),
    s("summary", object = d_tte, oc = oc_tte1),
    s("summary", object = two, oc = oc_two),
    s("summary", object = oc_cont),
    s("summary", object = mg),
    s("format", x = oc_tte1),
    s("as.data.frame", x = d_bin), s("as.data.frame", x = r), s("as.data.frame", x = summ),
    s("as.data.frame", x = lbnd),
    s("as.data.frame", x = summary(two, oc = oc_two)),
    s("rbind", ..1 = oc_bin, ..2 = oc_two),
    s("plot", x = d_bin), s("plot", x = d_bin1), s("plot", x = d_cont), s("plot", x = d_tte),
    s("plot", x = d_bin2), s("plot", x = d_cont2), s("plot", x = r),
    s("plot", x = oc_bin), s("plot", x = oc_lk), s("plot", x = bnd), s("plot", x = lbnd),
    s("plot", x = mb), s("plot", x = ss), s("plot", x = curve),
    s("plot", x = two), s("plot", x = looks_tte),
    s("autoplot", object = oc_lk, what = "stopping"), s("autoplot", object = d_cont),
    s("autoplot", object = oc_lk, what = "patients"),
    s("autoplot", object = oc_lk_many, what = "stopping"), s("plot", x = looks_many),
    s("autoplot", object = r2), s("autoplot", object = bnd),
    s("autoplot", object = oc_bin, targets = targets),
    s("autoplot", object = oc_tte_delayed), s("oc_plot_data", x = oc_tte_delayed),
    s("oc_plot_data", x = oc_bin, targets = list(target_bin)),
    s("oc_plot_data", x = oc_cont), s("boundary_plot_data", x = bnd),
    s("looks_plot_data", x = oc_lk), s("mix_plot_data", x = mc, n = 50),
    s("mix_plot_data", x = post_mg, n = 50), s("plot", x = post_mg),
    s("sample_size_plot_data", x = ss)
  )
  names(templates) <- make.unique(vapply(templates, `[[`, "", "fun"), sep = "#")
  templates
}

# Names of the fixtures an expression uses, with the ones they use in turn,
# in an order that builds each after those it needs.
fuzz_fixture_deps <- function(expr, fixtures = fuzz_design_fixtures()) {
  needed <- character(0)
  visit <- function(e) {
    for (name in intersect(all.names(e), names(fixtures))) {
      if (!(name %in% needed)) {
        visit(fixtures[[name]])
        needed <<- c(needed, name)
      }
    }
  }
  visit(expr)
  needed
}

# --- Seeds -------------------------------------------------------------------

fuzz_modulus <- 2147483647

# The seed written in decimal digits (of any length), reduced to a number in
# [0, 2^31 - 1) by Horner's rule; every step stays exact in doubles.
fuzz_reduce_seed <- function(seed) {
  seed <- trimws(as.character(seed))
  if (length(seed) != 1 || !grepl("^[0-9]+$", seed)) {
    stop("SEED must be a whole number written in decimal digits, not \"", seed, "\"",
         call. = FALSE)
  }
  value <- 0
  for (digit in as.numeric(strsplit(seed, "")[[1]])) value <- (value * 10 + digit) %% fuzz_modulus
  value
}

# The RNG seed of call i: a valid integer for every reduced seed and i.
fuzz_call_seed <- function(reduced, i) {
  as.integer((reduced * 1000003 %% fuzz_modulus + i %% fuzz_modulus) %% fuzz_modulus -
               (fuzz_modulus - 1) / 2)
}

# --- Mutations ---------------------------------------------------------------

fuzz_wrong_types <- alist("a", TRUE, NULL, list(1), 1 + 2i, as.raw(3), factor("a"),
                          function(x) x, new.env(), data.frame(a = 1), quote(x), Sys.Date(),
                          list(), NA)
fuzz_extremes <- c(NA, NaN, Inf, -Inf, 0, -0, -1, 1, 0.5, 2.5, 1 - 1e-16, 1e-16, 1e-300,
                   5e-324, 1e10, -1e10, 2^31, 2147483647, 1e15, 1e300, 1e308, -1e308)
fuzz_huge_counts <- c(1e6, 1e7, 1e9, 2e9, 2^31, 1e12, 1e300)
fuzz_strings <- c("", "bogus", NA, "Go", "higher", "lower", "hazard_ratio", "monte_carlo",
                  "any", "ZZZ")

# A value as an expression that rebuilds it in a reproducer.
fuzz_literal <- function(x) {
  if (is.null(x) || is.atomic(x) && is.null(attributes(x)) && length(x) <= 20) return(x)
  if (is.atomic(x) && length(x) > 20) {
    return(bquote(rep(.(x[1]), .(length(x)))))
  }
  x
}

# One mutation of argument `name` whose valid value is `value` (a value, or an
# expression when it refers to fixtures). Returns list(value) or NULL to drop it.
fuzz_mutate <- function(value, fixture_names) {
  is_number <- is.numeric(value) || is.logical(value)
  kind <- sample(c("type", "other object", "drop", "empty", "special", "extreme", "length",
                   "huge", "matrix", "container", "string", "scale"), 1,
                 prob = c(10, 10, 4, 6, 14, 14, 8, 4, 8, 8, 6, 8))
  if (!is_number && kind %in% c("special", "extreme", "scale", "length")) {
    kind <- sample(c("type", "other object", "empty", "string", "container"), 1)
  }
  v <- if (is_number) as.vector(value) else NULL
  if (is_number && length(v) == 0) v <- 1
  switch(kind,
    type = list(fuzz_wrong_types[[sample(length(fuzz_wrong_types), 1)]]),
    "other object" = list(as.name(sample(fixture_names, 1))),
    drop = NULL,
    empty = list(sample(alist(numeric(0), integer(0), character(0), logical(0), list(),
                              NULL), 1)[[1]]),
    special = {
      w <- as.double(v)
      k <- sample(length(w), sample(length(w), 1))
      w[k] <- sample(c(NA, NaN, Inf, -Inf), length(k), replace = TRUE)
      list(w)
    },
    extreme = {
      w <- as.double(v)
      k <- sample(length(w), sample(length(w), 1))
      w[k] <- sample(fuzz_extremes, length(k), replace = TRUE)
      if (is.matrix(value) && length(w) == length(value)) dim(w) <- dim(value)
      list(w)
    },
    length = list(switch(sample(4, 1), v[1], rep_len(v, length(v) + 1),
                         fuzz_literal(rep_len(v, 50)), v[-1])),
    huge = list(if (is_number && runif(1) < 0.5) {
      bquote(rep(.(v[1]), .(sample(c(1e5, 1e6, 1e7), 1))))
    } else {
      sample(fuzz_huge_counts, 1)
    }),
    matrix = list(switch(sample(4, 1),
                         if (is_number) bquote(matrix(.(v), 1)) else bquote(matrix(1, 2, 2)),
                         bquote(matrix(.(if (is_number) v[1] else 0.5), 2, 2)),
                         quote(matrix(numeric(0), 0, 2)),
                         bquote(array(.(if (is_number) v[1] else 1), c(1, 1, 2))))),
    container = list(switch(sample(5, 1),
                            bquote(as.list(.(if (is_number) v else value))),
                            bquote(list(.(if (is_number) v else value))),
                            if (is_number) bquote(factor(.(v))) else quote(factor("a")),
                            if (is_number) as.character(v) else quote(data.frame(x = 1)),
                            if (is_number) bquote(data.frame(x = .(v))) else quote(list(a = 1)))),
    string = list(sample(fuzz_strings, sample(c(1, 1, 2), 1))),
    scale = list(switch(sample(4, 1), -v, v * 1e6, v + 0.5, v * 1e-6)))
}

# Call i of the run with `seed`: the template's name, the function, the arguments
# as expressions, the names of the mutated, dropped and added arguments and
# the RNG seed the call runs with.
fuzz_design_call <- function(seed, i, templates = fuzz_design_templates(),
                             fixtures = fuzz_design_fixtures()) {
  rng <- fuzz_call_seed(fuzz_reduce_seed(seed), i)
  set.seed(rng)
  id <- sample(names(templates), 1)
  template <- templates[[id]]
  args <- lapply(template$args, fuzz_valid_value, fixtures = fixtures)
  n_mutations <- sample(0:3, 1, prob = c(0.05, 0.5, 0.3, 0.15))
  mutated <- sample(names(args), min(n_mutations, length(args)))
  # The object a generic of base R dispatches on becomes another object of
  # the package: anything else would not reach the package at all.
  dispatch <- if (template$fun %in% c("print", "summary", "format", "as.data.frame", "plot",
                                  "autoplot", "mean", "quantile", "rbind")) names(args)[1]
  for (name in mutated) {
    m <- if (identical(name, dispatch)) list(as.name(sample(names(fixtures), 1))) else {
      fuzz_mutate(args[[name]], names(fixtures))
    }
    if (is.null(m)) args[name] <- NULL else args[name] <- m
  }
  added <- character(0)
  if (runif(1) < 0.04) {
    # An argument the function does not have, or a misspelt one.
    name <- if (runif(1) < 0.5 || length(args) == 0) "bogus" else {
      paste0(sample(names(args), 1), "x")
    }
    if (!startsWith(name, "..")) {
      args[[name]] <- 1
      added <- name
    }
  }
  list(id = id, fun = template$fun, args = args, mutated = mutated, added = added, rng = rng,
       index = i)
}

# A valid argument as the calls hold it: its value when base R can compute
# it alone (so that mutations see numbers), otherwise the expression (which
# refers to fixtures or to functions of the package).
fuzz_valid_value <- function(e, fixtures = fuzz_design_fixtures()) {
  if (length(intersect(all.names(e), names(fixtures))) > 0) return(e)
  tryCatch(eval(e, baseenv()), error = function(err) e)
}

# The call as a language object; arguments named "..k" go by position.
fuzz_design_expr <- function(call) {
  args <- call$args
  if (length(args) > 0) names(args)[startsWith(names(args), "..")] <- ""
  as.call(c(list(as.name(call$fun)), args))
}

# Puts a mutated (or added) argument back to its valid state.
fuzz_revert <- function(call, name, templates = fuzz_design_templates()) {
  valid <- templates[[call$id]]$args
  if (name %in% names(valid)) {
    call$args[name] <- list(fuzz_valid_value(valid[[name]]))
    call$args <- call$args[intersect(c(names(valid), names(call$args)), names(call$args))]
  } else {
    call$args[[name]] <- NULL
  }
  call$mutated <- setdiff(call$mutated, name)
  call$added <- setdiff(call$added, name)
  call
}

# Code for an expression; when a number in it is not given back exactly by
# 15 significant digits, every number is written with 17.
fuzz_deparse <- function(expr) {
  control <- c("keepNA", "keepInteger", "niceNames", "showAttributes")
  if (fuzz_needs_17_digits(expr)) control <- c(control, "digits17")
  paste(deparse(fuzz_negative_zeros(expr), width.cutoff = 80, control = control),
        collapse = "\n")
}

# deparse() writes -0 as 0: plain numbers holding -0 become c(..., -0, ...).
fuzz_negative_zeros <- function(e) {
  if (is.double(e) && is.null(attributes(e)) && any(e == 0 & 1 / e < 0, na.rm = TRUE)) {
    parts <- lapply(e, function(v) if (isTRUE(v == 0 && 1 / v < 0)) quote(-0) else v)
    return(if (length(parts) == 1) parts[[1]] else as.call(c(as.name("c"), parts)))
  }
  if (is.call(e)) {
    for (k in seq_along(e)[-1]) {
      if (!identical(e[[k]], quote(expr = ))) {
        value <- fuzz_negative_zeros(e[[k]])
        if (!is.null(value)) e[[k]] <- value
      }
    }
  }
  e
}

fuzz_needs_17_digits <- function(e) {
  if (is.double(e)) {
    shown <- suppressWarnings(as.numeric(sprintf("%.15g", e)))
    return(any(is.finite(e) & shown != e))
  }
  if (is.call(e) || is.list(e)) {
    parts <- as.list(e)
    return(any(vapply(seq_along(parts), function(k) {
      !identical(parts[[k]], quote(expr = )) && fuzz_needs_17_digits(parts[[k]])
    }, NA)))
  }
  FALSE
}

# The call as R code that a developer can paste into a fresh session.
fuzz_design_reproducer <- function(call) {
  fixtures <- fuzz_design_fixtures()
  expr <- fuzz_design_expr(call)
  needed <- fuzz_fixture_deps(expr, fixtures)
  setup <- vapply(needed, function(name) {
    paste(name, "<-", fuzz_deparse(fixtures[[name]]))
  }, "")
  paste(c("library(Corvantelis)", setup, sprintf("set.seed(%d)", call$rng), fuzz_deparse(expr)),
        collapse = "\n")
}
