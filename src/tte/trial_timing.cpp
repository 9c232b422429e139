#include "tte/trial_timing.h"

#include <algorithm>

namespace corvantelis {

double end_of_follow_up(const patient_arrays& p, R_xlen_t n_patients) {
    double last = 0.0;
    for (R_xlen_t k = 0; k < n_patients; ++k) {
        const double end = std::min(p.event_calendar[k], p.entry_time[k] + p.dropout_time[k]);
        last = std::max(last, end);
    }
    return last;
}

}  // namespace corvantelis
