/*
 * Runs Rf_coerceVector for the argument conversions under Rcpp::unwindProtect, passing back
 * unchanged objects already of the target type and any not logical, integer, double, complex or
 * raw.
 */
#include "registration/frame.h"

namespace corvantelis {

namespace {

struct coercion {
    SEXP x;
    int type;
};

// Unpacks the coercion record to fit unwindProtect's callback signature.
SEXP run_coercion(void* data) {
    const coercion* c = static_cast<const coercion*>(data);
    return Rf_coerceVector(c->x, c->type);
}

bool convertible(SEXP x) {
    switch (TYPEOF(x)) {
        case LGLSXP:
        case INTSXP:
        case REALSXP:
        case CPLXSXP:
        case RAWSXP:
            return true;
        default:
            return false;
    }
}

}  // namespace

SEXP coerce_protected(SEXP x, int type) {
    if (TYPEOF(x) == type || !convertible(x)) return x;
    coercion c = {x, type};
    return Rcpp::unwindProtect(run_coercion, &c);
}

}  // namespace corvantelis
