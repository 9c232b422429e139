// Posterior predictive probability that, at the end of a future trial with
// m_t treatment and m_c control patients, the observed differences of
// response proportions on two binary endpoints exceed their thresholds on
// both endpoints (region 0), endpoint 1 only (1), endpoint 2 only (2) or
// neither (3). Exact: each arm's future endpoint totals follow the
// Dirichlet-multinomial distribution of its four joint cells, and the
// regions are sums over every future outcome.
#include <cmath>
#include <stdexcept>
#include <vector>

#include "binary/dirichlet_rows.h"
#include "common/host.h"
#include "common/quadrature.h"
#include "common/regions.h"
#include "common/scenario_rows.h"

namespace corvantelis {

namespace {

// A future sample size below -1 would make working tables of negative size.
void require_table_size(int m) {
    if (m < -1) throw std::length_error("cannot create std::vector larger than max_size()");
}

// Zeroed storage for `rows` tables of `side` x `side` doubles. A size that
// cannot be allocated ends the call with an R error naming the sample size,
// rather than failing somewhere inside the allocator.
std::vector<double> table_storage(int rows, long long side, const char* size_name, int size) {
    const double entries = static_cast<double>(rows) * static_cast<double>(side) * side;
    try {
        if (entries > static_cast<double>(std::vector<double>().max_size())) throw std::bad_alloc();
        return std::vector<double>(static_cast<size_t>(rows) * side * side);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(tfm::format(
            "the predictive tables for %s = %d need %.3g GB, more memory than can be allocated",
            size_name, size, entries * sizeof(double) / 1e9));
    }
}

// Joint predictive table of the future endpoint totals (x1, x2) of m
// patients whose cells (no, no), (no, yes), (yes, no), (yes, yes) have a
// Dirichlet(alpha) posterior, entry [x1][x2] at x1 * (m + 1) + x2: the
// Dirichlet-multinomial probabilities of the cell counts, summed over s, the
// patients responding on both endpoints. `log_weights` is scratch of
// 4 * (m + 1) doubles.
// log(Gamma(alpha_c + i) / (Gamma(alpha_c) i!)) for cell c at c * (m + 1) + i
// in `lw`, and the log of the multinomial normalisation, from R's lgamma.
// lgamma warns near its poles (a shape just off a negative integer); under
// options(warn = 2) that warning must unwind the C++ stack, so it runs under
// the guard, kept out of line so that the guard's setjmp stays out of the
// routine's loops.
__attribute__((noinline)) double log_gamma_weights(const double* alpha, int m, double* lw) {
    const long long side = static_cast<long long>(m) + 1;
    double log_norm = 0.0;
    auto log_gammas = [&] {
        for (int c = 0; c < 4; ++c)
            for (long long i = 0; i < side; ++i)
                lw[c * side + i] = (Rf_lgammafn(alpha[c] + i) - Rf_lgammafn(alpha[c])) -
                                   Rf_lgammafn(static_cast<double>(i + 1));
        const double total = ((alpha[0] + alpha[1]) + alpha[2]) + alpha[3];
        log_norm = (Rf_lgammafn(1.0 + m) + Rf_lgammafn(total)) - Rf_lgammafn(m + total);
    };
    guard_host_math(log_gammas);
    return log_norm;
}

void joint_predictive_pmf(const double* alpha, int m, double* table,
                          std::vector<double>& log_weights, poll_meter& meter) {
    const long long side = static_cast<long long>(m) + 1;
    const double* lw = log_weights.data();
    const double log_norm = log_gamma_weights(alpha, m, log_weights.data());
    add_work(meter, 4 * side);
    const double* lw_neither = lw;
    const double* lw_second = lw + side;
    const double* lw_first = lw + 2 * side;
    const double* lw_both = lw + 3 * side;
    for (long long x1 = 0; x1 < side; ++x1) {
        for (long long x2 = 0; x2 < side; ++x2) {
            const long long lo = x1 + x2 - m > 0 ? x1 + x2 - m : 0;
            const long long hi = x1 < x2 ? x1 : x2;
            double sum = 0.0;
            for (long long s = lo; s <= hi; ++s)
                sum += std::exp((((lw_neither[m - x1 - x2 + s] + log_norm) + lw_second[x2 - s]) +
                                 lw_first[x1 - s]) +
                                lw_both[s]);
            table[x1 * side + x2] = sum;
            add_work(meter, hi >= lo ? hi - lo + 1 : 1);
        }
    }
}

// For each future treatment count i = 0..m_t, the largest future control
// count y in -1..m_c with i/m_t - y/m_c > x, or -1 when there is none. The
// floor gives y up to rounding; the exact test on its neighbours settles it.
std::vector<int> success_bound(int m_t, int m_c, double x) {
    if (x < -2.0) x = -2.0;
    if (x > 2.0) x = 2.0;
    const double mt = m_t;
    const double mc = m_c;
    std::vector<int> bound(static_cast<size_t>(m_t) + 1);
    for (long long i = 0; i <= m_t; ++i) {
        const double f = std::floor((i * mc - (mt * mc) * x) / mt);
        double g = -1.0;
        for (int j = -1; j <= 1; ++j) {
            const double y = j + f;
            if ((i * mc - mt * y) / (mt * mc) > x && y > g) g = y;
        }
        const double b = g > -1.0 ? g : -1.0;
        bound[i] = static_cast<int>(b < mc ? b : mc);
    }
    return bound;
}

// Running sums over future outcomes of one result row: success on both
// endpoints, on endpoint 1, on endpoint 2.
struct outcome_sums {
    double both;
    double ep1;
    double ep2;
};

// Adds the treatment counts x1 in [x1_begin, x1_end), in order, against a
// control posterior: P is the treatment table, F the cumulative control
// table of side side_c. The sums are carried in locals inside, which the
// compiler keeps in registers only when no call happens in between.
__attribute__((noinline)) void add_sums_with_control(const double* P, const double* F,
                                                     const int* bound1, const int* bound2,
                                                     long long side_t, long long side_c,
                                                     long long x1_begin, long long x1_end,
                                                     outcome_sums& sums) {
    const double* all_rows = F + (side_c - 1) * side_c;  // P(Y1 <= m_c, Y2 <= b - 1)
    double both = sums.both;
    double ep1 = sums.ep1;
    double ep2 = sums.ep2;
    for (long long x1 = x1_begin; x1 < x1_end; ++x1) {
        const double* within1 = F + (bound1[x1] + 1) * side_c;  // Y1 <= bound1[x1]
        const double* p = P + x1 * side_t;
        for (long long x2 = 0; x2 < side_t; ++x2) {
            const int col = bound2[x2] + 1;
            both += within1[col] * p[x2];
            ep1 += within1[side_c - 1] * p[x2];
            ep2 += p[x2] * all_rows[col];
        }
    }
    sums = {both, ep1, ep2};
}

// The same against fixed control rates, success decided per treatment count.
__attribute__((noinline)) void add_sums_with_fixed_rates(const double* P, const double* success1,
                                                         const double* success2, long long side_t,
                                                         long long x1_begin, long long x1_end,
                                                         outcome_sums& sums) {
    double both = sums.both;
    double ep1 = sums.ep1;
    double ep2 = sums.ep2;
    for (long long x1 = x1_begin; x1 < x1_end; ++x1) {
        const double* p = P + x1 * side_t;
        for (long long x2 = 0; x2 < side_t; ++x2) {
            const double t = success1[x1] * p[x2];
            both += t * success2[x2];
            ep1 += t;
            ep2 += success2[x2] * p[x2];
        }
    }
    sums = {both, ep1, ep2};
}

}  // namespace

Rcpp::NumericMatrix cpp_pred_regions_binary2(Rcpp::NumericMatrix dirichlet_t,
                                             Rcpp::NumericMatrix dirichlet_c,
                                             Rcpp::IntegerVector row_t, Rcpp::IntegerVector row_c,
                                             int m_t, int m_c, Rcpp::NumericVector theta,
                                             Rcpp::IntegerVector region_masks,
                                             Rcpp::NumericVector rate_c_fixed) {
    const int rows_t = dirichlet_t.nrow();
    const int rows_c = dirichlet_c.nrow();
    const bool has_control = rows_c > 0;
    const int v = static_cast<int>(row_t.size());
    const int w = static_cast<int>(region_masks.size());

    // The indices address the predictive tables: all are checked before any
    // table is built.
    const scenario_pairs scenarios = checked_scenario_pairs(row_t, row_c, rows_t, rows_c);
    require_table_size(m_t);
    if (has_control) require_table_size(m_c);

    // Every size is known before any table is built: the result first, then
    // the tables, refused with a clear error when they cannot exist. Scratch
    // sized by m_t or m_c is made only for tables that are built or rows
    // that are summed, so an empty call costs nothing whatever m_t is.
    Rcpp::NumericMatrix result = zero_matrix(v, w);
    const long long side_t = static_cast<long long>(m_t) + 1;
    std::vector<double> tables_t = table_storage(rows_t, side_t, "m_t", m_t);
    const long long side_c = has_control ? static_cast<long long>(m_c) + 2 : 0;
    std::vector<double> cumulative_c = table_storage(rows_c, side_c, "m_c", m_c);

    poll_meter meter;
    if (rows_t > 0) {
        const std::vector<double> alpha = dirichlet_rows(dirichlet_t);
        std::vector<double> log_weights(4 * static_cast<size_t>(side_t));
        for (int j = 0; j < rows_t; ++j)
            joint_predictive_pmf(alpha.data() + 4 * static_cast<size_t>(j), m_t,
                                 tables_t.data() + static_cast<size_t>(j) * side_t * side_t,
                                 log_weights, meter);
    }

    // Control tables in cumulative form, F[a][b] = P(Y1 <= a - 1, Y2 <= b - 1),
    // so that each treatment outcome costs three table reads.
    if (has_control) {
        const std::vector<double> alpha = dirichlet_rows(dirichlet_c);
        std::vector<double> log_weights(4 * static_cast<size_t>(side_c - 1));
        std::vector<double> pmf = table_storage(1, side_c - 1, "m_c", m_c);
        for (int j = 0; j < rows_c; ++j) {
            joint_predictive_pmf(alpha.data() + 4 * static_cast<size_t>(j), m_c, pmf.data(),
                                 log_weights, meter);
            double* F = cumulative_c.data() + static_cast<size_t>(j) * side_c * side_c;
            for (long long a = 0; a <= m_c; ++a) {
                double row_sum = 0.0;
                for (long long b = 0; b <= m_c; ++b) {
                    row_sum += pmf[a * (side_c - 1) + b];
                    F[(a + 1) * side_c + b + 1] = F[a * side_c + b + 1] + row_sum;
                }
                add_work(meter, side_c);
            }
        }
    }
    const double theta1 = at(theta, 0);
    const double theta2 = at(theta, 1);
    if (v == 0) return result;

    const std::vector<int> bound1 = success_bound(m_t, m_c, theta1);
    const std::vector<int> bound2 = success_bound(m_t, m_c, theta2);

    // With fixed control rates success is decided per treatment count; the
    // 1e-10 margin keeps a difference that only rounding lifts above the
    // threshold from counting.
    std::vector<double> success1;
    std::vector<double> success2;
    if (!has_control) {
        success1.resize(static_cast<size_t>(side_t));
        success2.resize(static_cast<size_t>(side_t));
        for (long long i = 0; i <= m_t; ++i) {
            const double q = static_cast<double>(i) / static_cast<double>(m_t);
            success1[i] = (q - at(rate_c_fixed, 0)) - at(theta, 0) > 1e-10 ? 1.0 : 0.0;
            success2[i] = (q - at(rate_c_fixed, 1)) - at(theta, 1) > 1e-10 ? 1.0 : 0.0;
        }
    }

    // Large trials poll within a result row, after blocks of treatment counts
    // of about work_per_poll outcomes.
    const long long x1_per_poll = std::max(1LL, work_per_poll / std::max(1LL, side_t));
    std::vector<int> masks(static_cast<size_t>(w));
    for (int j = 0; j < w; ++j) masks[j] = at(region_masks, j);

    for (int k = 0; k < v; ++k) {
        const size_t row_t_k = static_cast<size_t>(scenarios.treatment[k]);
        const double* P = tables_t.data() + row_t_k * side_t * side_t;
        const double* F =
            has_control
                ? cumulative_c.data() + static_cast<size_t>(scenarios.control[k]) * side_c * side_c
                : nullptr;
        outcome_sums sums = {0.0, 0.0, 0.0};
        for (long long x1_begin = 0; x1_begin < side_t; x1_begin += x1_per_poll) {
            const long long x1_end = std::min(side_t, x1_begin + x1_per_poll);
            if (has_control)
                add_sums_with_control(P, F, bound1.data(), bound2.data(), side_t, side_c, x1_begin,
                                      x1_end, sums);
            else
                add_sums_with_fixed_rates(P, success1.data(), success2.data(), side_t, x1_begin,
                                          x1_end, sums);
            add_work(meter, (x1_end - x1_begin) * side_t);
        }
        const double both = sums.both;
        const double ep1 = sums.ep1;
        const double ep2 = sums.ep2;
        const double outcome[outcome_count] = {both, ep1 - both, ep2 - both,
                                               ((1.0 - ep1) - ep2) + both};
        for (int j = 0; j < w; ++j) {
            double sum = 0.0;
            for (int r = 0; r < outcome_count; ++r)
                if (mask_has_region(masks[j], r)) sum += outcome[r];
            put(result, k, j, clamp_probability(sum));
        }
        if ((k + 1) % 10000 == 0) poll_interrupt();
    }
    return result;
}

}  // namespace corvantelis
