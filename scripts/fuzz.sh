#!/usr/bin/env bash
# Fuzzes the stages after segmentation (walk, margin analysis, measurement on
# a leaf mask made from the margin, results table) with libFuzzer, under
# AddressSanitizer and UndefinedBehaviorSanitizer. Not part of the tests.
#
#   scripts/fuzz.sh [seconds]        run for that long (default 600), one job
#   scripts/fuzz.sh --replay FILE... run the target once on each file
#
# Builds with Debian's clang 14 into build-fuzz/ (installed when missing).
# The growing corpus is kept in build-fuzz/corpus, seeded from fuzz/seeds;
# a finding is written to build-fuzz/artifacts/. Keep a fixed finding in
# fuzz/regressions/: fuzz_replay_test runs every file there.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${CRENALYSE_FUZZ_BUILD:-"$racine/build-fuzz"}

paquets=(clang-14 libclang-rt-14-dev libopencv-dev pkg-config)
manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if [ ${#manquants[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
fi

cxx=clang++-14
drapeaux=(-std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all
          -I"$racine/revadivo" -I"$racine/fuzz" -I"$racine/tests" $(pkg-config --cflags opencv4))
mkdir -p "$dossier/obj" "$dossier/corpus" "$dossier/artifacts" "$dossier/work"

# Compile what changed (any header change recompiles everything).
entetes=$(ls -t "$racine"/revadivo/*.h "$racine"/fuzz/*.h "$racine"/tests/*_literal.h | head -1)
objets=()
for source in "$racine"/revadivo/*.cpp "$racine"/fuzz/*.cpp; do
  nom=$(basename "$source" .cpp)
  [ "$nom" = main ] && continue
  objet="$dossier/obj/$nom.o"
  objets+=("$objet")
  if [ ! -f "$objet" ] || [ "$source" -nt "$objet" ] || [ "$entetes" -nt "$objet" ]; then
    if [ "$nom" = fuzz_main ]; then extra=(-fsanitize=fuzzer); else extra=(-fsanitize=fuzzer-no-link); fi
    echo "compile $nom"
    "$cxx" "${drapeaux[@]}" "${extra[@]}" -c "$source" -o "$objet"
  fi
done
"$cxx" "${drapeaux[@]}" -fsanitize=fuzzer "${objets[@]}" $(pkg-config --libs opencv4) -o "$dossier/margin_fuzzer"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0
if [ "${1:-}" = --replay ]; then
  shift
  fichiers=()
  for f in "$@"; do fichiers+=("$(realpath "$f")"); done
  cd "$dossier/work"
  exec "$dossier/margin_fuzzer" -runs=1 "${fichiers[@]}"
fi
cd "$dossier/work"
duree=${1:-600}
exec "$dossier/margin_fuzzer" -max_total_time="$duree" -timeout=20 -rss_limit_mb=4096 -max_len=1024 -len_control=0 \
  -print_final_stats=1 -artifact_prefix="$dossier/artifacts/" "$dossier/corpus" "$racine/fuzz/seeds"
