base2 <- list(mean_t = c(1.0, 0.6), scale_t = c(0.09, 0.02, 0.04), nu_t = 30,
              mean_c = c(0.4, 0.3), scale_c = c(0.1, 0.01, 0.05), nu_c = 28,
              theta_upper = 0.5, theta_lower = 0)
regions2 <- function(...) do.call(regions_continuous2, modifyList(base2, list(...)))

test_that("regions_continuous2() validates its arguments", {
  cases <- list(
    list(quote(regions2(mean_t = 1:3)), "length"),
    list(quote(regions2(scale_t = c(0.09, 0.5, 0.04))), "argument"),
    list(quote(regions2(scale_t = c(0, 0, 0))), "argument"),
    list(quote(regions2(scale_c = matrix(c(1, 0.2, 0.3, 1), 2))), "argument"),
    list(quote(regions2(scale_c = c(-1, 0, 1))), "argument"),
    list(quote(regions2(nu_c = -2)), "argument"),
    list(quote(regions2(nu_t = c(10, 20), nu_c = c(1, 2, 3))), "length"),
    list(quote(regions2(theta_lower = NA_real_)), "argument"),
    list(quote(regions2(theta_upper = 0, theta_lower = c(-1, 0.5))), "argument"),
    list(quote(regions2(method = "mm")), "argument"),
    list(quote(regions2(method = "monte_carlo", n_mc = NA)), "argument"),
    list(quote(regions2(nu_c = c(28, 4), mean_t = rbind(1:2, 1:2))), "argument"),
    list(quote(regions2(regions = outcome_mask("success", "any"))), "mask")
  )
  for (case in cases) expect_refused(case[[1]], case[[2]])
})

test_that("rows recycle, a 2 x 2 scale is accepted and results equal the routines", {
  got <- regions2(mean_t = rbind(c(1, 0.6), c(0.8, 0.5)),
                  scale_t = matrix(c(0.09, 0.02, 0.02, 0.04), 2), scale_c = c(0, 0, 0),
                  regions = c(go = 1L, stop = region_mask("below", "any")))
  direct <- .Call("_Corvantelis_cpp_regions_continuous2_mm", rbind(c(1, 0.6), c(0.8, 0.5)),
                  rbind(c(0.09, 0.02, 0.04), c(0.09, 0.02, 0.04)), c(30, 30),
                  rbind(c(0.4, 0.3), c(0.4, 0.3)), matrix(0, 2, 3), c(28, 28), c(0.5, 0.5),
                  c(0, 0), c(1L, 448L), PACKAGE = "Corvantelis")
  expect_identical(unname(got), direct)
  expect_identical(colnames(got), c("go", "stop"))
  expect_identical(colnames(regions2()), names(region_labels()))
  # A fixed control needs no matching: low treatment degrees of freedom are fine.
  expect_length(regions2(nu_t = 3, scale_c = c(0, 0, 0)), 9)
  expect_equal(sum(regions2()), 1, tolerance = 1e-10)
})

test_that("each chunk of Monte Carlo rows is plain R's simulation in its own stream", {
  rows_t <- rbind(c(1, 0.6), c(0.8, 0.5), c(0.7, 0.7))
  chunk_counts <- function(k, row, n_mc) {
    in_chunk_stream(31, k, with(base2, continuous2_counts(
      rows_t[row, , drop = FALSE], matrix(scale_t, 1), nu_t, matrix(mean_c, 1),
      matrix(scale_c, 1), nu_c, rep(theta_upper, 2), rep(theta_lower, 2), n_mc)))
  }
  # Four normal and two chi-squared variates (8 draws) a pair: a row a chunk,
  # then each row in three chunks of 100 pairs whose counts add up.
  for (case in list(c(pairs = 300, parts = 1), c(pairs = 120, parts = 3))) {
    withr::local_options(Corvantelis.chunk_draws = 8 * case[["pairs"]])
    parts <- case[["parts"]]
    counts <- do.call(rbind, lapply(1:3, function(row) {
      Reduce(`+`, lapply(seq_len(parts), function(j) {
        chunk_counts((row - 1) * parts + j, row, 300 / parts)
      }))
    }))
    set.seed(31)
    got <- regions2(mean_t = rows_t, method = "monte_carlo", n_mc = 300)
    expect_identical(unname(got), counts / 300, info = parts)
  }
})

test_that("simulated regions come near moment matching", {
  mean_t <- rbind(c(1, 0.6), c(0.8, 0.5), c(0.7, 0.7))
  set.seed(31)
  simulated <- regions2(mean_t = mean_t, method = "monte_carlo", n_mc = 20000)
  expect_lt(max(abs(simulated - regions2(mean_t = mean_t))), 0.02)
})

test_that("no scenarios give empty results of the right width", {
  expect_identical(dim(regions2(mean_t = matrix(0, 0, 2))), c(0L, 9L))
  expect_identical(dim(regions2(mean_t = matrix(0, 0, 2), method = "monte_carlo")), c(0L, 9L))
})

test_that("covariances whose posterior scale is not positive definite in double precision are refused by their own name", {
  rule <- decision_rule2(c(0.1, 0.05), 0.7)
  design <- design_continuous2(rule, n_t = 30, n_c = 30)
  single <- design_continuous2(rule, n_t = 30, ref_c = c(0, 0))
  # Positive definite as given, but the posterior scale, about cov / n^2, underflows.
  tiny <- matrix(c(1, 0, 0, 4.94065645841247e-324), 2)
  cases <- list(
    list(quote(oc_continuous2(design, mean_t = c(0.5, 0.2), cov_t = tiny, mean_c = c(0, 0),
                              n_sim = 10)), "cov_t"),
    list(quote(oc_continuous2(design, mean_t = c(0.5, 0.2), cov_t = diag(2), mean_c = c(0, 0),
                              cov_c = tiny, n_sim = 10)), "cov_c"),
    list(quote(oc_continuous2(single, mean_t = c(0.5, 0.2), cov_t = tiny, n_sim = 10)), "cov_t"),
    list(quote(decide_continuous2(rule, mean_t = c(0.5, 0.2), cov_t = tiny, n_t = 30,
                                  ref_c = c(0, 0))), "cov_t"),
    list(quote(decide(design, mean_t = c(0.5, 0.2), cov_t = diag(2), mean_c = c(0, 0),
                      cov_c = tiny)), "cov_c")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), sprintf("^`%s` gives posterior scale matrices", case[[2]]),
                 class = "corvantelis_error_argument")
  }
  expect_refused(cases[[1]][[1]], "argument")
})

test_that("degrees of freedom given as a matrix or array are refused by name", {
  for (arg in c("nu_t", "nu_c")) {
    args <- list(mean_t = c(1, 0.6), scale_t = c(0.09, 0.02, 0.04), nu_t = 30,
                 mean_c = c(0.4, 0.3), scale_c = c(0.1, 0.01, 0.05), nu_c = 28,
                 theta_upper = 0.5, theta_lower = 0)
    for (bad in list(array(28, c(1, 1, 2)), matrix(28, 2, 2))) {
      args[[arg]] <- bad
      cnd <- tryCatch(do.call(regions_continuous2, args), error = identity)
      expect_s3_class(cnd, "corvantelis_error_argument")
      expect_match(conditionMessage(cnd), paste0("`", arg, "` must be a vector"), fixed = TRUE)
    }
  }
})
