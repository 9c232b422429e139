# Bivariate t lower-orthant probabilities, read through the moment-matching
# routine with a fixed control, against mvtnorm's TVPACK (exact for integer
# degrees of freedom) and closed forms.
skip_if_not_installed("mvtnorm")

tvpack <- function(h, k, rho, nu) {
  mapply(function(h, k, rho, nu) {
    if (is.infinite(h) && h > 0) return(pt(k, nu))
    if (is.infinite(k) && k > 0) return(pt(h, nu))
    corr <- matrix(c(1, rho, rho, 1), 2)
    mvtnorm::pmvt(upper = c(h, k), corr = corr, df = nu, algorithm = mvtnorm::TVPACK())[1]
  }, h, k, rho, nu)
}

test_that("moderate correlations agree with TVPACK to rounding, heavy tails included", {
  grid <- expand.grid(h = c(-6, -1.3, 0, 0.4, 2.5, Inf), k = c(-3, 0, 0.8, 5, Inf),
                      rho = c(-0.95, -0.4, 0, 0.3, 0.9), nu = c(1, 2, 3, 4, 5, 9, 30))
  got <- with(grid, bvt_by_routine(h, k, rho, nu))
  ref <- with(grid, tvpack(h, k, rho, nu))
  expect_lt(max(abs(got - ref)), 1e-13)
})

test_that("fractional degrees of freedom agree with integrate() over the first component", {
  # Below 5 degrees of freedom the angle integrand has an algebraic
  # singularity at -pi/2, which the tail map on the first subinterval absorbs.
  by_integrate <- function(h, k, rho, nu) {
    mapply(function(h, k, rho, nu) {
      conditional <- function(x) {
        pt((k - rho * x) / sqrt((nu + x^2) * (1 - rho^2) / (nu + 1)), nu + 1)
      }
      integrate(function(x) dt(x, nu) * conditional(x), -Inf, h, rel.tol = 1e-13,
                abs.tol = 0, subdivisions = 1000L)$value
    }, h, k, rho, nu)
  }
  grid <- expand.grid(h = c(-20, -2, 0.5, 3), k = c(-1, 0.4, 6), rho = c(-0.6, 0, 0.7),
                      nu = c(1.5, 2.5, 3.5, 4.5, 7.3))
  got <- with(grid, bvt_by_routine(h, k, rho, nu))
  expect_lt(max(abs(got - with(grid, by_integrate(h, k, rho, nu)))), 1e-12)
})

test_that("correlations near +-1 stay close to TVPACK", {
  # The conditional probability turns into a near step there, which a fixed
  # rule resolves less well; the cut at its crossing keeps the error small.
  grid <- expand.grid(h = c(-1, 0, 1.5, Inf), k = c(-0.5, 0, 2),
                      rho = c(-0.999999, -0.9999, 0.9999, 0.999999), nu = c(2, 4, 5, 12))
  got <- with(grid, bvt_by_routine(h, k, rho, nu))
  ref <- with(grid, tvpack(h, k, rho, nu))
  err <- abs(got - ref)
  expect_lt(max(err[abs(grid$rho) == 0.9999]), 2e-5)
  expect_lt(max(err), 5e-4)
})

test_that("degenerate correlations and limits give their closed forms", {
  cases <- data.frame(
    h   = c(0.7, 2, -Inf, -Inf, 0, 1.1, Inf, Inf, NaN, -0.5),
    k   = c(1.5, -0.4, 3, Inf, 0, -0.6, 0.9, -Inf, 1, 2),
    rho = c(1, 1, 0.5, 0, -1, -1, 0.3, 0.2, 0.1, 0),
    nu  = c(3, 7, 4, 2, 6, 3, 3, 8, 5, 1e10)
  )
  expected <- with(cases, c(
    pt(0.7, 3), pt(-0.4, 7),      # rho = 1: P(Z1 <= min(h, k))
    0, 0,                         # h = -Inf
    0,                            # rho = -1, h = k = 0
    pt(1.1, 3) - pt(0.6, 3),      # rho = -1: P(-k <= Z1 <= h)
    pt(0.9, 3),                   # h = +Inf: the marginal of Z2
    0,                            # k = -Inf
    0,                            # NaN h: no subinterval
    pnorm(-0.5) * pnorm(2)        # nu large, rho = 0: independent normals
  ))
  got <- with(cases, bvt_by_routine(h, k, rho, nu))
  expect_equal(got, expected, tolerance = 1e-12, info = paste(got, collapse = " "))
})
