/*
 * Checks the row-index vectors that pair each result row with a treatment scenario row and, when
 * there are control scenarios, a control row. Each index is copied into a std::vector only after a
 * range check.
 */
#include "common/scenario_rows.h"

#include <stdexcept>
#include <string>

#include "common/host.h"

namespace corvantelis {

namespace {

std::vector<int> checked_row_indices(const Rcpp::IntegerVector& rows, R_xlen_t count,
                                     int row_count, const char* name) {
    std::vector<int> checked(static_cast<size_t>(count));
    for (R_xlen_t k = 0; k < count; ++k) {
        const int row = at(rows, k);
        // NA_INTEGER is also negative; testing it first only chooses the "NA" text for the
        // message.
        if (row == NA_INTEGER || row < 0 || row >= row_count) {
            const std::string shown = row == NA_INTEGER ? "NA" : std::to_string(row);
            throw std::out_of_range(tfm::format("%s[%s] is %s, outside [0, %s)", name,
                                                static_cast<long long>(k + 1), shown,
                                                row_count));
        }
        checked[static_cast<size_t>(k)] = row;
    }
    return checked;
}

}  // namespace

scenario_pairs checked_scenario_pairs(const Rcpp::IntegerVector& row_t,
                                      const Rcpp::IntegerVector& row_c, int rows_t, int rows_c) {
    scenario_pairs pairs;
    pairs.treatment = checked_row_indices(row_t, row_t.size(), rows_t, "row_t");
    // row_c is read with row_t's length. When rows_c is 0, control stays empty.
    if (rows_c > 0) pairs.control = checked_row_indices(row_c, row_t.size(), rows_c, "row_c");
    return pairs;
}

}  // namespace corvantelis
