// P(X_t - X_c > theta) for independent location-scale t variables, by
// simulation: n_mc pairs of t variates per parameter set.
#include "common/host.h"

namespace corvantelis {

Rcpp::NumericVector cpp_ptdiff_mc_upper(Rcpp::NumericVector theta, Rcpp::NumericVector mu_t,
                                        Rcpp::NumericVector sigma_t, Rcpp::NumericVector nu_t,
                                        Rcpp::NumericVector mu_c, Rcpp::NumericVector sigma_c,
                                        Rcpp::NumericVector nu_c, int n_mc) {
    const R_xlen_t n = theta.size();
    Rcpp::NumericVector result = zero_vector(n);
    // Polled between pairs of variates as well, since one element can take
    // minutes.
    poll_meter meter;
    for (R_xlen_t i = 0; i < n; ++i) {
        // X_t - X_c > theta rearranged as sigma_t T_t - sigma_c T_c > a; the
        // reads and the order of operations fix the result in floating point.
        const double th = at(theta, i);
        const double mt = at(mu_t, i);
        const double mc = at(mu_c, i);
        const double a = th - (mt - mc);
        int count = 0;
        for (int k = 0; k < n_mc; ++k) {
            add_work(meter, 2);
            const double st = at(sigma_t, i);
            const double xt = st * Rf_rt(at(nu_t, i));
            const double sc = at(sigma_c, i);
            const double xc = sc * Rf_rt(at(nu_c, i));
            if (xt - xc > a) ++count;
        }
        put(result, i, static_cast<double>(count) / static_cast<double>(n_mc));
        poll_interrupt();
    }
    return result;
}

}  // namespace corvantelis
