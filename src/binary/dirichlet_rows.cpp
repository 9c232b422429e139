/*
 * Flattens the first four columns of a Dirichlet scenario matrix row by row into one array, four
 * parameters per row.
 */
#include "binary/dirichlet_rows.h"

#include "common/host.h"

namespace corvantelis {

std::vector<double> dirichlet_rows(const Rcpp::NumericMatrix& dirichlet) {
    const int rows = dirichlet.nrow();
    // The cast to size_t makes 4 * rows multiply in size_t, so it cannot overflow int when there
    // are many rows.
    std::vector<double> alpha(4 * static_cast<size_t>(rows));
    for (int j = 0; j < rows; ++j)
        for (int c = 0; c < 4; ++c) alpha[4 * static_cast<size_t>(j) + c] = at(dirichlet, j, c);
    return alpha;
}

}  // namespace corvantelis
