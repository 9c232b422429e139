// Wrappers of the time-to-event routines.
#include "registration/frame.h"

using Rcpp::NumericVector;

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
    CLOSE_FRAME(cpp_psurvdiff_upper(theta, eval_time, shape_t, rate_t, shape_c, rate_c))
}
