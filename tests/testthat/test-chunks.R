# The chunk runner: streams, the user's generator, plans and backends,
# progress, errors and interrupts. That each simulating function's chunks
# equal plain R in their streams is tested beside the function.

test_that("chunks cover whole rows, or a row's draws in near-equal parts", {
  plan_of <- function(n_rows, n_mc, draws_per_mc, size) {
    withr::with_options(list(Corvantelis.chunk_draws = size), {
      lapply(split_draws(n_rows, n_mc, draws_per_mc), function(chunk) {
        c(range(chunk$rows), chunk$n_mc)
      })
    })
  }
  cases <- list(
    list(args = list(5, 10, 2, 45), want = list(c(1, 2, 10), c(3, 4, 10), c(5, 5, 10))),
    list(args = list(2, 10, 2, Inf), want = list(c(1, 2, 10))),
    list(args = list(2, 10, 2, 20), want = list(c(1, 1, 10), c(2, 2, 10))),
    list(args = list(1, 10, 2, 7), want = list(c(1, 1, 3), c(1, 1, 3), c(1, 1, 4))),
    # Never more parts than draws, however costly a draw.
    list(args = list(1, 3, 1000, 1), want = list(c(1, 1, 1), c(1, 1, 1), c(1, 1, 1))),
    list(args = list(0, 10, 2, 7), want = list())
  )
  for (case in cases) {
    expect_identical(lapply(do.call(plan_of, case$args), as.numeric), case$want,
                     info = deparse(case$args))
  }
})

test_that("futures carry near-equal runs of up to 4 chunks, then one chunk each", {
  for (workers in 1:2) {
    with_plan(list(future::multicore, workers = workers), {
      for (n in c(1, 4, 5, 8, 9, 44, 101)) {
        groups <- future_groups(n, NULL)
        sizes <- lengths(groups)
        info <- sprintf("%d chunks, %d workers", n, workers)
        expect_identical(unlist(groups), seq_len(n), info = info)
        if (n <= 4 * workers) {
          expect_true(all(sizes == 1), info = info)
        } else {
          last <- utils::tail(seq_along(sizes), 2 * workers)
          grouped <- sizes[-last]
          expect_true(all(sizes[last] == 1), info = info)
          expect_true(max(grouped) <= 4 && max(grouped) - min(grouped) <= 1, info = info)
        }
      }
      # The option, when set, holds.
      expect_identical(lengths(future_groups(10, 3)), c(3L, 3L, 3L, 1L))
    })
  }
})

test_that("chunk k draws from stream k, and the user's generator ends as future leaves it", {
  uniforms <- function(n) run_chunks(as.list(seq_len(n)), function(i) runif(2))
  by_future <- function(n) {
    future.apply::future_lapply(seq_len(n), function(i) runif(2), future.seed = TRUE)
  }
  for (n in 1:3) {
    set.seed(42)
    got <- uniforms(n)
    expect_identical(.Random.seed, state_after_chunks(42))
    expect_identical(got, lapply(seq_len(n), function(k) in_chunk_stream(42, k, runif(2))))
    future_state <- withr::with_seed(42, {
      expect_identical(by_future(n), got)
      .Random.seed
    })
    expect_identical(future_state, state_after_chunks(42))
  }
  # A user generator that is L'Ecuyer-CMRG already is the start of the streams.
  withr::with_seed(7, .rng_kind = "L'Ecuyer-CMRG", {
    got <- uniforms(3)
    after <- .Random.seed
  })
  withr::with_seed(7, .rng_kind = "L'Ecuyer-CMRG", {
    expect_identical(by_future(3), got)
    expect_identical(.Random.seed, after)
  })
  # No chunks: nothing drawn, the generator untouched.
  set.seed(3)
  before <- .Random.seed
  expect_identical(run_chunks(list(), function(i) runif(1)), list())
  expect_identical(.Random.seed, before)
})

# Small jobs of several chunks from every simulating function, with the
# generator's state after them.
simulate_all <- function() {
  withr::local_options(Corvantelis.chunk_draws = 4000)
  set.seed(99)
  list(
    ptdiff = ptdiff(c(0, 0.3), 0.5, 0.4, 6, 0, 0.4, 8, method = "monte_carlo", n_mc = 1000),
    ptdiff_regions = ptdiff_regions(0.4, 0, c(0.5, 0.7), 0.4, 6, 0, 0.4, 8, n_mc = 600),
    regions = regions_continuous2(rbind(c(1, 0.6), c(0.8, 0.5)), c(0.09, 0.02, 0.04), 30,
                                  c(0.4, 0.3), c(0.1, 0.01, 0.05), 28, 0.5, 0,
                                  method = "monte_carlo", n_mc = 700),
    binary = post_regions_binary2(1 + c(10, 3, 5, 12), 1 + c(16, 4, 4, 6), 0.2, 0,
                                  n_mc = 500),
    trials = tte_oc_data(100, 10, 10, c(0.05, 0.03), 0.05, accrual_times = c(0, 6),
                         analysis_time = 12),
    predictive = pred_tte(c(21, 30), 401, 31, 391, obs_t = c(20, 400), obs_c = c(30, 390),
                          n_t = 10, n_c = 10, accrual_times = c(0, 6), analysis_time = 18,
                          theta = 1, n_mc = 60),
    state = .Random.seed
  )
}

test_that("results and the generator's state are the same under every plan", {
  skip_on_cran()
  reference <- simulate_all()
  with_plan(list(future::multisession, workers = 2), {
    expect_identical(simulate_all(), reference)
    # Several chunks to a future change nothing either.
    withr::with_options(list(Corvantelis.chunks_per_future = 3), {
      expect_identical(simulate_all(), reference)
    })
  })
  with_plan(list(future::cluster, workers = rep("localhost", 2), rscript_libs = .libPaths()), {
    expect_identical(simulate_all(), reference)
  })
})

test_that("a progress handler sees every chunk, also from multisession workers", {
  skip_on_cran()
  count_updates <- function() {
    updates <- 0
    # 800 draws a scenario (100 pairs of t variates): one scenario a chunk.
    withr::with_options(list(Corvantelis.chunk_draws = 800, progressr.enable = TRUE), {
      withCallingHandlers(
        ptdiff(1:5 / 10, 0, 1, 5, 0, 1, 5, method = "monte_carlo", n_mc = 100),
        progression = function(p) if (identical(p$type, "update")) updates <<- updates + 1
      )
    })
    updates
  }
  expect_identical(count_updates(), 5)
  with_plan(list(future::multisession, workers = 2), expect_identical(count_updates(), 5))
})

test_that("errors and warnings raised in workers reach the user as they are", {
  skip_on_cran()
  # Chunk 2 of every simulation fails with a package error.
  ns <- asNamespace("Corvantelis")
  original <- ns$chunk_runner
  failing <- function(fun, step) {
    function(chunk) {
      if (identical(chunk, list(rows = 2L, n_mc = 10L))) abort("Chunk 2 failed.")
      fun(chunk)
    }
  }
  replace_runner <- function(value) {
    unlockBinding("chunk_runner", ns)
    assign("chunk_runner", value, envir = ns)
    lockBinding("chunk_runner", ns)
  }
  replace_runner(failing)
  withr::defer(replace_runner(original))
  failures <- function() {
    list(
      package = tryCatch(ptdiff(c(0, 1), 0, 1, 5, 0, 1, 5, method = "monte_carlo", n_mc = 10),
                         error = identity),
      # The compiled routines' conversion errors and warnings.
      routine = tryCatch(run_chunks(list(1, 2), function(i) {
        .Call("_Corvantelis_cpp_ptdiff_mc_upper", "a", 1, 1, 5, 0, 1, 4, 10L,
              PACKAGE = "Corvantelis")
      }), error = identity),
      warning = tryCatch(run_chunks(list(1, 2), function(i) {
        .Call("_Corvantelis_cpp_ptdiff_mc_upper", c(0, 0), 1, 1, 5, 0, 1, 4, 2L,
              PACKAGE = "Corvantelis")
      }), warning = identity)
    )
  }
  withr::local_options(Corvantelis.chunk_draws = 80)
  here <- failures()
  expect_s3_class(here$package, "corvantelis_error_argument")
  expect_identical(conditionMessage(here$package), "Chunk 2 failed.")
  expect_identical(conditionCall(here$package),
                   quote(ptdiff(c(0, 1), 0, 1, 5, 0, 1, 5, method = "monte_carlo", n_mc = 10)))
  expect_s3_class(here$routine, "Rcpp::not_compatible")
  expect_identical(conditionMessage(here$warning),
                   "subscript out of bounds (index 1 >= vector size 1)")
  there <- with_plan(list(future::multisession, workers = 2), failures())
  for (kind in names(here)) {
    expect_identical(class(there[[kind]]), class(here[[kind]]), info = kind)
    expect_identical(conditionMessage(there[[kind]]), conditionMessage(here[[kind]]),
                     info = kind)
  }
  expect_identical(conditionCall(there$package), conditionCall(here$package))
})

test_that("interrupts at any moment leave the multisession workers in step", {
  skip_if_not_installed("callr")
  skip_on_cran()
  # Older releases of future cannot recover a worker whose reply an
  # interrupt cut short (see the package help).
  skip_if(utils::packageVersion("future") < "1.40.0", "future before 1.40")
  # Chunks of a few milliseconds: most of the time goes into launching,
  # polling and collecting futures, where the interrupts land.
  simulate <- function(n_sim) {
    set.seed(5)
    withr::with_options(list(Corvantelis.chunk_draws = 4000), {
      tte_oc_data(n_sim, 20, 20, 0.05, 0.05, accrual_times = c(0, 12), analysis_time = 24)
    })
  }
  env <- child_env(simulate = simulate)
  setup <- function() {
    assign("reference", simulate(2000), envir = environment(simulate))
    future::plan(future::multisession, workers = 2)
  }
  environment(setup) <- env
  after <- function(k) identical(simulate(2000), reference)
  environment(after) <- env
  long_call <- function() simulate(1e6)
  environment(long_call) <- env
  delays <- c(0.05, 0.11, 0.2, 0.33, 0.5, 0.71)
  results <- interrupt_latencies(rep(list(long_call), length(delays)), delay = delays,
                                 after = after, setup = setup)
  for (k in seq_along(results)) {
    expect_identical(results[[k]]$outcome, "interrupted", info = k)
    expect_true(results[[k]]$after, info = k)
  }
})

test_that("an interrupt ends a multisession run at once and leaves no worker behind", {
  skip_if_not_installed("callr")
  skip_if_not_installed("ps")
  skip_on_cran()
  res <- interrupt_child(function(started) {
    future::plan(future::multisession, workers = 2)
    pids <- unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid()))
    simulate <- function(n_sim) {
      set.seed(1)
      tte_oc_data(n_sim, 200, 200, c(0.05, 0.03), 0.05, accrual_times = c(0, 12),
                  analysis_time = 24)
    }
    # 3 chunks, the first with the package loading on the workers.
    small <- system.time(simulate(12000))[["elapsed"]]
    file.create(started)
    outcome <- tryCatch({
      simulate(1e6)  # 80 times the small run: a minute or more
      "finished"
    }, interrupt = function(e) "interrupted")
    ended <- Sys.time()
    # The workers are free again soon, and give the answer of this session.
    took <- system.time(parallel_answer <- simulate(12000))[["elapsed"]]
    future::plan(future::sequential, .cleanup = FALSE)
    list(outcome = outcome, pids = pids, small = small, ended = ended, took = took,
         same = identical(parallel_answer, simulate(12000)))
  }, delay = 1, timed = TRUE)
  run <- res$value
  expect_identical(run$outcome, "interrupted")
  # Long before the work would have ended: it is 80 small runs. The machine's
  # load slows both alike.
  latency <- as.numeric(run$ended - res$interrupted_at, units = "secs")
  expect_lt(latency, 8 * run$small)
  expect_lt(run$took, 8 * run$small)
  expect_true(run$same)
  # The child has ended without stopping its workers: they end with it.
  running <- function(pid) {
    isTRUE(tryCatch(ps::ps_status(ps::ps_handle(pid)) != "zombie", error = function(e) FALSE))
  }
  deadline <- Sys.time() + 15
  while (any(vapply(run$pids, running, NA)) && Sys.time() < deadline) Sys.sleep(0.2)
  expect_false(any(vapply(run$pids, running, NA)))
})

test_that("chunks run in this process whatever the size of the scenarios they share", {
  # future limits what it sends to other processes; here nothing is sent.
  withr::local_options(future.globals.maxSize = 1024)
  args <- list(theta_upper = 0.5, theta_lower = rep(0, 2000), mu_t = 1.2, sigma_t = 0.4,
               nu_t = 18, mu_c = 0.5, sigma_c = 0.45, nu_c = 20, n_mc = 2000)
  set.seed(1)
  small <- do.call(ptdiff_regions, args)
  withr::local_options(future.globals.maxSize = 500 * 1024^2)
  set.seed(1)
  expect_identical(small, do.call(ptdiff_regions, args))
})
