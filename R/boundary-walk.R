# The decision boundary of a binary design walked in compiled code: one call
# per criterion set instead of one R call per point of the walk. The
# boundary is the one that trace_boundary() and single_boundary() find with
# criteria_hold(): the same probabilities, compared along the same walk.

# The critical treatment counts of a set of criteria (rows of
# rule_criteria()) at the consecutive control counts x_c, as
# trace_between() defines them: `up` for a set that holds from a count
# upwards. `lower` and `upper` bracket the counts where known (NA where
# not). A single-arm design gives one count (x_c is not used). With `probes`
# the matrix of the probabilities evaluated (treatment count, control
# count, criterion) comes along as the attribute "probes".
walk_criteria <- function(design, crit, up, x_c = 0:design$n_c, lower = NULL, upper = NULL,
                          probes = FALSE) {
  x_c <- if (design$two_arm) as.integer(x_c) else integer(0)
  lower <- as.integer(lower %||% rep(NA_integer_, length(x_c)))
  upper <- as.integer(upper %||% rep(NA_integer_, length(x_c)))
  prior_c <- if (design$two_arm) design$prior_c else design$prior_t
  shapes <- c(design$prior_t$a, design$prior_t$b, prior_c$a, prior_c$b)
  bound <- .Call(`_Corvantelis_cpp_betadiff_boundary`, as.double(crit$theta),
                 as.integer(crit$upper), as.double(crit$prob), as.double(shapes),
                 as.integer(design$n_t),
                 as.integer(design$n_c), x_c, lower, upper, as.integer(up),
                 if (design$two_arm) numeric(0) else as.double(design$ref_c))
  walked <- as.integer(bound)
  if (probes) attr(walked, "probes") <- attr(bound, "probes")
  walked
}

# binary_boundaries() with the walk in compiled code.
walked_boundaries <- function(design) {
  rule <- design$rule
  crit <- rule_criteria(rule)
  higher <- rule$direction == "higher"
  go <- walk_criteria(design, crit[crit$kind == "go", ], higher)
  no_go <- if (is.null(rule$no_go)) {
    if (higher) go - 1L else go + 1L
  } else {
    walk_criteria(design, crit[crit$kind == "no_go", ], !higher)
  }
  list(x_c = if (design$two_arm) 0:design$n_c else NA_integer_, go = go, no_go = no_go,
       higher = higher)
}
