# R's qbeta() warns that it is inaccurate for some shapes near 0.01 (all
# responders under a vague prior), where pbetadiff() places its quantile
# breakpoints; that concerns the integration, not the enumeration here.
without_qbeta_warnings <- function(expr) {
  withCallingHandlers(expr, warning = function(w) {
    if (startsWith(conditionMessage(w), "qbeta(a, *)")) invokeRestart("muffleWarning")
  })
}

# Beta-binomial probabilities written out.
bb_pmf <- function(y, r, a, b) choose(r, y) * beta(a + y, b + r - y) / beta(a, b)

# The final decision of every final outcome, from decide_binary() (the
# integrals, not the boundary): a matrix [x_t + 1, x_c + 1] (one column for
# a single arm).
final_decisions <- function(design) {
  grid <- expand.grid(x_t = 0:design$n_t, x_c = if (design$two_arm) 0:design$n_c else NA)
  decided <- without_qbeta_warnings(
    if (design$two_arm) decide_binary(design, grid$x_t, design$n_t, grid$x_c, design$n_c)
    else decide_binary(design, grid$x_t, design$n_t))
  matrix(as.character(decided$decision), design$n_t + 1)
}

# PPoS by enumerating every future outcome of both arms.
brute_force_ppos <- function(design, decisions, x_t, m_t, x_c = 0, m_c = 0) {
  r_t <- design$n_t - m_t
  r_c <- if (design$two_arm) design$n_c - m_c else 0
  total <- 0
  for (y_t in 0:r_t) {
    for (y_c in 0:r_c) {
      w <- bb_pmf(y_t, r_t, design$prior_t$a + x_t, design$prior_t$b + m_t - x_t)
      if (design$two_arm) {
        w <- w * bb_pmf(y_c, r_c, design$prior_c$a + x_c, design$prior_c$b + m_c - x_c)
      }
      if (decisions[x_t + y_t + 1, if (design$two_arm) x_c + y_c + 1 else 1] == "Go") {
        total <- total + w
      }
    }
  }
  total
}
