"""What the batch workflow knows about a collection of leaf pictures: which
files are pictures, what a picture's header tells (size, resolution), how much
memory one analysis needs, and how a leaf's own table is read. What it knows
of Zeridori comes from its contract, workflow/contract.json (written from
revadivo/contract.h; docs/contract.md)."""

import hashlib
import io
import json
import math
import os
import re
import stat

PICTURE_EXTENSIONS = (".jpg", ".jpeg", ".png", ".tif", ".tiff", ".bmp")

with open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "contract.json"),
          encoding="utf-8") as _f:
    CONTRACT = json.load(_f)

# The scan resolution Zeridori measures at without its --resolution option.
EXPECTED_DPI = float(CONTRACT["resolution"]["default_dpi"])
# A resolution stored in dots per centimetre cannot say 1200 dpi exactly
# (472 dots/cm = 1198.9 dpi): deviations below this fraction are no warning.
DPI_TOLERANCE = 0.005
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
    input_dir, and the output folder of any earlier batch are left out.
    Names are as the file system gives them: a byte that is not UTF-8 is
    kept as Python's surrogate escape (see display_name)."""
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


def display_name(nom):
    """A file name as text: itself when it is UTF-8, each other byte as
    \\xNN; a line end in it is kept (text cells are quoted)."""
    return os.fsencode(nom).decode("utf-8", "backslashreplace")


# Files the batch reads, with a bound on their size: anything else (a FIFO,
# a device, a socket) is never opened for reading, so that nothing waits for
# a writer or reads without end.
PICTURE_MAX_BYTES = 4 << 30
TEETH_FILE_MAX_BYTES = 16 << 20
SPECIMENS_MAX_BYTES = 64 << 20
OUTPUT_FILE_MAX_BYTES = 256 << 20


class NotReadable(Exception):
    """A file the batch will not read: not a regular file, or too large."""


def open_regular(path, limite):
    """The file opened for reading in binary, when it is a regular file of at
    most `limite` bytes (links followed). The check is made on the opened
    file itself, so a file swapped for a FIFO meanwhile is refused too:
    opening does not block (O_NONBLOCK), and only a regular file is read."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | getattr(os, "O_CLOEXEC", 0))
    try:
        infos = os.fstat(fd)
        if not stat.S_ISREG(infos.st_mode):
            raise NotReadable("pas un fichier ordinaire (tube, périphérique ou socket) : rien n'y est lu")
        if infos.st_size > limite:
            raise NotReadable(f"fichier de plus de {limite >> 20} Mio : laissé de côté")
        os.set_blocking(fd, True)
        return os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise


def read_regular(path, limite):
    """The bytes of a regular file of at most `limite` bytes (NotReadable,
    OSError otherwise); never more than `limite`, even if it grows."""
    with open_regular(path, limite) as f:
        return f.read(limite + 1)[:limite]


def unreadable_reason(path, limite):
    """Why the batch will not read the file at `path`, or None when it will.
    Only the file's type and size are looked at (stat, which never blocks)."""
    try:
        infos = os.stat(path)
    except OSError as erreur:
        return f"fichier inaccessible : {erreur.strerror or erreur}"
    if not stat.S_ISREG(infos.st_mode):
        return "pas un fichier ordinaire (tube, périphérique ou socket) : rien n'y est lu"
    if infos.st_size > limite:
        return f"fichier de plus de {limite >> 20} Mio : laissé de côté"
    return None


# Corrections of a picture's teeth lie beside it, named after it:
# "feuille 12.jpg.dents.json" for "feuille 12.jpg". Not a picture extension,
# so the search never takes one for a leaf.
SIDECAR_SUFFIX = CONTRACT["corrections_suffix"]


def sidecar_of(picture):
    """The corrections file beside `picture`, or None when there is none."""
    chemin = picture + SIDECAR_SUFFIX
    return chemin if os.path.lexists(chemin) else None


def read_teeth_file(path):
    """A leaf's dents.json as Zeridori wrote it, or None when it is missing
    or unreadable (a run that stopped before its teeth stage)."""
    try:
        return json.loads(read_regular(path, OUTPUT_FILE_MAX_BYTES).decode("utf-8", "replace"))
    except (OSError, ValueError, NotReadable):
        return None


def split_pictures(images, input_dir):
    """(analysed, left out): the pictures the batch analyses, and
    (picture, reason) for each it does not: one that is not a regular file
    or too large, or whose corrections file is."""
    analysees, ecartees = [], []
    for image in images:
        chemin = os.path.join(input_dir, image)
        raison = unreadable_reason(chemin, PICTURE_MAX_BYTES)
        corrections = sidecar_of(chemin)
        if raison is None and corrections:
            raison = unreadable_reason(corrections, TEETH_FILE_MAX_BYTES)
            if raison:
                raison = f"fichier de corrections {display_name(os.path.basename(corrections))} : {raison}"
        if raison:
            ecartees.append((image, raison))
        else:
            analysees.append(image)
    return analysees, ecartees


# Names Snakemake cannot carry: a line end or another control character
# (its patterns never match one), a byte that is not UTF-8 (it cannot print
# or store it), "{name}" (a wildcard, escaped or not).
_NOT_CARRIED = re.compile(r"[\x00-\x1f\x7f{}]|[\udc80-\udcff]")
# Where such a leaf is run: .alias/<hash of its name>.<extension>/, the
# picture and its corrections reached through links in .alias/links/.
ALIAS_FOLDER = ".alias"
ALIAS_LINKS = os.path.join(ALIAS_FOLDER, "links")


def is_carried(image):
    return not _NOT_CARRIED.search(image)


def leaf_folder(image):
    """The leaf's folder in the output folder: the picture's path under the
    input folder, or, for a name Snakemake cannot carry, an alias made of
    its name's hash (the input's hidden folders are never searched, so no
    picture's own path can be an alias)."""
    if is_carried(image):
        return image
    empreinte = hashlib.sha256(os.fsencode(image)).hexdigest()[:20]
    return f"{ALIAS_FOLDER}/{empreinte}{os.path.splitext(image)[1].lower()}"


def alias_link(dossier):
    """The link to the picture of an alias leaf (dossier: its leaf_folder)."""
    return os.path.join(ALIAS_LINKS, os.path.basename(dossier))


def _point_link(lien, cible):
    """Makes `lien` a symbolic link to `cible`, replacing it only when it points elsewhere."""
    try:
        if os.readlink(lien) == cible:
            return
    except OSError:
        pass
    provisoire = lien + ".tmp"
    if os.path.lexists(provisoire):
        os.remove(provisoire)
    os.symlink(cible, provisoire)
    os.replace(provisoire, lien)


def link_aliases(images, input_dir):
    """Links .alias/links/<alias> to each picture Snakemake cannot name, and
    <alias>.dents.json to its corrections file while there is one: the
    workflow's inputs are these links (their targets' times count)."""
    for image in images:
        dossier = leaf_folder(image)
        if dossier == image:
            continue
        os.makedirs(ALIAS_LINKS, exist_ok=True)
        lien = alias_link(dossier)
        cible = os.path.join(input_dir, image)
        _point_link(lien, cible)
        corrections = sidecar_of(cible)
        if corrections:
            _point_link(lien + SIDECAR_SUFFIX, corrections)
        elif os.path.lexists(lien + SIDECAR_SUFFIX):
            os.remove(lien + SIDECAR_SUFFIX)


STATUS = "status.json"


def read_status(dossier):
    """The leaf's status.json as a dict, or None when absent or unreadable."""
    try:
        etat = json.loads(read_regular(os.path.join(dossier, STATUS), OUTPUT_FILE_MAX_BYTES).decode("utf-8"))
    except (OSError, ValueError, NotReadable):
        return None
    return etat if isinstance(etat, dict) and "status" in etat else None


def leaf_is_current(dossier, image, input_dir, marque_resolution=None):
    """Whether the leaf's status.json says how its picture, as it is now,
    was analysed: newer than the picture, its corrections file and the
    batch's resolution (as Snakemake judges it), and made with the
    corrections file that lies there now, or without while there is none.
    A folder left read-only keeps its old status.json: it is not current."""
    try:
        fait = os.stat(os.path.join(dossier, STATUS)).st_mtime
    except OSError:
        return False
    etat = read_status(dossier)
    if etat is None:
        return False
    chemin = os.path.join(input_dir, image)
    corrections = sidecar_of(chemin)
    if bool(corrections) != bool(etat.get("corrections")):
        return False
    for entree in (chemin, corrections, marque_resolution):
        if entree is None:
            continue
        try:
            if os.stat(entree).st_mtime > fait:
                return False
        except OSError:
            if entree is not marque_resolution:
                return False
    return True


def blocked_leaf(dossier, image, input_dir, marque_resolution=None):
    """Why the leaf cannot be run, or None: its results are missing or out of
    date, and its folder (or the folder it would be made in, or its
    status.json) cannot be written. Snakemake would refuse the whole batch
    for it (write-protected output) or stop on it; the batch leaves it out
    instead and lists it, its old results unused."""
    etat = os.path.join(dossier, STATUS)
    present = os.path.lexists(etat)
    if present and leaf_is_current(dossier, image, input_dir, marque_resolution):
        return None
    existant = dossier
    while existant and not os.path.isdir(existant):
        existant = os.path.dirname(existant)
    if os.access(existant or ".", os.W_OK) and (not present or os.access(etat, os.W_OK)):
        return None
    if present:
        return ("dossier de la feuille en lecture seule et image ou corrections changées : "
                "anciens résultats non comptés, rendre le dossier modifiable")
    return "dossier de la feuille en lecture seule : rien n'y peut être écrit, rendre le dossier modifiable"


# The last lines of a failed run that tell of the machine, not of the
# picture: a write refused (a full disk, a read-only folder), memory
# exhausted or short when checked, another run in the same folder. Such a
# leaf runs again on the next batch.
_MACHINE_LINES = [l for l in CONTRACT["last_lines"]
                  if l["line"].startswith(("Impossible d'écrire", "Mémoire insuffisante", "Dossier occupé"))]
# Signals sent by the system or a scheduler, not the program's own crash:
# killed (out of memory, a cluster's limit), CPU time or file size limits,
# a bus error (a file mapped on a full or lost disk), stopped by a user.
MACHINE_SIGNALS = ("SIGKILL", "SIGXCPU", "SIGXFSZ", "SIGBUS", "SIGTERM", "SIGINT", "SIGHUP")


def machine_failure(etat):
    """Whether a leaf's status.json (a dict) records a failure caused by the
    machine, which the next batch runs again; a failure that comes from the
    picture or its corrections stays until they change."""
    if not isinstance(etat, dict):
        return False
    if etat.get("machine"):
        return True
    statut = str(etat.get("status", ""))
    if statut.startswith("signal ") and any(f"({s})" in statut for s in MACHINE_SIGNALS):
        return True
    ligne = str(etat.get("last_line", ""))
    return statut != "0" and any(ligne.startswith(l["line"]) if l["prefix"] else ligne == l["line"]
                                 for l in _MACHINE_LINES)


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
    the pixels; (None, None, None) when the file is not a picture PIL knows,
    or not a regular file of a picture's size (never opened then)."""
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None  # only the header is read
    try:
        with open_regular(path, PICTURE_MAX_BYTES) as f, Image.open(f) as image:
            largeur, hauteur = image.size
            return largeur, hauteur, _resolution(image)
    except Exception:
        return None, None, None


def bmp_size(path):
    """(width, height) of a BMP file, or None. Zeridori writes gray.bmp from
    the picture it decoded, so this is the size it actually analysed."""
    try:
        with open_regular(path, OUTPUT_FILE_MAX_BYTES << 4) as f:
            tete = f.read(26)
    except (OSError, NotReadable):
        return None
    if len(tete) < 26 or tete[:2] != b"BM":
        return None
    largeur = int.from_bytes(tete[18:22], "little", signed=True)
    hauteur = int.from_bytes(tete[22:26], "little", signed=True)
    return abs(largeur), abs(hauteur)


def run_dpi(option, dpi):
    """The resolution a run of Zeridori takes for the batch's option
    (resolution_option) and the header's density `dpi`: the picture is
    resampled from it to 1200 dpi."""
    if option is None:
        return EXPECTED_DPI
    if option == RESOLUTION_FROM_FILE:
        # The smaller of two densities: the larger picture once resampled.
        return min(dpi) if dpi else EXPECTED_DPI
    return float(option)


def memory_mb(path, bytes_per_pixel, base_mb, floor_mb, resolution=None):
    """Memory one Zeridori run needs on this picture, in MB (2^20 bytes, the
    unit of SLURM's --mem): the process itself plus segmentation's working
    pictures, which grow with the pixel count of the picture Zeridori
    analyses, the one resampled to 1200 dpi (a 600-dpi scan has four times
    its pixels then); `resolution` is the batch's option (resolution_option).
    The contract's figures are CONTRACT["memory"]["job_..."]."""
    largeur, hauteur, dpi = read_header(path)
    if largeur is None:
        return int(floor_mb)
    facteur = EXPECTED_DPI / run_dpi(resolution, dpi)
    if facteur != 1.0:
        # Zeridori's own rounding of the resampled size.
        largeur, hauteur = round(largeur * facteur), round(hauteur * facteur)
    return int(max(floor_mb, base_mb + math.ceil(largeur * hauteur * bytes_per_pixel / 2**20)))


def whole_leaf_memory_mb(path, floor_mb, base_mb=None, bytes_per_pixel=None):
    """Memory one whole-leaf run (Zeridori --feuilles) needs on this scan, in
    MB: the scan is never resampled whole, so its pixels count as read,
    whatever the resolution. The contract's figures are
    CONTRACT["whole_leaves"]["memory"]."""
    modele = CONTRACT["whole_leaves"]["memory"]
    base_mb = modele["base_mb"] if base_mb is None else base_mb
    bytes_per_pixel = modele["bytes_per_scan_pixel"] if bytes_per_pixel is None else bytes_per_pixel
    largeur, hauteur, _ = read_header(path)
    if largeur is None:
        return int(floor_mb)
    return int(max(floor_mb, base_mb + math.ceil(largeur * hauteur * bytes_per_pixel / 2**20)))


def whole_leaves_option(valeur):
    """The configuration's `feuilles:` as a truth value (empty: no)."""
    if valeur is None or isinstance(valeur, bool):
        return bool(valeur)
    texte = str(valeur).strip().lower()
    if texte in ("", "false", "no", "non", "0"):
        return False
    if texte in ("true", "yes", "oui", "1"):
        return True
    raise ValueError(f"feuilles: {valeur!r} is neither true nor false")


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


# Where the resolution of a run came from, as dents.json says it
# (`resolution_source`): Zeridori's own 1200 dpi, a typed value, the
# picture's header, or 1200 dpi because the header said nothing.
# The contract lists them in that order.
SOURCE_DEFAUT = CONTRACT["resolution"]["sources"][0]
SOURCE_ABSENTE = CONTRACT["resolution"]["sources"][3]


def measured_resolution(dents_json):
    """(dpi, source) of the scale a run measured its lengths at, from its
    dents.json. A dents.json without these members comes from a Zeridori
    that knew only 1200 dpi; (None, "") when the run wrote none."""
    if not isinstance(dents_json, dict):
        return None, ""
    dpi = _positive((dents_json.get("resolution_dpi", EXPECTED_DPI),), 1.0)
    return (dpi[0] if dpi else None), str(dents_json.get("resolution_source", SOURCE_DEFAUT))


def scale_mismatch(dpi, mesure=EXPECTED_DPI):
    """Whether a known resolution of the picture is not the one its lengths
    were measured at (within the tolerance of dots per centimetre)."""
    return dpi is not None and any(abs(v - mesure) > mesure * DPI_TOLERANCE for v in dpi)


def resolution_warning(dpi, mesure=EXPECTED_DPI, source=None):
    """The warning cell of a leaf: empty unless its lengths are not at its
    picture's scale, or that scale is unknown (1200 dpi taken instead)."""
    if source == SOURCE_ABSENTE:
        return f"résolution absente du fichier : longueurs calculées à {format_dpi(mesure)} dpi"
    if not scale_mismatch(dpi, mesure):
        return ""
    x, y = dpi
    if format_dpi(x) == format_dpi(y):
        facteur = format_dpi(mesure / x)
        return (f"scan à {format_dpi(x)} dpi et non {format_dpi(mesure)} : "
                f"longueurs à multiplier par {facteur}")
    return f"scan à {format_dpi(x)}x{format_dpi(y)} dpi et non {format_dpi(mesure)} : longueurs fausses"


# What `resolution:` of the batch's configuration may be, besides a number.
RESOLUTION_FROM_FILE = CONTRACT["resolution"]["from_file"]


def resolution_option(valeur):
    """The value of Zeridori's --resolution for the configuration's
    `resolution:`, or None (no option: 1200 dpi) when it is empty."""
    if valeur is None or str(valeur).strip() == "":
        return None
    texte = str(valeur).strip()
    if texte == RESOLUTION_FROM_FILE:
        return texte
    dpi = _positive((texte.replace(",", "."),), 1.0)
    if dpi is None:
        raise ValueError(f"resolution: {texte!r} is neither {RESOLUTION_FROM_FILE} nor a number of dots per inch")
    return f"{dpi[0]:.10g}"


def record_resolution(path, option):
    """Writes the resolution the leaves are measured at into `path` when it
    changed, and only then: the file is an input of every leaf, so that
    another resolution runs every leaf again, and the same one none."""
    record_if_changed(path, ((option or "") + "\n").encode("utf-8"))


def record_if_changed(path, donnees):
    """Writes `donnees` into `path` unless it holds them already, so that its
    time changes only with its content (it is an input of some rules)."""
    try:
        if read_regular(path, OUTPUT_FILE_MAX_BYTES) == donnees:
            return
    except (FileNotFoundError, NotReadable):
        pass
    write_atomically(path, donnees)


def record_left_out(path, ecartees):
    """Records the pictures the batch does not analyse and why (an input of
    the tables and the report: one that comes, goes or changes its reason
    redraws them)."""
    record_if_changed(path, "".join(f"{display_name(image)!r}\t{raison}\n"
                                    for image, raison in sorted(ecartees)).encode("utf-8"))


# The margin variables of dents.json (`variables_marge`), in the order of
# the tables: (member, title in leaves.csv and the report, scale-dependent).
MARGIN_VARIABLES = [
    ("nombre_dents", "dents de la marge", False),
    ("longueur_marge_mm", "longueur de marge (mm)", True),
    ("longueur_marge_interne_mm", "longueur de marge interne (mm)", True),
    ("aire_dents_mm2", "aire des dents (mm²)", True),
    ("aire_moyenne_dent_mm2", "aire moyenne d'une dent (mm²)", True),
    ("dents_par_cm", "dents par cm de marge interne", True),
    ("rapport_perimetres", "rapport des périmètres", False),
    ("aire_par_perimetre_interne_mm2_par_cm", "aire des dents par cm de marge interne (mm²/cm)", True),
]


def margin_variables(dents_json):
    """The run's margin variables as floats by member, or None when it
    measured no tooth or its dents.json predates them."""
    variables = dents_json.get("variables_marge") if isinstance(dents_json, dict) else None
    if not isinstance(variables, dict):
        return None
    valeurs = {}
    for cle, _, _ in MARGIN_VARIABLES:
        try:
            v = float(variables[cle])
        except (KeyError, TypeError, ValueError):
            return None
        valeurs[cle] = v if math.isfinite(v) else None
    return valeurs


def decimal_text(valeur, chiffres=3):
    """A number with a decimal comma, as the leaves' tables write theirs; '' for none."""
    if valeur is None:
        return ""
    return f"{valeur:.{chiffres}f}".replace(".", ",")


# Optional, in the input folder: the site, morphotype and specimen of each
# picture, for dilp.csv and the report's groups; a line may name one leaf of
# a whole-leaf scan (its number or a point inside it).
SPECIMENS = "specimens.csv"
SPECIMENS_HEADER = ("picture", "site", "morphotype", "specimen", "leaf")
# Other names a header may give these columns.
_SPECIMENS_ALIASES = {"image": "picture", "feuille": "leaf"}


def _specimen_lines(input_dir):
    """The lines of INPUT_DIR/specimens.csv as {column: cell}: ';' between
    cells, UTF-8 (a byte-order mark is allowed). A first line naming only
    known columns, `picture` (or `image`) among them, sets their order
    (`leaf` or `feuille` optional); otherwise the columns are
    picture;site;morphotype;specimen[;leaf], after a first line skipped
    when its first cell is `picture` or `image`. [] when the file is absent."""
    import csv
    try:
        texte = read_regular(os.path.join(input_dir, SPECIMENS), SPECIMENS_MAX_BYTES).decode("utf-8-sig", "replace")
    except (FileNotFoundError, NotReadable):
        return []
    lignes = [[c.strip() for c in l] for l in csv.reader(io.StringIO(texte, newline=""), delimiter=";")]
    colonnes = list(SPECIMENS_HEADER)
    noms = [_SPECIMENS_ALIASES.get(c.lower(), c.lower()) for c in (lignes[0] if lignes else [])]
    feuille_nommee = False  # a header names the leaf column
    if "picture" in noms and all(n in SPECIMENS_HEADER or not n for n in noms):
        colonnes = noms
        feuille_nommee = "leaf" in noms
        lignes = lignes[1:]
    elif noms and noms[0] == "picture":
        # A header in other words (lieu, type...): the columns keep their order.
        lignes = lignes[1:]
    fiches = []
    for ligne in lignes:
        fiche = dict.fromkeys(SPECIMENS_HEADER, "")
        fiche.update((c, v) for c, v in zip(colonnes, ligne) if c in fiche)
        if fiche["leaf"] and leaf_reference(fiche["leaf"]) is None:
            if feuille_nommee:
                continue  # a leaf it cannot name: the line names nothing
            fiche["leaf"] = ""  # a fifth cell of notes, as before leaves
        if fiche["picture"]:
            fiche["picture"] = fiche["picture"].replace("\\", "/")
            fiches.append(fiche)
    return fiches


def read_specimens(input_dir):
    """{picture: (site, morphotype, specimen)} from INPUT_DIR/specimens.csv,
    one line per picture by its path under INPUT_DIR; lines that name one
    leaf of a scan are read_leaf_specimens'. {} when the file is absent."""
    return {f["picture"]: (f["site"], f["morphotype"], f["specimen"])
            for f in _specimen_lines(input_dir) if not f["leaf"]}


def read_leaf_specimens(input_dir):
    """{picture: [(leaf, (site, morphotype, specimen))]}: the lines of
    specimens.csv that name one leaf of a scan, `leaf` as written (a number,
    or a point inside the leaf, see leaf_reference)."""
    fiches = {}
    for f in _specimen_lines(input_dir):
        if f["leaf"]:
            fiches.setdefault(f["picture"], []).append((f["leaf"], (f["site"], f["morphotype"], f["specimen"])))
    return fiches


def leaf_reference(texte):
    """('number', K) for "3", ('point', (x, y)) for "1520 940" (also
    "1520,940", "1520;940" or "(1520, 940)": pixels of the scan, x then y),
    None for anything else."""
    texte = texte.strip()
    if re.fullmatch(r"\d+", texte):
        return "number", int(texte)
    m = re.fullmatch(r"\(?\s*(-?\d+(?:\.\d+)?)\s*[ ,;x]\s*(-?\d+(?:\.\d+)?)\s*\)?", texte)
    if m:
        return "point", (float(m.group(1)), float(m.group(2)))
    return None


def inside_outline(point, contour):
    """Whether point (x, y) lies inside the closed outline [[x, y], ...]
    (even-odd rule; a point on the outline may fall either way)."""
    x, y = point
    dedans = False
    n = len(contour)
    for i in range(n):
        (x1, y1), (x2, y2) = contour[i][:2], contour[i - 1][:2]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            dedans = not dedans
    return dedans


def specimen_of(image, fiches, nom_entree):
    """(site, morphotype, specimen) of a picture: its line of specimens.csv,
    else its first and second folder levels under the input folder and its
    path; a picture at the top of the input folder takes that folder's name
    as site."""
    site, morphotype, numero = fiches.get(image, ("", "", ""))
    dossiers = image.split("/")[:-1]
    return (site or (dossiers[0] if dossiers else nom_entree),
            morphotype or (dossiers[1] if len(dossiers) > 1 else ""),
            numero or image)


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
            return cls(read_regular(path, OUTPUT_FILE_MAX_BYTES))
        except (FileNotFoundError, NotReadable):
            return None


def csv_text(texte):
    """A text cell, quoted so that ';', quotes and line ends in it are safe."""
    return '"' + texte.replace('"', '""') + '"'


def write_atomically(path, donnees):
    """Writes bytes through a temporary file and a rename, so that a batch
    killed half-way never leaves a half-written file under the real name.
    The temporary file is made anew, never through a link left in its place,
    and reaches the disk before it replaces the old file."""
    provisoire = path + ".tmp"
    if os.path.lexists(provisoire):
        os.remove(provisoire)
    fd = os.open(provisoire, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0)
                 | getattr(os, "O_CLOEXEC", 0), 0o666)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(donnees)
            f.flush()
            os.fsync(f.fileno())
    except BaseException:
        try:
            os.remove(provisoire)
        except OSError:
            pass
        raise
    os.replace(provisoire, path)
