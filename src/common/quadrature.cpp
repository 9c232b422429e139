#include "common/quadrature.h"

#include <algorithm>

namespace corvantelis {

namespace {

const double qags_epsabs = 1e-13;
const double qags_epsrel = 1e-11;
const int qags_limit = 200;
const int qags_lenw = 4 * qags_limit;  // the least QAGS accepts

}  // namespace

double integrate_segment(integr_fn* callback, void* params, double a, double b,
                         double& max_abserr, int& max_ier) {
    std::vector<int> iwork(qags_limit, 0);
    std::vector<double> work(qags_lenw, 0.0);
    double lower = a, upper = b, epsabs = qags_epsabs, epsrel = qags_epsrel;
    double result = 0.0, abserr = 0.0;
    int neval = 0, ier = 0, limit = qags_limit, lenw = qags_lenw, last = 0;
    auto qags = [&] {
        Rdqags(callback, params, &lower, &upper, &epsabs, &epsrel, &result, &abserr, &neval,
               &ier, &limit, &lenw, &last, iwork.data(), work.data());
    };
    guard_host_math(qags);
    if (abserr > max_abserr) max_abserr = abserr;
    if (ier > max_ier) max_ier = ier;
    return result;
}

void warn_if_inaccurate(double max_abserr, int max_ier) {
    if (max_ier > 0 && max_abserr > 1e-8)
        warn_host("Numerical integration may be inaccurate (estimated absolute error %g).",
                  max_abserr);
}

void sort_breakpoints(std::vector<double>& points) {
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
}

}  // namespace corvantelis
