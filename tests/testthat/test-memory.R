# Sizes whose working memory the system cannot give are refused before any
# work starts, naming the argument that asks for them.

test_that("sizes beyond the available memory are refused by argument", {
  free <- Corvantelis:::available_memory()
  skip_if(is.na(free) || free > 100e9, "no memory figure, or more than 100 GB available")
  design <- list(accrual_times = c(0, 12), analysis_time = 24)
  with_args <- function(f, base) function(...) do.call(f, modifyList(base, list(...)))
  oc <- with_args(tte_oc_data, c(list(n_sim = 3, n_t = 5, n_c = 5, hazard_t = 0.05,
                                      hazard_c = 0.06), design))
  two_arm <- c(list(shape_t = 21, rate_t = 400, shape_c = 31, rate_c = 390, obs_t = c(20, 400),
                    obs_c = c(30, 390), n_t = 5, n_c = 5, theta = 1, n_mc = 10), design)
  pred <- with_args(pred_tte, two_arm)
  single <- with_args(pred_tte, modifyList(two_arm, list(shape_c = NULL, rate_c = NULL,
                                                        obs_c = NULL, ref_c = 0.05)))
  binary <- with_args(pred_regions_binary2, list(dirichlet_t = c(2, 3, 4, 5), m_t = 10,
                                                 theta = 0, ref_c = 0.3))
  big <- .Machine$integer.max
  cases <- list(
    list(quote(oc(n_t = big, n_c = big)),
         "`n_t` + `n_c` asks for 4294967294 patients per trial, which need 210 GB;"),
    list(quote(oc(n_t = 2e9, n_c = 0)),
         "`n_t` asks for 2000000000 patients per trial, which need 98 GB;"),
    list(quote(pred(n_t = big)),
         "`n_t` + `n_c` asks for 2147483652 patients per trial, which need 105 GB;"),
    list(quote(single(n_t = big)),
         "`n_t` asks for 2147483647 patients per trial, which need 105 GB;"),
    list(quote(oc(n_sim = 2e9, n_t = 1, n_c = 0)),
         "`n_sim` asks for 2000000000 result rows, which need 384 GB;"),
    list(quote(binary(m_t = 2e5)),
         "`m_t` asks for predictive tables for 1 treatment rows, which need 320 GB;"),
    list(quote(binary(ref_c = NULL, dirichlet_c = c(1, 1, 1, 1), m_c = 1e6)),
         "`m_c` asks for predictive tables for 1 treatment and 1 control rows, which need 16,000 GB;")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "corvantelis_error_argument",
                 info = deparse(case[[1]]))
  }
})

test_that("the available memory is read from the system where it reports it", {
  free <- Corvantelis:::available_memory()
  if (file.exists("/proc/meminfo")) {
    expect_gt(free, 1e6)
  } else {
    expect_identical(free, NA_real_)
  }
})

# Requests are estimated before the work: with a small cap on the memory a
# request may take, each is refused by the argument that makes it large.
test_that("requests beyond the memory allowed are refused by the argument that makes them large", {
  withr::local_options(Corvantelis.max_memory = 1e6)
  r <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                     no_go_prob = 0.9)
  r2 <- decision_rule2(go_theta = c(0.1, 0), go_prob = 0.7, direction = c("higher", "higher"))
  rc <- decision_rule(go_theta = 0, go_prob = 0.8)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, measure = "hazard_ratio")
  d2 <- design_binary2(r2, n_t = 40)
  dc <- design_continuous(rc, n_t = 30)
  dt <- design_tte(hr, n_t = 100, accrual_times = c(0, 12), target_events = 120)
  cells <- binary2_cells(0.3, 0.2)
  many <- binary2_cells(seq(0.2, 0.6, length.out = 1000), 0.2)
  looks <- design_looks(design_binary(r, n_t = 200), n_t = 100, futility = 0.1)
  mix <- mix_beta(c(1, 3), c(1, 7), c(0.5, 0.5))
  cases <- list(
    list(quote(oc_binary2(d2, probs_t = cells, probs_c = cells, n_sim = 1e4)), "n_sim"),
    list(quote(oc_binary2(d2, probs_t = many, probs_c = cells, n_sim = 1)), "probs_t"),
    list(quote(oc_binary(design_binary(r, n_t = 60), p_t = runif(1e4), p_c = 0.2)), "p_t"),
    list(quote(oc_binary(design_binary(r, n_t = 60), p_t = 0.3, p_c = runif(1e4))), "p_c"),
    list(quote(oc_binary(design_binary(r, n_t = 1e5), p_t = 0.3, p_c = 0.2)), "design"),
    list(quote(oc_continuous(dc, mean_t = runif(1000), sd_t = 1, mean_c = 0, n_sim = 10)),
         "mean_t"),
    list(quote(oc_tte(dt, hazard_t = 0.04, hazard_c = 0.05, n_sim = 1e4)), "n_sim"),
    list(quote(decide_binary(r, x_t = rep(5, 1e4), n_t = 40, x_c = 10, n_c = 40)), "x_t"),
    list(quote(decide_binary(r, x_t = 5, n_t = rep(40, 1e4), x_c = 10, n_c = 40)), "n_t"),
    list(quote(decide_continuous2(r2, mean_t = matrix(1, 1e4, 2), cov_t = diag(2), n_t = 30,
                                  mean_c = c(0, 0), cov_c = diag(2), n_c = 30,
                                  method = "monte_carlo")), "mean_t"),
    list(quote(ppos_binary2(design_binary2(r2, n_t = 1000), counts_t = c(1, 2, 3, 4),
                            counts_c = c(1, 2, 3, 4), theta = 0)), "design"),
    list(quote(plot(design_binary(r, n_t = 1e9, ref_c = 0))), "x"),
    list(quote(boundary_plot_data(design_binary(r, n_t = 2000))), "x"),
    list(quote(autoplot(boundary_binary(design_binary(r, n_t = 2000)))), "object"),
    list(quote(oc_looks(looks, p_t = 0.3, p_c = 0.2)), "design"),
    list(quote(boundary_looks(looks)), "design"),
    list(quote(ppos_binary(design_binary(r, n_t = 2000), x_t = 5, n_t = 1000, x_c = 3,
                           n_c = 1000)), "design"),
    list(quote(sample_size(looks, oc_target("go", 0.8, p_t = 0.5, p_c = 0.2),
                           n_range = c(150, 400))), "n_range"),
    list(quote(map_binary(r = c(3, 5), n = 20)), "r"),
    list(quote(map_tte(events = 3, exposure = c(100, 120, 90))), "exposure"),
    list(quote(ppos_tte(dt, time = 6, events_t = 5, exposure_t = 100, at_risk_t = 40,
                        enrolled_t = 50, events_c = 6, exposure_c = 100, at_risk_c = 40,
                        enrolled_c = 50, n_mc = 1000)), "n_mc"),
    list(quote(dmix(mix, q = seq(0, 1, length.out = 1e5))), "q"),
    list(quote(qmix(mix, p = seq(0, 1, length.out = 1e5))), "p"),
    list(quote(mix_plot_data(mix, n = 1e5)), "n")
  )
  for (case in cases) {
    Corvantelis:::reset_memory_estimate()
    err <- expect_error(eval(case[[1]]), class = "corvantelis_error_memory",
                        info = deparse(case[[1]]))
    expect_s3_class(err, "corvantelis_error_argument")
    expect_match(conditionMessage(err), paste0("^`", case[[2]], "` asks for .*; option ",
                                               "`Corvantelis.max_memory` allows 1 MB\\.$"),
                 info = deparse(case[[1]]))
    # The refused estimate is logged for the call.
    logged <- Corvantelis:::last_memory_estimate()
    expect_gt(logged$peak, 1e6)
    expect_identical(logged$peak, max(logged$checks$bytes))
  }
  # A cap above the request lets it run.
  withr::local_options(Corvantelis.max_memory = 1e9)
  expect_s3_class(oc_binary(design_binary(r, n_t = 60), p_t = runif(100), p_c = 0.2),
                  "corvantelis_oc")
  withr::local_options(Corvantelis.max_memory = "1 GB")
  expect_error(oc_binary(design_binary(r, n_t = 60), p_t = 0.3, p_c = 0.2),
               class = "corvantelis_error_option")
})

test_that("scenarios and data sets streamed in blocks give the results of one pass", {
  r <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                     no_go_prob = 0.9)
  rc <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                      no_go_prob = 0.8)
  hr <- decision_rule(go_theta = 1, go_prob = 0.9, no_go_theta = 1, no_go_prob = 0.6,
                      measure = "hazard_ratio")
  set.seed(3)
  p_t <- c(runif(40), 0, 1)
  x_t <- c(0:40, NA)
  calls <- list(
    quote(oc_binary(design_binary(r, n_t = 30), p_t = p_t, p_c = 0.2)),
    quote(oc_binary(design_binary(r, n_t = 30, ref_c = 0.2), p_t = p_t)),
    quote(decide_binary(r, x_t = x_t, n_t = 40, x_c = 10, n_c = 40)),
    quote(decide_binary(r, x_t = x_t, n_t = 40, prior_t = mix_beta(c(1, 3), c(1, 7), c(0.5, 0.5)),
                        ref_c = 0.2)),
    quote(decide_continuous(rc, mean_t = x_t / 10, sd_t = 2, n_t = 30, mean_c = 0, sd_c = 2,
                            n_c = 30)),
    quote(decide_tte(hr, events_t = x_t, exposure_t = 400, events_c = 30, exposure_c = 390))
  )
  for (call in calls) {
    whole <- eval(call)
    withr::with_options(list(Corvantelis.block_bytes = 1), {
      # One data set or scenario a block.
      expect_length(Corvantelis:::block_rows(length(x_t), 1000), length(x_t))
      expect_identical(eval(call), whole, info = deparse(call))
    })
  }
})

# The estimate is of the vectors whose size grows with the request; R's
# cons cells (calls, environments) are a fixed cost of the session.
test_that("the logged estimate covers the vector memory the call took", {
  skip_under_sanitizers()
  r <- decision_rule(go_theta = c(0.05, 0.15), go_prob = c(0.8, 0.5), no_go_theta = 0.15,
                     no_go_prob = 0.9)
  rc <- decision_rule(go_theta = c(0, 1), go_prob = c(0.9, 0.5), no_go_theta = 1,
                      no_go_prob = 0.8)
  p <- runif(2e4)
  calls <- list(
    quote(oc_binary(design_binary(r, n_t = 60), p_t = p, p_c = 0.2)),
    quote(decide_binary(r, x_t = rep(5, 2e4), n_t = 40, x_c = 10, n_c = 40)),
    quote(oc_continuous(design_continuous(rc, n_t = 30), mean_t = p, sd_t = 2, mean_c = 0,
                        n_sim = 2)),
    quote(ppos_binary(design_binary(r, n_t = 400), x_t = 5, n_t = 200, x_c = 3, n_c = 200)),
    quote(oc_looks(design_looks(design_binary(r, n_t = 150), n_t = c(50, 100), futility = 0.1),
                   p_t = c(0.2, 0.4), p_c = 0.2)),
    quote(boundary_plot_data(design_binary(r, n_t = 200))),
    quote(dmix(mix_beta(c(1, 3), c(1, 7), c(0.5, 0.5)), q = p))
  )
  for (call in calls) {
    Corvantelis:::reset_memory_estimate()
    gc(reset = TRUE)
    before <- gc()["Vcells", 2]
    eval(call)
    taken <- (gc()["Vcells", 6] - before) * 2^20
    expect_lte(taken, Corvantelis:::last_memory_estimate()$peak, label = deparse(call))
  }
})
