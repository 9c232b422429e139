// The library's .Call routines, each defined in its own source under
// binary/, continuous/ or tte/ and reached from R only through its wrapper.
#ifndef CORVANTELIS_REGISTRATION_ROUTINES_H
#define CORVANTELIS_REGISTRATION_ROUTINES_H

#include <Rcpp.h>

Rcpp::NumericVector cpp_ptdiff_mc_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c, int n_mc);

Rcpp::NumericMatrix cpp_ptdiff_mc_regions(Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b,
                                          Rcpp::NumericVector mu_t, Rcpp::NumericVector sigma_t,
                                          Rcpp::NumericVector nu_t, Rcpp::NumericVector mu_c,
                                          Rcpp::NumericVector sigma_c, Rcpp::NumericVector nu_c,
                                          int n_mc);

Rcpp::NumericMatrix cpp_regions_continuous2_mm(
    Rcpp::NumericMatrix mean_t, Rcpp::NumericMatrix scale_t, Rcpp::NumericVector nu_t,
    Rcpp::NumericMatrix mean_c, Rcpp::NumericMatrix scale_c, Rcpp::NumericVector nu_c,
    Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b, Rcpp::IntegerVector region_masks);

Rcpp::NumericMatrix cpp_regions_continuous2_mc(
    Rcpp::NumericMatrix mean_t, Rcpp::NumericMatrix scale_t, Rcpp::NumericVector nu_t,
    Rcpp::NumericMatrix mean_c, Rcpp::NumericMatrix scale_c, Rcpp::NumericVector nu_c,
    Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b, Rcpp::IntegerVector region_masks,
    int n_mc);

#endif
