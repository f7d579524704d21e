#include "outline_stretches.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace feuilles {

namespace {

constexpr double resolutionEtapes = 1200.0;
constexpr double mmParPouce = 25.4;
/// The stages take the largest outline of more than 100000 square pixels for
/// the leaf: the part above the margin gets twice that at least.
constexpr double aireMinimaleAuDessus = 200000.0;
/// Longest and shortest stretches. The stages drop the first and last tooth
/// and sinus of every stretch and need about 30 pixels on each side of a
/// point to see its angle, so a stretch must hold several teeth: coarse
/// teeth 10 mm apart need about 40 mm.
constexpr double longueurMaxMm = 40.0;
constexpr double longueurMinMm = 3.0;
constexpr double reductionLongueur = 0.8;
/// What a stretch keeps clear of the frame's top and bottom rows, in frame
/// pixels: the stages look at row 10 for the leaf and drop the outline's
/// points within 10 pixels of an edge.
constexpr double gardeHaut = 20.0;
constexpr double gardeBas = 12.0;
/// A stretch goes from one edge to the other: each eighth of it advances
/// across the frame and rises or falls at most this much per unit across
/// (about 50 degrees), however its teeth turn locally.
constexpr int morceauxDeControle = 8;
constexpr double penteMax = 1.2;
/// A stretch that keeps within two rows of its chord in the frame draws as
/// a run of pixels the stages' outline keeps only at its ends, on the
/// frame's sides, where they drop it: nothing is left to walk and the stage
/// stops. So flat a piece of margin holds no tooth (the lowest the
/// detector counts stands several rows high at 1200 dpi): no stretch there.
constexpr double ecartMinimal = 2.0;

int wrap(int i, int n) { return ((i % n) + n) % n; }

double dot(const cv::Point2d& a, const cv::Point2d& b) { return a.x * b.x + a.y * b.y; }

/// Arc positions along a closed outline, wrapping at the perimeter.
class Abscisses {
public:
    explicit Abscisses(const ContourFerme& contour)
        : s_(measureArcPositions(contour)), perimetre_(perimeterOf(contour)) {}

    double perimetre() const { return perimetre_; }
    double at(int i) const { return s_[static_cast<size_t>(i)]; }
    /// The first point at or after arc position `s` (taken modulo the perimeter).
    int indexFrom(double s) const {
        const double r = std::fmod(std::fmod(s, perimetre_) + perimetre_, perimetre_);
        const auto it = std::lower_bound(s_.begin(), s_.end(), r);
        return it == s_.end() ? 0 : static_cast<int>(it - s_.begin());
    }
    /// The last point at or before `s`.
    int indexUpTo(double s) const {
        const double r = std::fmod(std::fmod(s, perimetre_) + perimetre_, perimetre_);
        const auto it = std::upper_bound(s_.begin(), s_.end(), r);
        return static_cast<int>(it - s_.begin()) - 1;
    }

private:
    std::vector<double> s_;
    double perimetre_;
};

/// The indices from `debut` to `fin` in the outline's order.
std::vector<int> pieceIndices(int debut, int fin, int n) {
    std::vector<int> indices;
    for (int i = debut;; i = wrap(i + 1, n)) {
        indices.push_back(i);
        if (i == fin || static_cast<int>(indices.size()) > n) break;
    }
    return indices;
}

/// Whether the stretch from arc position `sDebut` over `longueur` can go to
/// the stages: no point off the margin, the whole stretch within its frame,
/// crossing it from edge to edge. Its frame when it can.
bool fitStretch(const ContourFerme& contour, const Abscisses& abscisses, const std::vector<bool>& horsMarge,
                double facteur, double sDebut, double longueur, Etirement& etirement) {
    const int n = static_cast<int>(contour.size());
    const int debut = abscisses.indexFrom(sDebut), fin = abscisses.indexUpTo(sDebut + longueur);
    const std::vector<int> piece = pieceIndices(debut, fin, n);
    if (piece.size() < 8 || static_cast<int>(piece.size()) >= n) return false;
    if (!horsMarge.empty())
        for (int i : piece)
            if (horsMarge[static_cast<size_t>(i)]) return false;
    const cv::Point2d corde = contour[static_cast<size_t>(debut)] - contour[static_cast<size_t>(fin)];
    if (std::hypot(corde.x, corde.y) * facteur < 50.0) return false;

    const CadreEtirement cadre = frameStretch(contour, debut, fin, facteur);
    const double largeur = cadre.taille.width, hauteur = cadre.taille.height;
    const double yCorde = cadre.toFrame(contour[static_cast<size_t>(debut)]).y;
    double ecart = 0.0;
    for (int i : piece) {
        const cv::Point2d q = cadre.toFrame(contour[static_cast<size_t>(i)]);
        if (q.y < gardeHaut || q.y > hauteur - gardeBas || q.x < -0.02 * largeur || q.x > 1.02 * largeur)
            return false;
        ecart = std::max(ecart, std::fabs(q.y - yCorde));
    }
    if (ecart < ecartMinimal) return false;
    // The outline's order runs from right to left in the frame.
    cv::Point2d precedent = cadre.toFrame(contour[static_cast<size_t>(debut)]);
    for (int t = 1; t <= morceauxDeControle; ++t) {
        const int i = t == morceauxDeControle ? fin : abscisses.indexFrom(sDebut + longueur * t / morceauxDeControle);
        const cv::Point2d q = cadre.toFrame(contour[static_cast<size_t>(i)]);
        const double avance = precedent.x - q.x;
        if (avance <= 0 || std::fabs(q.y - precedent.y) > penteMax * avance) return false;
        precedent = q;
    }
    etirement.debut = debut;
    etirement.fin = fin;
    etirement.cadre = cadre;
    return true;
}

}  // namespace

cv::Point2d CadreEtirement::toFrame(const cv::Point2d& p) const {
    const cv::Point2d d = p - origine;
    return {dot(d, axeX) * facteur, dot(d, axeY) * facteur};
}

cv::Point2d CadreEtirement::toScan(const cv::Point2d& q) const {
    return origine + axeX * (q.x / facteur) + axeY * (q.y / facteur);
}

std::vector<double> measureArcPositions(const ContourFerme& contour) {
    std::vector<double> s(contour.size(), 0.0);
    for (size_t i = 1; i < contour.size(); ++i) {
        const cv::Point2d d = contour[i] - contour[i - 1];
        s[i] = s[i - 1] + std::hypot(d.x, d.y);
    }
    return s;
}

double perimeterOf(const ContourFerme& contour) {
    if (contour.empty()) return 0.0;
    const cv::Point2d d = contour.front() - contour.back();
    return measureArcPositions(contour).back() + std::hypot(d.x, d.y);
}

CadreEtirement frameStretch(const ContourFerme& contour, int debut, int fin, double facteur, double aspect,
                            double fraction) {
    const cv::Point2d a = contour.at(static_cast<size_t>(debut)), b = contour.at(static_cast<size_t>(fin));
    const double corde = std::hypot(a.x - b.x, a.y - b.y);
    if (!(corde > 0)) throw std::invalid_argument("a stretch whose two ends coincide");
    CadreEtirement cadre;
    cadre.facteur = facteur;
    // The later end on the left: with the rows running away from the leaf,
    // which lies on the left of the outline's way, that is a turn.
    cadre.axeX = (a - b) / corde;
    cadre.axeY = cv::Point2d(-cadre.axeX.y, cadre.axeX.x);
    const int largeur = std::max(1, static_cast<int>(std::lround(corde * facteur)));
    double dessus = fraction * aspect * largeur;
    const double dessous = (1.0 - fraction) * aspect * largeur;
    dessus = std::max(dessus, aireMinimaleAuDessus / largeur);
    cadre.taille = cv::Size(largeur, static_cast<int>(std::lround(dessus + dessous)));
    cadre.origine = b - cadre.axeY * (dessus / facteur);
    return cadre;
}

cv::Mat drawStretchLeaf(const ContourFerme& contour, int debut, int fin, const CadreEtirement& cadre) {
    constexpr int decalage = 8;  // sub-pixel bits of the drawing
    constexpr double echelle = 1 << decalage;
    const int n = static_cast<int>(contour.size());
    auto fixe = [&](const cv::Point2d& q) {
        return cv::Point(static_cast<int>(std::lround(q.x * echelle)), static_cast<int>(std::lround(q.y * echelle)));
    };
    const double largeur = cadre.taille.width;
    std::vector<cv::Point> polygone;
    const std::vector<int> piece = pieceIndices(debut, fin, n);
    // Left to right: from the stretch's last point back to its first,
    // carried a little beyond each edge, then round over the top.
    const cv::Point2d gauche = cadre.toFrame(contour[static_cast<size_t>(fin)]);
    const cv::Point2d droite = cadre.toFrame(contour[static_cast<size_t>(debut)]);
    polygone.push_back(fixe({-4.0, gauche.y}));
    for (auto it = piece.rbegin(); it != piece.rend(); ++it)
        polygone.push_back(fixe(cadre.toFrame(contour[static_cast<size_t>(*it)])));
    polygone.push_back(fixe({largeur + 3.0, droite.y}));
    polygone.push_back(fixe({largeur + 3.0, -4.0}));
    polygone.push_back(fixe({-4.0, -4.0}));
    cv::Mat masque = cv::Mat::zeros(cadre.taille, CV_8UC1);
    const std::vector<std::vector<cv::Point>> polygones{polygone};
    cv::fillPoly(masque, polygones, cv::Scalar(255), cv::LINE_8, decalage);
    return masque;
}

std::vector<Etirement> cutStretches(const ContourFerme& contour, double dpi, const std::vector<bool>& horsMarge) {
    std::vector<Etirement> etirements;
    const int n = static_cast<int>(contour.size());
    if (n < 16) return etirements;
    const Abscisses abscisses(contour);
    const double perimetre = abscisses.perimetre();
    if (!(perimetre > 0)) return etirements;
    const double pixelsParMm = dpi / mmParPouce;
    const double facteur = resolutionEtapes / dpi;
    const double longueurMax = std::min(longueurMaxMm * pixelsParMm, perimetre / 3.0);
    const double longueurMin = std::min(longueurMinMm * pixelsParMm, longueurMax);

    // Start at the point farthest from the middle (an apex or a petiole's
    // tip), which no stretch covers well: the round closes there.
    cv::Point2d milieu(0, 0);
    for (const cv::Point2d& p : contour) milieu += p;
    milieu /= static_cast<double>(n);
    int depart = 0;
    double loin = -1;
    for (int i = 0; i < n; ++i) {
        const cv::Point2d d = contour[static_cast<size_t>(i)] - milieu;
        if (dot(d, d) > loin) {
            loin = dot(d, d);
            depart = i;
        }
    }
    const double s0 = abscisses.at(depart), sFin = s0 + perimetre;

    double c = s0;
    while (c < sFin - 1e-9) {
        bool place = false;
        for (double longueur = longueurMax; longueur >= longueurMin - 1e-9; longueur *= reductionLongueur) {
            Etirement e;
            if (!fitStretch(contour, abscisses, horsMarge, facteur, c - longueur / 4, longueur, e)) continue;
            e.debutCoeur = c;
            e.finCoeur = std::min(c + longueur / 2, sFin);
            etirements.push_back(e);
            c = e.finCoeur;
            place = true;
            break;
        }
        if (!place) c += std::max(longueurMin / 4, 0.5 * pixelsParMm);
    }
    return etirements;
}

}  // namespace feuilles
