// Scenario matrices and the row indices that pair result rows with them.
#ifndef CORVANTELIS_COMMON_SCENARIO_ROWS_H
#define CORVANTELIS_COMMON_SCENARIO_ROWS_H

#include <Rcpp.h>
#include <vector>

// The first `count` entries of a vector of 0-based scenario row indices,
// each checked to lie in [0, row_count). The indices select per-row working
// storage, so an entry outside the range (NA included) ends the call with an
// R error such as "row_t[3] is 7, outside [0, 3)"; the position in the
// message is 1-based, as R users count.
std::vector<int> checked_row_indices(const Rcpp::IntegerVector& rows, R_xlen_t count,
                                     int row_count, const char* name);

// Columns 1 to 4 of every row of a Dirichlet scenario matrix, the parameters
// of the joint cells (no, no), (no, yes), (yes, no), (yes, yes); row j's four
// parameters at 4 * j.
std::vector<double> dirichlet_rows(const Rcpp::NumericMatrix& dirichlet);

#endif
