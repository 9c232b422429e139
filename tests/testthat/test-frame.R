# The call frame: argument conversion, failures reported as R conditions,
# the RNG scope, and checked element access. cpp_ptdiff_mc_upper serves as
# the subject: 7 numeric vectors and one int scalar.
upper <- function(theta = 0, mu_t = 1, sigma_t = 1, nu_t = 5, mu_c = 0,
                  sigma_c = 1, nu_c = 4, n_mc = 10L) {
  call_routine("cpp_ptdiff_mc_upper", theta, mu_t, sigma_t, nu_t, mu_c,
               sigma_c, nu_c, n_mc)
}

test_that("unconvertible arguments give the documented messages and classes", {
  cases <- list(
    list(args = list(theta = "a"), class = "Rcpp::not_compatible",
         msg = "Not compatible with requested type: [type=character; target=double]."),
    list(args = list(mu_t = NULL), class = "Rcpp::not_compatible",
         msg = "Not compatible with requested type: [type=NULL; target=double]."),
    list(args = list(nu_c = list(1)), class = "Rcpp::not_compatible",
         msg = "Not compatible with requested type: [type=list; target=double]."),
    list(args = list(sigma_t = sum), class = "Rcpp::not_compatible",
         msg = "Not compatible with requested type: [type=builtin; target=double]."),
    list(args = list(n_mc = "10"), class = "Rcpp::not_compatible",
         msg = "Not compatible with requested type: [type=character; target=integer]."),
    list(args = list(n_mc = 1:2), class = "Rcpp::not_compatible",
         msg = "Expecting a single value: [extent=2]."),
    list(args = list(n_mc = integer(0)), class = "Rcpp::not_compatible",
         msg = "Expecting a single value: [extent=0].")
  )
  for (case in cases) {
    cnd <- tryCatch(do.call(upper, case$args), error = identity)
    expect_identical(conditionMessage(cnd), case$msg)
    expect_identical(class(cnd), c(case$class, "C++Error", "error", "condition"))
    expect_named(unclass(cnd), c("message", "call", "cppstack"))
    expect_null(cnd$cppstack)
  }
})

test_that("arguments are converted from the last to the first", {
  cnd <- tryCatch(upper(theta = "a", nu_c = list(1)), error = identity)
  expect_match(conditionMessage(cnd), "type=list", fixed = TRUE)
  cnd <- tryCatch(upper(mu_t = NULL, n_mc = 1:3), error = identity)
  expect_identical(conditionMessage(cnd), "Expecting a single value: [extent=3].")
})

test_that("integer, logical, complex and raw arguments are coerced", {
  set.seed(11)
  ref <- upper(theta = 0, mu_t = 1, sigma_t = 1, nu_t = 5, n_mc = 7L)
  set.seed(11)
  expect_identical(upper(theta = 0L, mu_t = TRUE, sigma_t = 1 + 0i, nu_t = as.raw(5),
                         n_mc = 7.9), ref)
  set.seed(11)
  expect_identical(upper(n_mc = TRUE, mu_t = 1L), {
    set.seed(11)
    upper(n_mc = 1L)
  })
})

test_that("length-0 vectors give empty results and draw nothing", {
  set.seed(5)
  before <- .Random.seed
  expect_identical(upper(theta = numeric(0)), numeric(0))
  expect_identical(.Random.seed, before)
  m <- call_routine("cpp_ptdiff_mc_regions", numeric(0), numeric(0), numeric(0),
                    numeric(0), numeric(0), numeric(0), numeric(0), numeric(0), 10L)
  expect_identical(m, matrix(numeric(0), 0, 2))
})

test_that("failures use stop() from the base environment", {
  assign("stop", function(...) base::stop("user stop was called"), envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  expect_error(upper(theta = "a"), "Not compatible with requested type", fixed = TRUE)
})

test_that("the RNG state is saved after success and after a failure", {
  set.seed(21)
  upper(n_mc = 3L)
  after_call <- .Random.seed
  set.seed(21)
  invisible(rt(6, df = c(5, 4)))
  expect_identical(after_call, .Random.seed)

  # A conversion failure happens before any draw: the state is unchanged.
  set.seed(21)
  start <- .Random.seed
  expect_error(upper(theta = "a"))
  expect_identical(.Random.seed, start)
})

test_that("a short argument warns per access, reads NA and never stops the call", {
  expect_warning(
    r <- upper(theta = c(0, 0), mu_t = 1, sigma_t = c(0, 0), nu_t = c(5, 5), mu_c = c(0, 0),
               sigma_c = c(0, 0), nu_c = c(4, 4), n_mc = 1L),
    "subscript out of bounds (index 1 >= vector size 1)", fixed = TRUE)
  # Element 0 is exact (zero scales); element 1 reads mu_t as NA, so no
  # repetition counts.
  expect_identical(r, c(1, 0))

  msgs <- character(0)
  withCallingHandlers(
    upper(theta = c(0, 0, 0), mu_t = c(1, 1, 1), sigma_t = c(1, 1, 1), nu_t = c(5, 5),
          mu_c = c(0, 0, 0), sigma_c = c(1, 1, 1), nu_c = c(4, 4, 4), n_mc = 4L),
    warning = function(w) {
      msgs <<- c(msgs, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  # nu_t is read once per repetition: four reads of index 2.
  expect_identical(msgs, rep("subscript out of bounds (index 2 >= vector size 2)", 4))
})

test_that("a warning turned into an error still closes the RNG scope", {
  old <- options(warn = 2)
  on.exit(options(old))
  set.seed(3)
  expect_error(upper(theta = c(0, 0), mu_t = c(1, 1), mu_c = c(0, 0), sigma_t = 1, n_mc = 3L),
               "subscript out of bounds (index 1 >= vector size 1)", fixed = TRUE)
  # Element 0 drew its 6 variates; element 1 failed before drawing.
  after_failure <- .Random.seed
  set.seed(3)
  invisible(rt(6, df = c(5, 4)))
  expect_identical(after_failure, .Random.seed)
  # The scope was closed: the next seeded call reproduces.
  set.seed(9)
  first <- upper(n_mc = 50L)
  set.seed(9)
  expect_identical(upper(n_mc = 50L), first)
})

test_that("a user interrupt ends a long call and leaves R usable", {
  skip_if_not_installed("callr")
  skip_on_cran()
  res <- interrupt_child(function(started) {
    mc_upper <- function(theta, n_mc) {
      .Call("_Corvantelis_cpp_ptdiff_mc_upper", theta, 1, 1, 5, 0, 1, 4, n_mc,
            PACKAGE = "Corvantelis")
    }
    set.seed(1)
    start <- .Random.seed
    file.create(started)
    outcome <- tryCatch({
      mc_upper(rep(0, 1e4), 100000L)  # minutes of draws
      "finished"
    }, interrupt = function(e) "interrupted")
    moved <- !identical(.Random.seed, start)
    set.seed(2)
    a <- mc_upper(0, 100L)
    set.seed(2)
    b <- mc_upper(0, 100L)
    list(outcome = outcome, moved = moved, repeats = identical(a, b))
  }, delay = 0.3)
  expect_identical(res, list(outcome = "interrupted", moved = TRUE, repeats = TRUE))
})

test_that("conversion warnings escaping from the frame keep no memory and close the RNG scope", {
  skip_if_not_installed("callr")
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  kept <- escape_memory(list(
    # A 24 MB coerced copy of nu_c is made before mu_t warns "imaginary parts
    # discarded in coercion".
    imaginary_parts = function() tryCatch(
      .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1 + 1i, 1, 5, 0, 1, rep(4L, 3e6), 10L,
            PACKAGE = "Corvantelis"),
      warning = conditionMessage),
    # A 12 MB coerced copy of region_masks is made before row_t warns "NAs
    # introduced by coercion to integer range".
    integer_range = function() tryCatch(
      .Call("_Corvantelis_cpp_post_regions_binary2", matrix(1, 1, 4), matrix(1, 1, 4), 1e10,
            0L, c(0, 0), c(0, 0), rep(511, 3e6), 10L, c(0, 0), PACKAGE = "Corvantelis"),
      warning = conditionMessage),
    # The same under options(warn = 2).
    warn_2 = function() {
      old <- options(warn = 2)
      on.exit(options(old))
      tryCatch(
        .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1 + 1i, 1, 5, 0, 1, rep(4L, 3e6), 10L,
              PACKAGE = "Corvantelis"),
        error = conditionMessage)
    }))
  expect_identical(kept$imaginary_parts$value, "imaginary parts discarded in coercion")
  expect_identical(kept$integer_range$value, "NAs introduced by coercion to integer range")
  expect_match(kept$warn_2$value, "(converted from warning) imaginary parts", fixed = TRUE)
  expect_nothing_kept(kept)
})
