/*
 * Fixes the frame and the margin points that later stages measure in. extractOutline drives the
 * helpers over the shared run state: leafFillsTop decides on the half turn, the external contours
 * are traced in the leaf mask, isContourSurrounded screens the large ones, and trimEdgePoints cuts
 * the chosen one down. The turn has to come first, because the contours and both drawing copies
 * are taken from the turned pictures.
 */
#include "outline.h"

#include "contract.h"
#include "geometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace revadivo {

namespace {

constexpr int LIGNE_ORIENTATION = 10;
constexpr double PART_FEUILLE_EN_HAUT = 0.7;
constexpr double AIRE_MIN_FEUILLE = 100000.0;
constexpr int MARGE_BORD = 10;

}  // namespace

std::optional<bool> leafFillsTop(const cv::Mat& imageFeuille) {
    // Guards both the access to row 10 and the division by the width.
    if (imageFeuille.rows <= LIGNE_ORIENTATION || imageFeuille.cols <= 0) return std::nullopt;
    const uchar* ligne = imageFeuille.ptr<uchar>(LIGNE_ORIENTATION);
    int blancs = 0;
    for (int x = 0; x < imageFeuille.cols; ++x)
        if (ligne[x] == 255) ++blancs;
    // The comparison is strict: in a row 1000 pixels wide, 700 white pixels answer false and 701
    // answer true.
    return static_cast<double>(blancs) / imageFeuille.cols > PART_FEUILLE_EN_HAUT;
}

// Averages the stored points, not the enclosed area. With straight runs reduced to their end
// points, the centre leans toward the more jagged parts of the outline.
std::optional<cv::Point> getContourCenter(const ListePoints& liste) {
    if (liste.empty()) return std::nullopt;
    double sx = 0.0, sy = 0.0;
    for (const cv::Point& p : liste) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(liste.size());
    return cv::Point(truncateTowardZero(sx / n), truncateTowardZero(sy / n));
}

std::optional<bool> isContourSurrounded(ListePoints contour, const cv::Mat& image) {
    const std::optional<cv::Point> centre = getContourCenter(contour);
    if (!centre) return std::nullopt;
    const cv::Point c = *centre;
    double rayonMax = 0.0;
    for (const cv::Point& p : contour) rayonMax = std::max(rayonMax, distance(c, p));
    const double r = rayonMax + 3.0;

    int dansLeClair = 0;
    for (int d = 0; d < 360; ++d) {
        const double a = degToRad(d);
        const int x = truncateTowardZero(std::cos(a) * r + c.x);
        const int y = truncateTowardZero(std::sin(a) * r + c.y);
        // The bounds are tested before the pixel is read. A sample off the picture counts as not
        // white, so a contour whose circle leaves the picture over 60 degrees or more reaches at
        // most 300 and is not surrounded.
        if (x >= 1 && x < image.cols && y >= 1 && y < image.rows && image.at<uchar>(y, x) == 255)
            ++dansLeClair;
    }
    return dansLeClair > 300;
}

ListePoints trimEdgePoints(const ListePoints& contour, cv::Size taille) {
    ListePoints garde;
    // The first point is never taken: it is where the library starts the
    // contour, usually on an edge stretch.
    for (size_t k = 1; k < contour.size(); ++k) {
        const cv::Point& p = contour[k];
        // For a width of 1000, x from 11 to 989 is kept.
        if (p.x > MARGE_BORD && p.x < taille.width - MARGE_BORD && p.y > MARGE_BORD &&
            p.y < taille.height - MARGE_BORD)
            garde.push_back(p);
    }
    return garde;
}

BilanEtape extractOutline(EtatAnalyse& etat) {
    Sortie& sortie = *etat.sortie;
    const std::optional<bool> feuilleEnHaut = leafFillsTop(etat.imageFeuille);
    if (!feuilleEnHaut) {
        sortie.printLine(contrat::imageTropPetite.texte, etat.imageFeuille.rows,
                         " lignes), impossible de l'orienter sur sa ligne 10.");
        return BilanEtape::stop(1);
    }
    etat.demiTour = !*feuilleEnHaut;
    if (etat.demiTour) {
        // Every later coordinate is taken in the turned frame, where the leaf
        // fills the top and its margin runs across the lower part.
        cv::rotate(etat.imageFeuille, etat.imageFeuille, cv::ROTATE_180);
        // All three turn together: contours found in imageFeuille are tested against imageNB and
        // drawn over image.
        cv::rotate(etat.image, etat.image, cv::ROTATE_180);
        cv::rotate(etat.imageNB, etat.imageNB, cv::ROTATE_180);
    }
    sortie.emitLine(contrat::dd.texte);

    std::vector<cv::Vec4i> hierarchie;
    etat.contours.clear();
    cv::findContours(etat.imageFeuille, etat.contours, hierarchie, cv::RETR_EXTERNAL,
                     cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    etat.dessin = etat.image.clone();
    etat.dessinContours = etat.image.clone();
    etat.contourFeuille.clear();

    // The fixed seed gives contour i the same colour on every run. Small contours draw their three
    // numbers too, so skipping them would shift the colours that follow.
    cv::RNG rng(12345);
    for (size_t i = 0; i < etat.contours.size(); ++i) {
        const int rouge = rng.uniform(0, 255);
        const int vert = rng.uniform(0, 255);
        const int bleu = rng.uniform(0, 255);
        const cv::Scalar couleur(bleu, vert, rouge, 0);
        cv::drawContours(etat.dessinContours, etat.contours, static_cast<int>(i), couleur, 2,
                         cv::LINE_8, hierarchie, 0, cv::Point(0, 0));
        const double aire = cv::contourArea(etat.contours[i]);
        if (aire > AIRE_MIN_FEUILLE) {
            const std::optional<bool> entoure = isContourSurrounded(etat.contours[i], etat.imageNB);
            if (!entoure) {
                sortie.emitLine(contrat::sansCentre.texte);
                return BilanEtape::stop(1);
            }
            // The last qualifying contour wins, not the largest.
            if (!*entoure) etat.contourFeuille = etat.contours[i];
        }
    }
    sortie.emitLine(contrat::ee.texte);

    // When no contour qualified, contourFeuille is still empty from the clear above, the trimmed
    // list is empty too, and the stage proceeds.
    etat.contourSansBord = trimEdgePoints(etat.contourFeuille, etat.imageFeuille.size());
    sortie.writePicture("drawing2.jpg", etat.dessinContours);
    return BilanEtape::proceed();
}

}  // namespace revadivo
