#!/usr/bin/env python3
"""Filters Snakemake's console output for scripts/batch.sh: the blocks it
prints for every job, its timestamps and its scheduling chatter are left
out; its count of finished steps, warnings, errors and anything else it says
pass through. On a terminal the count is redrawn on one line.

Snakemake's own --quiet would also silence the count of steps, hence a
filter; whatever it does not know passes, so a message of another Snakemake
version is shown rather than lost."""

import re
import signal
import sys

# Single lines of no use to someone waiting for a batch.
BRUIT = re.compile(
    r"(Building DAG of jobs\.\.\."
    r"|Using shell: .*"
    r"|Provided (cores|cluster nodes|resources): .*"
    r"|Rules claiming more threads will be scaled down\."
    r"|Select jobs to execute\.\.\."
    r"|Config file .* is extended by additional config specified via the command line\."
    r"|Complete log: .*"
    r"|\[\w{3} \w{3} +\d+ \d\d:\d\d:\d\d \d{4}\]"
    r"|Finished job \d+\."
    r"|Submitted job \d+ with external jobid .*"
    r"|)$")
# Blocks that run to the next empty line: a job's description, the table of jobs.
DEBUT_BLOC = re.compile(r"(local)?(rule|checkpoint) \w+:$|Job stats:$")
PROGRES = re.compile(r"\d+ of \d+ steps \(.*\) done$")


class Console:
    """Writes the lines kept; on a terminal, each count of steps replaces the last."""

    def __init__(self, flux, terminal):
        self.flux = flux
        self.terminal = terminal
        self.progres_affiche = False

    def write(self, ligne):
        if self.terminal and PROGRES.match(ligne):
            self.flux.write("\r\033[K" + ligne)
            self.progres_affiche = True
        else:
            if self.progres_affiche:
                self.flux.write("\n")
                self.progres_affiche = False
            self.flux.write(ligne + "\n")
        self.flux.flush()

    def close(self):
        if self.progres_affiche:
            self.flux.write("\n")
            self.flux.flush()


def kept_lines(lignes):
    """The lines worth showing, in order."""
    dans_bloc = False
    for ligne in lignes:
        ligne = ligne.rstrip("\r\n")
        if dans_bloc:
            dans_bloc = ligne != ""
            continue
        if DEBUT_BLOC.match(ligne):
            dans_bloc = True
            continue
        if not BRUIT.match(ligne):
            yield ligne


def main():
    # Ctrl-C reaches the whole batch: Snakemake's last words about it must
    # still get through, so this filter ends only when its input does.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    entree = (octets.decode("utf-8", "replace") for octets in sys.stdin.buffer)
    console = Console(sys.stdout, sys.stdout.isatty())
    for ligne in kept_lines(entree):
        console.write(ligne)
    console.close()


if __name__ == "__main__":
    main()
