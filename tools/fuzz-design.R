# Seeded fuzzer of the design layer (make fuzz-design N=... SEED=... JOBS=...).
# Child processes (tools/fuzz-design-worker.R) run the calls of
# tools/fuzz-design-calls.R in blocks, each call under an elapsed time limit
# and each child under a limit of its virtual memory; tools/fuzz-design-run.R
# says how a call ended. A child that dies is a crash, a child that writes no
# progress for a while is a hang; either way the run goes on from the next
# call. Every distinct finding is shrunk (mutated arguments put back to valid
# ones while it still ends the same way) and printed as a reproducer. Exits
# non-zero when any finding was made.
#   Rscript tools/fuzz-design.R LIB N SEED [JOBS] [SECONDS] [MEMORY_MB]
args <- commandArgs(trailingOnly = TRUE)
lib <- args[1]
.libPaths(c(lib, .libPaths()))
n_calls <- as.numeric(args[2])
seed <- args[3]
jobs <- if (length(args) >= 4) as.numeric(args[4]) else 1
call_seconds <- if (length(args) >= 5) as.numeric(args[5]) else 3
memory_mb <- if (length(args) >= 6) as.numeric(args[6]) else 4096
source("tools/fuzz-design-calls.R")
source("tools/fuzz-design-run.R")
invisible(fuzz_reduce_seed(seed))  # refuses a seed that is not a whole number up front
if (!is.finite(n_calls) || n_calls < 1) stop("N must be a positive number of calls", call. = FALSE)
hang_seconds <- max(30, 10 * call_seconds)  # no progress for this long: a hang
block <- 250                                 # calls per child at most
work <- tempfile("fuzz-design")
dir.create(work)

worker <- function(worker_args, stderr) {
  command <- sprintf("ulimit -v %.0f && exec Rscript --vanilla tools/fuzz-design-worker.R %s",
                     memory_mb * 1024,
                     paste(shQuote(c(lib, memory_mb, worker_args)), collapse = " "))
  processx::process$new("bash", c("-c", command), stdout = NULL, stderr = stderr,
                        cleanup = TRUE)
}

read_progress <- function(file) {
  if (!file.exists(file)) return(list())
  lapply(strsplit(readLines(file, warn = FALSE), "\t", fixed = TRUE), function(f) {
    f[f == "NA"] <- NA
    list(index = as.numeric(f[1]), what = f[2], outcome = f[3], kind = f[4], reason = f[5],
         key = f[6])
  })
}

# Runs one call alone in a fresh child; returns its record, or a record with
# kind "crash" or "hang".
run_alone <- function(call) {
  file <- file.path(work, "call.rds")
  out <- file.path(work, "alone-record.rds")
  unlink(out)
  saveRDS(call, file)
  p <- worker(c(file, call_seconds, out), file.path(work, "alone.err"))
  p$wait(hang_seconds * 1000)
  if (p$is_alive()) {
    p$kill()
    return(list(kind = "hang"))
  }
  if (!identical(p$get_exit_status(), 0L) || !file.exists(out)) return(list(kind = "crash"))
  readRDS(out)
}

# Shrinks a crash or a hang: each mutated argument put back while the call
# alone still crashes or hangs.
shrink_killed <- function(call, kind) {
  for (name in c(call$mutated, call$added)) {
    candidate <- fuzz_revert(call, name)
    if (identical(run_alone(candidate)$kind, kind)) call <- candidate
  }
  call
}

# --- The run: blocks of calls spread over `jobs` children --------------------
started <- Sys.time()
pending <- lapply(seq(1, n_calls, by = block), function(from) {
  c(from, min(n_calls, from + block - 1))
})
slots <- vector("list", jobs)
lines <- list()     # progress lines of all children
killed <- list()    # calls whose child crashed or hung
launch <- function(range) {
  stderr <- file.path(work, sprintf("stderr-%.0f", range[1]))
  list(process = worker(c(seed, range[1], range[2], work, call_seconds), stderr),
       range = range, progress = file.path(work, sprintf("progress-%.0f", range[1])),
       stderr = stderr, seen = -1, seen_at = Sys.time())
}
while (length(pending) > 0 || any(!vapply(slots, is.null, NA))) {
  for (k in seq_len(jobs)) {
    slot <- slots[[k]]
    if (is.null(slot)) {
      if (length(pending) > 0) {
        slots[[k]] <- launch(pending[[1]])
        pending <- pending[-1]
      }
      next
    }
    size <- file.size(slot$progress)
    if (!is.na(size) && size != slot$seen) {
      slots[[k]]$seen <- size
      slots[[k]]$seen_at <- Sys.time()
    }
    hung <- slot$process$is_alive() &&
      as.numeric(Sys.time() - slots[[k]]$seen_at, units = "secs") > hang_seconds
    if (hung) slot$process$kill()
    if (slot$process$is_alive()) next
    slot$process$wait()
    done <- read_progress(slot$progress)
    lines <- c(lines, done)
    unlink(slot$progress)
    slots[k] <- list(NULL)
    starts <- vapply(Filter(function(l) l$what == "start", done), `[[`, 0, "index")
    ends <- vapply(Filter(function(l) l$what == "end", done), `[[`, 0, "index")
    last <- if (length(starts)) max(starts) else NA
    clean <- identical(slot$process$get_exit_status(), 0L) && !hung
    if (clean && identical(last, slot$range[2])) next
    if (is.na(last)) {
      stop("a child of the fuzzer failed before its first call:\n",
           paste(readLines(slot$stderr, warn = FALSE), collapse = "\n"), call. = FALSE)
    }
    kind <- if (hung) "hang" else "crash"
    killed[[length(killed) + 1]] <- list(index = last, kind = kind, stderr = slot$stderr,
                                         during_shrink = last %in% ends)
    if (!(last %in% ends)) {
      lines[[length(lines) + 1]] <- list(index = last, what = "end", outcome = kind, kind = kind,
                                         reason = NA, key = paste(kind, last))
    }
    if (last < slot$range[2]) pending <- c(list(c(last + 1, slot$range[2])), pending)
  }
  Sys.sleep(0.2)
}
elapsed <- as.numeric(Sys.time() - started, units = "secs")

# --- Summary -----------------------------------------------------------------
ends <- Filter(function(l) l$what == "end", lines)
outcome <- vapply(ends, `[[`, "", "outcome")
kind <- vapply(ends, function(l) if (is.na(l$kind)) "" else l$kind, "")
reason <- vapply(ends, function(l) if (is.na(l$reason)) "" else l$reason, "")
count <- function(x, what) sum(x == what)
cat(sprintf("\nfuzz-design seed %s: %.0f calls in %.0f s (%.1f calls/s), %d worker%s\n",
            seed, length(ends), elapsed, length(ends) / elapsed, jobs, if (jobs > 1) "s" else ""))
cat(sprintf(paste0("  outcomes: %d values, %d classed errors, %d rejected by R before the ",
                   "package ran, %d stopped by the %g s time limit, %d NA from NA input\n"),
            count(outcome, "value"), count(outcome, "classed error"),
            count(outcome, "rejected by R"), count(outcome, "time limit"), call_seconds,
            count(outcome, "NA from NA input")))
if (any(outcome == "rejected by R")) {
  reasons <- table(reason[outcome == "rejected by R"])
  cat("  rejected by R (documented in tools/fuzz-design-run.R):",
      paste(sprintf("%s %d", names(reasons), reasons), collapse = ", "), "\n")
}
labels <- c(crash = "crashes", hang = "hangs",
            "unclassed error" = "errors that are not corvantelis_error",
            "error naming no argument" = "errors naming none of the call's arguments",
            "NA without a warning" = "NA results without a warning",
            "OC rows not summing to 1" = "OC rows not summing to 1 (or outside [0, 1])",
            "memory above the bound" = "peak memory above the bound",
            "time limit as interrupt" = "time limits that arrived as an interrupt")
for (k in fuzz_finding_kinds) cat(sprintf("  %s: %d\n", labels[[k]], count(kind, k)))

# Distinct findings, each with its shrunk reproducer.
saved <- lapply(list.files(work, "^finding-.*\\.rds$", full.names = TRUE), readRDS)
saved <- saved[order(vapply(saved, function(f) f$record$index, 0))]
keys <- vapply(saved, function(f) f$record$key, "")
saved <- saved[!duplicated(keys)]
keys <- keys[!duplicated(keys)]
for (killed_call in killed) {
  call <- fuzz_design_call(seed, killed_call$index)
  shrunk <- if (killed_call$during_shrink) call else shrink_killed(call, killed_call$kind)
  tail_err <- if (killed_call$kind == "crash") {
    utils::tail(readLines(killed_call$stderr, warn = FALSE), 20)
  }
  saved[[length(saved) + 1]] <- list(
    record = list(index = killed_call$index, kind = killed_call$kind, fun = call$fun,
                  message = paste(tail_err, collapse = "\n")),
    reproducer = fuzz_design_reproducer(shrunk))
  keys <- c(keys, paste(killed_call$kind, call$fun, killed_call$index))
}
if (length(saved) > 0) {
  cat(sprintf("\n%d distinct findings:\n", length(saved)))
  for (f in saved) {
    r <- f$record
    times <- sum(vapply(ends, function(l) identical(l$key, r$key), NA))
    cat(sprintf("\n-- %s in %s() (first at call %.0f%s)\n", r$kind, r$fun, r$index,
                if (times > 1) sprintf(", %d calls", times) else ""))
    if (!is.null(r$message) && !is.na(r$message) && nzchar(r$message)) {
      cat("   ", gsub("\n", "\n    ", r$message), "\n", sep = "")
    }
    cat(f$reproducer, "\n")
  }
}
quit(status = if (any(kind != "")) 1 else 0)
