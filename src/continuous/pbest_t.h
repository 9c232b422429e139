// The arms of the probability that each location-scale t posterior holds the
// largest mean (see common/pbest.h): one row of K mean_k + scale_k T_k,
// T_k ~ t(df_k).
#ifndef CORVANTELIS_CONTINUOUS_PBEST_T_H
#define CORVANTELIS_CONTINUOUS_PBEST_T_H

#include <vector>

#include "common/pbest.h"

namespace corvantelis {

class t_arms {
public:
    // A mean given by its standard score z on the scale of the arm being
    // integrated: x = mean_k + scale_k z.
    struct point {
        double z;
    };

    // Takes row `row` of the scenarios x arms matrices, computing its
    // quantiles; false (and nothing computed) when a mean is NA or not
    // finite, a scale not a positive finite number, or a degree of freedom
    // not positive (Inf, a normal posterior, is allowed).
    bool load(const Rcpp::NumericMatrix& mean, const Rcpp::NumericMatrix& scale,
              const Rcpp::NumericMatrix& df, int row);
    // The same from plain arrays of `count` values, for compiled callers.
    bool load(const double* mean, const double* scale, const double* df, int count);

    int count() const { return static_cast<int>(mean_.size()); }
    void segments(int k, pbest_scratch& scratch) const;
    bool locate(int k, const pbest_segment& segment, double v, point& at,
                double& log_jacobian) const;
    double log_density(int k, const point& at) const;
    double log_worse(int j, const point& at) const;

private:
    bool prepare();

    std::vector<double> mean_;
    std::vector<double> scale_;
    std::vector<double> df_;
    std::vector<double> quantiles_;  // five per arm: the grid levels and mean -+ scale
    // Arm j's standard score at z of arm k is shift_[j] + slope_[j] z; set
    // by segments() for the arm being integrated.
    mutable std::vector<double> shift_;
    mutable std::vector<double> slope_;
};

}  // namespace corvantelis

#endif
