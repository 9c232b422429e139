// Dirichlet scenario matrices of the two-binary-endpoint routines.
#ifndef CORVANTELIS_BINARY_DIRICHLET_ROWS_H
#define CORVANTELIS_BINARY_DIRICHLET_ROWS_H

#include <Rcpp.h>

#include <vector>

namespace corvantelis {

// Columns 1 to 4 of every row of a Dirichlet scenario matrix, the parameters
// of the joint cells (no, no), (no, yes), (yes, no), (yes, yes); row j's four
// parameters at 4 * j.
std::vector<double> dirichlet_rows(const Rcpp::NumericMatrix& dirichlet);

}  // namespace corvantelis

#endif
