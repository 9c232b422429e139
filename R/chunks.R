# Long simulations run in chunks. A chunk is the unit of random numbers: it
# draws from its own L'Ecuyer-CMRG stream, derived from the user's seed and
# the chunk's position only, so that the chunks can run anywhere (one after
# the other, on the cores of this machine, on a cluster) and give the same
# answer. The chunks run through the future framework, following the user's
# plan(), and report progress through progressr, also from other processes.
#
# Chunk boundaries are set by the work and by the option
# `Corvantelis.chunk_draws`, never by the number of workers or the backend.
# Which chunks travel together to a worker (`Corvantelis.chunks_per_future`)
# changes nothing in the results.

# The work of one chunk, counted in random draws: a uniform, normal or
# exponential variate counts 1, a gamma or chi-squared variate 2, a t variate
# 4, roughly what they cost. The default, 1e7, is 0.2 to 0.5 s of work on
# one core: long enough for the dispatch to a worker (tens of milliseconds)
# to cost little, short enough that a job of a few minutes keeps 64 workers
# busy and that an interrupted worker is free again within a second.
chunk_draws <- function() {
  size <- getOption("Corvantelis.chunk_draws", 1e7)
  if (!is.numeric(size) || length(size) != 1 || is.na(size) || size < 1) {
    abort("Option `Corvantelis.chunk_draws` must be a single number of at least 1.", "option")
  }
  size
}

# How many chunks one future carries to a worker: the option, or NULL to
# choose from the plan (future_groups()).
chunks_per_future <- function() {
  size <- getOption("Corvantelis.chunks_per_future")
  if (is.null(size)) return(NULL)
  if (!is.numeric(size) || length(size) != 1 || is.na(size) || size < 1) {
    abort("Option `Corvantelis.chunks_per_future` must be a single number of at least 1.",
          "option")
  }
  size
}

# The chunks of each future: consecutive groups of `per_future` chunks, or
# with `per_future` NULL, one chunk a future unless the plan has fewer than
# a quarter as many workers as there are chunks. Then the futures carry up
# to 4 chunks each, in near-equal groups, and the last two chunks of each
# worker go one a future: a future costs a worker tens of milliseconds
# between chunks (more on R's default sockets, see the package help), and
# the single chunks at the end let the workers finish together. An
# interrupted worker finishes at most the chunks it holds, about 2 s of
# work. Plans without a known number of workers (batch systems) get one
# chunk a future: set the option for them.
future_groups <- function(n, per_future) {
  index <- seq_len(n)
  if (is.null(per_future)) {
    workers <- future::nbrOfWorkers()
    if (is.finite(workers) && workers >= 1 && n > 4 * workers) {
      grouped <- seq_len(n - 2 * workers)
      count <- ceiling(length(grouped) / 4)
      return(c(unname(split(grouped, ceiling(grouped * count / length(grouped)))),
               as.list(setdiff(index, grouped))))
    }
    per_future <- 1
  }
  unname(split(index, ceiling(index / per_future)))
}

# Splits 1..n into consecutive chunks of at most `size` units; `multiple`
# makes every chunk but the last a multiple of it.
split_units <- function(n, size, multiple = 1) {
  if (n <= 0) return(list())
  size <- min(n, max(multiple, floor(size / multiple) * multiple))
  starts <- seq(1, n, by = size)
  lapply(starts, function(s) seq.int(s, min(n, s + size - 1)))
}

# Chunks of a simulation that draws `n_mc` times for each of `n_rows` rows
# (scenarios), row after row, at `draws_per_mc` draws a time: whole rows while
# a row fits in a chunk, otherwise the draws of each row in near-equal parts,
# so that one scenario with many draws still spreads over the workers. A
# chunk is list(rows, n_mc): the rows to simulate and the draws for each.
split_draws <- function(n_rows, n_mc, draws_per_mc) {
  size <- chunk_draws()
  per_row <- as.double(n_mc) * draws_per_mc
  if (per_row <= size) {
    return(lapply(split_units(n_rows, size / per_row),
                  function(rows) list(rows = rows, n_mc = n_mc)))
  }
  parts <- min(n_mc, ceiling(per_row / size))
  draws <- as.integer(diff(floor(n_mc * (0:parts) / parts)))
  chunks <- lapply(seq_len(n_rows), function(row) {
    lapply(draws, function(n) list(rows = row, n_mc = n))
  })
  unlist(chunks, recursive = FALSE)
}

# The chunks' matrices put together row after row; with no chunks, a 0-row
# matrix of `ncol` columns.
join_rows <- function(pieces, ncol) {
  do.call(rbind, c(list(matrix(numeric(0), 0, ncol)), pieces))
}

# Monte Carlo estimates of chunks from split_draws(), put together: a
# chunk's estimates times its draws are its counts, and the counts of a row
# add up over its chunks. A row simulated in one chunk keeps the routine's
# estimate bit for bit. Vectors with `ncol` NULL, else matrices.
join_shares <- function(pieces, chunks, n_rows, n_mc, ncol = NULL) {
  counts <- matrix(0, n_rows, ncol %||% 1L)
  for (k in seq_along(chunks)) {
    rows <- chunks[[k]]$rows
    counts[rows, ] <- counts[rows, , drop = FALSE] + round(pieces[[k]] * chunks[[k]]$n_mc)
  }
  shares <- counts / n_mc
  if (is.null(ncol)) shares[, 1] else shares
}

# The seeds of n chunks, as future.apply derives them with future.seed =
# TRUE: the user's next uniform draw seeds a L'Ecuyer-CMRG generator (unless
# the user's generator is one already: then its state is the start), and
# chunk k draws from the first substream of the k-th stream from there. The
# user's generator moves on by that draw and by one more, which
# future_lapply() takes as well: a call leaves it where future_lapply(...,
# future.seed = TRUE) would.
chunk_seeds <- function(n) {
  env <- globalenv()
  if (!exists(".Random.seed", envir = env, inherits = FALSE)) set.seed(NULL)
  user <- get(".Random.seed", envir = env, inherits = FALSE)
  stream <- user
  if (RNGkind()[1] != "L'Ecuyer-CMRG") {
    RNGkind("L'Ecuyer-CMRG")
    stream <- get(".Random.seed", envir = env, inherits = FALSE)
    assign(".Random.seed", user, envir = env)
  }
  stats::runif(2)
  seeds <- vector("list", n)
  for (k in seq_len(n)) {
    seeds[[k]] <- parallel::nextRNGSubStream(stream)
    stream <- parallel::nextRNGStream(stream)
  }
  seeds
}

# Runs fun(chunk) for every chunk, each with its own stream, and returns the
# results in the order of the chunks, one progress step per chunk. The chunks
# run under the user's plan: in this process through
# future.apply::future_lapply(), elsewhere through run_futures(). A single
# chunk runs here, with the same stream, as there is nothing to share out.
# `fun`'s environment travels with every future: keep it small. A classed
# error raised in a worker reaches the user as itself, with the user's call
# (a worker cannot see it).
run_chunks <- function(chunks, fun) {
  n <- length(chunks)
  if (n == 0) return(list())
  per_future <- chunks_per_future()
  seeds <- chunk_seeds(n)
  env <- globalenv()
  user <- get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(assign(".Random.seed", user, envir = env))
  if (n == 1) {
    assign(".Random.seed", seeds[[1]], envir = env)
    return(list(fun(chunks[[1]])))
  }
  step <- progressr::progressor(steps = n)
  run_one <- chunk_runner(fun, step)
  tryCatch(
    if (inherits(future::plan(), "uniprocess")) {
      # One future for all chunks costs least here.
      future.apply::future_lapply(chunks, run_one, future.seed = seeds, future.chunk.size = n,
                                  future.packages = "Corvantelis")
    } else {
      run_futures(chunks, seeds, run_one, per_future)
    },
    corvantelis_error = function(e) {
      if (is.null(conditionCall(e))) e$call <- user_call()
      stop(e)
    }
  )
}

# The function each future applies: only `fun` and `step` go with it.
chunk_runner <- function(fun, step) {
  force(fun)
  force(step)
  function(chunk) {
    piece <- fun(chunk)
    step()
    piece
  }
}

# Runs the chunks on the workers of the current plan, grouped into futures
# by future_groups(), in order, each future starting as soon as a worker is free.
#
# An interrupt that lands while the session waits for a worker's reply
# leaves that worker's connection out of step, and the next call fails. So
# the session does its waiting here, between polls, and keeps its exchanges
# with the workers short: a future carries its data inside its expression
# (no export of globals, each of which waits for a reply); a cluster future
# is created by the plan's own constructor without starting, and a poll
# starts it only when a worker is free (never waiting for one); a result is
# read only once it has arrived. The one exchange left that waits for a
# reply is the request, as a cluster future starts, that the worker clear
# its global environment: an interrupt that cuts it short is caught, that
# reply read (this needs the future's worker and connection, which the
# future package keeps in the future), and the interrupt passed on. The
# futures under way finish their chunks and are collected by the next use
# of the workers.
run_futures <- function(chunks, seeds, run_one, per_future) {
  groups <- future_groups(length(chunks), per_future)
  make_future <- future::plan("next")
  create <- function(g) {
    k <- groups[[g]]
    make_future(as.call(list(run_group, chunks[k], seeds[k], run_one)), substitute = FALSE,
                globals = FALSE, packages = "Corvantelis", seed = seeds[[k[1]]], lazy = TRUE,
                label = sprintf("Corvantelis-%d", g))
  }
  futures <- vector("list", length(groups))
  values <- vector("list", length(groups))
  done <- logical(length(groups))
  # Polls every future.wait.interval (local workers are answered at once);
  # a batch system, whose every poll asks its queue, is polled 10% later
  # each time nothing finished, up to once a second, and again from the
  # start when a future did.
  interval <- getOption("future.wait.interval", 0.01)
  wait <- interval
  growth <- 1
  withCallingHandlers({
    repeat {
      finished <- 0
      for (g in which(!done)) {
        if (is.null(futures[[g]])) {
          futures[[g]] <- create(g)
          if (!inherits(futures[[g]], "MultiprocessFuture")) growth <- 1.1
        }
        f <- futures[[g]]
        # Other backends start a future on run(), waiting if they must.
        if (!inherits(f, "ClusterFuture") && identical(f$state, "created")) f <- future::run(f)
        if (future::resolved(f, timeout = 0)) {
          values[[g]] <- future::value(f)
          done[g] <- TRUE
          futures[g] <- list(NULL)
          finished <- finished + 1
        } else if (identical(f$state, "created")) {
          break  # no free worker: the later futures wait as well
        }
      }
      if (all(done)) break
      wait <- if (finished > 0) interval else min(1, wait * growth)
      wait_for_workers(futures[!done], wait)
    }
  }, interrupt = function(e) lapply(futures, read_cut_reply))
  unlist(values, recursive = FALSE)
}

# Waits until a worker of the running futures has something to say (a
# result, or progress), at most a second, or for `wait` seconds when they
# are not all cluster futures with a connection (other backends, or future
# internals other than these). Watching the connections wakes the session
# at once when a chunk ends, without polling: a poll of a cluster future
# costs about a millisecond of this session's time, which it would take
# from the workers on a machine with no core to spare.
wait_for_workers <- function(futures, wait) {
  started <- Filter(function(f) !is.null(f) && !identical(f$state, "created"), futures)
  cons <- lapply(started, function(f) {
    node <- if (inherits(f, "ClusterFuture") && identical(f$state, "running")) f$node
    if (is.numeric(node) && length(node) == 1 && !is.na(node)) f$workers[[node]]$con
  })
  if (length(cons) == 0 || !all(vapply(cons, inherits, TRUE, "connection"))) {
    Sys.sleep(wait)
  } else {
    socketSelect(cons, timeout = 1)
  }
  invisible()
}

# Reads the reply that an interrupt kept a starting cluster future from
# reading: a future that has a worker but was not sent to it.
read_cut_reply <- function(f) {
  node <- if (inherits(f, "ClusterFuture") && identical(f$state, "created")) f$node
  if (!is.numeric(node) || length(node) != 1 || is.na(node)) return(invisible())
  try(silent = TRUE, {
    con <- f$workers[[node]]$con
    if (socketSelect(list(con), timeout = 5)) unserialize(con)
  })
  invisible()
}

# A future's work: its chunks, each in its own stream.
run_group <- function(chunks, seeds, run_one) {
  lapply(seq_along(chunks), function(j) {
    assign(".Random.seed", seeds[[j]], envir = globalenv())
    run_one(chunks[[j]])
  })
}
