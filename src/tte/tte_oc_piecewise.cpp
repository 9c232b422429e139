// Simulated time-to-event trials under piecewise-constant event hazards with
// an optional cure fraction, seen at one or more looks: per trial and
// scenario of true hazards, the events, exposure, patients at risk and
// enrolled per arm at each look, its calendar time and whether its event
// target was reached, and the events observed by given calendar times (the
// event-prediction curve).
//
// Truth. In scenario i, arm a (t or c) has the hazard hazards_a[i, j] from
// starts_a[i, j] on, in time since entry (starts increasing along the row,
// the last piece open-ended, no event before the first start; a piece may
// start at +Inf, which pads a row that has fewer pieces), and the share
// cure_a[i] of its patients never has the event. The hazard applies to the
// others: survival since entry is cure + (1 - cure) exp(-H(t)), H the
// cumulative hazard.
//
// Draws: exactly those of the exponential simulator (cpp_tte_oc_data), trial
// by trial; within a trial patient by patient, treatment first; per patient
// unif_rand() for the entry, exp_rand() for the event, exp_rand() for the
// dropout, inverted as there. Nothing else is drawn, so the scenarios and
// the looks do not change the stream. The event time of a patient whose
// event draw is e follows by inversion in each scenario: with cure > 0,
// u = exp(-e); the patient is cured (no event) when u <= cure, otherwise e
// becomes -log((u - cure) / (1 - cure)); then the delay from entry is where
// the arm's cumulative hazard reaches e (the inversion of the dropout table,
// see piecewise_inverse()). With one piece starting at 0 and no cure the
// delay is e / hazard, and the trials equal those of cpp_tte_oc_analysis
// bit for bit.
//
// Looks. Look k is held at the calendar time look_times[k] when
// look_events[k] <= 0; otherwise when look_events[k] events (both arms) have
// been observed, or at look_times[k] if that comes first (+Inf: no such
// limit). A look whose target is not reached by then is "not reached"; with
// no time limit it sees every event the trial will observe (analysis time
// +Inf in the counts) and its reported time is the end of the last
// patient's follow-up. Counts follow the exponential simulator: a patient
// enrolled strictly before the look time T adds min(T - entry, dropout,
// event delay) of exposure, an event when its calendar time is at most T
// (a dropout tied with the event counts as an event), and is at risk when
// both its event delay and its dropout exceed T - entry.
//
// Result: n_sim * S rows, row i * n_sim + s for trial s under scenario i;
// per look 10 columns (events_t, exposure_t, events_c, exposure_c, time,
// reached, at_risk_t, at_risk_c, enrolled_t, enrolled_c), then one column
// per entry of calendar_times (increasing): the events observed by then
// over both arms, whatever the looks.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/host.h"
#include "tte/trial_simulator.h"
#include "tte/trial_timing.h"

namespace corvantelis {

namespace {

// One arm's truths of every scenario, copied once per call: row i's pieces
// at [i * n_pieces, (i + 1) * n_pieces).
struct arm_truths {
    std::vector<double> starts;
    std::vector<double> hazards;
    std::vector<double> cure;
    std::size_t n_pieces;
};

arm_truths read_truths(const Rcpp::NumericMatrix& starts, const Rcpp::NumericMatrix& hazards,
                       const Rcpp::NumericVector& cure, R_xlen_t n_scenarios, const char* arm) {
    if (starts.nrow() < n_scenarios || hazards.nrow() < n_scenarios ||
        starts.ncol() != hazards.ncol() || hazards.ncol() < 1 || cure.size() < n_scenarios)
        throw std::invalid_argument(tfm::format(
            "the %s truth needs a row of starts and of hazards (equal column counts, at least "
            "1) and a cure fraction per scenario (%s); got %s x %s starts, %s x %s hazards, "
            "%s cure fractions",
            arm, static_cast<long long>(n_scenarios), starts.nrow(), starts.ncol(),
            hazards.nrow(), hazards.ncol(), static_cast<long long>(cure.size())));
    arm_truths truths;
    truths.n_pieces = static_cast<std::size_t>(hazards.ncol());
    truths.starts.resize(n_scenarios * truths.n_pieces);
    truths.hazards.resize(n_scenarios * truths.n_pieces);
    truths.cure.resize(n_scenarios);
    for (R_xlen_t i = 0; i < n_scenarios; ++i) {
        for (std::size_t j = 0; j < truths.n_pieces; ++j) {
            truths.starts[i * truths.n_pieces + j] = at(starts, i, j);
            truths.hazards[i * truths.n_pieces + j] = at(hazards, i, j);
        }
        truths.cure[i] = at(cure, i);
    }
    return truths;
}

// Event delays since entry of patients [begin, end) under scenario i of
// one arm's truths, from their unit exponential draws; `survival` holds
// exp(-draw) of each patient, read only under a cure fraction.
void place_delays(patient_arrays& p, R_xlen_t begin, R_xlen_t end, const arm_truths& arm,
                  R_xlen_t i, const std::vector<double>& survival) {
    double* delay = p.event_delay.data();
    const double* starts = arm.starts.data() + i * arm.n_pieces;
    const double* hazards = arm.hazards.data() + i * arm.n_pieces;
    const double cure = arm.cure[i];
    if (cure > 0.0) {
        const double uncured = 1.0 - cure;
        for (R_xlen_t k = begin; k < end; ++k) {
            const double u = survival[k];
            delay[k] = u <= cure ? R_PosInf
                                 : piecewise_inverse(starts, hazards, arm.n_pieces,
                                                     -std::log((u - cure) / uncured));
        }
    } else {
        for (R_xlen_t k = begin; k < end; ++k)
            delay[k] = piecewise_inverse(starts, hazards, arm.n_pieces, p.event_unit[k]);
    }
}

bool any_cure(const arm_truths& arm) {
    for (double c : arm.cure)
        if (c > 0.0) return true;
    return false;
}

// Patients' event calendar times (+Inf when dropout comes first); the
// finite ones are gathered at the front of the work array. Returns the
// number of observed events; n_finite gets the number gathered.
R_xlen_t place_calendar(patient_arrays& p, R_xlen_t n_patients, R_xlen_t& n_finite) {
    const double* delay = p.event_delay.data();
    R_xlen_t events = 0;
    n_finite = 0;
    for (R_xlen_t k = 0; k < n_patients; ++k) {
        if (p.dropout_time[k] >= delay[k]) {
            const double calendar = p.entry_time[k] + delay[k];
            p.event_calendar[k] = calendar;
            ++events;
            if (calendar < R_PosInf) p.work[n_finite++] = calendar;
        } else {
            p.event_calendar[k] = R_PosInf;
        }
    }
    return events;
}

// One arm at one look.
struct arm_look {
    double events = 0.0, exposure = 0.0, at_risk = 0.0, enrolled = 0.0;
};

// Adds patients [begin, end) seen at calendar time `when` to one arm.
void add_arm(const patient_arrays& p, R_xlen_t begin, R_xlen_t end, double when,
             arm_look& arm) {
    const double* delay = p.event_delay.data();
    for (R_xlen_t k = begin; k < end; ++k) {
        const double follow_up = when - p.entry_time[k];
        if (!(follow_up > 0.0)) continue;
        arm.enrolled += 1.0;
        const double event_delay = delay[k];
        const double dropout = p.dropout_time[k];
        arm.exposure += std::min(follow_up, std::min(dropout, event_delay));
        // Counted without branches: coin tosses a branch predictor gets wrong.
        const double calendar = p.event_calendar[k];
        arm.events += static_cast<double>((calendar <= DBL_MAX) & (calendar <= when));
        arm.at_risk += static_cast<double>((event_delay > follow_up) & (dropout > follow_up));
    }
}

constexpr int columns_per_look = 10;

}  // namespace

Rcpp::NumericMatrix cpp_tte_oc_piecewise(
    int n_sim, int n_t, int n_c, Rcpp::NumericMatrix starts_t, Rcpp::NumericMatrix hazards_t,
    Rcpp::NumericVector cure_t, Rcpp::NumericMatrix starts_c, Rcpp::NumericMatrix hazards_c,
    Rcpp::NumericVector cure_c, Rcpp::NumericVector accrual_times, Rcpp::NumericVector accrual_cum,
    Rcpp::NumericVector dropout_starts, Rcpp::NumericVector dropout_hazards,
    Rcpp::NumericVector look_times, Rcpp::IntegerVector look_events,
    Rcpp::NumericVector calendar_times) {
    // The design's analysis fields are unused here: the looks replace them.
    const tte_design design =
        make_tte_design(accrual_times, accrual_cum, dropout_starts, dropout_hazards, 0.0, 0);
    const R_xlen_t n_looks = look_events.size();
    if (look_times.size() < n_looks)
        throw std::invalid_argument(tfm::format(
            "look_times needs an entry per look; got %s for %s looks",
            static_cast<long long>(look_times.size()), static_cast<long long>(n_looks)));
    std::vector<double> when(n_looks);
    std::vector<int> target(n_looks);
    for (R_xlen_t l = 0; l < n_looks; ++l) {
        when[l] = at(look_times, l);
        target[l] = at(look_events, l);
    }
    const R_xlen_t n_grid = calendar_times.size();
    std::vector<double> grid(n_grid);
    for (R_xlen_t g = 0; g < n_grid; ++g) grid[g] = at(calendar_times, g);
    if (!std::is_sorted(grid.begin(), grid.end()))
        throw std::invalid_argument("calendar_times must be increasing");

    const R_xlen_t n_scenarios = hazards_t.nrow();
    const arm_truths truth_t = read_truths(starts_t, hazards_t, cure_t, n_scenarios, "treatment");
    const arm_truths truth_c = n_c >= 1 ? read_truths(starts_c, hazards_c, cure_c, n_scenarios,
                                                      "control")
                                        : arm_truths{{}, {}, {}, 0};

    const R_xlen_t n_patients = static_cast<R_xlen_t>(n_t) + n_c;
    patient_arrays patients = make_patient_arrays(n_patients);
    std::vector<double> by_grid(n_grid + 1);
    check_trial_rows(n_sim, n_scenarios);
    const long long n_columns = columns_per_look * static_cast<long long>(n_looks) + n_grid;
    if (n_columns > INT_MAX)
        throw std::invalid_argument("too many looks and calendar times for one result");
    Rcpp::NumericMatrix result =
        zero_matrix(static_cast<int>(n_sim * n_scenarios), static_cast<int>(n_columns));
    const R_xlen_t n_treated = std::min(std::max<R_xlen_t>(n_t, 0), n_patients);
    // exp(-draw) of each patient, the same in every scenario: computed once
    // per trial when some scenario has a cure fraction.
    const bool cured = any_cure(truth_t) || any_cure(truth_c);
    std::vector<double> survival(cured ? patients.work.size() : 0);

    // R may interrupt between trials once some 1e5 patient draws and
    // analyses have been done since the last poll.
    poll_meter meter;
    const long long work_per_trial = trial_work(n_patients, n_scenarios * (2 + n_looks));
    for (int s = 0; s < n_sim; ++s) {
        simulate_patients(n_patients, design, patients);
        if (cured) {
            for (R_xlen_t k = 0; k < n_patients; ++k)
                survival[k] = std::exp(-patients.event_unit[k]);
        }
        for (R_xlen_t i = 0; i < n_scenarios; ++i) {
            const R_xlen_t row = i * n_sim + s;
            place_delays(patients, 0, n_treated, truth_t, i, survival);
            if (n_treated < n_patients)
                place_delays(patients, n_treated, n_patients, truth_c, i, survival);
            R_xlen_t n_finite = 0;
            const R_xlen_t events = place_calendar(patients, n_patients, n_finite);

            for (R_xlen_t l = 0; l < n_looks; ++l) {
                double look_time = when[l];
                bool reached = true;
                if (target[l] > 0) {
                    double event_time = R_PosInf;
                    if (events >= target[l] && target[l] <= n_finite)
                        event_time = select_kth(patients, n_finite, target[l] - 1);
                    reached = event_time < R_PosInf && event_time <= when[l];
                    look_time = std::min(event_time, when[l]);
                }
                arm_look arm_t, arm_c;
                add_arm(patients, 0, n_treated, look_time, arm_t);
                add_arm(patients, n_treated, n_patients, look_time, arm_c);
                const double reported = look_time < R_PosInf || reached
                                            ? look_time
                                            : end_of_follow_up(patients, n_patients);
                const double values[columns_per_look] = {
                    arm_t.events,  arm_t.exposure, arm_c.events,   arm_c.exposure,
                    reported,      reached ? 1.0 : 0.0, arm_t.at_risk, arm_c.at_risk,
                    arm_t.enrolled, arm_c.enrolled};
                for (int j = 0; j < columns_per_look; ++j)
                    put(result, row, l * columns_per_look + j, values[j]);
            }

            if (n_grid > 0) {
                std::fill(by_grid.begin(), by_grid.end(), 0.0);
                for (R_xlen_t k = 0; k < n_patients; ++k) {
                    const double calendar = patients.event_calendar[k];
                    if (!(calendar <= DBL_MAX)) continue;
                    by_grid[std::lower_bound(grid.begin(), grid.end(), calendar) -
                            grid.begin()] += 1.0;
                }
                double cumulative = 0.0;
                for (R_xlen_t g = 0; g < n_grid; ++g) {
                    cumulative += by_grid[g];
                    put(result, row, columns_per_look * n_looks + g, cumulative);
                }
            }
        }
        if ((s + 1) % 1000 == 0) poll_interrupt();
        add_work(meter, work_per_trial);
    }
    return result;
}

}  // namespace corvantelis
