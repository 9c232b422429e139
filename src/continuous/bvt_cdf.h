// Lower-orthant probabilities of the standard bivariate t distribution
// (unit scales, correlation rho, nu degrees of freedom).
#ifndef CORVANTELIS_CONTINUOUS_BVT_CDF_H
#define CORVANTELIS_CONTINUOUS_BVT_CDF_H

namespace corvantelis {

// P(Z1 <= h, Z2 <= k). rho must lie in [-1, 1]; h and k may be infinite.
// Not clamped: callers clamp what they derive from it. R's pt and dt, which
// it calls, may raise R warnings: callers run it under guard_host_math.
double bvt_cdf(double h, double k, double rho, double nu);

// The integrand of bvt_cdf in the angle phi = atan(z1): the t(nu) density of
// z1 times dz1/dphi times P(Z2 <= k | Z1 = z1). s = sqrt((1 - rho^2)/(nu + 1)).
double bvt_angle_integrand(double phi, double k, double rho, double nu, double s);

}  // namespace corvantelis

#endif
