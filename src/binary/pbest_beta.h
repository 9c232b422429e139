// The arms of the probability that each beta posterior holds the largest
// response rate (see common/pbest.h): one row of K Beta(alpha_k, beta_k).
#ifndef CORVANTELIS_BINARY_PBEST_BETA_H
#define CORVANTELIS_BINARY_PBEST_BETA_H

#include <vector>

#include "common/pbest.h"

namespace corvantelis {

class beta_arms {
public:
    // A rate x given both from itself and from its distance r = 1 - x, each
    // with its logarithm, so that rates within 1e-300 of 0 or of 1 keep
    // their digits.
    struct point {
        double x;
        double r;
        double log_x;
        double log_r;
    };

    // Takes row `row` of the scenarios x arms shape matrices, computing its
    // log beta functions and quantiles; false (and nothing computed) when a
    // shape is NA or not a positive finite number.
    bool load(const Rcpp::NumericMatrix& alpha, const Rcpp::NumericMatrix& beta, int row);
    // The same from plain arrays of `count` shapes, for compiled callers.
    bool load(const double* alpha, const double* beta, int count);

    int count() const { return static_cast<int>(alpha_.size()); }
    void segments(int k, pbest_scratch& scratch) const;
    bool locate(int k, const pbest_segment& segment, double v, point& at,
                double& log_jacobian) const;
    double log_density(int k, const point& at) const;
    double log_worse(int j, const point& at) const;

private:
    bool prepare();

    std::vector<double> alpha_;
    std::vector<double> beta_;
    std::vector<double> lbeta_;
    std::vector<double> quantiles_;  // three per arm, at the grid levels
    double lower_power_ = 1.0;       // sum of the alphas
    double upper_power_ = 1.0;       // least of the betas
};

}  // namespace corvantelis

#endif
