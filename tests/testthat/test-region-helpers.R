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
    expect_identical(region_mask(case$e1, case$e2), case$mask, info = case$mask)
  }
  expect_identical(outcome_mask("success", "success"), 1L)
  expect_identical(outcome_mask("success", "failure"), 2L)
  expect_identical(outcome_mask("failure", "any"), 12L)
  expect_identical(outcome_mask(), 15L)
})

test_that("the single regions are labelled endpoint 1 first", {
  expect_identical(region_labels()[c("above/above", "above/below", "between/above",
                                     "below/below")], c(`above/above` = 1L,
                                                        `above/below` = 4L,
                                                        `between/above` = 8L,
                                                        `below/below` = 256L))
  expect_identical(unname(region_labels()), as.integer(2^(0:8)))
  expect_identical(unname(outcome_labels()), c(1L, 2L, 4L, 8L))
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
