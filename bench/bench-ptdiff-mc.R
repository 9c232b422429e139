# Simulated t differences against the bare cost of the same t draws: the
# generator is the floor, so the ratio shows the routine's own overhead.
n_mc <- 2e6L
t <- best_times_paired(call_routine("cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4, n_mc),
                       rt(2 * n_mc, df = c(5, 4)))
report_ratio("cpp_ptdiff_mc_upper, 1 element, n_mc = 2e6", t[1], t[2], "rt(), 4e6 variates")
t <- best_times_paired(call_routine("cpp_ptdiff_mc_regions", 0, 0.5, 1, 1, 5, 0, 1, 4, n_mc),
                       rt(2 * n_mc, df = c(5, 4)))
report_ratio("cpp_ptdiff_mc_regions, 1 row, n_mc = 2e6", t[1], t[2], "rt(), 4e6 variates")
