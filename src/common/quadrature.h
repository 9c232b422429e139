// Adaptive quadrature shared by the integrating routines: one call of R's
// QUADPACK QAGS per finite segment, with fixed tolerances, and one warning
// per routine call when some integration fell short of them.
#ifndef CORVANTELIS_COMMON_QUADRATURE_H
#define CORVANTELIS_COMMON_QUADRATURE_H

#include <R_ext/Applic.h>

#include <cmath>
#include <vector>

#include "common/host.h"

namespace corvantelis {

namespace quadrature_detail {
template <typename Body>
SEXP run_body(void* body) {
    (*static_cast<Body*>(body))();
    return R_NilValue;
}
}  // namespace quadrature_detail

// Runs R's numerical code (distribution functions, QUADPACK) that may raise
// R warnings of its own: qbeta and qgamma on extreme shapes, lgamma at a
// pole. Under options(warn = 2) such a warning is an error whose long jump
// would skip C++ destructors; here it becomes an Rcpp::LongjumpException, so
// the stack unwinds (scratch memory and the result released, the RNG scope
// closed by the call frame) before R resumes its error.
// The body must not throw and must own nothing that needs destroying.
template <typename Body>
inline void guard_host_math(Body& body) {
    Rcpp::unwindProtect(&quadrature_detail::run_body<Body>, &body);
}

// What one element's integrations report about their accuracy: the sum of
// their error estimates (the element's total is their sum, so its error is
// bounded by the sum, not by the largest) and the worst failure code; and
// how many integrand values they took, the work between interrupt polls.
struct element_accuracy {
    double abserr;
    int ier;
    long long evaluations;
};

// Integral of `callback` over the finite segment [a, b] by QAGS with
// epsabs 1e-13, epsrel 1e-11 and at most 200 subintervals, on work arrays
// of its own. The estimate is returned whatever the outcome; its estimated
// absolute error is added to the element's sum (a NaN estimate is left out)
// and its failure code raises the element's worst code.
double integrate_segment(integr_fn* callback, void* params, double a, double b,
                         element_accuracy& accuracy);

// Once per routine call, after the last element: warns when some
// integration failed (ier > 0) and the largest error estimate of an
// element's total exceeds 1e-10, the accuracy the routines promise.
void warn_if_inaccurate(double max_abserr, int max_ier);

// Once per routine call: names the elements (1-based, the first few) whose
// total was NaN and so were stored as 0.
void warn_if_nan(R_xlen_t nan_count, const R_xlen_t* first_nan, int shown);

// The loop shared by the integrating routines: element_total(i, accuracy)
// gives element i's probability before clamping; it is clamped to [0, 1]
// and stored, R may interrupt after every 1000th element and after any
// element that brings the integrand values since the last poll to 1e5 (a
// hard element can take thousands), and after the last one the call's
// accuracy and any NaN totals are reported once.
template <typename ElementTotal>
Rcpp::NumericVector integrate_by_element(R_xlen_t n, ElementTotal element_total) {
    const int nan_shown = 5;
    Rcpp::NumericVector result = zero_vector(n);
    double max_abserr = 0.0;
    int max_ier = 0;
    R_xlen_t nan_count = 0;
    R_xlen_t first_nan[nan_shown];
    poll_meter meter;
    for (R_xlen_t i = 0; i < n; ++i) {
        element_accuracy accuracy = {0.0, 0, 0};
        const double total = element_total(i, accuracy);
        if (std::isnan(total)) {
            if (nan_count < nan_shown) first_nan[nan_count] = i + 1;
            ++nan_count;
        }
        put(result, i, clamp_probability(total));
        if (accuracy.abserr > max_abserr) max_abserr = accuracy.abserr;
        if (accuracy.ier > max_ier) max_ier = accuracy.ier;
        if ((i + 1) % 1000 == 0) {
            meter.since_poll = 0;
            poll_interrupt();
        } else {
            add_work(meter, accuracy.evaluations);
        }
    }
    if (n > 0) warn_if_inaccurate(max_abserr, max_ier);
    warn_if_nan(nan_count, first_nan, nan_shown);
    return result;
}

// Adds a breakpoint only strictly inside the range of integration.
inline void append_inside(std::vector<double>& points, double x, double lower, double upper) {
    if (lower < x && x < upper) points.push_back(x);
}

// Orders the breakpoints and merges equal neighbours (-0 and +0 alike), so
// that no segment is empty.
void sort_breakpoints(std::vector<double>& points);

}  // namespace corvantelis

#endif
