#include "petiole.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace feuilles {

namespace {

constexpr double demiLargeurMaxMm = 1.5;  // a petiole is narrower than 3 mm
constexpr double longueurMinMm = 4.0;
constexpr double elancementMin = 4.0;     // length over width; a tooth is about 1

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
    return coupe;
}

}  // namespace feuilles
