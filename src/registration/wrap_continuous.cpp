// Wrappers of the continuous-endpoint routines.
#include "registration/frame.h"

using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

// Eight positional SEXP arguments: theta, then the three _t vectors, then the three _c vectors,
// then n_mc, the sole scalar, converted to int.
RcppExport SEXP _Corvantelis_cpp_ptdiff_mc_upper(SEXP theta_sexp, SEXP mu_t_sexp, SEXP sigma_t_sexp,
                                                 SEXP nu_t_sexp, SEXP mu_c_sexp, SEXP sigma_c_sexp,
                                                 SEXP nu_c_sexp, SEXP n_mc_sexp) {
    OPEN_FRAME
    CONVERT(int, n_mc);
    // As in every wrapper of this file, conversion runs from the last parameter to the first. The
    // call below restores the declared order, so reordering these lines changes nothing the
    // routine sees.
    CONVERT(NumericVector, nu_c);
    CONVERT(NumericVector, sigma_c);
    CONVERT(NumericVector, mu_c);
    CONVERT(NumericVector, nu_t);
    CONVERT(NumericVector, sigma_t);
    CONVERT(NumericVector, mu_t);
    CONVERT(NumericVector, theta);
    CLOSE_FRAME(
        corvantelis::cpp_ptdiff_mc_upper(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, n_mc))
}

// Takes the same inputs as cpp_ptdiff_mc_upper, except that the single theta is replaced by the
// pair theta_a, theta_b, which lead the argument list.
RcppExport SEXP _Corvantelis_cpp_ptdiff_mc_regions(SEXP theta_a_sexp, SEXP theta_b_sexp,
                                                   SEXP mu_t_sexp, SEXP sigma_t_sexp,
                                                   SEXP nu_t_sexp, SEXP mu_c_sexp,
                                                   SEXP sigma_c_sexp, SEXP nu_c_sexp,
                                                   SEXP n_mc_sexp) {
    OPEN_FRAME
    CONVERT(int, n_mc);
    CONVERT(NumericVector, nu_c);
    CONVERT(NumericVector, sigma_c);
    CONVERT(NumericVector, mu_c);
    CONVERT(NumericVector, nu_t);
    CONVERT(NumericVector, sigma_t);
    CONVERT(NumericVector, mu_t);
    CONVERT(NumericVector, theta_b);
    CONVERT(NumericVector, theta_a);
    CLOSE_FRAME(corvantelis::cpp_ptdiff_mc_regions(theta_a, theta_b, mu_t, sigma_t, nu_t, mu_c,
                                                   sigma_c, nu_c, n_mc))
}

// Takes the same seven vectors as cpp_ptdiff_mc_upper but no n_mc, so nothing passed here sets a
// count of draws.
RcppExport SEXP _Corvantelis_cpp_ptdiff_ni_upper(SEXP theta_sexp, SEXP mu_t_sexp, SEXP sigma_t_sexp,
                                                 SEXP nu_t_sexp, SEXP mu_c_sexp, SEXP sigma_c_sexp,
                                                 SEXP nu_c_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, nu_c);
    CONVERT(NumericVector, sigma_c);
    CONVERT(NumericVector, mu_c);
    CONVERT(NumericVector, nu_t);
    CONVERT(NumericVector, sigma_t);
    CONVERT(NumericVector, mu_t);
    CONVERT(NumericVector, theta);
    CLOSE_FRAME(corvantelis::cpp_ptdiff_ni_upper(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c))
}

RcppExport SEXP _Corvantelis_cpp_regions_continuous2_mm(SEXP mean_t_sexp, SEXP scale_t_sexp,
                                                        SEXP nu_t_sexp, SEXP mean_c_sexp,
                                                        SEXP scale_c_sexp, SEXP nu_c_sexp,
                                                        SEXP theta_a_sexp, SEXP theta_b_sexp,
                                                        SEXP region_masks_sexp) {
    OPEN_FRAME
    CONVERT(Rcpp::IntegerVector, region_masks);
    CONVERT(NumericVector, theta_b);
    CONVERT(NumericVector, theta_a);
    CONVERT(NumericVector, nu_c);
    CONVERT(NumericMatrix, scale_c);
    CONVERT(NumericMatrix, mean_c);
    CONVERT(NumericVector, nu_t);
    CONVERT(NumericMatrix, scale_t);
    CONVERT(NumericMatrix, mean_t);
    CLOSE_FRAME(corvantelis::cpp_regions_continuous2_mm(mean_t, scale_t, nu_t, mean_c, scale_c,
                                                        nu_c, theta_a, theta_b, region_masks))
}

// Same arguments in the same order as the _mm wrapper above, plus a trailing scalar n_mc, which is
// converted first.
RcppExport SEXP _Corvantelis_cpp_regions_continuous2_mc(SEXP mean_t_sexp, SEXP scale_t_sexp,
                                                        SEXP nu_t_sexp, SEXP mean_c_sexp,
                                                        SEXP scale_c_sexp, SEXP nu_c_sexp,
                                                        SEXP theta_a_sexp, SEXP theta_b_sexp,
                                                        SEXP region_masks_sexp, SEXP n_mc_sexp) {
    OPEN_FRAME
    CONVERT(int, n_mc);
    CONVERT(Rcpp::IntegerVector, region_masks);
    CONVERT(NumericVector, theta_b);
    CONVERT(NumericVector, theta_a);
    CONVERT(NumericVector, nu_c);
    CONVERT(NumericMatrix, scale_c);
    CONVERT(NumericMatrix, mean_c);
    CONVERT(NumericVector, nu_t);
    CONVERT(NumericMatrix, scale_t);
    CONVERT(NumericMatrix, mean_t);
    CLOSE_FRAME(corvantelis::cpp_regions_continuous2_mc(mean_t, scale_t, nu_t, mean_c, scale_c,
                                                        nu_c, theta_a, theta_b, region_masks, n_mc))
}

RcppExport SEXP _Corvantelis_cpp_pbest_t(SEXP mean_sexp, SEXP scale_sexp, SEXP df_sexp) {
    OPEN_FRAME
    CONVERT(NumericMatrix, df);
    CONVERT(NumericMatrix, scale);
    CONVERT(NumericMatrix, mean);
    CLOSE_FRAME(corvantelis::cpp_pbest_t(mean, scale, df))
}
