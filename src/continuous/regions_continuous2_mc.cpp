// Region probabilities of the difference of two independent bivariate t
// mean vectors by simulation: each draw is location + L z / sqrt(chi2/nu)
// with L the Cholesky factor of the scale matrix.
#include <cmath>

#include "common/host.h"
#include "common/regions.h"

namespace corvantelis {

namespace {

// Lower Cholesky factor [[l11, 0], [l21, l22]] of [[s11, s12], [s12, s22]],
// without a case for matrices that are not positive definite, except that a
// first column of zeros (s11 = s12 = 0) gives l21 = 0 rather than 0/0: the
// all-zero scale of a fixed control then contributes exactly its location.
struct cholesky2 {
    double l11;
    double l21;
    double l22;
};

cholesky2 cholesky_factor(double s11, double s12, double s22) {
    cholesky2 f;
    f.l11 = std::sqrt(s11);
    f.l21 = (s11 == 0 && s12 == 0) ? 0.0 : s12 / f.l11;
    f.l22 = std::sqrt(s22 - f.l21 * f.l21);
    return f;
}

// Factor of row i of a scale matrix. Its entries are read in the order s11,
// s12, s22 (a function's arguments have no fixed evaluation order, so they
// are read into locals first).
cholesky2 row_cholesky(const Rcpp::NumericMatrix& scale, int i) {
    const double s11 = at(scale, i, 0);
    const double s12 = at(scale, i, 1);
    const double s22 = at(scale, i, 2);
    return cholesky_factor(s11, s12, s22);
}

// Category of one endpoint's difference; a NaN falls to the bottom.
template <typename Inputs>
inline int category(double x, const Inputs& in, int k) {
    if (x > in.theta_a(k)) return 0;
    if (x > in.theta_b(k)) return 1;
    return 2;
}

// The row's locations and the thresholds are read once per draw. When all
// of them lie within their arguments the reads are hoisted out of the draw
// loop (values_in_row); otherwise every draw reads through the checked
// access again (checked_row), so a short argument warns once per read.
struct values_in_row {
    double mt[2], mc[2], ta[2], tb[2];
    double mean_t(int k) const { return mt[k]; }
    double mean_c(int k) const { return mc[k]; }
    double theta_a(int k) const { return ta[k]; }
    double theta_b(int k) const { return tb[k]; }
};

struct checked_row {
    const Rcpp::NumericMatrix& mt;
    const Rcpp::NumericMatrix& mc;
    const Rcpp::NumericVector& ta;
    const Rcpp::NumericVector& tb;
    int i;
    double mean_t(int k) const { return at(mt, i, k); }
    double mean_c(int k) const { return at(mc, i, k); }
    double theta_a(int k) const { return at(ta, k); }
    double theta_b(int k) const { return at(tb, k); }
};

bool row_in_range(const Rcpp::NumericMatrix& m, int i) {
    return i + static_cast<R_xlen_t>(m.nrow()) < m.size();
}

// n_mc repetitions of six draws each, counted by region. R may interrupt
// between repetitions.
template <typename Inputs>
void count_regions(const Inputs& in, const cholesky2& lt, const cholesky2& lc, double nt, double nc,
                   int n_mc, int* counts, poll_meter& meter) {
    for (int rep = 0; rep < n_mc; ++rep) {
        add_work(meter, 6);
        const double z1 = norm_rand();
        const double z2 = norm_rand();
        const double gt = std::sqrt(Rf_rchisq(nt) / nt);
        const double z3 = norm_rand();
        const double z4 = norm_rand();
        const double gc = std::sqrt(Rf_rchisq(nc) / nc);
        // Locations and thresholds are read in a fixed order (treatment then
        // control, endpoint 1 then endpoint 2), which shows when they warn.
        const double mt1 = in.mean_t(0);
        const double mc1 = in.mean_c(0);
        const double x1 = (lt.l11 * z1) / gt + mt1 - ((lc.l11 * z3) / gc + mc1);
        const double mt2 = in.mean_t(1);
        const double mc2 = in.mean_c(1);
        const double x2 =
            (z1 * lt.l21 + lt.l22 * z2) / gt + mt2 - ((z3 * lc.l21 + lc.l22 * z4) / gc + mc2);
        const int p = category(x1, in, 0);
        const int q = category(x2, in, 1);
        ++counts[region_of(p, q)];
    }
}

}  // namespace

Rcpp::NumericMatrix cpp_regions_continuous2_mc(
    Rcpp::NumericMatrix mean_t, Rcpp::NumericMatrix scale_t, Rcpp::NumericVector nu_t,
    Rcpp::NumericMatrix mean_c, Rcpp::NumericMatrix scale_c, Rcpp::NumericVector nu_c,
    Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b, Rcpp::IntegerVector region_masks,
    int n_mc) {
    const int n = mean_t.nrow();
    const int w = static_cast<int>(region_masks.size());
    Rcpp::NumericMatrix result = zero_matrix(n, w);
    poll_meter meter;
    for (int i = 0; i < n; ++i) {
        const cholesky2 lt = row_cholesky(scale_t, i);
        const cholesky2 lc = row_cholesky(scale_c, i);
        const double nt = at(nu_t, i);
        const double nc = at(nu_c, i);
        int counts[region_count] = {};
        const bool in_range = row_in_range(mean_t, i) && row_in_range(mean_c, i) &&
                              theta_a.size() >= 2 && theta_b.size() >= 2;
        if (in_range && n_mc > 0) {
            const values_in_row in = {{at(mean_t, i, 0), at(mean_t, i, 1)},
                                      {at(mean_c, i, 0), at(mean_c, i, 1)},
                                      {at(theta_a, 0), at(theta_a, 1)},
                                      {at(theta_b, 0), at(theta_b, 1)}};
            count_regions(in, lt, lc, nt, nc, n_mc, counts, meter);
        } else {
            const checked_row in = {mean_t, mean_c, theta_a, theta_b, i};
            count_regions(in, lt, lc, nt, nc, n_mc, counts, meter);
        }
        for (int j = 0; j < w; ++j) {
            const int mask = at(region_masks, j);
            int c = 0;
            for (int r = 0; r < region_count; ++r) {
                if (mask_has_region(mask, r)) c += counts[r];
            }
            put(result, i, j, static_cast<double>(c) / static_cast<double>(n_mc));
        }
        add_work(meter, w);
        poll_interrupt();
    }
    return result;
}

}  // namespace corvantelis
