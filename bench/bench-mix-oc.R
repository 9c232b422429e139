# Exact binary OC under a 3-component control prior (a robustified MAP
# prior) against the same design with a single beta prior on control: 100
# scenarios at 100 patients per arm. Each criterion along the boundary costs
# (components on treatment) x (components on control) single integrations,
# so the ratio may reach 1 x 3 = 3 but not exceed it.
rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9)
prior_c <- mix_beta(a = c(91, 30, 1), b = c(229, 75, 1), weight = c(0.5, 0.3, 0.2))
mixed <- design_binary(rule, n_t = 100, n_c = 100, prior_c = prior_c)
single <- design_binary(rule, n_t = 100, n_c = 100, prior_c = c(1, 1))
truth <- expand.grid(p_t = seq(0.2, 0.65, by = 0.05), p_c = seq(0.2, 0.38, by = 0.02))
times <- best_times_paired(oc_binary(mixed, truth$p_t, truth$p_c),
                           oc_binary(single, truth$p_t, truth$p_c), reps = 3)
report_ratio("oc_binary(), 3-component control prior", times[1], times[2], "single beta prior")
cat(sprintf("  bound: 1 x 3 components = 3; %s\n",
            if (times[1] <= 3 * times[2]) "within" else "exceeded"))
