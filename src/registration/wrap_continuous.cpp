// Wrappers of the continuous-endpoint routines.
#include "registration/frame.h"

using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

RcppExport SEXP _Corvantelis_cpp_ptdiff_mc_upper(SEXP theta_sexp, SEXP mu_t_sexp, SEXP sigma_t_sexp,
                                                 SEXP nu_t_sexp, SEXP mu_c_sexp, SEXP sigma_c_sexp,
                                                 SEXP nu_c_sexp, SEXP n_mc_sexp) {
    OPEN_FRAME
    CONVERT(int, n_mc);
    CONVERT(NumericVector, nu_c);
    CONVERT(NumericVector, sigma_c);
    CONVERT(NumericVector, mu_c);
    CONVERT(NumericVector, nu_t);
    CONVERT(NumericVector, sigma_t);
    CONVERT(NumericVector, mu_t);
    CONVERT(NumericVector, theta);
    CLOSE_FRAME(cpp_ptdiff_mc_upper(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c, n_mc))
}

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
    CLOSE_FRAME(cpp_ptdiff_mc_regions(theta_a, theta_b, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c,
                                      n_mc))
}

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
    CLOSE_FRAME(cpp_ptdiff_ni_upper(theta, mu_t, sigma_t, nu_t, mu_c, sigma_c, nu_c))
}
