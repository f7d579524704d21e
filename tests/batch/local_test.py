#!/usr/bin/python3
"""scripts/batch.sh on a small collection, run on this machine's cores: each
leaf as a single Zeridori run gives it, the two tables, the report in a real
browser, and resuming after a deleted leaf and after a killed batch."""

import html.parser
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

ZERIDORI, LEAFGEN, ARGV = bs.parse_programs()

PICTURES = ["feuille-a.jpg", "lot 1/feuille.jpg", "lot 2/feuille.jpg", "lot 2/FEUILLE-B.TIF",
            "feuille-600dpi.jpg", "illisible.jpg", "sans-feuille.png", "plantage.jpg", "sans-dent.jpg"]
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
        # A leaf whose one tooth is not measurable: status 0, no tooth line.
        bs.leafgen(LEAFGEN, os.path.join(cls.entree, "sans-dent.jpg"), 9, 1)
        cls.journal = os.path.join(t, "journal.txt")
        cls.enveloppe = os.path.join(t, "zeridori-journal")
        bs.write_wrapper(cls.enveloppe, ZERIDORI, cls.journal)
        cls.code, cls.console = bs.run_batch(cls.entree, cls.sortie, zeridori=cls.enveloppe, check=False)
        cls.references = {
            p: bs.SingleRun(ZERIDORI, os.path.join(cls.entree, p), os.path.join(t, "seul", p))
            for p in PICTURES if p != "plantage.jpg"
        }

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.assertEqual(self.code, 0, self.console[-6000:])

    def test_every_picture_runs_once_in_its_own_folder(self):
        self.assertEqual(sorted(journal_lines(self.journal)),
                         sorted(os.path.join(self.entree, p) for p in PICTURES))
        self.assertIn("steps (100%) done", self.console)
        for autre in ("notes.txt", ".cache"):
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
            f"  {sans_dent} without a measured tooth (the last line of their console.txt says why)",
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
                ajoutes = ["status.json"] + (["thumbnail.jpg"] if ref.has("drawing4.jpg") else [])
                self.assertEqual(fichiers, sorted(ref.fichiers + ajoutes))
                for nom in ref.fichiers:
                    if nom.endswith(".csv") or nom.endswith(".txt"):
                        self.assertEqual(bs.read_bytes(os.path.join(dossier, nom)), ref.read(nom), nom)
        # Same name, different sub-folders: two different leaves, kept apart.
        self.assertNotEqual(self.references["lot 1/feuille.jpg"].read("results.csv"),
                            self.references["lot 2/feuille.jpg"].read("results.csv"))

    def test_teeth_table_holds_every_tooth_line_of_every_leaf(self):
        attendu = [b"Image;" + self.references["feuille-a.jpg"].read("results.csv").split(b"\r\n")[0]]
        mesurees = 0
        for p in sorted(self.references):
            ref = self.references[p]
            if ref.has("results.csv"):
                lignes = bs.tooth_lines(ref.read("results.csv"))
                mesurees += bool(lignes)
                attendu.extend(b'"' + p.encode() + b'";' + l for l in lignes)
        self.assertGreaterEqual(mesurees, 4, "too few leaves with measured teeth to test anything")
        self.assertEqual(bs.read_bytes(os.path.join(self.sortie, "teeth.csv")),
                         b"".join(l + b"\r\n" for l in attendu))

    def test_leaves_table(self):
        entete, feuilles = bs.leaves_by_picture(os.path.join(self.sortie, "leaves.csv"))
        self.assertEqual(list(feuilles), sorted(PICTURES + [NOT_ANALYSED]))
        self.assertEqual(len(entete), 21)
        moyennes = [c for c in entete if c.startswith("moyenne ")]
        self.assertEqual(len(moyennes), 10)

        # (picture, status, reason, resolution, warning wanted)
        cas = [
            ("feuille-a.jpg", "0", "", "inconnue", False),
            ("lot 1/feuille.jpg", "0", "", "inconnue", False),
            ("lot 2/FEUILLE-B.TIF", "0", "", "1200", False),
            ("feuille-600dpi.jpg", "0", "", "600", True),
            ("illisible.jpg", "255", "Cannot read the image: " + os.path.join(self.entree, "illisible.jpg"),
             "inconnue", False),
            ("sans-feuille.png", "1", self.last_line("sans-feuille.png"), "inconnue", False),
            ("plantage.jpg", "signal 11 (SIGSEGV)", "ligne avant la panne", "inconnue", False),
            (NOT_ANALYSED, "non analysée", "nom avec {…} que Snakemake prend pour un joker : renommer l'image",
             "inconnue", False),
        ]
        for p, statut, raison, dpi, averti in cas:
            with self.subTest(picture=p):
                f = feuilles[p]
                self.assertEqual(f["Statut"], statut)
                self.assertEqual(f["Dernière ligne"], raison)
                self.assertEqual(f["résolution (dpi)"], dpi)
                if averti:
                    self.assertIn("600 dpi", f["Avertissement"])
                    self.assertIn("multiplier par 2", f["Avertissement"])
                else:
                    self.assertEqual(f["Avertissement"], "")
        self.assertNotEqual(feuilles["illisible.jpg"]["Dernière ligne"], "")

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

        echecs = [p for p, f in feuilles.items() if f["Statut"] != "0" or f["Dernière ligne"]]
        self.assertEqual(page.textes["nb-feuilles"], str(len(feuilles)))
        self.assertEqual(page.textes["nb-echecs"], str(len(echecs)))
        self.assertEqual(page.textes["nb-dents"], str(sum(int(f["dents mesurées"] or 0) for f in feuilles.values())))
        self.assertEqual(page.textes["nb-avertissements"], "1")
        # Failures come first, with their status and reason.
        self.assertLess(page.position_echecs, page.position_cartes)
        self.assertEqual(page.echecs, [(p, feuilles[p]["Statut"], feuilles[p]["Dernière ligne"]) for p in echecs])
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

        capture = os.path.abspath("batch-report.png")
        chromium(["--screenshot=" + capture, "--window-size=1280,1800", "file://" + rapport])
        self.assertGreater(os.path.getsize(capture), 10000)
        print(f"screenshot of the report: {capture}")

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
    """What the report shows, read back from the browser's DOM."""

    def __init__(self, texte):
        super().__init__()
        self.corps, self.textes, self.vignettes = {}, {}, []
        self.echecs, self.cartes = [], {}
        self.position_echecs = self.position_cartes = None
        self._pile = []  # (tag, attributes) of open elements that matter
        self._ligne = None
        self._carte = None
        self.feed(texte)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "body":
            self.corps = a
        if tag == "img" and "vignette" in classes:
            self.vignettes.append(a["src"])
        if tag == "table" and a.get("id") == "echecs":
            self.position_echecs = self.getpos()
        if tag == "tr" and "echec" in classes:
            self._ligne = []
        if tag == "figure" and "feuille" in classes:
            if self.position_cartes is None:
                self.position_cartes = self.getpos()
            self._carte = a["data-image"]
            self.cartes[self._carte] = {}
        if tag in ("span", "td"):
            cle = a.get("id") or next((c for c in classes if c in (
                "dents-trouvees", "sinus-trouves", "dents-mesurees", "chemin", "image", "statut", "raison")), None)
            self._pile.append([cle, ""])

    def handle_endtag(self, tag):
        if tag in ("span", "td") and self._pile:
            cle, texte = self._pile.pop()
            if self._ligne is not None and cle in ("image", "statut", "raison"):
                self._ligne.append(texte)
            elif self._carte is not None and cle in ("dents-trouvees", "sinus-trouves", "dents-mesurees"):
                self.cartes[self._carte][cle] = texte
            elif cle and cle.startswith("nb-"):
                self.textes[cle] = texte
        if tag == "tr" and self._ligne is not None:
            self.echecs.append(tuple(self._ligne))
            self._ligne = None
        if tag == "figure":
            self._carte = None

    def handle_data(self, data):
        for element in self._pile:
            element[1] += data


if __name__ == "__main__":
    unittest.main(argv=ARGV, verbosity=2)
