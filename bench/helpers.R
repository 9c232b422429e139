# Shared by the benchmark files.
call_routine <- function(name, ...) {
  .Call(paste0("_Corvantelis_", name), ..., PACKAGE = "Corvantelis")
}

# Best elapsed time in seconds of `reps` evaluations of an expression.
best_time <- function(expr, reps = 3) {
  expr <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(reps), function(i) {
    gc(FALSE)
    system.time(eval(expr, env))[["elapsed"]]
  }, 0))
}

# One line: label, the two times and their ratio.
report_ratio <- function(label, ours, reference, reference_label) {
  cat(sprintf("%-48s %8.3f s   %-24s %8.3f s   ratio %.3f\n",
              label, ours, reference_label, reference, ours / reference))
}

# Best elapsed times of two expressions timed in alternation, so that a
# change in the machine's load between them does not bias their ratio.
best_times_paired <- function(expr_a, expr_b, reps = 5) {
  exprs <- list(substitute(expr_a), substitute(expr_b))
  env <- parent.frame()
  times <- matrix(NA_real_, reps, 2)
  for (r in seq_len(reps)) {
    for (k in 1:2) {
      gc(FALSE)
      times[r, k] <- system.time(eval(exprs[[k]], env))[["elapsed"]]
    }
  }
  apply(times, 2, min)
}
