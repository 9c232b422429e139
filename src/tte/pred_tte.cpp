// Predictive probability of success of a running time-to-event trial: draw
// the hazards from their gamma posteriors, simulate the patients still to
// come, pool their events and exposure with the data so far, and count the
// draws whose hazard ratio or survival difference exceeds theta. Without a
// control arm (empty shape_c) the control side is the fixed reference ref_c.
#include <cmath>

#include "common/host.h"
#include "tte/trial_simulator.h"

namespace corvantelis {

Rcpp::NumericVector cpp_pred_tte(Rcpp::NumericVector shape_t, Rcpp::NumericVector rate_t,
                                 Rcpp::NumericVector shape_c, Rcpp::NumericVector rate_c,
                                 double ref_c, Rcpp::NumericVector obs_t,
                                 Rcpp::NumericVector obs_c, int n_t, int n_c,
                                 Rcpp::NumericVector accrual_times,
                                 Rcpp::NumericVector accrual_cum,
                                 Rcpp::NumericVector dropout_starts,
                                 Rcpp::NumericVector dropout_hazards, double analysis_time,
                                 int target_events, double eval_time, double theta, int n_mc,
                                 int measure) {
    const tte_design design = make_tte_design(accrual_times, accrual_cum, dropout_starts,
                                              dropout_hazards, analysis_time, target_events);
    const bool has_control = shape_c.size() > 0;
    const R_xlen_t n_patients = static_cast<R_xlen_t>(n_t) + (has_control ? n_c : 0);
    patient_arrays patients = make_patient_arrays(n_patients);
    const R_xlen_t n = shape_t.size();
    Rcpp::NumericVector result = zero_vector(n);
    const bool hazard_ratio = measure == 1;
    // Besides the poll after every element, R may interrupt between draws
    // once some 1e5 random numbers and patient analyses have been done.
    poll_meter meter;
    const long long work_per_draw = 2 + 4 * static_cast<long long>(n_patients);

    for (R_xlen_t i = 0; i < n; ++i) {
        int successes = 0;
        for (int j = 0; j < n_mc; ++j) {
            add_work(meter, work_per_draw);
            // Posterior parameters and data so far are read afresh in every
            // draw, in this order: treatment posterior, control posterior,
            // treatment data, control data. A short argument thus warns
            // once per draw, and not at all when there are no draws.
            const double shape_ti = at(shape_t, i);
            const double lambda_t = Rf_rgamma(shape_ti, 1.0 / at(rate_t, i));
            double lambda_c = 1.0;
            if (has_control) {
                const double shape_ci = at(shape_c, i);
                lambda_c = Rf_rgamma(shape_ci, 1.0 / at(rate_c, i));
            }
            simulate_patients(n_patients, design, patients);
            const trial_summary s =
                analyse_trial(n_t, n_patients, patients, lambda_t, lambda_c, design);

            const double events_t0 = at(obs_t, 0);
            const double exposure_t0 = at(obs_t, 1);
            const double h_t = (events_t0 + s.events_t) / (exposure_t0 + s.exposure_t);
            double h_c = 0.0;
            if (has_control) {
                const double events_c0 = at(obs_c, 0);
                const double exposure_c0 = at(obs_c, 1);
                h_c = (events_c0 + s.events_c) / (exposure_c0 + s.exposure_c);
            }
            bool success;
            if (hazard_ratio) {
                success = h_t / (has_control ? h_c : ref_c) > theta;
            } else {
                const double surv_t = std::exp(-eval_time * h_t);
                const double surv_c = has_control ? std::exp(-eval_time * h_c) : ref_c;
                success = surv_t - surv_c > theta;
            }
            if (success) ++successes;
        }
        put(result, i, static_cast<double>(successes) / static_cast<double>(n_mc));
        poll_interrupt();
    }
    return result;
}

}  // namespace corvantelis
