#include "tooth_hierarchy.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>

namespace feuilles {

namespace {

/// Signed distance of `p` outside the line a→b (outside: left of the
/// direction, as the outline runs); the distance to `a` when a and b meet.
double outsideOf(const cv::Point2d& a, const cv::Point2d& b, const cv::Point2d& p) {
    const cv::Point2d d = b - a;
    const double n = std::hypot(d.x, d.y);
    if (n < 1e-12) return std::hypot(p.x - a.x, p.y - a.y);
    return ((p.x - a.x) * d.y - (p.y - a.y) * d.x) / n;
}

double distanceBetween(const cv::Point2d& a, const cv::Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// The outer hull of the stretch `a`..`b` of the curve, walked in the
/// curve's order: the indices left once every point that does not stand
/// outside the line from the one before it to the next is dropped.
std::vector<int> outerHullChain(const std::vector<cv::Point2d>& courbe, int a, int b) {
    // Only the side matters there: outsideOf's sign without its square root.
    const auto dehors = [&](const cv::Point2d& a0, const cv::Point2d& b0, const cv::Point2d& p) {
        const cv::Point2d d = b0 - a0;
        if (std::abs(d.x) < 1e-12 && std::abs(d.y) < 1e-12 && std::hypot(d.x, d.y) < 1e-12)
            return std::hypot(p.x - a0.x, p.y - a0.y) > 0.0;
        return (p.x - a0.x) * d.y - (p.y - a0.y) * d.x > 0.0;
    };
    std::vector<int> chaine;
    chaine.reserve(b - a + 1);
    for (int i = a; i <= b; ++i) {
        while (chaine.size() >= 2 && !dehors(courbe[chaine[chaine.size() - 2]], courbe[i], courbe[chaine.back()]))
            chaine.pop_back();
        chaine.push_back(i);
    }
    return chaine;
}

}  // namespace

int farthestOutside(const std::vector<cv::Point2d>& courbe, int a, int b, double* hauteur) {
    int meilleur = a;
    double h = 0.0;
    bool trouve = false;
    for (int i = a + 1; i < b; ++i) {
        const double d = outsideOf(courbe[a], courbe[b], courbe[i]);
        if (!trouve || d > h) {
            h = d;
            meilleur = i;
            trouve = true;
        }
    }
    if (hauteur) *hauteur = trouve ? h : 0.0;
    return meilleur;
}

Encoche notchBetween(const std::vector<cv::Point2d>& courbe, int a, int b) {
    Encoche e;
    if (b - a < 2) return e;
    const std::vector<int> chaine = outerHullChain(courbe, a, b);
    e.profondeurMm = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k + 1 < chaine.size(); ++k) {
        const int u = chaine[k], v = chaine[k + 1];
        if (v - u < 2) continue;
        // outsideOf with the edge's length taken once, the same figures.
        const cv::Point2d a0 = courbe[u], d = courbe[v] - a0;
        const double longueur = std::hypot(d.x, d.y);
        for (int i = u + 1; i < v; ++i) {
            const cv::Point2d& q = courbe[i];
            const double p = longueur < 1e-12 ? -std::hypot(q.x - a0.x, q.y - a0.y)
                                              : -(((q.x - a0.x) * d.y - (q.y - a0.y) * d.x) / longueur);
            if (p > e.profondeurMm) {
                e.profondeurMm = p;
                e.fond = i;
                e.bordAvant = u;
                e.bordApres = v;
            }
        }
    }
    if (e.fond < 0) e.profondeurMm = 0.0;
    return e;
}

std::vector<int> mergeSinuses(const std::vector<cv::Point2d>& courbe, const std::vector<int>& candidats,
                              const std::vector<int>& proteges, const CritereFusion& critere) {
    const int dernier = static_cast<int>(courbe.size()) - 1;
    // Nodes: the two fixed ends and the candidates between them, as a linked
    // list; each node holds the tip of the projection that follows it.
    std::vector<int> tous(candidats);
    tous.insert(tous.end(), proteges.begin(), proteges.end());
    std::sort(tous.begin(), tous.end());
    std::vector<int> pos;
    pos.reserve(tous.size() + 2);
    pos.push_back(0);
    for (int c : tous)
        if (c > 0 && c < dernier && c > pos.back()) pos.push_back(c);
    pos.push_back(dernier);
    const int n = static_cast<int>(pos.size());
    std::vector<int> prec(n), suiv(n), sommet(n, 0), version(n, 0);
    std::vector<double> hauteur(n, 0.0), profondeur(n, 0.0);
    std::vector<char> vivant(n, 1), protege(n, 0);
    for (int i = 0; i < n; ++i) {
        prec[i] = i - 1;
        suiv[i] = i + 1;
        protege[i] = std::binary_search(proteges.begin(), proteges.end(), pos[i]) ? 1 : 0;
    }
    const auto interieur = [&](int k) { return k > 0 && k < n - 1; };
    const auto fusionnable = [&](int k) { return interieur(k) && vivant[k] && !protege[k]; };
    const auto mesurerProjection = [&](int k) { sommet[k] = farthestOutside(courbe, pos[k], pos[suiv[k]], &hauteur[k]); };
    // For lobes the notch is weighed against the distance to the midvein
    // there; for teeth it is a depth in mm.
    const bool incision = static_cast<bool>(critere.partVersNervure);
    const double profondeurMin = incision ? critere.partNervureMin : critere.profondeurMinMm;
    const auto mesurerEncoche = [&](int k) {
        const Encoche e = notchBetween(courbe, sommet[prec[k]], sommet[k]);
        profondeur[k] = incision && e.fond >= 0 ? critere.partVersNervure(e) : e.profondeurMm;
        return e.fond;
    };
    for (int k = 0; k < n - 1; ++k) mesurerProjection(k);

    using Entree = std::tuple<double, int, int>;
    std::priority_queue<Entree, std::vector<Entree>, std::greater<Entree>> tas;
    for (int k = 1; k < n - 1; ++k) {
        mesurerEncoche(k);
        if (!protege[k]) tas.emplace(profondeur[k], k, 0);
    }
    // A sinus is the bottom of the notch between its two tips: when a merge
    // moves a tip, the sinuses beside it move to their notch's new bottom,
    // so that a notch's true bottom is never lost with a nick next to it.
    const auto rasseoir = [&](int k) {
        if (!fusionnable(k)) return;
        const int fond = mesurerEncoche(k);
        if (fond > pos[prec[k]] && fond < pos[suiv[k]] && fond != pos[k]) {
            pos[k] = fond;
            mesurerProjection(prec[k]);
            mesurerProjection(k);
        }
        tas.emplace(profondeur[k], k, ++version[k]);
    };
    const auto fusionner = [&](int k) {
        const int p = prec[k], s = suiv[k];
        suiv[p] = s;
        prec[s] = p;
        vivant[k] = 0;
        mesurerProjection(p);
        rasseoir(p);
        rasseoir(s);
        // Their moves may have moved the tips beyond them.
        rasseoir(prec[p]);
        rasseoir(suiv[s]);
    };

    for (;;) {
        // The shallowest notch first: it is the finest detail of the margin.
        bool fusionne = false;
        while (!tas.empty()) {
            const auto [p, k, v] = tas.top();
            if (!vivant[k] || v != version[k]) {
                tas.pop();
                continue;
            }
            if (p >= profondeurMin) break;
            tas.pop();
            fusionner(k);
            fusionne = true;
        }
        (void)fusionne;
        // Then the lowest projection that still fails the rule loses its
        // shallower sinus, and the notches are looked at again.
        int pire = -1;
        for (int k = suiv[0]; k < n - 1; k = suiv[k]) {
            const int s = suiv[k];
            if (s >= n - 1) break;
            if (!fusionnable(k) && !fusionnable(s)) continue;
            const double largeur = distanceBetween(courbe[pos[k]], courbe[pos[s]]);
            const double h = hauteur[k];
            // Too flat is not merged for teeth (rapportFusionMin 0): a flat
            // projection merged with its neighbour makes a flatter one, and
            // the merging would run on along the margin; it is simply not a
            // tooth.
            const bool echoue = h < critere.hauteurMinMm || largeur < critere.largeurMinMm ||
                                h < critere.rapportFusionMin * largeur;
            if (echoue && (pire < 0 || h < hauteur[pire])) pire = k;
        }
        if (pire < 0) break;
        const int s = suiv[pire];
        int victime;
        if (!fusionnable(pire)) victime = s;
        else if (!fusionnable(s)) victime = pire;
        else victime = profondeur[pire] <= profondeur[s] ? pire : s;
        fusionner(victime);
    }

    std::vector<int> restants;
    for (int k = suiv[0]; k < n - 1; k = suiv[k]) restants.push_back(pos[k]);
    return restants;
}

std::vector<ProjectionMarge> projectionsBetween(const std::vector<cv::Point2d>& courbe, const std::vector<int>& sinus) {
    std::vector<int> bornes;
    bornes.reserve(sinus.size() + 2);
    bornes.push_back(0);
    bornes.insert(bornes.end(), sinus.begin(), sinus.end());
    bornes.push_back(static_cast<int>(courbe.size()) - 1);
    std::vector<ProjectionMarge> projections;
    for (size_t i = 0; i + 1 < bornes.size(); ++i) {
        ProjectionMarge p;
        p.debut = bornes[i];
        p.fin = bornes[i + 1];
        p.sommet = farthestOutside(courbe, p.debut, p.fin, &p.hauteurMm);
        p.largeurMm = distanceBetween(courbe[p.debut], courbe[p.fin]);
        p.bordee = i > 0 && i + 2 < bornes.size();
        projections.push_back(p);
    }
    return projections;
}

std::vector<int> settleSinuses(const std::vector<cv::Point2d>& courbe, const std::vector<int>& sinus) {
    const std::vector<ProjectionMarge> projections = projectionsBetween(courbe, sinus);
    std::vector<int> poses(sinus);
    for (size_t i = 0; i < sinus.size(); ++i) {
        const int fond = notchBetween(courbe, projections[i].sommet, projections[i + 1].sommet).fond;
        // Each bottom lies between the same two tips, so the order holds; a
        // bottom that would not keep it stays where it was.
        const int avant = i > 0 ? poses[i - 1] : 0;
        const int apres = i + 1 < sinus.size() ? sinus[i + 1] : static_cast<int>(courbe.size()) - 1;
        if (fond > avant && fond < apres) poses[i] = fond;
    }
    return poses;
}

namespace {

/// How deep the point `i` of the curve lies below the outer hull of the
/// stretch from `a` to `b` (a <= i <= b), the hull notchBetween measures below.
double depthBelowHull(const std::vector<cv::Point2d>& courbe, int a, int b, int i) {
    const std::vector<int> chaine = outerHullChain(courbe, a, b);
    for (size_t k = 0; k + 1 < chaine.size(); ++k)
        if (chaine[k] <= i && i <= chaine[k + 1]) return -outsideOf(courbe[chaine[k]], courbe[chaine[k + 1]], courbe[i]);
    return 0.0;
}

}  // namespace

std::vector<bool> subsidiaryNotches(const std::vector<cv::Point2d>& courbe, const std::vector<int>& sinus,
                                    const std::vector<int>& proteges, double rapport, int voisins, int porteeNormale,
                                    bool surLobes) {
    const std::vector<ProjectionMarge> projections = projectionsBetween(courbe, sinus);
    const int n = static_cast<int>(sinus.size());
    const int dernier = static_cast<int>(courbe.size()) - 1;
    std::vector<double> profondeur(n);
    std::vector<char> protege(n);
    for (int i = 0; i < n; ++i) {
        if (surLobes) {
            // On a lobe, whose curve turns within a few teeth, a direction
            // over several teeth turns with it (and takes in the lobe's
            // flanks down to its sinuses): the notch is measured as the
            // field measures a sinus's incision, below the line joining the
            // apices that stand out on either side of it, the edge of the
            // hull between its neighbouring sinuses.
            profondeur[i] = depthBelowHull(courbe, i > 0 ? sinus[i - 1] : 0, i + 1 < n ? sinus[i + 1] : dernier, sinus[i]);
        } else {
            // The margin's own direction about the sinus, over the teeth
            // around it; the notch is as deep as the lower of its two tips
            // stands out from it along that direction's outward normal.
            const cv::Point2d a = courbe[std::max(0, sinus[i] - porteeNormale)];
            const cv::Point2d b = courbe[std::min(dernier, sinus[i] + porteeNormale)];
            const double l = distanceBetween(a, b);
            const cv::Point2d dehors = l > 0 ? cv::Point2d((b.y - a.y) / l, -(b.x - a.x) / l) : cv::Point2d(0, 0);
            profondeur[i] = std::min((courbe[projections[i].sommet] - courbe[sinus[i]]).dot(dehors),
                                     (courbe[projections[i + 1].sommet] - courbe[sinus[i]]).dot(dehors));
        }
        protege[i] = std::binary_search(proteges.begin(), proteges.end(), sinus[i]) ? 1 : 0;
    }
    std::vector<bool> subsidiaire(n, false);
    for (int i = 0; i < n; ++i) {
        if (protege[i]) continue;
        // Teeth are compared within what bounds them: the search stops at a
        // lobe's sinus, the apex's or an end, never reaching the teeth of the
        // next lobe, whose notches the lobe's own curve makes look deep.
        double plusProfonde = -std::numeric_limits<double>::infinity();
        for (int j = i - 1; j >= std::max(0, i - voisins) && !protege[j]; --j)
            plusProfonde = std::max(plusProfonde, profondeur[j]);
        for (int j = i + 1; j <= std::min(n - 1, i + voisins) && !protege[j]; ++j)
            plusProfonde = std::max(plusProfonde, profondeur[j]);
        subsidiaire[i] = std::isfinite(plusProfonde) && profondeur[i] < rapport * plusProfonde;
    }
    return subsidiaire;
}

int footBeside(const std::vector<cv::Point2d>& c, int a, int b, int portee) {
    const int n = static_cast<int>(c.size());
    portee = std::max(1, portee);
    const auto virage = [&](int i) {
        const cv::Point2d u = c[i] - c[i - portee], v = c[i + portee] - c[i];
        return std::atan2(u.x * v.y - u.y * v.x, u.dot(v));
    };
    // Only a turn that is sharper than the margin on either side of it: the
    // smooth sinus's own curve goes on turning in up to `a` and is not a
    // foot.
    int pied = -1;
    double plusConcave = 0.0;
    const int debut = std::max(a + 1, portee + 1), fin = std::min(b, n - portee - 1);
    for (int i = debut; i < fin; ++i) {
        const double t = virage(i);
        if (t < plusConcave && t < virage(i - 1) && t <= virage(i + 1)) {
            plusConcave = t;
            pied = i;
        }
    }
    return pied;
}

}  // namespace feuilles
