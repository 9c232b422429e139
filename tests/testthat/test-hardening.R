# The design layer under malformed and extreme input: counts beyond the
# integer range, huge but finite numbers, and matrices or empty vectors
# where one value per scenario belongs. Each call gives a correct answer or
# a classed error that names the user's argument; never a silent NA.

rule <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                      no_go_prob = 0.9)
hr_rule <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
mean_rule <- decision_rule(go_theta = 0, go_prob = 0.8, no_go_theta = 0, no_go_prob = 0.8)
rule2 <- decision_rule2(c(0.1, 0), 0.7, direction = c("higher", "higher"))

# The error of a call, or NULL when it succeeds.
error_of <- function(code) tryCatch({
  code
  NULL
}, error = function(e) e)

# Expects a classed error whose message names `arg` as the user wrote it.
expect_refusal <- function(code, arg, info = NULL) {
  e <- error_of(code)
  expect_s3_class(e, "corvantelis_error")
  expect_match(conditionMessage(e), paste0("`", arg, "`"), fixed = TRUE, info = info)
}

test_that("huge Monte Carlo counts split into whole parts that add up, in integers", {
  # n_mc times the part index passes the integer range: these gave NA parts.
  cases <- list(
    list(n_rows = 2, n_mc = 6e7, draws_per_mc = 8),
    list(n_rows = 1, n_mc = .Machine$integer.max, draws_per_mc = 8),
    list(n_rows = 3, n_mc = 2e9, draws_per_mc = 30)
  )
  for (case in cases) {
    info <- paste(unlist(case), collapse = " ")
    chunks <- withr::with_options(list(Corvantelis.chunk_draws = 1e7), {
      split_draws(case$n_rows, as.integer(case$n_mc), case$draws_per_mc)
    })
    draws <- vapply(chunks, `[[`, 0L, "n_mc")
    rows <- vapply(chunks, function(chunk) chunk$rows[1], 0L)
    expect_false(anyNA(draws), info = info)
    parts <- min(case$n_mc, ceiling(case$n_mc * case$draws_per_mc / 1e7))
    expect_identical(as.numeric(table(rows)), rep(parts, case$n_rows), info = info)
    expect_identical(as.numeric(tapply(as.double(draws), rows, sum)),
                     rep(as.double(case$n_mc), case$n_rows), info = info)
    expect_lte(max(draws) - min(draws), 1, label = info)
  }
})

test_that("sizes whose sum or product passes the integer range are computed in doubles", {
  # Two arms of 1.2e9 patients hold 2.4e9: an event target under that is valid.
  tte <- design_tte(hr_rule, n_t = 1.2e9, accrual_times = c(0, 12), target_events = 2.1e9)
  expect_identical(tte$trial$target_events, 2100000000L)
  big <- design_tte(hr_rule, n_t = 2e9, accrual_times = c(0, 12), target_events = 100)
  expect_identical(c(big$n_t, big$n_c), c(2000000000L, 2000000000L))
  expect_refusal(design_tte(hr_rule, n_t = 1e9, n_c = 5, accrual_times = c(0, 12),
                            target_events = 1.1e9),
                 "target_events")
  expect_match(conditionMessage(error_of(
    design_tte(hr_rule, n_t = 1e9, n_c = 5, accrual_times = c(0, 12), target_events = 1.1e9))),
    "(1000000005)", fixed = TRUE)
  # The interim's default control size is the treatment share of n_c.
  two <- design_two_stage(design_binary(rule, n_t = 1e6), n_t = 5e5)
  expect_identical(c(two$interim$n_t, two$interim$n_c), c(500000L, 500000L))
  two2 <- design_two_stage(design_binary2(rule2, n_t = 1e6), n_t = 5e5, theta = c(0, 0))
  expect_identical(two2$interim$n_c, 500000L)
  expect_refusal(design_binary(rule, n_t = 3e9), "n_t")
  expect_match(conditionMessage(error_of(design_binary(rule, n_t = 3e9))), "2147483647")
  expect_refusal(sample_size(design_binary(rule, n_t = 10), oc_target("go", at_least = 0.8,
                                                                      p_t = 0.5, p_c = 0.3),
                             n_range = c(10, 3e9)),
                 "n_range")
})

test_that("huge but finite continuous data give the limiting answer or a named refusal", {
  # Means far apart on the scale of their spread: certain Go or No-Go.
  far <- decide_continuous(mean_rule, mean_t = c(1e200, -1e200, 1e20), sd_t = 1, n_t = 30,
                           mean_c = 0, sd_c = 1, n_c = 30)
  expect_identical(as.character(far$decision), c("Go", "No-Go", "Go"))
  expect_identical(unname(as.matrix(far[c("go_1", "no_go_1")])),
                   rbind(c(1, 0), c(0, 1), c(1, 0)))
  single <- decide_continuous(mean_rule, mean_t = 1e300, sd_t = 1, n_t = 30, ref_c = 0)
  expect_identical(as.character(single$decision), "Go")
  set.seed(1)
  oc <- oc_continuous(design_continuous(mean_rule, n_t = 30), mean_t = c(1e100, -1e100),
                      sd_t = 1, mean_c = 0, n_sim = 20)
  expect_identical(oc$p_go, c(1, 0))
  expect_identical(oc$p_no_go, c(0, 1))
  # Values whose squares or sums overflow double precision.
  design <- design_continuous(mean_rule, n_t = 30)
  mixture <- mix_conjugate(mean = c(0, 1), n = c(2, 5), df = c(4, 4), cov = c(1, 2),
                           weight = c(0.5, 0.5))
  refused <- list(
    list(function() oc_continuous(design, mean_t = 1, sd_t = 1e300, mean_c = 0, n_sim = 50),
         "sd_t"),
    list(function() oc_continuous(design, mean_t = 1e308, sd_t = 1, mean_c = 0, n_sim = 50),
         "mean_t"),
    list(function() oc_continuous(design, mean_t = 0, sd_t = 1, mean_c = 0, sd_c = 1e200,
                                  n_sim = 50), "sd_c"),
    list(function() decide_continuous(mean_rule, mean_t = 1, sd_t = 1e300, n_t = 30, mean_c = 0,
                                      sd_c = 1, n_c = 30), "sd_t"),
    list(function() decide_continuous(mean_rule, mean_t = 1, sd_t = 1, n_t = 30, mean_c = -1e308,
                                      sd_c = 1, n_c = 30), "mean_c"),
    list(function() ppos_continuous(design, mean_t = 1, sd_t = 1e300, n_t = 10, mean_c = 0,
                                    sd_c = 1, n_c = 10), "sd_t"),
    list(function() decide_continuous2(rule2, mean_t = c(1e308, 0), cov_t = diag(2), n_t = 30,
                                       mean_c = c(0, 0), cov_c = diag(2), n_c = 30), "mean_t"),
    list(function() decide_continuous(mean_rule, mean_t = 1e200, sd_t = 1, n_t = 30, mean_c = 0,
                                      sd_c = 1, n_c = 30, prior_t = mixture), "mean_t"),
    list(function() decide_continuous(mean_rule, mean_t = 1, sd_t = 1e300, n_t = 30, mean_c = 0,
                                      sd_c = 1, n_c = 30, prior_t = mixture), "sd_t")
  )
  for (case in refused) expect_refusal(case[[1]](), case[[2]], info = case[[2]])
})

test_that("huge and tiny numbers read with an exponent in messages", {
  design <- design_tte(hr_rule, n_t = 50, accrual_times = c(0, 12), target_events = 40)
  set.seed(1)
  warning <- tryCatch(oc_tte(design, hazard_t = 1e300, hazard_c = 0.05, n_sim = 5),
                      corvantelis_warning = conditionMessage)
  expect_match(warning, "`hazard_t` = 1e+300 implies a median time to event of 6.931e-301",
               fixed = TRUE)
})

test_that("a difference of t means far beyond its scales keeps its closed form", {
  # Cauchy differences are Cauchy with the sum of the scales; normal ones
  # normal. Gaps from where the integration works to where the means dwarf
  # the scales in double precision, both signs.
  gap <- c(10^c(3, 7, 12, 15, 20, 100), -10^c(3, 7, 15, 100))
  cauchy <- ptdiff(0, gap, 1, 1, 0, 2, 1)
  expect_lt(max(abs(cauchy - stats::pcauchy(gap / 3))), 1e-12)
  normal <- ptdiff(0.5, gap, 1, Inf, 0, 2, Inf)
  expect_lt(max(abs(normal - stats::pnorm((gap - 0.5) / sqrt(5)))), 1e-12)
})

# The designs of every family, for the truth tables below.
hardening_designs <- function() {
  binary <- design_binary(rule, n_t = 30)
  continuous <- design_continuous(mean_rule, n_t = 20)
  events <- design_tte(hr_rule, n_t = 50, accrual_times = c(0, 12), target_events = 40)
  fixed <- design_tte(hr_rule, n_t = 50, accrual_times = c(0, 12), analysis_time = 24)
  list(binary = binary, continuous = continuous, events = events, fixed = fixed,
       binary2 = design_binary2(rule2, n_t = 30), continuous2 = design_continuous2(rule2, n_t = 30),
       mix = design_binary(rule, n_t = 30, prior_t = mix_beta(c(1, 3), c(1, 7), c(0.5, 0.5))),
       looks = design_looks(binary, n_t = 15, futility = 0.1),
       looks_tte = design_looks(fixed, time = 12, futility = 0.1),
       two_binary = design_two_stage(binary, n_t = 15),
       two_continuous = design_two_stage(continuous, n_t = 10),
       two_events = design_two_stage(events, events = 20),
       two_fixed = design_two_stage(fixed, time = 12))
}

# One OC call per family with the argument `arg` set to `x` and small
# valid values elsewhere.
truth_calls <- function(d) {
  cells <- c(0.4, 0.2, 0.2, 0.2)
  list(
    list(arg = "p_t", valid = 0.3, call = function(x) oc_binary(d$binary, p_t = x, p_c = 0.2)),
    list(arg = "p_c", valid = 0.2, call = function(x) oc_binary(d$binary, p_t = 0.3, p_c = x)),
    list(arg = "p_t", valid = 0.3, call = function(x) oc_binary(d$mix, p_t = x, p_c = 0.2)),
    list(arg = "mean_t", valid = 0.5, call = function(x) {
      oc_continuous(d$continuous, mean_t = x, sd_t = 1, mean_c = 0, n_sim = 20)
    }),
    list(arg = "sd_c", valid = 1, call = function(x) {
      oc_continuous(d$continuous, mean_t = 0.5, sd_t = 1, mean_c = 0, sd_c = x, n_sim = 20)
    }),
    list(arg = "hazard_c", valid = 0.05, call = function(x) {
      oc_tte(d$events, hazard_t = 0.04, hazard_c = x, n_sim = 10)
    }),
    list(arg = "hazard_t", valid = 0.04, call = function(x) {
      oc_tte(d$fixed, hazard_t = x, hazard_c = 0.05, n_sim = 10)
    }),
    list(arg = "p_t", valid = 0.3, call = function(x) oc_looks(d$looks, p_t = x, p_c = 0.2)),
    list(arg = "hazard_c", valid = 0.05, call = function(x) {
      oc_looks(d$looks_tte, hazard_t = 0.04, hazard_c = x, n_sim = 5, n_mc = 10)
    }),
    list(arg = "p_t", valid = 0.3, call = function(x) oc_two_stage(d$two_binary, p_t = x, p_c = 0.2)),
    list(arg = "mean_t", valid = 0.5, call = function(x) {
      oc_two_stage(d$two_continuous, mean_t = x, sd_t = 1, mean_c = 0, n_sim = 10)
    }),
    list(arg = "hazard_t", valid = 0.04, call = function(x) {
      oc_two_stage(d$two_events, hazard_t = x, hazard_c = 0.05, n_sim = 5, n_mc = 10)
    }),
    list(arg = "hazard_c", valid = 0.05, call = function(x) {
      oc_two_stage(d$two_fixed, hazard_t = 0.04, hazard_c = x, n_sim = 5, n_mc = 10)
    })
  )
}

test_that("an empty truth gives a 0-row table in every family, which prints", {
  d <- hardening_designs()
  for (case in truth_calls(d)) {
    oc <- case$call(numeric(0))
    info <- paste(deparse(body(case$call)), collapse = " ")
    expect_s3_class(oc, "corvantelis_oc")
    expect_identical(nrow(oc), 0L, info = info)
    expect_no_error(utils::capture.output(print(oc), print(summary(oc))))
  }
  # Two endpoints: a matrix of no rows.
  set.seed(1)
  expect_identical(nrow(oc_binary2(d$binary2, probs_t = matrix(numeric(0), 0, 4),
                                   probs_c = c(0.4, 0.2, 0.2, 0.2), n_sim = 10)), 0L)
  expect_identical(nrow(oc_continuous2(d$continuous2, mean_t = matrix(numeric(0), 0, 2),
                                       cov_t = diag(2), mean_c = c(0, 0), n_sim = 10)), 0L)
})

test_that("matrices, data frames, lists and factors in a truth are refused by name", {
  d <- hardening_designs()
  bad <- list(matrix = matrix(c(0.03, 0.04), 1), square = matrix(0.05, 2, 2),
              frame = data.frame(x = c(0.03, 0.04)), factor = factor(c(0.03, 0.04)),
              list = list(0.03, "a"))
  for (case in truth_calls(d)) {
    for (kind in names(bad)) {
      info <- paste(kind, paste(deparse(body(case$call)), collapse = " "))
      expect_refusal(case$call(bad[[kind]]), case$arg, info = info)
    }
  }
})

# The rows of an OC table as plain data, for comparing tables.
oc_rows <- function(oc, rows = seq_len(nrow(oc))) {
  table <- as.data.frame(unclass(oc))[rows, , drop = FALSE]
  rownames(table) <- NULL
  table
}

test_that("an NA truth gives a row of NA and leaves the other scenarios as without it", {
  d <- hardening_designs()
  cells <- c(0.4, 0.2, 0.2, 0.2)
  calls <- c(truth_calls(d), list(
    list(arg = "probs_t", valid = rbind(cells), call = function(x) {
      oc_binary2(d$binary2, probs_t = if (nrow(x) > 1) rbind(x[1, ], NA) else x,
                 probs_c = cells, n_sim = 20)
    }),
    list(arg = "mean_t", valid = rbind(c(0.5, 0.5)), call = function(x) {
      oc_continuous2(d$continuous2, mean_t = if (nrow(x) > 1) rbind(x[1, ], NA) else x,
                     cov_t = diag(2), mean_c = c(0, 0), n_sim = 20)
    })))
  for (case in calls) {
    info <- paste(deparse(body(case$call)), collapse = " ")
    with_na <- if (is.matrix(case$valid)) rbind(case$valid, NA) else c(NA, case$valid)
    set.seed(1)
    got <- case$call(with_na)
    set.seed(1)
    want <- case$call(case$valid)
    na_row <- if (is.matrix(case$valid)) 2L else 1L
    expect_s3_class(got, "corvantelis_oc")
    expect_identical(oc_rows(got, -na_row), oc_rows(want), info = info)
    decisions <- unlist(oc_rows(got, na_row)[grep("^(p_go|p_consider|p_no_go|effect)",
                                                  names(got))])
    expect_true(all(is.na(decisions)), info = info)
    expect_identical(got$design[na_row], want$design[1], info = info)
    expect_no_error(utils::capture.output(print(got), print(summary(got))))
  }
})

test_that("a matrix where decide_*() or ppos_*() take one value per data set is refused", {
  d <- hardening_designs()
  m <- matrix(c(5, 6), 1)
  calls <- list(
    x_t = function() decide_binary(rule, x_t = m, n_t = 30, x_c = 10, n_c = 30),
    sd_c = function() decide_continuous(mean_rule, mean_t = 1, sd_t = 1, n_t = 20, mean_c = 0,
                                        sd_c = m, n_c = 20),
    exposure_t = function() decide_tte(hr_rule, events_t = 10, exposure_t = m * 50,
                                       events_c = 12, exposure_c = 300),
    n_c = function() ppos_binary(d$binary, x_t = 5, n_t = 15, x_c = 5, n_c = m + 5),
    mean_t = function() ppos_continuous(d$continuous, mean_t = m, sd_t = 1, n_t = 10,
                                        mean_c = 0, sd_c = 1, n_c = 10),
    x_c = function() decide_interim(d$two_binary, x_t = 5, x_c = m)
  )
  for (arg in names(calls)) expect_refusal(calls[[arg]](), arg, info = arg)
  # A one-dimensional array, as tapply() makes, is a vector.
  responders <- tapply(c(1, 0, 1, 1), c("a", "a", "b", "b"), sum)
  expect_identical(decide_binary(rule, x_t = responders, n_t = 2, x_c = 1, n_c = 2)$x_t, c(1, 2))
})

test_that("the fuzzer's seeds stay in set.seed()'s range and keep those of small seeds", {
  path <- test_path("../../tools/fuzz-calls.R")
  skip_if_not(file.exists(path), "not run from the source tree")
  env <- new.env()
  sys.source(path, env)
  seeds <- vapply(1:1000, function(i) env$fuzz_seed(20261214, i), 0)
  expect_true(all(seeds >= 0 & seeds < .Machine$integer.max & seeds == round(seeds)))
  expect_identical(anyDuplicated(seeds), 0L)
  expect_identical(env$fuzz_seed(2147, 5), 2147 * 1000003 + 5)
  expect_no_error(env$fuzz_call(20261214, 1))
})
