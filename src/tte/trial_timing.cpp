/*
 * Draws each trial's patients once into reused arrays and analyses them under every hazard
 * scenario, writing one row per trial and scenario. The group events and exposure come from
 * analyse_trial. With `timing`, timing_of adds the analysis time, falling back to end_of_follow_up
 * when an event target is missed. simulate_patients must run before each trial's scenario loop,
 * because the analyses read its draws.
 */
#include "tte/trial_timing.h"

#include <algorithm>

#include "common/host.h"

namespace corvantelis {

double end_of_follow_up(const patient_arrays& p, R_xlen_t n_patients) {
    // Starting at 0 means no patients gives 0.
    double last = 0.0;
    for (R_xlen_t k = 0; k < n_patients; ++k) {
        // Follow-up ends at the event or at entry plus dropout, whichever is first. For example,
        // entry 2, dropout 5 and an event at calendar 9 give 7.
        const double end = std::min(p.event_calendar[k], p.entry_time[k] + p.dropout_time[k]);
        last = std::max(last, end);
    }
    return last;
}

analysis_timing timing_of(const trial_summary& summary, const tte_design& design,
                          const patient_arrays& p, R_xlen_t n_patients) {
    // An infinite analysis time under a positive event target means the target was never met.
    const bool reached = design.target_events <= 0 || summary.analysis_time < R_PosInf;
    return {reached ? summary.analysis_time : end_of_follow_up(p, n_patients), reached};
}

Rcpp::NumericMatrix simulate_oc_trials(int n_sim, int n_t, int n_c,
                                       const Rcpp::NumericVector& hazard_t,
                                       const Rcpp::NumericVector& hazard_c,
                                       const tte_design& design, bool timing) {
    const R_xlen_t n_patients = static_cast<R_xlen_t>(n_t) + n_c;
    patient_arrays patients = make_patient_arrays(n_patients);

    const R_xlen_t n_scenarios = hazard_t.size();
    check_trial_rows(n_sim, n_scenarios);
    Rcpp::NumericMatrix result =
        zero_matrix(static_cast<int>(n_sim * n_scenarios), timing ? 6 : 4);

    // Besides the poll every 1000 trials, R may interrupt once some 1e5
    // patient draws and analyses have been done since the last poll.
    poll_meter meter;
    const long long work_per_trial = trial_work(n_patients, n_scenarios);
    for (int s = 0; s < n_sim; ++s) {
        simulate_patients(n_patients, design, patients);
        for (R_xlen_t i = 0; i < n_scenarios; ++i) {
            // With no control patients, hazard_c is not read and 1.0 fills its place.
            const double lambda_c = n_c >= 1 ? at(hazard_c, i) : 1.0;
            const double lambda_t = at(hazard_t, i);
            const trial_summary summary =
                analyse_trial(n_t, n_patients, patients, lambda_t, lambda_c, design);
            // Rows are grouped by scenario: with n_sim 100, scenario 2 and trial 5 go to row 205.
            const R_xlen_t row = i * n_sim + s;
            put(result, row, 0, summary.events_t);
            put(result, row, 1, summary.exposure_t);
            put(result, row, 2, summary.events_c);
            put(result, row, 3, summary.exposure_c);
            if (timing) {
                const analysis_timing when = timing_of(summary, design, patients, n_patients);
                put(result, row, 4, when.time);
                put(result, row, 5, when.reached ? 1.0 : 0.0);
            }
        }
        if ((s + 1) % 1000 == 0) poll_interrupt();
        add_work(meter, work_per_trial);
    }
    return result;
}

}  // namespace corvantelis
