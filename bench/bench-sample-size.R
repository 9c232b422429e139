# Exact sample-size search of a two-arm binary design over n = 10 to 200 per
# arm (dual Go criterion with a No-Go criterion, two targets on P(Go)):
# sample_size() against a plain scan that computes the exact OC with
# oc_binary() at every n and checks the targets.
rule <- decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
                      no_go_theta = 0.1, no_go_prob = 0.8)
design <- design_binary(rule, n_t = 50)
targets <- list(oc_target("go", at_least = 0.8, p_t = 0.5, p_c = 0.3),
                oc_target("go", at_most = 0.1, p_t = 0.3, p_c = 0.3))

plain_scan <- function() {
  n <- 10:200
  go <- vapply(n, function(k) {
    oc_binary(design_binary(design, n_t = k), p_t = c(0.5, 0.3), p_c = 0.3)$p_go
  }, numeric(2))
  data.frame(n_t = n, alternative = go[1, ], null = go[2, ],
             met = go[1, ] >= 0.8 & go[2, ] <= 0.1)
}

search <- sample_size(design, targets, n_range = c(10, 200))
scan <- plain_scan()
found <- scan$n_t[which(scan$met)[1]]
stable <- all(scan$met[scan$n_t >= found])
same_met <- identical(as.vector(tapply(search$table$met, search$table$n_t, all)), scan$met)
go_alt <- search$table$probability[search$table$target == targets[[1]]$label]
largest_gap <- max(abs(go_alt - scan$alternative))
times <- best_times_paired(sample_size(design, targets, n_range = c(10, 200)), plain_scan(),
                           reps = 2)
report_ratio("sample_size(), binary, n = 10..200, 2 targets", times[1], times[2],
             "plain oc_binary() scan")
cat(sprintf(paste0("  speed-up %.1f x (aim: at least 10 x); smallest n %d (scan: %d), ",
                   "every larger n meets: %s (scan: %s);\n  met/missed identical at every n: %s; ",
                   "largest gap in P(Go) to the exact scan %.1e (bounds at most 1e-3 apart)\n"),
            times[2] / times[1], search$n_t, found, search$all_larger_meet, stable, same_met,
            largest_gap))
n <- as.integer(names(search$evaluations))
share <- search$evaluations / (2 * (n + 1))
cat(sprintf(paste0("  boundary probabilities per n_t: %.0f on average, %.2f of the 2 (n + 1) of a ",
                   "full walk (median %.2f, from %.2f to %.2f)\n"),
            mean(search$evaluations), mean(share), stats::median(share), min(share), max(share)))
