#include "lobe_limit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace leafgen {

namespace {

double distanceToSegment(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
    const cv::Point2d d = b - a;
    const double l2 = d.dot(d);
    const double t = l2 > 0.0 ? std::clamp((p - a).dot(d) / l2, 0.0, 1.0) : 0.0;
    return cv::norm(p - (a + d * t));
}

/// The notch between tips `a` < `b` of `p`: the point deepest below the
/// outer hull of p[a..b], `dehors` giving which side of a line is outside.
std::pair<int, double> notchBelowHull(const std::vector<cv::Point2d>& p, int a, int b, double dehors) {
    // Distance of r outside the line u -> v (outside as the outline runs).
    const auto horsDe = [&](cv::Point2d u, cv::Point2d v, cv::Point2d r) {
        const cv::Point2d d = v - u;
        const double l = std::hypot(d.x, d.y);
        return l > 0.0 ? dehors * (d.x * (r.y - u.y) - d.y * (r.x - u.x)) / l : 0.0;
    };
    std::vector<int> chaine;
    for (int i = a; i <= b; ++i) {
        while (chaine.size() >= 2 && horsDe(p[chaine[chaine.size() - 2]], p[i], p[chaine.back()]) <= 0.0)
            chaine.pop_back();
        chaine.push_back(i);
    }
    int fond = -1;
    double profondeur = 0.0;
    for (size_t k = 0; k + 1 < chaine.size(); ++k)
        for (int i = chaine[k] + 1; i < chaine[k + 1]; ++i) {
            const double d = -horsDe(p[chaine[k]], p[chaine[k + 1]], p[i]);
            if (d > profondeur) profondeur = d, fond = i;
        }
    return {fond, profondeur};
}

}  // namespace

std::vector<IncisionEncoche> toothNotches(const ContourExact& c, const FormeFeuille& forme) {
    std::vector<IncisionEncoche> encoches;
    if (c.dents.empty()) return encoches;
    const std::vector<cv::Point2d> limbe(c.points.begin(), c.points.begin() + c.finLimbe + 1);
    double feret = 0.0, feretMin = 0.0;
    feretDiameters(limbe, feret, feretMin);
    const double demiLargeur = 0.5 * feretMin;
    // Clockwise (the shape's frame has y up), the outside lies on the left.
    const double dehors = polygonArea(limbe) < 0.0 ? 1.0 : -1.0;
    const cv::Point2d base = 0.5 * (c.points.front() + c.points[c.finLimbe]), apex = c.points[c.apex];

    std::vector<int> toutes, primaires;
    for (const SaillieExacte& d : c.dents) {
        toutes.push_back(d.sommet);
        if (!d.subsidiaire) primaires.push_back(d.sommet);
    }
    for (std::vector<int>* pointes : {&toutes, &primaires}) {
        std::sort(pointes->begin(), pointes->end());
        for (size_t k = 0; k + 1 < pointes->size(); ++k) {
            const int a = (*pointes)[k], b = (*pointes)[k + 1];
            if (a < c.apex && b > c.apex) continue;  // one on each side
            const auto [fond, profondeur] = notchBelowHull(c.points, a, b, dehors);
            if (fond < 0) continue;
            const cv::Point2d q = c.points[fond];
            const double t = std::clamp(q.x / forme.longueurMm, 0.0, 1.0);
            const double milieu = forme.courbure * forme.longueurMm * 4.0 * t * (1.0 - t);
            const double nervure = std::min(distanceToSegment(q, base, apex), std::fabs(q.y - milieu));
            IncisionEncoche e;
            e.fond = fond;
            e.profondeurMm = profondeur;
            e.partNervure = profondeur / (profondeur + nervure);
            e.partDemiLargeur = demiLargeur > 0.0 ? profondeur / demiLargeur : 1.0;
            encoches.push_back(e);
        }
    }
    return encoches;
}

double lobeShare(const ContourExact& contour, const FormeFeuille& forme) {
    double part = 0.0;
    for (const IncisionEncoche& e : toothNotches(contour, forme))
        part = std::max(part, std::min(e.partNervure, e.partDemiLargeur));
    return part;
}

void keepTeethUnlobed(FormeFeuille& forme) {
    if (forme.dentsParCote <= 0 || forme.lobesParCote > 0 || forme.hauteurDentMm <= 0.0) return;
    // The outline at the step the kinds' height check uses: a notch's depth
    // moves by far less than the margin kept.
    const double pas = 0.02;
    if (lobeShare(buildLeafOutline(forme, pas), forme) < kPartSure) return;
    // Capped a little under the share, each tooth against its own sinuses:
    // the blade's curve between two tips adds to or takes from a notch.
    double part = 0.9 * kPartSure;
    for (int essai = 0; essai < 8; ++essai, part *= 0.85) {
        forme.partIncisionMax = part;
        if (lobeShare(buildLeafOutline(forme, pas), forme) < kPartSure) return;
    }
}

}  // namespace leafgen
