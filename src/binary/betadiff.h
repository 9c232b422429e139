// The beta difference upper tail of one element, shared by the routines that
// need it at single points (cpp_pbetadiff_upper over a vector of elements,
// cpp_betadiff_boundary along a decision boundary), and the beta quantiles
// at which the integrating routines place breakpoints.
#ifndef CORVANTELIS_BINARY_BETADIFF_H
#define CORVANTELIS_BINARY_BETADIFF_H

#include <vector>

#include "common/quadrature.h"

namespace corvantelis {

// P(pi_t - pi_c > theta) for pi_t ~ Beta(alpha_t, beta_t) and pi_c ~
// Beta(alpha_c, beta_c), before clamping to [0, 1]. `points` is scratch for
// the breakpoints; the integrations report to `accuracy`.
double betadiff_upper_total(double theta, double alpha_t, double beta_t, double alpha_c,
                            double beta_c, std::vector<double>& points,
                            element_accuracy& accuracy);

// qbeta(p, a, b), or 0 or 1 where the quantile lies closer to that end than
// a breakpoint can serve (there R's qbeta warns that it cannot be accurate).
// Call it under guard_host_math().
double beta_quantile(double p, double a, double b);

}  // namespace corvantelis

#endif
