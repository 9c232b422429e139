// P(X_t - X_c > theta_a) and P(X_t - X_c <= theta_b) for independent
// location-scale t variables, both from the same simulated pairs.
#include "common/host.h"

namespace corvantelis {

Rcpp::NumericMatrix cpp_ptdiff_mc_regions(Rcpp::NumericVector theta_a, Rcpp::NumericVector theta_b,
                                          Rcpp::NumericVector mu_t, Rcpp::NumericVector sigma_t,
                                          Rcpp::NumericVector nu_t, Rcpp::NumericVector mu_c,
                                          Rcpp::NumericVector sigma_c, Rcpp::NumericVector nu_c,
                                          int n_mc) {
    const int n = static_cast<int>(theta_a.size());
    Rcpp::NumericMatrix result = zero_matrix(n, 2);
    // Polled between pairs of variates as well, since one row can take
    // minutes.
    poll_meter meter;
    for (int i = 0; i < n; ++i) {
        const double mt = at(mu_t, i);
        const double mc = at(mu_c, i);
        const double delta = mt - mc;
        const double a = at(theta_a, i) - delta;
        const double b = at(theta_b, i) - delta;
        int count_a = 0;
        int count_b = 0;
        for (int k = 0; k < n_mc; ++k) {
            add_work(meter, 2);
            const double st = at(sigma_t, i);
            const double xt = st * Rf_rt(at(nu_t, i));
            const double sc = at(sigma_c, i);
            const double xc = sc * Rf_rt(at(nu_c, i));
            const double d = xt - xc;
            if (d > a) ++count_a;
            if (d <= b) ++count_b;
        }
        put(result, i, 0, static_cast<double>(count_a) / static_cast<double>(n_mc));
        put(result, i, 1, static_cast<double>(count_b) / static_cast<double>(n_mc));
        poll_interrupt();
    }
    return result;
}

}  // namespace corvantelis
