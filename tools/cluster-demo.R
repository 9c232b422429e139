# The simulation of the cluster demo (run by tools/cluster-demo.sh once a
# Slurm cluster is up): operating-characteristics data of a time-to-event
# design, simulated in this session and then as Slurm jobs through
# future.batchtools, after the same set.seed(). The answers must be identical.
# The libraries come from R_LIBS, which the jobs get too.
template <- commandArgs(trailingOnly = TRUE)[[1]]
suppressPackageStartupMessages(library(Corvantelis))
cat(sprintf("future %s, future.batchtools %s, batchtools %s\n", packageVersion("future"),
            packageVersion("future.batchtools"), packageVersion("batchtools")))

simulate <- function() {
  set.seed(2026)
  tte_oc_data(n_sim = 40000, n_t = 200, n_c = 200, hazard_t = c(0.05, 0.035),
              hazard_c = 0.05, accrual_times = c(0, 12), dropout_starts = 0,
              dropout_hazards = 0.01, target_events = 250)
}

here <- system.time(in_session <- simulate())[["elapsed"]]
cat(sprintf("in this session: %d rows in %.1f s\n", nrow(in_session), here))

# Two chunks to a job: a batch job costs seconds to start, a chunk is
# under a second of work.
options(Corvantelis.chunks_per_future = 2)
# batchtools' own Slurm functions follow the jobs in Slurm's queue. The
# plan batchtools_slurm of future.batchtools 0.20 and later also asks
# Slurm's accounting database (sacct) about jobs that have left the queue,
# and this one-node cluster keeps none.
# (future 1.80 warns wrongly that future.batchtools 0.30 does not know
# these arguments: it passes them on.)
withCallingHandlers(
  future::plan(future.batchtools::batchtools_custom,
               cluster.functions = batchtools::makeClusterFunctionsSlurm(template),
               resources = list(ncpus = 1)),
  warning = function(w) {
    if (grepl("unknown future arguments", conditionMessage(w))) invokeRestart("muffleWarning")
  }
)
on_slurm_time <- system.time(on_slurm <- simulate())[["elapsed"]]
future::plan(future::sequential)
cat(sprintf("as Slurm jobs:   %d rows in %.1f s\n", nrow(on_slurm), on_slurm_time))
if (!identical(on_slurm, in_session)) stop("the Slurm run differs from the run in this session")
cat("identical: TRUE\n")
print(aggregate(cbind(events_t, events_c) ~ hazard_t, data = on_slurm, FUN = mean))
