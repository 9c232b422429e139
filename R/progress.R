# Long simulations run in chunks so that progress can be reported through
# the progressr package (silent unless the user enables a handler). Every
# simulating routine draws in an order that lets its work be split without
# changing a single draw: the chunks' results, put together, are identical
# bit for bit to one call over the whole work.

# How many random draws one chunk should cover; an option so that a user (or
# a test) can make chunks smaller or larger.
chunk_draws <- function() {
  size <- getOption("Corvantelis.chunk_draws", 2e6)
  if (!is.numeric(size) || length(size) != 1 || is.na(size) || size < 1) {
    abort("Option `Corvantelis.chunk_draws` must be a single number of at least 1.", "option")
  }
  size
}

# Splits 1..n into consecutive chunks of at most `size` units; `multiple`
# makes every chunk but the last a multiple of it.
split_units <- function(n, size, multiple = 1) {
  if (n <= 0) return(list())
  size <- min(n, max(multiple, floor(size / multiple) * multiple))
  starts <- seq(1, n, by = size)
  lapply(starts, function(s) seq.int(s, min(n, s + size - 1)))
}

# The chunks' results put together: vectors end to end, matrices row after
# row; with no chunks, an empty vector or a 0-row matrix of `ncol` columns.
join_values <- function(pieces) as.double(unlist(pieces))

join_rows <- function(pieces, ncol) {
  do.call(rbind, c(list(matrix(numeric(0), 0, ncol)), pieces))
}

# Runs fun(chunk) for every chunk, reporting one progress step per chunk.
run_chunks <- function(chunks, fun) {
  step <- if (length(chunks) > 1 && requireNamespace("progressr", quietly = TRUE)) {
    progressr::progressor(steps = length(chunks))
  } else {
    function(...) invisible(NULL)
  }
  lapply(chunks, function(chunk) {
    piece <- fun(chunk)
    step()
    piece
  })
}
