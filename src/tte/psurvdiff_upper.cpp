// P(exp(-lambda_t tau) - exp(-lambda_c tau) > theta) for independent gamma
// posteriors of the treatment and control hazards.
//
// At theta = 0 the answer is P(lambda_t < lambda_c), a beta probability.
// Otherwise it is an integral over the control hazard of the control density
// times the probability that the treatment hazard lies below the threshold
// g(lambda_c) = -log(theta + exp(-lambda_c tau)) / tau; where that
// probability is 1 over a whole upper tail of lambda_c, the tail's control
// mass is added in closed form.
//
// A vague prior with few events gives a shape near 0.001: half the mass of
// such a hazard lies below 1e-300, spread evenly over the logarithm. Each
// place where a factor of the integrand is singular therefore gets its own
// change of variable:
// - the control density at lambda_c = 0, shape below 1: u = lambda_c^shape_c;
// - the treatment probability where g reaches 0 (the lower limit L, theta >
//   0), treatment shape below 1: w = (lambda_c - L)^shape_t;
// - the treatment probability where g grows without bound (the cap, theta <
//   0): y = log(cap - lambda_c);
// - long segments away from these points: s = log(lambda_c), in which every
//   power of lambda_c is smooth.
// The threshold g is computed from the distance to L or to the cap, so that
// it keeps its digits where theta + exp(-lambda_c tau) is near 1 or near 0.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/quadrature.h"

namespace corvantelis {

namespace {

// The variable a segment is integrated in.
enum survdiff_variable {
    hazard = 0,      // lambda_c itself
    power = 1,       // u = lambda_c^shape_c, near 0 for a control shape below 1
    log_hazard = 2,  // s = log(lambda_c), on long segments
    near_lower = 3,  // w = (lambda_c - L)^shape_t, for a treatment shape below 1
    near_cap = 4     // y = log(cap - lambda_c)
};

struct psurvdiff_params {
    double theta;
    double eval_time;
    double shape_t;
    double rate_t;
    double shape_c;
    double rate_c;
    double log_norm_c;  // log(rate_c^shape_c / Gamma(shape_c + 1)): density in u
    double log_norm_s;  // log(rate_c^shape_c / Gamma(shape_c)): density in s
    double lower;       // L: below it theta + exp(-lambda_c tau) >= 1 (theta > 0)
    double cap;         // above it theta + exp(-lambda_c tau) <= 0 (theta < 0)
    int variable;
};

const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

// P(lambda_t < g(lambda)), given lambda and its distance to the end where g
// is singular: lambda - L for theta > 0, cap - lambda otherwise.
double treatment_below(const psurvdiff_params& p, double lambda, double offset) {
    const double c = p.theta + std::exp(-lambda * p.eval_time);
    double log_c;
    if (p.theta > 0.0) {
        if (offset <= 0.0) return 0.0;
        // Near L, theta + exp(-lambda tau) = 1 + (1 - theta) expm1(-offset tau).
        log_c =
            c > 0.5 ? std::log1p((1.0 - p.theta) * std::expm1(-offset * p.eval_time)) : std::log(c);
    } else {
        if (offset <= 0.0) return 1.0;
        // Near the cap, theta + exp(-lambda tau) = -theta expm1(offset tau).
        log_c = c > 0.5 ? std::log1p(p.theta + std::expm1(-lambda * p.eval_time))
                        : std::log(-p.theta * std::expm1(offset * p.eval_time));
    }
    return Rf_pgamma(-log_c / p.eval_time, p.shape_t, 1.0 / p.rate_t, 1, 0);
}

double offset_of(const psurvdiff_params& p, double lambda) {
    return p.theta > 0.0 ? lambda - p.lower : p.cap - lambda;
}

// For a batch of points: control density (times the Jacobian of the
// segment's variable) times the treatment probability.
void psurvdiff_integrand(double* x, int n, void* ex) {
    const psurvdiff_params& p = *static_cast<const psurvdiff_params*>(ex);
    for (int k = 0; k < n; ++k) {
        double lambda, offset, weight;
        switch (p.variable) {
            case power:
                lambda = std::pow(x[k], 1.0 / p.shape_c);
                offset = offset_of(p, lambda);
                weight = std::exp(p.log_norm_c - p.rate_c * lambda);
                break;
            case log_hazard:
                lambda = std::exp(x[k]);
                offset = offset_of(p, lambda);
                weight = std::exp(p.log_norm_s + p.shape_c * x[k] - p.rate_c * lambda);
                break;
            case near_lower:
                offset = std::pow(x[k], 1.0 / p.shape_t);
                lambda = p.lower + offset;
                weight = x[k] > 0.0 ? Rf_dgamma(lambda, p.shape_c, 1.0 / p.rate_c, 0) * offset /
                                          (p.shape_t * x[k])
                                    : 0.0;
                break;
            case near_cap:
                offset = std::exp(x[k]);
                lambda = p.cap - offset;
                weight = Rf_dgamma(lambda, p.shape_c, 1.0 / p.rate_c, 0) * offset;
                break;
            default:
                lambda = x[k];
                offset = offset_of(p, lambda);
                weight = Rf_dgamma(lambda, p.shape_c, 1.0 / p.rate_c, 0);
        }
        x[k] = weight > 0.0 ? weight * treatment_below(p, lambda, offset) : weight;
    }
}

// R distribution values one scenario needs outside the integrand.
struct psurvdiff_quantiles {
    double tail;        // control mass where the treatment wins surely
    double far_upper;   // control quantile with upper tail 1e-16
    double control[3];  // control quantiles at the grid levels
    double treated[3];  // treatment quantiles at the grid levels
};

// P(lambda_t < lambda_c) = P(B < rate_t / (rate_t + rate_c)), B ~
// Beta(shape_t, shape_c); beyond 1/2 through the upper tail of the mirrored
// beta, so that probabilities near 0 and 1 keep their digits.
double hazard_below(double shape_t, double rate_t, double shape_c, double rate_c) {
    const double x = rate_t / (rate_t + rate_c);
    double p = 0.0;
    auto beta = [&] {
        p = x <= 0.5 ? Rf_pbeta(x, shape_t, shape_c, 1, 0)
                     : Rf_pbeta(rate_c / (rate_t + rate_c), shape_c, shape_t, 0, 0);
    };
    guard_host_math(beta);
    return p;
}

// One scenario's probability before clamping, for -1 < theta < 1.
double psurvdiff_total(psurvdiff_params& p, std::vector<double>& points,
                       element_accuracy& accuracy) {
    // No time has passed (or less): both survivals are 1.
    if (p.eval_time <= 0.0) return p.theta < 0.0 ? 1.0 : 0.0;
    // theta = 0: the survivals order as the hazards do, for every tau > 0
    // (also where both survivals underflow).
    if (p.theta == 0.0 && p.eval_time < R_PosInf)
        return hazard_below(p.shape_t, p.rate_t, p.shape_c, p.rate_c);

    const double scale_c = 1.0 / p.rate_c;
    double cap = R_PosInf;
    p.lower = 0.0;
    if (p.theta > 0.0) {
        p.lower = -std::log1p(-p.theta) / p.eval_time;
    } else if (p.theta < 0.0) {
        cap = -std::log(-p.theta) / p.eval_time;
    }
    p.cap = cap;
    psurvdiff_quantiles q = {};
    bool integrate = false;
    double upper = cap;
    auto distributions = [&] {
        if (p.theta < 0.0) q.tail = Rf_pgamma(cap, p.shape_c, scale_c, 0, 0);
        q.far_upper = Rf_qgamma(1e-16, p.shape_c, scale_c, 0, 0);
        if (!std::isnan(q.far_upper)) upper = std::min(q.far_upper, cap);
        integrate = upper > p.lower;
        if (!integrate) return;
        for (int g = 0; g < 3; ++g) {
            q.control[g] = Rf_qgamma(grid_levels[g], p.shape_c, scale_c, 1, 0);
            q.treated[g] = Rf_qgamma(grid_levels[g], p.shape_t, 1.0 / p.rate_t, 1, 0);
        }
    };
    guard_host_math(distributions);
    double total = q.tail;
    if (!integrate) return total;

    const double lower = p.lower;
    // Where the substitutions end: the control scale (a shape below 1), twice
    // L, half the cap.
    const double power_end = scale_c;
    const double near_lower_end = 2.0 * lower;
    const double near_cap_start = 0.5 * cap;
    points.assign({lower, upper});
    for (int g = 0; g < 3; ++g) {
        append_inside(points, q.control[g], lower, upper);
        // The control hazard at which the treatment's conditional
        // probability equals this grid level.
        const double d = std::exp(-q.treated[g] * p.eval_time) - p.theta;
        if (0.0 < d && d < 1.0) append_inside(points, -std::log(d) / p.eval_time, lower, upper);
    }
    // The cap is an end of the range only when the control's far upper tail
    // lies beyond it.
    const bool to_cap = p.theta < 0.0 && upper == cap;
    const bool small_shape_t = p.shape_t < 1.0;
    if (p.shape_c < 1.0) append_inside(points, power_end, lower, upper);
    if (p.theta > 0.0) {
        if (small_shape_t) append_inside(points, near_lower_end, lower, upper);
        // Where the control survival falls to theta: beyond it the threshold
        // settles at -log(theta) / tau.
        append_inside(points, -std::log(p.theta) / p.eval_time, lower, upper);
    } else {
        // Where the treatment threshold has about doubled from its value at
        // 0: below it a small treatment shape's power of the threshold bends.
        if (small_shape_t) append_inside(points, -std::log1p(p.theta) / p.eval_time, lower, upper);
        if (to_cap) append_inside(points, near_cap_start, lower, upper);
    }
    sort_breakpoints(points);

    for (std::size_t k = 1; k < points.size(); ++k) {
        const double a = points[k - 1], b = points[k];
        const double mid = (a + b) * 0.5;
        double lo = a, hi = b;
        if (p.theta > 0.0 && small_shape_t && mid <= near_lower_end) {
            p.variable = near_lower;
            lo = std::pow(a - lower, p.shape_t);
            hi = std::pow(b - lower, p.shape_t);
        } else if (to_cap && mid >= near_cap_start) {
            // The part of the last segment closer to the cap than e^-50 of
            // its length holds no mass that doubles can show.
            p.variable = near_cap;
            hi = std::log(cap - a);
            lo = b == cap ? hi - 50.0 : std::log(cap - b);
        } else if (a > 0.0 && b > 2.0 * a) {
            p.variable = log_hazard;
            lo = std::log(a);
            hi = std::log(b);
        } else if (p.shape_c < 1.0 && mid <= power_end) {
            p.variable = power;
            lo = std::pow(a, p.shape_c);
            hi = std::pow(b, p.shape_c);
        } else {
            p.variable = hazard;
        }
        total += integrate_segment(psurvdiff_integrand, &p, lo, hi, accuracy);
    }
    return total;
}

}  // namespace

Rcpp::NumericVector cpp_psurvdiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector eval_time,
                                        Rcpp::NumericVector shape_t, Rcpp::NumericVector rate_t,
                                        Rcpp::NumericVector shape_c, Rcpp::NumericVector rate_c) {
    std::vector<double> points;
    points.reserve(13);
    return integrate_by_element(theta.size(), [&](R_xlen_t i, element_accuracy& accuracy) {
        psurvdiff_params p = {};
        p.theta = at(theta, i);
        p.eval_time = at(eval_time, i);
        p.shape_t = at(shape_t, i);
        p.rate_t = at(rate_t, i);
        p.shape_c = at(shape_c, i);
        p.rate_c = at(rate_c, i);
        // The normalising constants read their arguments afresh.
        const double norm_shape = at(shape_c, i);
        const double norm_rate = at(rate_c, i);
        const double lgamma_shape = at(shape_c, i) + 1.0;
        auto normalising = [&] {
            p.log_norm_c = norm_shape * std::log(norm_rate) - Rf_lgammafn(lgamma_shape);
            p.log_norm_s = norm_shape * std::log(norm_rate) - Rf_lgammafn(norm_shape);
        };
        guard_host_math(normalising);

        if (p.theta <= -1.0) return 1.0;  // the difference always exceeds theta
        if (!(p.theta < 1.0)) return 0.0;  // never, or no threshold at all
        return psurvdiff_total(p, points, accuracy);
    });
}

}  // namespace corvantelis
