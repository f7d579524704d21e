#!/usr/bin/env bash
# Installs what is missing to build and run the programs, builds, and
# analyses the bundled sample leaflet in a fresh working folder (run/sample).
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
"$racine/scripts/setup.sh" run
"$racine/scripts/build.sh" "$racine/build"

travail="$racine/run/sample"
rm -rf "$travail"
mkdir -p "$travail"
cp "$racine/samples/leaflet.jpg" "$travail/leaflet.jpg"
cd "$travail"
set +e
"$racine/build/bin/Zeridori"
statut=$?
set -e
echo
echo "Zeridori ended with status $statut."
echo "Outputs are in $travail:"
ls -1 "$travail" | sed 's/^/  /'
if [ -f "$travail/results.csv" ]; then
  echo "The table is $travail/results.csv; the annotated picture is $travail/drawing4.jpg."
fi
exit "$statut"
