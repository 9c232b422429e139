// The routine table and the entry point R calls when it loads the library.
// Each routine is listed once, with the number of arguments R passes; the
// wrapper declarations and the table rows are both built from that list.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#define CORVANTELIS_ROUTINES(ROUTINE)       \
    ROUTINE(cpp_pbetadiff_upper, 5)         \
    ROUTINE(cpp_psurvdiff_upper, 6)         \
    ROUTINE(cpp_ptdiff_mc_upper, 8)         \
    ROUTINE(cpp_ptdiff_mc_regions, 9)       \
    ROUTINE(cpp_ptdiff_ni_upper, 7)         \
    ROUTINE(cpp_post_regions_binary2, 9)    \
    ROUTINE(cpp_pred_regions_binary2, 9)    \
    ROUTINE(cpp_regions_continuous2_mm, 9)  \
    ROUTINE(cpp_regions_continuous2_mc, 10) \
    ROUTINE(cpp_tte_oc_data, 11)            \
    ROUTINE(cpp_pred_tte, 19)               \
    ROUTINE(cpp_tte_oc_analysis, 11)        \
    ROUTINE(cpp_tte_oc_looks, 13)           \
    ROUTINE(cpp_pred_tte_data, 15)          \
    ROUTINE(cpp_betadiff_boundary, 11)      \
    ROUTINE(cpp_tte_oc_piecewise, 16)       \
    ROUTINE(cpp_pbest_beta, 2)              \
    ROUTINE(cpp_pbest_t, 3)                 \
    ROUTINE(cpp_pbest_gamma, 3)

// The parameter list of a wrapper taking N host objects.
#define SEXP_ARGS_1 SEXP
#define SEXP_ARGS_2 SEXP_ARGS_1, SEXP
#define SEXP_ARGS_3 SEXP_ARGS_2, SEXP
#define SEXP_ARGS_4 SEXP_ARGS_3, SEXP
#define SEXP_ARGS_5 SEXP_ARGS_4, SEXP
#define SEXP_ARGS_6 SEXP_ARGS_5, SEXP
#define SEXP_ARGS_7 SEXP_ARGS_6, SEXP
#define SEXP_ARGS_8 SEXP_ARGS_7, SEXP
#define SEXP_ARGS_9 SEXP_ARGS_8, SEXP
#define SEXP_ARGS_10 SEXP_ARGS_9, SEXP
#define SEXP_ARGS_11 SEXP_ARGS_10, SEXP
#define SEXP_ARGS_12 SEXP_ARGS_11, SEXP
#define SEXP_ARGS_13 SEXP_ARGS_12, SEXP
#define SEXP_ARGS_14 SEXP_ARGS_13, SEXP
#define SEXP_ARGS_15 SEXP_ARGS_14, SEXP
#define SEXP_ARGS_16 SEXP_ARGS_15, SEXP
#define SEXP_ARGS_17 SEXP_ARGS_16, SEXP
#define SEXP_ARGS_18 SEXP_ARGS_17, SEXP
#define SEXP_ARGS_19 SEXP_ARGS_18, SEXP

#define DECLARE_WRAPPER(NAME, N) SEXP _Corvantelis_##NAME(SEXP_ARGS_##N);
#define CALLDEF(NAME, N) {"_Corvantelis_" #NAME, (DL_FUNC)&_Corvantelis_##NAME, N},

extern "C" {
CORVANTELIS_ROUTINES(DECLARE_WRAPPER)
}

static const R_CallMethodDef call_routines[] = {CORVANTELIS_ROUTINES(CALLDEF){NULL, NULL, 0}};

extern "C" attribute_visible void R_init_Corvantelis(DllInfo* dll) {
    R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
