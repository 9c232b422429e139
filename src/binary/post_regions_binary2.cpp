// Posterior probability that the differences of response rates on two binary
// endpoints (treatment minus control) fall into chosen unions of nine regions,
// by Monte Carlo from Dirichlet posteriors of the four joint response cells.
// Each endpoint's difference lies above both, exactly one or neither of its
// two thresholds; region 3 * c1 + c2 counts the thresholds not exceeded.
#include <array>
#include <cstdint>
#include <vector>

#include "binary/dirichlet_rows.h"
#include "common/host.h"
#include "common/regions.h"
#include "common/scenario_rows.h"

namespace corvantelis {

namespace {

// Draws are made and counted in batches, so the draw storage stays small
// whatever n_mc is and the interrupt poll runs once per batch.
const int batch_size = 64;

// Endpoint rates of the current batch for every scenario row of one arm:
// draw l of row j in slot j * batch_size + l.
struct batch_rates {
    std::vector<double> endpoint1;
    std::vector<double> endpoint2;
};

batch_rates make_batch_rates(int rows) {
    const size_t slots = static_cast<size_t>(rows) * batch_size;
    return batch_rates{std::vector<double>(slots), std::vector<double>(slots)};
}

// One Dirichlet draw per scenario row as four gamma variates (shape alpha,
// scale 1) normalised by their sum; endpoint 1 responds in cells 2 and 3,
// endpoint 2 in cells 1 and 3.
void draw_rates(const std::vector<double>& alpha, int rows, int slot, batch_rates& rates,
                poll_meter& meter) {
    for (int j = 0; j < rows; ++j) {
        const double* a = alpha.data() + 4 * static_cast<size_t>(j);
        const double g0 = Rf_rgamma(a[0], 1.0);
        const double g1 = Rf_rgamma(a[1], 1.0);
        const double g2 = Rf_rgamma(a[2], 1.0);
        const double g3 = Rf_rgamma(a[3], 1.0);
        const double sum = ((g0 + g1) + g2) + g3;
        const size_t i = static_cast<size_t>(j) * batch_size + slot;
        rates.endpoint1[i] = (g2 + g3) / sum;
        rates.endpoint2[i] = (g3 + g1) / sum;
        // Between rows: many scenario rows make one draw long.
        add_work(meter, 4);
    }
}

// How many of the two thresholds a difference fails to exceed; equality and
// NaN do not exceed.
inline int thresholds_not_exceeded(double delta, double theta_a, double theta_b) {
    return static_cast<int>(!(delta > theta_a)) + static_cast<int>(!(delta > theta_b));
}

}  // namespace

Rcpp::NumericMatrix cpp_post_regions_binary2(
    Rcpp::NumericMatrix dirichlet_t, Rcpp::NumericMatrix dirichlet_c, Rcpp::IntegerVector row_t,
    Rcpp::IntegerVector row_c, Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b,
    Rcpp::IntegerVector region_masks, int n_mc, Rcpp::NumericVector rate_c_fixed) {
    const int rows_t = dirichlet_t.nrow();
    const int rows_c = dirichlet_c.nrow();
    const bool has_control = rows_c > 0;
    const int v = static_cast<int>(row_t.size());
    const int w = static_cast<int>(region_masks.size());

    // The indices address the draw storage: all are checked before any draw.
    const scenario_pairs scenarios = checked_scenario_pairs(row_t, row_c, rows_t, rows_c);
    // Created before the draws: a result R cannot allocate then fails the
    // call before any draw is made.
    Rcpp::NumericMatrix result = zero_matrix(v, w);

    double fixed_c1 = 0.0;
    double fixed_c2 = 0.0;
    if (!has_control) {
        fixed_c1 = at(rate_c_fixed, 0);
        fixed_c2 = at(rate_c_fixed, 1);
    }
    const std::vector<double> alpha_t = dirichlet_rows(dirichlet_t);
    const std::vector<double> alpha_c = dirichlet_rows(dirichlet_c);

    // Result columns of each region, so a batch adds its nine region counts
    // to the columns instead of testing every mask for every draw.
    std::vector<std::vector<int>> region_columns(region_count);
    for (int r = 0; r < region_count; ++r)
        for (int j = 0; j < w; ++j)
            if (mask_has_region(at(region_masks, j), r)) region_columns[r].push_back(j);

    batch_rates rates_t = make_batch_rates(rows_t);
    batch_rates rates_c = make_batch_rates(rows_c);
    std::vector<int32_t> counts(static_cast<size_t>(v) * static_cast<size_t>(w));
    const double theta_a1 = at(theta_a, 0);
    const double theta_a2 = at(theta_a, 1);
    const double theta_b1 = at(theta_b, 0);
    const double theta_b2 = at(theta_b, 1);

    poll_meter meter;
    for (int remaining = n_mc; remaining > 0; remaining -= batch_size) {
        const int batch = remaining < batch_size ? remaining : batch_size;
        for (int l = 0; l < batch; ++l) {
            draw_rates(alpha_t, rows_t, l, rates_t, meter);
            draw_rates(alpha_c, rows_c, l, rates_c, meter);
        }
        for (int k = 0; k < v; ++k) {
            std::array<int32_t, region_count> batch_counts{};
            const size_t offset_t = static_cast<size_t>(scenarios.treatment[k]) * batch_size;
            const double* t1 = rates_t.endpoint1.data() + offset_t;
            const double* t2 = rates_t.endpoint2.data() + offset_t;
            if (has_control) {
                const size_t offset_c = static_cast<size_t>(scenarios.control[k]) * batch_size;
                const double* c1 = rates_c.endpoint1.data() + offset_c;
                const double* c2 = rates_c.endpoint2.data() + offset_c;
                for (int l = 0; l < batch; ++l) {
                    const int n1 = thresholds_not_exceeded(t1[l] - c1[l], theta_a1, theta_b1);
                    const int n2 = thresholds_not_exceeded(t2[l] - c2[l], theta_a2, theta_b2);
                    ++batch_counts[region_of(n1, n2)];
                }
            } else {
                for (int l = 0; l < batch; ++l) {
                    const int n1 = thresholds_not_exceeded(t1[l] - fixed_c1, theta_a1, theta_b1);
                    const int n2 = thresholds_not_exceeded(t2[l] - fixed_c2, theta_a2, theta_b2);
                    ++batch_counts[region_of(n1, n2)];
                }
            }
            // Pointer arithmetic, not &counts[k * w]: with no columns the
            // table is empty and has no element to refer to.
            int32_t* row_counts = counts.data() + static_cast<size_t>(k) * w;
            for (int r = 0; r < region_count; ++r)
                for (int j : region_columns[r]) row_counts[j] += batch_counts[r];
            add_work(meter, batch + w);
        }
        poll_interrupt();
    }

    const int32_t* all_counts = counts.data();
    for (int j = 0; j < w; ++j) {
        for (int k = 0; k < v; ++k)
            put(result, k, j,
                static_cast<double>(all_counts[static_cast<size_t>(k) * w + j]) /
                    static_cast<double>(n_mc));
        add_work(meter, v);
    }
    return result;
}

}  // namespace corvantelis
