#!/usr/bin/python3
"""What a batch prints and reads, without running one: the filter of
Snakemake's console output, the closing summary, the reason given for a leaf
without a measured tooth and the search for pictures, on small fixtures."""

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
import batch_tables  # noqa: E402
import collection  # noqa: E402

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
        self.assertEqual(dict(comptes), {batch_tables.COMPLETE: 2, batch_tables.SANS_DENT: 1,
                                         batch_tables.ECHEC: 4, batch_tables.NON_ANALYSEE: 1,
                                         batch_summary.INACHEVEE: 1})
        self.assertEqual(batch_summary.summary_lines(comptes, self.sortie, 1), [
            "Batch of 9 pictures:",
            "  2 complete (teeth measured)",
            "  1 without a measured tooth (why: the report's section \"aucune dent mesurée\")",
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
            "  0 without a measured tooth (why: the report's section \"aucune dent mesurée\")",
            "  0 failed (status 1, 255 or a crash: see the report)",
            "  0 not analysed (a name with {...}: rename the picture)",
            f"Report: {self.sortie}/report.html",
        ])

    def test_a_damaged_status_counts_as_not_finished(self):
        for contenu in (b"", b"{", b'{"width": 3}'):
            with self.subTest(status_json=contenu):
                bs.write_file(os.path.join(self.sortie, "a.jpg", "status.json"), contenu)
                self.assertEqual(batch_summary.leaf_outcome(os.path.join(self.sortie, "a.jpg")), "inachevée")


class NoToothReasonTest(unittest.TestCase):
    """The line that says why a run that ended well measured no tooth; the
    run itself ends with "pp", which says nothing."""

    # Abridged consoles of such runs (a real scan's, a picture cut short).
    VIDE = ["opencv version : 4.6", "rr",
            "Liste de dents ou de sinus vide : la marge est comptée comme commençant par une dent",
            "commence par sinus : 0", "sinuses found : 0", "teeth found : 0", "yyyy",
            "aucune dent mesurable : liste des dents ou des sinus vide", "pp"]

    def test_reason_lines(self):
        cas = [
            ("empty lists", self.VIDE, "aucune dent mesurable : liste des dents ou des sinus vide"),
            # The earliest stage that gave up is the cause.
            ("smoothed margin too short",
             ["ff", "Marge lissée de moins de 2 points : aucune dent cherchée"] + self.VIDE,
             "Marge lissée de moins de 2 points : aucune dent cherchée"),
            # A picture decoded in part explains everything after it.
            ("picture cut short", ["opencv version : 4.6", "Premature end of JPEG file", "aa"] + self.VIDE,
             "Premature end of JPEG file"),
            ("corrupt data", ["Corrupt JPEG data: 12 extraneous bytes before marker 0xd9"] + self.VIDE,
             "Corrupt JPEG data: 12 extraneous bytes before marker 0xd9"),
            # A PNG's warning about its colour profile is no reason.
            ("harmless warning", ["libpng warning: iCCP: known incorrect sRGB profile"] + self.VIDE,
             "aucune dent mesurable : liste des dents ou des sinus vide"),
            # Teeth and sinuses found, none between two sinuses: the counts.
            ("no tooth between two sinuses",
             ["commence par sinus : 0", "sinuses found : 1", "teeth found : 2", "yyyy", "pp"],
             "sinuses found : 1 ; teeth found : 2"),
            ("nothing said", ["aa", "pp"], "pp"),
            ("empty console", [], ""),
        ]
        for nom, lignes, raison in cas:
            with self.subTest(nom):
                self.assertEqual(batch_tables.no_tooth_reason(lignes), raison)

    def test_leaf_without_a_tooth_row(self):
        with tempfile.TemporaryDirectory() as t:
            dossier = os.path.join(t, "lot", "a.jpg")
            lignes = [collection.TABLE_HEADER, b"", b"Moyenne;-nan;-nan;", b"Profondeur max :;0,00", b""]
            bs.write_file(os.path.join(dossier, "results.csv"), b"\r\n".join(lignes))
            bs.write_file(os.path.join(dossier, "console.txt"), "\n".join(self.VIDE).encode() + b"\n")
            etat = {"status": "0", "last_line": "pp", "width": 640, "height": 480, "dpi": None}
            bs.write_file(os.path.join(dossier, "status.json"), json.dumps(etat).encode())
            ancien = os.getcwd()
            os.chdir(t)
            try:
                cellules = batch_tables.Leaf("lot/a.jpg/status.json").row_cells()
            finally:
                os.chdir(ancien)
        self.assertEqual(cellules["Résultat"], batch_tables.SANS_DENT)
        self.assertEqual(cellules["Raison"], "aucune dent mesurable : liste des dents ou des sinus vide")
        self.assertEqual((cellules["dents trouvées"], cellules["dents mesurées"]), ("0", "0"))
        self.assertEqual(cellules["Corrigée"], "non")


class SidecarTest(unittest.TestCase):

    def test_corrections_files_are_no_pictures(self):
        with tempfile.TemporaryDirectory() as t:
            for nom in ("feuille 12.jpg", "feuille 12.jpg.dents.json", "lot/b.TIF", "lot/b.TIF.dents.json",
                        "seul.png.dents.json"):
                bs.write_file(os.path.join(t, nom), b"")
            self.assertEqual(collection.find_pictures(t), ["feuille 12.jpg", "lot/b.TIF"])
            cas = [("feuille 12.jpg", os.path.join(t, "feuille 12.jpg.dents.json")),
                   ("lot/b.TIF", os.path.join(t, "lot/b.TIF.dents.json")),
                   ("seul.png", os.path.join(t, "seul.png.dents.json")),
                   ("autre.jpg", None)]
            for image, attendu in cas:
                with self.subTest(image=image):
                    self.assertEqual(collection.sidecar_of(os.path.join(t, image)), attendu)


if __name__ == "__main__":
    unittest.main(verbosity=2)
