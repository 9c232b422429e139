#include "tte/trial_simulator.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <new>
#include <stdexcept>

#include "common/host.h"

namespace corvantelis {

namespace {

// Runs body(begin, end) over consecutive blocks of patients and lets R
// interrupt between blocks, so that a single trial of millions of patients
// is no uninterruptible step. Ordinary trials fit one block and never poll
// here; their callers poll between trials.
template <typename Body>
void in_blocks(R_xlen_t begin, R_xlen_t end, Body body) {
    while (begin < end) {
        const R_xlen_t stop = end - begin > work_per_poll ? begin + work_per_poll : end;
        body(begin, stop);
        begin = stop;
        if (begin < end) poll_interrupt();
    }
}

std::vector<double> copy_vector(const Rcpp::NumericVector& v) {
    const R_xlen_t n = v.size();
    std::vector<double> out(static_cast<std::size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) out[i] = at(v, i);
    return out;
}

// Entry time of a patient whose uniform draw is u: the inverse of the
// piecewise-linear cumulative accrual. Pieces whose cumulative proportion
// does not rise have no mass; a u beyond the last proportion enrols at the
// end of the last piece with mass (at accrual_times[1] when none has mass).
double accrual_inverse(const tte_design& design, double u) {
    const double* times = design.accrual_times.data();
    const double* cum = design.accrual_cum.data();
    const std::size_t n_pieces = design.accrual_cum.size();
    double previous = 0.0;
    std::size_t last_with_mass = 0;
    for (std::size_t j = 0; j < n_pieces; ++j) {
        const double current = cum[j];
        if (current > previous) {
            last_with_mass = j;
            if (current > u)
                return times[j] + (u - previous) / (current - previous) * (times[j + 1] - times[j]);
        }
        previous = current;
    }
    return times[last_with_mass + 1];
}

// Time from entry to dropout for a unit exponential draw e: where the
// cumulative dropout hazard reaches e (+Inf when it never does).
double dropout_inverse(const tte_design& design, double e) {
    return piecewise_inverse(design.dropout_starts.data(), design.dropout_hazards.data(),
                             design.dropout_starts.size(), e);
}

// Observed events so far in a trial: their count, and those with a calendar
// time below +Inf gathered in the work array for the selection of the
// analysis time (the others sort last: +Inf, then NaN).
struct event_tally {
    R_xlen_t events;
    R_xlen_t n_finite;
    R_xlen_t n_nan;
};

// Calendar times of the events of patients [begin, end) under one hazard;
// a tie between dropout and event counts as an event.
void place_events(patient_arrays& p, R_xlen_t begin, R_xlen_t end, double hazard,
                  event_tally& tally) {
    double* work = p.work.data();
    in_blocks(begin, end, [&](R_xlen_t block_begin, R_xlen_t block_end) {
        for (R_xlen_t k = block_begin; k < block_end; ++k) {
            const double event_delay = p.event_unit[k] / hazard;
            p.event_delay[k] = event_delay;
            if (p.dropout_time[k] >= event_delay) {
                const double calendar = p.entry_time[k] + event_delay;
                p.event_calendar[k] = calendar;
                ++tally.events;
                if (calendar < R_PosInf)
                    work[tally.n_finite++] = calendar;
                else if (ISNAN(calendar))
                    ++tally.n_nan;
            } else {
                p.event_calendar[k] = R_PosInf;
            }
        }
    });
}

// The target-th smallest event calendar time of all n_patients (NaN ordered
// last), selected among the finite ones when there are enough of them.
double select_analysis_time(patient_arrays& p, R_xlen_t n_patients, const event_tally& tally,
                            R_xlen_t target) {
    if (target <= tally.n_finite) return select_kth(p, tally.n_finite, target - 1);
    const R_xlen_t n_infinite = n_patients - tally.n_finite - tally.n_nan;
    return target - tally.n_finite <= n_infinite ? R_PosInf : R_NaN;
}

// Adds the events and exposure of patients [begin, end), enrolled strictly
// before the analysis time, to one group's totals.
void add_group(const patient_arrays& p, R_xlen_t begin, R_xlen_t end, double analysis,
               double& events, double& exposure) {
    in_blocks(begin, end, [&](R_xlen_t block_begin, R_xlen_t block_end) {
        for (R_xlen_t k = block_begin; k < block_end; ++k) {
            const double follow_up = analysis - p.entry_time[k];
            if (!(follow_up > 0.0)) continue;
            exposure += std::min(follow_up, std::min(p.dropout_time[k], p.event_delay[k]));
            // Counted without a branch: whether an event precedes the analysis
            // is a coin toss that a branch predictor keeps getting wrong.
            const double calendar = p.event_calendar[k];
            events += static_cast<double>((calendar <= DBL_MAX) & (calendar <= analysis));
        }
    });
}

}  // namespace

tte_design make_tte_design(const Rcpp::NumericVector& accrual_times,
                           const Rcpp::NumericVector& accrual_cum,
                           const Rcpp::NumericVector& dropout_starts,
                           const Rcpp::NumericVector& dropout_hazards, double analysis_time,
                           int target_events) {
    const R_xlen_t n_times = accrual_times.size();
    const R_xlen_t n_cum = accrual_cum.size();
    if (n_times < n_cum + 1 || n_times < 2)
        throw std::invalid_argument(tfm::format(
            "accrual_times needs one more entry than accrual_cum and at least 2; "
            "got length(accrual_times) = %s and length(accrual_cum) = %s",
            static_cast<long long>(n_times), static_cast<long long>(n_cum)));
    const R_xlen_t n_starts = dropout_starts.size();
    const R_xlen_t n_hazards = dropout_hazards.size();
    if (n_hazards < n_starts)
        throw std::invalid_argument(tfm::format(
            "dropout_hazards needs at least as many entries as dropout_starts; "
            "got length(dropout_hazards) = %s and length(dropout_starts) = %s",
            static_cast<long long>(n_hazards), static_cast<long long>(n_starts)));
    tte_design design;
    design.accrual_times = copy_vector(accrual_times);
    design.accrual_cum = copy_vector(accrual_cum);
    design.dropout_starts = copy_vector(dropout_starts);
    design.dropout_hazards = copy_vector(dropout_hazards);
    design.analysis_time = analysis_time;
    design.target_events = target_events;
    return design;
}

patient_arrays make_patient_arrays(R_xlen_t n_patients) {
    // A negative count converts to a size beyond max_size(), refused with
    // std::vector's own length error before anything is allocated.
    const std::size_t n = static_cast<std::size_t>(n_patients);
    patient_arrays p;
    std::vector<double>* arrays[] = {&p.entry_time, &p.event_unit,     &p.dropout_time,
                                     &p.event_delay, &p.event_calendar, &p.work};
    if (n > p.work.max_size())
        throw std::length_error("cannot create std::vector larger than max_size()");
    // All are reserved before any is filled, so that a size the memory
    // cannot hold fails at once instead of after gigabytes have been written.
    const std::size_t n_buckets = n / static_cast<std::size_t>(bucket_share) + 1;
    try {
        for (std::vector<double>* a : arrays) a->reserve(n);
        p.buckets.reserve(n_buckets);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(tfm::format(
            "the patient arrays for %s patients per trial need %.3g GB, more memory than can "
            "be allocated",
            static_cast<long long>(n_patients),
            (6.0 * sizeof(double) + sizeof(int) / static_cast<double>(bucket_share)) * n / 1e9));
    }
    for (std::vector<double>* a : arrays) a->resize(n);
    p.buckets.resize(n_buckets);
    return p;
}

double select_kth(patient_arrays& p, R_xlen_t n, R_xlen_t k) {
    double* values = p.work.data();
    if (n <= 2 * bucket_share * bucket_share) {
        std::nth_element(values, values + k, values + n);
        return values[k];
    }
    double least = values[0], greatest = values[0];
    for (R_xlen_t i = 1; i < n; ++i) {
        least = std::min(least, values[i]);
        greatest = std::max(greatest, values[i]);
    }
    const R_xlen_t n_buckets = n / bucket_share;
    const double scale = static_cast<double>(n_buckets) / (greatest - least);
    // All equal, or so close that their spread has no usable reciprocal.
    if (!(scale < 1e300)) {
        std::nth_element(values, values + k, values + n);
        return values[k];
    }
    // The bucket of a value never decreases as the value grows (each step
    // rounds monotonically), so the buckets hold consecutive ranks.
    auto bucket_of = [&](double x) {
        const R_xlen_t b = static_cast<R_xlen_t>((x - least) * scale);
        return b < n_buckets ? b : n_buckets - 1;
    };
    int* counts = p.buckets.data();
    std::fill(counts, counts + n_buckets, 0);
    for (R_xlen_t i = 0; i < n; ++i) ++counts[bucket_of(values[i])];
    R_xlen_t below = 0, holder = 0;
    while (below + counts[holder] <= k) below += counts[holder++];
    R_xlen_t n_held = 0;
    for (R_xlen_t i = 0; i < n; ++i) {
        if (bucket_of(values[i]) == holder) std::swap(values[n_held++], values[i]);
    }
    std::nth_element(values, values + (k - below), values + n_held);
    return values[k - below];
}

long long trial_work(R_xlen_t n_patients, R_xlen_t n_scenarios) {
    const double work = (3.0 + static_cast<double>(n_scenarios)) * n_patients + 1;
    return work < 1e15 ? static_cast<long long>(work) : 1000000000000000LL;
}

void check_trial_rows(int n_sim, R_xlen_t n_scenarios) {
    if (n_sim < 0)
        throw std::invalid_argument(tfm::format("n_sim must not be negative; got %s", n_sim));
    if (n_scenarios > 0 && n_sim > INT_MAX / n_scenarios)
        throw std::invalid_argument(tfm::format(
            "n_sim * length(hazard_t) = %s * %s rows exceeds the largest matrix row count %s",
            n_sim, static_cast<long long>(n_scenarios), INT_MAX));
}

void simulate_patients(R_xlen_t n_patients, const tte_design& design, patient_arrays& patients) {
    in_blocks(0, n_patients, [&](R_xlen_t begin, R_xlen_t end) {
        for (R_xlen_t k = begin; k < end; ++k) {
            const double u = unif_rand();
            patients.entry_time[k] = accrual_inverse(design, u);
            patients.event_unit[k] = exp_rand();
            const double e = exp_rand();
            patients.dropout_time[k] = dropout_inverse(design, e);
        }
    });
}

trial_summary analyse_trial(R_xlen_t n_t, R_xlen_t n_patients, patient_arrays& patients,
                            double hazard_t, double hazard_c, const tte_design& design) {
    trial_summary summary = {0.0, 0.0, 0.0, 0.0, 0.0};
    summary.analysis_time = design.target_events <= 0 ? design.analysis_time : R_PosInf;
    if (n_patients <= 0) return summary;
    const R_xlen_t n_treated = std::min(std::max<R_xlen_t>(n_t, 0), n_patients);
    event_tally tally = {0, 0, 0};
    place_events(patients, 0, n_treated, hazard_t, tally);
    place_events(patients, n_treated, n_patients, hazard_c, tally);

    double analysis;
    if (design.target_events <= 0)
        analysis = design.analysis_time;
    else if (tally.events < design.target_events)
        analysis = R_PosInf;
    else
        analysis = select_analysis_time(patients, n_patients, tally, design.target_events);

    add_group(patients, 0, n_treated, analysis, summary.events_t, summary.exposure_t);
    add_group(patients, n_treated, n_patients, analysis, summary.events_c, summary.exposure_c);
    summary.analysis_time = analysis;
    return summary;
}

}  // namespace corvantelis
