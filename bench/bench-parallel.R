# A long simulation on one core and on two (plan(multisession, workers = 2)),
# side by side, with identical answers; what a chunk costs to dispatch; and
# how long a chunk of every simulating function takes. The machine's load
# is printed before and after: on a shared machine the ratio means little
# unless the load stays below the two cores.
#
# "Overhead per chunk" is twice the parallel time less the sequential time,
# per chunk: the worker time that went into something else than the work.
# "Workers busy" is the CPU time the workers got over the time they had:
# below 100%, the machine (or the dispatch) left them idle.
#
# Two kinds of worker connection are compared. R's sockets hold back a small
# write until the previous one is acknowledged, and the other side delays
# its acknowledgements by up to 40 ms: a future sent in several writes can
# wait that long. options(socketOptions = "no-delay"), set before plan(),
# turns that off on the session's side (the workers turn it off on theirs).
load_average <- function() paste(scan("/proc/loadavg", n = 3, quiet = TRUE), collapse = " ")
cat(sprintf("load average before: %s\n", load_average()))

# Trials of 200 + 200 patients under two hazard scenarios, as many as take
# about 20 s (at least) on one core here, measured on a small run first.
simulate <- function(n_sim) {
  set.seed(2026)
  tte_oc_data(n_sim, 200, 200, c(0.05, 0.035), 0.05, accrual_times = c(0, 12),
              dropout_starts = 0, dropout_hazards = 0.01, target_events = 250)
}
probe <- best_time(simulate(4000), reps = 2)
n_sim <- max(20000, ceiling(22 / probe * 4000 / 2000) * 2000)
# 400 patients of 3 draws each a trial.
n_chunks <- length(Corvantelis:::split_units(n_sim, Corvantelis:::chunk_draws() / (400 * 3)))

# In each round the run on one core comes last: on this machine the first
# parallel run right after a long run on one core was regularly slow (its
# workers idle half the time), so every parallel plan gets a round that
# does not follow it; the best round counts.
plans <- list(
  multisession = function() {
    withr::with_options(list(socketOptions = NULL),
                        future::plan(future::multisession, workers = 2))
  },
  `multisession, no-delay` = function() {
    withr::with_options(list(socketOptions = "no-delay"),
                        future::plan(future::multisession, workers = 2))
  },
  sequential = function() future::plan(future::sequential)
)
# CPU seconds used so far by the workers of the current plan (none in
# this session), from /proc: how busy the machine let them be.
worker_pids <- function() {
  if (inherits(future::plan(), "uniprocess")) return(integer(0))
  unique(unlist(future.apply::future_lapply(1:2, function(i) Sys.getpid())))
}
cpu_seconds <- function(pids) {
  sum(vapply(pids, function(pid) {
    stat <- strsplit(readLines(sprintf("/proc/%d/stat", pid)), " ")[[1]]
    (as.numeric(stat[14]) + as.numeric(stat[15])) / 100
  }, 0))
}
# What the machine itself allows: the same trials as two halves in two
# forked processes, each run on its own core with no dispatch at all
# (the halves draw other numbers, but do the same work).
forked_halves <- function() {
  future::plan(future::sequential)
  halves <- parallel::mclapply(1:2, function(i) nrow(simulate(n_sim / 2)), mc.cores = 2)
  stopifnot(sum(unlist(halves)) == 2 * n_sim)
}
times <- matrix(NA_real_, 2, length(plans) + 1,
                dimnames = list(NULL, c(names(plans), "two forks, no dispatch")))
busy <- times
answers <- list()
for (r in 1:2) {
  gc(FALSE)
  times[r, "two forks, no dispatch"] <- system.time(forked_halves())[["elapsed"]]
  for (name in names(plans)) {
    future::plan(future::sequential)
    plans[[name]]()
    pids <- worker_pids()
    invisible(simulate(20000))  # three chunks: the workers load the package
    gc(FALSE)
    before <- cpu_seconds(pids)
    times[r, name] <- system.time(answers[[name]] <- simulate(n_sim))[["elapsed"]]
    busy[r, name] <- (cpu_seconds(pids) - before) / (length(pids) * times[r, name])
  }
}
future::plan(future::sequential)
cat("elapsed seconds in each round:\n")
print(round(times, 2))
best <- apply(times, 2, which.min)
stopifnot(identical(answers[[1]], answers[[3]]), identical(answers[[2]], answers[[3]]))
cat(sprintf("tte_oc_data, %d trials in %d chunks (identical answers):\n", n_sim, n_chunks))
sequential <- times[best[["sequential"]], "sequential"]
for (name in names(plans)) {
  elapsed <- times[best[[name]], name]
  cat(sprintf("  %-24s %7.2f s   speed-up %.2f", name, elapsed, sequential / elapsed))
  if (name != "sequential") {
    cat(sprintf("   overhead per chunk %6.1f ms   workers busy %3.0f%% of the time",
                1000 * (2 * elapsed - sequential) / n_chunks, 100 * busy[best[[name]], name]))
  }
  cat("\n")
}
cat(sprintf("  %-24s %7.2f s   speed-up %.2f   (what this machine allows)\n",
            "two forks, no dispatch", min(times[, "two forks, no dispatch"]),
            sequential / min(times[, "two forks, no dispatch"])))

rm(answers)

# Dispatch alone: chunks that do nothing, through the workers and in this
# process. The chunk function's environment goes with every future: here
# the global one, which travels by name.
empty <- as.list(seq_len(50))
nothing <- function(i) i
environment(nothing) <- globalenv()
run_chunks <- Corvantelis:::run_chunks
for (name in names(plans)) {
  plans[[name]]()
  dispatch <- best_time(run_chunks(empty, nothing), reps = 2)
  cat(sprintf("dispatch of an empty chunk, %-24s %7.2f ms\n", name, 1000 * dispatch / 50))
}
future::plan(future::sequential)

# Seconds per chunk at the default size, for every simulating function,
# in this session: a call's time over its chunks (counted as progress
# steps; a call of one chunk reports none). The size aims at 0.2 to 0.5 s.
continuous_design <- design_continuous(
  decision_rule(go_theta = c(0, 2), go_prob = c(0.9, 0.5), no_go_theta = 2, no_go_prob = 0.8),
  n_t = 30)
tte_design <- design_tte(
  decision_rule(go_theta = c(1, 0.8), go_prob = c(0.9, 0.5), no_go_theta = 0.9,
                no_go_prob = 0.6, measure = "hazard_ratio"),
  n_t = 100, accrual_times = c(0, 12), dropout_starts = 0, dropout_hazards = -log(0.95) / 12,
  target_events = 120)
continuous2_design <- design_continuous2(
  decision_rule2(go_theta = c(0.5, 0.3), go_prob = 0.7, no_go_theta = c(0.5, 0.3),
                 no_go_prob = 0.8, direction = c("higher", "lower")),
  n_t = 30, ref_c = c(0, 0))
calls <- list(
  `ptdiff, t(5) posteriors` = quote(ptdiff(0, 1, 1, 5, 0, 1, 4, method = "monte_carlo",
                                           n_mc = 2500000)),
  `ptdiff, normal posteriors` = quote(ptdiff(0, 1, 1, Inf, 0, 1, Inf, method = "monte_carlo",
                                             n_mc = 2500000)),
  `ptdiff_regions` = quote(ptdiff_regions(0.5, 0, 1, 1, 5, 0, 1, 4, n_mc = 2500000)),
  `regions_continuous2` = quote(regions_continuous2(c(1, 0.6), c(0.09, 0.02, 0.04), 30,
                                                    c(0.4, 0.3), c(0.1, 0.01, 0.05), 28, 0.5,
                                                    0, method = "monte_carlo",
                                                    n_mc = 2500000)),
  `post_regions_binary2` = quote(post_regions_binary2(1 + c(10, 3, 5, 12), 1 + c(16, 4, 4, 6),
                                                      0.2, 0, n_mc = 1250000)),
  `tte_oc_data, 1 scenario` = quote(tte_oc_data(25000, 200, 200, 0.05, 0.05,
                                                accrual_times = c(0, 12), analysis_time = 24)),
  `tte_oc_data, 10 scenarios, event-driven` = quote(tte_oc_data(
    25000, 200, 200, seq(0.03, 0.05, length.out = 10), 0.05, accrual_times = c(0, 12),
    target_events = 250)),
  `pred_tte, 100 patients to come` = quote(pred_tte(21, 401, 31, 391, obs_t = c(20, 400),
                                                    obs_c = c(30, 390), n_t = 50, n_c = 50,
                                                    accrual_times = c(0, 6),
                                                    analysis_time = 18, theta = 1,
                                                    n_mc = 100000)),
  `oc_continuous, 11 scenarios` = quote(oc_continuous(continuous_design,
                                                      mean_t = seq(0, 5, by = 0.5), sd_t = 5,
                                                      mean_c = 0, n_sim = 4000)),
  `oc_continuous2, 7 scenarios` = quote(oc_continuous2(continuous2_design,
                                                       mean_t = cbind(seq(0, 1.5, by = 0.25),
                                                                      0),
                                                       cov_t = diag(2), n_sim = 2000)),
  `oc_tte, 7 scenarios` = quote(oc_tte(tte_design, hazard_t = 0.05 * seq(0.5, 1.1, by = 0.1),
                                       hazard_c = 0.05, n_sim = 20000))
)
for (name in names(calls)) {
  steps <- 0
  elapsed <- withr::with_options(list(progressr.enable = TRUE), system.time(
    withCallingHandlers(eval(calls[[name]]), progression = function(p) {
      if (identical(p$type, "update")) steps <<- steps + 1
    })
  )[["elapsed"]])
  cat(sprintf("%-40s %3d chunks, %.2f s a chunk\n", name, max(1, steps),
              elapsed / max(1, steps)))
}
cat(sprintf("load average after: %s\n", load_average()))
