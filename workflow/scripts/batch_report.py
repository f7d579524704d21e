"""report.html: the collection at a glance. Failures first with their reason,
then the leaves without a measured tooth with theirs, a sortable table of the
leaves and one card per leaf (thumbnail of drawing4.jpg with the measured
teeth numbered, linking to the leaf's own view dents.html), then the
distributions across the collection and the groups of leaves (sites). It opens from the output folder: every
link is relative, the plots are inside the page."""

import base64
import html
import io
import os
import statistics
import urllib.parse

import batch_tables
import collection

# (column of a tooth line, title, scale-dependent): lengths are wrong on a
# leaf measured at another resolution than its picture's, so such leaves
# stay out of their plots.
PLOTS = [
    (1, "largeur des dents (mm)", True),
    (2, "hauteur des dents (mm)", True),
    (5, "rapport hauteur/largeur (%)", False),
    (8, "angle apical (°)", False),
    (9, "symétrie / centre de la base (%)", False),
    (10, "symétrie / perpendiculaire à la base (%)", False),
]

STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; } h2 { font-size: 1.2em; margin-top: 1.5em; }
table { border-collapse: collapse; } td, th { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }
.echec td { background: #fde8e8; }
.sans-dent td { background: #fff3d6; }
.avertissement { color: #a40; font-weight: bold; }
.corrigee { color: #06c; font-weight: bold; }
.grille { display: flex; flex-wrap: wrap; gap: 0.8em; align-items: flex-start; }
figure.feuille { margin: 0; padding: 0.4em; border: 1px solid #ccc; width: 330px; font-size: 0.85em; }
figure.feuille.rate { background: #fde8e8; }
figure.feuille.sans-dent { background: #fff3d6; }
figure.feuille.corrigee { border: 2px solid #06c; }
.cadre { position: relative; display: inline-block; line-height: 0; }
.cadre img { display: block; }
.cadre svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }
.sans-image { width: 320px; height: 120px; display: flex; align-items: center; justify-content: center; color: #a00; }
#vignettes-manquantes { color: #a00; font-weight: bold; }
.defilant { overflow-x: auto; margin-bottom: 1em; }
table.triable { font-size: 0.8em; }
table.triable td, table.triable th { padding: 0.15em 0.35em; }
table.triable caption { text-align: left; padding-bottom: 0.3em; }
table.triable th { cursor: pointer; background: #eee; vertical-align: bottom; }
table.triable th[aria-sort=ascending]::after { content: " \\25B2"; }
table.triable th[aria-sort=descending]::after { content: " \\25BC"; }
table.triable td.nombre { text-align: right; }
"""

# Says on the page when a thumbnail could not be shown (a folder moved or
# emptied since the batch), and leaves the counts on <body> for checking.
# Sorts a table.triable by the column whose header is clicked (again: the
# other way); numbers with a decimal comma as numbers, empty cells last.
SCRIPT = """
window.addEventListener('load', function () {
  var vignettes = Array.prototype.slice.call(document.querySelectorAll('img.vignette'));
  var chargees = vignettes.filter(function (i) { return i.complete && i.naturalWidth > 0; }).length;
  document.body.setAttribute('data-vignettes', String(vignettes.length));
  document.body.setAttribute('data-vignettes-chargees', String(chargees));
  if (chargees < vignettes.length) {
    document.getElementById('vignettes-manquantes').textContent =
      (vignettes.length - chargees) + ' vignette(s) introuvable(s) : le dossier a-t-il été déplacé ?';
  }
});
function cleDeTri(cellule) {
  var texte = cellule.textContent.trim();
  return { vide: texte === '', texte: texte,
           nombre: /^-?[0-9]+(,[0-9]+)?$/.test(texte) ? parseFloat(texte.replace(',', '.')) : NaN };
}
function trier(table, colonne, entete) {
  var corps = table.tBodies[0];
  var lignes = Array.prototype.slice.call(corps.rows);
  var montant = entete.getAttribute('aria-sort') !== 'ascending';
  lignes.sort(function (a, b) {
    var x = cleDeTri(a.cells[colonne]), y = cleDeTri(b.cells[colonne]);
    if (x.vide !== y.vide) return x.vide ? 1 : -1;
    var r;
    if (isNaN(x.nombre) !== isNaN(y.nombre)) r = isNaN(x.nombre) ? 1 : -1;
    else if (!isNaN(x.nombre)) r = x.nombre - y.nombre;
    else r = x.texte.localeCompare(y.texte, 'fr');
    return montant ? r : -r;
  });
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th) { th.removeAttribute('aria-sort'); });
  entete.setAttribute('aria-sort', montant ? 'ascending' : 'descending');
  lignes.forEach(function (ligne) { corps.appendChild(ligne); });
}
document.addEventListener('DOMContentLoaded', function () {
  Array.prototype.forEach.call(document.querySelectorAll('table.triable'), function (table) {
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, colonne) {
      th.addEventListener('click', function () { trier(table, colonne, th); });
    });
  });
});
"""

# On screen, the numbers of the teeth are this many pixels high, whatever
# the picture's size.
TAILLE_NUMERO_PX = 14
THUMBNAIL_SIZE = 320
# The per-leaf view shows the drawing at most this wide.
LARGEUR_VUE_PX = 1000
VUE = "dents.html"
# The ten series' titles, short enough for the table of the leaves to fit
# a screen; the full title is the header's tooltip.
MOYENNES_COURTES = ["moy. largeur dent (mm)", "moy. hauteur dent (mm)", "moy. largeur sinus (mm)",
                    "moy. hauteur sinus (mm)", "moy. hauteur/ largeur (%)", "moy. angle dent (°)",
                    "moy. angle sinus (°)", "moy. angle apical (°)", "moy. symétrie centre (%)",
                    "moy. symétrie perpendic. (%)"]
# The margin variables' titles, as short.
MARGE_COURTES = ["dents (marge)", "marge (mm)", "marge interne (mm)", "aire dents (mm²)",
                 "aire moy. dent (mm²)", "dents/cm", "rapport périmètres", "aire/cm marge int. (mm²/cm)"]


def number(cellule):
    try:
        v = float(cellule.decode("ascii").replace(",", "."))
    except (UnicodeDecodeError, ValueError):
        return None
    return v if v == v and abs(v) != float("inf") else None


def series_values(feuilles, colonne, longueur):
    """The numbers of one column of the leaves' tooth lines; lengths of a
    leaf measured at another scale than its picture's are left out."""
    valeurs = []
    for f in feuilles:
        if f.table is None or (longueur and f.wrong_scale):
            continue
        for ligne in f.table.dents:
            cellules = ligne.split(b";")
            v = number(cellules[colonne]) if len(cellules) > colonne else None
            if v is not None:
                valeurs.append(v)
    return valeurs


def bin_count(valeurs):
    return min(30, max(5, len(valeurs) // 3))


def plot_png(feuilles, forme=(2, 3), taille=(13, 7), etendues=None):
    """The histograms of PLOTS as a PNG in base64, on a grid of forme;
    etendues, by column, gives every group the same bins: (range, count)."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    figure, axes = pyplot.subplots(*forme, figsize=taille, dpi=80)
    for axe, (colonne, titre, longueur) in zip(axes.flat, PLOTS):
        valeurs = series_values(feuilles, colonne, longueur)
        if valeurs:
            etendue, cases = (etendues or {}).get(colonne, (None, bin_count(valeurs)))
            axe.hist(valeurs, bins=cases, range=etendue, color="#4a7", edgecolor="#264")
        else:
            axe.text(0.5, 0.5, "aucune valeur", ha="center", va="center", transform=axe.transAxes)
        axe.set_title(f"{titre}, n = {len(valeurs)}", fontsize=10)
    figure.tight_layout()
    tampon = io.BytesIO()
    figure.savefig(tampon, format="png")
    pyplot.close(figure)
    return base64.b64encode(tampon.getvalue()).decode("ascii")


def url(chemin):
    return urllib.parse.quote(chemin)


def displayed_width(largeur, hauteur, cote):
    """The width of a picture shown within cote × cote pixels, never enlarged."""
    return largeur * min(1.0, cote / largeur, cote / hauteur)


# Where a tooth's number may go, in font heights from its tip: below it
# (outside the leaf) first, then further down or aside.
PLACES_NUMERO = [(0, 1.2), (0, 2.4), (-1.2, 1.8), (1.2, 1.8), (0, 3.6), (-1.2, 3.0), (1.2, 3.0),
                 (-2.4, 2.4), (2.4, 2.4), (0, 4.8)]


def number_place(x, y, texte, police, places):
    """The first place (the text's anchor x, baseline y, and its box) for the
    number `texte` of the tip (x, y) whose box covers none of `places`; the
    first place of all when every one is taken."""
    largeur = police * (0.62 * len(texte) + 0.3)
    def boite(dx, dy):
        tx, ty = x + dx * police, y + dy * police
        return tx, ty, (tx - largeur / 2, ty - police * 0.9, tx + largeur / 2, ty + police * 0.2)
    for dx, dy in PLACES_NUMERO:
        tx, ty, b = boite(dx, dy)
        if all(b[2] <= p[0] or b[0] >= p[2] or b[3] <= p[1] or b[1] >= p[3] for p in places):
            return tx, ty, b
    return boite(*PLACES_NUMERO[0])


def teeth_overlay(f, largeur_px):
    """An SVG to lay over the leaf's drawing shown largeur_px wide: each
    measured tooth of its dents.json, a ring at its tip and the number of its
    line in results.csv below it, outside the leaf, or where tips are close
    further down or aside, tied to its tip by a line, so that no number
    covers another. '' when the run measured
    nothing. The drawing is in Zeridori's frame, half-turned when the leaf
    lay in the picture's lower part; dents.json is in the picture's."""
    d = f.dents_json
    if not d or not d.get("complet") or not d.get("mesures"):
        return ""
    # A whole leaf's thumbnail is its box cut from the scan: the same frame, shifted.
    x0, y0 = (f.boite[0], f.boite[1]) if f.boite else (0, 0)
    largeur, hauteur = leaf_size(f) if f.boite else (d["largeur"], d["hauteur"])
    unite = largeur / largeur_px  # picture pixels per screen pixel
    police = TAILLE_NUMERO_PX * unite
    morceaux = [f'<svg class="dents" viewBox="{x0} {y0} {largeur} {hauteur}" preserveAspectRatio="none" '
                f'xmlns="http://www.w3.org/2000/svg" font-family="sans-serif" font-weight="bold" '
                f'font-size="{police:.1f}" text-anchor="middle">']
    places = []  # the boxes of the numbers placed so far: (left, top, right, bottom)
    for m in d["mesures"]:
        x, y = m["dent"]["x"], m["dent"]["y"]
        if d.get("demi_tour"):
            x, y = largeur - 1 - x, hauteur - 1 - y
        tx, ty, boite = number_place(x, y, str(m["ligne"]), police, places)
        places.append(boite)
        # A number put aside where tips are close is tied to its tip by a line.
        trait = (f'<line x1="{x}" y1="{y}" x2="{tx:.1f}" y2="{ty - police * 0.8:.1f}" stroke="#c00" '
                 f'stroke-width="{0.8 * unite:.1f}"/>' if (tx, ty) != (x, y + police * 1.2) else "")
        morceaux.append(
            f'<g class="dent" data-ligne="{m["ligne"]}">'
            f'<circle cx="{x}" cy="{y}" r="{4 * unite:.1f}" fill="none" stroke="#e00" '
            f'stroke-width="{1.5 * unite:.1f}"/>{trait}'
            f'<text x="{tx:.1f}" y="{ty:.1f}" fill="#c00" stroke="#fff" '
            f'stroke-width="{police * 0.25:.1f}" paint-order="stroke">{m["ligne"]}</text></g>')
    morceaux.append("</svg>")
    return "".join(morceaux)


def framed_picture(f, source, classe, largeur_px):
    """The picture `source` shown largeur_px wide with the teeth over it."""
    e = html.escape
    return (f'<div class="cadre"><img class="{classe}" src="{source}" alt="{e(f.chemin)}" '
            f'style="width: {largeur_px:.0f}px">{teeth_overlay(f, largeur_px)}</div>')


def leaf_size(f):
    if f.boite:
        return f.boite[2] - f.boite[0], f.boite[3] - f.boite[1]
    d = f.dents_json
    if d and d.get("largeur") and d.get("hauteur"):
        return d["largeur"], d["hauteur"]
    if f.largeur and f.hauteur:
        return f.largeur, f.hauteur
    return THUMBNAIL_SIZE, THUMBNAIL_SIZE


def state_line(f):
    """What became of the leaf, in the words of the tables, as HTML."""
    e = html.escape
    if f.outcome == batch_tables.COMPLETE:
        texte = (f'<span class="dents-trouvees">{e(f.comptes["teeth"])}</span> dents trouvées, '
                 f'<span class="sinus-trouves">{e(f.comptes["sinuses"])}</span> sinus trouvés, '
                 f'<span class="dents-mesurees">{len(f.table.dents)}</span> dents mesurées')
    elif f.outcome == batch_tables.SANS_DENT:
        texte = (f'aucune dent mesurée (<span class="dents-trouvees">{e(f.comptes["teeth"])}</span> dents, '
                 f'<span class="sinus-trouves">{e(f.comptes["sinuses"])}</span> sinus trouvés'
                 f'<span class="dents-mesurees" hidden>0</span>) : <span class="raison">{e(f.reason)}</span>')
    else:
        texte = f'{e(f.outcome)} : <span class="raison">{e(f.reason)}</span>'
    if f.corrigee:
        texte += ' <span class="corrigee">corrigée</span>'
    return texte


def card(f):
    e = html.escape
    classes = {batch_tables.ECHEC: " rate", batch_tables.NON_ANALYSEE: " rate",
               batch_tables.SANS_DENT: " sans-dent"}.get(f.outcome, "") + (" corrigee" if f.corrigee else "")
    numero = "" if f.feuille is None else f' data-feuille="{f.feuille}"'
    lignes = [f'<figure class="feuille{classes}" data-image="{e(f.chemin)}"{numero}>']
    if f.vignette:
        largeur = displayed_width(*leaf_size(f), THUMBNAIL_SIZE)
        lignes.append(f'<a class="vue" href="{url(f.dossier)}/{VUE}">'
                      f'{framed_picture(f, url(f.dossier) + "/thumbnail.jpg", "vignette", largeur)}</a>')
    else:
        lignes.append(f'<div class="sans-image">pas de dessin (statut {e(f.statut)})</div>')
    chemin = f'<span class="chemin">{e(f.chemin)}</span>'
    if f.analysee:
        lignes.append(f'<figcaption><a class="vue" href="{url(f.dossier)}/{VUE}">{chemin}</a> '
                      f'(<a href="{url(f.dossier)}/">dossier</a>)<br>')
    else:
        lignes.append(f'<figcaption>{chemin}<br>')
    if f.feuille is not None:
        lignes.append(f'<span class="numero-feuille">feuille {f.feuille}</span> : {blade_line(f)}<br>')
    lignes.append(state_line(f))
    avertissement = f.warning
    if avertissement:
        lignes.append(f'<br><span class="avertissement">{e(avertissement)}</span>')
    lignes.append("</figcaption></figure>")
    return "".join(lignes)


# A whole leaf's values shown on its card and in its view: (title in
# feuilles.csv, words before it, unit).
VALEURS_LIMBE = [("aire (cm²)", "aire", "cm²"), ("périmètre (cm)", "périmètre", "cm"),
                 ("périmètre interne (cm)", "périmètre interne", "cm"), ("Feret (cm)", "Feret", "cm"),
                 ("Feret minimal (cm)", "Feret minimal", "cm"), ("dents primaires", "dents primaires", ""),
                 ("dents subsidiaires", "dents subsidiaires", "")]
# Its flags, as feuilles.csv writes them, and how the card says them.
DRAPEAUX = [("marge entière", "marge entière"), ("coupée par le bord", "coupée par le bord"),
            ("touchante", "touche une autre feuille : non mesurée"), ("résolution douteuse", "résolution douteuse"),
            ("dents incomplètes", "dents incomplètes"), ("marge corrigée", "marge corrigée à la main")]


def blade_line(f):
    """A whole leaf's blade values and flags, as HTML."""
    e = html.escape
    c = f.cellules_feuille
    valeurs = [f'<span class="limbe" data-valeur="{e(t)}">{e(mots)} {e(c[t])}{" " + unite if unite else ""}</span>'
               for t, mots, unite in VALEURS_LIMBE if c.get(t)]
    drapeaux = [f'<span class="drapeau" data-drapeau="{e(t)}">{e(mots)}</span>'
                for t, mots in DRAPEAUX if c.get(t) == batch_tables.WHOLE["yes"]]
    return ", ".join(valeurs + drapeaux)


def leaves_table(feuilles, whole=False):
    """The sortable table of the leaves: one row per leaf, as in leaves.csv."""
    e = html.escape
    titres = ([(t, t) for t in ("Image", "Résultat", "Statut", "dents trouvées", "dents mesurées")]
              + [(court, "moyenne " + long) for court, long in zip(MOYENNES_COURTES, collection.SERIES_TITLES)]
              + [(t, t) for t in ("résolution (dpi)", batch_tables.RESOLUTION_TITLE, "source de la résolution",
                                  "Corrigée")]
              + [(court, titre) for court, (_, titre, _) in zip(MARGE_COURTES, collection.MARGIN_VARIABLES)]
              + ([(t, t) for t in batch_tables.WHOLE_COLUMNS] if whole else []))
    p = ['<div class="defilant"><table id="tableau-feuilles" class="triable">'
         '<caption>Colonnes « moy. » : moyenne de la feuille, comme la ligne Moyenne de son results.csv '
         '(titre complet au survol).</caption><thead><tr>'
         + "".join(f'<th title="{e(long)}">{e(court)}</th>' for court, long in titres) + "</tr></thead><tbody>"]
    for f in feuilles:
        cellules = f.row_cells()
        nom = f'<a href="{url(f.dossier)}/{VUE}">{e(f.chemin)}</a>' if f.analysee else e(f.chemin)
        valeurs = [cellules["dents trouvées"], cellules["dents mesurées"],
                   *(cellules["moyenne " + t] for t in collection.SERIES_TITLES)]
        numero = "" if f.feuille is None else f' data-feuille="{f.feuille}"'
        p.append(f'<tr data-image="{e(f.chemin)}"{numero}><td>{nom}</td><td>{e(f.outcome)}</td><td>{e(f.statut)}</td>'
                 + "".join(f'<td class="nombre">{e(v)}</td>' for v in valeurs)
                 + f'<td>{e(collection.resolution_text(f.dpi))}</td>'
                 + f'<td class="nombre">{e(cellules[batch_tables.RESOLUTION_TITLE])}</td>'
                 + f'<td>{e(f.source_resolution)}</td>'
                 + f'<td>{"oui" if f.corrigee else "non"}</td>'
                 + "".join(f'<td class="nombre">{e(v)}</td>' for v in f.margin_cells())
                 + ("".join(f'<td class="nombre">{e(f.cellules_feuille.get(t, ""))}</td>'
                            for t in batch_tables.WHOLE_COLUMNS) if whole else "")
                 + '</tr>')
    p.append("</tbody></table></div>")
    return "".join(p)


def leaf_page(f):
    """The leaf's own view, in its folder: the drawing with its numbered
    teeth, the lines of its table those numbers name, how the run ended."""
    e = html.escape
    retour = "../" * (f.dossier.count("/") + 1) + "report.html"
    p = ['<!DOCTYPE html>', '<html lang="fr"><head><meta charset="utf-8">',
         f'<title>{e(f.chemin)} : dents mesurées</title>', f'<style>{STYLE}</style></head><body>',
         f'<p><a href="{url(retour)}">← rapport du lot</a></p>', f'<h1>{e(f.chemin)}</h1>',
         f'<p id="etat">{state_line(f)}</p>']
    if f.feuille is not None:
        p.append(f'<p id="limbe">feuille {f.feuille} : {blade_line(f)}</p>')
    if f.vignette and f.boite:
        # A whole leaf: its box cut from the scan's drawing, which shows every leaf.
        largeur = displayed_width(*leaf_size(f), THUMBNAIL_SIZE)
        p.append(f'<p><a href="../{batch_tables.WHOLE["drawing"]}">'
                 f'{framed_picture(f, "thumbnail.jpg", "dessin", largeur)}</a></p>')
    elif f.vignette:
        largeur = displayed_width(*leaf_size(f), LARGEUR_VUE_PX)
        p.append(f'<p><a href="drawing4.jpg">{framed_picture(f, "drawing4.jpg", "dessin", largeur)}</a></p>')
    if f.table and f.table.dents:
        p.append('<table id="dents"><tr>'
                 + "".join(f"<th>{e(t)}</th>" for t in ["Dent"] + collection.SERIES_TITLES) + "</tr>")
        for ligne in f.table.dents:
            cellules = batch_tables.finite_cells(ligne).decode("utf-8", "replace").split(";")[:11]
            p.append(f'<tr id="dent-{e(cellules[0])}">' + "".join(f"<td>{e(c)}</td>" for c in cellules) + "</tr>")
        p.append("</table>")
    fichiers = [n for n in ("results.csv", "dents.json", "console.txt", "drawing4.jpg", "drawing77.jpg",
                            batch_tables.WHOLE["table"], batch_tables.WHOLE["drawing"])
                if os.path.isfile(os.path.join(f.dossier, n))]
    if f.dossier != f.dossier_image:
        fichiers += [f"../{n}" for n in ("console.txt", batch_tables.WHOLE["table"], batch_tables.WHOLE["drawing"])
                     if os.path.isfile(os.path.join(f.dossier_image, n))]
    p.append('<p>Fichiers : ' + ", ".join(f'<a href="{n}">{n}</a>' for n in fichiers) + '</p>')
    p.append("</body></html>")
    collection.write_atomically(os.path.join(f.dossier, VUE), ("\n".join(p) + "\n").encode("utf-8", "replace"))


def scale_section(feuilles):
    """What scale the lengths are at: the leaves by resolution and its
    source, then each leaf whose scale is unknown or not its picture's."""
    e = html.escape
    comptes = {}
    for f in feuilles:
        if f.mesure_dpi is not None:
            cle = (f.mesure_dpi, f.source_resolution)
            comptes[cle] = comptes.get(cle, 0) + 1
    averties = [f for f in feuilles if f.warning]
    p = [f'<h2 id="titre-echelle">Échelle ({len(averties)} avertissement{"s" if len(averties) > 1 else ""})</h2>',
         '<p>Longueurs et aires en mm à la résolution de mesure de chaque feuille '
         '(colonne « résolution de mesure (dpi) » de leaves.csv et teeth.csv).</p><ul id="echelles">']
    for (dpi, source), n in sorted(comptes.items()):
        p.append(f'<li class="echelle">{n} feuille{"s" if n > 1 else ""} mesurée{"s" if n > 1 else ""} à '
                 f'{e(collection.format_dpi(dpi))} dpi ({e(source)})</li>')
    p.append('</ul>')
    if averties:
        p.append('<ul id="avertissements">')
        for f in averties:
            p.append(f'<li><span class="chemin">{e(f.chemin)}</span> : '
                     f'<span class="avertissement">{e(f.warning)}</span></li>')
        p.append('</ul>')
    return p


def mean_text(valeurs, chiffres):
    return collection.decimal_text(statistics.fmean(valeurs), chiffres) if valeurs else ""


def group_row(site, groupe):
    """The group's line: its leaves, its measured teeth, the mean of each
    series over its teeth and of each margin variable over its leaves."""
    e = html.escape
    dents = sum(len(f.table.dents) for f in groupe if f.table)
    series = [mean_text(series_values(groupe, colonne, colonne <= 4), 2) for colonne in range(1, 11)]
    marges = []
    for cle, _, longueur in collection.MARGIN_VARIABLES:
        valeurs = [f.variables[cle] for f in groupe if f.variables and f.variables[cle] is not None
                   and not (longueur and f.wrong_scale)]
        marges.append(mean_text(valeurs, 3))
    cellules = [str(len(groupe)), str(sum(f.outcome == batch_tables.COMPLETE for f in groupe)), str(dents),
                *series, *marges]
    return (f'<tr class="groupe" data-site="{e(site)}"><td>{e(site)}</td>'
            + "".join(f'<td class="nombre">{e(c)}</td>' for c in cellules) + '</tr>')


def groups_section(feuilles):
    """Per site (specimens.csv, else the first folder level): counts and
    means in a table, then each group's histograms side by side, on the
    same bins as the other groups."""
    e = html.escape
    groupes = {}
    for f in feuilles:
        groupes.setdefault(f.site, []).append(f)
    titres = ([(t, t) for t in ("Site", "feuilles", "feuilles complètes", "dents mesurées")]
              + [(court, "moyenne " + long) for court, long in zip(MOYENNES_COURTES, collection.SERIES_TITLES)]
              + [("moy. " + court, "moyenne " + titre)
                 for court, (_, titre, _) in zip(MARGE_COURTES, collection.MARGIN_VARIABLES)])
    p = [f'<h2 id="titre-groupes">Groupes ({len(groupes)})</h2>',
         '<p>Un groupe par site (specimens.csv du dossier d\'entrée, sinon le premier niveau de dossier). '
         'Moyennes des séries sur les dents du groupe, des variables de marge sur ses feuilles.</p>',
         '<div class="defilant"><table id="tableau-groupes" class="triable"><thead><tr>'
         + "".join(f'<th title="{e(long)}">{e(court)}</th>' for court, long in titres) + '</tr></thead><tbody>']
    p.extend(group_row(site, groupe) for site, groupe in sorted(groupes.items()))
    p.append('</tbody></table></div>')
    etendues = {}
    for colonne, _, longueur in PLOTS:
        valeurs = series_values(feuilles, colonne, longueur)
        if valeurs and max(valeurs) > min(valeurs):
            etendues[colonne] = ((min(valeurs), max(valeurs)), bin_count(valeurs))
    p.append('<div class="grille" id="histogrammes-groupes">')
    for site, groupe in sorted(groupes.items()):
        p.append(f'<figure class="groupe" data-site="{e(site)}"><figcaption>{e(site)}</figcaption>'
                 f'<img class="graphique" alt="distributions de {e(site)}" src="data:image/png;base64,'
                 f'{plot_png(groupe, (len(PLOTS), 1), (3.6, 13), etendues)}"></figure>')
    p.append('</div>')
    return p


def scan_page(scan, feuilles):
    """The view of a scan of whole leaves, in its folder: its drawing and a
    link to each leaf's own view."""
    e = html.escape
    retour = "../" * (scan.dossier.count("/") + 1) + "report.html"
    dessin = batch_tables.WHOLE["drawing"]
    p = ['<!DOCTYPE html>', '<html lang="fr"><head><meta charset="utf-8">',
         f'<title>{e(scan.chemin)} : feuilles</title>', f'<style>{STYLE}</style></head><body>',
         f'<p><a href="{url(retour)}">← rapport du lot</a></p>', f'<h1>{e(scan.chemin)}</h1>']
    if os.path.isfile(os.path.join(scan.dossier, dessin)):
        p.append(f'<p><a href="{dessin}"><img class="dessin" src="{dessin}" alt="{e(scan.chemin)}" '
                 f'style="max-width: {LARGEUR_VUE_PX}px"></a></p>')
    p.append('<ul id="feuilles">')
    for f in feuilles:
        lien = os.path.relpath(f.dossier, scan.dossier).replace(os.sep, "/")
        p.append(f'<li><a href="{url(lien)}/{VUE}">feuille {f.feuille}</a> : {state_line(f)}</li>')
    p.append('</ul><p>Fichiers : ' + ", ".join(f'<a href="{n}">{n}</a>' for n in
                                               ("console.txt", batch_tables.WHOLE["table"], dessin)) + '</p>')
    p.append("</body></html>")
    collection.write_atomically(os.path.join(scan.dossier, VUE), ("\n".join(p) + "\n").encode("utf-8", "replace"))


def write_report(status_paths, not_analysed, report_path, input_dir=None, images=None, whole=False):
    e = html.escape
    images_lues = batch_tables.read_leaves(status_paths, not_analysed, input_dir, images)
    feuilles = batch_tables.expand_leaves(images_lues, input_dir) if whole else images_lues
    selon = {r: [f for f in feuilles if f.outcome == r] for r in (
        batch_tables.COMPLETE, batch_tables.SANS_DENT, batch_tables.ECHEC, batch_tables.NON_ANALYSEE)}
    echecs = [f for f in feuilles if f.failed]
    sans_dent = selon[batch_tables.SANS_DENT]
    averties = [f for f in feuilles if f.warning]
    dents = sum(len(f.table.dents) for f in feuilles if f.table)

    p = ['<!DOCTYPE html>', '<html lang="fr"><head><meta charset="utf-8">',
         '<title>Crenalyse : rapport du lot</title>', f'<style>{STYLE}</style>',
         f'<script>{SCRIPT}</script></head><body>',
         '<h1>Crenalyse : rapport du lot</h1>',
         f'<p id="resume"><span id="nb-feuilles">{len(feuilles)}</span> feuilles : '
         f'<span id="nb-completes">{len(selon[batch_tables.COMPLETE])}</span> complètes, '
         f'<span id="nb-sans-dent">{len(sans_dent)}</span> sans dent mesurée, '
         f'<span id="nb-echecs">{len(selon[batch_tables.ECHEC])}</span> échecs, '
         f'<span id="nb-non-analysees">{len(selon[batch_tables.NON_ANALYSEE])}</span> non analysées ; '
         f'<span id="nb-corrigees">{sum(f.corrigee for f in feuilles)}</span> corrigées, '
         f'<span id="nb-avertissements">{len(averties)}</span> avertissements de résolution, '
         f'<span id="nb-dents">{dents}</span> dents mesurées. '
         'Tableaux : <a href="leaves.csv">leaves.csv</a> (une ligne par feuille), '
         '<a href="teeth.csv">teeth.csv</a> (une ligne par dent), '
         '<a href="dilp.csv">dilp.csv</a> (variables de marge pour le paquet R dilp).</p>',
         '<p id="vignettes-manquantes"></p>']

    p.append(f'<h2>Échecs ({len(echecs)})</h2>')
    if echecs:
        p.append('<table id="echecs"><tr><th>Image</th><th>Statut</th><th>Dernière ligne</th></tr>')
        for f in echecs:
            nom = f'<a href="{url(f.dossier_image)}/console.txt">{e(f.chemin)}</a>' if f.analysee else e(f.chemin)
            p.append(f'<tr class="echec"><td class="image">{nom}</td>'
                     f'<td class="statut">{e(f.statut)}</td><td class="raison">{e(f.reason)}</td></tr>')
        p.append('</table>')
    else:
        p.append('<p>Aucun.</p>')

    p.append(f'<h2 id="titre-sans-dent">Aucune dent mesurée ({len(sans_dent)})</h2>')
    if sans_dent:
        p.append('<p>Analyses terminées sans erreur, mais sans aucune dent à mesurer ; '
                 'la raison est la ligne de la console qui le dit.</p>'
                 '<table id="sans-dent"><tr><th>Image</th><th>dents trouvées</th><th>sinus trouvés</th>'
                 '<th>Raison</th></tr>')
        for f in sans_dent:
            p.append(f'<tr class="sans-dent"><td class="image"><a href="{url(f.dossier_image)}/console.txt">'
                     f'{e(f.chemin)}</a></td><td>{e(f.comptes["teeth"])}</td><td>{e(f.comptes["sinuses"])}</td>'
                     f'<td class="raison">{e(f.reason)}</td></tr>')
        p.append('</table>')
    else:
        p.append('<p>Aucune.</p>')

    p.extend(scale_section(feuilles))

    p.append(f'<h2>Feuilles ({len(feuilles)})</h2>'
             '<p>Cliquer sur un titre de colonne trie le tableau. Sur chaque vignette, les dents mesurées '
             'portent le numéro de leur ligne dans results.csv ; la vignette ouvre la vue de la feuille.</p>')
    p.append(leaves_table(feuilles, whole))
    p.append('<div class="grille">')
    p.extend(card(f) for f in feuilles)
    p.append('</div>')

    p.append('<h2>Distributions sur le lot</h2>')
    if any(f.wrong_scale for f in feuilles):
        p.append('<p>Les largeurs et hauteurs des feuilles mesurées à une autre résolution que celle de leur '
                 'fichier sont laissées de côté.</p>')
    p.append(f'<img class="graphique" alt="distributions" src="data:image/png;base64,{plot_png(feuilles)}">')
    p.extend(groups_section(feuilles))
    p.append('</body></html>')
    for f in feuilles:
        if f.analysee and (f.feuille is None or f.dossier != f.dossier_image):
            leaf_page(f)
    for scan in images_lues:
        leurs = [f for f in feuilles if f.feuille is not None and f.dossier_image == scan.dossier]
        if leurs:
            scan_page(scan, leurs)
    collection.write_atomically(report_path, ("\n".join(p) + "\n").encode("utf-8", "replace"))
