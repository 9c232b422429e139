library(Corvantelis)

# Binary endpoint: 14/20 responders on treatment, 8/20 on control, Beta(1, 1) priors.
# Posterior probability that the response rate is higher by more than theta:
pbetadiff(theta = c(0, 0.1, 0.2), alpha_t = 1 + 14, beta_t = 1 + 6,
          alpha_c = 1 + 8, beta_c = 1 + 12)

# Response (endpoint 1) and safety (endpoint 2) together, cells (no,no), (no,yes),
# (yes,no), (yes,yes): chance that 40 more patients per arm show a difference above
# 0.1 on both endpoints, on one, or on neither.
pred_regions_binary2(dirichlet_t = 1 + c(3, 3, 2, 12), dirichlet_c = 1 + c(6, 6, 2, 6),
                     m_t = 40, m_c = 40, theta = 0.1)

# Time-to-event endpoint: 30 events in 120 patient-years on treatment, 45 in 110
# on control, Gamma(0.001, 0.001) priors on the hazards. Posterior probability
# that 1-year survival is higher on treatment by more than theta:
psurvdiff(theta = c(0, 0.05, 0.1), eval_time = 1, shape_t = 30.001, rate_t = 120.001,
          shape_c = 45.001, rate_c = 110.001)

# Operating characteristics of the design: 1000 simulated trials of 100 + 100
# patients, 12 months of accrual, analysis at 150 events, under the null and
# under a hazard ratio of 0.7.
set.seed(1)
sims <- tte_oc_data(n_sim = 1000, n_t = 100, n_c = 100, hazard_t = c(0.05, 0.035),
                    hazard_c = 0.05, accrual_times = c(0, 12), target_events = 150)
head(sims, 3)
# Success if the posterior probability of a lower treatment hazard exceeds 0.95;
# with gamma posteriors this is P(lambda_t < lambda_c) = P(S_t(1) - S_c(1) > 0):
sims$p_better <- psurvdiff(0, 1, 0.001 + sims$events_t, 0.001 + sims$exposure_t,
                           0.001 + sims$events_c, 0.001 + sims$exposure_c)
aggregate(cbind(power = p_better > 0.95) ~ hazard_t, data = sims, FUN = mean)
