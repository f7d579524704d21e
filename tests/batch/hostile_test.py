#!/usr/bin/python3
"""scripts/batch.sh on collections a careless or hostile folder gives it:
names with a line end, a byte that is not UTF-8, a leading '-' or "{...}";
FIFOs named like pictures or corrections; a disk that fills up half-way;
failures of the machine and of the picture; folders that cannot be written;
the memory asked for a resampled leaf. Every batch ends with its summary and
a defined status, and never waits for ever."""

import html
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_support as bs  # noqa: E402

sys.path.insert(0, os.path.join(bs.RACINE, "workflow", "scripts"))
import batch_summary  # noqa: E402
import collection  # noqa: E402

ZERIDORI, LEAFGEN, ARGV = bs.parse_programs()
ROOT = os.geteuid() == 0
# No batch of these small leaves takes long: one that runs longer waits for something.
DELAI = 600

# The batch's exit statuses (scripts/batch.sh, docs/collections.md).
TOUT_ANALYSE, ECHECS, REFUS, INACHEVE = (batch_summary.STATUT_TOUT_ANALYSE, batch_summary.STATUT_ECHECS,
                                         batch_summary.STATUT_REFUS, batch_summary.STATUT_INACHEVE)

# Names of pictures the workflow engine cannot carry, or a shell or a
# program's options could misread, each a copy of the same leaf.
HOSTILE = ["nouvelle\nligne.jpg", os.fsdecode(b"caf\xe9.jpg"), "-moins.jpg", "accolades {x}.jpg",
           "lot/-r 600.jpg", "guillemets \"'$(x).jpg"]
FIFO = "tube.jpg"


def write_journal_wrapper(chemin, zeridori, journal, panne):
    """A Zeridori that records each picture it is given (NUL-separated, so a
    line end in a name survives) and, while the file `panne` exists, fails
    as the machine makes a run fail, by the picture's name: a full disk, a
    kill (out of memory, a cluster), memory exhausted, a CPU time limit. A
    picture named sans-marge* or plantage* always fails, as a picture does."""
    with open(chemin, "w") as f:
        f.write(f"""#!/bin/sh
printf '%s\\0' "$1" >> '{journal}'
if [ -e '{panne}' ]; then
  case "$1" in
    *disque*) echo "opencv version : 4.6"
              echo "Impossible d'écrire le fichier gray.bmp : plus de place sur le disque."; exit 1 ;;
    *tuee*) kill -KILL $$ ;;
    *memoire*) echo "Mémoire insuffisante : l'analyse s'arrête faute de mémoire."; exit 1 ;;
    *temps*) kill -XCPU $$ ;;
  esac
fi
case "$1" in
  *sans-marge*) echo "Aucune feuille ne se distingue du fond de l'image."; exit 1 ;;
  *plantage*) echo "ligne avant la panne"; kill -SEGV $$ ;;
esac
exec '{zeridori}' "$@"
""")
    os.chmod(chemin, 0o755)


def journal_of(chemin):
    if not os.path.exists(chemin):
        return []
    return [os.fsdecode(n) for n in bs.read_bytes(chemin).split(b"\0") if n]


def leaves(sortie):
    """leaves.csv by picture: {name: row}."""
    return bs.leaves_by_picture(os.path.join(sortie, "leaves.csv"), fins_dans_cellules=True)[1]


def summary_of(console):
    """The summary's lines at the end of a batch's console."""
    lignes = console.splitlines()
    debut = max(i for i, l in enumerate(lignes) if l.startswith("Batch of "))
    return lignes[debut:]


class Mount:
    """A file system mounted for a test (root only), unmounted at the end."""

    def __init__(self, cible, *options):
        self.cible = cible
        subprocess.run(["mount", *options, cible], check=True)

    def remount(self, *options):
        subprocess.run(["mount", "-o", ",".join(("remount",) + options), self.cible], check=True)

    def close(self):
        subprocess.run(["umount", self.cible], check=True)


def read_only(dossier):
    """Makes `dossier` read-only for this process, and returns how to undo it:
    a read-only bind mount for root (whom permissions do not stop), else
    its permissions."""
    if ROOT:
        montage = Mount(dossier, "--bind", dossier)
        montage.remount("bind", "ro")
        return montage.close
    mode = os.stat(dossier).st_mode
    os.chmod(dossier, 0o555)
    return lambda: os.chmod(dossier, mode)


class HostileBatchTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = bs.TempFolder("crenalyse-hostile-")
        t = cls.tmp.chemin
        cls.modele = os.path.join(t, "modele.jpg")
        bs.leafgen(LEAFGEN, cls.modele, 1, 8)
        # What a single run gives on the leaf every hostile name copies.
        cls.reference = bs.SingleRun(ZERIDORI, cls.modele, os.path.join(t, "seul"), options=bs.BATCH_OPTIONS)
        cls.dents_reference = bs.tooth_lines(cls.reference.read("results.csv"))
        assert cls.dents_reference, "the model leaf has no measured tooth"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def folders(self):
        t = tempfile.mkdtemp(dir=self.tmp.chemin)
        entree, sortie = os.path.join(t, "entrée"), os.path.join(t, "sortie")
        os.makedirs(entree)
        journal, panne = os.path.join(t, "journal"), os.path.join(t, "panne")
        enveloppe = os.path.join(t, "zeridori")
        write_journal_wrapper(enveloppe, ZERIDORI, journal, panne)
        return entree, sortie, enveloppe, journal, panne

    def copy(self, entree, nom, seed=None):
        chemin = os.path.join(entree, nom)
        os.makedirs(os.path.dirname(chemin), exist_ok=True)
        if seed is None:
            shutil.copy(self.modele, chemin)
        else:
            bs.leafgen(LEAFGEN, chemin, seed, 5)

    def batch(self, entree, sortie, *options, zeridori):
        return bs.run_batch(entree, sortie, *options, zeridori=zeridori, check=False, timeout=DELAI)

    def test_hostile_names_and_fifos(self):
        entree, sortie, enveloppe, journal, _ = self.folders()
        for nom in HOSTILE + ["ordinaire.jpg"]:
            self.copy(entree, nom)
        # Corrections beside a picture whose name needs an alias: applied.
        bs.write_file(os.path.join(entree, HOSTILE[0] + collection.SIDECAR_SUFFIX),
                      bs.corrections_without_a_tooth(self.reference.read("dents.json")))
        # Never opened: a FIFO named like a picture, one named like a
        # picture's corrections, and specimens.csv as a FIFO.
        os.mkfifo(os.path.join(entree, FIFO))
        self.copy(entree, "corrections en tube.jpg")
        os.mkfifo(os.path.join(entree, "corrections en tube.jpg" + collection.SIDECAR_SUFFIX))
        os.mkfifo(os.path.join(entree, collection.SPECIMENS))

        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, ECHECS, console[-6000:])
        self.assertEqual(summary_of(console), [
            f"Batch of {len(HOSTILE) + 3} pictures:",
            f"  {len(HOSTILE) + 1} complete (teeth measured)",
            "  0 without a measured tooth (why: the report's section \"aucune dent mesurée\")",
            "  0 failed (status 1, 255 or a crash: see the report)",
            "  2 not analysed (why: the report; not a regular file, too large, a read-only leaf folder)",
            "Report: " + os.path.join(os.path.realpath(sortie), "report.html"),
        ])
        # Zeridori got each picture once, by its absolute path: never a
        # name that could pass for an option.
        self.assertEqual(sorted(journal_of(journal)),
                         sorted(os.path.join(os.path.realpath(entree), n) for n in HOSTILE + ["ordinaire.jpg"]))

        feuilles = leaves(sortie)
        noms = {collection.display_name(n): n for n in HOSTILE + ["ordinaire.jpg"]}
        self.assertEqual(sorted(feuilles), sorted(list(noms) + [FIFO, "corrections en tube.jpg"]))
        dents = {}
        for ligne in bs.read_table(os.path.join(sortie, "teeth.csv"), fins_dans_cellules=True)[1:]:
            dents.setdefault(ligne[0], []).append(";".join(ligne[2:]).encode() + b";")
        corrigee = bs.tooth_lines(bs.SingleRun(
            ZERIDORI, os.path.join(entree, HOSTILE[0]), os.path.join(self.tmp.chemin, "seul-corrigee"),
            dents=os.path.join(entree, HOSTILE[0] + collection.SIDECAR_SUFFIX),
            options=bs.BATCH_OPTIONS).read("results.csv"))
        self.assertEqual(len(corrigee), len(self.dents_reference) - 1)
        for affiche, nom in noms.items():
            with self.subTest(picture=affiche):
                f = feuilles[affiche]
                self.assertEqual((f["Statut"], f["Résultat"]), ("0", "complète"))
                self.assertEqual(f["Corrigée"], "oui" if nom == HOSTILE[0] else "non")
                self.assertEqual(dents[affiche], corrigee if nom == HOSTILE[0] else self.dents_reference)
                dossier = os.path.join(sortie, collection.leaf_folder(nom))
                self.assertTrue(os.path.isfile(os.path.join(dossier, "dents.html")))
                self.assertTrue(os.path.isfile(os.path.join(dossier, "thumbnail.jpg")))
        for nom, raison in ((FIFO, "pas un fichier ordinaire"),
                            ("corrections en tube.jpg", "fichier de corrections corrections en tube.jpg.dents.json : "
                                                        "pas un fichier ordinaire")):
            with self.subTest(picture=nom):
                self.assertEqual(feuilles[nom]["Résultat"], "non analysée")
                self.assertTrue(feuilles[nom]["Raison"].startswith(raison), feuilles[nom]["Raison"])
        # The report names every leaf as the tables do, and links to its folder.
        rapport = bs.read_bytes(os.path.join(sortie, "report.html")).decode("utf-8")
        for affiche, nom in noms.items():
            with self.subTest(report=affiche):
                self.assertIn(f'data-image="{html.escape(affiche)}"', rapport)
                self.assertIn(f'href="{urllib.parse.quote(collection.leaf_folder(nom))}/dents.html"', rapport)
        # Nothing to do the second time; the same tables.
        avant = bs.read_bytes(os.path.join(sortie, "leaves.csv"))
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, ECHECS, console[-6000:])
        self.assertIn("Nothing to be done", console)
        self.assertEqual(len(journal_of(journal)), len(HOSTILE) + 1)
        self.assertEqual(bs.read_bytes(os.path.join(sortie, "leaves.csv")), avant)
        # A FIFO that comes after a batch is listed by the next one.
        os.mkfifo(os.path.join(entree, "lot", "tube 2.jpg"))
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, ECHECS, console[-6000:])
        self.assertEqual(leaves(sortie)["lot/tube 2.jpg"]["Résultat"], "non analysée")
        self.assertEqual(len(journal_of(journal)), len(HOSTILE) + 1)

    def test_failures_of_the_machine_run_again_those_of_the_picture_stay(self):
        entree, sortie, enveloppe, journal, panne = self.folders()
        # (picture, failure while `panne` exists, caused by the machine)
        cas = [("disque.jpg", "1", True), ("tuee.jpg", "signal 9 (SIGKILL)", True),
               ("memoire.jpg", "1", True), ("temps.jpg", "signal 24 (SIGXCPU)", True),
               ("sans-marge.jpg", "1", False), ("plantage.jpg", "signal 11 (SIGSEGV)", False),
               ("bonne.jpg", "0", None)]
        for nom, _, _ in cas:
            self.copy(entree, nom)
        open(panne, "w").close()
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, ECHECS, console[-6000:])
        premier = leaves(sortie)
        for nom, statut, _ in cas:
            with self.subTest(first=nom):
                self.assertEqual(premier[nom]["Statut"], statut)

        # The machine mended: only the leaves it made fail run again.
        os.remove(panne)
        debut = len(journal_of(journal))
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, ECHECS, console[-6000:])
        self.assertIn("4 failed leaves run again (the failure came from the machine)", console)
        relances = sorted(os.path.basename(p) for p in journal_of(journal)[debut:])
        self.assertEqual(relances, sorted(n for n, _, machine in cas if machine))
        second = leaves(sortie)
        for nom, statut, machine in cas:
            with self.subTest(second=nom):
                self.assertEqual(second[nom]["Statut"], "0" if machine else statut)
                self.assertEqual(second[nom]["Résultat"], "complète" if machine is not False else "échec")

        # Asked for: every failed leaf runs again, and only those.
        debut = len(journal_of(journal))
        code, console = self.batch(entree, sortie, "--rerun-failed", zeridori=enveloppe)
        self.assertEqual(code, ECHECS, console[-6000:])
        self.assertEqual(sorted(os.path.basename(p) for p in journal_of(journal)[debut:]),
                         ["plantage.jpg", "sans-marge.jpg"])

    def test_full_disk_half_way_then_space_freed(self):
        """The output folder on a small file system (a tmpfs, as root; else
        a Zeridori that fails to write half of the leaves): the batch ends
        with its summary and a status; once there is room, the next batch
        completes every leaf, whatever its name."""
        entree, sortie, enveloppe, journal, panne = self.folders()
        noms = [f"f{i:02d}.jpg" for i in range(8)] + HOSTILE[:4]
        for i, nom in enumerate(noms):
            self.copy(entree, nom, seed=i + 1)
        os.mkfifo(os.path.join(entree, FIFO))
        os.makedirs(sortie)
        montage = None
        if ROOT:
            # About 0.6 MB per leaf: room for fewer than half of them.
            montage = Mount(sortie, "-t", "tmpfs", "-o", "size=3m", "tmpfs")
            self.addCleanup(montage.close)
        else:
            for nom in noms[::2]:
                os.rename(os.path.join(entree, nom), os.path.join(entree, "disque-" + nom))
            noms = [("disque-" + n if i % 2 == 0 else n) for i, n in enumerate(noms)]
            open(panne, "w").close()

        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertIn(code, (ECHECS, INACHEVE), console[-6000:])
        resume = summary_of(console)
        self.assertEqual(resume[0], f"Batch of {len(noms) + 1} pictures:", console[-6000:])
        complets = int(resume[1].split()[0])
        self.assertLess(complets, len(noms), console[-6000:])
        if code == INACHEVE:
            self.assertTrue(resume[-1].startswith("The batch stopped before its end"), resume)

        if ROOT:
            montage.remount("size=64m")
        else:
            os.remove(panne)
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        # Every leaf complete; the FIFO alone is not analysed.
        self.assertEqual(code, ECHECS, console[-6000:])
        self.assertEqual(summary_of(console)[1:5], [
            f"  {len(noms)} complete (teeth measured)",
            "  0 without a measured tooth (why: the report's section \"aucune dent mesurée\")",
            "  0 failed (status 1, 255 or a crash: see the report)",
            "  1 not analysed (why: the report; not a regular file, too large, a read-only leaf folder)",
        ])
        feuilles = leaves(sortie)
        for nom in noms:
            with self.subTest(picture=nom):
                self.assertEqual(feuilles[collection.display_name(nom)]["Résultat"], "complète")
        # Without the FIFO, every picture analysed: status 0.
        os.remove(os.path.join(entree, FIFO))
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, TOUT_ANALYSE, console[-6000:])

    def test_folders_that_cannot_be_written(self):
        entree, sortie, enveloppe, journal, _ = self.folders()
        for i, nom in enumerate(("a.jpg", "b.jpg", "-c.jpg")):
            self.copy(entree, nom, seed=i + 1)
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, TOUT_ANALYSE, console[-6000:])

        # A leaf folder made read-only, then its picture changed: the batch
        # goes on with the other leaves, ends with its tables, and never
        # counts the old results as this picture's.
        for nom, seed in (("a.jpg", 7), ("-c.jpg", 8)):
            os.remove(os.path.join(entree, nom))
            self.copy(entree, nom, seed=seed)
        defaire = read_only(os.path.join(sortie, "a.jpg"))
        try:
            debut = len(journal_of(journal))
            code, console = self.batch(entree, sortie, zeridori=enveloppe)
            self.assertEqual(code, ECHECS, console[-6000:])
            self.assertEqual([os.path.basename(p) for p in journal_of(journal)[debut:]], ["-c.jpg"])
            self.assertEqual(summary_of(console)[1], "  2 complete (teeth measured)")
            self.assertEqual(summary_of(console)[4][:18], "  1 not analysed (")
            f = leaves(sortie)["a.jpg"]
            self.assertEqual(f["Résultat"], "non analysée")
            self.assertTrue(f["Raison"].startswith("dossier de la feuille en lecture seule"), f["Raison"])
        finally:
            defaire()
        code, console = self.batch(entree, sortie, zeridori=enveloppe)
        self.assertEqual(code, TOUT_ANALYSE, console[-6000:])
        self.assertEqual(leaves(sortie)["a.jpg"]["Résultat"], "complète")

        # A new picture whose folder is already there, read-only: listed, the batch goes on.
        os.makedirs(os.path.join(sortie, "d.jpg"))
        self.copy(entree, "d.jpg", seed=10)
        defaire = read_only(os.path.join(sortie, "d.jpg"))
        try:
            code, console = self.batch(entree, sortie, zeridori=enveloppe)
            self.assertEqual(code, ECHECS, console[-6000:])
            f = leaves(sortie)["d.jpg"]
            self.assertEqual(f["Résultat"], "non analysée")
            self.assertTrue(f["Raison"].startswith("dossier de la feuille en lecture seule : rien"), f["Raison"])
        finally:
            defaire()
        os.remove(os.path.join(entree, "d.jpg"))

        # The output folder read-only: one line, status 2, nothing run.
        defaire = read_only(sortie)
        try:
            debut = len(journal_of(journal))
            os.remove(os.path.join(entree, "b.jpg"))
            self.copy(entree, "b.jpg", seed=9)
            code, console = self.batch(entree, sortie, zeridori=enveloppe)
            self.assertEqual(code, REFUS, console)
            self.assertEqual(console.splitlines(), [
                f"batch.sh: cannot write into the output folder {os.path.realpath(sortie)} (read-only?): "
                "nothing was run"])
            self.assertEqual(journal_of(journal)[debut:], [])
        finally:
            defaire()

    def test_memory_request_of_a_resampled_leaf(self):
        """The job of a 600-dpi leaf asks for the memory of four times its
        pixels, those of the picture Zeridori analyses at 1200 dpi."""
        entree, sortie, enveloppe, _, _ = self.folders()
        for nom, dpi in (("a600.jpg", 600), ("a1200.jpg", 1200)):
            bs.leafgen(LEAFGEN, os.path.join(entree, nom), 1, 5, 1600, 1200)
            bs.set_jfif_density(os.path.join(entree, nom), dpi)
        r = subprocess.run(["bash", bs.BATCH, entree, sortie, "-n"], env=dict(os.environ, ZERIDORI=enveloppe),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=DELAI)
        demandes, image = {}, None
        for ligne in r.stdout.decode().splitlines():
            ligne = ligne.strip()
            if ligne.startswith("wildcards: image="):
                image = ligne.split("=", 1)[1]
            elif ligne.startswith("resources:") and image:
                demandes[image] = int(ligne.split("mem_mb=")[1].split(",")[0])
                image = None
        memoire = collection.CONTRACT["memory"]
        attendu = {nom: max(memoire["job_floor_mb"],
                            memoire["job_base_mb"] + -(-pixels * memoire["job_bytes_per_pixel"] // 2**20))
                   for nom, pixels in (("a600.jpg", 3200 * 2400), ("a1200.jpg", 1600 * 1200))}
        self.assertEqual(demandes, attendu, r.stdout.decode()[-4000:])


if __name__ == "__main__":
    unittest.main(argv=ARGV, verbosity=2)
