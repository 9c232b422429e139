# Pins a refused call: the meaning by its condition class, the wording in the
# snapshot file (which shows the call as written here).
expect_refused <- function(call, class, env = parent.frame()) {
  expect_error(eval(call, env), class = paste0("corvantelis_error_", class))
  eval(bquote(testthat::expect_snapshot(.(call), error = TRUE)), env)
}
