#include "common/host.h"

namespace corvantelis {

namespace {

struct warning_call {
    const char* text;
};

SEXP raise_warning(void* data) {
    Rf_warning("%s", static_cast<warning_call*>(data)->text);
    return R_NilValue;
}

}  // namespace

void warn_text(const std::string& text) {
    warning_call call = {text.c_str()};
    Rcpp::unwindProtect(raise_warning, &call);
}

void warn_out_of_bounds(R_xlen_t index, R_xlen_t size) {
    warn_host("subscript out of bounds (index %s >= vector size %s)",
              static_cast<long long>(index), static_cast<long long>(size));
}

}  // namespace corvantelis
