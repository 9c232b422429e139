# Every routine answers a user interrupt promptly, whatever its arguments:
# each call below would run for many seconds (some for minutes) within one
# element, row, batch or block of trials, where the routines used to poll
# only after each element or after every 1000 trials.

test_that("long calls of every simulating routine stop within a second of an interrupt", {
  skip_if_not_installed("callr")
  skip_on_cran()
  env <- child_env(oc_data = function(n_sim) {
    .Call("_Corvantelis_cpp_tte_oc_data", n_sim, 30000L, 0L, 0.05, numeric(0), c(0, 12), 1,
          numeric(0), numeric(0), 24, 0L, PACKAGE = "Corvantelis")
  }, pred = function(n_mc) {
    .Call("_Corvantelis_cpp_pred_tte", 3, 40, 4, 40, 0, c(3, 40), c(4, 40), 1000L, 1000L,
          c(0, 12), 1, numeric(0), numeric(0), 24, 0L, 0, 1, n_mc, 1L, PACKAGE = "Corvantelis")
  })
  calls <- list(
    ptdiff_mc_upper = function() {
      .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4, 2147483647L,
            PACKAGE = "Corvantelis")
    },
    ptdiff_mc_regions = function() {
      .Call("_Corvantelis_cpp_ptdiff_mc_regions", 0, 0, 1, 1, 5, 0, 1, 4, 2147483647L,
            PACKAGE = "Corvantelis")
    },
    regions_continuous2_mc = function() {
      .Call("_Corvantelis_cpp_regions_continuous2_mc", matrix(0, 1, 2), matrix(c(1, 0, 1), 1),
            5, matrix(0, 1, 2), matrix(c(1, 0, 1), 1), 5, c(0, 0), c(0, 0), 511L, 2147483647L,
            PACKAGE = "Corvantelis")
    },
    # One batch of 64 draws samples 1e5 scenario rows: 2.56e7 gamma variates.
    post_regions_binary2 = function() {
      .Call("_Corvantelis_cpp_post_regions_binary2", matrix(2, 1e5, 4), matrix(0, 0, 4), 0L,
            integer(0), c(0, 0), c(0, 0), 1L, 1000000L, c(0.3, 0.3), PACKAGE = "Corvantelis")
    },
    # 9999 result rows of 601^2 outcomes each, fewer than the 10000 rows
    # between the routine's regular polls.
    pred_regions_binary2 = function() {
      .Call("_Corvantelis_cpp_pred_regions_binary2", matrix(2, 1, 4), matrix(0, 0, 4),
            rep(0L, 9999), integer(0), 600L, 0L, c(0, 0), 1L, c(0.3, 0.3),
            PACKAGE = "Corvantelis")
    },
    # 999 trials of 30000 patients, fewer than the 1000 trials between the
    # routine's regular polls.
    tte_oc_data = function() {
      set.seed(6)
      oc_data(999L)
    },
    # One element of 1e5 draws of 2000 patients each.
    pred_tte = function() {
      set.seed(7)
      pred(100000L)
    }
  )
  for (name in names(calls)) environment(calls[[name]]) <- env
  # After the interrupt, the generator is where a whole number of trials (or
  # predictive draws) leaves it: replayed one trial (one draw) per call.
  after <- function(k) {
    replay <- list(tte_oc_data = function() oc_data(1L), pred_tte = function() pred(1L))
    seeds <- c(tte_oc_data = 6, pred_tte = 7)
    name <- c("ptdiff_mc_upper", "ptdiff_mc_regions", "regions_continuous2_mc",
              "post_regions_binary2", "pred_regions_binary2", "tte_oc_data", "pred_tte")[k]
    if (!name %in% names(replay)) return(NULL)
    reached <- .Random.seed
    set.seed(seeds[[name]])
    for (steps in 1:5000) {
      replay[[name]]()
      if (identical(.Random.seed, reached)) return(steps)
    }
    NA
  }
  environment(after) <- env
  results <- interrupt_latencies(calls, delay = 0.3, after = after)
  names(results) <- names(calls)
  for (name in names(calls)) {
    expect_identical(results[[name]]$outcome, "interrupted", info = name)
    expect_lt(results[[name]]$latency, 1, label = paste(name, "seconds to stop"))
  }
  for (name in c("tte_oc_data", "pred_tte")) {
    steps <- results[[name]]$after
    expect_true(is.numeric(steps) && !is.na(steps) && steps >= 1, info = name)
  }
})
