#!/usr/bin/python3
"""dilp.csv on fixtures, without running a batch: the line of each whole
leaf from its dents.json, specimens.csv naming one leaf of a scan, a
generated collection of two sites whose share of entire morphotypes the
file carries exactly, and the file read back by R's read.csv."""

import csv
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_support as bs  # noqa: E402

sys.path.insert(0, os.path.join(bs.RACINE, "workflow", "scripts"))
import batch_tables  # noqa: E402
import collection  # noqa: E402
import dilp_table  # noqa: E402

LOGICAL = ["whole_blade", "assumed_resolution", "doubtful_resolution", "cut_by_edge", "touching_another_leaf",
           "teeth_incomplete", "no_tooth_found", "petiole_cut", "margin_set_by_hand"]
TEXT = ["site", "specimen_number", "morphotype", "picture", "measured_part", "resolution_source"]
NUMERIC = [c for c in dilp_table.DILP_HEADER if c not in LOGICAL + TEXT]


def blade(aire, perimetre, interne, aire_interne, feret, feret_min, entiere, coupee=False, coupee_cm=0.0):
    """A `limbe` member as a whole-leaf run writes it (cm, cm²)."""
    return {"aire_cm2": aire, "perimetre_cm": perimetre, "perimetre_interne_cm": interne,
            "aire_interne_cm2": aire_interne, "aire_dents_cm2": aire - aire_interne, "feret_cm": feret,
            "feret_min_cm": feret_min, "largeur_au_feret_cm": feret_min + 0.25, "longueur_coupee_cm": coupee_cm, "marge_entiere": entiere,
            "coupee_par_le_bord": coupee}


def whole_leaf(k, centre, limbe, primaires=None, subsidiaires=None, dpi=600, source="fichier", **membres):
    """A leaf's dents.json of a whole-leaf run: its outline a square of 200
    pixels around centre, its point inside at the centre."""
    x, y = centre
    d = {"feuille": k, "point_interieur": [x, y], "complet": True,
         "marge": [[x - 100, y - 100], [x + 100, y - 100], [x + 100, y + 100], [x - 100, y + 100]],
         "dents": [], "sinus": [], "mesures": [], "limbe": limbe,
         "touchante": False, "resolution_douteuse": False, "dents_incompletes": False, "detecteur": "marge",
         "resolution_dpi": dpi, "resolution_source": source, "variables_marge": None}
    if primaires is not None:
        d["dents_primaires"] = primaires
    if subsidiaires is not None:
        d["dents_subsidiaires"] = subsidiaires
    d.update(membres)
    return d


def write_scan(sortie, image, feuilles, dpi=(600, 600)):
    """The folder a whole-leaf run of `image` leaves: status.json, console.txt
    and a feuille-K/dents.json per leaf."""
    dossier = os.path.join(sortie, image)
    etat = {"status": "0", "last_line": "", "width": 5000, "height": 7000, "dpi": list(dpi) if dpi else None}
    bs.write_file(os.path.join(dossier, "status.json"), json.dumps(etat).encode())
    bs.write_file(os.path.join(dossier, "console.txt"), b"")
    for d in feuilles:
        bs.write_file(os.path.join(dossier, f"feuille-{d['feuille']}", "dents.json"),
                      json.dumps(d, ensure_ascii=False).encode())
    return os.path.join(image, "status.json")


def write_stretch(sortie, image, dents, longueur_mm, interne_mm, aire_mm2, dpi=600):
    """The folder of a single-stretch run that measured `dents` teeth."""
    dossier = os.path.join(sortie, image)
    etat = {"status": "0", "last_line": "pp", "width": 640, "height": 480, "dpi": [dpi, dpi]}
    bs.write_file(os.path.join(dossier, "status.json"), json.dumps(etat).encode())
    ligne = b"1;1,00;1,00;1,00;0,50;55,00;60,00;120,00;45,00;10,00;5,00;"
    bs.write_file(os.path.join(dossier, "results.csv"), b"\r\n".join(
        [collection.TABLE_HEADER, ligne, b"", b"Moyenne;" + b"1,00;" * 10, b"Profondeur max :;1,85", b""]))
    variables = {"nombre_dents": dents, "longueur_marge_mm": longueur_mm, "longueur_marge_interne_mm": interne_mm,
                 "aire_dents_mm2": aire_mm2, "aire_moyenne_dent_mm2": aire_mm2 / dents,
                 "dents_par_cm": dents / (interne_mm / 10), "rapport_perimetres": longueur_mm / interne_mm,
                 "aire_par_perimetre_interne_mm2_par_cm": aire_mm2 / (interne_mm / 10)}
    bs.write_file(os.path.join(dossier, "dents.json"), json.dumps(
        {"complet": True, "mesures": [], "resolution_dpi": dpi, "resolution_source": "fichier",
         "variables_marge": variables}).encode())
    bs.write_file(os.path.join(dossier, "console.txt"), b"teeth found : 2\nsinuses found : 3\npp\n")
    return os.path.join(image, "status.json")


def read_dilp(chemin="dilp.csv"):
    with open(chemin, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


class FolderTest(unittest.TestCase):
    """An input folder and the output folder of a batch, the latter current."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.entree = os.path.join(self.tmp.name, "flore")
        self.sortie = os.path.join(self.tmp.name, "sortie")
        os.makedirs(self.entree)
        os.makedirs(self.sortie)
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.sortie)

    def write_tables(self, etats, politique=None):
        batch_tables.write_tables(etats, [], "teeth.csv", "leaves.csv", "dilp.csv", self.entree, politique)
        return read_dilp()


TOOTHED = blade(12.5, 16.25, 14.0, 11.75, 6.5, 2.75, False)
ENTIRE = blade(20.0, 18.5, 18.5, 20.0, 8.0, 3.5, True)
BLADE = ["feret", "blade_area", "blade_perimeter", "minimum_feret", "length_of_cut_perimeter"]
TEETH = ["raw_blade_perimeter", "internal_raw_blade_perimeter", "raw_blade_area", "internal_raw_blade_area",
         "no_of_primary_teeth", "no_of_subsidiary_teeth"]
BLADE_TOOTHED = ["12.5", "16.25", "14", "11.75", "6.5", "2.75", "0"]


class WholeLeafTest(unittest.TestCase):

    def test_whole_leaf_lines(self):
        """Each case: its dents.json, its margin, its blade cells
        (feret, blade_area, blade_perimeter, minimum_feret, cut length),
        its teeth cells (raw and internal perimeters and areas, the two
        counts), its flags."""
        vides = [""] * 5
        cas = [
            ("toothed", whole_leaf(1, (0, 0), TOOTHED, 14, 9), "0",
             ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "14", "12.5", "11.75", "14", "9"], {}),
            # The narrowest caliper is not dilp's minimum Feret: empty without the width across the Feret line.
            ("no width across the Feret line",
             whole_leaf(1, (0, 0), {c: v for c, v in TOOTHED.items() if c != "largeur_au_feret_cm"}, 14, 9), "0",
             ["6.5", "12.5", "16.25", "", "0"], ["16.25", "14", "12.5", "11.75", "14", "9"], {}),
            # Subsidiary teeth not told apart: empty, not 0.
            ("no subsidiary count", whole_leaf(1, (0, 0), TOOTHED, 14), "0",
             ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "14", "12.5", "11.75", "14", ""], {}),
            # Counted from the kinds of its teeth when the counts are not given.
            ("kinds of its teeth", whole_leaf(1, (0, 0), TOOTHED, dents=[
                {"x": 1, "y": 2, "indice": 0, "genre": "primaire"}, {"x": 3, "y": 4, "indice": 5, "genre": "subsidiaire"},
                {"x": 5, "y": 6, "indice": 9, "genre": "primaire"}]), "0",
             ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "14", "12.5", "11.75", "2", "1"], {}),
            # A tooth without a kind: neither count was made.
            ("a tooth of no kind", whole_leaf(1, (0, 0), TOOTHED, dents=[
                {"x": 1, "y": 2, "indice": 0, "genre": "primaire"}, {"x": 3, "y": 4, "indice": 5}]), "0",
             ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "14", "12.5", "11.75", "", ""], {}),
            # The package's checks want an entire leaf's tooth values empty.
            ("entire", whole_leaf(2, (0, 0), ENTIRE, 0, 0), "1",
             ["8", "20", "18.5", "3.75", "0"], [""] * 6, {"no_tooth_found": "TRUE"}),
            ("cut by the edge", whole_leaf(3, (0, 0), blade(5.0, 9.0, 8.0, 4.5, 4.0, 2.0, False, True, 3.0), 6, 0),
             "0", vides, [""] * 6, {"cut_by_edge": "TRUE", "whole_blade": "FALSE"}),
            ("touching another", whole_leaf(4, (0, 0), None, touchante=True), "",
             vides, [""] * 6, {"touching_another_leaf": "TRUE", "whole_blade": "FALSE", "no_tooth_found": "FALSE"}),
            # Teeth missed on a stretch: the counts and the teeth-off values would be wrong.
            ("teeth incomplete", whole_leaf(5, (0, 0), TOOTHED, 10, 2, dents_incompletes=True), "0",
             ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "", "12.5", "", "", ""], {"teeth_incomplete": "TRUE"}),
            ("entire-looking, teeth incomplete", whole_leaf(6, (0, 0), ENTIRE, 0, dents_incompletes=True), "",
             ["8", "20", "18.5", "3.75", "0"], [""] * 6, {"teeth_incomplete": "TRUE", "no_tooth_found": "TRUE"}),
            ("petiole cut", whole_leaf(7, (0, 0), TOOTHED, 14, 0, petiole={"largeur_cm": 0.125, "aire_cm2": 0.375}),
             "0", ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "14", "12.5", "11.75", "14", "0"],
             {"petiole_cut": "TRUE", "petiole_width": "0.125", "petiole_area": "0.375"}),
            # A margin state set by hand stands as it is, flagged; toothed
            # with no tooth found, nothing was counted: empty, not 0.
            ("toothed by hand, no tooth", whole_leaf(8, (0, 0), {**ENTIRE, "marge_entiere": False,
                                                                 "marge_entiere_corrigee": True}, 0, 0), "0",
             ["8", "20", "18.5", "3.75", "0"], ["18.5", "", "20", "", "", ""],
             {"margin_set_by_hand": "TRUE", "no_tooth_found": "TRUE"}),
            ("entire by hand over found teeth", whole_leaf(9, (0, 0), {**TOOTHED, "marge_entiere": True,
                                                                       "marge_entiere_corrigee": True}, 14, 9), "1",
             ["6.5", "12.5", "16.25", "3", "0"], [""] * 6, {"margin_set_by_hand": "TRUE"}),
            ("entire by hand, teeth incomplete", whole_leaf(10, (0, 0), {**ENTIRE, "marge_entiere_corrigee": True}, 0,
                                                            dents_incompletes=True), "1",
             ["8", "20", "18.5", "3.75", "0"], [""] * 6,
             {"teeth_incomplete": "TRUE", "no_tooth_found": "TRUE", "margin_set_by_hand": "TRUE"}),
            ("state not set by hand", whole_leaf(11, (0, 0), {**TOOTHED, "marge_entiere_corrigee": False}, 14, 9), "0",
             ["6.5", "12.5", "16.25", "3", "0"], ["16.25", "14", "12.5", "11.75", "14", "9"], {}),
        ]
        for nom, dents, marge, lame, dents_cellules, autres in cas:
            with self.subTest(nom):
                l = dilp_table.whole_leaf_row(dents, ("s", "m", "x"), "scan.jpg", (600, 600))
                self.assertEqual(l["margin"], marge)
                self.assertEqual([l[c] for c in BLADE], lame)
                self.assertEqual([l[c] for c in TEETH], dents_cellules)
                attendus = {"measured_part": "leaf", "leaf": str(dents["feuille"]), "leaf_point_x": "0",
                            "whole_blade": "TRUE", "cut_by_edge": "FALSE", "touching_another_leaf": "FALSE",
                            "teeth_incomplete": "FALSE", "assumed_resolution": "FALSE",
                            "doubtful_resolution": "FALSE", "petiole_cut": "FALSE", "petiole_width": "",
                            "no_tooth_found": "FALSE", "resolution_dpi": "600", "resolution_source": "fichier",
                            "margin_set_by_hand": "FALSE"}
                attendus.update(autres)
                self.assertEqual({c: l[c] for c in attendus}, attendus)
                # Never a stretch value on a whole leaf.
                self.assertEqual([l[c] for c in dilp_table.OUR_COLUMNS if c.startswith("stretch_")],
                                 [""] * 10)

    def test_unsure_scale_of_a_whole_leaf(self):
        # (resolution source, doubtful, picture's density, assumed)
        cas = [("fichier", True, (2400, 2400), False), ("absente du fichier", False, None, True),
               ("défaut", False, None, True), ("option", True, (600, 600), False)]
        for source, douteuse, densite, supposee in cas:
            dents = whole_leaf(1, (0, 0), TOOTHED, 14, 2, source=source, resolution_douteuse=douteuse)
            for politique in dilp_table.UNSURE_SCALE_POLICIES:
                with self.subTest(source=source, douteuse=douteuse, politique=politique):
                    l = dilp_table.whole_leaf_row(dents, ("s", "m", "x"), "scan.jpg", densite, politique)
                    if politique == dilp_table.LEAVE_OUT:
                        self.assertIsNone(l)
                        continue
                    self.assertEqual((l["assumed_resolution"], l["doubtful_resolution"], l["margin"]),
                                     (dilp_table.logical(supposee), dilp_table.logical(douteuse), "0"))
                    garde = politique == dilp_table.KEEP
                    self.assertEqual(l["whole_blade"], dilp_table.logical(garde))
                    self.assertEqual([l[c] for c in BLADE], ["6.5", "12.5", "16.25", "3", "0"] if garde else [""] * 5)
        # A whole-leaf run judges its own scale: its picture's density is no second opinion.
        dents = whole_leaf(1, (0, 0), TOOTHED, 14, 2, dpi=230, source="option")
        l = dilp_table.whole_leaf_row(dents, ("s", "m", "x"), "scan.jpg", (2400, 2400))
        self.assertEqual((l["doubtful_resolution"], l["whole_blade"]), ("FALSE", "TRUE"))

    def test_leaf_references_of_specimens(self):
        cas = [("3", ("number", 3)), ("1520 940", ("point", (1520.0, 940.0))), ("(12.5, 7)", ("point", (12.5, 7.0))),
               ("12,5", ("point", (12.0, 5.0))), ("x", None), ("", None), ("3 feuilles", None)]
        for texte, attendu in cas:
            with self.subTest(texte=texte):
                self.assertEqual(collection.leaf_reference(texte), attendu)
        # A concave outline: the notch is outside.
        contour = [[0, 0], [10, 0], [10, 10], [5, 4], [0, 10]]
        for point, dedans in (((2, 2), True), ((5, 8), False), ((8, 6), True), ((11, 5), False), ((5, -1), False)):
            with self.subTest(point=point):
                self.assertEqual(collection.inside_outline(point, contour), dedans)


class ScanTest(FolderTest):

    def test_specimens_lines_for_pictures_and_leaves(self):
        # (specimens.csv, its picture lines, its leaf lines)
        cas = [
            # Today's file: no leaf column.
            ("picture;site;morphotype;specimen\na.jpg;S;M;1\n", {"a.jpg": ("S", "M", "1")}, {}),
            # Without a header, a fifth cell that names a leaf, one that is a note.
            ("a.jpg;S;M;1;3\nb.jpg;S;M;2;à revoir\n", {"b.jpg": ("S", "M", "2")}, {"a.jpg": [("3", ("S", "M", "1"))]}),
            # A header in other words keeps the order, and is not a line.
            ("image;lieu;type;numéro\na.jpg;S;M;1\n", {"a.jpg": ("S", "M", "1")}, {}),
            # A header in any order; a leaf cell it cannot read names nothing.
            ("feuille;specimen;image;site\n10 20;X;a.jpg;S\n;Y;a.jpg;S\nvingt;Z;a.jpg;S\n",
             {"a.jpg": ("S", "", "Y")}, {"a.jpg": [("10 20", ("S", "", "X"))]}),
        ]
        for texte, images, feuilles in cas:
            with self.subTest(texte=texte):
                bs.write_file(os.path.join(self.entree, "specimens.csv"), texte.encode())
                self.assertEqual(collection.read_specimens(self.entree), images)
                self.assertEqual(collection.read_leaf_specimens(self.entree), feuilles)

    def test_one_line_per_leaf_named_by_point_or_number(self):
        feuilles = [whole_leaf(1, (300, 300), TOOTHED, 14, 2), whole_leaf(2, (800, 300), ENTIRE, 0, 0),
                    whole_leaf(3, (300, 900), TOOTHED, 7, 1), whole_leaf(4, (800, 900), ENTIRE, 0, 0)]
        etats = [write_scan(".", "lot 1/scan.jpg", feuilles)]
        # Leaf 2 named by its number; leaf 3 by a point inside it (which
        # wins over leaf 4's number, that a renumbering would move); leaf 1
        # left to its scan's line; a point inside no leaf names none.
        bs.write_file(os.path.join(self.entree, "specimens.csv"), (
            "specimen;leaf;picture;site;morphotype\n"
            "MSO 2;2;lot 1/scan.jpg;Mont Sainte-Odile;Fagus\n"
            "MSO 3;260 950;lot 1/scan.jpg;;Quercus\n"
            "MSO 4;4;lot 1/scan.jpg;Haye;Ilex\n"
            "perdu;5000 5000;lot 1/scan.jpg;Haye;Ilex\n"
            "MSO;;lot 1/scan.jpg;Mont Sainte-Odile;Acer\n").encode())
        lignes = self.write_tables(etats)
        self.assertEqual([(l["leaf"], l["site"], l["morphotype"], l["specimen_number"], l["margin"]) for l in lignes], [
            ("1", "Mont Sainte-Odile", "Acer", "MSO/feuille-1", "0"),
            ("2", "Mont Sainte-Odile", "Fagus", "MSO 2", "1"),
            ("3", "Mont Sainte-Odile", "Quercus", "MSO 3", "0"),
            ("4", "Haye", "Ilex", "MSO 4", "1"),
        ])
        self.assertEqual({l["picture"] for l in lignes}, {"lot 1/scan.jpg"})
        # Without specimens.csv: its folder, and the scan's path with the leaf's folder.
        os.remove(os.path.join(self.entree, "specimens.csv"))
        lignes = self.write_tables(etats)
        self.assertEqual([(l["site"], l["morphotype"], l["specimen_number"]) for l in lignes],
                         [("lot 1", "", f"lot 1/scan.jpg/feuille-{k}") for k in (1, 2, 3, 4)])

    def test_other_tables_ignore_the_leaves_of_a_scan(self):
        """leaves.csv and teeth.csv are those of the batch without dilp.csv's
        new lines: one line per picture, no tooth line from a scan."""
        etats = [write_stretch(".", "a.jpg", 3, 20.0, 16.0, 4.0)]
        batch_tables.write_tables(etats, [], "teeth.csv", "leaves.csv", None, self.entree)
        avant = bs.read_bytes("teeth.csv"), bs.read_bytes("leaves.csv")
        os.makedirs(os.path.join("a.jpg", "feuille-x"))  # not a leaf's folder
        lignes = self.write_tables(etats)
        self.assertEqual((bs.read_bytes("teeth.csv"), bs.read_bytes("leaves.csv")), avant)
        self.assertEqual([(l["measured_part"], l["margin"], l["stretch_teeth"]) for l in lignes], [("stretch", "0", "3")])


def generate_collection(entree, sortie, seed=2026):
    """Two sites of toothed and entire morphotypes, their leaves on whole
    scans (several per scan, each named by a point or its number in
    specimens.csv) and on margin stretches; leaves that must not change the
    share: at an assumed scale (the other state, left out), touching ones.
    Returns {site: Fraction of entire morphotypes}, the leaves by specimen
    with their limbe (cm), and the status paths."""
    hasard = random.Random(seed)
    sites = {"Forêt de Haye": 7, "Mont Sainte-Odile": 5}
    parts, feuilles, etats, fiches = {}, {}, [], ["picture;leaf;site;morphotype;specimen"]
    for numero_site, (site, n) in enumerate(sites.items()):
        etats_morpho = [True] + [False] + [hasard.random() < 0.5 for _ in range(n - 2)]
        parts[site] = Fraction(sum(etats_morpho), n)
        a_placer = []
        for i, entiere in enumerate(etats_morpho):
            for _ in range(hasard.randint(1, 3)):
                a_placer.append((f"M{numero_site}{i}", entiere))
        hasard.shuffle(a_placer)
        for s in range(0, len(a_placer), 3):
            image = f"{site}/scan {s // 3}.jpg"
            dents_scan = []
            for k, (morpho, entiere) in enumerate(a_placer[s:s + 3], start=1):
                centre = (400 + 700 * k, 300 + 200 * k)
                aire = round(hasard.uniform(2, 60), 3)
                limbe = blade(aire, round(hasard.uniform(5, 40), 3), 0, 0, round(hasard.uniform(2, 15), 3),
                              round(hasard.uniform(1, 5), 3), entiere)
                if not entiere:
                    limbe["perimetre_interne_cm"] = round(limbe["perimetre_cm"] * 0.9, 3)
                    limbe["aire_interne_cm2"] = round(aire * 0.95, 3)
                primaires = 0 if entiere else hasard.randint(5, 80)
                petiole = {"largeur_cm": round(hasard.uniform(0.05, 0.3), 3), "aire_cm2": round(hasard.uniform(0.05, 1), 3)}
                dents_scan.append(whole_leaf(k, centre, limbe, primaires, 0 if entiere else hasard.randint(0, 20),
                                             **({"petiole": petiole} if k == 2 else {})))
                specimen = f"{morpho}-{s}-{k}"
                reference = str(k) if k % 2 else f"{centre[0] + 60} {centre[1] - 70}"
                fiches.append(f"{image};{reference};{site};{morpho};{specimen}")
                feuilles[specimen] = (site, morpho, entiere, limbe, primaires)
            etats.append(write_scan(sortie, image, dents_scan))
        # A margin stretch of each toothed morphotype.
        for i, entiere in enumerate(etats_morpho):
            if not entiere:
                # A comma and a quote in a name: quoted, as R reads it.
                image = f"{site}/bord {i}, \"côté\".jpg"
                etats.append(write_stretch(sortie, image, 4, 30.0, 25.0, 6.0))
                cite = '"' + image.replace('"', '""') + '"'
                fiches.append(f"{cite};;{site};M{numero_site}{i};{cite}")
        # The other state, at an assumed scale: left out, or the shares would move.
        image = f"{site}/sans densité.jpg"
        faux = [whole_leaf(1, (500, 500), TOOTHED if etats_morpho[0] else ENTIRE, 0 if not etats_morpho[0] else 9,
                           source="absente du fichier")]
        etats.append(write_scan(sortie, image, faux, dpi=None))
        fiches.append(f"{image};1;{site};M{numero_site}0;faux {site}")
        # Two leaves touching: one object, not measured, no margin state.
        image = f"{site}/touchantes.jpg"
        etats.append(write_scan(sortie, image, [whole_leaf(1, (500, 500), None, touchante=True)]))
        fiches.append(f"{image};1;{site};M{numero_site}1;touchantes {site}")
    bs.write_file(os.path.join(entree, "specimens.csv"), ("\n".join(fiches) + "\n").encode())
    return parts, feuilles, etats


def shares(lignes):
    """{site: share of entire morphotypes} as the package takes it: each
    morphotype's mean margin over its leaves with a state, then the mean over
    the site's morphotypes."""
    par_morpho = {}
    for l in lignes:
        if l["margin"] != "":
            par_morpho.setdefault((l["site"], l["morphotype"]), []).append(Fraction(l["margin"]))
    par_site = {}
    for (site, _), marges in par_morpho.items():
        par_site.setdefault(site, []).append(sum(marges) / len(marges))
    return {site: sum(v) / len(v) for site, v in par_site.items()}


class GeneratedCollectionTest(FolderTest):

    def setUp(self):
        super().setUp()
        self.parts, self.feuilles, etats = generate_collection(self.entree, self.sortie)
        self.lignes = self.write_tables(etats)

    def test_share_of_entire_morphotypes_per_site(self):
        self.assertEqual(shares(self.lignes), self.parts)
        self.assertNotEqual(*self.parts.values(), "the two sites should differ to show anything")
        entieres = {s: [l for l in self.lignes if l["site"] == s and l["margin"] == "1"] for s in self.parts}
        self.assertTrue(all(entieres.values()), "each site has entire leaves")

    def test_every_leaf_once_with_its_blade(self):
        par_specimen = {l["specimen_number"]: l for l in self.lignes if l["measured_part"] == "leaf"}
        # Every generated whole leaf, the touching objects; the assumed scale left out.
        self.assertEqual(sorted(par_specimen), sorted([*self.feuilles, *(f"touchantes {s}" for s in self.parts)]))
        for specimen, (site, morpho, entiere, limbe, primaires) in self.feuilles.items():
            with self.subTest(specimen=specimen):
                l = par_specimen[specimen]
                self.assertEqual((l["site"], l["morphotype"], l["margin"]), (site, morpho, "1" if entiere else "0"))
                self.assertEqual([float(l[c]) for c in ("feret", "blade_area", "blade_perimeter", "minimum_feret")],
                                 [limbe["feret_cm"], limbe["aire_cm2"], limbe["perimetre_cm"], limbe["largeur_au_feret_cm"]])
                if entiere:
                    self.assertEqual([l[c] for c in TEETH], [""] * 6)
                else:
                    self.assertEqual([float(l[c]) for c in TEETH[:5]], [
                        limbe["perimetre_cm"], limbe["perimetre_interne_cm"], limbe["aire_cm2"],
                        limbe["aire_interne_cm2"], primaires])
        etirees = [l for l in self.lignes if l["measured_part"] == "stretch"]
        self.assertTrue(etirees)
        for l in etirees:
            self.assertEqual([l[c] for c in dilp_table.WHOLE_BLADE_COLUMNS], [""] * 13)
            self.assertEqual((l["margin"], l["stretch_margin_length_cm"], l["stretch_tooth_area_cm2"]),
                             ("0", "3", "0.06"))

    def test_read_back_by_r(self):
        """R's read.csv with its defaults: the names as written, numbers as
        numbers, flags as logicals, empty cells as NA; the values in cm and
        cm²; and the package's share of entire morphotypes per site."""
        rscript = shutil.which("Rscript")
        self.assertIsNotNone(rscript, "Rscript missing: scripts/setup.sh test installs r-base-core")
        programme = r'''
feuilles <- read.csv("dilp.csv", encoding = "UTF-8")
cat("NAMES", names(feuilles), sep = "\t"); cat("\n")
cat("CLASSES", vapply(feuilles, function(x) class(x)[1], ""), sep = "\t"); cat("\n")
morpho <- aggregate(margin ~ site + morphotype, data = feuilles, FUN = mean)
site <- aggregate(margin ~ site, data = morpho, FUN = mean)
for (i in seq_len(nrow(site))) cat("SITE", site$site[i], sprintf("%.12f", 100 * site$margin[i]), sep = "\t", fill = TRUE)
write.table(feuilles, "lu-par-r.tsv", sep = "\t", quote = FALSE, row.names = FALSE, na = "NA", fileEncoding = "UTF-8")
'''
        sortie = subprocess.run([rscript, "--vanilla", "-e", programme], capture_output=True, check=True,
                                env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        lignes = sortie.stdout.decode("utf-8").splitlines()
        noms = next(l for l in lignes if l.startswith("NAMES\t")).split("\t")[1:]
        classes = dict(zip(noms, next(l for l in lignes if l.startswith("CLASSES\t")).split("\t")[1:]))
        self.assertEqual(noms, dilp_table.DILP_HEADER)
        for colonne in noms:
            with self.subTest(colonne=colonne):
                attendue = ("logical",) if colonne in LOGICAL else \
                    ("character",) if colonne in TEXT else ("integer", "numeric")
                if all(l[colonne] == "" for l in self.lignes):
                    # A column without any value is all NA, which R types as logical.
                    attendue = ("logical",)
                self.assertIn(classes[colonne], attendue)
        self.assertEqual([c for c in NUMERIC if classes[c] == "logical"],
                         ["stretch_primary_teeth", "stretch_subsidiary_teeth"])
        # The package's margin percentage per site: exactly the generated share.
        par_site = {l.split("\t")[1]: float(l.split("\t")[2]) for l in lignes if l.startswith("SITE\t")}
        self.assertEqual(sorted(par_site), sorted(self.parts))
        for site, part in self.parts.items():
            self.assertAlmostEqual(par_site[site], 100 * float(part), places=9)

        # Every cell as R read it: NA where empty, the same numbers in cm and cm².
        with open("lu-par-r.tsv", encoding="utf-8", newline="") as f:
            relues = list(csv.DictReader(f, delimiter="\t"))
        self.assertEqual(len(relues), len(self.lignes))
        for ecrite, relue in zip(self.lignes, relues):
            for colonne in NUMERIC:
                if ecrite[colonne] == "":
                    self.assertEqual(relue[colonne], "NA", colonne)
                else:
                    self.assertAlmostEqual(float(relue[colonne]), float(ecrite[colonne]), places=9, msg=colonne)
            self.assertEqual([relue[c] for c in LOGICAL], [ecrite[c] for c in LOGICAL])
            self.assertEqual([relue[c] for c in TEXT], [ecrite[c] for c in TEXT])
        # An entire leaf's counts are NA, as the package's checks want them.
        entieres = [r for r in relues if r["margin"] == "1"]
        self.assertTrue(entieres)
        self.assertEqual({(r["no_of_primary_teeth"], r["no_of_subsidiary_teeth"]) for r in entieres}, {("NA", "NA")})


if __name__ == "__main__":
    unittest.main(verbosity=2)
