// P(arm k has the largest mean) for K independent location-scale t
// posteriors X_j = mean_j + scale_j T_j, T_j ~ t(df_j):
//   integral over the real line of f_k(x) prod_{j != k} P(X_j < x) dx,
// integrated in arm k's standard score z = (x - mean_k) / scale_k.
//
// Breakpoints lie at every arm's far tails (quantiles 1e-12 and 1 - 1e-12),
// median and mean -+ scale, and at z = -1, 0, 1. Beyond the outermost ones
// the tails are integrated in y = anchor / z, y in (0, 1], in which a heavy
// tail (df down to 1) is a smooth function; long segments away from the
// centre in log(z) or log(-z), in which the density's and the other arms'
// power laws are smooth.
#include "continuous/pbest_t.h"

#include <algorithm>
#include <cmath>

#include "registration/routines.h"

namespace corvantelis {

namespace {

enum t_variable {
    score = 0,         // z itself
    log_positive = 1,  // z = e^s on a long positive segment
    log_negative = 2,  // z = -e^s on a long negative segment
    reciprocal = 3     // z = anchor / y, y in (0, 1]: the tail beyond anchor
};

const double grid_levels[3] = {1e-12, 0.5, 0.999999999999};

bool is_finite(double x) { return std::fabs(x) < R_PosInf; }

}  // namespace

bool t_arms::load(const Rcpp::NumericMatrix& mean, const Rcpp::NumericMatrix& scale,
                  const Rcpp::NumericMatrix& df, int row) {
    const int count = mean.ncol();
    mean_.resize(count);
    scale_.resize(count);
    df_.resize(count);
    for (int k = 0; k < count; ++k) {
        mean_[k] = at(mean, row, k);
        scale_[k] = at(scale, row, k);
        df_[k] = at(df, row, k);
    }
    return prepare();
}

bool t_arms::load(const double* mean, const double* scale, const double* df, int count) {
    mean_.assign(mean, mean + count);
    scale_.assign(scale, scale + count);
    df_.assign(df, df + count);
    return prepare();
}

bool t_arms::prepare() {
    const int count = this->count();
    for (int k = 0; k < count; ++k)
        if (!(is_finite(mean_[k]) && scale_[k] > 0.0 && scale_[k] < R_PosInf && df_[k] > 0.0))
            return false;
    quantiles_.resize(5 * count);
    shift_.resize(count);
    slope_.resize(count);
    auto distributions = [&] {
        for (int k = 0; k < count; ++k) {
            for (int g = 0; g < 3; ++g)
                quantiles_[5 * k + g] = mean_[k] + scale_[k] * Rf_qt(grid_levels[g], df_[k], 1, 0);
            quantiles_[5 * k + 3] = mean_[k] - scale_[k];
            quantiles_[5 * k + 4] = mean_[k] + scale_[k];
        }
    };
    guard_host_math(distributions);
    return true;
}

void t_arms::segments(int k, pbest_scratch& scratch) const {
    const int count = this->count();
    for (int j = 0; j < count; ++j) {
        shift_[j] = (mean_[k] - mean_[j]) / scale_[j];
        slope_[j] = scale_[k] / scale_[j];
    }
    std::vector<double>& points = scratch.points;
    points.assign({-1.0, 0.0, 1.0});
    for (double q : quantiles_) {
        const double z = (q - mean_[k]) / scale_[k];
        if (is_finite(z)) points.push_back(z);
    }
    sort_breakpoints(points);
    scratch.segments.clear();
    scratch.segments.push_back({reciprocal, 0.0, 1.0, points.front()});
    scratch.segments.push_back({reciprocal, 0.0, 1.0, points.back()});
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double a = points[i - 1], b = points[i];
        pbest_segment s = {score, a, b, 0.0};
        if (a >= 1.0 && b > 2.0 * a) {
            s = {log_positive, std::log(a), std::log(b), 0.0};
        } else if (b <= -1.0 && a < 2.0 * b) {
            s = {log_negative, std::log(-b), std::log(-a), 0.0};
        }
        scratch.segments.push_back(s);
    }
}

bool t_arms::locate(int, const pbest_segment& segment, double v, point& at,
                    double& log_jacobian) const {
    switch (segment.variable) {
        case log_positive:
            at.z = std::exp(v);
            log_jacobian = v;
            return true;
        case log_negative:
            at.z = -std::exp(v);
            log_jacobian = v;
            return true;
        case reciprocal:
            if (v <= 0.0) return false;
            at.z = segment.anchor / v;
            log_jacobian = std::log(std::fabs(segment.anchor)) - 2.0 * std::log(v);
            return is_finite(at.z);
        default:
            at.z = v;
            log_jacobian = 0.0;
            return true;
    }
}

// In the standard score the scale of arm k cancels against the Jacobian.
double t_arms::log_density(int k, const point& at) const { return Rf_dt(at.z, df_[k], 1); }

double t_arms::log_worse(int j, const point& at) const {
    return Rf_pt(shift_[j] + slope_[j] * at.z, df_[j], 1, 1);
}

Rcpp::NumericMatrix cpp_pbest_t(Rcpp::NumericMatrix mean, Rcpp::NumericMatrix scale,
                                Rcpp::NumericMatrix df) {
    check_arm_matrices(mean, "mean", scale, "scale");
    check_arm_matrices(mean, "mean", df, "df");
    t_arms arms;
    return pbest_by_row(mean.nrow(), mean.ncol(), arms,
                        [&](int row) { return arms.load(mean, scale, df, row); });
}

}  // namespace corvantelis
