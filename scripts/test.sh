#!/usr/bin/env bash
# Installs what is missing for the tests, builds, and runs every test: first
# the normal build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (skip that second round with CRENALYSE_NO_SANITIZE=1).
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/setup.sh" test

# Tests on, also where an earlier run-sample.sh built without GoogleTest.
"$racine/scripts/build.sh" "$racine/build" -DCRENALYSE_TESTS=ON
(cd "$racine/build" && ctest --output-on-failure -j"$(nproc)")

if [ "${CRENALYSE_NO_SANITIZE:-0}" != 1 ]; then
  "$racine/scripts/build.sh" "$racine/build-sanitize" -DCRENALYSE_TESTS=ON -DCRENALYSE_SANITIZE=ON \
    -DCRENALYSE_FRONTEND=OFF
  (cd "$racine/build-sanitize" && \
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j"$(nproc)")
fi
echo "All tests passed."
