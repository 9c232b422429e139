// P(exp(-lambda_t tau) - exp(-lambda_c tau) > theta) for independent gamma
// posteriors of the treatment and control hazards, by adaptive quadrature
// over the control hazard: the control density times the probability that
// the treatment survival at tau exceeds theta + exp(-lambda_c tau). Where
// that probability is 1 over a whole upper tail of lambda_c, the tail's
// control mass is added in closed form.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/quadrature.h"

namespace corvantelis {

namespace {

struct psurvdiff_params {
    double theta;
    double eval_time;
    double shape_t;
    double rate_t;
    double shape_c;
    double rate_c;
    double log_norm_c;  // log(rate_c^shape_c / Gamma(shape_c + 1))
    int transformed;    // 1: integrate in u = lambda_c^shape_c
};

const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

// For a batch of points: control density (in lambda_c, or in
// u = lambda_c^shape_c, where it stays finite at 0 for shape_c < 1) times
// P(exp(-lambda_t tau) > c) with c = theta + exp(-lambda_c tau).
void psurvdiff_integrand(double* x, int n, void* ex) {
    const psurvdiff_params& p = *static_cast<const psurvdiff_params*>(ex);
    for (int k = 0; k < n; ++k) {
        double lambda, density;
        if (p.transformed == 1) {
            lambda = std::pow(x[k], 1.0 / p.shape_c);
            density = std::exp(p.log_norm_c - p.rate_c * lambda);
        } else {
            lambda = x[k];
            density = Rf_dgamma(x[k], p.shape_c, 1.0 / p.rate_c, 0);
        }
        const double c = p.theta + std::exp(-lambda * p.eval_time);
        if (c <= 0.0)
            x[k] = density;
        else if (c < 1.0)
            x[k] = density * Rf_pgamma(-std::log(c) / p.eval_time, p.shape_t, 1.0 / p.rate_t, 1, 0);
        else
            x[k] = 0.0;
    }
}

// R distribution values one scenario needs outside the integrand.
struct psurvdiff_quantiles {
    double tail;        // control mass where the treatment wins surely
    double far_upper;   // control quantile with upper tail 1e-16
    double median;      // control median: where the substitution ends
    double control[3];  // control quantiles at the grid levels
    double treated[3];  // treatment quantiles at the grid levels
};

// One scenario's probability before clamping, for -1 < theta < 1.
double psurvdiff_total(psurvdiff_params& p, std::vector<double>& points, double& max_abserr,
                       int& max_ier) {
    const double scale_c = 1.0 / p.rate_c;
    double lower = 0.0, cap = R_PosInf;
    if (p.theta > 0.0) {
        // Below this control hazard theta + exp(-lambda_c tau) >= 1.
        lower = -std::log1p(-p.theta) / p.eval_time;
    } else if (p.theta < 0.0) {
        // Above this control hazard theta + exp(-lambda_c tau) <= 0.
        cap = -std::log(-p.theta) / p.eval_time;
    }
    psurvdiff_quantiles q = {};
    bool integrate = false;
    double upper = cap;
    auto distributions = [&] {
        if (p.theta < 0.0) q.tail = Rf_pgamma(cap, p.shape_c, scale_c, 0, 0);
        q.far_upper = Rf_qgamma(1e-16, p.shape_c, scale_c, 0, 0);
        if (!std::isnan(q.far_upper)) upper = std::min(q.far_upper, cap);
        integrate = upper > lower;
        if (!integrate) return;
        q.median = Rf_qgamma(0.5, p.shape_c, scale_c, 1, 0);
        for (int g = 0; g < 3; ++g) {
            q.control[g] = Rf_qgamma(grid_levels[g], p.shape_c, scale_c, 1, 0);
            q.treated[g] = Rf_qgamma(grid_levels[g], p.shape_t, 1.0 / p.rate_t, 1, 0);
        }
    };
    guard_host_math(distributions);
    double total = q.tail;
    if (!integrate) return total;

    points.assign({lower, upper});
    for (int g = 0; g < 3; ++g) {
        append_inside(points, q.control[g], lower, upper);
        // The control hazard at which the treatment's conditional
        // probability equals this grid level.
        const double d = std::exp(-q.treated[g] * p.eval_time) - p.theta;
        if (0.0 < d && d < 1.0) append_inside(points, -std::log(d) / p.eval_time, lower, upper);
    }
    sort_breakpoints(points);

    for (std::size_t k = 1; k < points.size(); ++k) {
        const double a = points[k - 1], b = points[k];
        double lo = a, hi = b;
        p.transformed = 0;
        if (q.median >= (a + b) * 0.5 && p.shape_c < 1.0) {
            p.transformed = 1;
            lo = std::pow(a, p.shape_c);
            hi = std::pow(b, p.shape_c);
        }
        total += integrate_segment(psurvdiff_integrand, &p, lo, hi, max_abserr, max_ier);
    }
    return total;
}

}  // namespace

Rcpp::NumericVector cpp_psurvdiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector eval_time,
                                        Rcpp::NumericVector shape_t, Rcpp::NumericVector rate_t,
                                        Rcpp::NumericVector shape_c, Rcpp::NumericVector rate_c) {
    std::vector<double> points;
    points.reserve(8);
    return integrate_by_element(theta.size(), [&](R_xlen_t i, double& max_abserr, int& max_ier) {
        psurvdiff_params p = {};
        p.theta = at(theta, i);
        p.eval_time = at(eval_time, i);
        p.shape_t = at(shape_t, i);
        p.rate_t = at(rate_t, i);
        p.shape_c = at(shape_c, i);
        p.rate_c = at(rate_c, i);
        // The normalising constant reads its arguments afresh.
        const double norm_shape = at(shape_c, i);
        const double norm_rate = at(rate_c, i);
        const double lgamma_shape = at(shape_c, i) + 1.0;
        auto normalising = [&] {
            p.log_norm_c = norm_shape * std::log(norm_rate) - Rf_lgammafn(lgamma_shape);
        };
        guard_host_math(normalising);

        if (p.theta <= -1.0) return 1.0;  // the difference always exceeds theta
        if (!(p.theta < 1.0)) return 0.0;  // never, or no threshold at all
        return psurvdiff_total(p, points, max_abserr, max_ier);
    });
}

}  // namespace corvantelis
