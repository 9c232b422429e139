#include "tte/trial_timing.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace corvantelis {

double end_of_follow_up(const patient_arrays& p, R_xlen_t n_patients) {
    double last = 0.0;
    for (R_xlen_t k = 0; k < n_patients; ++k) {
        const double end = std::min(p.event_calendar[k], p.entry_time[k] + p.dropout_time[k]);
        last = std::max(last, end);
    }
    return last;
}

void check_trial_rows(int n_sim, R_xlen_t n_scenarios) {
    if (n_sim < 0)
        throw std::invalid_argument(tfm::format("n_sim must not be negative; got %s", n_sim));
    if (n_scenarios > 0 && n_sim > INT_MAX / n_scenarios)
        throw std::invalid_argument(tfm::format(
            "n_sim * length(hazard_t) = %s * %s rows exceeds the largest matrix row count %s",
            n_sim, static_cast<long long>(n_scenarios), INT_MAX));
}

}  // namespace corvantelis
