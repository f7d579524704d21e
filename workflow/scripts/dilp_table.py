"""dilp.csv: one line per leaf of the collection, toothed or entire, for the
leaf-physiognomy package `dilp` (digital leaf physiognomy) in R.

Its first columns are the package's own, each meaning what the package
means, in its units (centimetres, square centimetres): a value that is not
what the package means there is left empty (NA in R), never approximated.
The columns after them are ours (the package keeps and ignores them): where
a line comes from, its flags, and the values of a margin stretch.

A margin stretch (the prepared pictures of a single-stretch run) is not a
whole blade: none of its values goes into a whole-blade column, only its
margin state does. A whole leaf (a `feuille-K/` folder of a whole-leaf run)
fills the whole-blade columns unless it is cut by the picture's edge,
touches another leaf, or its scale is unsure. A leaf at an assumed or
doubtful scale is left out unless the configuration says otherwise."""

import csv
import glob
import io
import math
import os
import re

import collection

# The package's columns: required ones, then the recommended ones.
DILP_COLUMNS = ["site", "specimen_number", "morphotype", "margin", "feret", "blade_area",
                "raw_blade_perimeter", "internal_raw_blade_perimeter", "length_of_cut_perimeter",
                "no_of_primary_teeth", "no_of_subsidiary_teeth", "petiole_width", "petiole_area",
                "blade_perimeter", "minimum_feret", "raw_blade_area", "internal_raw_blade_area"]

# Ours. Flags are R's logicals (TRUE/FALSE); lengths in cm, areas in cm².
OUR_COLUMNS = ["picture", "leaf", "leaf_point_x", "leaf_point_y", "measured_part",
               "resolution_dpi", "resolution_source",
               "whole_blade", "assumed_resolution", "doubtful_resolution", "cut_by_edge",
               "touching_another_leaf", "teeth_incomplete", "no_tooth_found", "petiole_cut",
               "margin_set_by_hand",
               "stretch_teeth", "stretch_primary_teeth", "stretch_subsidiary_teeth",
               "stretch_margin_length_cm", "stretch_internal_margin_length_cm",
               "stretch_tooth_area_cm2", "stretch_mean_tooth_area_cm2",
               "stretch_teeth_per_internal_cm", "stretch_perimeter_ratio",
               "stretch_tooth_area_per_internal_margin_cm2_per_cm"]

DILP_HEADER = DILP_COLUMNS + OUR_COLUMNS

# The package's columns that need the whole blade.
WHOLE_BLADE_COLUMNS = ["feret", "blade_area", "raw_blade_perimeter", "internal_raw_blade_perimeter",
                       "length_of_cut_perimeter", "no_of_primary_teeth", "no_of_subsidiary_teeth",
                       "petiole_width", "petiole_area", "blade_perimeter", "minimum_feret",
                       "raw_blade_area", "internal_raw_blade_area"]

# `measured_part`
WHOLE_LEAF = "leaf"
STRETCH = "stretch"

# What becomes of a leaf whose scale is assumed (no density in the picture,
# Zeridori's own 1200 dpi) or doubtful: the configuration's `dilp_unsure_scale`.
LEAVE_OUT = "leave_out"      # no line (the default)
MARGIN_ONLY = "margin_only"  # its line with its margin state and flags, no length nor area
KEEP = "keep"                # its line in full, flagged
UNSURE_SCALE_POLICIES = (LEAVE_OUT, MARGIN_ONLY, KEEP)

# The resolution sources that are a guess, not a measure of the picture.
ASSUMED_SOURCES = (collection.SOURCE_DEFAUT, collection.SOURCE_ABSENTE)

# A whole leaf's folder in its picture's folder, K its number.
LEAF_FOLDER = re.compile(r"^feuille-(\d+)$")


def unsure_scale_policy(valeur):
    """The configuration's `dilp_unsure_scale` (empty: leave_out)."""
    if valeur is None or str(valeur).strip() == "":
        return LEAVE_OUT
    texte = str(valeur).strip()
    if texte not in UNSURE_SCALE_POLICIES:
        raise ValueError(f"dilp_unsure_scale: {texte!r} is none of {', '.join(UNSURE_SCALE_POLICIES)}")
    return texte


def number(valeur, facteur=1.0):
    """A value in R's notation (decimal point), times facteur; '' for none
    or anything that is not a finite number."""
    if isinstance(valeur, bool) or valeur is None:
        return ""
    try:
        v = float(valeur) * facteur
    except (TypeError, ValueError):
        return ""
    return f"{v:.10g}" if math.isfinite(v) else ""


def count(valeur):
    """A count as an integer text; '' when it was not measured."""
    if isinstance(valeur, bool) or not isinstance(valeur, (int, float)) or not math.isfinite(valeur):
        return ""
    return str(int(valeur))


def logical(valeur):
    return "TRUE" if valeur else "FALSE"


def _flag(objet, cle):
    return isinstance(objet, dict) and objet.get(cle) is True


def scale_of(dents, picture_dpi):
    """(dpi, source, assumed, doubtful) of a run's lengths. Assumed: the
    source is Zeridori's own 1200 dpi or a picture without a density.
    Doubtful: what the run says (`resolution_douteuse`, a whole-leaf run's
    plausibility check); a run that says nothing (a stretch) is doubtful
    when its lengths are not at the density its picture declares."""
    dpi, source = collection.measured_resolution(dents)
    assumed = source in ASSUMED_SOURCES
    if isinstance(dents, dict) and "resolution_douteuse" in dents:
        doubtful = dents["resolution_douteuse"] is True
    else:
        doubtful = dpi is not None and collection.scale_mismatch(picture_dpi, dpi)
    return dpi, source, assumed, doubtful


def _blank_row(identite, image):
    site, morphotype, specimen = identite
    cellules = dict.fromkeys(DILP_HEADER, "")
    cellules.update({"site": site, "specimen_number": specimen, "morphotype": morphotype, "picture": image})
    return cellules


def _scale_cells(cellules, dpi, source, assumed, doubtful):
    cellules.update({"resolution_dpi": number(dpi), "resolution_source": source,
                     "assumed_resolution": logical(assumed), "doubtful_resolution": logical(doubtful)})


def stretch_row(dents, variables, identite, image, picture_dpi=None, policy=LEAVE_OUT):
    """The line of a margin stretch (a single-stretch run), as {column: cell},
    or None when it is left out (an unsure scale with policy leave_out).

    Its margin state: toothed (0) when teeth were measured; else the state
    its dents.json states (`marge_entiere`, a correction), else unknown
    (empty): the detector finding no tooth does not make a margin entire.
    Its values go to the stretch_* columns, never to the whole-blade ones."""
    dpi, source, assumed, doubtful = scale_of(dents, picture_dpi)
    if (assumed or doubtful) and policy == LEAVE_OUT:
        return None
    cellules = _blank_row(identite, image)
    _scale_cells(cellules, dpi, source, assumed, doubtful)
    dents_mesurees = bool(variables) and (variables.get("nombre_dents") or 0) > 0
    a_la_main = False
    if dents_mesurees:
        marge = "0"
    elif isinstance(dents, dict) and isinstance(dents.get("marge_entiere"), bool):
        marge = "1" if dents["marge_entiere"] else "0"
        a_la_main = True
    else:
        marge = ""
    cellules.update({
        "margin": marge, "measured_part": STRETCH,
        "whole_blade": logical(False), "cut_by_edge": logical(False), "touching_another_leaf": logical(False),
        # A run that stops before its table has no line.
        "teeth_incomplete": logical(False),
        "no_tooth_found": logical(not dents_mesurees),
        "petiole_cut": logical(False),
        "margin_set_by_hand": logical(a_la_main),
    })
    if not dents_mesurees or policy == MARGIN_ONLY and (assumed or doubtful):
        return cellules
    v = variables
    cellules.update({
        "stretch_teeth": count(v["nombre_dents"]),
        "stretch_primary_teeth": count(dents.get("dents_primaires")) if isinstance(dents, dict) else "",
        "stretch_subsidiary_teeth": count(dents.get("dents_subsidiaires")) if isinstance(dents, dict) else "",
        "stretch_margin_length_cm": number(v["longueur_marge_mm"], 0.1),
        "stretch_internal_margin_length_cm": number(v["longueur_marge_interne_mm"], 0.1),
        "stretch_tooth_area_cm2": number(v["aire_dents_mm2"], 0.01),
        "stretch_mean_tooth_area_cm2": number(v["aire_moyenne_dent_mm2"], 0.01),
        "stretch_teeth_per_internal_cm": number(v["dents_par_cm"]),
        "stretch_perimeter_ratio": number(v["rapport_perimetres"]),
        # mm² per cm to cm² per cm.
        "stretch_tooth_area_per_internal_margin_cm2_per_cm": number(v["aire_par_perimetre_interne_mm2_par_cm"], 0.01),
    })
    return cellules


def leaf_number(dents, dossier=""):
    """K of a whole leaf: its dents.json's `feuille`, else its folder's name."""
    k = dents.get("feuille") if isinstance(dents, dict) else None
    if isinstance(k, int) and not isinstance(k, bool):
        return k
    m = LEAF_FOLDER.match(os.path.basename(os.path.normpath(dossier))) if dossier else None
    return int(m.group(1)) if m else None


def teeth_counts(dents):
    """(primary, subsidiary) teeth of a whole leaf: its `dents_primaires` and
    `dents_subsidiaires`, else the kinds (`genre`) of its `dents` when every
    tooth has one; None for a count the run did not make."""
    primaires, subsidiaires = dents.get("dents_primaires"), dents.get("dents_subsidiaires")
    genres = [d.get("genre") if isinstance(d, dict) else None for d in dents.get("dents") or []]
    if genres and all(g in ("primaire", "subsidiaire") for g in genres):
        if primaires is None:
            primaires = genres.count("primaire")
        if subsidiaires is None:
            subsidiaires = genres.count("subsidiaire")
    return primaires, subsidiaires


def whole_leaf_row(dents, identite, image, picture_dpi=None, policy=LEAVE_OUT):
    """The line of one leaf of a whole-leaf run, from its dents.json (its
    `limbe`, counts and flags), as {column: cell}, or None when it is left
    out (an unsure scale with policy leave_out).

    Margin: 1 when the blade's margin is entire, 0 when toothed; empty for
    leaves touching another (not measured) or an entire-looking leaf whose
    teeth stages stopped short. A state set by hand (`limbe.
    marge_entiere_corrigee`, a correction) stands as it is and is flagged;
    a leaf toothed by hand with no tooth found has its counts and its
    teeth-off perimeter and area empty (not measured) until its teeth are
    given. The whole-blade columns are filled for a
    whole leaf at a sure scale (or policy keep): the package's own checks
    want an entire leaf's tooth counts, teeth-on and teeth-off perimeters
    and areas empty, so only its blade area, perimeter and Ferets are given.
    A leaf whose teeth are incomplete keeps its teeth-independent values
    and leaves its counts and its teeth-off perimeter and area empty."""
    dpi, source, assumed, doubtful = scale_of(dents, picture_dpi)
    if (assumed or doubtful) and policy == LEAVE_OUT:
        return None
    limbe = dents.get("limbe") if isinstance(dents.get("limbe"), dict) else None
    coupee = _flag(limbe, "coupee_par_le_bord")
    touchante = dents.get("touchante") is True
    incompletes = dents.get("dents_incompletes") is True
    petiole = dents.get("petiole") if isinstance(dents.get("petiole"), dict) else None
    primaires, subsidiaires = teeth_counts(dents)
    entiere = limbe.get("marge_entiere") if limbe else None
    a_la_main = _flag(limbe, "marge_entiere_corrigee")
    if touchante or not isinstance(entiere, bool):
        marge = ""
    elif entiere:
        marge = "" if incompletes and not a_la_main else "1"
    else:
        marge = "0"
    # Toothed with no tooth (set so by hand): nothing was counted.
    sans_dents = not dents.get("dents") and not (primaires or subsidiaires)
    point = dents.get("point_interieur")
    point = point if isinstance(point, list) and len(point) == 2 else ["", ""]

    cellules = _blank_row(identite, image)
    _scale_cells(cellules, dpi, source, assumed, doubtful)
    entier = (limbe is not None and not coupee and not touchante
              and (policy == KEEP or not (assumed or doubtful)))
    cellules.update({
        "margin": marge, "leaf": count(leaf_number(dents)),
        "leaf_point_x": number(point[0]), "leaf_point_y": number(point[1]),
        "measured_part": WHOLE_LEAF, "whole_blade": logical(entier),
        "cut_by_edge": logical(coupee), "touching_another_leaf": logical(touchante),
        "teeth_incomplete": logical(incompletes),
        "no_tooth_found": logical(not touchante and not dents.get("dents")
                                  and not (isinstance(primaires, int) and primaires > 0)),
        "petiole_cut": logical(petiole is not None),
        "margin_set_by_hand": logical(a_la_main),
    })
    if not entier:
        return cellules
    cellules.update({
        "feret": number(limbe.get("feret_cm")),
        "blade_area": number(limbe.get("aire_cm2")),
        "blade_perimeter": number(limbe.get("perimetre_cm")),
        # dilp's minimum Feret is the widest extent perpendicular to the Feret
        # line, not the narrowest caliper (`feret_min_cm`): empty without it.
        "minimum_feret": number(limbe.get("largeur_au_feret_cm")),
        "length_of_cut_perimeter": number(limbe.get("longueur_coupee_cm", 0)),
    })
    if petiole is not None:
        cellules.update({"petiole_width": number(petiole.get("largeur_cm")),
                         "petiole_area": number(petiole.get("aire_cm2"))})
    if marge == "0":
        cellules.update({
            "raw_blade_perimeter": number(limbe.get("perimetre_cm")),
            "raw_blade_area": number(limbe.get("aire_cm2")),
        })
        if not incompletes and not sans_dents:
            cellules.update({
                "internal_raw_blade_perimeter": number(limbe.get("perimetre_interne_cm")),
                "internal_raw_blade_area": number(limbe.get("aire_interne_cm2")),
                "no_of_primary_teeth": count(primaires),
                # Empty, not 0, when the run did not tell subsidiary teeth apart.
                "no_of_subsidiary_teeth": count(subsidiaires),
            })
    return cellules


def read_whole_leaves(dossier):
    """[(K, dents.json)] of the leaves a whole-leaf run left in its folder
    (`feuille-K/dents.json`), by K; [] for a single-stretch run."""
    feuilles = []
    for chemin in glob.glob(os.path.join(glob.escape(dossier), "feuille-*", collection.FILES["teeth_file"])):
        sous_dossier = os.path.dirname(chemin)
        if not LEAF_FOLDER.match(os.path.basename(sous_dossier)):
            continue
        dents = collection.read_teeth_file(chemin)
        if isinstance(dents, dict):
            feuilles.append((leaf_number(dents, sous_dossier), dents))
    return sorted(feuilles, key=lambda f: (f[0] is None, f[0] or 0))


# A whole-leaf run's table of leaves, and the titles of the cells a leaf
# without a folder (touching another, not measured) is known by.
_TABLE_FEUILLES = collection.CONTRACT["whole_leaves"]["table"]
_OUI = collection.CONTRACT["whole_leaves"]["yes"]


def _cell_number(cellule):
    try:
        return float(str(cellule).replace(",", "."))
    except (TypeError, ValueError):
        return None


def unmeasured_leaves(dossier, numeros):
    """[(K, dents)] of the leaves feuilles.csv lists as touching another leaf
    (not measured, so without a `feuille-K/` folder) and whose number is not
    in `numeros`: their dents is what the table says of them, in the members
    of a leaf's dents.json (number, point, flags, resolution)."""
    try:
        texte = collection.read_regular(os.path.join(dossier, _TABLE_FEUILLES),
                                        collection.OUTPUT_FILE_MAX_BYTES).decode("utf-8", "replace")
    except (FileNotFoundError, NotADirectoryError, collection.NotReadable):
        return []
    lignes = [l.rstrip(";").split(";") for l in texte.split("\r\n") if l]
    if not lignes:
        return []
    titres = [t.strip('"') for t in lignes[0]]
    feuilles = []
    for cellules in lignes[1:]:
        c = dict(zip(titres, cellules))
        try:
            k = int(c.get("Feuille", ""))
        except ValueError:
            continue
        if k in numeros or c.get("touchante") != _OUI:
            continue
        dpi = _cell_number(c.get("résolution (dpi)"))
        feuilles.append((k, {"feuille": k, "touchante": True,
                             "point_interieur": [_cell_number(c.get("point intérieur x (px)")),
                                                 _cell_number(c.get("point intérieur y (px)"))],
                             "resolution_douteuse": c.get("résolution douteuse") == _OUI,
                             **({"resolution_dpi": dpi, "resolution_source": c.get("source de la résolution", "")}
                                if dpi is not None else {})}))
    return feuilles


def leaf_identity(k, dents, identite_image, fiches_feuilles):
    """(site, morphotype, specimen) of leaf K of a scan: the line of
    specimens.csv that names it, by a point inside its outline first (a
    point is its identity), else by its number; else its scan's, with
    `/feuille-K` after the specimen so that every leaf has its own."""
    contour = dents.get("marge") if isinstance(dents.get("marge"), list) else []
    par_numero = None
    for reference, identite in fiches_feuilles:
        quoi = collection.leaf_reference(reference)
        if quoi is None:
            continue
        genre, valeur = quoi
        if genre == "point" and len(contour) >= 3 and collection.inside_outline(valeur, contour):
            return _filled(identite, identite_image, k)
        if genre == "number" and valeur == k and par_numero is None:
            par_numero = identite
    if par_numero is not None:
        return _filled(par_numero, identite_image, k)
    site, morphotype, specimen = identite_image
    return site, morphotype, f"{specimen}/feuille-{k}"


def _filled(identite, identite_image, k):
    """A leaf's line, its empty cells taken from its scan's identity."""
    site, morphotype, specimen = identite
    return (site or identite_image[0], morphotype or identite_image[1],
            specimen or f"{identite_image[2]}/feuille-{k}")


def rows_of(f, fiches_feuilles=(), policy=LEAVE_OUT):
    """The lines of one picture (a batch_tables.Leaf): one per leaf of a
    whole-leaf scan, else one for its stretch when its run ended with a
    table; none for a run that failed."""
    if not f.analysee:
        return []
    identite = (f.site, f.morphotype, f.specimen)
    dossier = getattr(f, "dossier", f.chemin)
    feuilles = read_whole_leaves(dossier)
    if f.statut == str(collection.CONTRACT["statuses"]["complete"]):
        # A leaf touching another has its line too, flagged, without a blade.
        feuilles = sorted(feuilles + unmeasured_leaves(dossier, {k for k, _ in feuilles}),
                          key=lambda f: (f[0] is None, f[0] or 0))
    if feuilles:
        lignes = [whole_leaf_row(d, leaf_identity(k, d, identite, fiches_feuilles), f.chemin, f.dpi, policy)
                  for k, d in feuilles]
    elif f.table is not None and not f.failed:
        lignes = [stretch_row(f.dents_json, f.variables, identite, f.chemin, f.dpi, policy)]
    else:
        lignes = []
    return [l for l in lignes if l is not None]


def write_dilp(feuilles, dilp_path, policy=LEAVE_OUT, input_dir=None):
    """dilp.csv: ',' between cells, '.' as decimal mark, a header line,
    text quoted only where needed, UTF-8: what R's read.csv() reads with
    its defaults."""
    fiches = collection.read_leaf_specimens(input_dir) if input_dir else {}
    tampon = io.StringIO()
    ecrivain = csv.writer(tampon, lineterminator="\n")
    ecrivain.writerow(DILP_HEADER)
    for f in feuilles:
        for cellules in rows_of(f, fiches.get(f.chemin, ()), policy):
            ecrivain.writerow([cellules[c] for c in DILP_HEADER])
    collection.write_atomically(dilp_path, tampon.getvalue().encode("utf-8"))
