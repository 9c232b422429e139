# Malformed calls of every registered routine for the fuzzer (tools/fuzz.R).
# Call i of a run is built from seed and i alone, so that any call can be
# rebuilt and shown as a reproducer. Each call starts from small valid
# arguments and mutates a few of them: wrong types and lengths, NA, NaN,
# +-Inf and extreme numbers, huge and negative counts, out-of-range rows.
# The work of a call is bounded: a count that would make it long or large
# is replaced by a small one unless the call has nothing to repeat it over.

fuzz_specs <- function() {
  design <- list(accrual_times = c(0, 6, 12), accrual_cum = c(0.4, 1),
                 dropout_starts = c(0, 6), dropout_hazards = c(0.01, 0.02))
  list(
    cpp_pbetadiff_upper = list(
      theta = c(0, 0.1), alpha_t = c(3, 5), beta_t = c(4, 6), alpha_c = c(2, 3),
      beta_c = c(5, 4)),
    cpp_betadiff_boundary = list(
      theta = c(0, 0.1), upper = c(1L, 0L), level = c(0.8, 0.6), prior = c(1, 1, 0.5, 0.5),
      n_t = 12L, n_c = 10L, x_c = 0:10, bracket_lo = rep(NA_integer_, 11),
      bracket_hi = rep(NA_integer_, 11), up = 1L, ref_c = numeric(0)),
    cpp_psurvdiff_upper = list(
      theta = c(0, 0.05), eval_time = c(12, 12), shape_t = c(10, 20), rate_t = c(200, 300),
      shape_c = c(12, 18), rate_c = c(220, 280)),
    cpp_ptdiff_mc_upper = list(
      theta = c(0, 0.5), mu_t = c(1, 1.2), sigma_t = c(0.4, 0.5), nu_t = c(10, 20),
      mu_c = c(0.5, 0.6), sigma_c = c(0.4, 0.3), nu_c = c(12, 8), n_mc = 100L),
    cpp_ptdiff_mc_regions = list(
      theta_a = c(0.5, 0.2), theta_b = c(0, 0.1), mu_t = c(1, 1.2), sigma_t = c(0.4, 0.5),
      nu_t = c(10, 20), mu_c = c(0.5, 0.6), sigma_c = c(0.4, 0.3), nu_c = c(12, 8),
      n_mc = 100L),
    cpp_ptdiff_ni_upper = list(
      theta = c(0, 0.5), mu_t = c(1, 1.2), sigma_t = c(0.4, 0.5), nu_t = c(10, 20),
      mu_c = c(0.5, 0.6), sigma_c = c(0.4, 0.3), nu_c = c(12, 8)),
    cpp_post_regions_binary2 = list(
      dirichlet_t = matrix(c(3, 4, 5, 6, 2, 2, 3, 3), 2, 4, byrow = TRUE),
      dirichlet_c = matrix(c(4, 4, 4, 4), 1, 4), row_t = c(0L, 1L), row_c = c(0L, 0L),
      theta_a = c(0.2, 0.2), theta_b = c(0, 0), region_masks = c(1L, 6L, 511L),
      n_mc = 130L, rate_c_fixed = c(0.3, 0.4)),
    cpp_pred_regions_binary2 = list(
      dirichlet_t = matrix(c(3, 4, 5, 6, 2, 2, 3, 3), 2, 4, byrow = TRUE),
      dirichlet_c = matrix(c(4, 4, 4, 4), 1, 4), row_t = c(0L, 1L), row_c = c(0L, 0L),
      m_t = 12L, m_c = 10L, theta = c(0.1, 0), region_masks = c(1L, 6L, 15L),
      rate_c_fixed = c(0.3, 0.4)),
    cpp_regions_continuous2_mm = list(
      mean_t = matrix(c(1, 0.5, 1.2, 0.4), 2, 2, byrow = TRUE),
      scale_t = matrix(c(0.2, 0.05, 0.3, 0.25, 0, 0.2), 2, 3, byrow = TRUE), nu_t = c(10, 20),
      mean_c = matrix(c(0.6, 0.2, 0.5, 0.3), 2, 2, byrow = TRUE),
      scale_c = matrix(c(0.2, 0.02, 0.2, 0, 0, 0), 2, 3, byrow = TRUE), nu_c = c(12, 8),
      theta_a = c(0.3, 0.2), theta_b = c(0, 0), region_masks = c(1L, 16L, 511L)),
    cpp_regions_continuous2_mc = list(
      mean_t = matrix(c(1, 0.5, 1.2, 0.4), 2, 2, byrow = TRUE),
      scale_t = matrix(c(0.2, 0.05, 0.3, 0.25, 0, 0.2), 2, 3, byrow = TRUE), nu_t = c(10, 20),
      mean_c = matrix(c(0.6, 0.2, 0.5, 0.3), 2, 2, byrow = TRUE),
      scale_c = matrix(c(0.2, 0.02, 0.2, 0, 0, 0), 2, 3, byrow = TRUE), nu_c = c(12, 8),
      theta_a = c(0.3, 0.2), theta_b = c(0, 0), region_masks = c(1L, 16L, 511L), n_mc = 100L),
    cpp_tte_oc_data = c(list(n_sim = 20L, n_t = 15L, n_c = 12L, hazard_t = c(0.05, 0.03),
                             hazard_c = c(0.05, 0.05)),
                        design, list(analysis_time = 18, target_events = 0L)),
    cpp_tte_oc_analysis = c(list(n_sim = 20L, n_t = 15L, n_c = 12L, hazard_t = c(0.05, 0.03),
                                 hazard_c = c(0.05, 0.05)),
                            design, list(analysis_time = 0, target_events = 12L)),
    cpp_tte_oc_looks = c(list(n_sim = 20L, n_t = 15L, n_c = 12L, hazard_t = c(0.05, 0.03),
                              hazard_c = c(0.05, 0.05)),
                         design, list(interim_time = 0, interim_events = 6L, analysis_time = 0,
                                      target_events = 12L)),
    cpp_pred_tte_data = c(list(shape_t = 6, rate_t = 50, shape_c = 8, rate_c = 60,
                               at_risk_t = 4L, at_risk_c = 5L, n_t = 6L, n_c = 5L),
                          design, list(analysis_time = 0, target_events = 8L, n_mc = 20L)),
    cpp_pred_tte = c(list(shape_t = c(6, 15), rate_t = c(50, 100), shape_c = c(8, 12),
                          rate_c = c(60, 90), ref_c = 0.1, obs_t = c(6, 50), obs_c = c(8, 60),
                          n_t = 10L, n_c = 10L),
                     design, list(analysis_time = 18, target_events = 0L, eval_time = 12,
                                  theta = 0, n_mc = 20L, measure = 1L)),
    cpp_pbest_beta = list(
      alpha = matrix(c(3, 5, 4, 1, 1, 2), 2, 3, byrow = TRUE),
      beta = matrix(c(4, 2, 5, 30, 6, 0.5), 2, 3, byrow = TRUE)),
    cpp_pbest_t = list(
      mean = matrix(c(1, 1.2, 0.9, 0, 0, 0.5), 2, 3, byrow = TRUE),
      scale = matrix(c(0.2, 0.3, 0.25, 1, 2, 3), 2, 3, byrow = TRUE),
      df = matrix(c(18, 20, 12, 1, 2, 3), 2, 3, byrow = TRUE)),
    cpp_pbest_gamma = list(
      shape = matrix(c(30, 22, 26, 0.001, 0.001, 3), 2, 3, byrow = TRUE),
      rate = matrix(c(118, 125, 121, 0.001, 50, 40), 2, 3, byrow = TRUE),
      lower_is_better = 1L)
  )
}

# Arguments that are counts (int scalars).
fuzz_count_args <- c("n_mc", "m_t", "m_c", "n_sim", "n_t", "n_c", "target_events", "measure",
                     "interim_events", "at_risk_t", "at_risk_c")

fuzz_values <- list(
  special = c(NA, NaN, Inf, -Inf, 0, -0, -1, 1e308, -1e308, 5e-324, 1e-300, 1e10, -1e10, 0.5,
              2, 1 - 1e-16),
  counts = c(NA, -2147483647, -5, -2, -1, 0, 1, 2, 63, 64, 65, 130, 1000, 999999, 2147483647,
             1e10, -1e10, 2.5),
  rows = c(NA, -2147483647, -1, 0, 1, 2, 3, 1e9, 2147483647),
  masks = c(NA, 0, 1, 511, -1, 1023, 2^30, -2147483647))

fuzz_wrong_type <- function() {
  switch(sample(10, 1),
         "a", NULL, list(1), sum, 1 + 2i, TRUE, as.raw(3), new.env(), c(1 + 0i, 2 + 0i),
         quote(x))
}

# One mutation of argument `value` named `name`.
fuzz_mutate <- function(name, value) {
  n <- length(value)
  kind <- sample(c("type", "length", "special", "matrix", "count", "rows", "masks",
                   "integer", "complex"), 1)
  if (kind == "type") return(fuzz_wrong_type())
  if (kind == "length") {
    len <- sample(c(0, 1, 2, max(0, n - 1), n + 1, 50), 1)
    return(rep_len(if (n > 0) as.vector(value) else 1, len))
  }
  if (kind == "special") {
    v <- as.vector(value)
    if (length(v) == 0) v <- 1
    v <- as.double(v)
    k <- sample(length(v), sample(length(v), 1))
    v[k] <- sample(fuzz_values$special, length(k), replace = TRUE)
    if (is.matrix(value) && length(v) == length(value)) dim(v) <- dim(value)
    return(v)
  }
  if (kind == "matrix") {
    return(switch(sample(5, 1),
                  as.vector(value),
                  matrix(as.double(value), nrow = 1),
                  matrix(numeric(0), 0, sample(c(0, 2, 3, 4, 5), 1)),
                  matrix(1L, sample(3, 1), sample(c(1, 2, 3, 4, 6), 1)),
                  array(1, c(1, 1, 4))))
  }
  if (kind == "count") return(sample(fuzz_values$counts, 1))
  if (kind == "rows") {
    return(sample(fuzz_values$rows, sample(c(0, 1, 2, 3), 1), replace = TRUE))
  }
  if (kind == "masks") {
    return(sample(fuzz_values$masks, sample(c(0, 1, 3), 1), replace = TRUE))
  }
  if (kind == "integer") return(suppressWarnings(as.integer(value)))
  value + 0i  # complex without imaginary parts: coerced silently
}

# Rows of a host object as the routines see them (0 for non-matrices).
fuzz_rows <- function(x) if (is.matrix(x)) nrow(x) else 0
fuzz_len <- function(x) if (is.atomic(x)) length(x) else 0
fuzz_count <- function(x) {
  if (!(is.numeric(x) || is.logical(x)) || length(x) != 1 || is.na(x)) return(0)
  max(0, min(as.double(x), 2147483647))
}

# Replaces counts that would make the call long or large by small ones.
fuzz_bound <- function(routine, a) {
  budget <- 2e6
  cap <- function(name, work_per_unit) {
    if (fuzz_count(a[[name]]) * work_per_unit > budget) a[[name]] <<- 7L
  }
  switch(routine,
    cpp_ptdiff_mc_upper = cap("n_mc", 2 * fuzz_len(a$theta)),
    cpp_ptdiff_mc_regions = cap("n_mc", 2 * fuzz_len(a$theta_a)),
    cpp_regions_continuous2_mc = cap("n_mc", 6 * fuzz_rows(a$mean_t)),
    cpp_post_regions_binary2 = {
      cap("n_mc", 4 * (fuzz_rows(a$dirichlet_t) + fuzz_rows(a$dirichlet_c)) +
            fuzz_len(a$row_t) / 64 + 1 / 64)
    },
    cpp_pred_regions_binary2 = {
      rows <- fuzz_rows(a$dirichlet_t) + fuzz_rows(a$dirichlet_c)
      for (name in c("m_t", "m_c")) {
        m <- fuzz_count(a[[name]])
        if ((rows > 0 || fuzz_len(a$row_t) > 0) && m > 150) a[[name]] <- 7L
      }
    },
    cpp_tte_oc_data = ,
    cpp_tte_oc_analysis = ,
    cpp_tte_oc_looks = {
      for (name in c("n_t", "n_c")) if (fuzz_count(a[[name]]) > 2000) a[[name]] <- 9L
      patients <- fuzz_count(a$n_t) + fuzz_count(a$n_c)
      analyses <- if (routine == "cpp_tte_oc_looks") 1 + fuzz_len(a$interim_time) else 1
      cap("n_sim", 1 + (3 + 4 * analyses * fuzz_len(a$hazard_t)) * patients)
    },
    cpp_betadiff_boundary = {
      # A walk costs about n_t + n_c probabilities.
      for (name in c("n_t", "n_c")) if (fuzz_count(a[[name]]) > 200) a[[name]] <- 9L
    },
    cpp_pred_tte_data = {
      for (name in c("n_t", "n_c", "at_risk_t", "at_risk_c")) {
        if (fuzz_count(a[[name]]) > 2000) a[[name]] <- 9L
      }
      patients <- fuzz_count(a$n_t) + fuzz_count(a$n_c) + fuzz_count(a$at_risk_t) +
        fuzz_count(a$at_risk_c)
      cap("n_mc", 2 + 4 * patients)
    },
    cpp_pred_tte = {
      for (name in c("n_t", "n_c")) if (fuzz_count(a[[name]]) > 2000) a[[name]] <- 9L
      patients <- fuzz_count(a$n_t) + fuzz_count(a$n_c)
      cap("n_mc", fuzz_len(a$shape_t) * (2 + 4 * patients))
    })
  # Vectors long enough to make the results large are cut back.
  for (name in names(a)) {
    if (is.atomic(a[[name]]) && length(a[[name]]) > 1000) a[[name]] <- a[[name]][1:50]
  }
  a
}

# The seed of call i of the run with `seed`: seed * 1000003 + i reduced
# modulo .Machine$integer.max, which set.seed() takes. Both factors are
# reduced first, so the product stays below 2^53 and is exact in doubles;
# runs with seeds below 2148 keep the seeds they always had.
fuzz_seed <- function(seed, i) {
  m <- .Machine$integer.max
  ((seed %% m) * 1000003 + i %% m) %% m
}

# Whether a SEED or N given to the fuzzer is a whole number that doubles
# hold exactly.
fuzz_whole <- function(x) !is.na(x) && is.finite(x) && x == round(x) && abs(x) <= 2^53

# Call i of the run with `seed`: the routine's name, its arguments, and
# whether it runs under options(warn = 2).
fuzz_call <- function(seed, i, templates = fuzz_specs()) {
  set.seed(fuzz_seed(seed, i))
  routine <- sample(names(templates), 1)
  args <- templates[[routine]]
  # Routines of fewer than three arguments mutate at most all of them.
  mutated <- sample(names(args), min(length(args),
                                     sample(0:3, 1, prob = c(0.05, 0.45, 0.3, 0.2))))
  for (name in mutated) args[name] <- list(fuzz_mutate(name, args[[name]]))
  list(routine = routine, args = fuzz_bound(routine, args), mutated = mutated,
       warn2 = runif(1) < 0.2)
}

# Runs a call as the fuzzer's child does: warnings muffled (or errors under
# options(warn = 2)), errors and interrupts caught, at most `seconds` long
# (the time limit ends a routine with its own error, or as an interrupt).
fuzz_run <- function(call, seconds) {
  old <- options(warn = if (call$warn2) 2 else 0)
  on.exit(options(old))
  setTimeLimit(elapsed = seconds, transient = TRUE)
  on.exit(setTimeLimit(), add = TRUE)
  withCallingHandlers(
    tryCatch({
      do.call(.Call, c(list(paste0("_Corvantelis_", call$routine)), unname(call$args),
                       PACKAGE = "Corvantelis"), quote = TRUE)
      "value"
    }, error = function(e) if (time_limit_error(e)) "time limit" else "error",
    interrupt = function(e) "time limit"),
    warning = function(w) invokeRestart("muffleWarning"))
}

# Whether an error is R's own "reached elapsed (or CPU) time limit", which
# a routine lets through from its interrupt poll.
time_limit_error <- function(e) {
  limits <- c(gettext("reached elapsed time limit", domain = "R"),
              gettext("reached CPU time limit", domain = "R"))
  conditionMessage(e) %in% limits
}

# The call as R code that a developer can paste.
fuzz_reproducer <- function(call) {
  args <- vapply(names(call$args), function(name) {
    paste0("  ", name, " = ", paste(deparse(call$args[[name]], width.cutoff = 80),
                                    collapse = "\n    "))
  }, "")
  paste0(if (call$warn2) "options(warn = 2)\n" else "",
         ".Call(\"_Corvantelis_", call$routine, "\",\n", paste(args, collapse = ",\n"),
         ",\n  PACKAGE = \"Corvantelis\")")
}
