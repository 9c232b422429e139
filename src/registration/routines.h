// The library's .Call routines, each defined in its own source under
// binary/, continuous/ or tte/ and reached from R only through its wrapper.
#ifndef CORVANTELIS_REGISTRATION_ROUTINES_H
#define CORVANTELIS_REGISTRATION_ROUTINES_H

#include <Rcpp.h>

Rcpp::NumericVector cpp_pbetadiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector alpha_t,
                                        Rcpp::NumericVector beta_t, Rcpp::NumericVector alpha_c,
                                        Rcpp::NumericVector beta_c);

Rcpp::NumericVector cpp_psurvdiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector eval_time,
                                        Rcpp::NumericVector shape_t, Rcpp::NumericVector rate_t,
                                        Rcpp::NumericVector shape_c, Rcpp::NumericVector rate_c);

Rcpp::NumericVector cpp_ptdiff_mc_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c, int n_mc);

Rcpp::NumericMatrix cpp_ptdiff_mc_regions(Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b,
                                          Rcpp::NumericVector mu_t, Rcpp::NumericVector sigma_t,
                                          Rcpp::NumericVector nu_t, Rcpp::NumericVector mu_c,
                                          Rcpp::NumericVector sigma_c, Rcpp::NumericVector nu_c,
                                          int n_mc);

Rcpp::NumericVector cpp_ptdiff_ni_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c);

#endif
