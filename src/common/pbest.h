// The probability that each of K independent posteriors holds the best value:
//   P(arm k is best) = integral of f_k(x) prod_{j != k} G_j(x) dx,
// f_k the density of arm k and G_j(x) the probability that arm j is worse
// than x: P(X_j < x) where larger is better, P(X_j > x) where smaller is.
// The K probabilities of a row sum to 1 up to the quadrature's error.
//
// The families (beta, location-scale t, gamma) differ only in their density,
// their distribution function and where their mass lies, so the integrand and
// the loop over arms and segments are written once here over an `Arms` class
// that supplies, for one row of parameters:
//   int count() const;                        the number of arms K
//   void segments(int k, pbest_scratch&) const;
//       the segments of integration for arm k, each in a variable of its own
//       (breakpoints at the arms' quantiles, changes of variable where a
//       factor is singular);
//   bool locate(int k, const pbest_segment&, double v, point&, double& log_jacobian) const;
//       the point of value v of a segment's variable (false where it holds
//       no mass);
//   double log_density(int k, const point&) const;
//   double log_worse(int j, const point&) const;   log G_j
// The product is summed on the log scale, so that a factor that underflows
// alone does not turn a finite product into 0 times infinity.
//
// These functions are also the entry point for compiled code that needs the
// probabilities of one row (a multi-arm simulator at each look, say): build
// the family's Arms object and call pbest_row_totals().
#ifndef CORVANTELIS_COMMON_PBEST_H
#define CORVANTELIS_COMMON_PBEST_H

#include <cmath>
#include <limits>
#include <vector>

#include "common/quadrature.h"

namespace corvantelis {

// One segment of integration: its variable (the family's code), its range
// in that variable, and a point the variable is anchored at (a tail's
// breakpoint, for variables that reach out to infinity).
struct pbest_segment {
    int variable;
    double lo;
    double hi;
    double anchor;
};

// Scratch memory of a row, reused over rows.
struct pbest_scratch {
    std::vector<double> points;
    std::vector<pbest_segment> segments;
};

namespace pbest_detail {

template <typename Arms>
struct job {
    const Arms* arms;
    int arm;
    const pbest_segment* segment;
};

// f_k times the product of the other arms' G_j (times the Jacobian of the
// segment's variable), for a batch of points.
template <typename Arms>
void integrand(double* v, int n, void* ex) {
    const job<Arms>& w = *static_cast<const job<Arms>*>(ex);
    const Arms& arms = *w.arms;
    const int count = arms.count();
    for (int i = 0; i < n; ++i) {
        typename Arms::point point;
        double log_value = 0.0;
        if (!arms.locate(w.arm, *w.segment, v[i], point, log_value)) {
            v[i] = 0.0;
            continue;
        }
        log_value += arms.log_density(w.arm, point);
        for (int j = 0; j < count && log_value > -std::numeric_limits<double>::infinity(); ++j)
            if (j != w.arm) log_value += arms.log_worse(j, point);
        // NaN stays NaN (it reports a failure), -Inf is 0.
        v[i] = std::exp(log_value);
    }
}

}  // namespace pbest_detail

// The K probabilities of one row before clamping, into total[0..K-1]; each
// arm's integrations report to accuracy[k].
template <typename Arms>
void pbest_row_totals(const Arms& arms, pbest_scratch& scratch, double* total,
                      element_accuracy* accuracy) {
    for (int k = 0; k < arms.count(); ++k) {
        arms.segments(k, scratch);
        total[k] = 0.0;
        for (const pbest_segment& segment : scratch.segments) {
            pbest_detail::job<Arms> w = {&arms, k, &segment};
            total[k] += integrate_segment(pbest_detail::integrand<Arms>, &w, segment.lo,
                                          segment.hi, accuracy[k]);
        }
    }
}

// The routines' loop over the rows of a scenarios x arms parameter layout:
// `load(r)` fills `arms` with row r's parameters (their R distribution
// values computed) and says whether they are valid. A valid row's
// probabilities are clamped to [0, 1]; an invalid one (NA, out of range)
// gives a row of NA. Interrupts, accuracy and NaN warnings are handled per
// element (row, arm) as in every integrating routine.
template <typename Arms, typename Load>
Rcpp::NumericMatrix pbest_by_row(int rows, int count, Arms& arms, Load load) {
    pbest_scratch scratch;
    std::vector<double> total(count > 0 ? count : 0, 0.0);
    std::vector<element_accuracy> row_accuracy(total.size());
    std::vector<char> valid(rows > 0 ? rows : 0, 0);
    const R_xlen_t elements = static_cast<R_xlen_t>(rows) * count;
    Rcpp::NumericVector flat = integrate_by_element(
        elements, [&](R_xlen_t i, element_accuracy& accuracy) {
            const int row = static_cast<int>(i / count), arm = static_cast<int>(i % count);
            if (arm == 0) {
                valid[row] = load(row);
                for (int k = 0; k < count; ++k) row_accuracy[k] = {0.0, 0, 0};
                if (valid[row]) pbest_row_totals(arms, scratch, total.data(), row_accuracy.data());
            }
            if (!valid[row]) return 0.0;
            accuracy = row_accuracy[arm];
            return total[arm];
        });
    Rcpp::NumericMatrix result = zero_matrix(rows, count);
    for (int row = 0; row < rows; ++row)
        for (int k = 0; k < count; ++k)
            put(result, row, k,
                valid[row] ? at(flat, static_cast<R_xlen_t>(row) * count + k) : NA_REAL);
    return result;
}

// Every parameter matrix of a call has the same rows (scenarios) and columns
// (arms); a mismatch ends the call with an R error naming both matrices.
inline void check_arm_matrices(const Rcpp::NumericMatrix& first, const char* first_name,
                               const Rcpp::NumericMatrix& other, const char* other_name) {
    if (first.nrow() != other.nrow() || first.ncol() != other.ncol())
        Rcpp::stop("%s is %d x %d but %s is %d x %d", other_name, other.nrow(), other.ncol(),
                   first_name, first.nrow(), first.ncol());
}

}  // namespace corvantelis

#endif
