// P(arm k has the largest response rate) for K independent beta posteriors
// pi_j ~ Beta(alpha_j, beta_j):
//   integral over (0, 1) of f_k(x) prod_{j != k} P(pi_j < x) dx.
//
// Near x = 0 the integrand behaves as x^(A - 1), A the sum of all alphas
// (the density x^(alpha_k - 1) times x^alpha_j from each other arm); near
// x = 1 as r^(beta_k - 1) times factors 1 - c r^beta_j, r = 1 - x. A vague
// prior with no responders (or no non-responders) gives shapes near 0.005,
// whose mass lies closer to 0 (or 1) than doubles resolve. So, as for the
// beta difference, each segment is integrated in a variable that keeps its
// rates' digits and flattens the singular factors:
// - left of 1/2 the rate x, right of it the distance r;
// - at 0, A below 1: t = x^A; at 1, a beta below 1: t = r^B, B the least
//   beta of all arms (so that every factor 1 - c r^beta_j is smooth in t);
// - long segments away from the ends: the logarithm of x or of r.
// Each arm's distribution function is computed from whichever of x and r is
// small, and from its leading term once that is below any double.
#include "binary/pbest_beta.h"

#include <algorithm>
#include <cmath>

#include "binary/betadiff.h"
#include "registration/routines.h"

namespace corvantelis {

namespace {

enum beta_variable {
    rate = 0,         // x itself, left of 1/2
    rest = 1,         // r = 1 - x, right of 1/2
    lower_power = 2,  // t = x^A
    upper_power = 3,  // t = r^B
    lower_log = 4,    // s = log(x)
    upper_log = 5     // s = log(r)
};

// The quantile levels at which every arm places breakpoints: the far lower
// tail, the median, the far upper tail.
const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

// Below this a rate is taken from its logarithm: its incomplete beta
// function is then the leading term of its series to the last digit.
const double tiny_rate = 1e-280;

// (a - 1) log(y), 0 for a = 1 also where y is 0.
double power_term(double a, double log_y) { return a == 1.0 ? 0.0 : (a - 1.0) * log_y; }

}  // namespace

bool beta_arms::load(const Rcpp::NumericMatrix& alpha, const Rcpp::NumericMatrix& beta,
                     int row) {
    const int count = alpha.ncol();
    alpha_.resize(count);
    beta_.resize(count);
    for (int k = 0; k < count; ++k) {
        alpha_[k] = at(alpha, row, k);
        beta_[k] = at(beta, row, k);
    }
    return prepare();
}

bool beta_arms::load(const double* alpha, const double* beta, int count) {
    alpha_.assign(alpha, alpha + count);
    beta_.assign(beta, beta + count);
    return prepare();
}

bool beta_arms::prepare() {
    const int count = this->count();
    for (int k = 0; k < count; ++k)
        if (!(alpha_[k] > 0.0 && alpha_[k] < R_PosInf && beta_[k] > 0.0 && beta_[k] < R_PosInf))
            return false;
    lbeta_.resize(count);
    quantiles_.resize(3 * count);
    lower_power_ = 0.0;
    upper_power_ = R_PosInf;
    for (int k = 0; k < count; ++k) {
        lower_power_ += alpha_[k];
        upper_power_ = std::min(upper_power_, beta_[k]);
    }
    auto distributions = [&] {
        for (int k = 0; k < count; ++k) {
            lbeta_[k] = Rf_lbeta(alpha_[k], beta_[k]);
            for (int g = 0; g < 3; ++g)
                quantiles_[3 * k + g] = beta_quantile(grid_levels[g], alpha_[k], beta_[k]);
        }
    };
    guard_host_math(distributions);
    return true;
}

void beta_arms::segments(int, pbest_scratch& scratch) const {
    std::vector<double>& points = scratch.points;
    points.assign({0.0, 0.5, 1.0});
    for (double q : quantiles_) append_inside(points, q, 0.0, 1.0);
    sort_breakpoints(points);
    scratch.segments.clear();
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double left = points[i - 1], right = points[i];
        const double r_left = 1.0 - left, r_right = 1.0 - right;
        pbest_segment s = {rate, left, right, 0.0};
        if (right <= 0.5) {
            if (left > 0.0 && right > 2.0 * left) {
                s = {lower_log, std::log(left), std::log(right), 0.0};
            } else if (lower_power_ < 1.0) {
                s = {lower_power, std::pow(left, lower_power_), std::pow(right, lower_power_),
                     0.0};
            }
        } else {
            s = {rest, r_right, r_left, 0.0};
            if (r_right > 0.0 && r_left > 2.0 * r_right) {
                s = {upper_log, std::log(r_right), std::log(r_left), 0.0};
            } else if (upper_power_ < 1.0) {
                s = {upper_power, std::pow(r_right, upper_power_), std::pow(r_left, upper_power_),
                     0.0};
            }
        }
        scratch.segments.push_back(s);
    }
}

bool beta_arms::locate(int, const pbest_segment& segment, double v, point& at,
                       double& log_jacobian) const {
    log_jacobian = 0.0;
    switch (segment.variable) {
        case rest:
            at.r = v;
            at.x = 1.0 - v;
            at.log_r = std::log(v);
            at.log_x = std::log1p(-v);
            return true;
        case lower_power:
            // A power variable at 0, an end the quadrature never reaches,
            // holds no mass.
            if (v <= 0.0) return false;
            at.log_x = std::log(v) / lower_power_;
            at.x = std::exp(at.log_x);
            at.r = 1.0 - at.x;
            at.log_r = std::log1p(-at.x);
            log_jacobian = at.log_x - std::log(lower_power_ * v);
            return true;
        case upper_power:
            if (v <= 0.0) return false;
            at.log_r = std::log(v) / upper_power_;
            at.r = std::exp(at.log_r);
            at.x = 1.0 - at.r;
            at.log_x = std::log1p(-at.r);
            log_jacobian = at.log_r - std::log(upper_power_ * v);
            return true;
        case lower_log:
            at.log_x = v;
            at.x = std::exp(v);
            at.r = 1.0 - at.x;
            at.log_r = std::log1p(-at.x);
            log_jacobian = v;
            return true;
        case upper_log:
            at.log_r = v;
            at.r = std::exp(v);
            at.x = 1.0 - at.r;
            at.log_x = std::log1p(-at.r);
            log_jacobian = v;
            return true;
        default:
            at.x = v;
            at.r = 1.0 - v;
            at.log_x = std::log(v);
            at.log_r = std::log1p(-v);
            return true;
    }
}

// R's density (from x or, mirrored, from r) keeps its digits for large
// shapes, where the powers and the beta function cancel to many digits; the
// logarithms serve below any double.
double beta_arms::log_density(int k, const point& at) const {
    const double a = alpha_[k], b = beta_[k];
    if (at.x <= 0.5 ? at.x >= tiny_rate : at.r >= tiny_rate)
        return at.x <= 0.5 ? Rf_dbeta(at.x, a, b, 1) : Rf_dbeta(at.r, b, a, 1);
    return power_term(a, at.log_x) + power_term(b, at.log_r) - lbeta_[k];
}

// log P(pi_j < x), from x left of 1/2 and from r right of it.
double beta_arms::log_worse(int j, const point& at) const {
    const double a = alpha_[j], b = beta_[j];
    if (at.x <= 0.5) {
        if (at.x < tiny_rate) return a * at.log_x - std::log(a) - lbeta_[j];
        return Rf_pbeta(at.x, a, b, 1, 1);
    }
    if (at.r < tiny_rate) return std::log1p(-std::exp(b * at.log_r - std::log(b) - lbeta_[j]));
    return Rf_pbeta(at.r, b, a, 0, 1);
}

Rcpp::NumericMatrix cpp_pbest_beta(Rcpp::NumericMatrix alpha, Rcpp::NumericMatrix beta) {
    check_arm_matrices(alpha, "alpha", beta, "beta");
    beta_arms arms;
    return pbest_by_row(alpha.nrow(), alpha.ncol(), arms,
                        [&](int row) { return arms.load(alpha, beta, row); });
}

}  // namespace corvantelis
