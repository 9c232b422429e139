// Simulated time-to-event trials for operating characteristics, with the
// timing of each analysis: per trial and hazard scenario, the events and
// exposure per group, the calendar time of the analysis and whether the
// target number of events was reached. The trials are those of
// cpp_tte_oc_data (the same simulation), so the first four columns equal
// its result after the same seed.
#include "tte/trial_simulator.h"
#include "tte/trial_timing.h"

namespace corvantelis {

Rcpp::NumericMatrix cpp_tte_oc_analysis(int n_sim, int n_t, int n_c, Rcpp::NumericVector hazard_t,
                                        Rcpp::NumericVector hazard_c,
                                        Rcpp::NumericVector accrual_times,
                                        Rcpp::NumericVector accrual_cum,
                                        Rcpp::NumericVector dropout_starts,
                                        Rcpp::NumericVector dropout_hazards, double analysis_time,
                                        int target_events) {
    const tte_design design = make_tte_design(accrual_times, accrual_cum, dropout_starts,
                                              dropout_hazards, analysis_time, target_events);
    return simulate_oc_trials(n_sim, n_t, n_c, hazard_t, hazard_c, design, true);
}

}  // namespace corvantelis
