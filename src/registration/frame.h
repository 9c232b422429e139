// The call frame shared by every wrapper. A wrapper opens the RNG scope,
// converts its arguments from the last to the first (declare them in that
// order with CONVERT), calls its routine and returns the result. Failures are
// turned into R conditions by BEGIN_RCPP/END_RCPP: the converted arguments
// and the RNG scope are destroyed during unwinding, before R is told, so the
// generator state reached at the failure is always saved back into R.
#ifndef CORVANTELIS_REGISTRATION_FRAME_H
#define CORVANTELIS_REGISTRATION_FRAME_H

#include <Rcpp.h>
#include "registration/routines.h"

namespace corvantelis {

// The R storage type each argument kind is converted to, and whether it is
// a scalar taken from a vector of length 1.
template <typename Kind>
struct argument_storage;
template <>
struct argument_storage<Rcpp::NumericVector> {
    static constexpr int type = REALSXP;
    static constexpr bool scalar = false;
};
template <>
struct argument_storage<Rcpp::NumericMatrix> {
    static constexpr int type = REALSXP;
    static constexpr bool scalar = false;
};
template <>
struct argument_storage<Rcpp::IntegerVector> {
    static constexpr int type = INTSXP;
    static constexpr bool scalar = false;
};
template <>
struct argument_storage<int> {
    static constexpr int type = INTSXP;
    static constexpr bool scalar = true;
};
template <>
struct argument_storage<double> {
    static constexpr int type = REALSXP;
    static constexpr bool scalar = true;
};

// Rf_coerceVector of a logical, integer, double, complex or raw object to
// `type`, run under R's unwind protection: its warnings ("NAs introduced by
// coercion to integer range", "imaginary parts discarded in coercion") are
// errors under options(warn = 2) or a tryCatch(warning = ), and their long
// jump must not skip the release of the arguments converted before.
// Objects already of `type`, and types that cannot be converted, are
// returned as they are; the conversion itself then uses them in place or
// reports them.
SEXP coerce_protected(SEXP x, int type);

// The object that the conversion of kind Kind then takes without coercing.
// A scalar of the wrong length is left alone, so that the conversion reports
// its length before anything is coerced.
template <typename Kind>
SEXP coerced_argument(SEXP x) {
    if (argument_storage<Kind>::scalar && Rf_length(x) != 1) return x;
    return coerce_protected(x, argument_storage<Kind>::type);
}

}  // namespace corvantelis

// Converts the host object NAME##_sexp into a TYPE named NAME: vectors and
// matrices of the right storage type are used in place, other convertible
// types are coerced, anything else throws Rcpp::not_compatible (or
// Rcpp::not_a_matrix, or "Expecting a single value" for scalars).
#define CONVERT(TYPE, NAME) \
    TYPE NAME = Rcpp::as<TYPE>(corvantelis::coerced_argument<TYPE>(NAME##_sexp))

// Opens a wrapper body: the held result first (released last), then the RNG
// scope, before any argument is converted.
#define OPEN_FRAME                  \
    BEGIN_RCPP                      \
    Rcpp::RObject frame_result;     \
    Rcpp::RNGScope frame_rng_scope;

#define CLOSE_FRAME(CALL)                  \
    frame_result = Rcpp::wrap(CALL);       \
    return frame_result;                   \
    END_RCPP

#endif
