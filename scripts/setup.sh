#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those still missing.
# Safe to run again: when everything is there it returns at once.
set -euo pipefail

paquets=(
  g++ make cmake pkg-config
  libopencv-dev nlohmann-json3-dev
  libgtest-dev
  qt6-base-dev libgl-dev qt6-translations-l10n fonts-dejavu-extra
  xvfb xauth
  # batches of leaves (scripts/batch.sh) and their tests: the workflow, its
  # thumbnails and plots, the report seen in a browser, a one-machine SLURM
  snakemake python3-pil python3-matplotlib
  chromium
  munge slurmctld slurmd slurm-client
)

manquants=()
for p in "${paquets[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

if [ ${#manquants[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${manquants[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${manquants[@]}"
