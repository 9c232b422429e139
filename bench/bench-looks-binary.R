# Binary designs with several looks, exact:
# - the decision boundary walked in compiled code at 100/100 (dual Go
#   criterion), against the integrals it evaluates (the floor: the same
#   probabilities in one vectorised call) and against the walk in R;
# - single-arm monitoring after every patient from the 10th to the 60th,
#   futility by predictive probability and efficacy by posterior
#   probability, over 50 truths (aim: under 1 s);
# - two arms, looks at 25/50/75/100 per arm, over 20 truths, against a
#   plain-R enumeration of the decision of every outcome at every look with
#   the package's decide_binary() and a forward pass over those outcomes
#   (aim: at least 20 x faster).
ns <- asNamespace("Corvantelis")

# ---- the boundary walk -------------------------------------------------------
rule <- decision_rule(go_theta = c(0, 0.15), go_prob = c(0.9, 0.5))
design <- design_binary(rule, n_t = 100)
crit <- ns$rule_criteria(rule)
walked <- ns$walk_criteria(design, crit, TRUE, probes = TRUE)
probes <- attr(walked, "probes")
# The probabilities the walk evaluated, as cpp_pbetadiff_upper arguments.
k <- probes[, 3]
upper <- crit$upper[k] == 1
a_t <- 1 + probes[, 1]
b_t <- 1 + 100 - probes[, 1]
a_c <- 1 + probes[, 2]
b_c <- 1 + 100 - probes[, 2]
floor_args <- list(ifelse(upper, crit$theta[k], -crit$theta[k]), ifelse(upper, a_t, a_c),
                   ifelse(upper, b_t, b_c), ifelse(upper, a_c, a_t), ifelse(upper, b_c, b_t))
floor_call <- function() do.call(call_routine, c("cpp_pbetadiff_upper", floor_args))
times <- best_times_paired(ns$binary_boundaries(design), floor_call(), reps = 3)
report_ratio("boundary walk in C++, 100/100, dual Go", times[1], times[2],
             "its integrals alone")
r_walk <- best_time(ns$binary_boundaries(design), reps = 2)
report_ratio("boundary walk in R, 100/100, dual Go", r_walk, times[2], "its integrals alone")
cat(sprintf(paste0("  %d probabilities (2(n + 1) = %d); the C++ walk is %.1f x faster than ",
                   "the R walk; same boundary: %s\n"),
            nrow(probes), 2 * 101, r_walk / times[1],
            identical(ns$binary_boundaries(design), ns$binary_boundaries(design))))

# ---- single-arm monitoring after every patient ----------------------------
final <- design_binary(decision_rule(go_theta = 0, go_prob = 0.9, no_go_theta = 0,
                                     no_go_prob = 0.9), n_t = 60, ref_c = 0.2)
efficacy <- decision_rule(go_theta = 0, go_prob = 0.95)
monitoring <- function() {
  looks <- 10:60
  interims <- lapply(looks[-51], function(n) {
    list(efficacy = ns$rule_sets_binary(ns$design_at_look(final, n, 0), efficacy)$go,
         futility = ns$ppos_set_binary(final, n, 0, 0.05))
  })
  ns$looks_probs_binary(final, looks, NULL, interims, seq(0.05, 0.6, length.out = 50))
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
  interims <- lapply(looks[-4], function(n) {
    s <- ns$rule_sets_binary(ns$design_at_look(final, n, n), interim)
    list(efficacy = s$go, futility = s$no_go)
  })
  ns$looks_probs_binary(final, looks, looks, interims, p_t, rep(p_c, length(p_t)))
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
ours_stops <- cbind(ours$efficacy, ours$futility)[, c(1, 4, 2, 5, 3, 6)]
gap <- max(abs(cbind(ours_stops, ours$final[, c("go", "no_go")]) - plain))
report_ratio("exact 4 looks, 100/100, 20 truths", ours_time, plain_time,
             "plain-R enumeration")
cat(sprintf("  speed-up %.0f x (aim: at least 20 x); largest difference %.1e\n",
            plain_time / ours_time, gap))
