# The run-time conventions shared by the routines (src/common/host.*): the
# interrupt poll inside long loops, results allocated under R's unwind
# protection, and R warnings raised inside a routine that leave it by a long
# jump.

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
    # The same trials with the timing of each analysis.
    tte_oc_analysis = function() {
      .Call("_Corvantelis_cpp_tte_oc_analysis", 999L, 30000L, 0L, 0.05, numeric(0), c(0, 12), 1,
            numeric(0), numeric(0), 24, 0L, PACKAGE = "Corvantelis")
    },
    # One element of 1e5 draws of 2000 patients each.
    pred_tte = function() {
      set.seed(7)
      pred(100000L)
    },
    # The yardstick: a loop of plain R, which R interrupts between two
    # calls, under whatever load the machine has now.
    r_loop = function() repeat invisible(sum(seq_len(100)))
  )
  for (name in names(calls)) environment(calls[[name]]) <- env
  # After the interrupt, the generator is where a whole number of trials (or
  # predictive draws) leaves it: replayed one trial (one draw) per call.
  after <- function(k) {
    replay <- list(tte_oc_data = function() oc_data(1L), pred_tte = function() pred(1L))
    seeds <- c(tte_oc_data = 6, pred_tte = 7)
    name <- c("ptdiff_mc_upper", "ptdiff_mc_regions", "regions_continuous2_mc",
              "post_regions_binary2", "pred_regions_binary2", "tte_oc_data", "tte_oc_analysis",
              "pred_tte")[k]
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
  # Each routine stops about as promptly as plain R does: the bound allows
  # for a loaded machine and is far below the many seconds that a routine
  # polling only between elements would go on for.
  bound <- 3 + 10 * results[["r_loop"]]$latency
  for (name in names(calls)) {
    expect_identical(results[[name]]$outcome, "interrupted", info = name)
    expect_lt(results[[name]]$latency, bound, label = paste(name, "seconds to stop"))
  }
  for (name in c("tte_oc_data", "pred_tte")) {
    steps <- results[[name]]$after
    expect_true(is.numeric(steps) && !is.na(steps) && steps >= 1, info = name)
  }
})

# setTimeLimit() raises its error in R's event check, which the routines
# run at their interrupt polls: the error must reach the caller as itself,
# catchable with tryCatch(error = ), not as an interrupt, and leave the
# session and the generator usable.
test_that("a time limit reached inside a routine is the time-limit error", {
  skip_if_not_installed("callr")
  skip_on_cran()
  env <- child_env(rng_scope_closes = rng_scope_closes)
  fun <- function() {
    hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
    d <- design_tte(hr, n_t = 100, accrual_times = c(0, 12), target_events = 120)
    targets <- list(oc_target("go", at_least = 0.8, hazard_t = 0.03, hazard_c = 0.05))
    # Each call would run for minutes; the limit ends it after a second.
    calls <- list(
      routine = function() .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4,
                                 2147483647L, PACKAGE = "Corvantelis"),
      oc_tte = function() oc_tte(d, hazard_t = 0.04, hazard_c = 0.05, n_sim = 1e8),
      sample_size = function() {
        sample_size(d, targets, n_range = c(50, 400), n_sim = 1e7, max_sim = 1e8)
      })
    lapply(calls, function(call) {
      set.seed(1)
      outcome <- tryCatch({
        setTimeLimit(elapsed = 1, transient = TRUE)
        call()
        "finished"
      }, error = function(e) {
        setTimeLimit()
        c(class(e)[1], conditionMessage(e))
      }, interrupt = function(e) {
        setTimeLimit()
        "interrupt"
      })
      setTimeLimit()
      list(outcome = outcome, rng = rng_scope_closes())
    })
  }
  environment(fun) <- env
  got <- callr::r(function(lib, fun) {
    .libPaths(c(lib, .libPaths()))
    suppressPackageStartupMessages(library(Corvantelis))
    fun()
  }, args = list(lib = .libPaths(), fun = fun))
  for (name in names(got)) {
    expect_identical(got[[name]]$outcome,
                     c("simpleError", gettext("reached elapsed time limit", domain = "R")),
                     info = name)
    expect_true(got[[name]]$rng, info = name)
  }
})

test_that("warnings escaping from inside a routine keep no memory and close the RNG scope", {
  skip_if_not_installed("callr")
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  kept <- escape_memory(list(
    # lgamma warns on a shape just off a pole, after the 18 MB table of
    # m_t = 1500 was allocated.
    lgamma_pole = function() {
      old <- options(warn = 2)
      on.exit(options(old))
      tryCatch(
        .Call("_Corvantelis_cpp_pred_regions_binary2", matrix(c(-20.0000000001, 1, 1, 1), 1),
              matrix(0, 0, 4), 0L, integer(0), 1500L, 0L, c(0, 0), 15L, c(0.3, 0.3),
              PACKAGE = "Corvantelis"),
        error = conditionMessage)
    },
    # A short argument warns per access inside the draws of a routine
    # holding 12 MB of scenario pairs.
    out_of_bounds = function() tryCatch(
      .Call("_Corvantelis_cpp_post_regions_binary2", matrix(1, 1, 4), matrix(0, 0, 4),
            rep(0L, 3e6), integer(0), 0, c(0, 0), 1L, 10L, c(0.3, 0.3),
            PACKAGE = "Corvantelis"),
      warning = conditionMessage)))
  expect_match(kept$lgamma_pole$value, "(converted from warning)", fixed = TRUE)
  expect_identical(kept$out_of_bounds$value,
                   "subscript out of bounds (index 1 >= vector size 1)")
  expect_nothing_kept(kept)
})

test_that("a result R cannot allocate leaves no memory behind and the RNG state saved", {
  skip_if_not_installed("callr")
  skip_on_cran()
  skip_under_sanitizers()
  skip_if_not(file.exists("/proc/self/status"))
  env <- child_env(resident_mb = resident_mb, rng_scope_closes = rng_scope_closes)
  fun <- function() {
    failing <- list(
      # 72 MB of counts fit under the limit, and so does the 144 MB result,
      # but not both.
      post_regions_binary2 = function() .Call(
        "_Corvantelis_cpp_post_regions_binary2", matrix(1, 1, 4), matrix(0, 0, 4),
        rep(0L, 1800), integer(0), c(0, 0), c(0, 0), rep(511L, 10000), 640L, c(0.3, 0.3),
        PACKAGE = "Corvantelis"),
      # 40 MB of patient arrays, then a 640 MB result.
      tte_oc_data = function() .Call(
        "_Corvantelis_cpp_tte_oc_data", 2000000L, 1000000L, 0L, rep(0.05, 10), numeric(0),
        c(0, 12), 1, numeric(0), numeric(0), 24, 0L, PACKAGE = "Corvantelis"),
      # A 2.4 GB result beside m_t = 1000 tables.
      pred_regions_binary2 = function() .Call(
        "_Corvantelis_cpp_pred_regions_binary2", matrix(2, 1, 4), matrix(0, 0, 4),
        rep(0L, 3e4), integer(0), 1000L, 0L, c(0, 0), rep(15L, 1e4), c(0.3, 0.3),
        PACKAGE = "Corvantelis"))
    lapply(failing, function(call) {
      set.seed(1)
      start <- .Random.seed
      failed <- inherits(try(call(), silent = TRUE), "try-error")
      unchanged <- identical(.Random.seed, start)
      rss <- resident_mb()
      for (i in 1:2) try(call(), silent = TRUE)
      list(failed = failed, unchanged = unchanged, rss = resident_mb() - rss,
           rng = rng_scope_closes())
    })
  }
  environment(fun) <- env
  got <- run_with_memory_limit(fun, limit_mb = 320)
  for (name in names(got)) {
    expect_true(got[[name]]$failed, info = name)
    # The results are allocated before any draw.
    expect_true(got[[name]]$unchanged, info = name)
    expect_lt(got[[name]]$rss, 20, label = paste(name, "resident MB kept by 2 failures"))
    expect_true(got[[name]]$rng, info = name)
  }
})
