/*
 * Runs the host calls that can long-jump (warning, event check, result allocation) through
 * Rcpp::unwindProtect, each as a callback that takes its arguments through a small struct passed
 * as void*, so an R error unwinds the C++ stack before R resumes.
 */
#include "common/host.h"

#include <algorithm>

namespace corvantelis {

namespace {

// Only length is read when matrix is false, only nrow and ncol when it is true.
struct result_shape {
    R_xlen_t length;
    int nrow;
    int ncol;
    bool matrix;
};

// allocMatrix keeps R's own limits and messages for matrix extents.
SEXP allocate_zeroed(void* data) {
    const result_shape* shape = static_cast<const result_shape*>(data);
    SEXP x = shape->matrix ? Rf_allocMatrix(REALSXP, shape->nrow, shape->ncol)
                           : Rf_allocVector(REALSXP, shape->length);
    // Rf_xlength covers both shapes, so one fill zeroes a vector or the whole matrix.
    std::fill(REAL(x), REAL(x) + Rf_xlength(x), 0.0);
    return x;
}

struct warning_call {
    const char* text;
};

SEXP raise_warning(void* data) {
    // Passing the text as the argument of "%s" keeps any percent sign in it from being read as a
    // format.
    Rf_warning("%s", static_cast<warning_call*>(data)->text);
    return R_NilValue;
}

SEXP check_events(void*) {
    R_CheckUserInterrupt();
    return R_NilValue;
}

}  // namespace

void poll_interrupt() { Rcpp::unwindProtect(check_events, nullptr); }

void warn_text(const std::string& text) {
    // The pointer stays valid because text outlives the protected call.
    warning_call call = {text.c_str()};
    Rcpp::unwindProtect(raise_warning, &call);
}

Rcpp::NumericVector zero_vector(R_xlen_t n) {
    result_shape shape = {n, 0, 0, false};
    return Rcpp::NumericVector(Rcpp::unwindProtect(allocate_zeroed, &shape));
}

Rcpp::NumericMatrix zero_matrix(int nrow, int ncol) {
    result_shape shape = {0, nrow, ncol, true};
    return Rcpp::NumericMatrix(Rcpp::unwindProtect(allocate_zeroed, &shape));
}

void warn_out_of_bounds(R_xlen_t index, R_xlen_t size) {
    warn_host("subscript out of bounds (index %s >= vector size %s)",
              static_cast<long long>(index), static_cast<long long>(size));
}

}  // namespace corvantelis
