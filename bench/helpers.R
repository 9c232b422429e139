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
