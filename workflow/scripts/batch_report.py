"""report.html: the collection at a glance. Failures first with their reason,
then one card per leaf (thumbnail of drawing4.jpg linking to the full picture,
its counts), then the distributions across the collection. It opens from the
output folder: every link is relative, the plots are inside the page."""

import base64
import html
import io
import urllib.parse

import batch_tables
import collection

# (column of a tooth line, title, scale-dependent): lengths are wrong on a
# scan that is not at 1200 dpi, so those leaves stay out of their plots.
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
.avertissement { color: #a40; font-weight: bold; }
.grille { display: flex; flex-wrap: wrap; gap: 0.8em; align-items: flex-start; }
figure.feuille { margin: 0; padding: 0.4em; border: 1px solid #ccc; width: 330px; font-size: 0.85em; }
figure.feuille.rate { background: #fde8e8; }
figure.feuille img { display: block; max-width: 320px; max-height: 320px; }
.sans-image { width: 320px; height: 120px; display: flex; align-items: center; justify-content: center; color: #a00; }
#vignettes-manquantes { color: #a00; font-weight: bold; }
"""

# Says on the page when a thumbnail could not be shown (a folder moved or
# emptied since the batch), and leaves the counts on <body> for checking.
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
"""


def number(cellule):
    try:
        v = float(cellule.decode("ascii").replace(",", "."))
    except (UnicodeDecodeError, ValueError):
        return None
    return v if v == v and abs(v) != float("inf") else None


def plot_png(feuilles):
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    figure, axes = pyplot.subplots(2, 3, figsize=(13, 7), dpi=80)
    for axe, (colonne, titre, longueur) in zip(axes.flat, PLOTS):
        valeurs = []
        for f in feuilles:
            if f.table is None or (longueur and collection.resolution_warning(f.dpi)):
                continue
            for ligne in f.table.dents:
                cellules = ligne.split(b";")
                v = number(cellules[colonne]) if len(cellules) > colonne else None
                if v is not None:
                    valeurs.append(v)
        if valeurs:
            axe.hist(valeurs, bins=min(30, max(5, len(valeurs) // 3)), color="#4a7", edgecolor="#264")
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


def card(f):
    e = html.escape
    classes = "feuille rate" if f.failed else "feuille"
    lignes = [f'<figure class="{classes}" data-image="{e(f.chemin)}">']
    if f.vignette:
        lignes.append(f'<a href="{url(f.chemin)}/{url(collection.FILES["teeth_drawing"])}"><img class="vignette" '
                      f'src="{url(f.chemin)}/thumbnail.jpg" alt="{e(f.chemin)}"></a>')
    else:
        lignes.append(f'<div class="sans-image">pas de dessin (statut {e(f.statut)})</div>')
    chemin = f'<span class="chemin">{e(f.chemin)}</span>'
    lignes.append(f'<figcaption><a href="{url(f.chemin)}/">{chemin}</a><br>' if f.analysee
                  else f'<figcaption>{chemin}<br>')
    if f.comptes["teeth"] or f.table:
        mesurees = str(len(f.table.dents)) if f.table else ""
        lignes.append(
            f'<span class="dents-trouvees">{e(f.comptes["teeth"])}</span> dents trouvées, '
            f'<span class="sinus-trouves">{e(f.comptes["sinuses"])}</span> sinus trouvés, '
            f'<span class="dents-mesurees">{mesurees}</span> dents mesurées')
    else:
        lignes.append(f'échec : {e(f.derniere_ligne)}')
    avertissement = collection.resolution_warning(f.dpi)
    if avertissement:
        lignes.append(f'<br><span class="avertissement">{e(avertissement)}</span>')
    lignes.append("</figcaption></figure>")
    return "".join(lignes)


def write_report(status_paths, not_analysed, report_path):
    e = html.escape
    feuilles = batch_tables.read_leaves(status_paths, not_analysed)
    echecs = [f for f in feuilles if f.failed]
    averties = [f for f in feuilles if collection.resolution_warning(f.dpi)]
    dents = sum(len(f.table.dents) for f in feuilles if f.table)

    p = ['<!DOCTYPE html>', '<html lang="fr"><head><meta charset="utf-8">',
         '<title>Crenalyse : rapport du lot</title>', f'<style>{STYLE}</style>',
         f'<script>{SCRIPT}</script></head><body>',
         '<h1>Crenalyse : rapport du lot</h1>',
         f'<p id="resume"><span id="nb-feuilles">{len(feuilles)}</span> feuilles, '
         f'<span id="nb-echecs">{len(echecs)}</span> échecs, '
         f'<span id="nb-avertissements">{len(averties)}</span> avertissements de résolution, '
         f'<span id="nb-dents">{dents}</span> dents mesurées. '
         'Tableaux : <a href="leaves.csv">leaves.csv</a> (une ligne par feuille), '
         '<a href="teeth.csv">teeth.csv</a> (une ligne par dent).</p>',
         '<p id="vignettes-manquantes"></p>']

    p.append(f'<h2>Échecs ({len(echecs)})</h2>')
    if echecs:
        p.append('<table id="echecs"><tr><th>Image</th><th>Statut</th><th>Dernière ligne</th></tr>')
        for f in echecs:
            nom = f'<a href="{url(f.chemin)}/console.txt">{e(f.chemin)}</a>' if f.analysee else e(f.chemin)
            p.append(f'<tr class="echec"><td class="image">{nom}</td>'
                     f'<td class="statut">{e(f.statut)}</td><td class="raison">{e(f.derniere_ligne)}</td></tr>')
        p.append('</table>')
    else:
        p.append('<p>Aucun.</p>')

    if averties:
        p.append(f'<h2>Résolution ({len(averties)})</h2><p>Toutes les longueurs supposent un scan à 1200 dpi.</p><ul>')
        for f in averties:
            p.append(f'<li><span class="chemin">{e(f.chemin)}</span> : '
                     f'<span class="avertissement">{e(collection.resolution_warning(f.dpi))}</span></li>')
        p.append('</ul>')

    p.append(f'<h2>Feuilles ({len(feuilles)})</h2><div class="grille">')
    p.extend(card(f) for f in feuilles)
    p.append('</div>')

    p.append('<h2>Distributions sur le lot</h2>')
    if averties:
        p.append('<p>Les largeurs et hauteurs des feuilles dont la résolution n\'est pas 1200 dpi sont laissées de côté.</p>')
    p.append(f'<img class="graphique" alt="distributions" src="data:image/png;base64,{plot_png(feuilles)}">')
    p.append('</body></html>')
    collection.write_atomically(report_path, ("\n".join(p) + "\n").encode("utf-8", "replace"))
