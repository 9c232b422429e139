# The routine table built when the library is loaded.
test_that("the routine table registers every routine in order", {
  routines <- getDLLRegisteredRoutines("Corvantelis")$.Call
  expected <- c(pbetadiff_upper = 5L, psurvdiff_upper = 6L, ptdiff_mc_upper = 8L,
                ptdiff_mc_regions = 9L, ptdiff_ni_upper = 7L, post_regions_binary2 = 9L,
                pred_regions_binary2 = 9L, regions_continuous2_mm = 9L,
                regions_continuous2_mc = 10L, tte_oc_data = 11L, pred_tte = 19L,
                tte_oc_analysis = 11L, tte_oc_looks = 13L, pred_tte_data = 15L,
                betadiff_boundary = 11L, tte_oc_piecewise = 16L, pbest_beta = 2L,
                pbest_t = 3L, pbest_gamma = 3L)
  expect_identical(names(routines), paste0("_Corvantelis_cpp_", names(expected)))
  expect_identical(vapply(routines, function(r) r$numParameters, 0L),
                   setNames(unname(expected), names(routines)))
  expect_false(getLoadedDLLs()[["Corvantelis"]][["dynamicLookup"]])
})
