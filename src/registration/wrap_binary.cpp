// Wrappers of the binary-endpoint routines.
#include "registration/frame.h"

using Rcpp::IntegerVector;
using Rcpp::NumericMatrix;
using Rcpp::NumericVector;

// RcppExport gives this entry point C linkage, so R's .Call can reach it by its unmangled name.
// Every argument arrives as an untyped SEXP and the result goes back as one. The SEXP parameters
// are positional, so their order must match the order in which the R caller passes them.
RcppExport SEXP _Corvantelis_cpp_pbetadiff_upper(SEXP theta_sexp, SEXP alpha_t_sexp,
                                                 SEXP beta_t_sexp, SEXP alpha_c_sexp,
                                                 SEXP beta_c_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, beta_c);
    CONVERT(NumericVector, alpha_c);
    CONVERT(NumericVector, beta_t);
    CONVERT(NumericVector, alpha_t);
    CONVERT(NumericVector, theta);
    // The routine's call sits inside CLOSE_FRAME, which must supply the SEXP this function
    // returns, since the body has no return statement of its own.
    CLOSE_FRAME(corvantelis::cpp_pbetadiff_upper(theta, alpha_t, beta_t, alpha_c, beta_c))
}

RcppExport SEXP _Corvantelis_cpp_post_regions_binary2(SEXP dirichlet_t_sexp, SEXP dirichlet_c_sexp,
                                                      SEXP row_t_sexp, SEXP row_c_sexp,
                                                      SEXP theta_a_sexp, SEXP theta_b_sexp,
                                                      SEXP region_masks_sexp, SEXP n_mc_sexp,
                                                      SEXP rate_c_fixed_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, rate_c_fixed);
    // n_mc is the only scalar here and is converted to a plain int. The region masks come as
    // integers, and the two Dirichlet inputs come as matrices.
    CONVERT(int, n_mc);
    CONVERT(IntegerVector, region_masks);
    CONVERT(NumericVector, theta_b);
    CONVERT(NumericVector, theta_a);
    CONVERT(IntegerVector, row_c);
    CONVERT(IntegerVector, row_t);
    CONVERT(NumericMatrix, dirichlet_c);
    CONVERT(NumericMatrix, dirichlet_t);
    CLOSE_FRAME(corvantelis::cpp_post_regions_binary2(
        dirichlet_t, dirichlet_c, row_t, row_c, theta_a, theta_b, region_masks, n_mc, rate_c_fixed))
}

RcppExport SEXP _Corvantelis_cpp_pred_regions_binary2(SEXP dirichlet_t_sexp, SEXP dirichlet_c_sexp,
                                                      SEXP row_t_sexp, SEXP row_c_sexp,
                                                      SEXP m_t_sexp, SEXP m_c_sexp, SEXP theta_sexp,
                                                      SEXP region_masks_sexp,
                                                      SEXP rate_c_fixed_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, rate_c_fixed);
    CONVERT(IntegerVector, region_masks);
    CONVERT(NumericVector, theta);
    // Both this wrapper and the posterior one above take the same Dirichlet, row, mask and
    // rate_c_fixed inputs. This one takes the int scalars m_t and m_c and a single theta vector in
    // place of n_mc and the pair theta_a, theta_b.
    CONVERT(int, m_c);
    CONVERT(int, m_t);
    CONVERT(IntegerVector, row_c);
    CONVERT(IntegerVector, row_t);
    CONVERT(NumericMatrix, dirichlet_c);
    CONVERT(NumericMatrix, dirichlet_t);
    CLOSE_FRAME(corvantelis::cpp_pred_regions_binary2(dirichlet_t, dirichlet_c, row_t, row_c, m_t,
                                                      m_c, theta, region_masks, rate_c_fixed))
}

RcppExport SEXP _Corvantelis_cpp_betadiff_boundary(SEXP theta_sexp, SEXP upper_sexp,
                                                   SEXP level_sexp, SEXP prior_sexp,
                                                   SEXP n_t_sexp, SEXP n_c_sexp, SEXP x_c_sexp,
                                                   SEXP bracket_lo_sexp, SEXP bracket_hi_sexp,
                                                   SEXP up_sexp, SEXP ref_c_sexp) {
    OPEN_FRAME
    CONVERT(NumericVector, ref_c);
    // up is a scalar int, while bracket_lo, bracket_hi and x_c are integer vectors. n_t and n_c
    // are int scalars, and ref_c is a numeric vector.
    CONVERT(int, up);
    CONVERT(IntegerVector, bracket_hi);
    CONVERT(IntegerVector, bracket_lo);
    CONVERT(IntegerVector, x_c);
    CONVERT(int, n_c);
    CONVERT(int, n_t);
    CONVERT(NumericVector, prior);
    CONVERT(NumericVector, level);
    CONVERT(IntegerVector, upper);
    CONVERT(NumericVector, theta);
    CLOSE_FRAME(corvantelis::cpp_betadiff_boundary(theta, upper, level, prior, n_t, n_c, x_c,
                                                   bracket_lo, bracket_hi, up, ref_c))
}

RcppExport SEXP _Corvantelis_cpp_pbest_beta(SEXP alpha_sexp, SEXP beta_sexp) {
    OPEN_FRAME
    CONVERT(NumericMatrix, beta);
    CONVERT(NumericMatrix, alpha);
    CLOSE_FRAME(corvantelis::cpp_pbest_beta(alpha, beta))
}
