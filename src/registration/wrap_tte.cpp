// Wrappers of the time-to-event routines.
#include "registration/frame.h"

using Rcpp::IntegerVector;
using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

// cpp_psurvdiff_upper receives six numeric vectors, eval_time among them. As elsewhere, they are
// converted in reverse of the parameter list and passed in declared order.
RcppExport SEXP _Corvantelis_cpp_psurvdiff_upper(SEXP theta_sexp, SEXP eval_time_sexp,
                                                 SEXP shape_t_sexp, SEXP rate_t_sexp,
                                                 SEXP shape_c_sexp, SEXP rate_c_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, rate_c);
    CONVERT(NumericVector, shape_c);
    CONVERT(NumericVector, rate_t);
    CONVERT(NumericVector, shape_t);
    CONVERT(NumericVector, eval_time);
    CONVERT(NumericVector, theta);
    CLOSE_FRAME(
        corvantelis::cpp_psurvdiff_upper(theta, eval_time, shape_t, rate_t, shape_c, rate_c))
}

// cpp_tte_oc_data and cpp_tte_oc_analysis take identical arguments in identical order, so R code
// can call either with the same list. analysis_time is the only double scalar; target_events, n_t,
// n_c and n_sim are int scalars.
RcppExport SEXP _Corvantelis_cpp_tte_oc_data(SEXP n_sim_sexp, SEXP n_t_sexp, SEXP n_c_sexp,
                                             SEXP hazard_t_sexp, SEXP hazard_c_sexp,
                                             SEXP accrual_times_sexp, SEXP accrual_cum_sexp,
                                             SEXP dropout_starts_sexp, SEXP dropout_hazards_sexp,
                                             SEXP analysis_time_sexp, SEXP target_events_sexp) {
    OPEN_FRAME
    CONVERT(int, target_events);
    CONVERT(double, analysis_time);
    CONVERT(NumericVector, dropout_hazards);
    CONVERT(NumericVector, dropout_starts);
    CONVERT(NumericVector, accrual_cum);
    CONVERT(NumericVector, accrual_times);
    CONVERT(NumericVector, hazard_c);
    CONVERT(NumericVector, hazard_t);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    CONVERT(int, n_sim);
    CLOSE_FRAME(corvantelis::cpp_tte_oc_data(n_sim, n_t, n_c, hazard_t, hazard_c, accrual_times,
                                             accrual_cum, dropout_starts, dropout_hazards,
                                             analysis_time, target_events))
}

// Nineteen arguments matched by position. An empty shape_c makes cpp_pred_tte drop the control
// arm: it then simulates only n_t patients and compares against the fixed ref_c instead of a drawn
// control hazard.
RcppExport SEXP _Corvantelis_cpp_pred_tte(SEXP shape_t_sexp, SEXP rate_t_sexp, SEXP shape_c_sexp,
                                          SEXP rate_c_sexp, SEXP ref_c_sexp, SEXP obs_t_sexp,
                                          SEXP obs_c_sexp, SEXP n_t_sexp, SEXP n_c_sexp,
                                          SEXP accrual_times_sexp, SEXP accrual_cum_sexp,
                                          SEXP dropout_starts_sexp, SEXP dropout_hazards_sexp,
                                          SEXP analysis_time_sexp, SEXP target_events_sexp,
                                          SEXP eval_time_sexp, SEXP theta_sexp, SEXP n_mc_sexp,
                                          SEXP measure_sexp) {
    OPEN_FRAME
    CONVERT(int, measure);
    // n_mc is the number of draws for each element of shape_t. The result has one entry per
    // element, equal to successes / n_mc.
    CONVERT(int, n_mc);
    CONVERT(double, theta);
    CONVERT(double, eval_time);
    CONVERT(int, target_events);
    CONVERT(double, analysis_time);
    CONVERT(NumericVector, dropout_hazards);
    CONVERT(NumericVector, dropout_starts);
    CONVERT(NumericVector, accrual_cum);
    CONVERT(NumericVector, accrual_times);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    // obs_t and obs_c are read only at positions 0 and 1, as events and exposure so far. They are
    // read afresh on every draw and pooled with the simulated events and exposure.
    CONVERT(NumericVector, obs_c);
    CONVERT(NumericVector, obs_t);
    CONVERT(double, ref_c);
    CONVERT(NumericVector, rate_c);
    CONVERT(NumericVector, shape_c);
    CONVERT(NumericVector, rate_t);
    CONVERT(NumericVector, shape_t);
    CLOSE_FRAME(corvantelis::cpp_pred_tte(shape_t, rate_t, shape_c, rate_c, ref_c, obs_t, obs_c,
                                          n_t, n_c, accrual_times, accrual_cum, dropout_starts,
                                          dropout_hazards, analysis_time, target_events, eval_time,
                                          theta, n_mc, measure))
}

RcppExport SEXP _Corvantelis_cpp_tte_oc_analysis(SEXP n_sim_sexp, SEXP n_t_sexp, SEXP n_c_sexp,
                                                 SEXP hazard_t_sexp, SEXP hazard_c_sexp,
                                                 SEXP accrual_times_sexp, SEXP accrual_cum_sexp,
                                                 SEXP dropout_starts_sexp,
                                                 SEXP dropout_hazards_sexp, SEXP analysis_time_sexp,
                                                 SEXP target_events_sexp) {
    OPEN_FRAME
    CONVERT(int, target_events);
    CONVERT(double, analysis_time);
    CONVERT(NumericVector, dropout_hazards);
    CONVERT(NumericVector, dropout_starts);
    CONVERT(NumericVector, accrual_cum);
    CONVERT(NumericVector, accrual_times);
    CONVERT(NumericVector, hazard_c);
    CONVERT(NumericVector, hazard_t);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    CONVERT(int, n_sim);
    CLOSE_FRAME(corvantelis::cpp_tte_oc_analysis(n_sim, n_t, n_c, hazard_t, hazard_c, accrual_times,
                                                 accrual_cum, dropout_starts, dropout_hazards,
                                                 analysis_time, target_events))
}

RcppExport SEXP _Corvantelis_cpp_tte_oc_looks(SEXP n_sim_sexp, SEXP n_t_sexp, SEXP n_c_sexp,
                                              SEXP hazard_t_sexp, SEXP hazard_c_sexp,
                                              SEXP accrual_times_sexp, SEXP accrual_cum_sexp,
                                              SEXP dropout_starts_sexp, SEXP dropout_hazards_sexp,
                                              SEXP interim_time_sexp, SEXP interim_events_sexp,
                                              SEXP analysis_time_sexp, SEXP target_events_sexp) {
    OPEN_FRAME
    CONVERT(int, target_events);
    CONVERT(double, analysis_time);
    // Besides the inputs of cpp_tte_oc_analysis, this takes interim_time as a numeric vector and
    // interim_events as an integer vector. The call places them between dropout_hazards and
    // analysis_time.
    CONVERT(IntegerVector, interim_events);
    CONVERT(NumericVector, interim_time);
    CONVERT(NumericVector, dropout_hazards);
    CONVERT(NumericVector, dropout_starts);
    CONVERT(NumericVector, accrual_cum);
    CONVERT(NumericVector, accrual_times);
    CONVERT(NumericVector, hazard_c);
    CONVERT(NumericVector, hazard_t);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    CONVERT(int, n_sim);
    CLOSE_FRAME(corvantelis::cpp_tte_oc_looks(n_sim, n_t, n_c, hazard_t, hazard_c, accrual_times,
                                              accrual_cum, dropout_starts, dropout_hazards,
                                              interim_time, interim_events, analysis_time,
                                              target_events))
}

RcppExport SEXP _Corvantelis_cpp_pred_tte_data(SEXP shape_t_sexp, SEXP rate_t_sexp,
                                               SEXP shape_c_sexp, SEXP rate_c_sexp,
                                               SEXP at_risk_t_sexp, SEXP at_risk_c_sexp,
                                               SEXP n_t_sexp, SEXP n_c_sexp,
                                               SEXP accrual_times_sexp, SEXP accrual_cum_sexp,
                                               SEXP dropout_starts_sexp, SEXP dropout_hazards_sexp,
                                               SEXP analysis_time_sexp, SEXP target_events_sexp,
                                               SEXP n_mc_sexp) {
    OPEN_FRAME
    CONVERT(int, n_mc);
    CONVERT(int, target_events);
    CONVERT(double, analysis_time);
    CONVERT(NumericVector, dropout_hazards);
    CONVERT(NumericVector, dropout_starts);
    CONVERT(NumericVector, accrual_cum);
    CONVERT(NumericVector, accrual_times);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    CONVERT(int, at_risk_c);
    CONVERT(int, at_risk_t);
    // Unlike cpp_pred_tte, shape_t, rate_t and rate_c arrive here as double scalars, while shape_c
    // stays a NumericVector. at_risk_t and at_risk_c are int scalars.
    CONVERT(double, rate_c);
    CONVERT(NumericVector, shape_c);
    CONVERT(double, rate_t);
    CONVERT(double, shape_t);
    CLOSE_FRAME(corvantelis::cpp_pred_tte_data(shape_t, rate_t, shape_c, rate_c, at_risk_t,
                                               at_risk_c, n_t, n_c, accrual_times, accrual_cum,
                                               dropout_starts, dropout_hazards, analysis_time,
                                               target_events, n_mc))
}

// Starts and hazards come as matrices and cure as a vector, for each of the _t and _c sides.
// look_times, look_events and calendar_times take the place of the analysis_time and target_events
// scalars of the other wrappers that take n_sim.
RcppExport SEXP _Corvantelis_cpp_tte_oc_piecewise(
    SEXP n_sim_sexp, SEXP n_t_sexp, SEXP n_c_sexp, SEXP starts_t_sexp, SEXP hazards_t_sexp,
    SEXP cure_t_sexp, SEXP starts_c_sexp, SEXP hazards_c_sexp, SEXP cure_c_sexp,
    SEXP accrual_times_sexp, SEXP accrual_cum_sexp, SEXP dropout_starts_sexp,
    SEXP dropout_hazards_sexp, SEXP look_times_sexp, SEXP look_events_sexp,
    SEXP calendar_times_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, calendar_times);
    CONVERT(IntegerVector, look_events);
    CONVERT(NumericVector, look_times);
    CONVERT(NumericVector, dropout_hazards);
    CONVERT(NumericVector, dropout_starts);
    CONVERT(NumericVector, accrual_cum);
    CONVERT(NumericVector, accrual_times);
    CONVERT(NumericVector, cure_c);
    // hazards_c is converted before starts_c, following the reversed order. The call passes starts
    // before hazards for each side.
    CONVERT(NumericMatrix, hazards_c);
    CONVERT(NumericMatrix, starts_c);
    CONVERT(NumericVector, cure_t);
    CONVERT(NumericMatrix, hazards_t);
    CONVERT(NumericMatrix, starts_t);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    CONVERT(int, n_sim);
    CLOSE_FRAME(corvantelis::cpp_tte_oc_piecewise(
        n_sim, n_t, n_c, starts_t, hazards_t, cure_t, starts_c, hazards_c, cure_c, accrual_times,
        accrual_cum, dropout_starts, dropout_hazards, look_times, look_events, calendar_times))
}

RcppExport SEXP _Corvantelis_cpp_pbest_gamma(SEXP shape_sexp, SEXP rate_sexp,
                                             SEXP lower_is_better_sexp) {
    OPEN_FRAME
    CONVERT(int, lower_is_better);
    CONVERT(NumericMatrix, rate);
    CONVERT(NumericMatrix, shape);
    // Rows of shape and rate are scenarios and columns are arms. A row's power_ is its least shape
    // when the smallest is best and the sum of its shapes otherwise: for example, shapes 0.001 and
    // 2 give 0.001 or 2.001.
    CLOSE_FRAME(corvantelis::cpp_pbest_gamma(shape, rate, lower_is_better))
}
