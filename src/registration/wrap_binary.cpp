// Wrappers of the binary-endpoint routines.
#include "registration/frame.h"

using Rcpp::NumericVector;

RcppExport SEXP _Corvantelis_cpp_pbetadiff_upper(SEXP theta_sexp, SEXP alpha_t_sexp,
                                                 SEXP beta_t_sexp, SEXP alpha_c_sexp,
                                                 SEXP beta_c_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, beta_c);
    CONVERT(NumericVector, alpha_c);
    CONVERT(NumericVector, beta_t);
    CONVERT(NumericVector, alpha_t);
    CONVERT(NumericVector, theta);
    CLOSE_FRAME(cpp_pbetadiff_upper(theta, alpha_t, beta_t, alpha_c, beta_c))
}
