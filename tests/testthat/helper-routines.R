# Calls a compiled routine by its registered name.
call_routine <- function(name, ...) {
  .Call(paste0("_Corvantelis_", name), ..., PACKAGE = "Corvantelis")
}

# Runs child(started) in a child R process that has this library loaded,
# sends it a user interrupt `delay` seconds after it has created the file
# `started` (just before its long call), and returns the child's value; with
# `timed`, list(value, interrupted_at), the time the interrupt was sent.
interrupt_child <- function(child, delay = 0.5, timed = FALSE) {
  started <- tempfile()
  environment(child) <- globalenv()  # sent to the child without the test's frames
  process <- callr::r_bg(function(lib, started, child) {
    .libPaths(c(lib, .libPaths()))
    library(Corvantelis)
    child(started)
  }, args = list(lib = .libPaths(), started = started, child = child))
  on.exit(process$kill())
  deadline <- Sys.time() + 30
  while (!file.exists(started) && Sys.time() < deadline) Sys.sleep(0.05)
  Sys.sleep(delay)
  sent <- Sys.time()
  process$interrupt()
  process$wait(30000)
  expect_false(process$is_alive())
  value <- process$get_result()
  if (timed) list(value = value, interrupted_at = sent) else value
}

# Recycles each argument (or each element of one list argument) to length n.
recycle_to <- function(n, ...) {
  args <- list(...)
  if (length(args) == 1 && is.list(args[[1]])) args <- args[[1]]
  lapply(args, rep_len, n)
}

# Plain-R reference for the simulated t differences: for each parameter set,
# n_mc pairs (treatment variate, control variate) drawn by rt() in that order
# (rt() recycles its df vector element by element, so one call alternates).
# Returns the counts of D > a and D <= b per parameter set.
t_difference_counts <- function(theta_a, theta_b, mu_t, sigma_t, nu_t,
                                mu_c, sigma_c, nu_c, n_mc) {
  counts <- matrix(0L, length(theta_a), 2)
  for (i in seq_along(theta_a)) {
    delta <- mu_t[i] - mu_c[i]
    a <- theta_a[i] - delta
    b <- theta_b[i] - delta
    if (!is.na(n_mc) && n_mc >= 1) {
      z <- suppressWarnings(rt(2 * n_mc, df = c(nu_t[i], nu_c[i])))
      d <- sigma_t[i] * z[c(TRUE, FALSE)] - sigma_c[i] * z[c(FALSE, TRUE)]
      counts[i, ] <- c(sum(d > a, na.rm = TRUE), sum(d <= b, na.rm = TRUE))
    }
  }
  counts
}

# An NA count reaches the routines as the smallest int.
as_count <- function(n_mc) if (is.na(n_mc)) -2147483648 else n_mc
