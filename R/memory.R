# Memory checks made before long simulations and exact enumerations start, so
# that a size the machine cannot hold is refused at once with the argument
# that asks for it, instead of failing after gigabytes have been written.
# Work whose size grows with the number of scenarios or data sets, and whose
# answer does not depend on how they are grouped, runs in blocks of bounded
# memory (block_rows()); only its result then has to fit.

# Memory the system can still give, in bytes: MemAvailable of /proc/meminfo
# where the system reports it, otherwise NA (no check is made); at most the
# option `Corvantelis.max_memory`, which caps what one request may take (on
# a shared machine, or to leave room for other work).
available_memory <- function() {
  info <- tryCatch(suppressWarnings(readLines("/proc/meminfo", n = 10)),
                   error = function(e) character(0))
  line <- grep("^MemAvailable:[[:space:]]+[0-9]+ kB", info, value = TRUE)
  free <- if (length(line) != 1) NA_real_ else as.numeric(gsub("[^0-9]", "", line)) * 1024
  cap <- getOption("Corvantelis.max_memory")
  if (is.null(cap)) return(free)
  if (!is.numeric(cap) || length(cap) != 1 || is.na(cap) || cap <= 0) {
    abort("Option `Corvantelis.max_memory` must be a single positive number of bytes.", "option")
  }
  min(free, cap, na.rm = TRUE)
}

# A count in words for messages: "1,000,000 simulated trials".
count_words <- function(n, noun) {
  sprintf("%s %s%s", format(as.double(n), big.mark = ",", scientific = FALSE), noun,
          if (n == 1) "" else "s")
}

format_gb <- function(bytes) {
  if (bytes < 1e8) return(paste(format(signif(bytes / 1e6, 3), scientific = FALSE), "MB"))
  paste(format(signif(bytes / 1e9, 3), big.mark = ",", scientific = FALSE), "GB")
}

# The estimates made since the last reset_memory_estimate(): the largest
# (`peak`, bytes) and the last checks with their argument and what needed
# them. A test harness resets it before a call and compares `peak` with the
# vector memory the call was measured to take beyond the session's own.
memory_log <- new.env(parent = emptyenv())
memory_log$peak <- 0
memory_log$checks <- list()

reset_memory_estimate <- function() {
  memory_log$peak <- 0
  memory_log$checks <- list()
  invisible(NULL)
}

# The peak estimate of the calls since the last reset, in bytes, with a
# data frame of the checks made (`checks`: arg, what, bytes).
last_memory_estimate <- function() {
  checks <- memory_log$checks
  list(peak = memory_log$peak,
       checks = data.frame(arg = vapply(checks, `[[`, "", "arg"),
                           what = vapply(checks, `[[`, "", "what"),
                           bytes = vapply(checks, `[[`, 0, "bytes")))
}

# Refuses work that needs `bytes` of memory when the system has less
# available; `arg` names the argument that asks for it and `what` says what
# needs the memory. Every estimate is logged (see last_memory_estimate()).
check_memory <- function(bytes, arg, what) {
  bytes <- as.double(bytes)
  memory_log$peak <- max(memory_log$peak, bytes)
  # The last 50 checks: a session that never resets keeps no more.
  memory_log$checks <- c(utils::tail(memory_log$checks, 49),
                         list(list(arg = arg, what = what, bytes = bytes)))
  free <- available_memory()
  if (!is.na(free) && bytes > free) {
    capped <- identical(as.double(getOption("Corvantelis.max_memory")), free)
    stop_arg(arg, "asks for ", what, ", which need ", format_gb(bytes), "; ",
             if (capped) "option `Corvantelis.max_memory` allows " else "the system has ",
             format_gb(free), if (!capped) " available", ".",
             class = c("memory", "argument"))
  }
  invisible(bytes)
}

# The argument to blame for a request of `bytes_per_unit` times the product
# of `sizes` (a named vector of counts, such as the number of simulated
# trials and the number of scenarios): the first one that alone, with the
# others at 1, asks for more than the system has, or else the largest count.
blame_size <- function(sizes, bytes_per_unit) {
  free <- available_memory()
  alone <- if (is.na(free)) logical(length(sizes)) else bytes_per_unit * sizes > free
  names(sizes)[if (any(alone)) which(alone)[1] else which.max(sizes)]
}

# Working memory allowed to one block of scenarios or data sets, in bytes:
# the option `Corvantelis.block_bytes`, by default 256 MB.
block_bytes <- function() {
  size <- getOption("Corvantelis.block_bytes", 2^28)
  if (!is.numeric(size) || length(size) != 1 || is.na(size) || size < 1) {
    abort("Option `Corvantelis.block_bytes` must be a single number of at least 1.", "option")
  }
  size
}

# Consecutive blocks of the rows 1..n whose working memory, at `row_bytes`
# a row, stays within block_bytes() (at least one row a block).
block_rows <- function(n, row_bytes) {
  split_units(n, max(1, floor(block_bytes() / row_bytes)))
}

# fun(rows) for each block of rows of block_rows(), the results (vectors or
# matrices, one element or row per row) put together in order.
by_blocks <- function(n, row_bytes, fun) {
  blocks <- block_rows(n, row_bytes)
  if (length(blocks) <= 1) return(fun(seq_len(n)))
  pieces <- lapply(blocks, fun)
  if (is.matrix(pieces[[1]])) do.call(rbind, pieces) else do.call(c, pieces)
}

# The argument of `args` (a named list of per-scenario arguments) with the
# most scenarios: the one to blame for a request of many scenarios.
longest_arg <- function(args) {
  args <- args[!vapply(args, is.null, TRUE)]
  names(args)[which.max(vapply(args, NROW, 0))]
}

# Memory of a result table, per row: an OC table (with its copies while it
# is built) or a table of decisions.
oc_row_bytes <- 400
decision_row_bytes <- 400

# Checks work that runs by_blocks() over `n` rows: one block's working
# memory (`row_bytes` a row) and the result (`out_bytes` a row). A single
# row that does not fit blames `size_arg`, which sets the size of a row
# (`size_what` saying what needs it); otherwise the result blames
# `rows_arg`, which gives the rows.
check_block_memory <- function(n, row_bytes, out_bytes, rows_arg, size_arg, size_what) {
  n <- as.double(n)
  block <- min(n, max(1, floor(block_bytes() / row_bytes))) * row_bytes
  free <- available_memory()
  if (!is.na(free) && row_bytes > free) {
    return(check_memory(row_bytes, size_arg, size_what))
  }
  check_memory(n * out_bytes + block, rows_arg, count_words(n, "result row"))
}

# Checks a simulation of `n_sim` trials under `n_scenarios` scenarios, run
# here in chunks of `per_chunk` trials: a chunk holds `row_bytes` for each
# of its trials under each scenario, `kept_bytes` stay for every trial and
# scenario until the end, and the result takes oc_row_bytes a scenario.
# Blames `n_sim`, or the truth argument `truth_arg` that gives the
# scenarios when the trials alone would fit.
check_simulation_memory <- function(n_sim, per_chunk, n_scenarios, truth_arg, row_bytes,
                                    kept_bytes = 0) {
  n_sim <- as.double(n_sim)
  n_scenarios <- as.double(n_scenarios)
  # The chunks of split_units() hold every trial's index (4 bytes) and
  # some 120 bytes each of their own.
  chunks_bytes <- 4 * n_sim + 120 * ceiling(n_sim / max(1, per_chunk))
  bytes <- min(n_sim, max(1, per_chunk)) * n_scenarios * row_bytes +
    n_sim * n_scenarios * kept_bytes + n_scenarios * oc_row_bytes + chunks_bytes
  sizes <- stats::setNames(c(n_sim, n_scenarios), c("n_sim", truth_arg))
  check_memory(bytes, blame_size(sizes, bytes / max(1, n_sim * n_scenarios)),
               paste(count_words(n_sim, "simulated trial"), "under",
                     count_words(n_scenarios, "scenario")))
}
