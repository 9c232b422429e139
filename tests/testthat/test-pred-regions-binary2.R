# Predictive region probabilities for two binary endpoints must equal a
# brute-force enumeration of every future outcome of both arms.
pred_regions <- function(dirichlet_t, dirichlet_c, row_t, row_c, m_t, m_c, theta, masks,
                         rate_c_fixed = numeric(0)) {
  call_routine("cpp_pred_regions_binary2", dirichlet_t, dirichlet_c, row_t, row_c, m_t, m_c,
               theta, masks, rate_c_fixed)
}

no_control <- matrix(numeric(0), 0, 4)
masks <- c(1L, 2L, 4L, 8L, 0L, 15L, -1L, 17L, 6L)
scenarios_t <- rbind(c(2, 3, 4, 5), c(0.5, 1.5, 1, 6), c(7, 1, 2, 0.8))
scenarios_c <- rbind(c(3, 3, 3, 3, 99), c(1, 2, 5, 1, 99))  # fifth column is not read
row_t <- c(0L, 2L, 1L, 2L)
row_c <- c(1L, 0L, 0L, 1L, 9L)  # only the first four are used

test_that("with a control posterior the regions equal the enumeration", {
  cases <- list(
    list(m_t = 4L, m_c = 3L, theta = c(0, 0.25)),     # 1/4 - 0/3 = 0.25 sits on the threshold
    list(m_t = 5L, m_c = 4L, theta = c(-0.2, 1 / 3)),
    list(m_t = 3L, m_c = 6L, theta = c(-1.5, 0.5)),   # below -1: every control count qualifies
    list(m_t = 3L, m_c = 5L, theta = c(-0.8, -0.4)),  # 0/3 - 4/5 and 0/3 - 2/5 sit on
                                                      # thresholds not exact in binary
    list(m_t = 4L, m_c = 2L, theta = c(1, -7)),       # 1 or more: success is impossible
    list(m_t = 2L, m_c = 5L, theta = c(3, -0.5)),
    list(m_t = 0L, m_c = 3L, theta = c(-0.5, -0.5)),  # no treatment patients: no success
    list(m_t = 3L, m_c = 0L, theta = c(-0.5, -0.5))   # no control patients: no success
  )
  for (case in cases) {
    got <- with(case, pred_regions(scenarios_t, scenarios_c, row_t, row_c, m_t, m_c, theta,
                                   masks))
    ref <- with(case, pred_regions_reference(scenarios_t, scenarios_c, row_t, row_c, m_t, m_c,
                                             theta, masks))
    expect_equal(got, ref, tolerance = 1e-12, info = paste(case$m_t, case$m_c))
    expect_true(all(got >= 0 & got <= 1))
  }
  # The thresholds outside [-1, 1) decide the endpoint for every outcome.
  got <- pred_regions(scenarios_t, scenarios_c, row_t, row_c, 4L, 3L, c(-1.5, 1), masks)
  expect_equal(got[, 2], rep(1, 4), tolerance = 1e-12)
  for (m in list(c(0L, 3L), c(3L, 0L))) {
    got <- pred_regions(scenarios_t, scenarios_c, row_t, row_c, m[1], m[2], c(-0.5, -0.5), masks)
    expect_equal(got[, 1:5], matrix(rep(c(0, 0, 0, 1, 0), each = 4), 4), tolerance = 1e-12)
  }
})

test_that("with fixed control rates the regions equal the enumeration", {
  # Rates, thresholds and proportions are multiples of 1/8, so the reference's
  # comparisons are exact; 2/4 - 0.25 = 0.25 sits on the first threshold.
  cases <- list(
    list(m_t = 4L, theta = c(0.25, -0.125), rate = c(0.25, 0.5)),
    list(m_t = 8L, theta = c(0, 0.375), rate = c(0.5, 0.125)),
    list(m_t = 1L, theta = c(-0.5, 0.5), rate = c(0.25, 0.25))
  )
  for (case in cases) {
    got <- with(case, pred_regions(scenarios_t, no_control, row_t, integer(0), m_t, -5L, theta,
                                   masks, rate))
    ref <- with(case, pred_regions_reference(scenarios_t, no_control, row_t, integer(0), m_t,
                                             NA, theta, masks, rate))
    expect_equal(got, ref, tolerance = 1e-12, info = case$m_t)
  }
  # A proportion above the threshold by 1e-10 or less does not count: with
  # m_t = 1 the only possible success is one responder.
  single <- rbind(c(1, 1, 1, 1))
  p_one <- 0.5  # P(the single patient responds on endpoint 1)
  for (case in list(list(margin = 5e-11, success = 0), list(margin = 2e-10, success = p_one))) {
    got <- pred_regions(single, no_control, 0L, integer(0), 1L, 0L,
                        c(0.5 - case$margin, 2), 3L, c(0.5, 0))
    expect_equal(got[1, 1], case$success, tolerance = 1e-12, info = case$margin)
  }
  # No treatment patients: 0/0 exceeds nothing.
  got <- pred_regions(scenarios_t, no_control, 0L, integer(0), 0L, 0L, c(-1, -1), 1:8, c(0, 0))
  expect_equal(got, matrix(c(0, 0, 0, 0, 0, 0, 0, 1), 1), tolerance = 1e-12)
})

test_that("masks, degenerate sizes and parameters give their documented answers", {
  got <- pred_regions(scenarios_t, scenarios_c, row_t, row_c, 6L, 5L, c(0.1, -0.1), masks)
  expect_identical(got[, 5], rep(0, 4))                      # mask 0
  expect_true(all(got[, 6] <= 1 & abs(got[, 6] - 1) < 1e-12))  # all four regions
  expect_identical(got[, 7], got[, 6])                       # -1: bits above 3 ignored
  expect_identical(got[, 8], got[, 1])                       # 17 = 16 + 1

  # m_t = -1: empty tables, every probability in region 3.
  for (dirichlet_c in list(scenarios_c, no_control)) {
    got <- pred_regions(scenarios_t, dirichlet_c, 0:1, 0:1, -1L, 2L, c(0, 0), 1:8, c(0.1, 0.1))
    expect_identical(got, matrix(rep(c(0, 0, 0, 0, 0, 0, 0, 1), each = 2), 2))
  }
  # NaN parameters give NaN sums, stored as 0.
  got <- pred_regions(rbind(c(NaN, 1, 1, 1)), scenarios_c, 0L, 0L, 3L, 3L, c(0, 0), c(8L, 15L))
  expect_identical(got, matrix(0, 1, 2))
  # Empty result dimensions.
  expect_identical(pred_regions(scenarios_t, scenarios_c, integer(0), integer(0), 3L, 3L,
                                c(0, 0), 1:3), matrix(numeric(0), 0, 3))
  expect_identical(pred_regions(scenarios_t, scenarios_c, 0:1, 0:1, 3L, 3L, c(0, 0),
                                integer(0)), matrix(numeric(0), 2, 0))
})

test_that("table sizes that cannot exist give clear errors", {
  pred <- function(m_t = 4L, m_c = 3L, dirichlet_c = scenarios_c) {
    pred_regions(scenarios_t, dirichlet_c, 0:2, c(0L, 1L, 1L), m_t, m_c, c(0, 0.1), c(1L, 15L),
                 c(0.3, 0.3))
  }
  msg <- "cannot create std::vector larger than max_size()"
  expect_error(pred(m_t = -2L), msg, fixed = TRUE)
  expect_error(pred(m_t = -2L, dirichlet_c = no_control), msg, fixed = TRUE)
  expect_error(pred(m_c = -2L), msg, fixed = TRUE)
  expect_identical(dim(pred(m_c = -2L, dirichlet_c = no_control)), c(3L, 2L))
  expect_error(pred(m_c = .Machine$integer.max), "predictive tables for m_c = 2147483647",
               fixed = TRUE)
})

test_that("tables larger than the memory give a clear error", {
  # 24 TB are asked of the allocator, which under ASan aborts instead of throwing.
  skip_under_sanitizers()
  pred <- function(m_t) {
    pred_regions(scenarios_t, scenarios_c, 0:2, c(0L, 1L, 1L), m_t, 3L, c(0, 0.1), c(1L, 15L),
                 c(0.3, 0.3))
  }
  expect_error(pred(m_t = 1e6L),
               "the predictive tables for m_t = 1000000 need 2.4e+04 GB, more memory than can be allocated",
               fixed = TRUE)
})

test_that("building large predictive tables can be interrupted", {
  skip_if_not_installed("callr")
  skip_on_cran()
  # m_t = 5000 takes minutes of table construction before the first result row.
  res <- interrupt_child(function(started) {
    file.create(started)
    tryCatch({
      .Call("_Corvantelis_cpp_pred_regions_binary2", rbind(c(1, 1, 1, 1)),
            matrix(numeric(0), 0, 4), 0L, integer(0), 5000L, 0L, c(0, 0), 15L, c(0.2, 0.2),
            PACKAGE = "Corvantelis")
      "finished"
    }, interrupt = function(e) "interrupted")
  })
  expect_identical(res, "interrupted")
})
