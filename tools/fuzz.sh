#!/usr/bin/env bash
# make fuzz: the seeded fuzzer of tools/fuzz.R on the sanitized build.
#   tools/fuzz.sh DEPS_LIB SANITIZE_LIB N SEED
set -euo pipefail
cd "$(dirname "$0")/.."
R_LIBS="$1" Rscript --vanilla tools/fuzz.R "$1" "$2" "$3" "$4"
