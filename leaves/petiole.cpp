#include "petiole.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace feuilles {

namespace {

constexpr double demiLargeurMaxMm = 1.5;  // a petiole is narrower than 3 mm
constexpr double longueurMinMm = 3.0;      // what finding the leaves keeps of a thin one may be that short
constexpr double elancementMin = 4.0;     // length over width; a tooth is about 1
constexpr double prolongementMm = 1.0;    // how far into the blade the insertion is looked for
constexpr double reculMaxMm = 5.0;        // how far out along the stalk
constexpr double elargissement = 0.2;     // a widening by this share, held, is the blade (the cut goes back to where it starts)

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    auto milieu = v.begin() + v.size() / 2;
    std::nth_element(v.begin(), milieu, v.end());
    return *milieu;
}

/// A value along a stalk's side (its width, or one side's distance to the
/// other's line) as a straight line of the arc length, fitted over the
/// side's points `de` to `a`, with the scatter of the values about it (a
/// robust standard deviation).
struct DroiteLargeur {
    double s0 = 0.0, largeur0 = 0.0, pente = 0.0, ecart = 0.0;
    double at(double s) const { return largeur0 + pente * (s - s0); }
};

DroiteLargeur fitAlongSide(const std::vector<double>& abscisse, const std::vector<double>& valeur, int de, int a) {
    DroiteLargeur d;
    if (a < de) return d;
    const double m = a - de + 1.0;
    for (int q = de; q <= a; ++q) {
        d.s0 += abscisse[q] / m;
        d.largeur0 += valeur[q] / m;
    }
    double sxy = 0.0, sxx = 0.0;
    for (int q = de; q <= a; ++q) {
        sxy += (abscisse[q] - d.s0) * (valeur[q] - d.largeur0);
        sxx += (abscisse[q] - d.s0) * (abscisse[q] - d.s0);
    }
    if (sxx > 0.0) d.pente = sxy / sxx;
    std::vector<double> residus;
    for (int q = de; q <= a; ++q) residus.push_back(std::fabs(valeur[q] - d.at(abscisse[q])));
    d.ecart = 1.4826 * median(residus);
    return d;
}

/// The straight line through `contour`'s points `indices[de..a]` (their
/// principal axis): a side of the stalk, without the blade's edge beyond.
struct Droite {
    cv::Point2d centre, direction;
    double distance(const cv::Point2d& p) const {
        const cv::Point2d v = p - centre;
        return std::fabs(v.x * direction.y - v.y * direction.x);
    }
};

Droite fitSideLine(const ContourFerme& contour, const std::vector<int>& indices, int de, int a) {
    Droite d;
    const double m = a - de + 1.0;
    for (int q = de; q <= a; ++q) d.centre += contour[indices[q]] / m;
    double xx = 0.0, xy = 0.0, yy = 0.0;
    for (int q = de; q <= a; ++q) {
        const cv::Point2d v = contour[indices[q]] - d.centre;
        xx += v.x * v.x;
        xy += v.x * v.y;
        yy += v.y * v.y;
    }
    const double angle = 0.5 * std::atan2(2.0 * xy, xx - yy);
    d.direction = cv::Point2d(std::cos(angle), std::sin(angle));
    return d;
}

/// Where one side of the stalk (`cote`, walked from the stalk's far end,
/// `abscisse` along it) leaves it for the blade: its distance to the other
/// side's line, a straight line of the arc length over the stalk's stretch
/// `de` to `a`, first grows by `saut` beyond that line and stays so for
/// `tenue` on; the side's insertion is the last point before that is still
/// within twice the stretch's scatter about its line. -1 if it never does.
/// Each side is read against the other's line, not its points, so that a
/// side entering the blade first does not move the other's insertion.
int sideInsertion(const ContourFerme& contour, const std::vector<int>& cote, const std::vector<double>& abscisse,
                  int de, int a, const Droite& autre, double saut, double tenue) {
    const int n = static_cast<int>(cote.size());
    std::vector<double> distance(n);
    for (int k = 0; k < n; ++k) distance[k] = autre.distance(contour[cote[k]]);
    const DroiteLargeur tige = fitAlongSide(abscisse, distance, de, a);
    for (int k = a + 1; k < n; ++k) {
        if (distance[k] <= tige.at(abscisse[k]) + saut) continue;
        bool tenu = true;
        for (int q = k; q < n && abscisse[q] <= abscisse[k] + tenue; ++q)
            if (distance[q] <= tige.at(abscisse[q]) + saut) tenu = false;
        if (!tenu) continue;
        int c = k;
        while (c > a && distance[c] > tige.at(abscisse[c]) + 2.0 * tige.ecart) --c;
        return c;
    }
    return -1;
}

/// `coupe` moved to where the stalk's parallel sides end and the blade
/// widens: the disk that finds the stalk cannot enter a narrow blade's base
/// either, so its cut may lie well inside the blade. The stalk's two sides
/// are walked from its far end towards the blade (and up to 1 mm past the
/// cut), the width across them measured on the outline from each point of
/// one side to the other side; the blade is where that width first grows
/// beyond the stalk's just before, and the cut joins each side's own
/// insertion short of it (sideInsertion), so that its length is the
/// stalk's width there.
void placeCutAtInsertion(const ContourFerme& contour, double ppmm, CoupePetiole& coupe) {
    const int n = static_cast<int>(contour.size());
    const int run = (coupe.debut - coupe.fin + n) % n;
    if (run < 4) return;
    const cv::Point2d milieuCoupe = 0.5 * (contour[coupe.fin] + contour[coupe.debut]);
    // The stalk's far end: its point farthest from the cut.
    int bout = coupe.fin;
    double plusLoin = -1.0;
    for (int k = 1; k < run; ++k) {
        const int i = (coupe.fin + k) % n;
        const double d = cv::norm(contour[i] - milieuCoupe);
        if (d > plusLoin) {
            plusLoin = d;
            bout = i;
        }
    }
    // The two sides from the far end: one back through the cut's end, the
    // other forward through its start, each prolonged into the blade.
    const double prolongement = prolongementMm * ppmm;
    const auto side = [&](int pas, int jusqua) {
        std::vector<int> indices{bout};
        std::vector<double> abscisses{0.0};
        double passe = -1.0;
        for (int i = bout; static_cast<int>(indices.size()) < n / 2;) {
            const int j = (i + pas + n) % n;
            abscisses.push_back(abscisses.back() + cv::norm(contour[j] - contour[i]));
            indices.push_back(j);
            i = j;
            if (i == jusqua) passe = abscisses.back();
            if (passe >= 0.0 && abscisses.back() > passe + prolongement) break;
        }
        return std::make_pair(indices, abscisses);
    };
    const auto [cote, abscisse] = side(-1, coupe.fin);
    const auto [autre, abscisseAutre] = side(1, coupe.debut);
    const int na = static_cast<int>(cote.size()), nb = static_cast<int>(autre.size());
    if (na < 8 || nb < 8) return;
    // The width at each point of the one side, and the nearest point of the other.
    std::vector<double> largeur(na);
    std::vector<int> vis(na);
    for (int k = 0; k < na; ++k) {
        const cv::Point2d& p = contour[cote[k]];
        largeur[k] = std::numeric_limits<double>::infinity();
        for (int j = 0; j + 1 < nb; ++j) {
            const double d = distanceToSegment(p, contour[autre[j]], contour[autre[j + 1]]);
            if (d < largeur[k]) {
                largeur[k] = d;
                vis[k] = cv::norm(contour[autre[j]] - p) <= cv::norm(contour[autre[j + 1]] - p) ? j : j + 1;
            }
        }
    }
    // Where the stalk's sides are looked at: past its rounded far end (a
    // third of the way to the cut).
    int finCote = 0;
    while (finCote + 1 < na && cote[finCote] != coupe.fin) ++finCote;
    std::vector<double> milieu;
    for (int k = 0; k < na; ++k)
        if (abscisse[k] > 0.3 * abscisse[finCote] && abscisse[k] < 0.7 * abscisse[finCote]) milieu.push_back(largeur[k]);
    const double largeurTige = median(milieu);
    if (!(largeurTige > 0.0)) return;
    const double pasTige = std::max(2.0, 0.5 * largeurTige);
    // The disk's cut lies at most that far into a narrow base; farther
    // out, a widening is a leaf's edge lying along the stalk.
    const double reculMax = reculMaxMm * ppmm;
    int premier = -1, insertionAutre = -1;
    for (int k = 0; k < na; ++k) {
        if (abscisse[k] < 0.3 * abscisse[finCote] + 3.0 * pasTige || abscisse[k] < abscisse[finCote] - reculMax) continue;
        std::vector<double> avant;
        for (int q = k; q >= 0 && abscisse[q] >= abscisse[k] - 3.0 * pasTige; --q)
            if (abscisse[q] <= abscisse[k] - pasTige) avant.push_back(largeur[q]);
        const double reference = median(avant);
        const double plusLarge = reference + std::max(1.0, elargissement * reference);
        if (largeur[k] <= plusLarge) continue;
        // The blade, not a bump of the edge or a leaf lying close by: wider
        // for a stalk's width on.
        bool soutenu = true;
        for (int q = k; q < na && abscisse[q] <= abscisse[k] + 2.0 * pasTige; ++q)
            if (largeur[q] <= plusLarge) soutenu = false;
        if (soutenu) {
            // Back to where each side leaves the stalk: the blade's edge,
            // rounded into the stalk by the scan's blur, starts widening it
            // well before the width has grown by a share of it, and the
            // side entering the blade first widens it from the other
            // side's points too. Each side is read against the other's
            // line over the stretch just before (a petiole narrows away
            // from the blade: its sides are not quite parallel).
            int de = k, a = k;
            while (de > 0 && abscisse[de - 1] >= abscisse[k] - 3.0 * pasTige) --de;
            while (a > de && abscisse[a] > abscisse[k] - pasTige) --a;
            const int deAutre = std::min(vis[de], vis[a]), aAutre = std::max(vis[de], vis[a]);
            if (a - de < 3 || aAutre - deAutre < 3) return;
            const double saut = std::max(1.0, elargissement * reference), tenue = 2.0 * pasTige;
            premier = sideInsertion(contour, cote, abscisse, de, a, fitSideLine(contour, autre, deAutre, aAutre), saut,
                                    tenue);
            insertionAutre = sideInsertion(contour, autre, abscisseAutre, deAutre, aAutre,
                                           fitSideLine(contour, cote, de, a), saut, tenue);
            // A side that never leaves the other's line by that much, or
            // two insertions not across the stalk from each other (an
            // uneven edge, a blade running down one side: the chord reaches
            // into the blade): back along the width itself to where it is
            // still the stalk's, across to the other side's nearest point.
            if (premier <= 0 || insertionAutre <= 0 ||
                cv::norm(contour[cote[premier]] - contour[autre[insertionAutre]]) > largeur[premier] + saut) {
                const DroiteLargeur tige = fitAlongSide(abscisse, largeur, de, a);
                premier = k;
                while (premier > 0 && largeur[premier] > tige.at(abscisse[premier]) + 2.0 * tige.ecart) --premier;
                insertionAutre = vis[premier];
            }
            break;
        }
    }
    if (premier <= 0 || insertionAutre <= 0) return;
    // Only across a clean stalk: its sides parallel up to the new cut (a
    // stalk lying along a lobe, its edge lost in the gap between them, keeps
    // the disk's cut).
    std::vector<double> tige;
    for (int k = 0; k <= premier; ++k)
        if (abscisse[k] >= abscisse[premier] - 4.0 * pasTige) tige.push_back(largeur[k]);
    std::sort(tige.begin(), tige.end());
    if (tige.size() < 4) return;
    const double q1 = tige[tige.size() / 4], q3 = tige[3 * tige.size() / 4];
    if (q3 - q1 > std::max(1.0, 0.15 * median(tige)) || largeur[premier] < 0.7 * largeurTige) return;
    if (cote[premier] == autre[insertionAutre]) return;
    coupe.fin = cote[premier];
    coupe.debut = autre[insertionAutre];
}

}  // namespace

CoupePetiole findPetiole(const FeuilleTrouvee& feuille, const ContourFerme& contour, double dpi) {
    CoupePetiole coupe;
    const int n = static_cast<int>(contour.size());
    if (n < 3 || feuille.masque.empty() || !(dpi > 0.0)) return coupe;
    const double ppmm = dpi / 25.4;
    const int rayon = std::max(1, static_cast<int>(std::lround(demiLargeurMaxMm * ppmm)));
    // The mask with a margin, so that the opening does not see the box's edge.
    const int marge = rayon + static_cast<int>(std::ceil(0.25 * ppmm)) + 4;
    cv::Mat masque = cv::Mat::zeros(feuille.masque.rows + 2 * marge, feuille.masque.cols + 2 * marge, CV_8U);
    feuille.masque.copyTo(masque(cv::Rect(marge, marge, feuille.masque.cols, feuille.masque.rows)));
    const cv::Point2d origine(feuille.cadre.x - marge, feuille.cadre.y - marge);
    cv::Mat ouvert;
    cv::morphologyEx(masque, ouvert, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * rayon + 1, 2 * rayon + 1)));
    // The blade is the largest part a disk of that radius reaches; anything
    // else, a swollen end of the stalk included, is what stands out of it.
    cv::Mat limbe;
    {
        cv::Mat etiquettesOuvert, statsOuvert, centresOuvert;
        const int m = cv::connectedComponentsWithStats(ouvert, etiquettesOuvert, statsOuvert, centresOuvert, 8, CV_32S);
        int plusGrand = 0;
        for (int i = 1; i < m; ++i)
            if (plusGrand == 0 || statsOuvert.at<int>(i, cv::CC_STAT_AREA) > statsOuvert.at<int>(plusGrand, cv::CC_STAT_AREA))
                plusGrand = i;
        if (plusGrand == 0) return coupe;
        limbe = etiquettesOuvert == plusGrand;
    }
    const cv::Mat reste = masque & ~limbe;
    cv::Mat etiquettes, stats, centres;
    const int k = cv::connectedComponentsWithStats(reste, etiquettes, stats, centres, 8, CV_32S);
    int meilleure = 0;
    double plusLongue = 0.0;
    for (int i = 1; i < k; ++i) {
        std::vector<cv::Point> points;
        cv::findNonZero(etiquettes == i, points);
        if (points.size() < 3) continue;
        const cv::RotatedRect r = cv::minAreaRect(points);
        const double longueur = std::max(r.size.width, r.size.height);
        const double largeur = static_cast<double>(points.size()) / std::max(longueur, 1.0);
        if (longueur >= longueurMinMm * ppmm && longueur >= elancementMin * largeur && longueur > plusLongue) {
            plusLongue = longueur;
            meilleure = i;
        }
    }
    if (meilleure == 0) return coupe;
    // The outline's points around the stalk: near it and off the blade. The
    // sub-pixel outline may lie beyond the mask as far as it looks for the
    // edge (where finding the leaves rounded corners by 0.25 mm, and a
    // few pixels more).
    const int proche = static_cast<int>(std::ceil(0.25 * ppmm)) + 5;
    cv::Mat zone;
    cv::dilate(etiquettes == meilleure, zone,
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * proche + 1, 2 * proche + 1)));
    zone &= ~limbe;
    std::vector<char> dedans(n, 0);
    for (int i = 0; i < n; ++i) {
        const cv::Point p(cvRound(contour[i].x - origine.x), cvRound(contour[i].y - origine.y));
        dedans[i] = p.x >= 0 && p.y >= 0 && p.x < zone.cols && p.y < zone.rows && zone.at<uint8_t>(p);
    }
    // The longest run of such points, around the outline's end if need be.
    int debutRun = -1, longueurRun = 0;
    for (int i = 0; i < n; ++i) {
        if (!dedans[i] || dedans[(i + n - 1) % n]) continue;
        int l = 0;
        while (l < n && dedans[(i + l) % n]) ++l;
        if (l > longueurRun) {
            longueurRun = l;
            debutRun = i;
        }
    }
    if (debutRun < 0 || longueurRun >= n - 2) return coupe;
    // The blade ends just before the stalk and starts again just after it.
    coupe.fin = (debutRun + n - 1) % n;
    coupe.debut = (debutRun + longueurRun) % n;
    placeCutAtInsertion(contour, ppmm, coupe);
    return coupe;
}

}  // namespace feuilles
