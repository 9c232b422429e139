// The arms of the probability that each gamma posterior of a hazard holds the
// best value (see common/pbest.h): one row of K Gamma(shape_k, rate_k), the
// smallest hazard best, or the largest where the gamma describes a quantity
// for which more is better.
#ifndef CORVANTELIS_TTE_PBEST_GAMMA_H
#define CORVANTELIS_TTE_PBEST_GAMMA_H

#include <vector>

#include "common/pbest.h"

namespace corvantelis {

class gamma_arms {
public:
    // A hazard with its logarithm, so that hazards below any double keep
    // their digits.
    struct point {
        double x;
        double log_x;
    };

    explicit gamma_arms(bool lower_is_better) : lower_is_better_(lower_is_better) {}

    // Takes row `row` of the scenarios x arms matrices, computing its
    // normalising constants and quantiles; false (and nothing computed) when
    // a shape or rate is NA or not a positive finite number.
    bool load(const Rcpp::NumericMatrix& shape, const Rcpp::NumericMatrix& rate, int row);
    // The same from plain arrays of `count` values, for compiled callers.
    bool load(const double* shape, const double* rate, int count);

    int count() const { return static_cast<int>(shape_.size()); }
    void segments(int k, pbest_scratch& scratch) const;
    bool locate(int k, const pbest_segment& segment, double v, point& at,
                double& log_jacobian) const;
    double log_density(int k, const point& at) const;
    double log_worse(int j, const point& at) const;

private:
    bool prepare();

    bool lower_is_better_;
    std::vector<double> shape_;
    std::vector<double> rate_;
    std::vector<double> log_rate_;
    std::vector<double> log_norm_;     // log(rate^shape / Gamma(shape))
    std::vector<double> lgamma_next_;  // log Gamma(shape + 1)
    std::vector<double> quantiles_;    // three per arm, at the grid levels
    std::vector<double> far_upper_;    // upper tail 1e-16 of each arm
    double power_ = 1.0;               // exponent of the variable at 0
};

}  // namespace corvantelis

#endif
