test_that("region masks set the bits of the named regions", {
  cases <- list(
    list(e1 = "above", e2 = "above", mask = 1L),
    list(e1 = "above", e2 = "any", mask = 7L),
    list(e1 = "any", e2 = "below", mask = 4L + 32L + 256L),
    list(e1 = c("between", "below"), e2 = "between", mask = 16L + 128L),
    list(e1 = "any", e2 = "any", mask = 511L),
    list(e1 = c("above", "above"), e2 = "above", mask = 1L)
  )
  for (case in cases) {
    expect_identical(unclass(region_mask(case$e1, case$e2)), case$mask, info = case$mask)
  }
  expect_identical(unclass(outcome_mask("success", "success")), 1L)
  expect_identical(unclass(outcome_mask("success", "failure")), 2L)
  expect_identical(unclass(outcome_mask("failure", "any")), 12L)
  expect_identical(unclass(outcome_mask()), 15L)
})

test_that("the single regions are labelled endpoint 1 first", {
  expect_identical(unclass(region_labels()[c("above/above", "above/below", "between/above",
                                             "below/below")]), c(`above/above` = 1L,
                                                        `above/below` = 4L,
                                                        `between/above` = 8L,
                                                        `below/below` = 256L))
  expect_identical(unclass(unname(region_labels())), as.integer(2^(0:8)))
  expect_identical(unclass(unname(outcome_labels())), c(1L, 2L, 4L, 8L))
  expect_identical(names(outcome_labels())[2], "success/failure")
})

test_that("region names are checked and unnamed masks are labelled", {
  expect_error(region_mask("up"), "`endpoint1` must name categories")
  expect_error(outcome_mask("any", NA), "`endpoint2` must name categories")
  labelled <- Corvantelis:::check_regions(c(go = 1, 7, 0), "regions", region_labels())
  expect_identical(names(labelled),
                   c("go", "above/above|above/between|above/below", "none"))
  expect_error(Corvantelis:::check_regions(512, "regions", region_labels()),
               "`regions` must be region masks: whole numbers from 0 to 511")
  expect_error(Corvantelis:::check_regions(16, "regions", outcome_labels()),
               "from 0 to 15")
})

test_that("masks have a class of their kind and the wrong kind is refused", {
  dir <- 1 + c(10, 3, 5, 12)
  expect_refused(quote(pred_regions_binary2(dir, m_t = 4, theta = 0, ref_c = 0.3,
                                            regions = region_mask("above", "any"))), "mask")
  expect_refused(quote(post_regions_binary2(dir, ref_c = 0.3, theta_upper = 0.1,
                                            theta_lower = 0, regions = outcome_labels())),
                 "mask")
  expect_refused(quote(c(region_mask("above"), outcome_mask("success"))), "mask")
  expect_refused(quote(region_mask("above") | outcome_mask("success")), "mask")
  expect_refused(quote(region_mask("above") * 2), "mask")
  # Plain whole numbers are bit masks of either kind.
  expect_identical(pred_regions_binary2(dir, m_t = 4, theta = 0, ref_c = 0.3, regions = 3),
                   pred_regions_binary2(dir, m_t = 4, theta = 0, ref_c = 0.3,
                                        regions = outcome_mask("success", "any")))
})

test_that("masks combine as sets of regions and keep their class and names", {
  a <- region_mask("above", "any")
  b <- region_mask("any", "above")
  expect_identical(unclass(a | b), 1L + 2L + 4L + 8L + 64L)
  expect_identical(a + b, a | b)  # the shared region counts once
  expect_identical(unclass(a & b), 1L)
  expect_true(a == 7L)
  both <- c(go = a, stop = region_mask("below", "below"))
  expect_s3_class(both, "corvantelis_region_mask")
  expect_named(both, c("go", "stop"))
  expect_s3_class(both["go"], "corvantelis_region_mask")
  expect_s3_class(c(outcome_labels()[1], 8L), "corvantelis_outcome_mask")
  expect_output(print(both), "<region masks>")
  expect_output(print(outcome_mask()), "<outcome masks>")
})
