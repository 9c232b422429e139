// P(pi_t - pi_c > theta) for independent beta posteriors of the treatment
// and control response rates, by adaptive quadrature over the control rate:
//   P(pi_c <= -theta) [theta < 0] + integral over [L, U] of
//   f_c(x) P(pi_t > x + theta) dx,  L = max(0, -theta), U = min(1, 1 - theta).
#include <cmath>
#include <vector>

#include "common/quadrature.h"

namespace corvantelis {

namespace {

// Changes of variable that cancel an unbounded end of the control density.
enum betadiff_transform {
    no_transform = 0,
    lower_power = 1,  // t = x^alpha_c, for alpha_c < 1 left of the split
    upper_power = 2   // s = (1 - x)^beta_c, for beta_c < 1 right of it
};

struct betadiff_params {
    double theta;
    double alpha_t;
    double beta_t;
    double alpha_c;
    double beta_c;
    double log_alpha_c;
    double log_beta_c;
    double lbeta_c;
    int transform;
};

// The quantile levels at which the control and treatment distributions
// place breakpoints: the far lower tail, the median, the far upper tail.
const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

// Control density (times the Jacobian of the change of variable) times the
// treatment's upper tail at x + theta, for a batch of points.
void betadiff_integrand(double* u, int n, void* ex) {
    const betadiff_params& p = *static_cast<const betadiff_params*>(ex);
    if (p.transform == lower_power) {
        const double inv_alpha = 1.0 / p.alpha_c;
        for (int k = 0; k < n; ++k) {
            const double x = std::pow(u[k], inv_alpha);
            const double w =
                std::exp((p.beta_c - 1.0) * std::log1p(-x) - p.log_alpha_c - p.lbeta_c);
            u[k] = Rf_pbeta(x + p.theta, p.alpha_t, p.beta_t, 0, 0) * w;
        }
    } else if (p.transform == upper_power) {
        for (int k = 0; k < n; ++k) {
            const double x = -std::expm1(std::log(u[k]) / p.beta_c);
            const double w = std::exp((p.alpha_c - 1.0) * std::log(x) - p.log_beta_c - p.lbeta_c);
            u[k] = Rf_pbeta(x + p.theta, p.alpha_t, p.beta_t, 0, 0) * w;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            const double x = u[k];
            u[k] = Rf_pbeta(x + p.theta, p.alpha_t, p.beta_t, 0, 0) *
                   Rf_dbeta(x, p.alpha_c, p.beta_c, 0);
        }
    }
}

// R distribution values one element needs outside the integrand.
struct betadiff_quantiles {
    double base;        // P(pi_c <= -theta), the range where pi_t wins surely
    double control[3];  // control quantiles at the grid levels
    double treated[3];  // treatment quantiles at the grid levels, minus theta
};

// One element's probability before clamping.
double betadiff_total(betadiff_params& p, std::vector<double>& points, double& max_abserr,
                      int& max_ier) {
    const double lower = p.theta < 0.0 ? -p.theta : 0.0;
    const double upper = 1.0 - p.theta < 1.0 ? 1.0 - p.theta : 1.0;  // NaN theta: [0, 1]
    const bool integrate = upper > lower;
    betadiff_quantiles q = {};
    auto distributions = [&] {
        p.lbeta_c = Rf_lbeta(p.alpha_c, p.beta_c);
        if (p.theta < 0.0) q.base = Rf_pbeta(-p.theta, p.alpha_c, p.beta_c, 1, 0);
        if (!integrate) return;
        for (int g = 0; g < 3; ++g) {
            q.control[g] = Rf_qbeta(grid_levels[g], p.alpha_c, p.beta_c, 1, 0);
            q.treated[g] = Rf_qbeta(grid_levels[g], p.alpha_t, p.beta_t, 1, 0) - p.theta;
        }
    };
    guard_host_math(distributions);
    double total = p.theta < 0.0 ? q.base : 0.0;
    if (!integrate) return total;

    // With a control shape below 1 the substitutions meet at 1/2, added as a
    // breakpoint. (Meeting at the control median fails: a tiny shape pushes
    // the median against 0 or 1, and the segment beyond it then holds most of
    // the mass, spread over many orders of magnitude near the unbounded end,
    // without the substitution that flattens it.)
    const bool substitutes = p.alpha_c < 1.0 || p.beta_c < 1.0;
    const double split = 0.5;
    points.assign({lower, upper});
    for (int g = 0; g < 3; ++g) {
        append_inside(points, q.control[g], lower, upper);
        append_inside(points, q.treated[g], lower, upper);
    }
    if (substitutes) append_inside(points, split, lower, upper);
    sort_breakpoints(points);

    for (std::size_t k = 1; k < points.size(); ++k) {
        const double left = points[k - 1], right = points[k];
        const double mid = (right + left) * 0.5;
        double lo = left, hi = right;
        p.transform = no_transform;
        if (mid <= split && p.alpha_c < 1.0) {
            p.transform = lower_power;
            lo = std::pow(left, p.alpha_c);
            hi = std::pow(right, p.alpha_c);
        } else if (mid > split && p.beta_c < 1.0) {
            p.transform = upper_power;
            lo = std::pow(1.0 - right, p.beta_c);
            hi = std::pow(1.0 - left, p.beta_c);
        }
        total += integrate_segment(betadiff_integrand, &p, lo, hi, max_abserr, max_ier);
    }
    return total;
}

}  // namespace

Rcpp::NumericVector cpp_pbetadiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector alpha_t,
                                        Rcpp::NumericVector beta_t, Rcpp::NumericVector alpha_c,
                                        Rcpp::NumericVector beta_c) {
    std::vector<double> points;
    points.reserve(8);
    return integrate_by_element(theta.size(), [&](R_xlen_t i, double& max_abserr, int& max_ier) {
        betadiff_params p = {};
        p.theta = at(theta, i);
        p.alpha_t = at(alpha_t, i);
        p.beta_t = at(beta_t, i);
        p.alpha_c = at(alpha_c, i);
        p.beta_c = at(beta_c, i);
        p.log_alpha_c = std::log(p.alpha_c);
        p.log_beta_c = std::log(p.beta_c);
        return betadiff_total(p, points, max_abserr, max_ier);
    });
}

}  // namespace corvantelis
