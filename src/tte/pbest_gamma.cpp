// P(arm k has the smallest hazard) for K independent gamma posteriors
// lambda_j ~ Gamma(shape_j, rate_j):
//   integral over (0, inf) of f_k(x) prod_{j != k} P(lambda_j > x) dx,
// or, where the largest value is best, the same with P(lambda_j < x). The
// range ends where arm k's upper tail falls to 1e-16.
//
// A vague prior with no events gives a shape near 0.001: half the mass of
// such a hazard lies below 1e-300, spread evenly over the logarithm. Near 0
// the integrand behaves as x^(shape_k - 1) times factors 1 - c x^shape_j
// (smallest best) or as x^(S - 1), S the sum of all shapes (largest best).
// So the first segments are integrated in t = x^P, P the least shape or S,
// when P is below 1; long segments away from 0 in log(x), in which every
// power of x is smooth. Distribution functions of hazards below any double
// come from their leading term.
#include "tte/pbest_gamma.h"

#include <algorithm>
#include <cmath>

#include "registration/routines.h"

namespace corvantelis {

namespace {

enum gamma_variable {
    hazard = 0,      // x itself
    power = 1,       // t = x^P
    log_hazard = 2,  // s = log(x)
};

const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

// Below this rate * x the lower tail is the leading term of its series.
const double tiny_hazard = 1e-280;

}  // namespace

bool gamma_arms::load(const Rcpp::NumericMatrix& shape, const Rcpp::NumericMatrix& rate,
                      int row) {
    const int count = shape.ncol();
    shape_.resize(count);
    rate_.resize(count);
    for (int k = 0; k < count; ++k) {
        shape_[k] = at(shape, row, k);
        rate_[k] = at(rate, row, k);
    }
    return prepare();
}

bool gamma_arms::load(const double* shape, const double* rate, int count) {
    shape_.assign(shape, shape + count);
    rate_.assign(rate, rate + count);
    return prepare();
}

bool gamma_arms::prepare() {
    const int count = this->count();
    for (int k = 0; k < count; ++k)
        if (!(shape_[k] > 0.0 && shape_[k] < R_PosInf && rate_[k] > 0.0 && rate_[k] < R_PosInf))
            return false;
    log_rate_.resize(count);
    log_norm_.resize(count);
    lgamma_next_.resize(count);
    quantiles_.resize(3 * count);
    far_upper_.resize(count);
    double least = R_PosInf, sum = 0.0;
    for (int k = 0; k < count; ++k) {
        least = std::min(least, shape_[k]);
        sum += shape_[k];
    }
    power_ = lower_is_better_ ? least : sum;
    auto distributions = [&] {
        for (int k = 0; k < count; ++k) {
            const double scale = 1.0 / rate_[k];
            log_rate_[k] = std::log(rate_[k]);
            log_norm_[k] = shape_[k] * log_rate_[k] - Rf_lgammafn(shape_[k]);
            lgamma_next_[k] = Rf_lgammafn(shape_[k] + 1.0);
            for (int g = 0; g < 3; ++g)
                quantiles_[3 * k + g] = Rf_qgamma(grid_levels[g], shape_[k], scale, 1, 0);
            far_upper_[k] = Rf_qgamma(1e-16, shape_[k], scale, 0, 0);
        }
    };
    guard_host_math(distributions);
    return true;
}

void gamma_arms::segments(int k, pbest_scratch& scratch) const {
    std::vector<double>& points = scratch.points;
    // Past arm k's far upper tail its density holds no mass doubles show.
    double upper = far_upper_[k];
    if (!(upper > 0.0 && upper < R_PosInf)) upper = quantiles_[3 * k + 2];
    points.assign({0.0, upper});
    for (double q : quantiles_) append_inside(points, q, 0.0, upper);
    // Where a small power's variable hands over to the logarithm: each arm's
    // scale, beyond which its density falls exponentially.
    if (power_ < 1.0)
        for (double r : rate_) append_inside(points, 1.0 / r, 0.0, upper);
    sort_breakpoints(points);
    scratch.segments.clear();
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double a = points[i - 1], b = points[i];
        pbest_segment s = {hazard, a, b, 0.0};
        if (a > 0.0 && b > 2.0 * a) {
            s = {log_hazard, std::log(a), std::log(b), 0.0};
        } else if (power_ < 1.0) {
            s = {power, std::pow(a, power_), std::pow(b, power_), 0.0};
        }
        scratch.segments.push_back(s);
    }
}

bool gamma_arms::locate(int, const pbest_segment& segment, double v, point& at,
                        double& log_jacobian) const {
    switch (segment.variable) {
        case power:
            // A power variable at 0, an end the quadrature never reaches,
            // holds no mass.
            if (v <= 0.0) return false;
            at.log_x = std::log(v) / power_;
            at.x = std::exp(at.log_x);
            log_jacobian = at.log_x - std::log(power_ * v);
            return true;
        case log_hazard:
            at.log_x = v;
            at.x = std::exp(v);
            log_jacobian = v;
            return true;
        default:
            at.x = v;
            at.log_x = std::log(v);
            log_jacobian = 0.0;
            return true;
    }
}

// R's density keeps its digits for large shapes, where the power, the
// exponential and the gamma function cancel to many digits; the logarithm
// serves below any double.
double gamma_arms::log_density(int k, const point& at) const {
    const double a = shape_[k];
    if (rate_[k] * at.x >= tiny_hazard) return Rf_dgamma(at.x, a, 1.0 / rate_[k], 1);
    return log_norm_[k] + (a == 1.0 ? 0.0 : (a - 1.0) * at.log_x) - rate_[k] * at.x;
}

// log P(lambda_j > x) where the smallest is best, log P(lambda_j < x) where
// the largest is; from the leading term x^shape rate^shape / Gamma(shape + 1)
// of the lower tail where rate * x is below any double.
double gamma_arms::log_worse(int j, const point& at) const {
    const double y = rate_[j] * at.x;
    if (y < tiny_hazard) {
        const double log_lower = shape_[j] * (log_rate_[j] + at.log_x) - lgamma_next_[j];
        return lower_is_better_ ? std::log1p(-std::exp(log_lower)) : log_lower;
    }
    return Rf_pgamma(y, shape_[j], 1.0, lower_is_better_ ? 0 : 1, 1);
}

Rcpp::NumericMatrix cpp_pbest_gamma(Rcpp::NumericMatrix shape, Rcpp::NumericMatrix rate,
                                    int lower_is_better) {
    check_arm_matrices(shape, "shape", rate, "rate");
    gamma_arms arms(lower_is_better != 0);
    return pbest_by_row(shape.nrow(), shape.ncol(), arms,
                        [&](int row) { return arms.load(shape, rate, row); });
}

}  // namespace corvantelis
