# Binary designs, exact, and designs with several looks:
# - oc_binary() at 100/100 (dual Go criterion, 100 truths) against the cost
#   of the integrals it evaluates (the floor: the same probabilities in one
#   vectorised call of the routine), and the walk in compiled code against
#   the same walk in R (aim: oc_binary() at most 1.5 x its floor);
# - single-arm monitoring after every patient from the 10th to the 60th,
#   futility by predictive probability and efficacy by posterior
#   probability, over 50 truths (aim: under 1 s);
# - two arms, looks at 25/50/75/100 per arm, over 20 truths, against a
#   plain-R enumeration of the decision of every outcome at every look with
#   the package's decide_binary() and a forward pass over those outcomes
#   (aim: at least 20 x faster);
# - time to event, three looks (two interims at 40 and 80 events with
#   efficacy and futility rules, the final analysis at 120), 10,000 trials
#   per truth, against the single-look oc_tte().
ns <- asNamespace("Corvantelis")

# ---- oc_binary() against its integrals --------------------------------------
rule <- decision_rule(go_theta = c(0, 0.15), go_prob = c(0.9, 0.5))
design <- design_binary(rule, n_t = 100)
crit <- ns$rule_criteria(rule)
probes <- attr(ns$walk_criteria(design, crit, TRUE, probes = TRUE), "probes")
k <- probes[, 3]
upper <- crit$upper[k] == 1
a_t <- 1 + probes[, 1]
b_t <- 1 + 100 - probes[, 1]
a_c <- 1 + probes[, 2]
b_c <- 1 + 100 - probes[, 2]
floor_args <- list(ifelse(upper, crit$theta[k], -crit$theta[k]), ifelse(upper, a_t, a_c),
                   ifelse(upper, b_t, b_c), ifelse(upper, a_c, a_t), ifelse(upper, b_c, b_t))
floor_call <- function() do.call(call_routine, c("cpp_pbetadiff_upper", floor_args))
p_t <- seq(0.2, 0.7, length.out = 100)
times <- best_times_paired(oc_binary(design, p_t, 0.3), floor_call(), reps = 10)
report_ratio("oc_binary(), 100/100, dual Go, 100 truths", times[1], times[2],
             "its integrals alone")
r_walk <- best_time(ns$walk_criteria(design, crit, TRUE, compiled = FALSE), reps = 2)
c_walk <- best_time(ns$walk_criteria(design, crit, TRUE), reps = 3)
report_ratio("the same walk in R", r_walk, c_walk, "the walk in C++")
cat(sprintf("  %d probabilities along the boundary (n_t + 2 (n_c + 1) = %d at most for two criteria)\n",
            nrow(probes), 100 + 2 * 101))

# ---- single-arm monitoring after every patient ----------------------------
final <- design_binary(decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0,
                                     no_go_prob = 0.9), n_t = 60, ref_c = 0.2)
monitoring <- function() {
  looks <- design_looks(final, n_t = 10:59, efficacy = decision_rule(go_theta = 0, go_prob = 0.95),
                        futility = 0.05)
  oc_looks(looks, p_t = seq(0.05, 0.6, length.out = 50))
}
cat(sprintf("single arm, 51 looks (every patient 10..60), 50 truths: %.3f s (aim: under 1 s)\n",
            best_time(monitoring(), reps = 3)))

# ---- two arms, four looks ----------------------------------------------------
final <- design_binary(decision_rule(go_theta = c(0, 0.1), go_prob = c(0.9, 0.5),
                                     no_go_theta = 0.1, no_go_prob = 0.8), n_t = 100)
interim <- decision_rule(go_theta = 0, go_prob = 0.99, no_go_theta = 0.05, no_go_prob = 0.9)
looks <- c(25, 50, 75, 100)
p_t <- seq(0.2, 0.6, length.out = 20)
p_c <- 0.3
exact_four <- function() {
  oc_looks(design_looks(final, n_t = looks[-4], efficacy = interim, futility = interim),
           p_t = p_t, p_c = p_c)
}

# Plain R: the decision of every outcome at every look by decide_binary(),
# then the probability of each outcome among the trials still running,
# carried forward outcome by outcome.
plain_four <- function() {
  decided <- lapply(looks, function(n) {
    grid <- expand.grid(x_t = 0:n, x_c = 0:n)
    d <- decide_binary(if (n < 100) interim else final$rule, grid$x_t, n, grid$x_c, n)
    list(go = matrix(d$go & !d$no_go, n + 1), no_go = matrix(d$no_go & !d$go, n + 1))
  })
  t(vapply(p_t, function(p) {
    running <- outer(dbinom(0:25, 25, p), dbinom(0:25, 25, p_c))
    stops <- numeric(0)
    for (k in seq_along(looks)) {
      stops <- c(stops, sum(running[decided[[k]]$go]), sum(running[decided[[k]]$no_go]))
      if (k == length(looks)) break
      running[decided[[k]]$go | decided[[k]]$no_go] <- 0
      n <- looks[k]
      grown <- matrix(0, n + 26, n + 26)
      for (x_t in 0:n) {
        for (x_c in 0:n) {
          if (running[x_t + 1, x_c + 1] == 0) next
          grown[x_t + 1:26, x_c + 1:26] <- grown[x_t + 1:26, x_c + 1:26] +
            running[x_t + 1, x_c + 1] * outer(dbinom(0:25, 25, p), dbinom(0:25, 25, p_c))
        }
      }
      running <- grown
    }
    stops
  }, numeric(8)))
}

ours <- exact_four()
plain_time <- best_time(plain <- plain_four(), reps = 1)
ours_time <- best_time(exact_four(), reps = 3)
efficacy <- as.matrix(ours[paste0("p_efficacy_", 1:3)])
futility <- as.matrix(ours[paste0("p_futility_", 1:3)])
ours_stops <- cbind(efficacy, futility)[, c(1, 4, 2, 5, 3, 6)]
gap <- max(abs(cbind(ours_stops, ours$p_go - rowSums(efficacy),
                     ours$p_no_go - rowSums(futility)) - plain))
report_ratio("exact 4 looks, 100/100, 20 truths", ours_time, plain_time,
             "plain-R enumeration")
cat(sprintf("  speed-up %.0f x (aim: at least 20 x); largest difference %.1e\n",
            plain_time / ours_time, gap))

# ---- time to event, three looks ---------------------------------------------
hr <- decision_rule(go_theta = c(1, 0.8), go_prob = c(0.9, 0.5), no_go_theta = 0.9,
                    no_go_prob = 0.6, measure = "hazard_ratio")
early <- decision_rule(go_theta = 1, go_prob = 0.99, no_go_theta = 1, no_go_prob = 0.8,
                       measure = "hazard_ratio")
tte <- design_tte(hr, n_t = 100, accrual_times = c(0, 12), dropout_starts = 0,
                  dropout_hazards = 0.01, target_events = 120)
tte_looks <- design_looks(tte, events = c(40, 80), efficacy = early, futility = early)
hazards <- c(0.03, 0.05)
times <- best_times_paired({
  set.seed(1)
  oc_looks(tte_looks, hazard_t = hazards, hazard_c = 0.05, n_sim = 10000)
}, {
  set.seed(1)
  oc_tte(tte, hazard_t = hazards, hazard_c = 0.05, n_sim = 10000)
}, reps = 2)
report_ratio("oc_looks(), time to event, 3 looks, 1e4 trials", times[1], times[2],
             "oc_tte(), one look")
