// The beta difference upper tail of one element, shared by the routines that
// need it at single points (cpp_pbetadiff_upper over a vector of elements,
// cpp_betadiff_boundary along a decision boundary).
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

}  // namespace corvantelis

#endif
