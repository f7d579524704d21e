"""The collection's two tables, gathered from the leaves' folders:
teeth.csv (every tooth line of every leaf) and leaves.csv (one line per leaf).
Both follow the conventions of a leaf's results.csv: ';' between cells and
after the last one, decimal comma, CRLF, UTF-8 without BOM. Numbers are copied
as the leaf's table writes them, never parsed and written again."""

import json
import os
import re

import collection

LEAVES_HEADER = (
    ["Image", "Statut", "Dernière ligne", "dents trouvées", "sinus trouvés", "dents mesurées"]
    + ["moyenne " + t for t in collection.SERIES_TITLES]
    + ["profondeur max (mm)", "largeur (px)", "hauteur (px)", "résolution (dpi)", "Avertissement"]
)

# "teeth found : 8" and "sinuses found : 9", as the contract spells them.
_TROUVES = {cle: re.compile("^" + re.escape(debut) + r"(\d+)\s*$")
            for cle, debut in collection.CONTRACT["counts"].items()}


def leaf_of(status_path):
    """'lot 1/a.jpg' for 'lot 1/a.jpg/status.json' (paths relative to the output folder)."""
    return os.path.dirname(status_path).replace(os.sep, "/")


def found_counts(console):
    """The numbers of teeth and sinuses the run announced, '' when it never got there."""
    comptes = dict.fromkeys(_TROUVES, "")
    try:
        with open(console, "rb") as f:
            texte = f.read().decode("utf-8", "replace")
    except FileNotFoundError:
        return comptes
    for ligne in texte.splitlines():
        for cle, motif in _TROUVES.items():
            m = motif.match(ligne)
            if m:
                comptes[cle] = m.group(1)
    return comptes


def is_number(cellule):
    """False for the texts a table writes for a series without any value (-nan,00)."""
    texte = cellule.lower()
    return bool(texte) and "nan" not in texte and "inf" not in texte


class Leaf:
    """What the tables and the report say about one leaf."""

    @classmethod
    def not_analysed(cls, chemin):
        """A picture the workflow could not take (see the Snakefile)."""
        f = cls.__new__(cls)
        f.chemin = chemin
        f.statut = "non analysée"
        f.derniere_ligne = "nom avec {…} que Snakemake prend pour un joker : renommer l'image"
        f.largeur = f.hauteur = f.dpi = f.table = None
        f.vignette = False
        f.comptes = dict.fromkeys(_TROUVES, "")
        f.analysee = False
        return f

    def __init__(self, status_path):
        self.chemin = leaf_of(status_path)
        with open(status_path, "rb") as f:
            etat = json.loads(f.read().decode("utf-8"))
        self.statut = etat["status"]
        self.derniere_ligne = etat["last_line"]
        self.largeur = etat["width"]
        self.hauteur = etat["height"]
        self.dpi = tuple(etat["dpi"]) if etat["dpi"] else None
        self.vignette = etat.get("thumbnail", False)
        self.table = collection.LeafTable.read(os.path.join(self.chemin, collection.FILES["results"]))
        self.comptes = found_counts(os.path.join(self.chemin, "console.txt"))
        self.analysee = True

    @property
    def failed(self):
        """A run that gave no table failed, even with status 0 (the apical
        angle's fatal stop ends the run with 0 before the table is written)."""
        return self.statut != str(collection.CONTRACT["statuses"]["complete"]) or self.table is None

    def row(self):
        mesurees = len(self.table.dents) if self.table else None
        if self.table and mesurees:
            moyennes = [c.decode("utf-8") if is_number(c.decode("utf-8")) else "" for c in self.table.moyennes]
        else:
            moyennes = [""] * 10
        cellules = [
            collection.csv_text(self.chemin),
            self.statut,
            collection.csv_text(self.derniere_ligne) if self.failed else "",
            self.comptes["teeth"],
            self.comptes["sinuses"],
            "" if mesurees is None else str(mesurees),
            *moyennes,
            self.table.profondeur.decode("utf-8") if self.table else "",
            "" if self.largeur is None else str(self.largeur),
            "" if self.hauteur is None else str(self.hauteur),
            collection.resolution_text(self.dpi),
            collection.csv_text(w) if (w := collection.resolution_warning(self.dpi)) else "",
        ]
        return ";".join(cellules) + ";"


def read_leaves(status_paths, not_analysed=()):
    feuilles = [Leaf(p) for p in status_paths] + [Leaf.not_analysed(c) for c in not_analysed]
    return sorted(feuilles, key=lambda f: f.chemin)


def write_tables(status_paths, not_analysed, teeth_path, leaves_path):
    feuilles = read_leaves(status_paths, not_analysed)

    dents = [b"Image;" + collection.TABLE_HEADER]
    for f in feuilles:
        if f.table is None:
            continue
        if f.table.entete != collection.TABLE_HEADER:
            raise ValueError(f"{f.chemin}/{collection.FILES['results']}: unexpected header {f.table.entete!r}")
        cellule = collection.csv_text(f.chemin).encode("utf-8", "replace")
        dents.extend(cellule + b";" + ligne for ligne in f.table.dents)
    collection.write_atomically(teeth_path, b"".join(l + b"\r\n" for l in dents))

    lignes = [";".join(collection.csv_text(t) if i else t for i, t in enumerate(LEAVES_HEADER)) + ";"]
    lignes.extend(f.row() for f in feuilles)
    collection.write_atomically(leaves_path, "".join(l + "\r\n" for l in lignes).encode("utf-8", "replace"))
