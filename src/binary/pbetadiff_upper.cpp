// P(pi_t - pi_c > theta) for independent beta posteriors of the treatment
// and control response rates, by adaptive quadrature over the control rate:
//   P(pi_c <= -theta) [theta < 0] + integral over [L, U] of
//   f_c(x) P(pi_t > x + theta) dx,  L = max(0, -theta), U = min(1, 1 - theta).
//
// A vague prior with no responders (or no non-responders) gives a shape
// near 0.005: most of such a rate's mass then lies closer to 0 (or 1) than
// doubles can resolve, spread evenly over the logarithm. So each segment is
// integrated in a variable that keeps its rates' digits and flattens the
// singular factors near it:
// - left of 1/2 the rate x, right of it the distance r = 1 - x;
// - at an end of the unit interval: a power of the distance to it, the
//   control's shape below 1 (at theta = 0 the smaller of both arms' shapes,
//   since both are singular there);
// - where the treatment's argument x + theta reaches 0 (at L, theta < 0) or 1
//   (at U, theta > 0), a treatment shape below 1: a power of the distance to
//   that point;
// - long segments away from these points: the logarithm of x or of r.
// The treatment's tail is computed from whichever of x + theta and
// 1 - x - theta is small, and from its logarithm when it is below any double.
#include <cmath>
#include <vector>

#include "binary/betadiff.h"

namespace corvantelis {

namespace {

enum betadiff_variable {
    rate = 0,         // x itself, left of 1/2
    rest = 1,         // x itself, right of 1/2 (the tail from r = 1 - x)
    lower_power = 2,  // t = x^power
    upper_power = 3,  // t = r^power
    lower_log = 4,    // s = log(x)
    upper_log = 5,    // s = log(r)
    near_lower = 6,   // w = (x - L)^alpha_t, theta < 0
    near_upper = 7    // w = (U - x)^beta_t, theta > 0
};

struct betadiff_params {
    double theta;
    double alpha_t;
    double beta_t;
    double alpha_c;
    double beta_c;
    double lbeta_t;
    double lbeta_c;
    double lower;
    double upper;
    double power;  // exponent of the power variables
    int variable;
};

// The quantile levels at which the control and treatment distributions
// place breakpoints: the far lower tail, the median, the far upper tail.
const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

// Below this a rate is taken from its logarithm: its incomplete beta
// function is then the leading term of its series to the last digit.
const double tiny_rate = 1e-280;

// P(pi_t > y) for y = x + theta, given log(y) as well (NaN when y rounded
// below 0 at the lower limit).
double tail_from_rate(const betadiff_params& p, double y, double log_y) {
    if (!(y < tiny_rate)) return Rf_pbeta(y, p.alpha_t, p.beta_t, 0, 0);  // also NaN
    if (std::isnan(log_y)) return 1.0;
    return -std::expm1(p.alpha_t * log_y - std::log(p.alpha_t) - p.lbeta_t);
}

// P(pi_t > 1 - z) = P(1 - pi_t < z) for z = 1 - x - theta, given log(z)
// (NaN when z rounded below 0 at the upper limit).
double tail_from_rest(const betadiff_params& p, double z, double log_z) {
    if (!(z < tiny_rate)) return Rf_pbeta(z, p.beta_t, p.alpha_t, 1, 0);  // also NaN
    if (std::isnan(log_z)) return 0.0;
    return std::exp(p.beta_t * log_z - std::log(p.beta_t) - p.lbeta_t);
}

bool is_power(int variable) {
    return variable == lower_power || variable == upper_power || variable == near_lower ||
           variable == near_upper;
}

// log f_c from log(x) and log(1 - x).
double log_density(const betadiff_params& p, double log_x, double log_r) {
    return (p.alpha_c - 1.0) * log_x + (p.beta_c - 1.0) * log_r - p.lbeta_c;
}

// Control density (times the Jacobian of the segment's variable) times the
// treatment's upper tail at x + theta, for a batch of points.
void betadiff_integrand(double* u, int n, void* ex) {
    const betadiff_params& p = *static_cast<const betadiff_params*>(ex);
    for (int k = 0; k < n; ++k) {
        const double v = u[k];
        double value = 0.0;
        // A power variable at 0, an end the quadrature never reaches, holds
        // no mass.
        if (v <= 0.0 && is_power(p.variable)) {
            u[k] = 0.0;
            continue;
        }
        switch (p.variable) {
            case lower_power: {
                const double log_x = std::log(v) / p.power, x = std::exp(log_x), y = x + p.theta;
                value = std::exp(log_density(p, log_x, std::log1p(-x)) + log_x -
                                 std::log(p.power * v)) *
                        tail_from_rate(p, y, p.theta == 0.0 ? log_x : std::log(y));
                break;
            }
            case upper_power: {
                const double log_r = std::log(v) / p.power, r = std::exp(log_r), z = r - p.theta;
                value = std::exp(log_density(p, std::log1p(-r), log_r) + log_r -
                                 std::log(p.power * v)) *
                        tail_from_rest(p, z, p.theta == 0.0 ? log_r : std::log(z));
                break;
            }
            case lower_log: {
                const double x = std::exp(v), y = x + p.theta;
                value = std::exp(log_density(p, v, std::log1p(-x)) + v) *
                        tail_from_rate(p, y, p.theta == 0.0 ? v : std::log(y));
                break;
            }
            case upper_log: {
                const double r = std::exp(v), z = r - p.theta;
                value = std::exp(log_density(p, std::log1p(-r), v) + v) *
                        tail_from_rest(p, z, p.theta == 0.0 ? v : std::log(z));
                break;
            }
            case near_lower: {
                // x = L + y with y = x + theta = w^(1 / alpha_t)
                const double log_y = std::log(v) / p.alpha_t, y = std::exp(log_y);
                const double x = p.lower + y, r = (1.0 - p.lower) - y;
                const double log_x = x < 0.5 ? std::log(x) : std::log1p(-r);
                const double log_r = r < 0.5 ? std::log(r) : std::log1p(-x);
                value = std::exp(log_density(p, log_x, log_r) + log_y - std::log(p.alpha_t * v)) *
                        tail_from_rate(p, y, log_y);
                break;
            }
            case near_upper: {
                // x = U - z with z = 1 - x - theta = w^(1 / beta_t)
                const double log_z = std::log(v) / p.beta_t, z = std::exp(log_z);
                const double x = p.upper - z, r = p.theta + z;
                const double log_x = x < 0.5 ? std::log(x) : std::log1p(-r);
                const double log_r = r < 0.5 ? std::log(r) : std::log1p(-x);
                value = std::exp(log_density(p, log_x, log_r) + log_z - std::log(p.beta_t * v)) *
                        tail_from_rest(p, z, log_z);
                break;
            }
            case rest: {
                const double z = (1.0 - v) - p.theta;
                value = Rf_dbeta(v, p.alpha_c, p.beta_c, 0) * tail_from_rest(p, z, std::log(z));
                break;
            }
            default: {
                const double y = v + p.theta;
                value = Rf_dbeta(v, p.alpha_c, p.beta_c, 0) * tail_from_rate(p, y, std::log(y));
            }
        }
        u[k] = value;
    }
}

// R distribution values one element needs outside the integrand.
struct betadiff_quantiles {
    double base;        // P(pi_c <= -theta), the range where pi_t wins surely
    double control[3];  // control quantiles at the grid levels
    double treated[3];  // treatment quantiles at the grid levels, minus theta
};

// One element's probability before clamping.
double betadiff_total(betadiff_params& p, std::vector<double>& points, element_accuracy& accuracy) {
    const double lower = p.theta < 0.0 ? -p.theta : 0.0;
    const double upper = 1.0 - p.theta < 1.0 ? 1.0 - p.theta : 1.0;  // NaN theta: [0, 1]
    p.lower = lower;
    p.upper = upper;
    const bool integrate = upper > lower;
    betadiff_quantiles q = {};
    auto distributions = [&] {
        p.lbeta_c = Rf_lbeta(p.alpha_c, p.beta_c);
        p.lbeta_t = Rf_lbeta(p.alpha_t, p.beta_t);
        if (p.theta < 0.0) q.base = Rf_pbeta(-p.theta, p.alpha_c, p.beta_c, 1, 0);
        if (!integrate) return;
        for (int g = 0; g < 3; ++g) {
            q.control[g] = beta_quantile(grid_levels[g], p.alpha_c, p.beta_c);
            q.treated[g] = beta_quantile(grid_levels[g], p.alpha_t, p.beta_t) - p.theta;
        }
    };
    guard_host_math(distributions);
    double total = p.theta < 0.0 ? q.base : 0.0;
    if (!integrate) return total;

    // The treatment's singular point L (theta < 0) or U (theta > 0) is a
    // distance |theta| from the control's singular end beyond it: the power
    // of the distance to it serves up to half of the way there (and up to
    // half of the way to the other end). Past the other end of the interval
    // lies the treatment's other singular point, |theta| away: it is marked
    // too.
    const double near_lower_end =
        p.theta < 0.0 ? lower + std::min(lower, (1.0 - lower) * 0.5) : lower;
    const double near_upper_start = p.theta > 0.0 ? upper - std::min(p.theta, upper * 0.5) : upper;
    const double split = 0.5;
    points.assign({lower, upper});
    for (int g = 0; g < 3; ++g) {
        append_inside(points, q.control[g], lower, upper);
        append_inside(points, q.treated[g], lower, upper);
    }
    append_inside(points, split, lower, upper);
    // Only a treatment shape below 1 makes its power of the distance singular.
    if (p.theta < 0.0) {
        if (p.alpha_t < 1.0) append_inside(points, near_lower_end, lower, upper);
        if (p.beta_t < 1.0) append_inside(points, 1.0 + p.theta, lower, upper);
    } else if (p.theta > 0.0) {
        if (p.beta_t < 1.0) append_inside(points, near_upper_start, lower, upper);
        if (p.alpha_t < 1.0) append_inside(points, p.theta, lower, upper);
    }
    sort_breakpoints(points);

    for (std::size_t k = 1; k < points.size(); ++k) {
        const double left = points[k - 1], right = points[k];
        const double mid = (right + left) * 0.5;
        const double r_left = 1.0 - left, r_right = 1.0 - right;
        double lo = left, hi = right;
        if (p.theta < 0.0 && p.alpha_t < 1.0 && mid <= near_lower_end) {
            p.variable = near_lower;
            lo = std::pow(left - lower, p.alpha_t);
            hi = std::pow(right - lower, p.alpha_t);
        } else if (p.theta > 0.0 && p.beta_t < 1.0 && mid >= near_upper_start) {
            p.variable = near_upper;
            lo = right == upper ? 0.0 : std::pow(std::max(0.0, r_right - p.theta), p.beta_t);
            hi = std::pow(r_left - p.theta, p.beta_t);
        } else if (mid <= split) {
            p.power = p.theta == 0.0 && left == 0.0 ? std::min(p.alpha_c, p.alpha_t) : p.alpha_c;
            if (left > 0.0 && right > 2.0 * left) {
                p.variable = lower_log;
                lo = std::log(left);
                hi = std::log(right);
            } else if (p.power < 1.0) {
                p.variable = lower_power;
                lo = std::pow(left, p.power);
                hi = std::pow(right, p.power);
            } else {
                p.variable = rate;
            }
        } else {
            p.power = p.theta == 0.0 && right == 1.0 ? std::min(p.beta_c, p.beta_t) : p.beta_c;
            if (r_right > 0.0 && r_left > 2.0 * r_right) {
                p.variable = upper_log;
                lo = std::log(r_right);
                hi = std::log(r_left);
            } else if (p.power < 1.0) {
                p.variable = upper_power;
                lo = std::pow(r_right, p.power);
                hi = std::pow(r_left, p.power);
            } else {
                p.variable = rest;
            }
        }
        total += integrate_segment(betadiff_integrand, &p, lo, hi, accuracy);
    }
    return total;
}

}  // namespace

// Near an end the distribution function is x^a / (a B(a, b)), or
// (1 - x)^b / (b B(a, b)) from the other end.
double beta_quantile(double p, double a, double b) {
    const double lbeta_ab = Rf_lbeta(a, b);
    if ((std::log(p) + std::log(a) + lbeta_ab) / a < -700.0) return 0.0;
    if ((std::log1p(-p) + std::log(b) + lbeta_ab) / b < -30.0) return 1.0;
    return Rf_qbeta(p, a, b, 1, 0);
}

double betadiff_upper_total(double theta, double alpha_t, double beta_t, double alpha_c,
                            double beta_c, std::vector<double>& points,
                            element_accuracy& accuracy) {
    betadiff_params p = {};
    p.theta = theta;
    p.alpha_t = alpha_t;
    p.beta_t = beta_t;
    p.alpha_c = alpha_c;
    p.beta_c = beta_c;
    return betadiff_total(p, points, accuracy);
}

Rcpp::NumericVector cpp_pbetadiff_upper(Rcpp::NumericVector theta, Rcpp::NumericVector alpha_t,
                                        Rcpp::NumericVector beta_t, Rcpp::NumericVector alpha_c,
                                        Rcpp::NumericVector beta_c) {
    std::vector<double> points;
    points.reserve(12);
    return integrate_by_element(theta.size(), [&](R_xlen_t i, element_accuracy& accuracy) {
        // Read in argument order, so that warnings of short arguments come in that order.
        const double theta_i = at(theta, i);
        const double alpha_t_i = at(alpha_t, i);
        const double beta_t_i = at(beta_t, i);
        const double alpha_c_i = at(alpha_c, i);
        const double beta_c_i = at(beta_c, i);
        return betadiff_upper_total(theta_i, alpha_t_i, beta_t_i, alpha_c_i, beta_c_i, points,
                                    accuracy);
    });
}

}  // namespace corvantelis
