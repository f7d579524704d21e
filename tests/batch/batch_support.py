"""Shared by the batch tests: a small collection of generated pictures, runs
of scripts/batch.sh as a user runs it, single Zeridori runs to compare with,
and the reading of the collection's tables."""

import argparse
import csv
import html.parser
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

RACINE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BATCH = os.path.join(RACINE, "scripts", "batch.sh")
sys.path.insert(0, os.path.join(RACINE, "workflow", "scripts"))
import collection  # noqa: E402

# What the tests know of Zeridori, read as the workflow reads it.
CONTRACT = collection.CONTRACT


def parse_programs():
    """--zeridori and --leafgen from the command line (CTest passes the built ones)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zeridori", default=os.path.join(RACINE, "build", "bin", "Zeridori"))
    parser.add_argument("--leafgen", default=os.path.join(RACINE, "build", "bin", "leafgen"))
    args, reste = parser.parse_known_args()
    return args.zeridori, args.leafgen, [sys.argv[0]] + reste


def leafgen(programme, chemin, seed, teeth, width=640, height=480, *options):
    os.makedirs(os.path.dirname(chemin), exist_ok=True)
    subprocess.run([programme, "--out", chemin, "--width", str(width), "--height", str(height),
                    "--teeth", str(teeth), "--seed", str(seed), *options], check=True, stdout=subprocess.DEVNULL)


def set_jfif_density(chemin, dpi):
    """Rewrites the JFIF header of a JPEG to say `dpi` dots per inch, as a
    scanner set to that resolution writes it; the pixels are left alone."""
    with open(chemin, "rb") as f:
        donnees = bytearray(f.read())
    assert donnees[2:4] == b"\xff\xe0" and donnees[6:11] == b"JFIF\0", "no JFIF header"
    donnees[13] = 1  # units: dots per inch
    donnees[14:16] = dpi.to_bytes(2, "big")
    donnees[16:18] = dpi.to_bytes(2, "big")
    with open(chemin, "wb") as f:
        f.write(donnees)


def make_collection(leafgen_path, dossier):
    """The pictures of the tests, by relative path. Small leaves, so that a
    whole batch takes seconds; every case of the issue's list is there."""
    from PIL import Image

    def p(relatif):
        chemin = os.path.join(dossier, relatif)
        os.makedirs(os.path.dirname(chemin), exist_ok=True)
        return chemin

    leafgen(leafgen_path, p("feuille-a.jpg"), 1, 5)
    # The same name in two sub-folders, one with a space in its name.
    leafgen(leafgen_path, p("lot 1/feuille.jpg"), 2, 6)
    leafgen(leafgen_path, p("lot 2/feuille.jpg"), 3, 7)
    # Another format, upper-case extension, a resolution of 1200 dpi recorded.
    leafgen(leafgen_path, p("lot 2/tmp-b.jpg"), 4, 6, width=800, height=600)
    with Image.open(p("lot 2/tmp-b.jpg")) as image:
        image.save(p("lot 2/FEUILLE-B.TIF"), dpi=(1200, 1200))
    os.remove(p("lot 2/tmp-b.jpg"))
    # Scanned at 600 dpi: every length of its table is half the truth.
    leafgen(leafgen_path, p("feuille-600dpi.jpg"), 5, 6)
    set_jfif_density(p("feuille-600dpi.jpg"), 600)
    # Unreadable, and a picture without a leaf.
    with open(p("illisible.jpg"), "wb") as f:
        f.write(b"ceci n'est pas une image\n" * 20)
    Image.new("RGB", (640, 480), (255, 255, 255)).save(p("sans-feuille.png"))
    # Not pictures of the collection.
    with open(p("notes.txt"), "w") as f:
        f.write("notes\n")
    shutil.copy(p("feuille-a.jpg"), p(".cache/copie.jpg"))


def write_wrapper(chemin, zeridori, journal, arret=None):
    """A Zeridori that logs each run's picture into `journal` before running
    the real one. A picture named plantage* crashes it (SIGSEGV) after one
    line; a picture named lente* waits while the file `arret` exists."""
    with open(chemin, "w") as f:
        f.write(f"""#!/bin/sh
echo "$1" >> '{journal}'
case "$1" in
  *plantage*) echo "ligne avant la panne"; kill -SEGV $$ ;;
  *lente*) while [ -e '{arret}' ]; do sleep 0.2; done ;;
esac
exec '{zeridori}' "$@"
""")
    os.chmod(chemin, 0o755)


def run_batch(entree, sortie, *options, zeridori=None, env=None, check=True, **kwargs):
    environnement = dict(os.environ if env is None else env)
    if zeridori:
        environnement["ZERIDORI"] = zeridori
    r = subprocess.run(["bash", BATCH, entree, sortie, *options], env=environnement,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    sortie_texte = r.stdout.decode("utf-8", "replace")
    # 0: every picture analysed; 1: ran to its end, some failed or were not analysed.
    if check and r.returncode not in (0, 1):
        raise AssertionError(f"batch.sh ended with {r.returncode}:\n{sortie_texte[-6000:]}")
    return r.returncode, sortie_texte


# The resolution a batch passes on to every leaf by default (workflow/config.yaml).
BATCH_OPTIONS = ["--resolution", "fichier"]


class SingleRun:
    """Zeridori once on one picture, in a folder of its own, as a user runs it
    (with the corrections file `dents`, when given, and `options`)."""

    def __init__(self, zeridori, image, dossier, dents=None, options=()):
        os.makedirs(dossier)
        commande = [zeridori, image] + (["--dents", dents] if dents else []) + list(options)
        with open(os.path.join(dossier, "console.txt"), "wb") as console:
            self.code = subprocess.run(commande, cwd=dossier, stdin=subprocess.DEVNULL,
                                       stdout=console, stderr=subprocess.STDOUT).returncode
        self.dossier = dossier
        self.fichiers = sorted(os.listdir(dossier))

    def read(self, nom):
        with open(os.path.join(self.dossier, nom), "rb") as f:
            return f.read()

    def teeth_file(self):
        """The run's dents.json, or None when it wrote none."""
        return json.loads(self.read("dents.json")) if self.has("dents.json") else None

    def has(self, nom):
        return nom in self.fichiers


def corrections_without_a_tooth(dents_json):
    """A corrections file from a run's dents.json (bytes): its teeth and
    sinuses less the first measured tooth and the sinus after it, so that
    teeth and sinuses still alternate and one tooth fewer is measured."""
    dents = json.loads(dents_json)
    mesure = dents["mesures"][0]
    dents["dents"] = [p for p in dents["dents"] if p["indice"] != mesure["dent"]["indice"]]
    dents["sinus"] = [p for p in dents["sinus"] if p["indice"] != mesure["sinus_apres"]["indice"]]
    return json.dumps(dents, ensure_ascii=False).encode("utf-8")


def write_file(chemin, donnees):
    """Writes bytes, making the folders on the way."""
    os.makedirs(os.path.dirname(chemin), exist_ok=True)
    with open(chemin, "wb") as f:
        f.write(donnees)


def read_bytes(chemin):
    with open(chemin, "rb") as f:
        return f.read()


def read_table(chemin, fins_dans_cellules=False):
    """Rows of a ';' table written with CRLF in UTF-8, as lists of cells (the
    empty cell after the closing ';' dropped). fins_dans_cellules: a quoted
    cell may hold a line end (a file name with one)."""
    donnees = read_bytes(chemin)
    assert not donnees.startswith(b"\xef\xbb\xbf"), f"{chemin} starts with a BOM"
    assert donnees.endswith(b"\r\n"), f"{chemin} does not end with CRLF"
    if not fins_dans_cellules:
        assert b"\n" not in donnees.replace(b"\r\n", b""), f"{chemin} has a line end other than CRLF"
    lignes = list(csv.reader(io.StringIO(donnees.decode("utf-8"), newline=""), delimiter=";"))
    for ligne in lignes:
        assert ligne[-1] == "", f"{chemin}: a line does not end with ';': {ligne}"
    return [ligne[:-1] for ligne in lignes]


def leaves_by_picture(chemin, fins_dans_cellules=False):
    lignes = read_table(chemin, fins_dans_cellules)
    entete = lignes[0]
    return entete, {ligne[0]: dict(zip(entete, ligne)) for ligne in lignes[1:]}


def tooth_lines(results_csv):
    """The tooth lines of a leaf's results.csv: after the header, up to the empty line."""
    lignes = results_csv.split(b"\r\n")
    return lignes[1:lignes.index(b"", 1)]


def processes_with_env(entree):
    """Ids of the processes (this one aside) whose environment holds the
    bytes `entree` ("NAME=value") as one of its entries."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if entree in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


class TempFolder:
    def __init__(self, prefixe):
        self.chemin = tempfile.mkdtemp(prefix=prefixe)

    def cleanup(self):
        shutil.rmtree(self.chemin, ignore_errors=True)


class GroupRows(html.parser.HTMLParser):
    """The report's groups: the cells of each row of its table by the row's
    site, and the sites of its histograms in their order."""

    def __init__(self, page):
        super().__init__()
        self.ident, self.dedans, self.lignes, self.ligne, self.cellule = "tableau-groupes", False, {}, None, None
        self.figures = []
        self.feed(page)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self.dedans = attrs.get("id") == self.ident
        elif tag == "tr" and self.dedans and "data-site" in attrs:
            self.ligne = self.lignes.setdefault(attrs["data-site"], [])
        elif tag == "td" and self.ligne is not None:
            self.cellule = ""
        elif tag == "figure" and attrs.get("class") == "groupe":
            self.figures.append(attrs["data-site"])

    def handle_endtag(self, tag):
        if tag == "td" and self.cellule is not None:
            self.ligne.append(self.cellule)
            self.cellule = None
        elif tag == "tr":
            self.ligne = None
        elif tag == "table":
            self.dedans = False

    def handle_data(self, data):
        if self.cellule is not None:
            self.cellule += data
