// The decision boundary of a set of criteria on response rates, in one call.
//
// Each criterion k asks P(pi_t - pi_c > theta_k) >= level_k (an upper tail)
// or P(pi_t - pi_c < theta_k) >= level_k (a lower tail, computed as the upper
// tail of pi_c - pi_t > -theta_k), under the beta posteriors of x_t
// responders among n_t treated patients and x_c among n_c controls:
//   pi_t ~ Beta(a_t + x_t, (b_t + n_t) - x_t), pi_c ~ Beta(a_c + x_c, (b_c + n_c) - x_c).
// The set holds when all its criteria hold. For a fixed control count it
// holds on an interval of treatment counts reaching n_t (`up`, the smallest
// such count is critical) or reaching 0 (otherwise, the largest is
// critical); n_t + 1 or -1 when it never holds. As the control count grows
// both critical counts never decrease.
//
// So the boundary over consecutive control counts is walked: each count
// starts where the previous one ended (or inside a bracket [lo, hi] known
// from elsewhere, tried first at hi - 1, then bisected), and a first
// control count above 0 without a bracket is found by bisection over
// 0 .. n_t. At each treatment count the criteria are tried in turn until
// one fails, the one that failed last first: along a walk the same one
// usually binds. Along a whole walk this is about n_t + n_c + 2 evaluations
// of the beta difference, plus one per further criterion where the set
// holds.
//
// A single-arm set (a fixed control rate ref_c) compares the treatment
// posterior with ref_c + theta_k by the beta distribution function; it is
// evaluated at every treatment count, its critical count being the
// smallest (largest) at which all criteria hold.
//
// The probabilities are those of cpp_pbetadiff_upper (the same integration
// of the same arguments, clamped to [0, 1]) and of R's pbeta, so the
// boundary is the one that R code evaluating the criteria point by point
// finds along the same walk. The result carries the attribute "probes", a
// matrix with one row per probability evaluated (treatment count, control
// count, criterion, 1-based), which tells what the walk cost.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "binary/betadiff.h"
#include "common/host.h"

namespace corvantelis {

namespace {

struct boundary_walk {
    const Rcpp::NumericVector& theta;
    const Rcpp::IntegerVector& upper;
    const Rcpp::NumericVector& level;
    double a_t, b_t, a_c, b_c;
    int n_t, n_c;
    std::vector<int> order;  // criteria in the order they are tried
    std::vector<double> points;
    double max_abserr;
    int max_ier;
    long long nan_count;
    poll_meter meter;
    std::vector<int> probe_x_t, probe_x_c, probe_criterion;
};

// P(criterion k's event) at (x_t, x_c), clamped as cpp_pbetadiff_upper
// stores it.
double criterion_probability(boundary_walk& w, int k, int x_t, int x_c) {
    const double alpha_t = w.a_t + x_t;
    const double beta_t = (w.b_t + w.n_t) - x_t;
    const double alpha_c = w.a_c + x_c;
    const double beta_c = (w.b_c + w.n_c) - x_c;
    const double theta = at(w.theta, k);
    element_accuracy accuracy = {0.0, 0, 0};
    const double total = at(w.upper, k) != 0
                             ? betadiff_upper_total(theta, alpha_t, beta_t, alpha_c, beta_c,
                                                    w.points, accuracy)
                             : betadiff_upper_total(-theta, alpha_c, beta_c, alpha_t, beta_t,
                                                    w.points, accuracy);
    if (std::isnan(total)) ++w.nan_count;
    if (accuracy.abserr > w.max_abserr) w.max_abserr = accuracy.abserr;
    if (accuracy.ier > w.max_ier) w.max_ier = accuracy.ier;
    w.probe_x_t.push_back(x_t);
    w.probe_x_c.push_back(x_c);
    w.probe_criterion.push_back(k + 1);
    add_work(w.meter, accuracy.evaluations);
    return clamp_probability(total);
}

// Whether all criteria hold at (x_t, x_c). The first that fails is moved
// to the front of the order.
bool set_holds(boundary_walk& w, int x_t, int x_c) {
    for (std::size_t j = 0; j < w.order.size(); ++j) {
        const int k = w.order[j];
        if (!(criterion_probability(w, k, x_t, x_c) >= at(w.level, k))) {
            std::rotate(w.order.begin(), w.order.begin() + j, w.order.begin() + j + 1);
            return false;
        }
    }
    return true;
}

// Integer division rounding down, as R's %/% (the sums here are never
// negative, but the walk should not depend on it).
int floor_half(int sum) { return sum >= 0 ? sum / 2 : -((1 - sum) / 2); }

// The critical count at x_c when nothing bounds it: bisection over 0 .. n_t,
// keeping a count where the set holds (`yes`) and one where it does not.
int bisect_boundary(boundary_walk& w, bool up, int x_c) {
    int yes = up ? w.n_t + 1 : -1;
    int no = up ? -1 : w.n_t + 1;
    while (std::abs(yes - no) > 1) {
        const int mid = floor_half(yes + no);
        if (set_holds(w, mid, x_c)) yes = mid; else no = mid;
    }
    return yes;
}

// The critical count at x_c, walking up from a count x that does not lie
// above it.
int walk_up(boundary_walk& w, bool up, int x, int x_c) {
    if (up) {
        while (x <= w.n_t && !set_holds(w, x, x_c)) ++x;
    } else {
        while (x < w.n_t && set_holds(w, x + 1, x_c)) ++x;
    }
    return x;
}

// The critical count in the bracket [lo, hi], probed first at `probe`
// (when inside it), then by bisection.
int solve_bracket(boundary_walk& w, bool up, int lo, int hi, int probe, int x_c) {
    while (lo < hi) {
        if (probe != NA_INTEGER && probe >= lo && probe < hi) {
            if (up) {
                if (set_holds(w, probe, x_c)) hi = probe; else lo = probe + 1;
            } else {
                if (set_holds(w, probe + 1, x_c)) lo = probe + 1; else hi = probe;
            }
            probe = NA_INTEGER;
            continue;
        }
        if (up) {
            const int mid = floor_half(lo + hi);
            if (set_holds(w, mid, x_c)) hi = mid; else lo = mid + 1;
        } else {
            const int mid = floor_half(lo + hi + 1);
            if (set_holds(w, mid, x_c)) lo = mid; else hi = mid - 1;
        }
    }
    return lo;
}

// Every treatment count of a single-arm set, against the fixed control rate.
double single_arm_boundary(boundary_walk& w, bool up, double ref_c) {
    const R_xlen_t n_criteria = w.theta.size();
    int bound = up ? w.n_t + 1 : -1;
    auto evaluate = [&] {
        for (int x = 0; x <= w.n_t; ++x) {
            bool held = true;
            for (R_xlen_t k = 0; k < n_criteria && held; ++k) {
                const double p = Rf_pbeta(ref_c + at(w.theta, k), w.a_t + x, (w.b_t + w.n_t) - x,
                                          at(w.upper, k) != 0 ? 0 : 1, 0);
                w.probe_x_t.push_back(x);
                w.probe_x_c.push_back(NA_INTEGER);
                w.probe_criterion.push_back(static_cast<int>(k) + 1);
                held = p >= at(w.level, k);
            }
            if (held && (up ? x < bound : x > bound)) bound = x;
        }
    };
    guard_host_math(evaluate);
    return bound;
}

Rcpp::NumericMatrix probe_matrix(const boundary_walk& w) {
    const int n = static_cast<int>(w.probe_x_t.size());
    Rcpp::NumericMatrix probes = zero_matrix(n, 3);
    for (int i = 0; i < n; ++i) {
        put(probes, i, 0, w.probe_x_t[i]);
        put(probes, i, 1, w.probe_x_c[i] == NA_INTEGER ? NA_REAL : w.probe_x_c[i]);
        put(probes, i, 2, w.probe_criterion[i]);
    }
    return probes;
}

}  // namespace

Rcpp::NumericVector cpp_betadiff_boundary(Rcpp::NumericVector theta, Rcpp::IntegerVector upper,
                                          Rcpp::NumericVector level, Rcpp::NumericVector prior,
                                          int n_t, int n_c, Rcpp::IntegerVector x_c,
                                          Rcpp::IntegerVector bracket_lo,
                                          Rcpp::IntegerVector bracket_hi, int up,
                                          Rcpp::NumericVector ref_c) {
    // Counts past this would make the walk's arithmetic overflow long
    // before they made sense; NA arrives as the smallest int.
    const int most_patients = 100000000;
    if (n_t < 0 || n_c < 0 || n_t > most_patients || n_c > most_patients)
        throw std::invalid_argument("n_t and n_c must be counts from 0 to 1e8.");
    boundary_walk w = {theta, upper, level, at(prior, 0), at(prior, 1), at(prior, 2),
                       at(prior, 3), n_t, n_c, {}, {}, 0.0, 0, 0, {}, {}, {}, {}};
    for (R_xlen_t k = 0; k < theta.size(); ++k) w.order.push_back(static_cast<int>(k));
    w.points.reserve(12);
    const bool rising = up != 0;

    Rcpp::NumericVector bound;
    if (ref_c.size() > 0) {
        bound = zero_vector(1);
        put(bound, 0, single_arm_boundary(w, rising, at(ref_c, 0)));
    } else {
        const R_xlen_t n = x_c.size();
        bound = zero_vector(n);
        const int lowest = rising ? 0 : -1;
        const int highest = rising ? n_t + 1 : n_t;
        int previous = lowest;
        for (R_xlen_t i = 0; i < n; ++i) {
            const int count = at(x_c, i);
            const int lower = at(bracket_lo, i);
            int bracket_top = at(bracket_hi, i);
            int lo = std::max(lowest, i > 0 ? previous : lowest);
            if (lower != NA_INTEGER) lo = std::max(lo, lower);
            const int hi = bracket_top == NA_INTEGER ? highest : std::min(highest, bracket_top);
            // Rounding in the probabilities could in principle cross the
            // bracket: then walk instead.
            if (lo > hi) bracket_top = NA_INTEGER;
            int critical;
            if (i == 0 && lower == NA_INTEGER && bracket_top == NA_INTEGER && count > 0) {
                critical = bisect_boundary(w, rising, count);
            } else if (bracket_top == NA_INTEGER) {
                critical = walk_up(w, rising, lo, count);
            } else {
                critical = solve_bracket(w, rising, lo, hi, bracket_top - 1, count);
            }
            put(bound, i, critical);
            previous = critical;
        }
    }
    warn_if_inaccurate(w.max_abserr, w.max_ier);
    if (w.nan_count > 0)
        warn_host("%s probabilities along the decision boundary were not numbers (NaN) and "
                  "were taken as 0.",
                  w.nan_count);
    bound.attr("probes") = probe_matrix(w);
    return bound;
}

}  // namespace corvantelis
