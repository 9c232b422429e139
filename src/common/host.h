// Run-time conventions shared by every routine: host warnings, the interrupt
// poll, checked element access and result creation.
#ifndef CORVANTELIS_COMMON_HOST_H
#define CORVANTELIS_COMMON_HOST_H

#include <Rcpp.h>
#include <string>

namespace corvantelis {

// Raises an R warning with an already formatted text. The warning is raised
// under R's unwind protection: when options(warn = 2) turns it into an error,
// R's long jump becomes an Rcpp::LongjumpException, so the C++ stack unwinds
// (scratch memory freed, RNG scope closed by the call frame) before R resumes
// its error.
void warn_text(const std::string& text);

// printf-style warning in the manner of Rcpp::warning (tinyformat: %s takes
// any value), limited to 8191 characters and never re-read as a format.
template <typename... Args>
inline void warn_host(const char* fmt, Args&&... args) {
    std::string text = tfm::format(fmt, std::forward<Args>(args)...);
    if (text.size() > 8191) text.resize(8191);
    warn_text(text);
}

// Lets R process pending events. Whatever R raises there leaves the routine
// as itself once the C++ stack has unwound: a user interrupt stays an
// interrupt, and an error of the event check (an elapsed setTimeLimit(), a
// failing event handler) stays that error, catchable as one. R's long jump
// is caught under its unwind protection and becomes an
// Rcpp::LongjumpException; the call frame resumes it after its clean-up
// (scratch memory freed, RNG scope closed).
void poll_interrupt();

// Work between two polls inside long loops: about 1e5 draws, patients or
// table entries, a few milliseconds at most, so that Ctrl-C and
// setTimeLimit() take effect promptly whatever the arguments, while the
// poll's own cost (a fraction of a microsecond) stays out of sight.
constexpr long long work_per_poll = 100000;

// Work done since the last poll. Loops add their work only between whole
// steps (a pair of variates, a patient, a table row), so an interrupt leaves
// the generator after a whole number of completed steps.
struct poll_meter {
    long long since_poll = 0;
};

inline void add_work(poll_meter& meter, long long units) {
    meter.since_poll += units;
    if (meter.since_poll >= work_per_poll) {
        meter.since_poll = 0;
        poll_interrupt();
    }
}

// Warns that an index lies outside a vector. Out of line: only the cold path.
void warn_out_of_bounds(R_xlen_t index, R_xlen_t size);

// Checked element access. Every read of an argument and every write of a
// result goes through these. An index past the end (or negative) raises
// "subscript out of bounds (index i >= vector size n)"; the read then yields
// NA and the write is dropped, so memory outside the vector is never touched.
inline bool index_ok(R_xlen_t i, R_xlen_t n) {
    if (i >= 0 && i < n) return true;
    warn_out_of_bounds(i, n);
    return false;
}

inline double at(const Rcpp::NumericVector& v, R_xlen_t i) {
    return index_ok(i, v.size()) ? v.begin()[i] : NA_REAL;
}

inline int at(const Rcpp::IntegerVector& v, R_xlen_t i) {
    return index_ok(i, v.size()) ? v.begin()[i] : NA_INTEGER;
}

// Matrix element (r, c): only the column-major flat index r + nrow * c is
// tested, against the total length.
inline double at(const Rcpp::NumericMatrix& m, R_xlen_t r, R_xlen_t c) {
    R_xlen_t i = r + static_cast<R_xlen_t>(m.nrow()) * c;
    return index_ok(i, m.size()) ? m.begin()[i] : NA_REAL;
}

inline void put(Rcpp::NumericVector& v, R_xlen_t i, double x) {
    if (index_ok(i, v.size())) v.begin()[i] = x;
}

inline void put(Rcpp::NumericMatrix& m, R_xlen_t r, R_xlen_t c, double x) {
    R_xlen_t i = r + static_cast<R_xlen_t>(m.nrow()) * c;
    if (index_ok(i, m.size())) m.begin()[i] = x;
}

// Results are created zero-filled, without names: a vector of n elements or
// an nrow x ncol matrix with its dim attribute. R allocates them under its
// unwind protection: when it cannot (out of memory, negative extents), its
// error unwinds the C++ stack first, so the routine's scratch memory is
// freed and the call frame saves the generator state.
Rcpp::NumericVector zero_vector(R_xlen_t n);
Rcpp::NumericMatrix zero_matrix(int nrow, int ncol);

// Probabilities from integration or summation are stored clamped to [0, 1];
// NaN stores 0.
inline double clamp_probability(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

}  // namespace corvantelis

#endif
