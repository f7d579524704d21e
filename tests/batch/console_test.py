#!/usr/bin/python3
"""What a batch prints, without running one: the filter of Snakemake's
console output and the closing summary, on small fixtures."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_support as bs  # noqa: E402

sys.path.insert(0, os.path.join(bs.RACINE, "workflow", "scripts"))
import batch_console  # noqa: E402
import batch_summary  # noqa: E402

# Snakemake 7.21's console for one job done and one failed, abridged.
SNAKEMAKE = """\
Config file /x/workflow/config.yaml is extended by additional config specified via the command line.
not analysed, rename it (Snakemake reads {...} as a wildcard): b {x}.jpg
Building DAG of jobs...
Using shell: /usr/bin/bash
Provided cores: 2
Rules claiming more threads will be scaled down.
Job stats:
job              count    min threads    max threads
-------------  -------  -------------  -------------
analyse_leaf         2              1              1
total                2              1              1

Select jobs to execute...

[Tue Dec 15 15:50:11 2026]
rule analyse_leaf:
    input: /in/a.jpg
    output: a.jpg/status.json
    jobid: 2
    wildcards: image=a.jpg
    resources: tmpdir=/tmp, mem_mb=500, mem_mib=477

Submitted job 2 with external jobid '17'.
[Tue Dec  1 15:50:12 2026]
Finished job 2.
1 of 3 steps (33%) done
[Tue Dec 15 15:50:13 2026]
Error in rule analyse_leaf:
    jobid: 1
    output: c.jpg/status.json

Shutting down, this might take some time.
Exiting because a job execution failed. Look above for error message
Complete log: .snakemake/log/2026-12-15T155011.433867.snakemake.log
"""


class FilterTest(unittest.TestCase):

    def test_keeps_progress_warnings_and_errors_only(self):
        self.assertEqual(list(batch_console.kept_lines(SNAKEMAKE.splitlines(keepends=True))), [
            "not analysed, rename it (Snakemake reads {...} as a wildcard): b {x}.jpg",
            "1 of 3 steps (33%) done",
            "Error in rule analyse_leaf:",
            "    jobid: 1",
            "    output: c.jpg/status.json",
            "Shutting down, this might take some time.",
            "Exiting because a job execution failed. Look above for error message",
        ])

    def test_terminal_redraws_the_count_on_one_line(self):
        class Flux(list):
            def write(self, texte):
                self.append(texte)

            def flush(self):
                pass

        for terminal, attendu in (
                (True, "\r\033[K1 of 2 steps (50%) done\r\033[K2 of 2 steps (100%) done\nfin\n"),
                (False, "1 of 2 steps (50%) done\n2 of 2 steps (100%) done\nfin\n")):
            with self.subTest(terminal=terminal):
                flux = Flux()
                console = batch_console.Console(flux, terminal)
                for ligne in ("1 of 2 steps (50%) done", "2 of 2 steps (100%) done", "fin"):
                    console.write(ligne)
                console.close()
                self.assertEqual("".join(flux), attendu)


class SummaryTest(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.entree = os.path.join(self.tmp.name, "entree")
        self.sortie = os.path.join(self.tmp.name, "sortie")
        self.entete = batch_summary.collection.TABLE_HEADER

    def tearDown(self):
        self.tmp.cleanup()

    def leaf(self, image, statut=None, dents=None):
        """A picture of the collection and, when statut is given, its leaf as a run left it."""
        bs.write_file(os.path.join(self.entree, image), b"")
        if statut is None:
            return
        dossier = os.path.join(self.sortie, image)
        bs.write_file(os.path.join(dossier, "status.json"), json.dumps({"status": statut}).encode())
        if dents is not None:
            lignes = [self.entete] + [b"%d;3,06;1,70;" % (i + 1) for i in range(dents)]
            bs.write_file(os.path.join(dossier, "results.csv"),
                          b"\r\n".join(lignes) + b"\r\n\r\nMinimum;\r\nProfondeur max :;1,85\r\n")

    def test_counts_each_outcome(self):
        self.leaf("complete.jpg", "0", dents=3)
        self.leaf("lot/complete.png", "0", dents=1)
        self.leaf("sans-dent.jpg", "0", dents=0)
        self.leaf("sans-table.jpg", "0")  # status 0 without a table: failed, as the report says
        self.leaf("marge.jpg", "1")
        self.leaf("illisible.jpg", "255")
        self.leaf("plantage.jpg", "signal 11 (SIGSEGV)", dents=2)
        self.leaf("pas-encore.jpg")
        self.leaf("nom {x}.jpg")
        bs.write_file(os.path.join(self.entree, "notes.txt"), b"")
        # An earlier batch's output inside the collection holds no leaves.
        self.leaf("ancien/a.jpg/drawing4.jpg")
        bs.write_file(os.path.join(self.entree, "ancien", ".batch.lock"), b"")

        comptes = batch_summary.count_outcomes(self.entree, self.sortie)
        self.assertEqual(dict(comptes), {"complete": 2, "sans dent": 1, "échec": 4, "non analysée": 1,
                                         "inachevée": 1})
        self.assertEqual(batch_summary.summary_lines(comptes, self.sortie, 1), [
            "Batch of 9 pictures:",
            "  2 complete (teeth measured)",
            "  1 without a measured tooth (the last line of their console.txt says why)",
            "  4 failed (status 1, 255 or a crash: see the report)",
            "  1 not analysed (a name with {...}: rename the picture)",
            "  1 not finished (run the batch again to finish them)",
            f"The batch ended with status 1 before its report was brought up to date: "
            f"see the messages above and {self.sortie}/.snakemake/log",
        ])

    def test_a_finished_batch_names_its_report(self):
        self.leaf("a.jpg", "0", dents=1)
        comptes = batch_summary.count_outcomes(self.entree, self.sortie)
        self.assertEqual(batch_summary.summary_lines(comptes, self.sortie, 0), [
            "Batch of 1 picture:",
            "  1 complete (teeth measured)",
            "  0 without a measured tooth (the last line of their console.txt says why)",
            "  0 failed (status 1, 255 or a crash: see the report)",
            "  0 not analysed (a name with {...}: rename the picture)",
            f"Report: {self.sortie}/report.html",
        ])

    def test_a_damaged_status_counts_as_not_finished(self):
        for contenu in (b"", b"{", b'{"width": 3}'):
            with self.subTest(status_json=contenu):
                bs.write_file(os.path.join(self.sortie, "a.jpg", "status.json"), contenu)
                self.assertEqual(batch_summary.leaf_outcome(os.path.join(self.sortie, "a.jpg")), "inachevée")


if __name__ == "__main__":
    unittest.main(verbosity=2)
