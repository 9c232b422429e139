# Simulated t differences against the bare cost of the same t draws: the
# generator is the floor, so the ratio shows the routine's own overhead.
n_mc <- 2e6L
routine <- best_time(call_routine("cpp_ptdiff_mc_upper", 0, 1, 1, 5, 0, 1, 4, n_mc))
draws <- best_time(rt(2 * n_mc, df = c(5, 4)))
report_ratio("cpp_ptdiff_mc_upper, 1 element, n_mc = 2e6", routine, draws, "rt(), 4e6 variates")
routine <- best_time(call_routine("cpp_ptdiff_mc_regions", 0, 0.5, 1, 1, 5, 0, 1, 4, n_mc))
report_ratio("cpp_ptdiff_mc_regions, 1 row, n_mc = 2e6", routine, draws, "rt(), 4e6 variates")
