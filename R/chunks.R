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
  # In doubles: n_mc times the part index can exceed the integer range,
  # while every part's draws fit in it.
  draws <- as.integer(diff(floor(as.double(n_mc) * (0:parts) / parts)))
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
      # One future for all chunks costs least here. Nothing is sent to
      # another process, so the size of the globals (all scenarios of a
      # large request) is no limit.
      old <- options(future.globals.maxSize = Inf)
      on.exit(options(old), add = TRUE)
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
# by future_groups(), in order, a future starting whenever one of the plan's
# workers is free, so that a launch does not wait for one.
#
# Each exchange with the workers (a launch, a poll, the collection of a
# value) runs with interrupts held back until it is over, and the session
# waits between exchanges, where an interrupt lands at once. An interrupt
# (or an error in a chunk) leaves the futures under way to finish the
# chunks they hold, at most about 2 s of work; the next launch on their
# workers collects them first. Cancelling them (future's cancel(), from
# release 1.40) would stop the chunks sooner, but a multisession worker
# interrupted that way is restarted, which takes longer than the chunks it
# holds.
run_futures <- function(chunks, seeds, run_one, per_future) {
  groups <- future_groups(length(chunks), per_future)
  workers <- future::nbrOfWorkers()
  slots <- if (is.finite(workers) && workers >= 1) workers else length(groups)
  launch <- function(g) {
    k <- groups[[g]]
    future::future(as.call(list(run_group, chunks[k], seeds[k], run_one)), substitute = FALSE,
                   globals = FALSE, packages = "Corvantelis", seed = seeds[[k[1]]],
                   label = sprintf("Corvantelis-%d", g))
  }
  running <- list()  # the futures under way, by group
  values <- vector("list", length(groups))
  launched <- 0
  # A poll of a future that is still running waits (up to 10 ms, in the
  # future package) for its worker to answer; between polls that returned
  # at once, the session sleeps future.wait.interval, and on a batch system,
  # whose every poll asks the scheduler, 10% longer each time nothing
  # finished, up to once a second.
  interval <- getOption("future.wait.interval", 0.01)
  growth <- if (inherits(future::plan(), "batchtools")) 1.1 else 1
  wait <- interval
  while (launched < length(groups) || length(running) > 0) {
    # With none of its futures under way, the call launches even when no
    # worker is free (futures of an interrupted call finishing their
    # chunks): the launch waits for one.
    while (launched < length(groups) && length(running) < slots &&
           (length(running) == 0 || free_worker())) {
      launched <- launched + 1
      running[[as.character(launched)]] <- exchange(launch(launched))
    }
    polled <- proc.time()[["elapsed"]]
    finished <- 0
    for (g in names(running)) {
      value <- exchange(
        if (future::resolved(running[[g]])) list(future::value(running[[g]]))
      )
      if (!is.null(value)) {
        values[[as.integer(g)]] <- value[[1]]
        running[[g]] <- NULL
        finished <- finished + 1
      }
    }
    wait <- if (finished > 0) interval else min(1, wait * growth)
    Sys.sleep(max(0, wait - (proc.time()[["elapsed"]] - polled)))
  }
  unlist(values, recursive = FALSE)
}

# Evaluates an exchange with the workers with interrupts held back until it
# is over. R still lets an interrupt through while the session waits on a
# worker's socket; future from release 1.40 keeps such a worker in step,
# older releases may not (the package help says what to do then).
exchange <- function(expr) suspendInterrupts(expr)

# Whether a worker of the plan is free now: a launch then starts at once.
free_worker <- function() {
  exchange(future::nbrOfFreeWorkers() > 0)
}

# A future's work: its chunks, each in its own stream.
run_group <- function(chunks, seeds, run_one) {
  lapply(seq_along(chunks), function(j) {
    assign(".Random.seed", seeds[[j]], envir = globalenv())
    run_one(chunks[[j]])
  })
}
