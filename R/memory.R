# Memory checks made before long simulations and exact enumerations start, so
# that a size the machine cannot hold is refused at once with the argument
# that asks for it, instead of failing after gigabytes have been written.

# Memory the system can still give, in bytes: MemAvailable of /proc/meminfo
# where the system reports it, otherwise NA (no check is made).
available_memory <- function() {
  info <- tryCatch(suppressWarnings(readLines("/proc/meminfo", n = 10)),
                   error = function(e) character(0))
  line <- grep("^MemAvailable:[[:space:]]+[0-9]+ kB", info, value = TRUE)
  if (length(line) != 1) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}

format_gb <- function(bytes) {
  paste(format(signif(bytes / 1e9, 3), big.mark = ",", scientific = FALSE), "GB")
}

# Refuses work that needs `bytes` of memory when the system has less
# available; `arg` names the argument that asks for it and `what` says what
# needs the memory.
check_memory <- function(bytes, arg, what) {
  free <- available_memory()
  if (!is.na(free) && bytes > free) {
    stop_arg(arg, "asks for ", what, ", which need ", format_gb(bytes),
             "; the system has ", format_gb(free), " available.")
  }
  invisible(bytes)
}
