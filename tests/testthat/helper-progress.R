# A simulation run in chunks of about `draws` random draws gives, after the
# same seed, exactly what it gives in one chunk. Returns the one-chunk result.
expect_chunks_identical <- function(fun, args, draws, seed) {
  withr::with_options(list(Corvantelis.chunk_draws = Inf), {
    set.seed(seed)
    whole <- do.call(fun, args)
  })
  withr::with_options(list(Corvantelis.chunk_draws = draws), {
    set.seed(seed)
    expect_identical(do.call(fun, args), whole)
  })
  invisible(whole)
}
