#!/usr/bin/env python3
"""Says how a batch went, once it has ended: how many leaves are complete,
how many were analysed without a measured tooth, failed or were not
analysed, and where the report is. scripts/batch.sh prints it last, so that
the terminal ends with it however Snakemake ended."""

import argparse
import collections
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection  # noqa: E402
from batch_tables import COMPLETE, ECHEC, NON_ANALYSEE, SANS_DENT, outcome_of  # noqa: E402

# How a picture of the collection ended: as the tables and the report count
# it (batch_tables), or not yet, when the batch stopped before it.
INACHEVEE = "inachevée"        # no status.json


def leaf_outcome(dossier):
    """How the leaf whose folder is `dossier` (in the output folder) ended."""
    try:
        with open(os.path.join(dossier, "status.json"), encoding="utf-8") as f:
            statut = json.load(f)["status"]
    except (OSError, ValueError, KeyError):
        return INACHEVEE
    return outcome_of(statut, collection.LeafTable.read(os.path.join(dossier, collection.FILES["results"])))


def count_outcomes(entree, sortie):
    """Counter of outcomes over the pictures the workflow finds in `entree`."""
    images, ecartees = collection.split_pictures(collection.find_pictures(entree, sortie))
    comptes = collections.Counter({COMPLETE: 0, SANS_DENT: 0, ECHEC: 0, NON_ANALYSEE: len(ecartees)})
    for image in images:
        comptes[leaf_outcome(os.path.join(sortie, image))] += 1
    return comptes


def summary_lines(comptes, sortie, statut):
    total = sum(comptes.values())
    lignes = [
        f"Batch of {total} picture{'s' if total != 1 else ''}:",
        f"  {comptes[COMPLETE]} complete (teeth measured)",
        f"  {comptes[SANS_DENT]} without a measured tooth (why: the report's section \"aucune dent mesurée\")",
        f"  {comptes[ECHEC]} failed (status 1, 255 or a crash: see the report)",
        f"  {comptes[NON_ANALYSEE]} not analysed (a name with {{...}}: rename the picture)",
    ]
    if comptes[INACHEVEE]:
        lignes.append(f"  {comptes[INACHEVEE]} not finished (run the batch again to finish them)")
    if statut == 0:
        lignes.append(f"Report: {os.path.join(sortie, 'report.html')}")
    else:
        lignes.append(f"The batch ended with status {statut} before its report was brought up to date: "
                      f"see the messages above and {os.path.join(sortie, '.snakemake', 'log')}")
    return lignes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--status", type=int, default=0, help="Snakemake's exit status")
    args = parser.parse_args()
    sortie = os.path.abspath(args.output)
    print("\n".join(summary_lines(count_outcomes(args.input, sortie), sortie, args.status)))


if __name__ == "__main__":
    main()
