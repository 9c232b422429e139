// Scenario matrices and the row indices that pair result rows with them.
#ifndef CORVANTELIS_COMMON_SCENARIO_ROWS_H
#define CORVANTELIS_COMMON_SCENARIO_ROWS_H

#include <Rcpp.h>
#include <vector>

namespace corvantelis {

// The 0-based treatment and control scenario rows of every result row.
struct scenario_pairs {
    std::vector<int> treatment;
    std::vector<int> control;  // empty when there are no control scenarios
};

// Reads row_t, and the first length(row_t) entries of row_c when rows_c > 0,
// checking each entry against its matrix's row count. The indices select
// per-row working storage, so an entry outside the range (NA included) ends
// the call with an R error such as "row_t[3] is 7, outside [0, 3)"; the
// position in the message is 1-based, as R users count.
scenario_pairs checked_scenario_pairs(const Rcpp::IntegerVector& row_t,
                                      const Rcpp::IntegerVector& row_c, int rows_t, int rows_c);

}  // namespace corvantelis

#endif
