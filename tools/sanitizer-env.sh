# Environment for running R on the sanitized build (sourced by the scripts
# that do): the ASan runtime must be loaded before anything else, R's own
# leaks are not ours to report, and UBSan stops at its first report.
LD_PRELOAD="$(gcc -print-file-name=libasan.so)"
ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:allocator_may_return_null=0"
UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
CORVANTELIS_SANITIZERS="address,undefined"
export LD_PRELOAD ASAN_OPTIONS UBSAN_OPTIONS CORVANTELIS_SANITIZERS
