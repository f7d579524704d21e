"""What the batch workflow knows about a collection of leaf pictures: which
files are pictures, what a picture's header tells (size, resolution), how much
memory one analysis needs, and how a leaf's own table is read. What it knows
of Zeridori comes from its contract, workflow/contract.json (written from
revadivo/contract.h; the README's "The contract of Zeridori")."""

import json
import math
import os
import re

PICTURE_EXTENSIONS = (".jpg", ".jpeg", ".png", ".tif", ".tiff", ".bmp")

# Every length of a leaf's table assumes this scan resolution.
EXPECTED_DPI = 1200.0
# A resolution stored in dots per centimetre cannot say 1200 dpi exactly
# (472 dots/cm = 1198.9 dpi): deviations below this fraction are no warning.
DPI_TOLERANCE = 0.005

with open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "contract.json"),
          encoding="utf-8") as _f:
    CONTRACT = json.load(_f)
# The files of a run the batch reads, by their role: gray, teeth_drawing, results.
FILES = CONTRACT["files"]

# The first line of every leaf's results.csv, without its CRLF.
TABLE_HEADER = CONTRACT["table"]["header"].encode("utf-8")
_MEAN = (CONTRACT["table"]["mean"] + ";").encode("utf-8")
_DEPTH = (CONTRACT["table"]["depth"] + ";").encode("utf-8")
SERIES_TITLES = [t.strip('"') for t in TABLE_HEADER.decode("utf-8").split(";")[1:11]]


# scripts/batch.sh holds this lock in every output folder it writes into:
# a folder holding it is a batch's output, whose drawings are no leaves.
BATCH_MARK = ".batch.lock"


def is_batch_output(dossier):
    return os.path.isfile(os.path.join(dossier, BATCH_MARK))


def find_pictures(input_dir, output_dir=None):
    """Paths of every picture under input_dir, relative to it and '/'-separated,
    sorted. Hidden files and folders, the output folder when it lies inside
    input_dir, and the output folder of any earlier batch are left out."""
    racine = os.path.realpath(input_dir)
    sortie = os.path.realpath(output_dir) if output_dir else None
    images = []
    for dossier, sous_dossiers, fichiers in os.walk(racine):
        sous_dossiers[:] = [
            s for s in sous_dossiers
            if not s.startswith(".") and os.path.realpath(os.path.join(dossier, s)) != sortie
            and not is_batch_output(os.path.join(dossier, s))
        ]
        for nom in fichiers:
            if nom.startswith(".") or os.path.splitext(nom)[1].lower() not in PICTURE_EXTENSIONS:
                continue
            relatif = os.path.relpath(os.path.join(dossier, nom), racine)
            images.append(relatif.replace(os.sep, "/"))
    return sorted(images)


# Corrections of a picture's teeth lie beside it, named after it:
# "feuille 12.jpg.dents.json" for "feuille 12.jpg". Not a picture extension,
# so the search never takes one for a leaf.
SIDECAR_SUFFIX = ".dents.json"


def sidecar_of(picture):
    """The corrections file beside `picture`, or None when there is none."""
    chemin = picture + SIDECAR_SUFFIX
    return chemin if os.path.isfile(chemin) else None


def read_teeth_file(path):
    """A leaf's dents.json as Zeridori wrote it, or None when it is missing
    or unreadable (a run that stopped before its teeth stage)."""
    try:
        with open(path, "rb") as f:
            return json.loads(f.read().decode("utf-8", "replace"))
    except (OSError, ValueError):
        return None


def split_pictures(images):
    """(analysed, left out): Snakemake reads "{name}" in any file name as a
    wildcard, escaped or not, so such pictures cannot be targets."""
    analysees, ecartees = [], []
    for image in images:
        (ecartees if re.search(r"\{\s*\w+", image) else analysees).append(image)
    return analysees, ecartees


def _positive(valeurs, facteur):
    """The values as floats times facteur, or None unless all are finite and > 0."""
    try:
        resultat = tuple(float(v) * facteur for v in valeurs)
    except (TypeError, ValueError, ZeroDivisionError):
        return None
    if all(math.isfinite(v) and v > 0 for v in resultat):
        return resultat
    return None


def _resolution(image):
    """(x, y) in dots per inch as the file records it, or None.

    PIL's own info['dpi'] is not used for JPEG and TIFF: it reports 72 dpi for
    an EXIF block without resolution and 1 dpi for a TIFF without one."""
    if image.format in ("JPEG", "MPO"):
        unite = image.info.get("jfif_unit")
        densite = image.info.get("jfif_density")
        if unite in (1, 2) and densite:
            return _positive(densite, 2.54 if unite == 2 else 1.0)
    if image.format in ("JPEG", "MPO", "TIFF"):
        exif = image.getexif()
        x = exif.get(0x011A)
        unite = exif.get(0x0128, 2)  # inches unless told otherwise
        if x is not None and unite in (2, 3):
            return _positive((x, exif.get(0x011B, x)), 2.54 if unite == 3 else 1.0)
        return None
    if image.format in ("PNG", "BMP"):
        # PIL converts pHYs and BMP's pixels per metre to dpi; 0 means unknown.
        dpi = image.info.get("dpi")
        return _positive(dpi, 1.0) if dpi else None
    return None


def read_header(path):
    """(width, height, resolution) from the picture's header, without decoding
    the pixels; (None, None, None) when the file is not a picture PIL knows."""
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None  # only the header is read
    try:
        with Image.open(path) as image:
            largeur, hauteur = image.size
            return largeur, hauteur, _resolution(image)
    except Exception:
        return None, None, None


def bmp_size(path):
    """(width, height) of a BMP file, or None. Zeridori writes gray.bmp from
    the picture it decoded, so this is the size it actually analysed."""
    try:
        with open(path, "rb") as f:
            tete = f.read(26)
    except OSError:
        return None
    if len(tete) < 26 or tete[:2] != b"BM":
        return None
    largeur = int.from_bytes(tete[18:22], "little", signed=True)
    hauteur = int.from_bytes(tete[22:26], "little", signed=True)
    return abs(largeur), abs(hauteur)


def memory_mb(path, bytes_per_pixel, base_mb, floor_mb):
    """Memory one Zeridori run needs on this picture, in MB (2^20 bytes, the
    unit of SLURM's --mem): the process itself plus segmentation's working
    pictures, which grow with the pixel count. The contract's figures are
    CONTRACT["memory"]["job_..."]."""
    largeur, hauteur, _ = read_header(path)
    if largeur is None:
        return int(floor_mb)
    return int(max(floor_mb, base_mb + math.ceil(largeur * hauteur * bytes_per_pixel / 2**20)))


def format_dpi(valeur):
    """1200 for 1199.9976 (a PNG's pixels per metre), 1198,88 for 472 dots/cm."""
    arrondi = round(valeur, 2)
    if abs(arrondi - round(arrondi)) < 0.005:
        return str(int(round(arrondi)))
    return f"{arrondi:.2f}".replace(".", ",")


def resolution_text(dpi):
    if dpi is None:
        return "inconnue"
    x, y = dpi
    if format_dpi(x) == format_dpi(y):
        return format_dpi(x)
    return f"{format_dpi(x)}x{format_dpi(y)}"


def resolution_warning(dpi):
    """The warning cell of a leaf: empty unless a known resolution is not 1200 dpi."""
    if dpi is None or all(abs(v - EXPECTED_DPI) <= EXPECTED_DPI * DPI_TOLERANCE for v in dpi):
        return ""
    x, y = dpi
    if format_dpi(x) == format_dpi(y):
        facteur = format_dpi(EXPECTED_DPI / x)
        return (f"scan à {format_dpi(x)} dpi et non 1200 : "
                f"longueurs à multiplier par {facteur}")
    return f"scan à {format_dpi(x)}x{format_dpi(y)} dpi et non 1200 : longueurs fausses"


class LeafTable:
    """A leaf's results.csv, kept as bytes so that its cells are copied exactly."""

    def __init__(self, donnees):
        lignes = donnees.split(b"\r\n")
        self.entete = lignes[0]
        fin = lignes.index(b"", 1) if b"" in lignes[1:] else len(lignes)
        self.dents = lignes[1:fin]
        self.moyennes = [b""] * 10
        self.profondeur = b""
        for ligne in lignes[fin:]:
            if ligne.startswith(_MEAN):
                self.moyennes = ligne.split(b";")[1:11]
            elif ligne.startswith(_DEPTH):
                self.profondeur = ligne[len(_DEPTH):]

    @classmethod
    def read(cls, path):
        try:
            with open(path, "rb") as f:
                return cls(f.read())
        except FileNotFoundError:
            return None


def csv_text(texte):
    """A text cell, quoted so that ';', quotes and line ends in it are safe."""
    return '"' + texte.replace('"', '""') + '"'


def write_atomically(path, donnees):
    """Writes bytes through a temporary file and a rename, so that a batch
    killed half-way never leaves a half-written file under the real name."""
    provisoire = path + ".tmp"
    with open(provisoire, "wb") as f:
        f.write(donnees)
    os.replace(provisoire, path)
