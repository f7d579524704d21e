#!/usr/bin/env bash
# Installs what is missing, builds the benchmark into build-bench/ and runs
# it: every stage of a run timed on generated leaves of three sizes, peak
# memory, and each fast routine beside its literal form. The Markdown
# report is printed and kept in build-bench/bench-results.md.
# Arguments go to the benchmark, e.g. --sizes medium or --runs 1
# (build-bench/bin/crenalyse_bench --help lists them).
# Takes about ten minutes on two cores, most of it in the library's grabCut,
# which the second benchmark runs beside ours.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/setup.sh" build

dossier="$racine/build-bench"
# The build type of every other build (scripts/build.sh), so the figures are
# those of the programs as built.
cmake -S "$racine" -B "$dossier" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCRENALYSE_BENCH=ON \
  -DCRENALYSE_TESTS=OFF -DCRENALYSE_FRONTEND=OFF >/dev/null
cmake --build "$dossier" --target crenalyse_bench grab_cut_bench -j"$(nproc)"
"$dossier/bin/crenalyse_bench" --markdown "$dossier/bench-results.md" "$@"
# Our grabCut beside the library's on the same pictures, with its time split
# and the 35-megapixel leaf.
"$dossier/bin/grab_cut_bench" --sizes small,medium,huge --markdown "$dossier/grab-cut-results.md"
