// Simulated time-to-event trials seen at several looks: interim analyses
// and the final one, all of the same patients. Per trial and hazard
// scenario, the state at each interim look in turn (events, exposure,
// patients at risk and enrolled per group, calendar time: 9 columns per
// look) and then the final summary (events, exposure, calendar time,
// whether the event target was reached). Interim look j is held at the
// calendar time interim_time[j] or when interim_events[j] events have been
// observed (a count of 0 or less selects the time). The patients are drawn
// as for cpp_tte_oc_data (3 draws per patient, trial by trial), so the final
// columns equal cpp_tte_oc_analysis after the same seed, whatever the looks.
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

#include "common/host.h"
#include "tte/trial_simulator.h"
#include "tte/trial_timing.h"

namespace corvantelis {

namespace {

// Patients of [begin, end) enrolled strictly before the calendar time
// `when`, and those of them still at risk then: no event and no dropout yet.
void count_at_risk(const patient_arrays& p, R_xlen_t begin, R_xlen_t end, double hazard,
                   double when, double& enrolled, double& at_risk) {
    for (R_xlen_t k = begin; k < end; ++k) {
        const double follow_up = when - p.entry_time[k];
        if (!(follow_up > 0.0)) continue;
        enrolled += 1.0;
        const double event_delay = p.event_unit[k] / hazard;
        if (event_delay > follow_up && p.dropout_time[k] > follow_up) at_risk += 1.0;
    }
}

}  // namespace

Rcpp::NumericMatrix cpp_tte_oc_looks(int n_sim, int n_t, int n_c, Rcpp::NumericVector hazard_t,
                                     Rcpp::NumericVector hazard_c,
                                     Rcpp::NumericVector accrual_times,
                                     Rcpp::NumericVector accrual_cum,
                                     Rcpp::NumericVector dropout_starts,
                                     Rcpp::NumericVector dropout_hazards,
                                     Rcpp::NumericVector interim_time,
                                     Rcpp::IntegerVector interim_events, double analysis_time,
                                     int target_events) {
    const R_xlen_t n_looks = interim_time.size();
    std::vector<tte_design> interims;
    interims.reserve(n_looks);
    for (R_xlen_t j = 0; j < n_looks; ++j)
        interims.push_back(make_tte_design(accrual_times, accrual_cum, dropout_starts,
                                           dropout_hazards, at(interim_time, j),
                                           at(interim_events, j)));
    const tte_design final = make_tte_design(accrual_times, accrual_cum, dropout_starts,
                                             dropout_hazards, analysis_time, target_events);
    const R_xlen_t n_patients = static_cast<R_xlen_t>(n_t) + n_c;
    patient_arrays patients = make_patient_arrays(n_patients);

    const R_xlen_t n_scenarios = hazard_t.size();
    check_trial_rows(n_sim, n_scenarios);
    const R_xlen_t n_columns = 9 * n_looks + 6;
    if (n_columns > INT_MAX) throw std::length_error("too many interim looks");
    Rcpp::NumericMatrix result =
        zero_matrix(static_cast<int>(n_sim * n_scenarios), static_cast<int>(n_columns));
    // The treatment group as analyse_trial() takes it: n_t clamped to the
    // patients there are.
    const R_xlen_t n_treated = std::min(std::max<R_xlen_t>(n_t, 0), n_patients);

    // R may interrupt between trials once some 1e5 patient draws and
    // analyses have been done since the last poll; each trial is analysed
    // once per look and scenario.
    poll_meter meter;
    const long long work_per_trial = trial_work(n_patients, (n_looks + 1) * n_scenarios);
    for (int s = 0; s < n_sim; ++s) {
        simulate_patients(n_patients, final, patients);
        for (R_xlen_t i = 0; i < n_scenarios; ++i) {
            const double lambda_c = n_c >= 1 ? at(hazard_c, i) : 1.0;
            const double lambda_t = at(hazard_t, i);
            const R_xlen_t row = i * n_sim + s;

            for (R_xlen_t j = 0; j < n_looks; ++j) {
                const trial_summary look =
                    analyse_trial(n_t, n_patients, patients, lambda_t, lambda_c, interims[j]);
                double enrolled_t = 0.0, at_risk_t = 0.0, enrolled_c = 0.0, at_risk_c = 0.0;
                count_at_risk(patients, 0, n_treated, lambda_t, look.analysis_time, enrolled_t,
                              at_risk_t);
                count_at_risk(patients, n_treated, n_patients, lambda_c, look.analysis_time,
                              enrolled_c, at_risk_c);
                const double interim_values[9] = {look.events_t, look.exposure_t, look.events_c,
                                                  look.exposure_c, look.analysis_time, at_risk_t,
                                                  at_risk_c, enrolled_t, enrolled_c};
                for (int k = 0; k < 9; ++k) put(result, row, 9 * j + k, interim_values[k]);
            }

            const trial_summary last =
                analyse_trial(n_t, n_patients, patients, lambda_t, lambda_c, final);
            const analysis_timing when = timing_of(last, final, patients, n_patients);
            const double final_values[6] = {last.events_t, last.exposure_t, last.events_c,
                                            last.exposure_c, when.time, when.reached ? 1.0 : 0.0};
            for (int k = 0; k < 6; ++k) put(result, row, 9 * n_looks + k, final_values[k]);
        }
        add_work(meter, work_per_trial);
    }
    return result;
}

}  // namespace corvantelis
