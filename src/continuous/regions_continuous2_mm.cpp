// Region probabilities of the difference of two independent bivariate t
// mean vectors, approximated by one bivariate t whose covariance and
// multivariate kurtosis match those of the difference.
#include <cmath>
#include <vector>

#include "common/host.h"
#include "common/quadrature.h"
#include "common/regions.h"
#include "continuous/bvt_cdf.h"

namespace corvantelis {

namespace {

// Corner positions 0..3 on each axis stand for -inf, theta_b, theta_a, +inf;
// corner [a][b] holds P(Z1 <= cut a, Z2 <= cut b).
constexpr int n_cuts = 4;
typedef double corner_table[n_cuts][n_cuts];

// Inclusion-exclusion weights of a column: region (p, q) is the rectangle
// between cuts 2 - p and 3 - p of endpoint 1 and 2 - q and 3 - q of
// endpoint 2. Neighbouring regions cancel on the corners they share.
void add_column_coefficients(int mask, double* coef) {
    for (int r = 0; r < region_count; ++r) {
        if (!mask_has_region(mask, r)) continue;
        const int p = category1_of(r);
        const int q = category2_of(r);
        coef[(3 - p) * n_cuts + (3 - q)] += 1;
        coef[(3 - p) * n_cuts + (2 - q)] -= 1;
        coef[(2 - p) * n_cuts + (3 - q)] -= 1;
        coef[(2 - p) * n_cuts + (2 - q)] += 1;
    }
}

// Scales, correlation and degrees of freedom of the standard bivariate t
// whose affine image approximates the difference.
struct matched_t {
    double s1;
    double s2;
    double rho;
    double nu;
};

// Matches covariance and kurtosis of the difference of two independent
// bivariate t vectors with scale matrices vt and vc.
matched_t match_moments(double t11, double t12, double t22, double nt, double c11, double c12,
                        double c22, double nc) {
    const double ft = nt / (nt - 2);
    const double fc = nc / (nc - 2);
    const double s11 = ft * t11 + fc * c11;
    const double s12 = ft * t12 + fc * c12;
    const double s22 = ft * t22 + fc * c22;

    const double det = s11 * s22 - s12 * s12;
    const double inv_det = 1 / det;
    const double p11 = inv_det * s22;
    const double p12 = inv_det * -s12;
    const double p22 = inv_det * s11;

    // A = Vt P and B = Vc P (P symmetric).
    const double a11 = t11 * p11 + t12 * p12;
    const double a12 = t11 * p12 + t12 * p22;
    const double a21 = t12 * p11 + t22 * p12;
    const double a22 = t12 * p12 + t22 * p22;
    const double b11 = c11 * p11 + c12 * p12;
    const double b12 = c11 * p12 + c12 * p22;
    const double b21 = c12 * p11 + c22 * p12;
    const double b22 = c12 * p12 + c22 * p22;

    const double tr_a = a11 + a22;
    const double tr_b = b11 + b22;
    // Traces of the products: the sum of their two diagonal entries.
    const double tr_aa = (a11 * a11 + a12 * a21) + (a21 * a12 + a22 * a22);
    const double tr_bb = (b11 * b11 + b12 * b21) + (b21 * b12 + b22 * b22);
    const double tr_ab = (a11 * b11 + a12 * b21) + (a21 * b12 + a22 * b22);

    // 8 f is the expected squared Mahalanobis distance of the difference; a
    // bivariate t with nu degrees of freedom has 8 (nu - 2)/(nu - 4).
    const double f = (nt * nt / ((nt - 4) * (nt - 2)) * (2 * tr_aa + tr_a * tr_a) +
                      nc * nc / ((nc - 4) * (nc - 2)) * (2 * tr_bb + tr_b * tr_b) +
                      2 * nt * nc / ((nt - 2) * (nc - 2)) * (tr_a * tr_b + 2 * tr_ab)) /
                     8;

    matched_t m;
    double scale_factor;  // (nu - 2)/nu: scale matrix = covariance * factor
    if (f > 1) {
        m.nu = std::fmin(1e10, (2 - 4 * f) / (1 - f));
        scale_factor = (m.nu - 2) / m.nu;
    } else {
        // No excess kurtosis (or undefined moments): practically normal.
        m.nu = 1e10;
        scale_factor = 0.9999999998;
    }
    m.s1 = std::sqrt(s11 * scale_factor);
    m.s2 = std::sqrt(s22 * scale_factor);
    m.rho = s11 * s22 < 0 ? 1.0 : s12 / std::sqrt(s11 * s22);
    return m;
}

// The corners of the grid of cuts that some column needs: the marginal t
// probabilities on the outer edges and the bivariate ones inside, each inner
// corner integrated at most once; an endpoint with equal thresholds takes
// its theta_a corners from its theta_b ones. R's t functions may warn
// (pbeta's precision at extreme degrees of freedom), and under
// options(warn = 2) that must unwind the C++ stack: they run under the
// guard, kept out of line so that its setjmp stays out of the routine's loop.
__attribute__((noinline)) void corner_probabilities(const double* cut1, const double* cut2,
                                                    const matched_t& m,
                                                    const bool (&needed)[n_cuts][n_cuts],
                                                    bool same1, bool same2, corner_table& grid) {
    auto corners = [&] {
        grid[3][3] = 1;
        grid[1][3] = Rf_pt(cut1[1], m.nu, 1, 0);
        grid[2][3] = Rf_pt(cut1[2], m.nu, 1, 0);
        grid[3][1] = Rf_pt(cut2[1], m.nu, 1, 0);
        grid[3][2] = Rf_pt(cut2[2], m.nu, 1, 0);
        corner_table integrated = {};
        bool done[n_cuts][n_cuts] = {};
        for (int a = 1; a <= 2; ++a) {
            for (int b = 1; b <= 2; ++b) {
                if (!needed[a][b]) continue;
                const int ia = (a == 2 && same1) ? 1 : a;
                const int ib = (b == 2 && same2) ? 1 : b;
                if (!done[ia][ib]) {
                    integrated[ia][ib] = bvt_cdf(cut1[ia], cut2[ib], m.rho, m.nu);
                    done[ia][ib] = true;
                }
                grid[a][b] = integrated[ia][ib];
            }
        }
    };
    guard_host_math(corners);
}

}  // namespace

Rcpp::NumericMatrix cpp_regions_continuous2_mm(
    Rcpp::NumericMatrix mean_t, Rcpp::NumericMatrix scale_t, Rcpp::NumericVector nu_t,
    Rcpp::NumericMatrix mean_c, Rcpp::NumericMatrix scale_c, Rcpp::NumericVector nu_c,
    Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b, Rcpp::IntegerVector region_masks) {
    const int n = mean_t.nrow();
    const int w = static_cast<int>(region_masks.size());

    std::vector<double> coef(static_cast<size_t>(w) * n_cuts * n_cuts, 0.0);
    bool needed[n_cuts][n_cuts] = {};
    for (int j = 0; j < w; ++j) {
        double* cj = coef.data() + static_cast<size_t>(j) * n_cuts * n_cuts;
        add_column_coefficients(at(region_masks, j), cj);
        for (int a = 0; a < n_cuts; ++a) {
            for (int b = 0; b < n_cuts; ++b) {
                if (cj[a * n_cuts + b] != 0) needed[a][b] = true;
            }
        }
    }

    const double theta_a1 = at(theta_a, 0);
    const double theta_b1 = at(theta_b, 0);
    const double theta_a2 = at(theta_a, 1);
    const double theta_b2 = at(theta_b, 1);
    // Equal thresholds share their corners (NaN never equals).
    const bool same1 = theta_a1 == theta_b1;
    const bool same2 = theta_a2 == theta_b2;

    Rcpp::NumericMatrix result = zero_matrix(n, w);
    poll_meter meter;
    for (int i = 0; i < n; ++i) {
        const double t11 = at(scale_t, i, 0);
        const double t12 = at(scale_t, i, 1);
        const double t22 = at(scale_t, i, 2);
        const double c11 = at(scale_c, i, 0);
        const double c12 = at(scale_c, i, 1);
        const double c22 = at(scale_c, i, 2);

        matched_t m;
        if (c11 == 0 && c12 == 0 && c22 == 0) {
            // Fixed control: the difference is the treatment's own bivariate t.
            m.nu = at(nu_t, i);
            m.s1 = std::sqrt(t11);
            m.s2 = std::sqrt(t22);
            m.rho = (t11 < 0 || t22 < 0) ? 1.0 : t12 / (m.s1 * m.s2);
        } else {
            const double nt = at(nu_t, i);
            const double nc = at(nu_c, i);
            m = match_moments(t11, t12, t22, nt, c11, c12, c22, nc);
        }
        if (m.rho >= 1 || std::isnan(m.rho)) m.rho = 1;
        if (m.rho < -1) m.rho = -1;

        // Read one by one: the operands of '-' have no fixed evaluation order.
        const double mt1 = at(mean_t, i, 0);
        const double mc1 = at(mean_c, i, 0);
        const double mt2 = at(mean_t, i, 1);
        const double mc2 = at(mean_c, i, 1);
        const double d1 = mt1 - mc1;
        const double d2 = mt2 - mc2;
        const double cut1[n_cuts] = {R_NegInf, (theta_b1 - d1) / m.s1, (theta_a1 - d1) / m.s1,
                                     R_PosInf};
        const double cut2[n_cuts] = {R_NegInf, (theta_b2 - d2) / m.s2, (theta_a2 - d2) / m.s2,
                                     R_PosInf};

        corner_table grid = {};
        corner_probabilities(cut1, cut2, m, needed, same1, same2, grid);

        for (int j = 0; j < w; ++j) {
            const double* cj = coef.data() + static_cast<size_t>(j) * n_cuts * n_cuts;
            double sum = 0.0;
            for (int a = 0; a < n_cuts; ++a) {
                for (int b = 0; b < n_cuts; ++b) {
                    if (cj[a * n_cuts + b] != 0) sum += cj[a * n_cuts + b] * grid[a][b];
                }
            }
            // A column without coefficients keeps its sum of 0.
            put(result, i, j, clamp_probability(sum));
        }
        if ((i + 1) % 1000 == 0) poll_interrupt();
        add_work(meter, w);
    }
    return result;
}

}  // namespace corvantelis
