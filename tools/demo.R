# A short tour: real answers from every family of the installed package.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[[1]], .libPaths()))
suppressPackageStartupMessages(library(Corvantelis))
section <- function(title) cat("\n==", title, "==\n")

section("Binary endpoint: 14/20 responders on treatment, 8/20 on control, Beta(1, 1) priors")
theta <- c(0, 0.1, 0.2, 0.3)
print(data.frame(theta = theta,
                 `P(pi_t - pi_c > theta)` = pbetadiff(theta, 1 + 14, 1 + 6, 1 + 8, 1 + 12),
                 check.names = FALSE), row.names = FALSE)

section("Continuous endpoint: posteriors 1.2 + 0.4 t(18) and 0.5 + 0.45 t(20)")
set.seed(2026)
print(data.frame(theta = theta,
                 integration = ptdiff(theta, 1.2, 0.4, 18, 0.5, 0.45, 20),
                 monte_carlo = ptdiff(theta, 1.2, 0.4, 18, 0.5, 0.45, 20,
                                      method = "monte_carlo", n_mc = 200000)),
      row.names = FALSE)

section("Time-to-event: 30 events in 120 patient-years vs 45 in 110, survival at 1 year")
print(data.frame(theta = c(0, 0.05, 0.1),
                 `P(S_t(1) - S_c(1) > theta)` = psurvdiff(c(0, 0.05, 0.1), 1, 30, 120, 45, 110),
                 check.names = FALSE), row.names = FALSE)

section("Two binary endpoints: posterior regions and predictive success in 40 + 40 patients")
set.seed(2026)
print(post_regions_binary2(1 + c(10, 3, 5, 12), 1 + c(16, 4, 4, 6),
                           theta_upper = 0.2, theta_lower = 0,
                           regions = c(go = region_mask("above", "above"),
                                       no_go = region_mask("below", "any") +
                                         region_mask(c("above", "between"), "below")),
                           n_mc = 64000))
print(pred_regions_binary2(1 + c(10, 3, 5, 12), 1 + c(16, 4, 4, 6), m_t = 40, m_c = 40,
                           theta = 0.1))

section("Two continuous endpoints: moment matching against Monte Carlo")
args2 <- list(mean_t = c(1.0, 0.6), scale_t = c(0.09, 0.02, 0.04), nu_t = 30,
              mean_c = c(0.4, 0.3), scale_c = c(0.1, 0.01, 0.05), nu_c = 28,
              theta_upper = 0.5, theta_lower = 0,
              regions = c(go = region_mask("above", "above"),
                          stop = region_mask("below", "any")))
set.seed(2026)
print(rbind(moment_matching = do.call(regions_continuous2, args2)[1, ],
            monte_carlo = do.call(regions_continuous2,
                                  c(args2, method = "monte_carlo", n_mc = 200000))[1, ]))

section("Time-to-event design: 2000 trials of 100 + 100 patients, analysis at 150 events")
set.seed(2026)
sims <- tte_oc_data(n_sim = 2000, n_t = 100, n_c = 100, hazard_t = c(0.05, 0.035),
                    hazard_c = 0.05, accrual_times = c(0, 12), dropout_starts = 0,
                    dropout_hazards = 0.01, target_events = 150)
sims$log_hr <- log((sims$events_t / sims$exposure_t) / (sims$events_c / sims$exposure_c))
print(aggregate(cbind(events_t, events_c, log_hr) ~ hazard_t, data = sims, FUN = mean))

section("Predictive probability of success of a running time-to-event trial")
set.seed(2026)
print(pred_tte(shape_t = 1 + 20, rate_t = 400, shape_c = 1 + 30, rate_c = 390,
               obs_t = c(20, 400), obs_c = c(30, 390), n_t = 50, n_c = 50,
               accrual_times = c(0, 6), analysis_time = 18,
               measure = "survival_difference", eval_time = 12, theta = 0, n_mc = 2000))

section("A two-arm binary design: Go / No-Go rule, exact operating characteristics, sample size")
rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
                      no_go_theta = 0.1, no_go_prob = 0.8)
design <- design_binary(rule, n_t = 60)
print(decide_binary(design, x_t = 14, n_t = 20, x_c = 8, n_c = 20))
print(oc_binary(design, p_t = c(0.3, 0.4, 0.5), p_c = 0.3))
print(sample_size(design, list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3),
                               oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3)),
                  n_range = c(20, 120)))
