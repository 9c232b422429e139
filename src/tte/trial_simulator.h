// Simulation of time-to-event trials patient by patient: staggered entry
// from a piecewise-linear accrual distribution, exponential event times,
// piecewise-constant dropout hazard in time since entry, and the trial's
// events and exposure per group at an analysis held either at a fixed
// calendar time or when a target number of events has been observed.
#ifndef CORVANTELIS_TTE_TRIAL_SIMULATOR_H
#define CORVANTELIS_TTE_TRIAL_SIMULATOR_H

#include <Rcpp.h>
#include <vector>

namespace corvantelis {

// The design of a trial, copied from the caller's vectors once per call.
// Accrual piece j runs from accrual_times[j] to accrual_times[j + 1] and
// accrual_cum[j] is the proportion enrolled by its end. Dropout piece j
// starts dropout_starts[j] after entry with hazard dropout_hazards[j]; the
// last piece is open-ended. target_events <= 0 selects analysis_time.
struct tte_design {
    std::vector<double> accrual_times;
    std::vector<double> accrual_cum;
    std::vector<double> dropout_starts;
    std::vector<double> dropout_hazards;
    double analysis_time;
    int target_events;
};

// Copies the design and checks the length relations that the inverses rely
// on; a table too short for them throws std::invalid_argument naming the
// argument and both lengths, before anything is drawn.
tte_design make_tte_design(const Rcpp::NumericVector& accrual_times,
                           const Rcpp::NumericVector& accrual_cum,
                           const Rcpp::NumericVector& dropout_starts,
                           const Rcpp::NumericVector& dropout_hazards, double analysis_time,
                           int target_events);

// Time since entry at which a piecewise-constant hazard, hazards[j] from
// starts[j] on (starts increasing, the last piece open-ended, nothing
// before the first start), accumulates to the unit exponential draw e: the
// inverse of the cumulative hazard. Pieces with a hazard <= 0 add nothing;
// +Inf when the hazard never accumulates to e, and when there are no pieces.
inline double piecewise_inverse(const double* starts, const double* hazards,
                                std::size_t n_pieces, double e) {
    if (n_pieces == 0) return R_PosInf;
    double cumulative = 0.0;
    for (std::size_t j = 0; j + 1 < n_pieces; ++j) {
        const double h = hazards[j];
        if (h <= 0.0) continue;
        if (starts[j + 1] == R_PosInf) return starts[j] + (e - cumulative) / h;
        const double next = cumulative + h * (starts[j + 1] - starts[j]);
        if (next >= e) return starts[j] + (e - cumulative) / h;
        cumulative = next;
    }
    const double h = hazards[n_pieces - 1];
    return h > 0.0 ? starts[n_pieces - 1] + (e - cumulative) / h : R_PosInf;
}

// Per-patient working arrays of one simulated trial, allocated once per call
// and overwritten by every trial. Patients 0 .. n_t - 1 are treatment, the
// rest control. event_delay is the time from entry to event under the
// scenario being analysed, event_calendar its calendar time (+Inf for a
// patient who drops out first); work and buckets are scratch for the
// selection of the analysis time.
struct patient_arrays {
    std::vector<double> entry_time;
    std::vector<double> event_unit;
    std::vector<double> dropout_time;
    std::vector<double> event_delay;
    std::vector<double> event_calendar;
    std::vector<double> work;
    std::vector<int> buckets;
};

// A negative patient count fails with std::vector's own length error
// ("cannot create std::vector larger than max_size()").
patient_arrays make_patient_arrays(R_xlen_t n_patients);

// The k-th smallest (k counted from 0, k < n) of the n values at the front
// of p.work, which must be numbers below +Inf; leaves them in another
// order. The values are first counted into buckets of equal width between
// their least and greatest, so that only the few in the bucket that holds
// the answer are ordered: a few passes without unpredictable branches
// instead of a general selection.
double select_kth(patient_arrays& p, R_xlen_t n, R_xlen_t k);

// Values per bucket of the selection of the analysis time.
constexpr int bucket_share = 4;

// Events observed and time at risk per group at the analysis time, and the
// calendar time of that analysis (+Inf when the target number of events is
// never reached).
struct trial_summary {
    double events_t;
    double exposure_t;
    double events_c;
    double exposure_c;
    double analysis_time;
};

// Work of one simulated trial analysed under n_scenarios hazard scenarios,
// in the units of the interrupt poll (add_work): three draws per patient and
// one pass over the patients per scenario.
long long trial_work(R_xlen_t n_patients, R_xlen_t n_scenarios);

// Refuses a negative n_sim, and a result of n_sim * n_scenarios rows (rows
// are scenario-major, i * n_sim + s) beyond the int row count of a matrix,
// before anything is drawn.
void check_trial_rows(int n_sim, R_xlen_t n_scenarios);

// Draws entry, unit event draw and dropout time for patients 0 .. n - 1:
// exactly unif_rand(), exp_rand(), exp_rand() per patient, in that order.
void simulate_patients(R_xlen_t n_patients, const tte_design& design, patient_arrays& patients);

// Applies the group hazards to the drawn patients, fixes the analysis time
// and summarises the trial. Makes no draws.
trial_summary analyse_trial(R_xlen_t n_t, R_xlen_t n_patients, patient_arrays& patients,
                            double hazard_t, double hazard_c, const tte_design& design);

}  // namespace corvantelis

#endif
