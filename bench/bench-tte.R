# Simulated time-to-event trials against the bare cost of their draws: each
# patient costs one uniform and two exponentials, so drawing the same
# 3 x 400 x 10,000 variates with runif() and rexp() is the floor, and the
# ratio shows what staggered entry, dropout and the analysis of every hazard
# scenario add to it.
n_sim <- 10000L
n_t <- 200L
n_c <- 200L
hazard_t <- c(0.03, 0.04, 0.05, 0.06)
hazard_c <- rep(0.06, 4)
accrual_times <- c(0, 6, 18, 24)
accrual_cum <- c(0.1, 0.7, 1)
dropout_starts <- c(0, 12)
dropout_hazards <- c(0.005, 0.01)
n_draws <- (n_t + n_c) * n_sim

draws <- best_time({
  runif(n_draws)
  rexp(2 * n_draws)
}, reps = 5)
fixed <- best_time(call_routine("cpp_tte_oc_data", n_sim, n_t, n_c, hazard_t, hazard_c,
                                accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                                36, 0L), reps = 5)
report_ratio("cpp_tte_oc_data, fixed time, 1e4 x 400 x 4", fixed, draws,
             "runif() + rexp(), 1.2e7")
driven <- best_time(call_routine("cpp_tte_oc_data", n_sim, n_t, n_c, hazard_t, hazard_c,
                                 accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                                 0, 150L), reps = 5)
report_ratio("cpp_tte_oc_data, 150 events, 1e4 x 400 x 4", driven, draws,
             "runif() + rexp(), 1.2e7")

# The predictive routine: 4 posterior settings x 2,500 draws of 400 patients,
# the same patient draws plus two gamma draws per simulated trial.
pred <- best_time(call_routine("cpp_pred_tte", c(20, 30, 40, 50), rep(600, 4), rep(40, 4),
                               rep(600, 4), 0, c(20, 600), c(40, 600), n_t, n_c,
                               accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                               0, 150L, 12, 0.8, 2500L, 1L), reps = 5)
report_ratio("cpp_pred_tte, 4 x 2500 draws x 400 patients", pred, draws,
             "runif() + rexp(), 1.2e7")

# Piecewise hazards against the exponential routine on the same trials:
# the same draws, and per patient and scenario an inversion of a two-piece
# cumulative hazard (a delayed effect) instead of a division, with and
# without a cure fraction. Both report the timing of the analysis.
one_piece <- function(h) matrix(h, ncol = 1)
delayed <- function(h) cbind(h, h * c(0.5, 0.67, 0.83, 1))
exponential <- quote(call_routine("cpp_tte_oc_analysis", n_sim, n_t, n_c, hazard_t, hazard_c,
                                  accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                                  0, 150L))
for (cure in c(0, 0.2)) {
  times <- best_times_paired(
    call_routine("cpp_tte_oc_piecewise", n_sim, n_t, n_c, cbind(rep(0, 4), 6), delayed(hazard_c),
                 rep(cure, 4), matrix(0, 4, 1), one_piece(hazard_c), rep(0, 4), accrual_times,
                 accrual_cum, dropout_starts, dropout_hazards, Inf, 150L, numeric(0)),
    eval(exponential), reps = 5)
  report_ratio(sprintf("cpp_tte_oc_piecewise, 2 pieces, cure %g", cure), times[1], times[2],
               "cpp_tte_oc_analysis")
}
