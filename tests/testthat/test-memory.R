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
