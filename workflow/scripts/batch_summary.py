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
from batch_tables import COMPLETE, ECHEC, NON_ANALYSEE, SANS_DENT, outcome_of_folder  # noqa: E402

# How a picture of the collection ended: as the tables and the report count
# it (batch_tables), or not yet, when the batch stopped before it or could
# not write its results this time.
INACHEVEE = "inachevée"        # no status.json, or one older than its picture

# The batch's exit statuses (docs/collections.md): every picture analysed;
# the batch ran to its end, but some picture failed or was not analysed;
# refused before anything ran (scripts/batch.sh); stopped before its end.
STATUT_TOUT_ANALYSE = 0
STATUT_ECHECS = 1
STATUT_REFUS = 2
STATUT_INACHEVE = 3


def leaf_outcome(dossier, image=None, entree=None, sortie=None):
    """How the leaf whose folder is `dossier` (in the output folder) ended.
    With its picture and the folders, a status.json that does not say how
    this picture, as it is now, was analysed counts as not finished."""
    if image is not None and not collection.leaf_is_current(
            dossier, image, entree, os.path.join(sortie, ".resolution")):
        return INACHEVEE
    etat = collection.read_status(dossier)
    if etat is None:
        return INACHEVEE
    return outcome_of_folder(dossier, etat["status"])


def count_outcomes(entree, sortie, statut=0):
    """Counter of outcomes over the pictures the workflow finds in `entree`.
    After a batch that ran to its end (statut 0, Snakemake's), each leaf is as
    Snakemake left it, up to date; after one that stopped, a leaf whose
    status.json is older than its picture, corrections or resolution was not
    written this time and counts as not finished."""
    images, ecartees = collection.split_pictures(collection.find_pictures(entree, sortie), entree)
    comptes = collections.Counter({COMPLETE: 0, SANS_DENT: 0, ECHEC: 0, NON_ANALYSEE: len(ecartees)})
    marque = os.path.join(sortie, ".resolution")
    for image in images:
        dossier = os.path.join(sortie, collection.leaf_folder(image))
        if collection.blocked_leaf(dossier, image, entree, marque):
            comptes[NON_ANALYSEE] += 1
        elif statut == 0:
            comptes[leaf_outcome(dossier)] += 1
        else:
            comptes[leaf_outcome(dossier, image, entree, sortie)] += 1
    return comptes


def batch_status(comptes, statut):
    """The batch's exit status from its counts and Snakemake's status."""
    if statut != 0 or comptes[INACHEVEE]:
        return STATUT_INACHEVE
    if comptes[ECHEC] or comptes[NON_ANALYSEE]:
        return STATUT_ECHECS
    return STATUT_TOUT_ANALYSE


def summary_lines(comptes, sortie, statut):
    total = sum(comptes.values())
    lignes = [
        f"Batch of {total} picture{'s' if total != 1 else ''}:",
        f"  {comptes[COMPLETE]} complete (teeth measured)",
        f"  {comptes[SANS_DENT]} without a measured tooth (why: the report's section \"aucune dent mesurée\")",
        f"  {comptes[ECHEC]} failed (status 1, 255 or a crash: see the report)",
        f"  {comptes[NON_ANALYSEE]} not analysed (why: the report; not a regular file, too large, a read-only leaf folder)",
    ]
    if comptes[INACHEVEE]:
        lignes.append(f"  {comptes[INACHEVEE]} not finished (run the batch again to finish them)")
    if statut == 0:
        lignes.append(f"Report: {os.path.join(sortie, 'report.html')}")
    else:
        lignes.append(f"The batch stopped before its end (Snakemake's status {statut}): see the messages above "
                      f"and {os.path.join(sortie, '.snakemake', 'log')}; run it again to finish it")
    return lignes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--status", type=int, default=0, help="Snakemake's exit status")
    args = parser.parse_args()
    sortie = os.path.abspath(args.output)
    comptes = count_outcomes(args.input, sortie, args.status)
    print("\n".join(summary_lines(comptes, sortie, args.status)), flush=True)
    sys.exit(batch_status(comptes, args.status))


if __name__ == "__main__":
    main()
