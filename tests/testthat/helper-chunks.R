# Chunked simulations: chunk k of a call made after set.seed(seed) (R's
# default generator) draws from the first substream of the k-th
# L'Ecuyer-CMRG stream after the one that the user's next uniform u seeds.
# Switching generators seeds the new one from floor(u * (2^32 - 1)), which is
# what set.seed() does with that integer; written out here in plain R.
chunk_seed <- function(seed, k) {
  withr::with_preserve_seed({
    set.seed(seed)
    u <- floor(runif(1) * 4294967295)
    set.seed(if (u >= 2^31) u - 2^32 else u, kind = "L'Ecuyer-CMRG")
    stream <- .Random.seed
  })
  for (i in seq_len(k - 1)) stream <- parallel::nextRNGStream(stream)
  parallel::nextRNGSubStream(stream)
}

# Evaluates `code` with the generator in the stream of chunk k, leaving the
# caller's generator as it was.
in_chunk_stream <- function(seed, k, code) {
  withr::with_preserve_seed({
    assign(".Random.seed", chunk_seed(seed, k), envir = globalenv())
    code
  })
}

# The generator's state after a chunked call made after set.seed(seed): two
# uniform draws on.
state_after_chunks <- function(seed) {
  withr::with_preserve_seed({
    set.seed(seed)
    runif(2)
    .Random.seed
  })
}

# Evaluates `code` under a future plan (a list: the strategy, then its
# arguments), then puts the previous plan back, shutting down the workers.
with_plan <- function(plan, code) {
  old <- do.call(future::plan, plan)
  on.exit(future::plan(old))
  code
}
