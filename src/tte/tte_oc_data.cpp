// Events and exposure per group for n_sim simulated trials under each
// scenario of true hazards: the raw material of operating characteristics.
// Each trial's patients are drawn once and analysed under every scenario,
// so the scenarios of one trial share their random numbers.
#include "tte/trial_simulator.h"
#include "tte/trial_timing.h"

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
    return simulate_oc_trials(n_sim, n_t, n_c, hazard_t, hazard_c, design, false);
}

}  // namespace corvantelis
