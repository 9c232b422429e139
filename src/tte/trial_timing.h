// Simulated trials analysed under every hazard scenario, with or without
// the timing of each analysis: shared by the operating-characteristics
// routines.
#ifndef CORVANTELIS_TTE_TRIAL_TIMING_H
#define CORVANTELIS_TTE_TRIAL_TIMING_H

#include <Rcpp.h>

#include "tte/trial_simulator.h"

namespace corvantelis {

// Calendar time at which the last patient's follow-up ends: at the event, or
// at dropout when that comes first. A trial that never reaches its event
// target is analysed then, with everything it will ever observe.
double end_of_follow_up(const patient_arrays& p, R_xlen_t n_patients);

// When a trial analysed under `design` was analysed: at its analysis time,
// or, when an event-driven trial never reached its target, at the end of
// its follow-up.
struct analysis_timing {
    double time;
    bool reached;
};
analysis_timing timing_of(const trial_summary& summary, const tte_design& design,
                          const patient_arrays& p, R_xlen_t n_patients);

// n_sim trials, each drawn once and analysed under every scenario (so the
// scenarios of one trial share their random numbers), in row i * n_sim + s:
// events and exposure per group, and with `timing` also the calendar time
// of the analysis and whether the event target was reached (1) or the
// trial was analysed at the end of its follow-up (0).
Rcpp::NumericMatrix simulate_oc_trials(int n_sim, int n_t, int n_c,
                                       const Rcpp::NumericVector& hazard_t,
                                       const Rcpp::NumericVector& hazard_c,
                                       const tte_design& design, bool timing);

}  // namespace corvantelis

#endif
