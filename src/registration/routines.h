// The library's .Call routines, each defined in its own source under
// binary/, continuous/ or tte/ and reached from R only through its wrapper.
#ifndef CORVANTELIS_REGISTRATION_ROUTINES_H
#define CORVANTELIS_REGISTRATION_ROUTINES_H

#include <Rcpp.h>

namespace corvantelis {

// Registered with five arguments; init.cpp builds its wrapper declaration and table row from the
// count in its routine list, which must change together with this parameter list.
Rcpp::NumericVector cpp_pbetadiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector alpha_t,
                                        Rcpp::NumericVector beta_t, Rcpp::NumericVector alpha_c,
                                        Rcpp::NumericVector beta_c);

// Eleven arguments; n_t, n_c and up are scalars, which CONVERT rejects unless their length is 1
// before coercing them to integer.
Rcpp::NumericVector cpp_betadiff_boundary(Rcpp::NumericVector theta, Rcpp::IntegerVector upper,
                                          Rcpp::NumericVector level, Rcpp::NumericVector prior,
                                          int n_t, int n_c, Rcpp::IntegerVector x_c,
                                          Rcpp::IntegerVector bracket_lo,
                                          Rcpp::IntegerVector bracket_hi, int up,
                                          Rcpp::NumericVector ref_c);

// Six arguments, all numeric vectors, so integer or logical input is coerced to double under
// CONVERT.
Rcpp::NumericVector cpp_psurvdiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector eval_time,
                                        Rcpp::NumericVector shape_t, Rcpp::NumericVector rate_t,
                                        Rcpp::NumericVector shape_c, Rcpp::NumericVector rate_c);

// Eight arguments; under CONVERT an n_mc beyond integer range becomes NA with a coercion warning,
// which is an error under options(warn = 2).
Rcpp::NumericVector cpp_ptdiff_mc_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c, int n_mc);

// Nine arguments, with theta_a and theta_b first rather than after the arm parameters.
Rcpp::NumericMatrix cpp_ptdiff_mc_regions(Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b,
                                          Rcpp::NumericVector mu_t, Rcpp::NumericVector sigma_t,
                                          Rcpp::NumericVector nu_t, Rcpp::NumericVector mu_c,
                                          Rcpp::NumericVector sigma_c, Rcpp::NumericVector nu_c,
                                          int n_mc);

// Seven arguments: those of cpp_ptdiff_mc_upper without n_mc.
Rcpp::NumericVector cpp_ptdiff_ni_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c);

// Nine arguments; row_t, row_c and region_masks are integer vectors, so doubles passed for them
// are truncated by coercion under CONVERT.
Rcpp::NumericMatrix cpp_post_regions_binary2(Rcpp::NumericMatrix dirichlet_t,
                                             Rcpp::NumericMatrix dirichlet_c,
                                             Rcpp::IntegerVector row_t, Rcpp::IntegerVector row_c,
                                             Rcpp::NumericVector theta_a,
                                             Rcpp::NumericVector theta_b,
                                             Rcpp::IntegerVector region_masks, int n_mc,
                                             Rcpp::NumericVector rate_c_fixed);

// Nine arguments, with one theta vector in place of theta_a and theta_b, and integer scalars m_t
// and m_c.
Rcpp::NumericMatrix cpp_pred_regions_binary2(Rcpp::NumericMatrix dirichlet_t,
                                             Rcpp::NumericMatrix dirichlet_c,
                                             Rcpp::IntegerVector row_t, Rcpp::IntegerVector row_c,
                                             int m_t, int m_c, Rcpp::NumericVector theta,
                                             Rcpp::IntegerVector region_masks,
                                             Rcpp::NumericVector rate_c_fixed);

// The output is n by w, with n the rows of mean_t and w the number of masks; scale rows hold s11,
// s12, s22. A cell sums corner probabilities by inclusion-exclusion, then passes through
// clamp_probability. For example, mask 1 (region 0) gives 1 - F1(theta_a) - F2(theta_a) +
// F12(theta_a, theta_a).
Rcpp::NumericMatrix cpp_regions_continuous2_mm(
    Rcpp::NumericMatrix mean_t, Rcpp::NumericMatrix scale_t, Rcpp::NumericVector nu_t,
    Rcpp::NumericMatrix mean_c, Rcpp::NumericMatrix scale_c, Rcpp::NumericVector nu_c,
    Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b, Rcpp::IntegerVector region_masks);

// Cell (i, j) is the share of row i's n_mc draws that fall in mask j's regions, so n_mc = 0 gives
// 0/0, a NaN. The draws use norm_rand and Rf_rchisq, so results follow R's seed.
Rcpp::NumericMatrix cpp_regions_continuous2_mc(
    Rcpp::NumericMatrix mean_t, Rcpp::NumericMatrix scale_t, Rcpp::NumericVector nu_t,
    Rcpp::NumericMatrix mean_c, Rcpp::NumericMatrix scale_c, Rcpp::NumericVector nu_c,
    Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b, Rcpp::IntegerVector region_masks,
    int n_mc);

// Eleven arguments; n_sim, n_t, n_c and target_events are integer scalars, and analysis_time is a
// double one.
Rcpp::NumericMatrix cpp_tte_oc_data(int n_sim, int n_t, int n_c, Rcpp::NumericVector hazard_t,
                                    Rcpp::NumericVector hazard_c,
                                    Rcpp::NumericVector accrual_times,
                                    Rcpp::NumericVector accrual_cum,
                                    Rcpp::NumericVector dropout_starts,
                                    Rcpp::NumericVector dropout_hazards, double analysis_time,
                                    int target_events);

// Nineteen arguments, the most of any routine, matching SEXP_ARGS_19, the largest parameter-list
// macro in init.cpp.
Rcpp::NumericVector cpp_pred_tte(Rcpp::NumericVector shape_t, Rcpp::NumericVector rate_t,
                                 Rcpp::NumericVector shape_c, Rcpp::NumericVector rate_c,
                                 double ref_c, Rcpp::NumericVector obs_t,
                                 Rcpp::NumericVector obs_c, int n_t, int n_c,
                                 Rcpp::NumericVector accrual_times,
                                 Rcpp::NumericVector accrual_cum,
                                 Rcpp::NumericVector dropout_starts,
                                 Rcpp::NumericVector dropout_hazards, double analysis_time,
                                 int target_events, double eval_time, double theta, int n_mc,
                                 int measure);

// Same eleven parameters, in the same order, as cpp_tte_oc_data.
Rcpp::NumericMatrix cpp_tte_oc_analysis(int n_sim, int n_t, int n_c, Rcpp::NumericVector hazard_t,
                                        Rcpp::NumericVector hazard_c,
                                        Rcpp::NumericVector accrual_times,
                                        Rcpp::NumericVector accrual_cum,
                                        Rcpp::NumericVector dropout_starts,
                                        Rcpp::NumericVector dropout_hazards, double analysis_time,
                                        int target_events);

// Thirteen arguments: those of cpp_tte_oc_data with interim_time and interim_events placed before
// analysis_time.
Rcpp::NumericMatrix cpp_tte_oc_looks(int n_sim, int n_t, int n_c, Rcpp::NumericVector hazard_t,
                                     Rcpp::NumericVector hazard_c,
                                     Rcpp::NumericVector accrual_times,
                                     Rcpp::NumericVector accrual_cum,
                                     Rcpp::NumericVector dropout_starts,
                                     Rcpp::NumericVector dropout_hazards,
                                     Rcpp::NumericVector interim_time,
                                     Rcpp::IntegerVector interim_events, double analysis_time,
                                     int target_events);

// Fifteen arguments; shape_t, rate_t and rate_c are double scalars, while shape_c stays a vector.
Rcpp::NumericMatrix cpp_pred_tte_data(double shape_t, double rate_t, Rcpp::NumericVector shape_c,
                                      double rate_c, int at_risk_t, int at_risk_c, int n_t,
                                      int n_c, Rcpp::NumericVector accrual_times,
                                      Rcpp::NumericVector accrual_cum,
                                      Rcpp::NumericVector dropout_starts,
                                      Rcpp::NumericVector dropout_hazards, double analysis_time,
                                      int target_events, int n_mc);

// Sixteen arguments; each arm's starts and hazards come as matrices and its cure value as a
// vector.
Rcpp::NumericMatrix cpp_tte_oc_piecewise(
    int n_sim, int n_t, int n_c, Rcpp::NumericMatrix starts_t, Rcpp::NumericMatrix hazards_t,
    Rcpp::NumericVector cure_t, Rcpp::NumericMatrix starts_c, Rcpp::NumericMatrix hazards_c,
    Rcpp::NumericVector cure_c, Rcpp::NumericVector accrual_times, Rcpp::NumericVector accrual_cum,
    Rcpp::NumericVector dropout_starts, Rcpp::NumericVector dropout_hazards,
    Rcpp::NumericVector look_times, Rcpp::IntegerVector look_events,
    Rcpp::NumericVector calendar_times);

// Two matrices; under CONVERT a vector without a dim attribute fails with Rcpp::not_a_matrix.
Rcpp::NumericMatrix cpp_pbest_beta(Rcpp::NumericMatrix alpha, Rcpp::NumericMatrix beta);

// Three matrices, df included, so degrees of freedom come in matrix form as well.
Rcpp::NumericMatrix cpp_pbest_t(Rcpp::NumericMatrix mean, Rcpp::NumericMatrix scale,
                                Rcpp::NumericMatrix df);

// lower_is_better is an integer scalar, so a logical TRUE or FALSE arrives as 1 or 0 under
// CONVERT.
Rcpp::NumericMatrix cpp_pbest_gamma(Rcpp::NumericMatrix shape, Rcpp::NumericMatrix rate,
                                    int lower_is_better);

}  // namespace corvantelis

#endif
