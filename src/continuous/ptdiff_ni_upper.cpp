// P(X_t - X_c > theta) for independent location-scale t variables by
// adaptive quadrature. The variable with the smaller scale is integrated
// out: the difference exceeds theta with probability
//   integral of dt(x, df_density) * P(T <= or > shift + slope * x) dx
// over the real line, cut at breakpoints around where the tail factor turns.
// When that turn lies far out in the density's tail (a threshold many
// scales away, heavy tails), the density changes on the scale of the turn's
// distance while the tail factor turns within 1/slope of it: between them
// the segments are integrated in the logarithm of the distance to whichever
// is nearer, so that neither the turn nor the density's power law hides
// between the quadrature's nodes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common/quadrature.h"

namespace corvantelis {

namespace {

enum ptdiff_transform {
    no_transform = 0,
    log_positive = 1,  // x = e^y on a long positive segment
    log_negative = 2,  // x = -e^y on a long negative segment
    reciprocal = 3,    // x = anchor / y, y in (0, 1]: the tail beyond anchor
    below_turn = 4,    // x = turn - e^y, approaching the turn from below
    above_turn = 5     // x = turn + e^y, leaving the turn upwards
};

struct ptdiff_params {
    double shift;
    double slope;
    double df_density;
    double df_tail;
    int lower_tail;
    int transform;
    double anchor;
    double turn;  // -shift / slope: where the tail factor is 1/2
};

// Density (on the log scale, with the log Jacobian of the change of
// variable) times the tail probability, for a batch of points. Combining on
// the log scale keeps far tails finite until the one exponentiation.
void ptdiff_integrand(double* y, int n, void* ex) {
    const ptdiff_params& p = *static_cast<const ptdiff_params*>(ex);
    for (int k = 0; k < n; ++k) {
        double x, log_jacobian;
        switch (p.transform) {
        case log_positive:
            x = std::exp(y[k]);
            log_jacobian = y[k];
            break;
        case log_negative:
            x = -std::exp(y[k]);
            log_jacobian = y[k];
            break;
        case reciprocal:
            x = p.anchor / y[k];
            log_jacobian = std::log(std::fabs(p.anchor)) - 2.0 * std::log(y[k]);
            break;
        case below_turn:
            x = p.turn - std::exp(y[k]);
            log_jacobian = y[k];
            break;
        case above_turn:
            x = p.turn + std::exp(y[k]);
            log_jacobian = y[k];
            break;
        default:
            x = y[k];
            log_jacobian = 0.0;
        }
        const double log_weight = Rf_dt(x, p.df_density, 1) + log_jacobian;
        y[k] = std::fabs(log_weight) <= DBL_MAX
                   ? std::exp(log_weight) * Rf_pt(x * p.slope + p.shift, p.df_tail, p.lower_tail, 0)
                   : 0.0;
    }
}

bool is_finite(double x) { return std::fabs(x) <= DBL_MAX; }

// One element's probability before clamping.
double ptdiff_total(ptdiff_params& p, std::vector<double>& points, element_accuracy& accuracy) {
    // The density bends around -1, 0 and 1; the tail factor turns where its
    // argument shift + slope * x crosses -1, 0 and 1, that is at c and
    // c -+ 1/slope with c = -shift/slope. The mirror points around -c are
    // added too. Infinite points (slope 0) are left out.
    points.assign({-1.0, 0.0, 1.0});
    const double c = (-p.shift) / p.slope;
    const double centres[2] = {c, -c};
    const double offsets[3] = {0.0, -1.0 / p.slope, 1.0 / p.slope};
    for (double w : centres)
        for (double d : offsets)
            if (is_finite(w + d)) points.push_back(w + d);
    // A turn more than two of its widths 1/slope away (slope <= 1, so also
    // more than two density scales): the density's and the turn's regions
    // meet at half and at twice its distance.
    const bool far_turn = std::fabs(c) * p.slope > 2.0 && is_finite(2.0 * c);
    p.turn = c;
    if (far_turn) {
        points.push_back(0.5 * c);
        points.push_back(2.0 * c);
    }
    sort_breakpoints(points);
    const double turn_width = 1.0 / p.slope;
    const double turn_lo = std::min(0.5 * c, 2.0 * c), turn_hi = std::max(0.5 * c, 2.0 * c);

    double total = 0.0;
    p.transform = reciprocal;
    p.anchor = points.back();
    total += integrate_segment(ptdiff_integrand, &p, 0.0, 1.0, accuracy);
    p.anchor = points.front();
    total += integrate_segment(ptdiff_integrand, &p, 0.0, 1.0, accuracy);

    for (std::size_t j = 1; j < points.size(); ++j) {
        const double a = points[j - 1], b = points[j];
        double lo = a, hi = b;
        p.transform = no_transform;
        const bool near_turn = far_turn && a >= turn_lo && b <= turn_hi;
        if (near_turn && b <= c - turn_width) {
            p.transform = below_turn;
            lo = std::log(c - b);
            hi = std::log(c - a);
        } else if (near_turn && a >= c + turn_width) {
            p.transform = above_turn;
            lo = std::log(a - c);
            hi = std::log(b - c);
        } else if (a >= 1.0 && b > 2.0 * a) {
            p.transform = log_positive;
            lo = std::log(a);
            hi = std::log(b);
        } else if (b <= -1.0 && a < 2.0 * b) {
            p.transform = log_negative;
            lo = std::log(-b);
            hi = std::log(-a);
        }
        total += integrate_segment(ptdiff_integrand, &p, lo, hi, accuracy);
    }
    return total;
}

}  // namespace

Rcpp::NumericVector cpp_ptdiff_ni_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c) {
    std::vector<double> points;
    points.reserve(11);
    return integrate_by_element(theta.size(), [&](R_xlen_t i, element_accuracy& accuracy) {
        const double th = at(theta, i);
        const double mt = at(mu_t, i);
        const double st = at(sigma_t, i);
        const double nt = at(nu_t, i);
        const double mc = at(mu_c, i);
        const double sc = at(sigma_c, i);
        const double nc = at(nu_c, i);
        ptdiff_params p = {};
        if (sc <= st) {
            // Integrate over T_c: X_t - X_c > theta <=> T_t > shift + slope T_c.
            p.shift = ((mc + th) - mt) / st;
            p.slope = sc / st;
            p.df_density = nc;
            p.df_tail = nt;
            p.lower_tail = 0;
        } else {
            // Integrate over T_t (also for a NaN scale): T_c < shift + slope T_t.
            p.shift = ((mt - mc) - th) / sc;
            p.slope = st / sc;
            p.df_density = nt;
            p.df_tail = nc;
            p.lower_tail = 1;
        }
        return ptdiff_total(p, points, accuracy);
    });
}

}  // namespace corvantelis
