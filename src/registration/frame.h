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

// Converts the host object NAME##_sexp into a TYPE named NAME: vectors and
// matrices of the right storage type are used in place, other convertible
// types are coerced, anything else throws Rcpp::not_compatible (or
// Rcpp::not_a_matrix, or "Expecting a single value" for scalars).
#define CONVERT(TYPE, NAME) TYPE NAME = Rcpp::as<TYPE>(NAME##_sexp)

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
