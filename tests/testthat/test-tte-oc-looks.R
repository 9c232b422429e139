# Simulated time-to-event trials seen at several looks: each look is the
# analysis of the same patients that a call with that look alone gives.
test_that("several looks of one trial equal one look at a time", {
  design <- tte_design(accrual_times = c(0, 6, 10), accrual_cum = c(0.5, 1),
                       dropout_starts = 0, dropout_hazards = 0.02, target_events = 30)
  hazard_t <- c(0.04, 0.09)
  run <- function(time, events) {
    set.seed(8)
    with(design, call_routine("cpp_tte_oc_looks", 5L, 22L, 19L, hazard_t, c(0.07, 0.07),
                              accrual_times, accrual_cum, dropout_starts, dropout_hazards,
                              as.double(time), as.integer(events), 0, 30L))
  }
  # Looks at 8 and 16 events and at calendar time 9, in that order.
  all_looks <- run(c(0, 0, 9), c(8L, 16L, 0L))
  expect_identical(dim(all_looks), c(10L, 33L))
  for (j in 1:3) {
    one <- run(c(0, 0, 9)[j], c(8L, 16L, 0L)[j])
    expect_identical(all_looks[, 9 * (j - 1) + 1:9], one[, 1:9])
    expect_identical(all_looks[, 28:33], one[, 10:15])
  }
  # No interim look: the final analysis alone.
  set.seed(8)
  final <- with(design, call_routine("cpp_tte_oc_analysis", 5L, 22L, 19L, hazard_t,
                                     c(0.07, 0.07), accrual_times, accrual_cum, dropout_starts,
                                     dropout_hazards, 0, 30L))
  expect_identical(run(numeric(0), integer(0)), final)
})
