#!/usr/bin/python3
"""What a batch prints and reads, without running one: the filter of
Snakemake's console output, the closing summary, the reason given for a leaf
without a measured tooth, the search for pictures, the scale of each leaf,
dilp.csv and the report's groups, on small fixtures."""

import csv
import io
import json
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_support as bs  # noqa: E402

sys.path.insert(0, os.path.join(bs.RACINE, "workflow", "scripts"))
import batch_console  # noqa: E402
import batch_report  # noqa: E402
import batch_summary  # noqa: E402
import batch_tables  # noqa: E402
import collection  # noqa: E402
import dilp_table  # noqa: E402

# Snakemake 7.21's console for one job done and one failed, abridged.
SNAKEMAKE = """\
Config file /x/workflow/config.yaml is extended by additional config specified via the command line.
not analysed: 'tube.jpg': pas un fichier ordinaire (tube, périphérique ou socket) : rien n'y est lu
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
            "not analysed: 'tube.jpg': pas un fichier ordinaire (tube, périphérique ou socket) : rien n'y est lu",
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
        dossier = os.path.join(self.sortie, collection.leaf_folder(image))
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
        # A name Snakemake cannot carry, run under an alias.
        self.leaf("nom {x}.jpg", "0", dents=1)
        # Never opened: not a regular file.
        os.mkfifo(os.path.join(self.entree, "tube.jpg"))
        bs.write_file(os.path.join(self.entree, "notes.txt"), b"")
        # An earlier batch's output inside the collection holds no leaves.
        self.leaf("ancien/a.jpg/drawing4.jpg")
        bs.write_file(os.path.join(self.entree, "ancien", ".batch.lock"), b"")

        comptes = batch_summary.count_outcomes(self.entree, self.sortie)
        self.assertEqual(dict(comptes), {batch_tables.COMPLETE: 3, batch_tables.SANS_DENT: 1,
                                         batch_tables.ECHEC: 4, batch_tables.NON_ANALYSEE: 1,
                                         batch_summary.INACHEVEE: 1})
        self.assertEqual(batch_summary.summary_lines(comptes, self.sortie, 1), [
            "Batch of 10 pictures:",
            "  3 complete (teeth measured)",
            "  1 without a measured tooth (why: the report's section \"aucune dent mesurée\")",
            "  4 failed (status 1, 255 or a crash: see the report)",
            "  1 not analysed (why: the report; not a regular file, too large, a read-only leaf folder)",
            "  1 not finished (run the batch again to finish them)",
            f"The batch stopped before its end (Snakemake's status 1): see the messages above "
            f"and {self.sortie}/.snakemake/log; run it again to finish it",
        ])
        self.assertEqual(batch_summary.batch_status(comptes, 1), batch_summary.STATUT_INACHEVE)

    def test_a_finished_batch_names_its_report(self):
        self.leaf("a.jpg", "0", dents=1)
        comptes = batch_summary.count_outcomes(self.entree, self.sortie)
        self.assertEqual(batch_summary.summary_lines(comptes, self.sortie, 0), [
            "Batch of 1 picture:",
            "  1 complete (teeth measured)",
            "  0 without a measured tooth (why: the report's section \"aucune dent mesurée\")",
            "  0 failed (status 1, 255 or a crash: see the report)",
            "  0 not analysed (why: the report; not a regular file, too large, a read-only leaf folder)",
            f"Report: {self.sortie}/report.html",
        ])
        self.assertEqual(batch_summary.batch_status(comptes, 0), batch_summary.STATUT_TOUT_ANALYSE)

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


def tooth_line(numero, largeur, hauteur):
    """A tooth line of results.csv: its width and height (mm), then 8 fixed series."""
    cellules = [str(numero), largeur, hauteur, "1,00", "0,50", "55,00", "60,00", "120,00", "45,00", "10,00", "5,00"]
    return ";".join(cellules).encode() + b";"


def write_leaf(sortie, image, dents_json, dents=(), dpi=None, statut="0"):
    """A leaf's folder as a finished run leaves it: status.json, results.csv
    with the given tooth lines (None: no table), dents.json (None: none)."""
    dossier = os.path.join(sortie, image)
    etat = {"status": statut, "last_line": "pp", "width": 640, "height": 480, "dpi": dpi}
    bs.write_file(os.path.join(dossier, "status.json"), json.dumps(etat).encode())
    if dents is not None:
        lignes = [collection.TABLE_HEADER, *dents, b"", b"Moyenne;" + b"1,00;" * 10, b"Profondeur max :;1,85", b""]
        bs.write_file(os.path.join(dossier, "results.csv"), b"\r\n".join(lignes))
    if dents_json is not None:
        bs.write_file(os.path.join(dossier, "dents.json"), json.dumps(dents_json, ensure_ascii=False).encode())
    bs.write_file(os.path.join(dossier, "console.txt"), b"teeth found : 2\nsinuses found : 3\npp\n")
    return os.path.join(image, "status.json")


def margin(nombre, marge, interne, aire):
    """variables_marge as Zeridori writes it, from the four measured values."""
    return {"nombre_dents": nombre, "longueur_marge_mm": marge, "longueur_marge_interne_mm": interne,
            "aire_dents_mm2": aire, "aire_moyenne_dent_mm2": aire / nombre,
            "dents_par_cm": nombre / (interne / 10), "rapport_perimetres": marge / interne,
            "aire_par_perimetre_interne_mm2_par_cm": aire / (interne / 10)}


def new_teeth_file(dpi, source, variables):
    return {"complet": True, "largeur": 640, "hauteur": 480, "mesures": [],
            "resolution_dpi": dpi, "resolution_source": source, "variables_marge": variables}


class ScaleTest(unittest.TestCase):

    def test_warning_follows_the_scale_measured(self):
        # (picture's density, resolution measured at, its source, warning)
        cas = [
            (None, 1200, "défaut", ""),
            ((1198.88, 1198.88), 1200, "défaut", ""),
            # A Zeridori that measures at 1200 dpi whatever the picture says.
            ((600, 600), 1200, "défaut", "scan à 600 dpi et non 1200 : longueurs à multiplier par 2"),
            ((600, 1200), 1200, "défaut", "scan à 600x1200 dpi et non 1200 : longueurs fausses"),
            # Measured at the picture's own density: nothing to say.
            ((600, 600), 600, "fichier", ""),
            # A typed value that is not the picture's.
            ((600, 600), 300, "option", "scan à 600 dpi et non 300 : longueurs à multiplier par 0,50"),
            ((600, 600), 600, "option", ""),
            (None, 300, "option", ""),
            # No density in the file: 1200 dpi taken, flagged.
            (None, 1200, "absente du fichier", "résolution absente du fichier : longueurs calculées à 1200 dpi"),
        ]
        for dpi, mesure, source, attendu in cas:
            with self.subTest(dpi=dpi, mesure=mesure, source=source):
                self.assertEqual(collection.resolution_warning(dpi, mesure, source), attendu)

    def test_resolution_of_the_configuration(self):
        for valeur, attendu in ((None, None), ("", None), ("fichier", "fichier"), (600, "600"),
                                ("600", "600"), (299.5, "299.5"), ("299,5", "299.5")):
            with self.subTest(valeur=valeur):
                self.assertEqual(collection.resolution_option(valeur), attendu)
        for valeur in (0, -300, "abc", "Fichier", float("nan")):
            with self.subTest(valeur=valeur):
                with self.assertRaisesRegex(ValueError, "neither fichier nor a number"):
                    collection.resolution_option(valeur)

    def test_a_changed_resolution_is_recorded_and_the_same_one_is_not(self):
        with tempfile.TemporaryDirectory() as t:
            chemin = os.path.join(t, ".resolution")
            collection.record_resolution(chemin, "fichier")
            os.utime(chemin, (1, 1))
            collection.record_resolution(chemin, "fichier")
            self.assertEqual(os.stat(chemin).st_mtime, 1)
            collection.record_resolution(chemin, "600")
            self.assertGreater(os.stat(chemin).st_mtime, 1)
            self.assertEqual(bs.read_bytes(chemin), b"600\n")
            collection.record_resolution(chemin, None)
            self.assertEqual(bs.read_bytes(chemin), b"\n")


class CollectionFixture(unittest.TestCase):
    """An input folder and the output folder of a batch that ran on it."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.entree = os.path.join(self.tmp.name, "flore")
        self.sortie = os.path.join(self.tmp.name, "sortie")
        os.makedirs(self.entree)
        self.ancien = os.getcwd()
        os.makedirs(self.sortie)
        os.chdir(self.sortie)
        self.addCleanup(os.chdir, self.ancien)
        self.addCleanup(self.tmp.cleanup)

    def write_tables(self, etats):
        batch_tables.write_tables(etats, [], "teeth.csv", "leaves.csv", "dilp.csv", self.entree)
        _, feuilles = bs.leaves_by_picture("leaves.csv")
        return feuilles


class TablesTest(CollectionFixture):

    def test_scale_and_margin_variables_of_each_leaf(self):
        etats = [
            write_leaf(".", "site A/a.jpg", new_teeth_file(600, "fichier", margin(4, 30.0, 25.0, 6.0)),
                       [tooth_line(1, "3,06", "1,70"), tooth_line(2, "2,00", "1,00")], dpi=[600, 600]),
            write_leaf(".", "b.jpg", new_teeth_file(1200, "absente du fichier", None), []),
            # A run of a Zeridori that knew only 1200 dpi and no margin variables.
            write_leaf(".", "c.jpg", {"complet": True, "mesures": []}, [tooth_line(1, "1,50", "0,80")],
                       dpi=[600, 600]),
            # Failed before measuring anything: no scale, no warning.
            write_leaf(".", "d.jpg", None, None, dpi=[600, 600], statut="1"),
        ]
        feuilles = self.write_tables(etats)
        titres = [t for _, t, _ in collection.MARGIN_VARIABLES]
        a = feuilles["site A/a.jpg"]
        self.assertEqual((a["résolution (dpi)"], a["résolution de mesure (dpi)"], a["source de la résolution"],
                          a["Avertissement"]), ("600", "600", "fichier", ""))
        self.assertEqual([a[t] for t in titres], ["4", "30,000", "25,000", "6,000", "1,500", "1,600", "1,200", "2,400"])
        b = feuilles["b.jpg"]
        self.assertEqual((b["résolution de mesure (dpi)"], b["source de la résolution"], b["Avertissement"]),
                         ("1200", "absente du fichier", "résolution absente du fichier : longueurs calculées à 1200 dpi"))
        self.assertEqual([b[t] for t in titres], [""] * 8)
        c = feuilles["c.jpg"]
        self.assertEqual((c["résolution de mesure (dpi)"], c["source de la résolution"], c["Avertissement"]),
                         ("1200", "défaut", "scan à 600 dpi et non 1200 : longueurs à multiplier par 2"))
        d = feuilles["d.jpg"]
        self.assertEqual([d[t] for t in ["résolution de mesure (dpi)", "source de la résolution", "Avertissement"]
                          + titres], [""] * 11)
        # The older columns keep their places.
        entete = bs.read_table("leaves.csv")[0]
        self.assertEqual(entete[:23], batch_tables.LEAVES_HEADER[:23])
        self.assertEqual(entete[22], "Corrigée")

        # teeth.csv: each tooth line after its picture and the resolution it was measured at.
        lignes = bs.read_bytes("teeth.csv").split(b"\r\n")
        self.assertEqual(lignes[0], b'Image;"r\xc3\xa9solution de mesure (dpi)";' + collection.TABLE_HEADER)
        self.assertEqual(lignes[1:-1], [
            b'"c.jpg";1200;' + tooth_line(1, "1,50", "0,80"),
            b'"site A/a.jpg";600;' + tooth_line(1, "3,06", "1,70"),
            b'"site A/a.jpg";600;' + tooth_line(2, "2,00", "1,00"),
        ])
        self.assertEqual(lignes[-1], b"")


class DilpTest(CollectionFixture):

    def test_stretches_read_back_in_centimetres_in_columns_of_our_own(self):
        variables = {
            "site 1/morpho X/a.jpg": margin(5, 42.5, 37.25, 3.75),
            "site 1/b.jpg": margin(1, 8.0, 7.5, 0.5),
            "c.jpg": margin(12, 123.456, 101.0, 20.2),
        }
        etats = [write_leaf(".", p, new_teeth_file(600, "option", v), [tooth_line(1, "1,00", "1,00")])
                 for p, v in variables.items()]
        # No measured tooth: a line with an unknown margin state; a failed run: none.
        etats.append(write_leaf(".", "site 2/vide.jpg", new_teeth_file(1200, "fichier", None), []))
        etats.append(write_leaf(".", "site 2/rate.jpg", None, None, statut="255"))
        # c.jpg is named in specimens.csv (header, byte-order mark, spaces); the others are not.
        bs.write_file(os.path.join(self.entree, "specimens.csv"),
                      "\ufeffpicture;site;morphotype;specimen\r\nc.jpg; Mont Sainte-Odile ;Q. robur;MSO 12\r\n"
                      "absente.jpg;x;y;z\r\n".encode())
        self.write_tables(etats)

        with open("dilp.csv", encoding="utf-8", newline="") as f:
            texte = f.read()
        self.assertNotIn(";", texte)
        lignes = list(csv.DictReader(io.StringIO(texte)))
        self.assertEqual(list(lignes[0]), dilp_table.DILP_HEADER)
        self.assertEqual(dilp_table.DILP_HEADER[:11], [
            "site", "specimen_number", "morphotype", "margin", "feret", "blade_area", "raw_blade_perimeter",
            "internal_raw_blade_perimeter", "length_of_cut_perimeter", "no_of_primary_teeth",
            "no_of_subsidiary_teeth"])
        par_image = {l["picture"]: l for l in lignes}
        self.assertEqual(sorted(par_image), sorted([*variables, "site 2/vide.jpg"]))
        self.assertEqual([(l["site"], l["morphotype"], l["specimen_number"]) for l in lignes], [
            ("Mont Sainte-Odile", "Q. robur", "MSO 12"),
            ("site 1", "", "site 1/b.jpg"),
            ("site 1", "morpho X", "site 1/morpho X/a.jpg"),
            ("site 2", "", "site 2/vide.jpg"),
        ])
        for image, l in par_image.items():
            with self.subTest(picture=image):
                # A stretch is no whole blade: every whole-blade column empty.
                self.assertEqual([l[c] for c in dilp_table.WHOLE_BLADE_COLUMNS],
                                 [""] * len(dilp_table.WHOLE_BLADE_COLUMNS))
                self.assertEqual((l["measured_part"], l["whole_blade"], l["leaf"]), ("stretch", "FALSE", ""))
        for image, v in variables.items():
            with self.subTest(picture=image):
                l = par_image[image]
                self.assertEqual((l["margin"], l["no_tooth_found"], l["assumed_resolution"],
                                  l["doubtful_resolution"], l["resolution_dpi"], l["resolution_source"]),
                                 ("0", "FALSE", "FALSE", "FALSE", "600", "option"))
                self.assertEqual(int(l["stretch_teeth"]), v["nombre_dents"])
                # Not told apart by a single-stretch run: empty, not 0.
                self.assertEqual((l["stretch_primary_teeth"], l["stretch_subsidiary_teeth"]), ("", ""))
                # mm to cm, mm² to cm², mm²/cm to cm²/cm.
                for colonne, valeur in (
                        ("stretch_margin_length_cm", v["longueur_marge_mm"] / 10),
                        ("stretch_internal_margin_length_cm", v["longueur_marge_interne_mm"] / 10),
                        ("stretch_tooth_area_cm2", v["aire_dents_mm2"] / 100),
                        ("stretch_mean_tooth_area_cm2", v["aire_moyenne_dent_mm2"] / 100),
                        ("stretch_teeth_per_internal_cm", v["nombre_dents"] / (v["longueur_marge_interne_mm"] / 10)),
                        ("stretch_perimeter_ratio", v["longueur_marge_mm"] / v["longueur_marge_interne_mm"]),
                        ("stretch_tooth_area_per_internal_margin_cm2_per_cm",
                         (v["aire_dents_mm2"] / 100) / (v["longueur_marge_interne_mm"] / 10))):
                    self.assertAlmostEqual(float(l[colonne]), valeur, places=9, msg=colonne)
                    self.assertNotIn(",", l[colonne])
        self.assertEqual(par_image["c.jpg"]["stretch_margin_length_cm"], "12.3456")
        self.assertEqual(par_image["site 1/b.jpg"]["stretch_tooth_area_cm2"], "0.005")
        # No tooth found: kept, margin state unknown (never a made-up 0), counts empty.
        vide = par_image["site 2/vide.jpg"]
        self.assertEqual((vide["margin"], vide["no_tooth_found"], vide["stretch_teeth"], vide["resolution_dpi"]),
                         ("", "TRUE", "", "1200"))

    def test_margin_state_of_a_stretch(self):
        # (teeth measured, marge_entiere in dents.json, margin)
        cas = [(3, None, "0"), (None, None, ""), (None, True, "1"), (None, False, "0"), (2, True, "0")]
        for dents, entiere, attendu in cas:
            with self.subTest(dents=dents, entiere=entiere):
                fichier = new_teeth_file(600, "fichier", margin(dents, 10.0, 8.0, 1.0) if dents else None)
                if entiere is not None:
                    fichier["marge_entiere"] = entiere
                variables = collection.margin_variables(fichier)
                ligne = dilp_table.stretch_row(fichier, variables, ("s", "m", "x"), "x.jpg", (600, 600))
                self.assertEqual(ligne["margin"], attendu)
                self.assertEqual(ligne["stretch_teeth"], str(dents) if dents else "")

    def test_unsure_scales_follow_the_configuration(self):
        # (resolution, source, picture's density, assumed, doubtful)
        cas = [
            (1200, "absente du fichier", None, True, False),
            (1200, "défaut", None, True, False),
            # --resolution 1200 typed for a 600-dpi scan: its lengths are not at its scale.
            (1200, "option", (600, 600), False, True),
            (600, "fichier", (600, 600), False, False),
            (300, "option", None, False, False),
        ]
        variables = margin(4, 30.0, 25.0, 6.0)
        for dpi, source, densite, suppose, douteux in cas:
            for politique in dilp_table.UNSURE_SCALE_POLICIES:
                with self.subTest(source=source, densite=densite, politique=politique):
                    ligne = dilp_table.stretch_row(new_teeth_file(dpi, source, variables), variables,
                                                   ("s", "m", "x"), "x.jpg", densite, politique)
                    incertaine = suppose or douteux
                    if incertaine and politique == dilp_table.LEAVE_OUT:
                        self.assertIsNone(ligne)
                        continue
                    self.assertEqual((ligne["assumed_resolution"], ligne["doubtful_resolution"]),
                                     (dilp_table.logical(suppose), dilp_table.logical(douteux)))
                    self.assertEqual(ligne["margin"], "0")
                    longueurs = incertaine and politique == dilp_table.MARGIN_ONLY
                    self.assertEqual(ligne["stretch_margin_length_cm"], "" if longueurs else "3")
        self.assertEqual(dilp_table.unsure_scale_policy(None), "leave_out")
        self.assertEqual(dilp_table.unsure_scale_policy(" keep "), "keep")
        with self.assertRaisesRegex(ValueError, "none of leave_out, margin_only, keep"):
            dilp_table.unsure_scale_policy("oui")

    def test_the_configuration_reaches_dilp_csv(self):
        etats = [write_leaf(".", "a.jpg", new_teeth_file(1200, "absente du fichier", margin(2, 9.0, 8.0, 1.0)),
                            [tooth_line(1, "1,00", "1,00")]),
                 write_leaf(".", "b.jpg", new_teeth_file(600, "fichier", margin(2, 9.0, 8.0, 1.0)),
                            [tooth_line(1, "1,00", "1,00")], dpi=[600, 600])]
        for politique, attendues in ((None, ["b.jpg"]), ("keep", ["a.jpg", "b.jpg"])):
            with self.subTest(politique=politique):
                batch_tables.write_tables(etats, [], "teeth.csv", "leaves.csv", "dilp.csv", self.entree,
                                          politique)
                with open("dilp.csv", encoding="utf-8", newline="") as f:
                    self.assertEqual([l["picture"] for l in csv.DictReader(f)], attendues)

    def test_folders_name_site_and_morphotype_when_specimens_are_silent(self):
        fiches = collection.read_specimens(self.entree)
        self.assertEqual(fiches, {})
        cas = [("a.jpg", ("flore", "", "a.jpg")),
               ("s/a.jpg", ("s", "", "s/a.jpg")),
               ("s/m/a.jpg", ("s", "m", "s/m/a.jpg")),
               ("s/m/n/a.jpg", ("s", "m", "s/m/n/a.jpg"))]
        for image, attendu in cas:
            with self.subTest(picture=image):
                self.assertEqual(collection.specimen_of(image, fiches, "flore"), attendu)
        # A line that leaves a cell empty keeps the folder's value there.
        bs.write_file(os.path.join(self.entree, "specimens.csv"), b"s/m/a.jpg;;M2;\n")
        fiches = collection.read_specimens(self.entree)
        self.assertEqual(collection.specimen_of("s/m/a.jpg", fiches, "flore"), ("s", "M2", "s/m/a.jpg"))


class GroupsTest(CollectionFixture):

    def test_report_groups_leaves_by_site(self):
        etats = [
            write_leaf(".", "nord/a.jpg", new_teeth_file(1200, "fichier", margin(2, 20.0, 16.0, 4.0)),
                       [tooth_line(1, "3,00", "1,00"), tooth_line(2, "5,00", "2,00")], dpi=[1200, 1200]),
            write_leaf(".", "nord/b.jpg", new_teeth_file(600, "fichier", margin(4, 40.0, 32.0, 2.0)),
                       [tooth_line(1, "1,00", "3,00")], dpi=[600, 600]),
            # Measured at 1200 dpi on a 600-dpi picture: its lengths stay out of the means.
            write_leaf(".", "nord/c.jpg", new_teeth_file(1200, "défaut", margin(3, 99.0, 99.0, 99.0)),
                       [tooth_line(1, "99,00", "99,00")], dpi=[600, 600]),
            write_leaf(".", "sud/d.jpg", new_teeth_file(1200, "absente du fichier", None), []),
            write_leaf(".", "sud/e.jpg", None, None, statut="1"),
        ]
        batch_report.write_report(etats, [("sud/tube.jpg", "pas un fichier ordinaire")], "report.html", self.entree)
        with open("report.html", encoding="utf-8") as f:
            page = f.read()
        groupes = bs.GroupRows(page)
        self.assertEqual(sorted(groupes.lignes), ["nord", "sud"])
        self.assertEqual(groupes.figures, ["nord", "sud"])
        self.assertEqual([groupes.lignes[g][0] for g in ("nord", "sud")], ["nord", "sud"])
        nord, sud = groupes.lignes["nord"][1:], groupes.lignes["sud"][1:]
        # leaves, complete, teeth measured; then the ten series' means.
        self.assertEqual(nord[:3], ["3", "3", "4"])
        self.assertEqual(nord[3:5], ["3,00", "2,00"])  # c.jpg's 99 mm left out
        self.assertEqual(nord[5:13], ["1,00", "0,50", "55,00", "60,00", "120,00", "45,00", "10,00", "5,00"])
        # Margin variables: every leaf counts for its teeth and perimeter ratio (c.jpg: 1),
        # only the leaves at their scale for the others.
        self.assertEqual(nord[13:], ["3,000", "30,000", "24,000", "3,000", "1,250", "1,250", "1,167", "1,562"])
        self.assertEqual(sud[:3], ["3", "0", "0"])
        self.assertEqual(sud[3:], [""] * 18)
        # The scale used, and the leaves whose scale is unknown or wrong.
        echelle = page[page.index('id="titre-echelle"'):page.index("<h2>Feuilles")]
        self.assertEqual(re.findall(r'<li class="echelle">([^<]*)</li>', echelle), [
            "1 feuille mesurée à 600 dpi (fichier)", "1 feuille mesurée à 1200 dpi (absente du fichier)",
            "1 feuille mesurée à 1200 dpi (défaut)", "1 feuille mesurée à 1200 dpi (fichier)"])
        self.assertEqual(re.findall(r'"chemin">([^<]*)</span> : <span class="avertissement">([^<]*)<', echelle), [
            ("nord/c.jpg", "scan à 600 dpi et non 1200 : longueurs à multiplier par 2"),
            ("sud/d.jpg", "résolution absente du fichier : longueurs calculées à 1200 dpi")])
        self.assertIn('<span id="nb-avertissements">2</span>', page)


class NonFiniteCellsTest(CollectionFixture):
    """A value that cannot be computed (an apical angle of a degenerate
    tooth) is written nan,00 by older runs: every table and the report leave
    the cell empty, as they leave an absent value."""

    def test_non_finite_cells_are_empty(self):
        # (cell as the leaf's table wrote it, whether it is left empty)
        cas = [("nan,00", True), ("-nan,00", True), ("NaN", True), ("inf,00", True), ("-inf,00", True),
               ("+inf", True), ("12,50", False), ("-3,00", False), ("0,00", False), ("", False)]
        for cellule, vide in cas:
            with self.subTest(cellule=cellule):
                ligne = b"1;2,00;" + cellule.encode() + b";4,00;"
                attendu = b"1;2,00;" + (b"" if vide else cellule.encode()) + b";4,00;"
                self.assertEqual(batch_tables.finite_cells(ligne), attendu)

        dents = [b"1;3,06;1,70;1,00;0,50;55,00;60,00;120,00;nan,00;10,00;5,00;",
                 b"2;2,00;1,00;1,00;0,50;55,00;60,00;120,00;-inf,00;10,00;5,00;"]
        etat = write_leaf(".", "a.jpg", new_teeth_file(1200, "défaut", margin(2, 20.0, 16.0, 4.0)), dents)
        lignes = bs.read_bytes(os.path.join("a.jpg", "results.csv")).split(b"\r\n")
        lignes[-3] = b"Moyenne;2,53;1,35;1,00;0,50;55,00;60,00;120,00;-nan,00;10,00;5,00;"
        lignes[-2] = b"Profondeur max :;nan,00"
        bs.write_file(os.path.join("a.jpg", "results.csv"), b"\r\n".join(lignes))
        feuilles = self.write_tables([etat])
        dents_lues = bs.read_table("teeth.csv")[1:]
        self.assertEqual([l[10] for l in dents_lues], ["", ""])
        self.assertEqual([l[3] for l in dents_lues], ["3,06", "2,00"])
        f = feuilles["a.jpg"]
        self.assertEqual(f["moyenne " + collection.SERIES_TITLES[7]], "")
        self.assertEqual(f["moyenne " + collection.SERIES_TITLES[0]], "2,53")
        self.assertEqual(f["profondeur max (mm)"], "")
        batch_report.write_report([etat], [], "report.html", self.entree)
        for page in ("report.html", os.path.join("a.jpg", batch_report.VUE)):
            with self.subTest(page=page):
                texte = bs.read_bytes(page).decode("utf-8").lower()
                self.assertNotIn("nan,", texte)
                self.assertNotIn("inf,", texte)
        self.assertNotIn(b"nan", bs.read_bytes("teeth.csv").lower())
        self.assertNotIn(b"nan", bs.read_bytes("leaves.csv").lower())


class MachineFailureTest(unittest.TestCase):
    """Which failures the next batch runs again: those of the machine, never
    those of the picture or its corrections."""

    def test_failures_of_the_machine(self):
        cas = [
            ("1", "Impossible d'écrire le fichier gray.bmp : plus de place sur le disque.", True),
            ("1", "Mémoire insuffisante : l'analyse s'arrête faute de mémoire.", True),
            ("1", "Mémoire insuffisante pour analyser cette image de 8000 x 6000 pixels", True),
            ("1", "Dossier occupé : une autre analyse est en cours dans ce dossier.", True),
            ("signal 9 (SIGKILL)", "segmentation 3/8", True),
            ("signal 24 (SIGXCPU)", "bb", True),
            ("signal 25 (SIGXFSZ)", "bb", True),
            ("signal 7 (SIGBUS)", "bb", True),
            ("255", "Cannot read the image: /in/a.jpg", False),
            ("255", "Image refusée : /in/a.jpg est incomplète (fichier tronqué).", False),
            ("1", "Aucune feuille ne se distingue du fond de l'image.", False),
            ("1", "Corrections refusées : /in/a.jpg.dents.json, pas du JSON", False),
            ("1", "Erreur interne : vector", False),
            ("signal 11 (SIGSEGV)", "ligne avant la panne", False),
            ("signal 6 (SIGABRT)", "bb", False),
            ("0", "pp", False),
            # A run whose Zeridori line says nothing, but whose console or
            # thumbnail could not be written.
            ("0", "pp", True, "console.txt : No space left on device"),
        ]
        for statut, ligne, machine, *panne in cas:
            with self.subTest(statut=statut, ligne=ligne):
                etat = {"status": statut, "last_line": ligne, **({"machine": panne[0]} if panne else {})}
                self.assertEqual(collection.machine_failure(etat), machine)


class MemoryRequestTest(unittest.TestCase):
    """The memory asked for a leaf counts the pixels Zeridori analyses, those
    of the picture resampled to 1200 dpi, judged from its header."""

    def test_request_follows_the_resampling(self):
        from PIL import Image
        memoire = collection.CONTRACT["memory"]
        base, octets, plancher = memoire["job_base_mb"], memoire["job_bytes_per_pixel"], memoire["job_floor_mb"]

        def demande(pixels):
            return max(plancher, base + -(-pixels * octets // 2**20))

        with tempfile.TemporaryDirectory() as t:
            # (density in the header, the batch's resolution, pixels analysed)
            cas = [
                (600, "fichier", 3200 * 2400),
                (600, None, 1600 * 1200),
                (1200, "fichier", 1600 * 1200),
                (None, "fichier", 1600 * 1200),
                (2400, "fichier", 800 * 600),
                (1200, "300", 6400 * 4800),
                ((600, 300), "fichier", 6400 * 4800),
            ]
            for i, (dpi, option, pixels) in enumerate(cas):
                with self.subTest(dpi=dpi, option=option):
                    chemin = os.path.join(t, f"{i}.png")
                    infos = {"dpi": dpi if isinstance(dpi, tuple) else (dpi, dpi)} if dpi else {}
                    Image.new("L", (1600, 1200)).save(chemin, **infos)
                    self.assertEqual(collection.memory_mb(chemin, octets, base, plancher, option), demande(pixels))
            # A 600-dpi leaf asks for more than the floor its header's size alone gives.
            self.assertGreater(demande(3200 * 2400), demande(1600 * 1200))
            # Never opened: a FIFO gets the floor at once.
            tube = os.path.join(t, "tube.jpg")
            os.mkfifo(tube)
            self.assertEqual(collection.memory_mb(tube, octets, base, plancher, "fichier"), plancher)


class HostileFilesTest(unittest.TestCase):
    """Only regular files are read, each within its bound; a name the
    workflow cannot carry gets an alias and keeps its own name in the tables."""

    def test_what_is_never_read(self):
        with tempfile.TemporaryDirectory() as t:
            bs.write_file(os.path.join(t, "a.jpg"), b"x")
            bs.write_file(os.path.join(t, "b.jpg"), b"x")
            os.mkfifo(os.path.join(t, "tube.jpg"))
            os.symlink("/dev/zero", os.path.join(t, "zero.jpg"))
            os.symlink(os.path.join(t, "absent"), os.path.join(t, "perdu.jpg"))
            os.mkfifo(os.path.join(t, "b.jpg.dents.json"))
            images, ecartees = collection.split_pictures(collection.find_pictures(t), t)
            self.assertEqual(images, ["a.jpg"])
            raisons = dict(ecartees)
            self.assertEqual(sorted(raisons), ["b.jpg", "perdu.jpg", "tube.jpg", "zero.jpg"])
            self.assertIn("pas un fichier ordinaire", raisons["tube.jpg"])
            self.assertIn("pas un fichier ordinaire", raisons["zero.jpg"])
            self.assertTrue(raisons["b.jpg"].startswith("fichier de corrections b.jpg.dents.json : pas un fichier"))
            self.assertTrue(raisons["perdu.jpg"].startswith("fichier inaccessible"))
            # Reading them never waits: refused at once, on the opened file.
            for nom in ("tube.jpg", "zero.jpg"):
                with self.subTest(nom=nom):
                    with self.assertRaises(collection.NotReadable):
                        collection.read_regular(os.path.join(t, nom), 1 << 20)
                    self.assertEqual(collection.read_header(os.path.join(t, nom)), (None, None, None))
            with self.assertRaisesRegex(collection.NotReadable, "plus de 0 Mio"):
                collection.read_regular(os.path.join(t, "a.jpg"), 0)
            # specimens.csv as a FIFO: no sites from it, and no wait.
            os.mkfifo(os.path.join(t, collection.SPECIMENS))
            self.assertEqual(collection.read_specimens(t), {})

    def test_written_files_never_go_through_a_link(self):
        with tempfile.TemporaryDirectory() as t:
            victime = os.path.join(t, "victime")
            bs.write_file(victime, b"intact")
            chemin = os.path.join(t, "leaves.csv")
            os.symlink(victime, chemin + ".tmp")
            collection.write_atomically(chemin, b"table")
            self.assertEqual(bs.read_bytes(victime), b"intact")
            self.assertEqual(bs.read_bytes(chemin), b"table")
            self.assertFalse(os.path.lexists(chemin + ".tmp"))

    def test_names_the_workflow_cannot_carry(self):
        # (name, carried by Snakemake, as the tables show it)
        cas = [
            ("lot 1/feuille.jpg", True, "lot 1/feuille.jpg"),
            ("-moins.jpg", True, "-moins.jpg"),
            ("été/à.JPG", True, "été/à.JPG"),
            ("nouvelle\nligne.jpg", False, "nouvelle\nligne.jpg"),
            ("tab\tulation.png", False, "tab\tulation.png"),
            (os.fsdecode(b"caf\xe9.jpg"), False, "caf\\xe9.jpg"),
            ("accolades {x}.jpg", False, "accolades {x}.jpg"),
        ]
        alias = set()
        for nom, porte, affiche in cas:
            with self.subTest(nom=nom):
                self.assertEqual(collection.is_carried(nom), porte)
                self.assertEqual(collection.display_name(nom), affiche)
                dossier = collection.leaf_folder(nom)
                if porte:
                    self.assertEqual(dossier, nom)
                else:
                    self.assertRegex(dossier, r"^\.alias/[0-9a-f]{20}\.(jpg|png)$")
                    self.assertTrue(collection.is_carried(dossier))
                    alias.add(dossier)
        self.assertEqual(len(alias), 4)


class ReportNumbersTest(unittest.TestCase):
    """The numbers over a leaf's drawing in the report: none covers another
    where tips are close, each ring stays on its tip."""

    def test_close_tips_get_numbers_apart(self):
        class Feuille:
            boite = None  # a stretch's picture, not a leaf cut from a scan
            dents_json = {"complet": True, "largeur": 1000, "hauteur": 500,
                          "mesures": [{"ligne": k, "dent": {"x": 400 + 4 * k, "y": 300}} for k in range(1, 6)]
                          + [{"ligne": 6, "dent": {"x": 900, "y": 300}}]}
        svg = batch_report.teeth_overlay(Feuille(), 250)
        textes = [(float(x), float(y)) for x, y in re.findall(r'<text x="([\d.]+)" y="([\d.]+)"', svg)]
        cercles = [(float(x), float(y)) for x, y in re.findall(r'<circle cx="([\d.]+)" cy="([\d.]+)"', svg)]
        self.assertEqual(cercles, [(400 + 4 * k, 300) for k in range(1, 6)] + [(900, 300)])
        police = batch_report.TAILLE_NUMERO_PX * 1000 / 250
        # A lone tip, and the first of the close ones, have theirs just below.
        self.assertEqual(textes[0], (404, 300 + police * 1.2))
        self.assertEqual(textes[5], (900, 300 + police * 1.2))
        # The others are put aside, each tied to its tip by a line.
        self.assertEqual(svg.count("<line"), 4)
        places = []
        for m in Feuille.dents_json["mesures"]:
            x, y, boite = batch_report.number_place(m["dent"]["x"], m["dent"]["y"], str(m["ligne"]), police, places)
            places.append(boite)
        for i, a in enumerate(places):
            for b in places[i + 1:]:
                self.assertFalse(a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3], (a, b))


if __name__ == "__main__":
    unittest.main(verbosity=2)
