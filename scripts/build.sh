#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $1,
# with any further arguments passed to cmake). Without GoogleTest (which
# scripts/setup.sh test installs) the tests are left out, unless the
# arguments say whether to build them.
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
dossier=${1:-"$racine/build"}
shift || true
tests=()
case " $* " in
  *" -DCRENALYSE_TESTS="*) ;;
  *) dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed" ||
       tests=(-DCRENALYSE_TESTS=OFF) ;;
esac
cmake -S "$racine" -B "$dossier" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" "$@" >/dev/null
cmake --build "$dossier" -j"$(nproc)"
