# Pins a refused call: the meaning by its condition class, the wording in the
# snapshot file (which shows the call as written here).
expect_refused <- function(call, class, env = parent.frame()) {
  expect_error(eval(call, env), class = paste0("corvantelis_error_", class))
  eval(bquote(testthat::expect_snapshot(.(call), error = TRUE)), env)
}

# A rule built with whether it warned that its Go and No-Go can collide:
# the warning is muffled, any other warning still shows.
quiet_rule <- function(expr) {
  warned <- FALSE
  rule <- withCallingHandlers(expr, corvantelis_warning_conflict = function(w) {
    warned <<- TRUE
    invokeRestart("muffleWarning")
  })
  structure(rule, warned = warned)
}

# A rule whose Go and No-Go collide on purpose: it must warn, quietly.
colliding <- function(expr) {
  rule <- quiet_rule(expr)
  if (!attr(rule, "warned")) stop("the rule was expected to warn that Go and No-Go can collide")
  structure(rule, warned = NULL)
}
