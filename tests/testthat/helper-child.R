# Child R processes for the reliability tests: interrupt latency, memory
# limits and memory kept after escaped conditions.

# Under the sanitizer build (make sanitize) a failed allocation aborts the
# process instead of throwing, and the shadow memory rules out `ulimit -v`.
under_sanitizers <- function() nzchar(Sys.getenv("CORVANTELIS_SANITIZERS"))

skip_under_sanitizers <- function() skip_if(under_sanitizers(), "not under sanitizers")

# Resident memory of this process in MB, after a garbage collection (Linux).
resident_mb <- function() {
  gc()
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# Memory R's garbage collector holds in MB: what stays reachable, for example
# objects held by Rcpp after their C++ owners were skipped.
r_heap_mb <- function() {
  gc()
  sum(gc()[, 2])
}

# Runs each call of `calls` (functions of no argument) in one child R process
# and interrupts it `delay` seconds after it started. Returns, per call, how
# it ended ("interrupted" or "finished"), the seconds from the interrupt to
# its end, and what after(k) returned in the child once call k had ended.
# The functions are sent to the child with their environments: keep those
# small (see child_env()).
interrupt_latencies <- function(calls, delay = 0.3, after = function(k) NULL) {
  dir <- tempfile("interrupts")
  dir.create(dir)
  process <- callr::r_bg(function(lib, dir, calls, after) {
    .libPaths(c(lib, .libPaths()))
    library(Corvantelis)
    for (k in seq_along(calls)) {
      file.create(file.path(dir, paste0("started-", k)))
      outcome <- tryCatch({
        calls[[k]]()
        "finished"
      }, interrupt = function(e) "interrupted")
      ended <- Sys.time()
      value <- list(outcome = outcome, ended = ended, after = after(k))
      saveRDS(value, file.path(dir, "partial"))
      file.rename(file.path(dir, "partial"), file.path(dir, paste0("ended-", k)))
    }
  }, args = list(lib = .libPaths()[1], dir = dir, calls = calls, after = after))
  on.exit(process$kill())
  wait_for <- function(file, seconds) {
    deadline <- Sys.time() + seconds
    while (!file.exists(file) && Sys.time() < deadline && process$is_alive()) Sys.sleep(0.02)
    file.exists(file)
  }
  lapply(seq_along(calls), function(k) {
    if (!wait_for(file.path(dir, paste0("started-", k)), 60)) {
      stop("the child did not start call ", k, ": ", paste(process$read_all_error_lines(),
                                                           collapse = "\n"))
    }
    Sys.sleep(delay)
    sent <- Sys.time()
    process$interrupt()
    if (!wait_for(file.path(dir, paste0("ended-", k)), 30)) stop("call ", k, " never ended")
    value <- readRDS(file.path(dir, paste0("ended-", k)))
    list(outcome = value$outcome, latency = as.numeric(value$ended - sent, units = "secs"),
         after = value$after)
  })
}

# An environment holding the given functions for a child process, each of
# them enclosed by it, so that they can call one another there.
child_env <- function(...) {
  env <- new.env(parent = globalenv())
  for (name in names(list(...))) {
    f <- list(...)[[name]]
    environment(f) <- env
    assign(name, f, envir = env)
  }
  env
}

# Runs fun() in a child Rscript whose virtual memory is limited to `limit_mb`
# by the shell's ulimit, and returns its value. fun is sent with its
# environment: keep that small (see child_env()).
run_with_memory_limit <- function(fun, limit_mb) {
  job <- tempfile("limited")
  dir.create(job)
  saveRDS(list(fun = fun, lib = .libPaths()[1]), file.path(job, "job.rds"))
  writeLines(c(
    sprintf('job <- readRDS("%s")', file.path(job, "job.rds")),
    ".libPaths(c(job$lib, .libPaths()))",
    "suppressPackageStartupMessages(library(Corvantelis))",
    sprintf('saveRDS(job$fun(), "%s")', file.path(job, "value.rds"))),
    file.path(job, "child.R"))
  rscript <- file.path(R.home("bin"), "Rscript")
  status <- system2("bash", c("-c", shQuote(sprintf("ulimit -v %d && exec %s --vanilla %s",
                                                    as.integer(limit_mb * 1024), rscript,
                                                    file.path(job, "child.R")))),
                    stdout = FALSE, stderr = file.path(job, "stderr"))
  if (status != 0) stop("the limited child failed:\n",
                        paste(readLines(file.path(job, "stderr")), collapse = "\n"))
  readRDS(file.path(job, "value.rds"))
}
