// When simulated trials are analysed, shared by the operating-characteristics
// routines of our own that report the timing of each analysis.
#ifndef CORVANTELIS_TTE_TRIAL_TIMING_H
#define CORVANTELIS_TTE_TRIAL_TIMING_H

#include <Rcpp.h>

#include "tte/trial_simulator.h"

namespace corvantelis {

// Calendar time at which the last patient's follow-up ends: at the event, or
// at dropout when that comes first. A trial that never reaches its event
// target is analysed then, with everything it will ever observe.
double end_of_follow_up(const patient_arrays& p, R_xlen_t n_patients);

}  // namespace corvantelis

#endif
