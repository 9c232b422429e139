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

# Runs each call of `calls` (functions of no argument) in one child R process,
# after setup() there, and interrupts call k delay[k] seconds after it
# started (`delay` is recycled). Returns, per call, how it ended
# ("interrupted" or "finished"), the seconds from the interrupt to its end,
# and what after(k) returned in the child once call k had ended. The
# functions are sent to the child with their environments: keep those small
# (see child_env()).
interrupt_latencies <- function(calls, delay = 0.3, after = function(k) NULL,
                                setup = function() NULL) {
  dir <- tempfile("interrupts")
  dir.create(dir)
  process <- callr::r_bg(function(lib, dir, calls, after, setup) {
    .libPaths(c(lib, .libPaths()))
    library(Corvantelis)
    setup()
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
  }, args = list(lib = .libPaths(), dir = dir, calls = calls, after = after, setup = setup))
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
    Sys.sleep(rep_len(delay, length(calls))[k])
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
  saveRDS(list(fun = fun, lib = .libPaths()), file.path(job, "job.rds"))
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

# Runs each function of `escapes` (each making a call that an R condition
# leaves by a long jump) once, then three times more, in a child R process,
# and returns per escape its value, the resident and R heap memory (MB) the
# three repeats kept, and whether the RNG scope still closes afterwards.
escape_memory <- function(escapes) {
  env <- child_env(resident_mb = resident_mb, r_heap_mb = r_heap_mb,
                   rng_scope_closes = rng_scope_closes)
  for (name in names(escapes)) environment(escapes[[name]]) <- env
  callr::r(function(lib, escapes, env) {
    .libPaths(c(lib, .libPaths()))
    library(Corvantelis)
    lapply(escapes, function(escape) {
      value <- escape()  # R sets up its condition bookkeeping once
      rss <- env$resident_mb()
      heap <- env$r_heap_mb()
      for (i in 1:3) escape()
      list(value = value, rss = env$resident_mb() - rss, heap = env$r_heap_mb() - heap,
           rng = env$rng_scope_closes())
    })
  }, args = list(lib = .libPaths(), escapes = escapes, env = env))
}

# Expects that escapes kept no memory and left the RNG scope closed.
# Resident memory also moves with R's own heap: only a C++ leak of tens of MB
# is told apart from that. ASan holds freed memory back in quarantine, so
# there it tells nothing.
expect_nothing_kept <- function(kept) {
  for (name in names(kept)) {
    if (!under_sanitizers()) {
      expect_lt(kept[[name]]$rss, 20, label = paste(name, "resident MB kept by 3 escapes"))
    }
    expect_lt(kept[[name]]$heap, 1, label = paste(name, "R heap MB kept by 3 escapes"))
    expect_true(kept[[name]]$rng, info = name)
  }
}

# Whether a call of cpp_ptdiff_mc_upper with n_mc = 50 leaves the generator
# where plain R's rt() leaves it after the same 100 t variates: false when a
# skipped clean-up left the RNG scope open.
rng_scope_closes <- function() {
  set.seed(5)
  .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4, 50L, PACKAGE = "Corvantelis")
  after_call <- .Random.seed
  set.seed(5)
  invisible(rt(100, df = c(5, 4)))
  identical(after_call, .Random.seed)
}
