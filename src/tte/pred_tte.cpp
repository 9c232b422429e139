// Predictive probability of success of a running time-to-event trial: draw
// the hazards from their gamma posteriors, simulate the patients still to
// come, pool their events and exposure with the data so far, and count the
// draws whose hazard ratio or survival difference exceeds theta. Without a
// control arm (empty shape_c) the control side is the fixed reference ref_c.
#include <cmath>

#include "common/host.h"
#include "tte/trial_simulator.h"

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

    for (R_xlen_t i = 0; i < n; ++i) {
        const double shape_ti = at(shape_t, i);
        const double scale_ti = 1.0 / at(rate_t, i);
        double shape_ci = 0.0, scale_ci = 0.0;
        double events_c0 = 0.0, exposure_c0 = 0.0;
        if (has_control) {
            shape_ci = at(shape_c, i);
            scale_ci = 1.0 / at(rate_c, i);
            events_c0 = at(obs_c, 0);
            exposure_c0 = at(obs_c, 1);
        }
        const double events_t0 = at(obs_t, 0);
        const double exposure_t0 = at(obs_t, 1);

        int successes = 0;
        for (int j = 0; j < n_mc; ++j) {
            const double lambda_t = Rf_rgamma(shape_ti, scale_ti);
            const double lambda_c = has_control ? Rf_rgamma(shape_ci, scale_ci) : 1.0;
            simulate_patients(n_patients, design, patients);
            const trial_summary s =
                analyse_trial(n_t, n_patients, patients, lambda_t, lambda_c, design);

            const double h_t = (events_t0 + s.events_t) / (exposure_t0 + s.exposure_t);
            bool success;
            if (hazard_ratio) {
                const double h_c = has_control
                                       ? (events_c0 + s.events_c) / (exposure_c0 + s.exposure_c)
                                       : ref_c;
                success = h_t / h_c > theta;
            } else {
                const double surv_t = std::exp(-eval_time * h_t);
                const double surv_c =
                    has_control
                        ? std::exp(-eval_time * ((events_c0 + s.events_c) /
                                                 (exposure_c0 + s.exposure_c)))
                        : ref_c;
                success = surv_t - surv_c > theta;
            }
            if (success) ++successes;
        }
        put(result, i, static_cast<double>(successes) / static_cast<double>(n_mc));
        poll_interrupt();
    }
    return result;
}
