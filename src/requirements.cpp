// Toolchain requirements of the whole library, checked once when it is built.
#include <Rcpp.h>

// Host warnings are raised under R's unwind protection, so that a warning
// turned into an error (options(warn = 2)) unwinds the C++ stack and lets
// the call frame close the RNG scope; without it that clean-up would be
// skipped.
#ifndef RCPP_USING_UNWIND_PROTECT
#error "Corvantelis needs R >= 3.5 and an Rcpp with unwind protection enabled."
#endif
