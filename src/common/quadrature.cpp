/*
 * Implements the segment integration, the two once-per-call warnings and the breakpoint ordering
 * used by the integrating routines. Each segment gets its own QAGS work arrays and runs under
 * guard_host_math. Its error estimate, failure code and evaluation count are then folded into the
 * caller's element_accuracy.
 */
#include "common/quadrature.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvantelis {

namespace {

const double qags_epsabs = 1e-13;
const double qags_epsrel = 1e-11;
const int qags_limit = 200;
const int qags_lenw = 4 * qags_limit;  // the least QAGS accepts

}  // namespace

double integrate_segment(integr_fn* callback, void* params, double a, double b,
                         element_accuracy& accuracy) {
    std::vector<int> iwork(qags_limit, 0);
    std::vector<double> work(qags_lenw, 0.0);
    // QAGS takes every argument by pointer, so even the fixed tolerances are copied into locals
    // that the lambda captures by reference.
    double lower = a, upper = b, epsabs = qags_epsabs, epsrel = qags_epsrel;
    double result = 0.0, abserr = 0.0;
    int neval = 0, ier = 0, limit = qags_limit, lenw = qags_lenw, last = 0;
    auto qags = [&] {
        Rdqags(callback, params, &lower, &upper, &epsabs, &epsrel, &result, &abserr, &neval,
               &ier, &limit, &lenw, &last, iwork.data(), work.data());
    };
    guard_host_math(qags);
    if (!std::isnan(abserr)) accuracy.abserr += abserr;
    if (ier > accuracy.ier) accuracy.ier = ier;
    accuracy.evaluations += neval;
    return result;
}

void warn_if_inaccurate(double max_abserr, int max_ier) {
    if (max_ier > 0 && max_abserr > 1e-10)
        warn_host("Numerical integration may be inaccurate (estimated absolute error %g).",
                  max_abserr);
}

// For example, seven NaN totals with shown = 5 and first_nan = {2, 4, 6, 8, 9} give "2, 4, 6, 8, 9
// and 2 more".
void warn_if_nan(R_xlen_t nan_count, const R_xlen_t* first_nan, int shown) {
    if (nan_count == 0) return;
    std::string elements;
    // Stopping at nan_count keeps the loop within the entries of first_nan that were filled.
    for (int k = 0; k < shown && k < nan_count; ++k)
        elements += (k > 0 ? ", " : "") + std::to_string(static_cast<long long>(first_nan[k]));
    if (nan_count > shown)
        elements += tfm::format(" and %s more", static_cast<long long>(nan_count - shown));
    if (nan_count == 1)
        warn_host("The probability of element %s is not a number (NaN); 0 was stored.", elements);
    else
        warn_host("The probabilities of elements %s are not numbers (NaN); 0 was stored.",
                  elements);
}

void sort_breakpoints(std::vector<double>& points) {
    std::sort(points.begin(), points.end());
    // std::unique drops only adjacent equal values, so the sort must come first.
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

}  // namespace corvantelis
