#!/usr/bin/env bash
# Builds the package with AddressSanitizer, UndefinedBehaviorSanitizer and
# the bounds-checked C++ library (-D_GLIBCXX_ASSERTIONS) into a library
# folder of its own, then runs the test suite on it with the ASan runtime
# preloaded into R. Any sanitizer report fails the run: UBSan halts on its
# first report, and both sanitizers' reports on standard error are searched
# afterwards as well.
#   tools/sanitize.sh DEPS_LIB SANITIZE_LIB [install]
# With "install" it only builds and installs (used by the fuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
deps_lib="$1"
san_lib="$2"
mode="${3:-test}"
work="$san_lib.build"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"

# The sources are built in a copy, so that no sanitized object file is ever
# picked up by the ordinary build in src/.
rm -rf "$work" "$san_lib"
mkdir -p "$work/pkg" "$san_lib"
tar -c --exclude='./.*' --exclude='*.o' --exclude='*.so' . | tar -x -C "$work/pkg"
cat > "$work/Makevars" <<MAKEVARS
CC = gcc
CXX = g++
CXX11 = g++
CXX14 = g++
CXX17 = g++
CFLAGS = -g -O1 $flags
CXXFLAGS = -g -O1 $flags -D_GLIBCXX_ASSERTIONS
CXX11FLAGS = -g -O1 $flags -D_GLIBCXX_ASSERTIONS
CXX14FLAGS = -g -O1 $flags -D_GLIBCXX_ASSERTIONS
CXX17FLAGS = -g -O1 $flags -D_GLIBCXX_ASSERTIONS
LDFLAGS = $flags
MAKEVARS
if ! R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load --library="$san_lib" \
       "$work/pkg" > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    exit 1
fi
echo "installed the sanitized Corvantelis into $san_lib"
[ "$mode" = install ] && exit 0

source tools/sanitizer-env.sh
log="$work/stderr.log"
status=0
R_LIBS="$san_lib:$deps_lib" Rscript --vanilla tools/run-tests.R "$san_lib" 2> >(tee "$log" >&2) \
    || status=$?
wait
if grep -E -q "runtime error:|ERROR: AddressSanitizer|SUMMARY: (Address|UndefinedBehavior)Sanitizer" \
        "$log"; then
    echo "sanitizer reports found (see $log)" >&2
    exit 1
fi
exit "$status"
