# Two continuous endpoints. Moment matching against mvtnorm::pmvt (TVPACK)
# per corner of the same matched bivariate t, and simulation against the
# bare cost of the same normal and chi-square draws.
n <- 10000L
masks <- as.integer(2^(0:8))
set.seed(1)
s11 <- runif(n, 0.5, 2)
s22 <- runif(n, 0.5, 2)
s12 <- runif(n, -0.9, 0.9) * sqrt(s11 * s22)
scale <- cbind(s11, s12, s22)
mean_t <- cbind(rnorm(n, 0.5), rnorm(n, 0.3))
mean_c <- cbind(rnorm(n), rnorm(n))
theta_a <- c(0.5, 0.4)
theta_b <- c(-0.5, -0.3)

# Equal scale matrices and equal degrees of freedom nu on both arms match a
# bivariate t with 2 nu - 4 degrees of freedom, an integer, as TVPACK needs.
nu <- sample(5:30, n, replace = TRUE)
mm <- function() call_routine("cpp_regions_continuous2_mm", mean_t, scale, nu, mean_c, scale,
                              nu, theta_a, theta_b, masks)
ours <- best_time(p <- mm())

reference <- function(rows) {
  nu_m <- 2 * nu[rows] - 4
  cov_factor <- 2 * nu[rows] / (nu[rows] - 2) * (nu_m - 2) / nu_m
  s1 <- sqrt(s11[rows] * cov_factor)
  s2 <- sqrt(s22[rows] * cov_factor)
  rho <- s12[rows] / sqrt(s11[rows] * s22[rows])
  d <- mean_t[rows, , drop = FALSE] - mean_c[rows, , drop = FALSE]
  out <- matrix(0, length(rows), 9)
  for (i in seq_along(rows)) {
    cut1 <- c(-Inf, (theta_b[1] - d[i, 1]) / s1[i], (theta_a[1] - d[i, 1]) / s1[i], Inf)
    cut2 <- c(-Inf, (theta_b[2] - d[i, 2]) / s2[i], (theta_a[2] - d[i, 2]) / s2[i], Inf)
    corr <- matrix(c(1, rho[i], rho[i], 1), 2)
    g <- matrix(0, 4, 4)
    g[4, 4] <- 1
    g[2:3, 4] <- pt(cut1[2:3], nu_m[i])
    g[4, 2:3] <- pt(cut2[2:3], nu_m[i])
    for (a in 2:3) for (b in 2:3) {
      g[a, b] <- mvtnorm::pmvt(upper = c(cut1[a], cut2[b]), corr = corr, df = nu_m[i],
                               algorithm = mvtnorm::TVPACK())[1]
    }
    for (r in 0:8) {
      p1 <- r %/% 3
      q1 <- r %% 3
      # Region (p, q) lies between cuts 3 - p and 4 - p (1-based) of endpoint 1.
      out[i, r + 1] <- g[4 - p1, 4 - q1] - g[4 - p1, 3 - q1] - g[3 - p1, 4 - q1] +
        g[3 - p1, 3 - q1]
    }
  }
  out
}
subset <- seq_len(2000)
pmvt_time <- best_time(ref <- reference(subset), reps = 1) * n / length(subset)
report_ratio("cpp_regions_continuous2_mm, 10000 rows x 9", ours, pmvt_time,
             "pmvt per corner (x5)")
cat(sprintf("  pmvt timed on %d rows and scaled to %d; largest difference %.3g\n",
            length(subset), n, max(abs(p[subset, ] - ref))))

# Unequal scales and degrees of freedom: the general matching path.
nu_c <- sample(5:30, n, replace = TRUE)
scale_c <- scale * runif(n, 0.3, 3)
general <- best_time(call_routine("cpp_regions_continuous2_mm", mean_t, scale, nu, mean_c,
                                  scale_c, nu_c, theta_a, theta_b, masks))
cat(sprintf("%-48s %8.3f s\n", "cpp_regions_continuous2_mm, general rows", general))

# Simulation: six draws per repetition; the generators are the floor. The
# two are timed alternately, best of 7 each, so that load from other
# processes hits both alike.
n_mc <- 1000000L
one <- function(m) m[1, , drop = FALSE]
times <- replicate(7, {
  gc(FALSE)
  sim <- system.time(call_routine("cpp_regions_continuous2_mc", one(mean_t), one(scale), 7,
                                  one(mean_c), one(scale), 11, theta_a, theta_b, masks,
                                  n_mc))[["elapsed"]]
  gc(FALSE)
  draws <- system.time({
    rnorm(4 * n_mc)
    rchisq(2 * n_mc, df = c(7, 11))
  })[["elapsed"]]
  c(sim, draws)
})
report_ratio("cpp_regions_continuous2_mc, 1 row, n_mc = 1e6", min(times[1, ]), min(times[2, ]),
             "rnorm 4e6 + rchisq 2e6")
