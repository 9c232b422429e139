# R conditions that leave a call by a long jump (a warning under
# options(warn = 2) or caught by tryCatch(warning = ), an allocation that R
# refuses) must not skip the C++ clean-up: nothing may stay allocated, and
# the call frame must close the RNG scope so that .Random.seed keeps every
# draw made.

# Leaves the generator state where a call of cpp_ptdiff_mc_upper with
# n_mc = 50 draws 100 t variates: it must agree with plain R's rt().
rng_scope_closes <- function() {
  set.seed(5)
  .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4, 50L, PACKAGE = "Corvantelis")
  after_call <- .Random.seed
  set.seed(5)
  invisible(rt(100, df = c(5, 4)))
  identical(after_call, .Random.seed)
}

test_that("escaped warnings keep no memory and close the RNG scope", {
  skip_if_not_installed("callr")
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status"))
  env <- child_env(resident_mb = resident_mb, r_heap_mb = r_heap_mb,
                   rng_scope_closes = rng_scope_closes)
  kept <- callr::r(function(lib, env) {
    .libPaths(c(lib, .libPaths()))
    library(Corvantelis)
    big <- 3e6
    escapes <- list(
      # Argument conversion: a 24 MB coerced copy of nu_c is made before mu_t
      # warns "imaginary parts discarded in coercion".
      imaginary_parts = function() tryCatch(
        .Call("_Corvantelis_cpp_ptdiff_mc_upper", 0, 1 + 1i, 1, 5, 0, 1, rep(4L, big), 10L,
              PACKAGE = "Corvantelis"),
        warning = conditionMessage),
      # A 12 MB coerced copy of region_masks is made before row_t warns "NAs
      # introduced by coercion to integer range".
      integer_range = function() tryCatch(
        .Call("_Corvantelis_cpp_post_regions_binary2", matrix(1, 1, 4), matrix(1, 1, 4), 1e10,
              0L, c(0, 0), c(0, 0), rep(511, big), 10L, c(0, 0), PACKAGE = "Corvantelis"),
        warning = conditionMessage),
      # lgamma warns on a shape just off a pole, after the 18 MB table of
      # m_t = 1500 was allocated.
      lgamma_pole = function() {
        old <- options(warn = 2)
        on.exit(options(old))
        tryCatch(
          .Call("_Corvantelis_cpp_pred_regions_binary2", matrix(c(-20.0000000001, 1, 1, 1), 1),
                matrix(0, 0, 4), 0L, integer(0), 1500L, 0L, c(0, 0), 15L, c(0.3, 0.3),
                PACKAGE = "Corvantelis"),
          error = conditionMessage)
      },
      # A short argument warns per access inside the draws of a routine
      # holding 12 MB of scenario pairs.
      out_of_bounds = function() tryCatch(
        .Call("_Corvantelis_cpp_post_regions_binary2", matrix(1, 1, 4), matrix(0, 0, 4),
              rep(0L, big), integer(0), 0, c(0, 0), 1L, 10L, c(0.3, 0.3),
              PACKAGE = "Corvantelis"),
        warning = conditionMessage))
    lapply(escapes, function(escape) {
      message <- escape()  # R sets up its condition bookkeeping once
      rss <- env$resident_mb()
      heap <- env$r_heap_mb()
      for (i in 1:3) escape()
      list(message = message, rss = env$resident_mb() - rss, heap = env$r_heap_mb() - heap,
           rng = env$rng_scope_closes())
    })
  }, args = list(lib = .libPaths()[1], env = env))

  expect_identical(kept$imaginary_parts$message, "imaginary parts discarded in coercion")
  expect_identical(kept$integer_range$message, "NAs introduced by coercion to integer range")
  expect_match(kept$lgamma_pole$message, "(converted from warning)", fixed = TRUE)
  expect_identical(kept$out_of_bounds$message,
                   "subscript out of bounds (index 1 >= vector size 1)")
  for (name in names(kept)) {
    # Resident memory also moves with R's own heap: only a C++ leak of
    # tens of MB is told apart from that. ASan holds freed memory back in
    # quarantine, so there it tells nothing.
    if (!under_sanitizers()) {
      expect_lt(kept[[name]]$rss, 20, label = paste(name, "resident MB kept by 3 escapes"))
    }
    expect_lt(kept[[name]]$heap, 1, label = paste(name, "R heap MB kept by 3 escapes"))
    expect_true(kept[[name]]$rng, info = name)
  }
})

test_that("a result R cannot allocate leaves no memory behind and the RNG state saved", {
  skip_if_not_installed("callr")
  skip_on_cran()
  skip_under_sanitizers()
  skip_if_not(file.exists("/proc/self/status"))
  env <- child_env(resident_mb = resident_mb, rng_scope_closes = rng_scope_closes)
  fun <- function() {
    failing <- list(
      # 72 MB of counts fit under the limit, and so does the 144 MB result,
      # but not both.
      post_regions_binary2 = function() .Call(
        "_Corvantelis_cpp_post_regions_binary2", matrix(1, 1, 4), matrix(0, 0, 4),
        rep(0L, 1800), integer(0), c(0, 0), c(0, 0), rep(511L, 10000), 640L, c(0.3, 0.3),
        PACKAGE = "Corvantelis"),
      # 40 MB of patient arrays, then a 640 MB result.
      tte_oc_data = function() .Call(
        "_Corvantelis_cpp_tte_oc_data", 2000000L, 1000000L, 0L, rep(0.05, 10), numeric(0),
        c(0, 12), 1, numeric(0), numeric(0), 24, 0L, PACKAGE = "Corvantelis"),
      # A 2.4 GB result beside m_t = 1000 tables.
      pred_regions_binary2 = function() .Call(
        "_Corvantelis_cpp_pred_regions_binary2", matrix(2, 1, 4), matrix(0, 0, 4),
        rep(0L, 3e4), integer(0), 1000L, 0L, c(0, 0), rep(15L, 1e4), c(0.3, 0.3),
        PACKAGE = "Corvantelis"))
    lapply(failing, function(call) {
      set.seed(1)
      start <- .Random.seed
      failed <- inherits(try(call(), silent = TRUE), "try-error")
      unchanged <- identical(.Random.seed, start)
      rss <- resident_mb()
      for (i in 1:2) try(call(), silent = TRUE)
      list(failed = failed, unchanged = unchanged, rss = resident_mb() - rss,
           rng = rng_scope_closes())
    })
  }
  environment(fun) <- env
  got <- run_with_memory_limit(fun, limit_mb = 320)
  for (name in names(got)) {
    expect_true(got[[name]]$failed, info = name)
    # The results are allocated before any draw.
    expect_true(got[[name]]$unchanged, info = name)
    expect_lt(got[[name]]$rss, 20, label = paste(name, "resident MB kept by 2 failures"))
    expect_true(got[[name]]$rng, info = name)
  }
})
