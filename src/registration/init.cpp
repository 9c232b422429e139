// The routine table and the entry point R calls when it loads the library.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

extern "C" {
SEXP _Corvantelis_cpp_pbetadiff_upper(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_psurvdiff_upper(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_ptdiff_mc_upper(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_ptdiff_mc_regions(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_ptdiff_ni_upper(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_post_regions_binary2(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_pred_regions_binary2(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_regions_continuous2_mm(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_regions_continuous2_mc(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                             SEXP);
SEXP _Corvantelis_cpp_tte_oc_data(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Corvantelis_cpp_pred_tte(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                               SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
}

static const R_CallMethodDef call_routines[] = {
    {"_Corvantelis_cpp_pbetadiff_upper", (DL_FUNC)&_Corvantelis_cpp_pbetadiff_upper, 5},
    {"_Corvantelis_cpp_psurvdiff_upper", (DL_FUNC)&_Corvantelis_cpp_psurvdiff_upper, 6},
    {"_Corvantelis_cpp_ptdiff_mc_upper", (DL_FUNC)&_Corvantelis_cpp_ptdiff_mc_upper, 8},
    {"_Corvantelis_cpp_ptdiff_mc_regions", (DL_FUNC)&_Corvantelis_cpp_ptdiff_mc_regions, 9},
    {"_Corvantelis_cpp_ptdiff_ni_upper", (DL_FUNC)&_Corvantelis_cpp_ptdiff_ni_upper, 7},
    {"_Corvantelis_cpp_post_regions_binary2", (DL_FUNC)&_Corvantelis_cpp_post_regions_binary2, 9},
    {"_Corvantelis_cpp_pred_regions_binary2", (DL_FUNC)&_Corvantelis_cpp_pred_regions_binary2, 9},
    {"_Corvantelis_cpp_regions_continuous2_mm", (DL_FUNC)&_Corvantelis_cpp_regions_continuous2_mm,
     9},
    {"_Corvantelis_cpp_regions_continuous2_mc", (DL_FUNC)&_Corvantelis_cpp_regions_continuous2_mc,
     10},
    {"_Corvantelis_cpp_tte_oc_data", (DL_FUNC)&_Corvantelis_cpp_tte_oc_data, 11},
    {"_Corvantelis_cpp_pred_tte", (DL_FUNC)&_Corvantelis_cpp_pred_tte, 19},
    {NULL, NULL, 0}};

extern "C" attribute_visible void R_init_Corvantelis(DllInfo* dll) {
    R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
