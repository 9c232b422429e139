// Events and exposure per group for n_sim simulated trials under each
// scenario of true hazards: the raw material of operating characteristics.
// Each trial's patients are drawn once and analysed under every scenario,
// so the scenarios of one trial share their random numbers.
#include "common/host.h"
#include "tte/trial_simulator.h"

namespace corvantelis {

Rcpp::NumericMatrix cpp_tte_oc_data(int n_sim, int n_t, int n_c, Rcpp::NumericVector hazard_t,
                                    Rcpp::NumericVector hazard_c,
                                    Rcpp::NumericVector accrual_times,
                                    Rcpp::NumericVector accrual_cum,
                                    Rcpp::NumericVector dropout_starts,
                                    Rcpp::NumericVector dropout_hazards, double analysis_time,
                                    int target_events) {
    const tte_design design = make_tte_design(accrual_times, accrual_cum, dropout_starts,
                                              dropout_hazards, analysis_time, target_events);
    const R_xlen_t n_patients = static_cast<R_xlen_t>(n_t) + n_c;
    patient_arrays patients = make_patient_arrays(n_patients);

    const R_xlen_t n_scenarios = hazard_t.size();
    check_trial_rows(n_sim, n_scenarios);
    Rcpp::NumericMatrix result = zero_matrix(static_cast<int>(n_sim * n_scenarios), 4);

    // Besides the poll every 1000 trials, R may interrupt once some 1e5
    // patient draws and analyses have been done since the last poll.
    poll_meter meter;
    const long long work_per_trial = trial_work(n_patients, n_scenarios);
    for (int s = 0; s < n_sim; ++s) {
        simulate_patients(n_patients, design, patients);
        for (R_xlen_t i = 0; i < n_scenarios; ++i) {
            const double lambda_c = n_c >= 1 ? at(hazard_c, i) : 1.0;
            const double lambda_t = at(hazard_t, i);
            const trial_summary summary =
                analyse_trial(n_t, n_patients, patients, lambda_t, lambda_c, design);
            const R_xlen_t row = i * n_sim + s;
            put(result, row, 0, summary.events_t);
            put(result, row, 1, summary.exposure_t);
            put(result, row, 2, summary.events_c);
            put(result, row, 3, summary.exposure_c);
        }
        if ((s + 1) % 1000 == 0) poll_interrupt();
        add_work(meter, work_per_trial);
    }
    return result;
}

}  // namespace corvantelis
