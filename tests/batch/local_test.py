#!/usr/bin/python3
"""scripts/batch.sh on a small collection, run on this machine's cores: each
leaf as a single Zeridori run gives it (with the corrections beside its
picture and the batch's resolution), the tables, dilp.csv, the report in a
real browser, and resuming after a deleted leaf, after a killed batch and
after corrections were edited."""

import csv
import html.parser
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_support as bs  # noqa: E402

sys.path.insert(0, os.path.join(bs.RACINE, "workflow", "scripts"))
import batch_tables  # noqa: E402
import collection  # noqa: E402
import dilp_table  # noqa: E402

ZERIDORI, LEAFGEN, ARGV = bs.parse_programs()

PICTURES = ["feuille-a.jpg", "lot 1/feuille.jpg", "lot 2/feuille.jpg", "lot 2/FEUILLE-B.TIF",
            "feuille-600dpi.jpg", "illisible.jpg", "sans-feuille.png", "plantage.jpg", "sans-dent.jpg",
            "tronquée.jpg", "en bas.jpg", "corrigée.jpg", "refusée.jpg", "refusée json.jpg"]
# Corrections files beside pictures: one tooth less than the detector finds
# on the same picture ("lot 1/feuille.jpg"), a point far from the margin,
# a file that is not JSON.
CORRECTIONS = ["corrigée.jpg", "refusée.jpg", "refusée json.jpg"]
ABSENCE = "aucune dent mesurable : liste des dents ou des sinus vide"
# A picture whose header gives no density, measured with `--resolution fichier`.
SANS_DENSITE = ("1200", "absente du fichier", "résolution absente du fichier : longueurs calculées à 1200 dpi")
# The columns leaves.csv gained after `Corrigée`.
NEW_COLUMNS = ["résolution de mesure (dpi)", "source de la résolution", "dents de la marge",
               "longueur de marge (mm)", "longueur de marge interne (mm)", "aire des dents (mm²)",
               "aire moyenne d'une dent (mm²)", "dents par cm de marge interne", "rapport des périmètres",
               "aire des dents par cm de marge interne (mm²/cm)"]
MARGIN_MEMBERS = ["nombre_dents", "longueur_marge_mm", "longueur_marge_interne_mm", "aire_dents_mm2",
                  "aire_moyenne_dent_mm2", "dents_par_cm", "rapport_perimetres",
                  "aire_par_perimetre_interne_mm2_par_cm"]
# Snakemake takes "{x}" in a file name for a wildcard: listed, not analysed.
NOT_ANALYSED = "accolades {x}.jpg"


def journal_lines(chemin):
    if not os.path.exists(chemin):
        return []
    with open(chemin) as f:
        return [l.rstrip("\n") for l in f]


class BatchTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = bs.TempFolder("crenalyse-batch-")
        t = cls.tmp.chemin
        cls.entree = os.path.join(t, "entrée")
        cls.sortie = os.path.join(t, "sortie")
        bs.make_collection(LEAFGEN, cls.entree)
        shutil.copy(os.path.join(cls.entree, "feuille-a.jpg"), os.path.join(cls.entree, "plantage.jpg"))
        shutil.copy(os.path.join(cls.entree, "feuille-a.jpg"), os.path.join(cls.entree, NOT_ANALYSED))
        # A leaf whose one tooth is not measurable: status 0, no tooth line;
        # the same picture cut short, which Zeridori refuses (status 255).
        bs.leafgen(LEAFGEN, os.path.join(cls.entree, "sans-dent.jpg"), 9, 1)
        bs.write_file(os.path.join(cls.entree, "tronquée.jpg"),
                      bs.read_bytes(os.path.join(cls.entree, "sans-dent.jpg"))[:15000])
        # A leaf in the picture's lower part: Zeridori draws it half-turned.
        bs.leafgen(LEAFGEN, os.path.join(cls.entree, "en bas.jpg"), 3, 6, 640, 480, "--bottom")
        for p in CORRECTIONS:
            shutil.copy(os.path.join(cls.entree, "lot 1/feuille.jpg"), os.path.join(cls.entree, p))
        cls.journal = os.path.join(t, "journal.txt")
        cls.enveloppe = os.path.join(t, "zeridori-journal")
        bs.write_wrapper(cls.enveloppe, ZERIDORI, cls.journal)

        def single_run(p):
            image = os.path.join(cls.entree, p)
            return bs.SingleRun(ZERIDORI, image, os.path.join(t, "seul", p),
                                dents=collection.sidecar_of(image), options=bs.BATCH_OPTIONS)

        cls.references = {p: single_run(p) for p in PICTURES if p not in CORRECTIONS + ["plantage.jpg"]}
        cls.sidecars = {
            "corrigée.jpg": bs.corrections_without_a_tooth(cls.references["lot 1/feuille.jpg"].read("dents.json")),
            "refusée.jpg": json.dumps({"dents": [{"x": 5000, "y": 5000}], "sinus": []}).encode(),
            "refusée json.jpg": b"{ pas du JSON",
        }
        for p, contenu in cls.sidecars.items():
            bs.write_file(os.path.join(cls.entree, p + collection.SIDECAR_SUFFIX), contenu)
            cls.references[p] = single_run(p)
        cls.code, cls.console = bs.run_batch(cls.entree, cls.sortie, zeridori=cls.enveloppe, check=False)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.code, 0, self.console[-6000:])

    def test_every_picture_runs_once_in_its_own_folder(self):
        self.assertEqual(sorted(journal_lines(self.journal)),
                         sorted(os.path.join(self.entree, p) for p in PICTURES))
        self.assertIn("steps (100%) done", self.console)
        for autre in ["notes.txt", ".cache"] + [p + collection.SIDECAR_SUFFIX for p in CORRECTIONS]:
            self.assertFalse(os.path.exists(os.path.join(self.sortie, autre)), autre)

    def test_console_ends_with_a_summary(self):
        complets = sans_dent = 0
        for ref in self.references.values():
            if ref.code == 0 and ref.has("results.csv"):
                if bs.tooth_lines(ref.read("results.csv")):
                    complets += 1
                else:
                    sans_dent += 1
        self.assertGreaterEqual(sans_dent, 1, "no leaf without a measured tooth to count")
        echecs = len(PICTURES) - complets - sans_dent
        self.assertEqual(self.console.splitlines()[-6:], [
            f"Batch of {len(PICTURES) + 1} pictures:",
            f"  {complets} complete (teeth measured)",
            f"  {sans_dent} without a measured tooth (why: the report's section \"aucune dent mesurée\")",
            f"  {echecs} failed (status 1, 255 or a crash: see the report)",
            "  1 not analysed (a name with {...}: rename the picture)",
            "Report: " + os.path.join(os.path.realpath(self.sortie), "report.html"),
        ])
        # Snakemake's blocks and chatter are left out, the count of steps
        # stays, and the warning about a name comes once.
        for bruit in ("rule analyse_leaf:", "localrule all:", "Finished job", "Select jobs", "Job stats:"):
            self.assertNotIn(bruit, self.console)
        self.assertEqual(self.console.count("not analysed, rename it"), 1, self.console)

    def test_each_leaf_is_what_a_single_run_gives(self):
        for p, ref in self.references.items():
            with self.subTest(picture=p):
                dossier = os.path.join(self.sortie, p)
                fichiers = sorted(os.listdir(dossier))
                ajoutes = ["status.json", "dents.html"] + (["thumbnail.jpg"] if ref.has("drawing4.jpg") else [])
                self.assertEqual(fichiers, sorted(ref.fichiers + ajoutes))
                for nom in ref.fichiers:
                    if nom.endswith(".csv") or nom.endswith(".txt"):
                        self.assertEqual(bs.read_bytes(os.path.join(dossier, nom)), ref.read(nom), nom)
        # Same name, different sub-folders: two different leaves, kept apart.
        self.assertNotEqual(self.references["lot 1/feuille.jpg"].read("results.csv"),
                            self.references["lot 2/feuille.jpg"].read("results.csv"))

    def test_teeth_table_holds_every_tooth_line_of_every_leaf(self):
        attendu = ['Image;"résolution de mesure (dpi)";'.encode()
                   + self.references["feuille-a.jpg"].read("results.csv").split(b"\r\n")[0]]
        mesurees = 0
        for p in sorted(self.references):
            ref = self.references[p]
            if ref.has("results.csv"):
                lignes = bs.tooth_lines(ref.read("results.csv"))
                mesurees += bool(lignes)
                resolution = self.measured(p)[0].encode()
                attendu.extend(b'"' + p.encode() + b'";' + resolution + b";" + l for l in lignes)
        self.assertGreaterEqual(mesurees, 4, "too few leaves with measured teeth to test anything")
        self.assertEqual(bs.read_bytes(os.path.join(self.sortie, "teeth.csv")),
                         b"".join(l + b"\r\n" for l in attendu))

    def test_leaves_table(self):
        entete, feuilles = bs.leaves_by_picture(os.path.join(self.sortie, "leaves.csv"))
        self.assertEqual(list(feuilles), sorted(PICTURES + [NOT_ANALYSED]))
        self.assertEqual(entete[:4], ["Image", "Statut", "Résultat", "Raison"])
        self.assertEqual(entete[22], "Corrigée")
        self.assertEqual(entete[23:], NEW_COLUMNS)
        moyennes = [c for c in entete if c.startswith("moyenne ")]
        self.assertEqual(len(moyennes), 10)

        sidecar = os.path.join(self.entree, "refusée.jpg" + collection.SIDECAR_SUFFIX)
        # (picture, status, outcome, reason, resolution of the file, corrected,
        # (resolution measured at, its source, warning); None: as the run's
        # dents.json says, when it wrote one)
        cas = [
            ("feuille-a.jpg", "0", "complète", "", "inconnue", "non", SANS_DENSITE),
            ("lot 1/feuille.jpg", "0", "complète", "", "inconnue", "non", SANS_DENSITE),
            ("lot 2/FEUILLE-B.TIF", "0", "complète", "", "1200", "non", ("1200", "fichier", "")),
            # Measured at its own 600 dpi: its lengths are true, no warning.
            ("feuille-600dpi.jpg", "0", "complète", "", "600", "non", ("600", "fichier", "")),
            ("en bas.jpg", "0", "complète", "", "inconnue", "non", SANS_DENSITE),
            ("corrigée.jpg", "0", "complète", "", "inconnue", "oui", SANS_DENSITE),
            ("illisible.jpg", "255", "échec", "Cannot read the image: " + os.path.join(self.entree, "illisible.jpg"),
             "inconnue", "non", None),
            ("sans-feuille.png", "1", "échec", self.last_line("sans-feuille.png"), "inconnue", "non", None),
            ("plantage.jpg", "signal 11 (SIGSEGV)", "échec", "ligne avant la panne", "inconnue", "non", ("", "", "")),
            # A refused corrections file: the leaf fails with Zeridori's line.
            ("refusée.jpg", "1", "échec",
             f"Corrections refusées : {sidecar}, dents[0] (x=5000, y=5000) est à plus de 20 pixels de la marge",
             "inconnue", "non", None),
            ("refusée json.jpg", "1", "échec", self.last_line("refusée json.jpg"), "inconnue", "non", None),
            # Ended well without a measured tooth: the run's own reason, not its last line "pp".
            ("sans-dent.jpg", "0", "aucune dent mesurée", ABSENCE, "inconnue", "non", SANS_DENSITE),
            # Cut short: refused as a picture that decodes only in part.
            ("tronquée.jpg", "255", "échec", self.last_line("tronquée.jpg"), "inconnue", "non", None),
            (NOT_ANALYSED, "non analysée", "non analysée",
             "nom avec {…} que Snakemake prend pour un joker : renommer l'image", "inconnue", "non", ("", "", "")),
        ]
        for p, statut, resultat, raison, dpi, corrigee, echelle in cas:
            with self.subTest(picture=p):
                f = feuilles[p]
                self.assertEqual((f["Statut"], f["Résultat"], f["Raison"]), (statut, resultat, raison))
                self.assertEqual(f["résolution (dpi)"], dpi)
                self.assertEqual(f["Corrigée"], corrigee)
                if echelle is None:
                    mesure, source = self.measured(p)
                    echelle = (mesure, source, SANS_DENSITE[2] if source == SANS_DENSITE[1] else "")
                self.assertEqual((f["résolution de mesure (dpi)"], f["source de la résolution"], f["Avertissement"]),
                                 echelle)
        self.assertTrue(self.last_line("refusée json.jpg").startswith("Corrections refusées : "))
        self.assertEqual(self.last_line("sans-dent.jpg"), "pp")
        self.assertRegex(self.last_line("tronquée.jpg"), r"^Image refusée : .* est incomplète \(fichier tronqué\)\.$")
        # The corrections took one tooth away from what the detector measures.
        self.assertEqual(int(feuilles["corrigée.jpg"]["dents mesurées"]),
                         int(feuilles["lot 1/feuille.jpg"]["dents mesurées"]) - 1)

        for p, ref in self.references.items():
            with self.subTest(picture=p):
                f = feuilles[p]
                console = ref.read("console.txt").decode()
                for cle, texte in (("dents trouvées", "teeth found : "), ("sinus trouvés", "sinuses found : ")):
                    trouve = [l[len(texte):] for l in console.splitlines() if l.startswith(texte)]
                    self.assertEqual(f[cle], trouve[-1] if trouve else "")
                if ref.has("results.csv"):
                    table = ref.read("results.csv").decode().split("\r\n")
                    self.assertEqual(f["dents mesurées"], str(len(bs.tooth_lines(ref.read("results.csv")))))
                    moyenne = next(l for l in table if l.startswith("Moyenne;")).split(";")[1:11]
                    # Without a tooth the table's means are not numbers: left empty.
                    if not bs.tooth_lines(ref.read("results.csv")):
                        moyenne = [""] * 10
                    self.assertEqual([f[c] for c in moyennes], moyenne)
                    self.assertEqual(f["profondeur max (mm)"], table[-2].split(";")[1])
                    self.assertEqual((f["largeur (px)"], f["hauteur (px)"]),
                                     ("800", "600") if p.endswith(".TIF") else ("640", "480"))
                else:
                    self.assertEqual([f[c] for c in moyennes + ["dents mesurées"]], [""] * 11)
                # The margin variables as the run's dents.json gives them.
                variables = (ref.teeth_file() or {}).get("variables_marge")
                if f["Résultat"] == "complète":
                    self.assertIsNotNone(variables, "a leaf with measured teeth has its margin variables")
                attendu = [""] * len(MARGIN_MEMBERS) if variables is None else [
                    str(variables[m]) if m == "nombre_dents" else f"{variables[m]:.3f}".replace(".", ",")
                    for m in MARGIN_MEMBERS]
                self.assertEqual([f[c] for c in NEW_COLUMNS[2:]], attendu)

    def measured(self, p):
        """(resolution, source) the single run of p says it measured at: its
        dents.json, 1200 dpi for a table without one; ("", "") for neither."""
        dents = self.references[p].teeth_file() if p in self.references else None
        if dents is not None:
            # A Zeridori without the option said no source: its own 1200 dpi.
            return collection.format_dpi(dents["resolution_dpi"]), dents.get("resolution_source", "défaut")
        if p in self.references and self.references[p].has("results.csv"):
            return "1200", "défaut"
        return "", ""

    def test_dilp_table(self):
        """dilp.csv: one line per leaf whose run gave a table, read as R reads
        it (',' between cells, '.' as decimal mark); a stretch's values in
        cm and cm² in columns of our own, never in the whole-blade ones; a
        leaf without a measured tooth kept with its margin state unknown;
        sites from the first folder level, the input folder's name at its
        top. A leaf at an assumed or doubtful scale is left out by default,
        and kept, flagged, with `dilp_unsure_scale: keep` (the same leaves'
        folders, the tables made again)."""
        _, feuilles = bs.leaves_by_picture(os.path.join(self.sortie, "leaves.csv"))
        avec_table = {p: (ref.teeth_file() or {}).get("variables_marge") for p, ref in self.references.items()
                      if feuilles[p]["Résultat"] in ("complète", "aucune dent mesurée")}
        sures = {p for p in avec_table
                 if self.measured(p)[1] not in ("défaut", "absente du fichier") and not feuilles[p]["Avertissement"]}
        self.assertGreaterEqual(len([p for p in sures if avec_table[p]]), 2, "too few leaves at a sure scale")
        self.assertGreaterEqual(len([p for p in avec_table if avec_table[p]]), 4, "too few leaves with teeth")
        self.assertTrue(any(v is None for v in avec_table.values()), "no leaf without a measured tooth")
        with tempfile.TemporaryDirectory() as t:
            ici = os.getcwd()
            os.chdir(self.sortie)
            try:
                etats = [p + "/status.json" for p in self.references]
                batch_tables.write_tables(etats, [], os.path.join(t, "t.csv"), os.path.join(t, "l.csv"),
                                          os.path.join(t, "dilp.csv"), self.entree, "keep")
            finally:
                os.chdir(ici)
            tables = {"leave_out": os.path.join(self.sortie, "dilp.csv"), "keep": os.path.join(t, "dilp.csv")}
            for politique, chemin in tables.items():
                with open(chemin, encoding="utf-8", newline="") as f:
                    lignes = list(csv.DictReader(f))
                attendues = sures if politique == "leave_out" else set(avec_table)
                self.assertEqual(sorted(l["picture"] for l in lignes), sorted(attendues), politique)
                for l in lignes:
                    p = l["picture"]
                    with self.subTest(politique=politique, picture=p):
                        v = avec_table[p]
                        site = p.split("/")[0] if "/" in p else "entrée"
                        self.assertEqual((l["site"], l["morphotype"], l["specimen_number"], l["margin"]),
                                         (site, "", p, "0" if v else ""))
                        self.assertEqual(l["assumed_resolution"] == "TRUE" or l["doubtful_resolution"] == "TRUE",
                                         p not in sures)
                        self.assertEqual([l[c] for c in dilp_table.WHOLE_BLADE_COLUMNS],
                                         [""] * len(dilp_table.WHOLE_BLADE_COLUMNS))
                        self.assertEqual(l["stretch_teeth"], str(v["nombre_dents"]) if v else "")
                        if not v:
                            continue
                        for colonne, valeur in (
                                ("stretch_margin_length_cm", v["longueur_marge_mm"] / 10),
                                ("stretch_internal_margin_length_cm", v["longueur_marge_interne_mm"] / 10),
                                ("stretch_tooth_area_cm2", v["aire_dents_mm2"] / 100),
                                ("stretch_mean_tooth_area_cm2", v["aire_moyenne_dent_mm2"] / 100)):
                            self.assertAlmostEqual(float(l[colonne]), valeur, places=8, msg=colonne)

    def last_line(self, p):
        return [l for l in self.references[p].read("console.txt").decode().splitlines() if l][-1]

    def test_report_in_a_browser(self):
        _, feuilles = bs.leaves_by_picture(os.path.join(self.sortie, "leaves.csv"))
        rapport = os.path.join(self.sortie, "report.html")
        page = Page(chromium(["--dump-dom", "file://" + rapport]))

        avec_dessin = [p for p, ref in self.references.items() if ref.has("drawing4.jpg")]
        self.assertEqual(page.corps.get("data-vignettes"), str(len(avec_dessin)))
        self.assertEqual(page.corps.get("data-vignettes-chargees"), str(len(avec_dessin)))
        self.assertTrue(all(src.endswith("/thumbnail.jpg") for src in page.vignettes))

        def selon(resultat):
            return [p for p, f in feuilles.items() if f["Résultat"] == resultat]

        self.assertEqual(page.textes["nb-feuilles"], str(len(feuilles)))
        for cle, resultat in (("nb-completes", "complète"), ("nb-sans-dent", "aucune dent mesurée"),
                              ("nb-echecs", "échec"), ("nb-non-analysees", "non analysée")):
            self.assertEqual(page.textes[cle], str(len(selon(resultat))), cle)
        self.assertEqual(page.textes["nb-corrigees"], "1")
        self.assertEqual(page.textes["nb-dents"], str(sum(int(f["dents mesurées"] or 0) for f in feuilles.values())))
        self.assertEqual(page.textes["nb-avertissements"], str(sum(bool(f["Avertissement"]) for f in feuilles.values())))
        # One group per first folder level, the leaves at the top under the input folder's name.
        groupes = bs.GroupRows(bs.read_bytes(rapport).decode())
        sites = sorted({p.split("/")[0] if "/" in p else "entrée" for p in feuilles})
        self.assertEqual(sorted(groupes.lignes), sites)
        self.assertEqual(groupes.figures, sites)
        for site in sites:
            with self.subTest(site=site):
                membres = [f for p, f in feuilles.items() if (p.split("/")[0] if "/" in p else "entrée") == site]
                self.assertEqual(groupes.lignes[site][:4], [
                    site, str(len(membres)), str(sum(f["Résultat"] == "complète" for f in membres)),
                    str(sum(int(f["dents mesurées"] or 0) for f in membres))])
        # Failures come first, with their status and reason; then the leaves
        # without a measured tooth, with theirs; then the cards.
        echecs = selon("échec") + selon("non analysée")
        self.assertLess(page.position_echecs, page.position_sans_dent)
        self.assertLess(page.position_sans_dent, page.position_cartes)
        self.assertEqual(page.echecs, [(p, feuilles[p]["Statut"], feuilles[p]["Raison"]) for p in sorted(echecs)])
        self.assertEqual(page.sans_dent, [(p, feuilles[p]["Raison"]) for p in selon("aucune dent mesurée")])
        self.assertEqual(sorted(page.sans_dent), [("sans-dent.jpg", ABSENCE)])
        self.assertEqual(sorted(page.cartes), sorted(feuilles))
        for p, comptes in page.cartes.items():
            with self.subTest(picture=p):
                f = feuilles[p]
                if comptes:
                    self.assertEqual(comptes, {"dents-trouvees": f["dents trouvées"],
                                               "sinus-trouves": f["sinus trouvés"],
                                               "dents-mesurees": f["dents mesurées"]})
                else:
                    self.assertEqual(f["dents trouvées"] + f["dents mesurées"], "")
                # Each measured tooth is numbered by its line in the table,
                # at its tip in the drawing (the leaf above it, the
                # background below), the half-turned leaf too.
                mesurees = int(f["dents mesurées"] or 0)
                self.assertEqual([n for n, _, _ in page.numeros[p]], [str(k) for k in range(1, mesurees + 1)])
                if mesurees:
                    self.assert_at_tips(p, page.numeros[p])
        self.assertGreater(len(page.numeros["en bas.jpg"]), 0)
        self.assertIn("corrigee", page.classes_cartes["corrigée.jpg"])

        self.check_leaf_view("en bas.jpg")
        self.check_leaf_view("corrigée.jpg")
        self.check_sorting(feuilles)

        capture = os.path.abspath("batch-report.png")
        chromium(["--screenshot=" + capture, "--window-size=1280,1800", "file://" + rapport])
        self.assertGreater(os.path.getsize(capture), 10000)
        print(f"screenshot of the report: {capture}")

    def assert_at_tips(self, p, numeros):
        from PIL import Image
        with Image.open(os.path.join(self.sortie, p, "drawing4.jpg")) as image:
            dessin = image.convert("RGB")
        with open(os.path.join(self.sortie, p, "dents.json"), encoding="utf-8") as f:
            largeur = json.load(f)["largeur"]
        # The numbers are placed in the picture's pixels; a picture not at
        # 1200 dpi was drawn resampled to it.
        echelle = dessin.width / largeur
        for numero, x, y in numeros:
            x, y = x * echelle, y * echelle
            with self.subTest(picture=p, tooth=numero):
                r, g, b = dessin.getpixel((round(x), round(y) - 8))
                self.assertGreater(g, max(r, b) + 30, f"no leaf above tooth {numero} of {p}")
                self.assertLess(max(dessin.getpixel((round(x), round(y) + 8))), 60,
                                f"no background below tooth {numero} of {p}")

    def check_leaf_view(self, p):
        """The leaf's own view: the full drawing with the same numbers, and
        the tooth lines of its table those numbers name."""
        vue = Page(chromium(["--dump-dom", "file://" + os.path.join(self.sortie, p, "dents.html")]))
        lignes = bs.tooth_lines(bs.read_bytes(os.path.join(self.sortie, p, "results.csv")))
        self.assertGreater(len(lignes), 0, p)
        self.assertEqual([n for n, _, _ in vue.numeros[None]], [str(k) for k in range(1, len(lignes) + 1)])
        self.assertEqual(vue.dents, [l.decode().split(";")[:11] for l in lignes])
        self.assertEqual(vue.dessins, ["drawing4.jpg"])

    def check_sorting(self, feuilles):
        """Clicks on the headers of the table of the leaves, in the browser:
        a copy of the report with a script that clicks and notes the rows'
        order after each click."""
        pilote = """<script>
window.addEventListener('load', function () {
  var table = document.getElementById('tableau-feuilles');
  var titres = table.tHead.rows[0].cells, notes = [];
  [4, 4, 5].forEach(function (colonne) {
    titres[colonne].click();
    notes.push(Array.prototype.map.call(table.tBodies[0].rows, function (r) { return r.getAttribute('data-image'); }));
  });
  document.body.setAttribute('data-tri', JSON.stringify(notes));
});
</script>"""
        copie = os.path.join(self.sortie, "report-tri.html")
        bs.write_file(copie, bs.read_bytes(os.path.join(self.sortie, "report.html")) + pilote.encode())
        try:
            page = Page(chromium(["--dump-dom", "file://" + copie]))
        finally:
            os.remove(copie)
        notes = json.loads(page.corps["data-tri"])
        noms = sorted(feuilles)

        def nombre(p, colonne):
            texte = feuilles[p][colonne]
            return float(texte.replace(",", ".")) if texte else None

        def ordre(depuis, colonne, descendant=False):
            # Numbers (decimal commas), empty cells last either way; ties
            # in the order before the click.
            pleins = [p for p in depuis if nombre(p, colonne) is not None]
            pleins.sort(key=lambda p: nombre(p, colonne), reverse=descendant)
            return pleins + [p for p in depuis if nombre(p, colonne) is None]

        self.assertEqual(notes[0], ordre(noms, "dents mesurées"))
        self.assertEqual(notes[1], ordre(notes[0], "dents mesurées", descendant=True))
        self.assertEqual(notes[2], ordre(notes[1], "moyenne largeur dents (mm)"))
        self.assertNotEqual(notes[0], noms)
        self.assertNotEqual(notes[1], notes[0])

    def test_resume_after_deleting_a_leaf(self):
        with tempfile.TemporaryDirectory() as t:
            sortie = os.path.join(t, "sortie")
            shutil.copytree(self.sortie, sortie)
            journal = os.path.join(t, "journal.txt")
            enveloppe = os.path.join(t, "zeridori")
            bs.write_wrapper(enveloppe, ZERIDORI, journal)
            avant = {n: bs.read_bytes(os.path.join(sortie, n)) for n in ("teeth.csv", "leaves.csv")}

            # Nothing missing: nothing runs, the tables stay as they are.
            _, console = bs.run_batch(self.entree, sortie, zeridori=enveloppe)
            self.assertEqual(journal_lines(journal), [])
            self.assertIn("Report: ", console)

            # --verbose brings Snakemake's own blocks back.
            shutil.rmtree(os.path.join(sortie, "lot 1", "feuille.jpg"))
            _, console = bs.run_batch(self.entree, sortie, "--verbose", zeridori=enveloppe)
            self.assertEqual(journal_lines(journal), [os.path.join(self.entree, "lot 1/feuille.jpg")], console)
            self.assertIn("rule analyse_leaf:", console)
            self.assertIn("Report: ", console)
            for nom, contenu in avant.items():
                self.assertEqual(bs.read_bytes(os.path.join(sortie, nom)), contenu, nom)

    def test_corrections_edited_after_a_batch(self):
        """Editing, adding or removing the corrections file beside a picture
        runs that leaf again on the next batch, and no other."""
        with tempfile.TemporaryDirectory() as t:
            entree, sortie = os.path.join(t, "entree"), os.path.join(t, "sortie")
            os.makedirs(entree)
            sources = {"a.jpg": "feuille-a.jpg", "b.jpg": "lot 1/feuille.jpg", "c.jpg": "lot 2/feuille.jpg"}
            for nom, source in sources.items():
                shutil.copy(os.path.join(self.entree, source), os.path.join(entree, nom))
            detectees = {nom: self.references[source].read("dents.json") for nom, source in sources.items()}
            mesurees = {nom: len(bs.tooth_lines(self.references[source].read("results.csv")))
                        for nom, source in sources.items()}

            def corrections(nom):
                return os.path.join(entree, nom + collection.SIDECAR_SUFFIX)

            bs.write_file(corrections("b.jpg"), bs.corrections_without_a_tooth(detectees["b.jpg"]))
            journal = os.path.join(t, "journal.txt")
            enveloppe = os.path.join(t, "zeridori")
            bs.write_wrapper(enveloppe, ZERIDORI, journal)
            bs.run_batch(entree, sortie, zeridori=enveloppe)
            _, feuilles = bs.leaves_by_picture(os.path.join(sortie, "leaves.csv"))
            self.assertEqual([(f["Corrigée"], f["dents mesurées"]) for f in feuilles.values()],
                             [("non", str(mesurees["a.jpg"])), ("oui", str(mesurees["b.jpg"] - 1)),
                              ("non", str(mesurees["c.jpg"]))])

            # (what changes, the leaf, then its Résultat, Corrigée, teeth measured and reason)
            cas = [
                # The detector's own lists, given back as corrections: its count again.
                ("edited", "b.jpg", lambda: bs.write_file(corrections("b.jpg"), detectees["b.jpg"]),
                 ("complète", "oui", str(mesurees["b.jpg"]), "")),
                ("added", "a.jpg",
                 lambda: bs.write_file(corrections("a.jpg"), bs.corrections_without_a_tooth(detectees["a.jpg"])),
                 (None, "oui", str(mesurees["a.jpg"] - 1), None)),
                ("removed", "b.jpg", lambda: os.remove(corrections("b.jpg")),
                 ("complète", "non", str(mesurees["b.jpg"]), "")),
                ("refused", "c.jpg", lambda: bs.write_file(corrections("c.jpg"), b'{"dents": []}'),
                 ("échec", "non", "",
                  f'Corrections refusées : {corrections("c.jpg")} n\'a pas de liste "sinus"')),
            ]
            for quoi, nom, changer, attendu in cas:
                with self.subTest(change=quoi):
                    changer()
                    debut = len(journal_lines(journal))
                    _, console = bs.run_batch(entree, sortie, zeridori=enveloppe)
                    self.assertEqual(journal_lines(journal)[debut:], [os.path.join(entree, nom)], console)
                    _, feuilles = bs.leaves_by_picture(os.path.join(sortie, "leaves.csv"))
                    f = feuilles[nom]
                    obtenu = (f["Résultat"], f["Corrigée"], f["dents mesurées"], f["Raison"])
                    self.assertEqual(tuple(o if a is not None else None for o, a in zip(obtenu, attendu)), attendu)

            # batch.sh's own --resolution: every leaf runs again, at that scale.
            debut = len(journal_lines(journal))
            _, console = bs.run_batch(entree, sortie, "--resolution", "600", zeridori=enveloppe)
            self.assertEqual(sorted(journal_lines(journal)[debut:]), sorted(os.path.join(entree, n) for n in sources),
                             console)
            _, feuilles = bs.leaves_by_picture(os.path.join(sortie, "leaves.csv"))
            # (c.jpg's refused corrections stop its run before the teeth file.)
            self.assertEqual([(feuilles[n]["résolution de mesure (dpi)"], feuilles[n]["source de la résolution"])
                              for n in ("a.jpg", "b.jpg")], [("600", "option")] * 2)
            self.assertEqual(bs.run_batch(entree, sortie, "--resolution", check=False)[0], 2)

    def test_output_folders_inside_the_input_folder(self):
        with tempfile.TemporaryDirectory() as t:
            entree = os.path.join(t, "entree")
            os.makedirs(entree)
            images = ["a.jpg", "lot/b.png"]
            shutil.copy(os.path.join(self.entree, "feuille-a.jpg"), os.path.join(entree, "a.jpg"))
            os.makedirs(os.path.join(entree, "lot"))
            shutil.copy(os.path.join(self.entree, "sans-feuille.png"), os.path.join(entree, "lot", "b.png"))
            journal = os.path.join(t, "journal.txt")
            enveloppe = os.path.join(t, "zeridori")
            bs.write_wrapper(enveloppe, ZERIDORI, journal)

            # Each batch analyses the pictures alone: neither its own output
            # folder nor an earlier batch's, wherever it lies in the input
            # folder and wherever this batch writes.
            for sortie in ("résultats 1", "lot/résultats 2", "../ailleurs"):
                with self.subTest(output=sortie):
                    debut = len(journal_lines(journal))
                    _, console = bs.run_batch(entree, os.path.join(entree, sortie), zeridori=enveloppe)
                    self.assertEqual(sorted(journal_lines(journal)[debut:]),
                                     [os.path.join(entree, i) for i in images], console)
                    _, feuilles = bs.leaves_by_picture(os.path.join(entree, sortie, "leaves.csv"))
                    self.assertEqual(sorted(feuilles), images)

            # Refused: the pictures' own folder, one that holds it, and an
            # output folder taken for the input.
            cas = [(entree, entree, "must not be the input folder or hold it"),
                   (entree, t, "must not be the input folder or hold it"),
                   (os.path.join(entree, "résultats 1"), os.path.join(t, "autre"), "is the output folder of a batch")]
            for source, sortie, message in cas:
                with self.subTest(input=source, output=sortie):
                    debut = len(journal_lines(journal))
                    code, console = bs.run_batch(source, sortie, zeridori=enveloppe, check=False)
                    self.assertEqual(code, 2, console)
                    self.assertIn(message, console)
                    self.assertEqual(journal_lines(journal)[debut:], [])
                    self.assertFalse(os.path.exists(os.path.join(sortie, "leaves.csv")))

    def test_resume_after_killing_the_batch(self):
        with tempfile.TemporaryDirectory() as t:
            entree, sortie = os.path.join(t, "entree"), os.path.join(t, "sortie")
            os.makedirs(entree)
            for source, nom in (("feuille-a.jpg", "a.jpg"), ("lot 1/feuille.jpg", "b.jpg"),
                                ("lot 2/feuille.jpg", "lente.jpg")):
                shutil.copy(os.path.join(self.entree, source), os.path.join(entree, nom))
            journal, arret = os.path.join(t, "journal.txt"), os.path.join(t, "arret")
            enveloppe = os.path.join(t, "zeridori")
            bs.write_wrapper(enveloppe, ZERIDORI, journal, arret)
            open(arret, "w").close()

            # The batch and everything it started carry this mark, so that
            # they can all be killed at once, as a power cut would.
            marque = "CRENALYSE_BATCH_TEST_RUN=" + uuid.uuid4().hex
            env = dict(os.environ, ZERIDORI=enveloppe, **dict([marque.split("=")]))
            console = os.path.join(t, "console.txt")
            with open(console, "wb") as sortie_console:
                batch = subprocess.Popen(["bash", bs.BATCH, entree, sortie, "--cores", "2"], env=env,
                                         stdout=sortie_console, stderr=subprocess.STDOUT,
                                         start_new_session=True)
            try:
                # Snakemake counts a step once it has recorded the job as
                # done: then a and b are finished leaves, lente is running.
                fin = time.time() + 600
                while time.time() < fin and batch.poll() is None:
                    with open(console, "rb") as f:
                        deux_faits = b"2 of 6 steps" in f.read()
                    if deux_faits and any("lente" in l for l in journal_lines(journal)):
                        break
                    time.sleep(0.2)
                else:
                    self.fail("the batch did not reach two finished leaves")
            finally:
                kill_marked(marque.encode())
                batch.wait()

            self.assertFalse(os.path.exists(os.path.join(sortie, "lente.jpg", "status.json")))
            self.assertFalse(os.path.exists(os.path.join(sortie, "teeth.csv")))
            os.remove(arret)
            debut = len(journal_lines(journal))
            finis = {n: os.stat(os.path.join(sortie, n, "results.csv")).st_mtime_ns for n in ("a.jpg", "b.jpg")}
            _, console = bs.run_batch(entree, sortie, zeridori=enveloppe)
            self.assertEqual(journal_lines(journal)[debut:], [os.path.join(entree, "lente.jpg")], console)
            for n, mtime in finis.items():
                self.assertEqual(os.stat(os.path.join(sortie, n, "results.csv")).st_mtime_ns, mtime, n)
            _, lignes = bs.leaves_by_picture(os.path.join(sortie, "leaves.csv"))
            self.assertEqual([f["Statut"] for f in lignes.values()], ["0", "0", "0"])
            self.assertEqual(bs.read_bytes(os.path.join(sortie, "lente.jpg", "results.csv")),
                             self.references["lot 2/feuille.jpg"].read("results.csv"))


def kill_marked(marque):
    """SIGKILL to every process whose environment holds `marque`."""
    for pid in bs.processes_with_env(marque):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def chromium(options):
    with tempfile.TemporaryDirectory() as profil:
        r = subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--virtual-time-budget=5000", "--user-data-dir=" + profil, *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if r.returncode != 0:
        raise AssertionError(f"chromium ended with {r.returncode}: {r.stderr.decode()[-3000:]}")
    return r.stdout.decode("utf-8")


class Page(html.parser.HTMLParser):
    """What the report (or a leaf's view) shows, read back from the browser's DOM."""

    def __init__(self, texte):
        super().__init__()
        self.corps, self.textes, self.vignettes = {}, {}, []
        self.echecs, self.sans_dent, self.cartes, self.classes_cartes = [], [], {}, {}
        self.numeros = {None: []}  # by card (None: outside any card): (number, x, y) of each tooth
        self.dents, self.dessins = [], []  # a leaf view's tooth lines and drawings
        self.position_echecs = self.position_sans_dent = self.position_cartes = None
        self._pile = []  # (tag, attributes) of open elements that matter
        self._ligne = None
        self._dent = None
        self._carte = None
        self._cercle = None
        self.feed(texte)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "body":
            self.corps = a
        if tag == "img" and "vignette" in classes:
            self.vignettes.append(a["src"])
        if tag == "img" and "dessin" in classes:
            self.dessins.append(a["src"])
        if tag == "table" and a.get("id") == "echecs":
            self.position_echecs = self.getpos()
        if tag == "h2" and a.get("id") == "titre-sans-dent":
            self.position_sans_dent = self.getpos()
        if tag == "tr" and ("echec" in classes or "sans-dent" in classes):
            self._ligne = ("echec" in classes, [])
        if tag == "tr" and (a.get("id") or "").startswith("dent-"):
            self._dent = []
        if tag == "figure" and "feuille" in classes:
            if self.position_cartes is None:
                self.position_cartes = self.getpos()
            self._carte = a["data-image"]
            self.cartes[self._carte] = {}
            self.classes_cartes[self._carte] = classes
            self.numeros[self._carte] = []
        if tag == "circle":
            self._cercle = (float(a["cx"]), float(a["cy"]))
        if tag == "text" and self._cercle:
            self._pile.append(["numero", ""])
        if tag in ("span", "td"):
            cle = a.get("id") or next((c for c in classes if c in (
                "dents-trouvees", "sinus-trouves", "dents-mesurees", "chemin", "image", "statut", "raison")), None)
            self._pile.append([cle, ""])

    def handle_endtag(self, tag):
        if tag in ("span", "td", "text") and self._pile:
            cle, texte = self._pile.pop()
            if tag == "text":
                self.numeros[self._carte].append((texte, *self._cercle))
                self._cercle = None
            elif self._dent is not None:
                self._dent.append(texte)
            elif self._ligne is not None and cle in ("image", "statut", "raison"):
                self._ligne[1].append(texte)
            elif self._carte is not None and cle in ("dents-trouvees", "sinus-trouves", "dents-mesurees"):
                self.cartes[self._carte][cle] = texte
            elif cle and cle.startswith("nb-"):
                self.textes[cle] = texte
        if tag == "tr" and self._ligne is not None:
            (self.echecs if self._ligne[0] else self.sans_dent).append(tuple(self._ligne[1]))
            self._ligne = None
        if tag == "tr" and self._dent is not None:
            self.dents.append(self._dent)
            self._dent = None
        if tag == "figure":
            self._carte = None

    def handle_data(self, data):
        for element in self._pile:
            element[1] += data


if __name__ == "__main__":
    unittest.main(argv=ARGV, verbosity=2)
