#!/usr/bin/env python3
"""Analyses one picture of a batch: runs Zeridori in the leaf's own folder,
keeps its console output in console.txt, makes the thumbnail of drawing4.jpg
and records how the run ended in status.json, written last: its presence
means the leaf is done.

A picture that fails (status 1 or 255, a crash) is recorded, not raised, so
that it never stops the other leaves. Only a Zeridori that cannot be started,
or a leaf folder where status.json cannot be written, fails the job: that is
the batch's fault, not the picture's. A failure of the machine (a write
refused, memory, a signal from the system) is recorded as such, and the
next batch runs the leaf again (collection.machine_failure)."""

import argparse
import errno
import json
import os
import signal
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection  # noqa: E402

THUMBNAIL_SIZE = 320
WHOLE = collection.CONTRACT["whole_leaves"]
LEAF_FOLDER_PREFIX = WHOLE["leaf_folder_prefix"]
# Around a leaf's thumbnail cut from the scan's drawing: room for the
# numbers of its teeth, a fraction of the leaf's size.
LEAF_MARGIN = 0.06
# Signals that mean the batch was stopped, not that the picture failed: the
# leaf is left unrecorded, so that the next run analyses it again.
INTERRUPTIONS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# Write errors that tell of the machine, not of the picture.
MACHINE_ERRNOS = (errno.ENOSPC, errno.EDQUOT, errno.EROFS, errno.EIO, errno.EACCES, errno.EPERM, errno.EFBIG)


def clear_folder(dossier):
    """Removes what an earlier run left (files, and the `feuille-K/` folders
    of a whole-leaf run: a leaf's folder holds no other picture's leaf), so
    that a stale results.csv, or a leaf a new run no longer finds, never
    outlives a rerun."""
    for nom in os.listdir(dossier):
        chemin = os.path.join(dossier, nom)
        if os.path.isfile(chemin) or os.path.islink(chemin):
            os.remove(chemin)
        elif os.path.isdir(chemin) and nom.startswith(LEAF_FOLDER_PREFIX):
            shutil.rmtree(chemin)


def last_line(donnees):
    lignes = [l.strip() for l in donnees.decode("utf-8", "replace").splitlines()]
    lignes = [l for l in lignes if l]
    return lignes[-1] if lignes else ""


def status_text(code):
    """0, 1, 255 as the shell shows them; a crash as the signal that ended it."""
    if code >= 0:
        return str(code)
    try:
        nom = signal.Signals(-code).name
    except ValueError:
        nom = "?"
    return f"signal {-code} ({nom})"


def make_thumbnail(dessin, vignette):
    """(made, why not when the machine refused the write: None otherwise)."""
    from PIL import Image
    try:
        with collection.open_regular(dessin, collection.OUTPUT_FILE_MAX_BYTES) as f, Image.open(f) as image:
            image.draft("RGB", (THUMBNAIL_SIZE, THUMBNAIL_SIZE))  # JPEG: decode at a reduced scale
            image = image.convert("RGB")
            image.thumbnail((THUMBNAIL_SIZE, THUMBNAIL_SIZE))
            image.save(vignette + ".tmp", "JPEG", quality=85)
        os.replace(vignette + ".tmp", vignette)
        return True, None
    except OSError as erreur:
        if erreur.errno in MACHINE_ERRNOS:
            return False, f"thumbnail.jpg : {erreur.strerror}"
        return False, None
    except Exception:
        return False, None


def leaf_box(marge, largeur, hauteur):
    """The box (x0, y0, x1, y1) of a leaf's outline in its scan, widened by
    LEAF_MARGIN of its size and kept inside the scan; None without one."""
    try:
        xs = [float(p[0]) for p in marge]
        ys = [float(p[1]) for p in marge]
    except (TypeError, ValueError, IndexError):
        return None
    if not xs:
        return None
    bord = LEAF_MARGIN * max(max(xs) - min(xs), max(ys) - min(ys), 1.0)
    x0, y0 = max(0, int(min(xs) - bord)), max(0, int(min(ys) - bord))
    x1, y1 = min(largeur, int(max(xs) + bord) + 1), min(hauteur, int(max(ys) + bord) + 1)
    return (x0, y0, x1, y1) if x1 > x0 and y1 > y0 else None


def make_leaf_thumbnails(dossier, dessin):
    """Each whole leaf's thumbnail, `feuille-K/thumbnail.jpg`: its box cut
    from the scan's drawing (its outline, teeth and numbers), at most
    THUMBNAIL_SIZE pixels; the box, in the scan's pixels, is written beside
    it (`thumbnail.json`) for the report to lay the teeth over it. Returns
    why a write was refused by the machine, None otherwise."""
    from PIL import Image
    try:
        with collection.open_regular(dessin, collection.OUTPUT_FILE_MAX_BYTES) as f, Image.open(f) as image:
            image = image.convert("RGB")
            for nom in sorted(os.listdir(dossier)):
                sous_dossier = os.path.join(dossier, nom)
                if not nom.startswith(LEAF_FOLDER_PREFIX) or not os.path.isdir(sous_dossier):
                    continue
                dents = collection.read_teeth_file(os.path.join(sous_dossier, collection.FILES["teeth_file"]))
                if not isinstance(dents, dict) or not isinstance(dents.get("marge"), list):
                    continue
                largeur, hauteur = dents.get("largeur") or image.width, dents.get("hauteur") or image.height
                boite = leaf_box(dents["marge"], largeur, hauteur)
                if boite is None:
                    continue
                # The drawing may not be at the scan's size.
                ex, ey = image.width / largeur, image.height / hauteur
                morceau = image.crop((round(boite[0] * ex), round(boite[1] * ey),
                                      round(boite[2] * ex), round(boite[3] * ey)))
                morceau.thumbnail((THUMBNAIL_SIZE, THUMBNAIL_SIZE))
                vignette = os.path.join(sous_dossier, "thumbnail.jpg")
                morceau.save(vignette + ".tmp", "JPEG", quality=85)
                os.replace(vignette + ".tmp", vignette)
                collection.write_atomically(os.path.join(sous_dossier, "thumbnail.json"),
                                            json.dumps({"boite": list(boite)}).encode("utf-8") + b"\n")
        return None
    except OSError as erreur:
        if erreur.errno in MACHINE_ERRNOS:
            return f"thumbnail.jpg : {erreur.strerror}"
        return None
    except Exception:
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zeridori", required=True)
    parser.add_argument("--picture", required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--dents", help="corrections of the picture's teeth, passed on to Zeridori")
    parser.add_argument("--resolution", help="Zeridori's --resolution: fichier or dots per inch")
    parser.add_argument("--alias", action="store_true",
                        help="--picture and --dents are links to files whose names Snakemake cannot carry")
    parser.add_argument("--feuilles", action="store_true", help="a scan of whole leaves: Zeridori --feuilles")
    args = parser.parse_args()

    # Absolute paths: a name starting with '-' is never taken for an option.
    image = os.path.abspath(args.picture)
    dents = os.path.abspath(args.dents) if args.dents else None
    if args.alias:
        image = os.readlink(image)
        dents = os.readlink(dents) if dents else None
    dossier = args.folder
    try:
        os.makedirs(dossier, exist_ok=True)
        clear_folder(dossier)
    except OSError as erreur:
        sys.exit(f"cannot write into the leaf's folder {collection.display_name(dossier)}: "
                 f"{erreur.strerror or erreur}")

    # One pipe for both streams: the order of the lines is kept, and the last
    # one explains a failure whichever stream it came from. The output is
    # kept here too, so that a full disk, which cuts console.txt short,
    # cannot hide that last line. The picture goes by path, so any format
    # the image library reads works.
    option_dents = collection.CONTRACT["corrections_option"]
    option_resolution = collection.CONTRACT["resolution"]["option"]
    commande = [args.zeridori, image] + ([option_dents, dents] if dents else [])
    commande += [option_resolution, args.resolution] if args.resolution else []
    commande += [WHOLE["option"]] if args.feuilles else []
    processus = subprocess.Popen(commande, cwd=dossier, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sortie = processus.communicate()[0]
    code = processus.returncode
    if code < 0 and -code in INTERRUPTIONS:
        sys.exit(f"Zeridori was interrupted by {status_text(code)} on {collection.display_name(image)}")
    # What this script could not write itself (a full disk, a folder made
    # read-only): the leaf failed because of the machine.
    panne = None
    try:
        collection.write_atomically(os.path.join(dossier, "console.txt"), sortie)
    except OSError as erreur:
        panne = f"console.txt : {erreur.strerror or erreur}"

    largeur, hauteur, dpi = collection.read_header(image)
    # The size the picture decoded to (its orientation applied): the teeth
    # file's, else gray.bmp's when the run stopped before the teeth (at 1200
    # dpi, the scale it analysed, when resampled).
    lues = collection.read_teeth_file(os.path.join(dossier, collection.FILES["teeth_file"]))
    taille = collection.bmp_size(os.path.join(dossier, collection.FILES["gray"]))
    if lues and lues.get("largeur") and lues.get("hauteur"):
        largeur, hauteur = lues["largeur"], lues["hauteur"]
    elif taille is not None:
        largeur, hauteur = taille
    dessin = os.path.join(dossier, WHOLE["drawing"] if args.feuilles else collection.FILES["teeth_drawing"])
    vignette = False
    if os.path.isfile(dessin):
        vignette, panne_vignette = make_thumbnail(dessin, os.path.join(dossier, "thumbnail.jpg"))
        panne = panne or panne_vignette
        if args.feuilles:
            panne = panne or make_leaf_thumbnails(dossier, dessin)

    etat = {
        "status": status_text(code),
        "last_line": last_line(sortie),
        "width": largeur,
        "height": hauteur,
        "dpi": list(dpi) if dpi else None,
        "thumbnail": bool(vignette),
        "corrections": collection.display_name(os.path.basename(dents)) if dents else None,
    }
    if args.feuilles:
        etat["feuilles"] = True
    if panne:
        etat["machine"] = panne
    try:
        collection.write_atomically(os.path.join(dossier, collection.STATUS),
                                    json.dumps(etat, ensure_ascii=False, indent=1).encode("utf-8") + b"\n")
    except OSError as erreur:
        # The job fails: the leaf stays unrecorded and the next batch runs it again.
        sys.exit(f"cannot record the leaf {collection.display_name(dossier)}: {erreur.strerror or erreur}")


if __name__ == "__main__":
    main()
