// Bivariate t lower-orthant probability by a fixed Gauss-Legendre rule in the
// angle of the first component. Given Z1 = x, Z2 is t with nu + 1 degrees of
// freedom, location rho x and scale sqrt((nu + x^2)(1 - rho^2)/(nu + 1)), so
//   P(Z1 <= h, Z2 <= k) = int_{-inf}^{h} dt(x, nu) P(Z2 <= k | x) dx,
// and x = tan(phi) maps the infinite range onto (-pi/2, atan(h)].
#include "continuous/bvt_cdf.h"

#include <Rmath.h>

#include <cmath>

namespace corvantelis {

namespace {

// The 24 positive nodes of the 48-point Gauss-Legendre rule on [-1, 1], in
// ascending order, and their weights (which sum to 1), to double precision.
constexpr int gl_half = 24;

constexpr double gl_node[gl_half] = {
    0.03238017096286936, 0.097004699209462697, 0.16122235606889171, 0.22476379039468905,
    0.28736248735545555, 0.34875588629216075,  0.40868648199071672, 0.46690290475095841,
    0.523160974722233,   0.57722472608397268,  0.6288673967765136,  0.67787237963266389,
    0.72403413092381463, 0.76715903251574036,  0.80706620402944262, 0.84358826162439349,
    0.87657202027424785, 0.90587913671556963,  0.93138669070655433, 0.95298770316043091,
    0.97059159254624727, 0.98412458372282685,  0.99353017226635076, 0.99877100725242607,
};

constexpr double gl_weight[gl_half] = {
    0.064737696812683918, 0.064466164435950088, 0.063924238584648185,  0.06311419228625402,
    0.062039423159892665, 0.060704439165893881, 0.059114839698395635,  0.057277292100403214,
    0.055199503699984165, 0.052890189485193667, 0.050359035553854473,  0.047616658492490478,
    0.04467456085669428,  0.041545082943464748, 0.038241351065830709,  0.034777222564770442,
    0.03116722783279809,  0.027426509708356948, 0.02357076083932438,   0.019616160457355529,
    0.015579315722943849, 0.01147723457923454,  0.0073275539012762625, 0.0031533460523058385,
};

// Build-time checks of the table: ascending nodes in (0, 1), and the rule
// integrates x^(2m) over [-1, 1] exactly (to rounding) for every degree up to
// 94; these 48 moments determine the 24 nodes and weights uniquely.
constexpr bool nodes_ascending() {
    for (int j = 0; j < gl_half; ++j) {
        if (!(gl_node[j] > (j == 0 ? 0.0 : gl_node[j - 1]) && gl_node[j] < 1.0)) return false;
    }
    return true;
}

constexpr double largest_moment_error() {
    double largest = 0.0;
    for (int m = 0; m < 2 * gl_half; ++m) {
        double sum = 0.0;
        for (int j = 0; j < gl_half; ++j) {
            double power = 1.0;
            for (int e = 0; e < 2 * m; ++e) power *= gl_node[j];
            sum += gl_weight[j] * power;
        }
        const double error = sum - 1.0 / (2 * m + 1);
        const double magnitude = error < 0 ? -error : error;
        if (magnitude > largest) largest = magnitude;
    }
    return largest;
}

static_assert(nodes_ascending(), "Gauss-Legendre nodes must ascend within (0, 1)");
static_assert(largest_moment_error() < 4e-15, "Gauss-Legendre table is inaccurate");

constexpr double minus_half_pi = -1.5707963267948966;

// One subinterval [lo, hi] of the angle. With few degrees of freedom the
// density's heavy tail puts mass near -pi/2, so the first subinterval then
// uses phi = lo + (hi - lo) u^4, which crowds the nodes towards its start.
double integrate_angle(double lo, double hi, bool tail_map, double k, double rho, double nu,
                       double s) {
    const double diff = hi - lo;
    double sum = 0.0;
    if (tail_map) {
        for (int j = 0; j < gl_half; ++j) {
            const double x = gl_node[j];
            const double w = gl_weight[j];
            const double us[2] = {0.5 - 0.5 * x, 0.5 + 0.5 * x};
            for (const double u : us) {
                const double u3 = u * u * u;
                sum += 4.0 * w * u3 * bvt_angle_integrand(lo + diff * (u3 * u), k, rho, nu, s);
            }
        }
    } else {
        const double mid = (hi + lo) * 0.5;
        for (int j = 0; j < gl_half; ++j) {
            const double half_step = 0.5 * diff * gl_node[j];
            const double w = gl_weight[j];
            sum += w * bvt_angle_integrand(mid - half_step, k, rho, nu, s);
            sum += w * bvt_angle_integrand(mid + half_step, k, rho, nu, s);
        }
    }
    return (diff * 0.5) * sum;
}

}  // namespace

double bvt_angle_integrand(double phi, double k, double rho, double nu, double s) {
    const double t = std::tan(phi);
    const double c = std::cos(phi);
    const double q = t * t + nu;
    const double a = k - rho * t;
    double conditional;
    if (q < 0) {
        conditional = a > 0 ? 1.0 : 0.0;
    } else {
        const double d = std::sqrt(q) * s;
        // d = 0 (rho = +-1) makes the conditional law a point mass at rho t.
        if (d > 0) {
            conditional = Rf_pt(a / d, 1 + nu, 1, 0);
        } else {
            conditional = a > 0 ? 1.0 : 0.0;
        }
    }
    return Rf_dt(t, nu, 0) / (c * c) * conditional;
}

double bvt_cdf(double h, double k, double rho, double nu) {
    const double th = std::atan(h);

    // Subintervals end at 0 (where the density peaks), at the angle where the
    // conditional location rho x crosses k (where the conditional probability
    // turns steepest, a jump when |rho| = 1) and at atan(h).
    double cuts[3];
    int n_cuts = 0;
    bool crossing = false;
    double tc = 0.0;
    if (!(rho == 0)) {
        tc = std::atan(k / rho);
        crossing = tc > minus_half_pi && tc < th;
    }
    if (crossing) {
        if (th > 0) {
            cuts[n_cuts++] = tc <= 0 ? tc : 0.0;
            cuts[n_cuts++] = tc <= 0 ? 0.0 : tc;
        } else {
            cuts[n_cuts++] = tc;
        }
    } else if (th > 0) {
        cuts[n_cuts++] = 0.0;
    }
    cuts[n_cuts++] = th;

    const double s = std::sqrt((1 - rho * rho) / (1 + nu));
    double total = 0.0;
    double lo = minus_half_pi;
    for (int c = 0; c < n_cuts; ++c) {
        const double hi = cuts[c];
        if (hi > lo) {
            const bool tail_map = lo == minus_half_pi && nu <= 4;
            total += integrate_angle(lo, hi, tail_map, k, rho, nu, s);
        }
        lo = hi;
    }
    return total;
}

}  // namespace corvantelis
