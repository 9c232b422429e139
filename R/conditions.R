# Errors of the R layer. Every error carries the class "corvantelis_error"
# and one specific class, so that callers and tests can catch it by meaning:
#
#   corvantelis_error_argument     an argument of the wrong type or value
#   corvantelis_error_length       lengths or row counts that do not fit together
#   corvantelis_error_combination  arguments that must, or must not, be given together
#   corvantelis_error_missing      an argument without a default that was not given
#   corvantelis_error_partial      an argument name that is only the start of one or more names
#   corvantelis_error_mask         a region mask where an outcome mask belongs, or the reverse
#   corvantelis_error_option       a package option with an unusable value
#   corvantelis_error_memory       a request that needs more memory than the system has available
#
# Warnings carry "corvantelis_warning" and one specific class:
#
#   corvantelis_warning_conflict   a rule whose Go and No-Go can hold at once
#
# The error's call is the user's call of an exported function, found on the
# stack, so that checks deep inside internal helpers need not pass it along.
# Warnings of the compiled routines are not touched: they reach the user as
# the routines raise them.

# Warnings carry "corvantelis_warning" and one specific class the same way:
#
#   corvantelis_warning_never      a rule that can never hold where it is used

warn_user <- function(message, class, call = user_call()) {
  warning(warningCondition(message, class = c(paste0("corvantelis_warning_", class),
                                              "corvantelis_warning"), call = call))
}

abort <- function(message, class = "argument", call = user_call()) {
  stop(errorCondition(message, class = c(paste0("corvantelis_error_", class), "corvantelis_error"),
                      call = call))
}

warn <- function(message, class, call = user_call()) {
  warning(warningCondition(message, class = c(paste0("corvantelis_warning_", class),
                                              "corvantelis_warning"), call = call))
}

# The call of the outermost exported function on the stack: the function the
# user called, also when one exported function calls another. The function is
# shown by its exported name, also when the call was built by do.call() (which
# puts the function itself there) or lapply() (FUN).
# NULL when no exported function is running (an internal helper called directly).
user_call <- function() {
  ns <- environment(user_call)
  exported <- NULL
  for (i in seq_len(sys.nframe())) {
    fun <- sys.function(i)
    if (!identical(environment(fun), ns)) next
    # Re-exported functions (autoplot) live among the imports, above ns.
    exported <- exported %||% mget(getNamespaceExports(ns), envir = ns, inherits = TRUE)
    name <- names(exported)[vapply(exported, identical, NA, fun)]
    if (length(name) > 0) {
      call <- sys.call(i)
      call[[1]] <- as.name(name[1])
      return(call)
    }
  }
  NULL
}

# Warnings of the R layer carry "corvantelis_warning" and one specific class
# in the same way:
#
#   corvantelis_warning_implausible  a value that is valid but looks like a mix-up
warn <- function(message, class, call = user_call()) {
  warning(warningCondition(message, class = c(paste0("corvantelis_warning_", class),
                                              "corvantelis_warning"), call = call))
}
