# Seeded fuzzer over every registered routine (make fuzz N=... SEED=...).
# Child processes on the sanitized build run the calls of tools/fuzz-calls.R
# one after another; a child that dies is a crash (or a sanitizer report, when
# its standard error holds one), a child that makes no progress for a while
# is a hang. Either way the run goes on from the next call. Every finding is
# shrunk (mutated arguments put back to valid ones while it still fails the
# same way) and printed as a reproducer.
#   Rscript tools/fuzz.R DEPS_LIB SANITIZE_LIB N SEED
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
san_lib <- args[2]
n_calls <- as.numeric(args[3])
seed <- as.numeric(args[4])
source("tools/fuzz-calls.R")
if (!fuzz_whole(seed)) stop("SEED must be a whole number of at most 2^53 in size, not ", args[4])
if (!fuzz_whole(n_calls) || n_calls < 1) stop("N must be a whole number of at least 1, not ", args[3])
call_seconds <- 5   # setTimeLimit() of one call
hang_seconds <- 60  # no progress for this long: the call ignores the time limit
work <- tempfile("fuzz")
dir.create(work)

worker <- function(worker_args, stderr) {
  command <- paste("source tools/sanitizer-env.sh && exec Rscript --vanilla tools/fuzz-worker.R",
                   paste(shQuote(c(san_lib, worker_args)), collapse = " "))
  processx::process$new("bash", c("-c", command), stdout = NULL, stderr = stderr,
                        cleanup = TRUE)
}

last_line <- function(file) {
  if (!file.exists(file)) return(NA_real_)
  lines <- readLines(file, warn = FALSE)
  if (length(lines) == 0) NA_real_ else as.numeric(lines[length(lines)])
}

# How a finished or killed child ended: "ok", "crash", "sanitizer report".
ending <- function(process, stderr) {
  if (identical(process$get_exit_status(), 0L)) return("ok")
  text <- if (file.exists(stderr)) readLines(stderr, warn = FALSE) else character(0)
  if (any(grepl("runtime error:|AddressSanitizer|UndefinedBehaviorSanitizer", text))) {
    "sanitizer report"
  } else {
    "crash"
  }
}

# Runs one call alone; returns "ok", "crash", "sanitizer report" or "hang".
run_alone <- function(call) {
  file <- file.path(work, "call.rds")
  saveRDS(call, file)
  stderr <- file.path(work, "alone.err")
  p <- worker(c(file, call_seconds), stderr)
  if (!p$wait(hang_seconds * 1000) && p$is_alive()) {
    p$kill()
    return("hang")
  }
  ending(p, stderr)
}

# Puts mutated arguments back to their valid values while the call still
# fails the same way.
shrink <- function(call, kind) {
  valid <- fuzz_specs()[[call$routine]]
  for (name in call$mutated) {
    candidate <- call
    candidate$args[name] <- list(valid[[name]])
    candidate$args <- fuzz_bound(candidate$routine, candidate$args)
    if (run_alone(candidate) == kind) call <- candidate
  }
  if (call$warn2) {
    candidate <- call
    candidate$warn2 <- FALSE
    if (run_alone(candidate) == kind) call <- candidate
  }
  call
}

started <- Sys.time()
outcomes <- c(value = 0, error = 0, "time limit" = 0)
findings <- list()
next_call <- 1
batch <- 0
while (next_call <= n_calls) {
  batch <- batch + 1
  progress <- file.path(work, sprintf("progress-%d", batch))
  summary <- file.path(work, sprintf("summary-%d.rds", batch))
  stderr <- file.path(work, sprintf("stderr-%d", batch))
  p <- worker(c(seed, next_call, n_calls, progress, summary, call_seconds), stderr)
  seen <- NA_real_
  seen_at <- Sys.time()
  hung <- FALSE
  while (p$is_alive()) {
    Sys.sleep(0.2)
    now <- last_line(progress)
    if (!identical(now, seen)) {
      seen <- now
      seen_at <- Sys.time()
    } else if (as.numeric(Sys.time() - seen_at, units = "secs") > hang_seconds) {
      p$kill()
      hung <- TRUE
    }
  }
  p$wait()
  if (file.exists(summary)) outcomes <- outcomes + readRDS(summary)$outcomes
  kind <- if (hung) "hang" else ending(p, stderr)
  if (kind == "ok") break
  at <- last_line(progress)
  if (is.na(at)) stop("the fuzzer's child failed before its first call:\n",
                      paste(readLines(stderr), collapse = "\n"))
  findings[[length(findings) + 1]] <- list(index = at, kind = kind, stderr = stderr)
  cat(sprintf("call %.0f: %s\n", at, kind))
  next_call <- at + 1
}
elapsed <- as.numeric(Sys.time() - started, units = "secs")

kinds <- vapply(findings, `[[`, "", "kind")
cat(sprintf("\nfuzz seed %s: %.0f calls in %.0f s (%.0f calls/s)\n", seed, n_calls, elapsed,
            n_calls / elapsed))
cat(sprintf("  outcomes: %.0f values, %.0f R errors, %.0f stopped by the %g s time limit\n",
            outcomes[["value"]], outcomes[["error"]], outcomes[["time limit"]], call_seconds))
cat(sprintf("  crashes: %d, hangs: %d, sanitizer reports: %d\n", sum(kinds == "crash"),
            sum(kinds == "hang"), sum(kinds == "sanitizer report")))
for (finding in findings) {
  call <- shrink(fuzz_call(seed, finding$index), finding$kind)
  cat(sprintf("\n-- call %.0f (%s), reproducer:\n", finding$index, finding$kind))
  cat(fuzz_reproducer(call), "\n")
  if (finding$kind != "hang") {
    cat("stderr of the child:\n")
    cat(tail(readLines(finding$stderr, warn = FALSE), 30), sep = "\n")
  }
}
quit(status = if (length(findings) > 0) 1 else 0)
