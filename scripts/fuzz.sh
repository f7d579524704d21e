#!/usr/bin/env bash
# Fuzzes the stages after segmentation (walk, margin analysis, measurement on
# a leaf mask made from the margin, results table) with libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer. Not part of the tests.
#
#   scripts/fuzz.sh [seconds]        run for that long (default 600), one job
#   scripts/fuzz.sh --replay FILE... run the target once on each file
#
# Builds the CMake option CRENALYSE_FUZZ with Debian's clang 14 into
# build-fuzz/ (clang installed when missing). The growing corpus is kept in
# build-fuzz/corpus, seeded from fuzz/seeds; a finding is written to
# build-fuzz/artifacts/. Keep a fixed finding in fuzz/regressions/:
# fuzz_replay_test runs every file there.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${CRENALYSE_FUZZ_BUILD:-"$racine/build-fuzz"}

"$racine/scripts/setup.sh" fuzz

cmake -S "$racine" -B "$dossier" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCRENALYSE_FUZZ=ON -DCRENALYSE_TESTS=OFF -DCRENALYSE_FRONTEND=OFF >/dev/null
cmake --build "$dossier" --target margin_fuzzer -j"$(nproc)"
cible="$dossier/bin/margin_fuzzer"
mkdir -p "$dossier/corpus" "$dossier/artifacts"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0
if [ "${1:-}" = --replay ]; then
  shift
  exec "$cible" -runs=1 "$@"
fi
duree=${1:-600}
exec "$cible" -max_total_time="$duree" -timeout=20 -rss_limit_mb=4096 -max_len=1024 -len_control=0 \
  -print_final_stats=1 -artifact_prefix="$dossier/artifacts/" "$dossier/corpus" "$racine/fuzz/seeds"
