# The design-layer fuzzer's own logic (tools/fuzz-design-*.R): how it sorts
# the ending of a call, and that calls and reproducers are rebuilt exactly
# from the seed. The tools are not part of the built package: skipped there.

fuzz_tools <- function() {
  dir <- test_path("..", "..", "tools")
  skip_if_not(file.exists(file.path(dir, "fuzz-design-run.R")), "the fuzzer's tools are absent")
  env <- new.env(parent = globalenv())
  sys.source(file.path(dir, "fuzz-design-calls.R"), envir = env)
  sys.source(file.path(dir, "fuzz-design-run.R"), envir = env)
  env
}

# Runs fun(x = x) as the fuzzer runs a call, with fun living in the package's
# namespace (as the package's own functions do) unless `foreign`.
classify <- function(tools, fun, x = 1, foreign = FALSE) {
  if (!foreign) environment(fun) <- asNamespace("Corvantelis")
  env <- tools$fuzz_fixture_env()
  assign("f", fun, envir = env)
  call <- list(id = "f", fun = "f", args = list(x = x), mutated = "x", added = character(0),
               rng = 1L, index = 1)
  tools$fuzz_design_run(call, env, seconds = 60)
}

test_that("the fuzzer sorts errors, NA and OC rows as the issue counts them", {
  tools <- fuzz_tools()
  # A function of the package's namespace returning an OC table with one row
  # of probabilities p (an exact table: its standard error is NA).
  oc_row <- function(p) {
    eval(bquote(function(x) {
      structure(data.frame(p_go = .(p[1]), p_consider = .(p[2]), p_no_go = .(p[3]),
                           p_conflict = 0, se_go = NA_real_),
                class = c("corvantelis_oc", "data.frame"))
    }))
  }
  cases <- list(
    list(function(x) stop("boom"), 1, FALSE, "unclassed error", "unclassed error"),
    list(function(x) abort("`x` must be positive."), 1, FALSE, "classed error", NA),
    list(function(x) abort("`n_c` must be positive."), 1, FALSE, "classed error",
         "error naming no argument"),
    list(function(x) abort("`n_c` must be given.", "missing"), 1, FALSE, "classed error", NA),
    list(function(x) stop("boom"), 1, TRUE, "rejected by R", NA),
    list(function(x) c(0.5, NA), 1, FALSE, "value", "NA without a warning"),
    list(function(x) {
      warning("no data")
      NA_real_
    }, 1, FALSE, "value", NA),
    list(function(x) c(0.5, x), NA, FALSE, "NA from NA input", NA),
    list(oc_row(c(0.5, 0.3, 0.2)), 1, FALSE, "value", NA),
    list(oc_row(c(0.5, 0.3, 0.3)), 1, FALSE, "value", "OC rows not summing to 1"),
    list(oc_row(c(1.2, -0.2, 0)), 1, FALSE, "value", "OC rows not summing to 1"))
  for (k in seq_along(cases)) {
    case <- cases[[k]]
    record <- classify(tools, case[[1]], case[[2]], foreign = case[[3]])
    expect_identical(record$outcome, case[[4]], info = paste("case", k))
    expect_identical(record$kind, as.character(case[[5]]), info = paste("case", k))
  }
  # R refuses an argument that a function without `...` does not have,
  # before the package runs.
  env <- tools$fuzz_fixture_env()
  call <- list(id = "x", fun = "boundary_looks", args = list(design = quote(looks), bogus = 1),
               mutated = character(0), added = "bogus", rng = 1L, index = 1)
  record <- tools$fuzz_design_run(call, env, seconds = 60)
  expect_identical(record$outcome, "rejected by R")
  expect_identical(record$reason, "unused argument")
  # plot() of an object of the package without a plot method falls through to
  # plot.default: the package's fault. plot() of a foreign list is R's.
  for (case in list(list(c("corvantelis_fake", "corvantelis_decision"), "unclassed error"), list("other", "rejected by R"))) {
    assign("obj", structure(list(1), class = case[[1]]), envir = env)
    call <- list(id = "plot", fun = "plot", args = list(x = quote(obj)), mutated = character(0),
                 added = character(0), rng = 1L, index = 1)
    expect_identical(tools$fuzz_design_run(call, env, seconds = 60)$outcome, case[[2]])
  }
})

test_that("fuzzer calls are rebuilt from the seed and index alone, for seeds of any size", {
  tools <- fuzz_tools()
  seeds <- c("1", "2148", "20261214", "123456789012345678901234567890")
  reduced <- vapply(seeds, tools$fuzz_reduce_seed, 0)
  expect_true(all(reduced >= 0 & reduced < 2^31 - 1 & reduced == round(reduced)))
  expect_identical(reduced[["2148"]], 2148)
  expect_error(tools$fuzz_reduce_seed("1e5"), "decimal digits")
  rng <- vapply(seeds, function(s) tools$fuzz_call_seed(tools$fuzz_reduce_seed(s), 1e9), 0L)
  expect_false(anyNA(rng))
  # The arguments' values, exactly, as code (fixtures stay names).
  values <- function(call) {
    args <- lapply(as.list(call)[-1], function(a) tryCatch(eval(a, baseenv()), error = function(e) a))
    deparse(args, control = c("keepNA", "keepInteger", "showAttributes", "digits17"))
  }
  for (seed in seeds) {
    for (i in c(1, 2, 77, 1e9)) {
      call <- tools$fuzz_design_call(seed, i)
      expect_identical(tools$fuzz_design_call(seed, i), call)
      # The reproducer ends with the call itself, its numbers exact.
      code <- parse(text = tools$fuzz_design_reproducer(call))
      expected <- tools$fuzz_design_expr(call)
      expect_identical(code[[length(code)]][[1]], expected[[1]])
      expect_identical(values(code[[length(code)]]), values(expected))
    }
  }
  # -0, which deparse() writes as 0, keeps its sign.
  call <- quote(f())
  call$x <- c(1, -0)
  x <- eval(parse(text = tools$fuzz_deparse(call))[[1]]$x)
  expect_identical(1 / x, c(1, -Inf))
})
