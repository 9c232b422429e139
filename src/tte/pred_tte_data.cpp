// Predictive continuations of a running time-to-event trial: for each draw,
// hazards from their gamma posteriors, then the rest of the trial. Patients
// still at risk are followed on from now (calendar time 0 here): by the
// memorylessness of exponential event times their remaining time to event
// is a fresh exponential draw, and their dropout clock starts afresh. The
// patients still to be enrolled enter by the accrual table, which starts now.
// Returns the events and exposure each draw adds to the data so far; the
// caller pools them and applies its rule.
//
// Patients by position: treatment at risk, treatment still to come, control
// at risk, control still to come. Every patient takes the 3 draws of the
// trial simulator (the uniform of an at-risk patient is drawn and unused),
// after one gamma draw per arm, so with no patient at risk a draw uses the
// random numbers of cpp_pred_tte in the same order.
#include <stdexcept>

#include "common/host.h"
#include "tte/trial_simulator.h"

namespace corvantelis {

Rcpp::NumericMatrix cpp_pred_tte_data(double shape_t, double rate_t, Rcpp::NumericVector shape_c,
                                      double rate_c, int at_risk_t, int at_risk_c, int n_t,
                                      int n_c, Rcpp::NumericVector accrual_times,
                                      Rcpp::NumericVector accrual_cum,
                                      Rcpp::NumericVector dropout_starts,
                                      Rcpp::NumericVector dropout_hazards, double analysis_time,
                                      int target_events, int n_mc) {
    const tte_design design = make_tte_design(accrual_times, accrual_cum, dropout_starts,
                                              dropout_hazards, analysis_time, target_events);
    // Negative counts would put the at-risk patients outside their group.
    if (at_risk_t < 0 || n_t < 0 || (shape_c.size() > 0 && (at_risk_c < 0 || n_c < 0)))
        throw std::invalid_argument(tfm::format(
            "patient counts must not be negative; got at_risk_t = %s, n_t = %s, "
            "at_risk_c = %s, n_c = %s",
            at_risk_t, n_t, at_risk_c, n_c));
    const bool has_control = shape_c.size() > 0;
    const R_xlen_t treated = static_cast<R_xlen_t>(at_risk_t) + n_t;
    const R_xlen_t controls = has_control ? static_cast<R_xlen_t>(at_risk_c) + n_c : 0;
    const R_xlen_t n_patients = treated + controls;
    patient_arrays patients = make_patient_arrays(n_patients);
    Rcpp::NumericMatrix result = zero_matrix(n_mc > 0 ? n_mc : 0, 4);

    // R may interrupt between draws once some 1e5 draws and patient
    // analyses have been done since the last poll.
    poll_meter meter;
    const long long work_per_draw = 2 + 4 * static_cast<long long>(n_patients);
    for (int j = 0; j < n_mc; ++j) {
        const double lambda_t = Rf_rgamma(shape_t, 1.0 / rate_t);
        const double lambda_c = has_control ? Rf_rgamma(at(shape_c, 0), 1.0 / rate_c) : 1.0;
        simulate_patients(n_patients, design, patients);
        for (R_xlen_t k = 0; k < at_risk_t; ++k) patients.entry_time[k] = 0.0;
        for (R_xlen_t k = treated; k < treated + (has_control ? at_risk_c : 0); ++k)
            patients.entry_time[k] = 0.0;
        const trial_summary s =
            analyse_trial(treated, n_patients, patients, lambda_t, lambda_c, design);
        put(result, j, 0, s.events_t);
        put(result, j, 1, s.exposure_t);
        put(result, j, 2, s.events_c);
        put(result, j, 3, s.exposure_c);
        add_work(meter, work_per_draw);
    }
    return result;
}

}  // namespace corvantelis
