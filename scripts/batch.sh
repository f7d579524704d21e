#!/usr/bin/env bash
# Analyses every picture of a collection with Zeridori, one job per picture
# on every core (or on a cluster), then writes teeth.csv, leaves.csv and
# report.html. Running it again does only what is missing or out of date.
#
#   bash scripts/batch.sh INPUT_DIR OUTPUT_DIR [--verbose] [--feuilles] [--resolution N|fichier] [--rerun-failed]
#                         [further Snakemake options]
#
# It shows Snakemake's count of finished steps, its warnings and errors, and
# ends with a summary of the leaves and the report's path; --verbose shows
# everything Snakemake prints. A leaf that failed because of the machine
# runs again; --rerun-failed runs every failed leaf again. ZERIDORI=/path/to/Zeridori
# in the environment picks another build.
#
# Exit status: 0 every picture analysed (complete or without a measured
# tooth); 1 the batch ran to its end but some picture failed or was not
# analysed; 2 refused, nothing ran; 3 stopped before its end (some leaves
# not finished: run it again).
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 2 ]; then
  echo "usage: bash scripts/batch.sh INPUT_DIR OUTPUT_DIR [--verbose] [--feuilles] [--resolution N|fichier] [--rerun-failed] [further Snakemake options]" >&2
  exit 2
fi
if [ ! -d "$1" ]; then
  echo "batch.sh: $1 is not a folder" >&2
  exit 2
fi
entree=$(cd "$1" && pwd -P)
if [ -f "$entree/.batch.lock" ]; then
  echo "batch.sh: $1 is the output folder of a batch, not a collection of pictures" >&2
  exit 2
fi
if ! mkdir -p -- "$2" 2>/dev/null; then
  echo "batch.sh: cannot make the output folder $2" >&2
  exit 2
fi
sortie=$(cd "$2" && pwd -P)
shift 2
case "$entree/" in
  "$sortie/"*)
    # Each picture gets a folder named like it in OUTPUT_DIR: inside the
    # input folder's own tree those names would meet the pictures.
    echo "batch.sh: the output folder must not be the input folder or hold it" >&2
    exit 2 ;;
esac

if ! command -v snakemake >/dev/null ||
   ! /usr/bin/python3 -c "import PIL, matplotlib" 2>/dev/null; then
  "$racine/scripts/setup.sh" batch
fi

if [ -n "${ZERIDORI:-}" ]; then
  zeridori=$ZERIDORI
else
  zeridori=$racine/build/bin/Zeridori
  if [ ! -x "$zeridori" ]; then
    "$racine/scripts/setup.sh" run
    "$racine/scripts/build.sh" "$racine/build"
  fi
fi
if [ ! -x "$zeridori" ]; then
  echo "batch.sh: $zeridori is not an executable program" >&2
  exit 2
fi

# One batch at a time in an output folder. The kernel drops this lock when
# the process dies, however it dies, so Snakemake's own lock (which a killed
# batch leaves behind) is not needed.
if ! { exec 9>>"$sortie/.batch.lock"; } 2>/dev/null || [ ! -w "$sortie" ] ||
   ! ( t=$(mktemp -p "$sortie" .batch.write.XXXXXX 2>/dev/null) && rm -f -- "$t" ); then
  echo "batch.sh: cannot write into the output folder $sortie (read-only?): nothing was run" >&2
  exit 2
fi
if ! flock -n 9; then
  echo "batch.sh: another batch is writing into $sortie" >&2
  exit 2
fi

# --verbose is ours (Snakemake's own would print its debugging output).
# Options that only ask Snakemake something get its whole answer and no
# summary: a dry run (-n, also among other one-letter flags), help, lists
# and graphs. Every core, unless the options say how many jobs (or a cluster
# profile does).
# Paths go to Snakemake as quoted YAML, so that spaces, '#' or ': ' survive.
yaml() { printf "'%s'" "${1//\'/\'\'}"; }

verbeux=0
informatif=0
relance=machine
coeurs=(--cores all)
[ -z "${SNAKEMAKE_PROFILE:-}" ] || coeurs=()
options=()
reglages=()
while [ $# -gt 0 ]; do
  option=$1
  shift
  case "$option" in
    --verbose) verbeux=1; continue ;;
    --rerun-failed) relance=failed; continue ;;
    --feuilles) reglages+=("feuilles=true"); continue ;;
    # Ours too: Snakemake keeps only the last --config, which would drop the
    # input folder given below.
    --resolution=*) reglages+=("resolution=$(yaml "${option#--resolution=}")"); continue ;;
    --resolution)
      if [ $# -eq 0 ]; then echo "batch.sh: --resolution needs a value (dots per inch, or fichier)" >&2; exit 2; fi
      reglages+=("resolution=$(yaml "$1")"); shift; continue ;;
    -n|--dry-run|--dryrun|-[!-]*n*|-h|--help|-v|--version|-l|--list|--list-*|--dag|--rulegraph|\
    --filegraph|-S|--summary|-D|--detailed-summary|--lint*|--print-compilation) informatif=1 ;;
  esac
  case "$option" in
    -c*|-j*|--cores*|--jobs*|--profile*|--cluster*) coeurs=() ;;
  esac
  options+=("$option")
done

# --keep-going: a job that fails (a cluster node lost, say; a failing picture
# does not fail its job) does not keep the other leaves from running.
# --rerun-incomplete: a leaf that a killed batch left half-done runs again.
# --rerun-triggers mtime input: a leaf runs again when its picture is newer
# than its results, and the tables when pictures come or go; a new build of
# Zeridori or an edit of the workflow does not redo the collection
# (use --forcerun analyse_leaf for that).
# --force-use-threads: the tables and the report run in Snakemake's own
# process; in a process of their own they would start with an unquoted
# "cd OUTPUT_DIR", which fails on a folder name with a space.
# A real run, never a dry run, runs failed leaves again (see the Snakefile).
[ "$informatif" = 1 ] || reglages+=("rerun=$relance")
commande=(
  snakemake
  --snakefile "$racine/workflow/Snakefile"
  --directory "$sortie"
  --config "input_dir=$(yaml "$entree")" "zeridori=$(yaml "$zeridori")" "${reglages[@]}"
  --keep-going
  --rerun-incomplete
  --rerun-triggers mtime input
  --nolock
  --force-use-threads
  "${coeurs[@]}"
  "${options[@]}"
)
if [ "$informatif" = 1 ]; then
  exec "${commande[@]}"
fi


set +e
if [ "$verbeux" = 1 ]; then
  "${commande[@]}"
  statut=$?
else
  "${commande[@]}" 2>&1 | python3 "$racine/workflow/scripts/batch_console.py"
  statut=${PIPESTATUS[0]}
fi
set -e
# The summary says how the batch went and gives its exit status.
python3 "$racine/workflow/scripts/batch_summary.py" --input "$entree" --output "$sortie" --status "$statut"
