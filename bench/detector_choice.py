#!/usr/bin/python3
"""Recall and precision of the two whole-leaf detectors on a generated scan.

One scan of KIND at each DPI (`leafgen --feuilles`, three leaves of 2-9 cm,
seed 7) is run through `Zeridori SCAN --feuilles --detecteur contour` and
`--detecteur etapes`; each leaf's found tips (dents.json) are matched to the
generator's true tips of the same kind, within 0.5 mm, nearest pairs first,
each used once. Leaves cut by the scan's edge are left out.

    detector_choice.py LEAFGEN ZERIDORI OUT_DIR DPI[,DPI...] [KIND]
"""
import glob
import json
import math
import os
import shutil
import subprocess
import sys

leafgen, zer, out = sys.argv[1], sys.argv[2], sys.argv[3]
dpis = [int(x) for x in sys.argv[4].split(',')]
kind = sys.argv[5] if len(sys.argv) > 5 else 'plain'
os.makedirs(out, exist_ok=True)

def inside(pt, poly):
    """Whether pt lies inside the polygon poly (even-odd rule)."""
    x, y = pt; c = False
    for i in range(len(poly)):
        x1, y1 = poly[i]; x2, y2 = poly[(i+1) % len(poly)]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1): c = not c
    return c
for dpi in dpis:
    d = os.path.join(out, f'{kind}{dpi}'); os.makedirs(d, exist_ok=True)
    scan = os.path.join(d, 's.jpg'); tru = os.path.join(d, 's.json')
    subprocess.run([leafgen, '--feuilles', '--out', scan, '--truth', tru, '--kind', kind, '--leaves', '3',
                    '--min-length', '20', '--max-length', '90', '--seed', '7', '--dpi', str(dpi)], check=True, stdout=subprocess.DEVNULL)
    truth = json.load(open(tru))
    for det in ['contour', 'etapes']:
        w = os.path.join(d, det); shutil.rmtree(w, ignore_errors=True); os.makedirs(w)
        shutil.copy(scan, w)
        subprocess.run([zer, 's.jpg', '--feuilles', '--detecteur', det], cwd=w, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        P = [0, 0, 0]; S = [0, 0, 0]
        for f in sorted(glob.glob(os.path.join(w, 'feuille-*', 'dents.json'))):
            j = json.load(open(f)); p = j['point_interieur']
            leaf = next((l for l in truth['feuilles'] if inside(p, l['contour'][:l['contour_fin_limbe']+1])), None)
            if leaf is None or leaf['coupee_par_le_bord']: continue
            tol = 0.5 * dpi / 25.4
            for g, acc in (('primaire', P), ('subsidiaire', S)):
                tips = [t['sommet'] for t in leaf['dents'] if t['genre'] == g]
                found = [(t['x'], t['y']) for t in j['dents'] if t.get('genre', 'primaire') == g]
                pairs = sorted((math.dist(a, b), i, k) for i, a in enumerate(tips) for k, b in enumerate(found))
                ui, uk = set(), set()
                for dd, i, k in pairs:
                    if dd > tol: break
                    if i in ui or k in uk: continue
                    ui.add(i); uk.add(k)
                acc[0] += len(tips); acc[1] += len(found); acc[2] += len(ui)
        print(f'{kind} {dpi} {det}: recall {P[2]}/{P[0]} precision {P[2]}/{P[1]} sub recall {S[2]}/{S[0]} sub precision {S[2]}/{S[1]}', flush=True)
