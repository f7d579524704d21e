#!/usr/bin/env bash
# Installs the Debian packages of the named groups, only those still missing.
# Safe to run again: when everything is there it returns at once.
#
#   scripts/setup.sh build|run|batch|test|fuzz ...   (no group: test)
#
#   build  compiler, CMake, OpenCV, Qt 6: what builds Zeridori and Serrago
#   run    build, and the look of Serrago (French dialogs, a narrow font)
#   batch  Snakemake, the picture library and the plots of batches
#   test   run and batch, GoogleTest, Xvfb, Chromium for the batch report,
#          a one-machine SLURM for the cluster test, and R to read dilp.csv back
#   fuzz   build, and clang with its libFuzzer and sanitizer runtimes
set -euo pipefail

paquets_build=(g++ make cmake pkg-config libopencv-dev libjpeg-dev nlohmann-json3-dev qt6-base-dev libgl-dev)
paquets_run=("${paquets_build[@]}" qt6-translations-l10n fonts-dejavu-extra)
paquets_batch=(snakemake python3-pil python3-matplotlib)
paquets_test=("${paquets_run[@]}" "${paquets_batch[@]}" libgtest-dev xvfb xauth chromium
              munge slurmctld slurmd slurm-client r-base-core)
paquets_fuzz=("${paquets_build[@]}" clang-14 libclang-rt-14-dev)
# The cluster test starts its own daemons, in a temporary folder, and stops
# them: these services are never started nor enabled by the installation.
demons=(munge slurmctld slurmd)

[ $# -gt 0 ] || set -- test
paquets=()
for groupe in "$@"; do
  case "$groupe" in
    build) paquets+=("${paquets_build[@]}") ;;
    run) paquets+=("${paquets_run[@]}") ;;
    batch) paquets+=("${paquets_batch[@]}") ;;
    test) paquets+=("${paquets_test[@]}") ;;
    fuzz) paquets+=("${paquets_fuzz[@]}") ;;
    *) echo "setup.sh: unknown group '$groupe' (build, run, batch, test or fuzz)" >&2; exit 2 ;;
  esac
done

installe() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

manquants=()
for p in "${paquets[@]}"; do
  if ! installe "$p" && [[ " ${manquants[*]} " != *" $p "* ]]; then
    manquants+=("$p")
  fi
done

if [ ${#manquants[@]} -eq 0 ]; then
  exit 0
fi

# CRENALYSE_SETUP_DRY_RUN=1 only says what would be installed.
if [ "${CRENALYSE_SETUP_DRY_RUN:-0}" = 1 ]; then
  echo "Would install: ${manquants[*]}"
  exit 0
fi

echo "Installing: ${manquants[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# Maintainer scripts start services wherever an init system runs; through
# invoke-rc.d and deb-systemd-invoke they ask /usr/sbin/policy-rc.d first,
# whose status 101 forbids it. An administrator's own policy is set aside
# meanwhile and put back, whatever becomes of the installation.
politique=/usr/sbin/policy-rc.d
marque="# Crenalyse setup: no service starts while packages are installed."
mise_de_cote=
remettre_politique() {
  if grep -qxF "$marque" "$politique" 2>/dev/null; then
    "${sudo_cmd[@]}" rm -f "$politique"
  fi
  if [ -n "$mise_de_cote" ]; then
    "${sudo_cmd[@]}" mv -f "$mise_de_cote" "$politique"
  fi
}
trap remettre_politique EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if [ -e "$politique" ]; then
  provisoire=$("${sudo_cmd[@]}" mktemp /usr/sbin/policy-rc.d.crenalyse.XXXXXX)
  "${sudo_cmd[@]}" mv -f "$politique" "$provisoire"
  mise_de_cote=$provisoire
fi
printf '#!/bin/sh\n%s\nexit 101\n' "$marque" | "${sudo_cmd[@]}" tee "$politique" >/dev/null
"${sudo_cmd[@]}" chmod 755 "$politique"

"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"

# Their packages also enabled these services for the next boot.
nouveaux_demons=()
for d in "${demons[@]}"; do
  [[ " ${manquants[*]} " != *" $d "* ]] || nouveaux_demons+=("$d")
done
if [ ${#nouveaux_demons[@]} -gt 0 ] && command -v systemctl >/dev/null; then
  "${sudo_cmd[@]}" systemctl disable --quiet "${nouveaux_demons[@]}" 2>/dev/null || true
fi
