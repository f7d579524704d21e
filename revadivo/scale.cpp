/*
 * Settles the resolution a picture is taken to have, brings the picture to 1200 dpi and converts
 * points between the two pixel grids. The size is judged twice by the same bounds: from the header
 * before decoding, then on the decoded picture before it is resampled. Resampling records the size
 * as read and the factor in the run state, and the point conversions rely on both, together with
 * the half turn made later.
 */
#include "scale.h"

#include "input_picture.h"
#include "picture_density.h"
#include "segmentation.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace revadivo {

namespace {

/// The image library's largest width or height (its readers' default limit).
constexpr double coteMaximal = 1 << 20;

/// A number as the console shows it: a point, no needless digits.
std::string describeNumber(double valeur) {
    std::ostringstream flux;
    // The classic locale keeps the point whatever the global locale. The default format drops
    // trailing zeros, so 300.0 gives "300".
    flux.imbue(std::locale::classic());
    flux.precision(10);
    flux << valeur;
    return flux.str();
}

}  // namespace

Resolution chooseResolution(const DemandeResolution& demande, const DensiteDeclaree& densite) {
    if (demande.duFichier) {
        if (densite.dpi) return {*densite.dpi, contrat::sourceFichier, std::nullopt};
        return {static_cast<double>(contrat::resolutionParDefaut), contrat::sourceAbsente, densite.inegale};
    }
    if (demande.dpi > 0) return {demande.dpi, contrat::sourceOption, std::nullopt};
    return {};
}

Resolution chooseResolution(const DemandeResolution& demande, const std::string& nomImage) {
    if (!demande.duFichier) return chooseResolution(demande, DensiteDeclaree{});
    std::string octets;
    // A file that cannot be read counts as one with an empty density record; no error is reported
    // from here.
    if (readPictureFile(nomImage, octets) != LectureImage::lue) return chooseResolution(demande, DensiteDeclaree{});
    return chooseResolution(demande, parsePictureDensity(octets));
}

std::string resolutionLine(const Resolution& resolution) {
    // By their text: a literal's address may differ from one file to another.
    if (std::strcmp(resolution.source, contrat::sourceAbsente) != 0) return {};
    if (!resolution.densitesInegales) return contrat::resolutionAbsente;
    return contrat::resolutionInegale + describeNumber(resolution.densitesInegales->first) + " x " +
           describeNumber(resolution.densitesInegales->second) + " dpi ; " +
           std::to_string(contrat::resolutionParDefaut) + " dpi gardés.";
}

namespace {

/// The line refusing a picture whose size at 1200 dpi would be beyond the
/// library's, or "".
std::string refuseResampledSize(const EtatAnalyse& etat, double largeur, double hauteur) {
    // Written as what must hold, so a NaN is refused too. A side can also vanish: 1 pixel at 4800
    // dpi gives round(0.25) = 0. Passing also means the callers' casts to int fit.
    if (largeur >= 1 && hauteur >= 1 && largeur <= coteMaximal && hauteur <= coteMaximal) return {};
    return contrat::imageRefusee.texte + etat.nomImage + " à " + describeNumber(etat.resolution) +
           " dpi serait de " + describeNumber(largeur) + " x " + describeNumber(hauteur) +
           " pixels à 1200 dpi, hors des tailles de la bibliothèque d'images.";
}

}  // namespace

Refus judgeDeclaredSize(const EtatAnalyse& etat, const TailleDeclaree& taille) {
    // The reader's default limits (OPENCV_IO_MAX_IMAGE_WIDTH, _HEIGHT, _PIXELS).
    constexpr uint64_t pixelsMaximaux = uint64_t(1) << 30;
    // The product matters even when both sides fit: 40000 x 30000 is 1.2e9, above 2^30 =
    // 1073741824.
    if (taille.largeur > coteMaximal || taille.hauteur > coteMaximal ||
        taille.largeur * taille.hauteur > pixelsMaximaux)
        return {};
    double largeur = static_cast<double>(taille.largeur), hauteur = static_cast<double>(taille.hauteur);
    if (etat.resolution != contrat::resolutionParDefaut) {
        const double facteur = contrat::resolutionParDefaut / etat.resolution;
        largeur = std::round(largeur * facteur);
        hauteur = std::round(hauteur * facteur);
        std::string refus = refuseResampledSize(etat, largeur, hauteur);
        if (!refus.empty()) return {std::move(refus), contrat::imageRefusee.statut};
    }
    // Reached at 1200 dpi too, where resamplePicture returns before its own memory check.
    std::string manque = memoryShortage(static_cast<int>(largeur), static_cast<int>(hauteur), etat.limitesMemoire());
    if (!manque.empty()) return {std::move(manque), contrat::memoireInsuffisante.statut};
    return {};
}

BilanEtape resamplePicture(EtatAnalyse& etat) {
    // Kept before the early return, so it is set even when nothing is resampled.
    etat.tailleLue = etat.image.size();
    if (etat.resolution == contrat::resolutionParDefaut) return BilanEtape::proceed();
    // Run pixels per pixel read: 4 for a 300 dpi picture, 0.5 for a 2400 dpi one.
    const double facteur = contrat::resolutionParDefaut / etat.resolution;
    // cv::resize's own rounding of the size, and its mapping by the factor.
    const double largeur = std::round(etat.image.cols * facteur), hauteur = std::round(etat.image.rows * facteur);
    const std::string refus = refuseResampledSize(etat, largeur, hauteur);
    if (!refus.empty()) {
        etat.sortie->emitLine(refus);
        return BilanEtape::stop(contrat::imageRefusee.statut);
    }
    const std::string manque =
        memoryShortage(static_cast<int>(largeur), static_cast<int>(hauteur), etat.limitesMemoire());
    if (!manque.empty()) {
        etat.sortie->emitLine(manque);
        return BilanEtape::stop(contrat::memoireInsuffisante.statut);
    }
    cv::Mat reechantillonnee;
    // The empty size makes the library map by the exact factor. Given a rounded size it would
    // derive its own: 1001 pixels at a third become 334, a ratio of 0.3337, and toPicture would no
    // longer match.
    cv::resize(etat.image, reechantillonnee, cv::Size(), facteur, facteur,
               facteur < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // Image and factor change only once the resize has succeeded, so an exception leaves them
    // consistent.
    etat.image = reechantillonnee;
    etat.facteurEchelle = facteur;
    return BilanEtape::proceed();
}

cv::Point2d turnBack(cv::Point2d point, cv::Size taille, bool demiTour) {
    if (!demiTour) return point;
    // The -1 maps pixel centres onto each other: in a width of 100, 0 goes to 99 and 99 to 0.
    return {taille.width - 1 - point.x, taille.height - 1 - point.y};
}

cv::Size pictureSize(const EtatAnalyse& etat) { return etat.tailleLue.empty() ? etat.image.size() : etat.tailleLue; }

cv::Point2d toPicture(const EtatAnalyse& etat, cv::Point2d point) {
    // The turn was made on the resampled picture, so it is undone first, with that picture's size,
    // and the scale after it.
    const cv::Point2d p = turnBack(point, etat.image.size(), etat.demiTour);
    if (etat.facteurEchelle == 1.0) return p;
    // The half moves from the pixel's index to its centre: at factor 4, x = 5 gives 5.5 / 4 =
    // 1.375, hence pixel 1. At factor 1 the point is returned above without rounding.
    return {std::floor((p.x + 0.5) / etat.facteurEchelle), std::floor((p.y + 0.5) / etat.facteurEchelle)};
}

cv::Point2d fromPicture(cv::Point2d point, cv::Size taille, bool demiTour, double facteur) {
    // Reverse order of toPicture: scale, then turn. At factor 4, pixel 1 gives 1.5 * 4 - 0.5 =
    // 5.5, which toPicture takes back to 1; the result may therefore be fractional.
    const cv::Point2d p = facteur == 1.0 ? point : (point + cv::Point2d(0.5, 0.5)) * facteur - cv::Point2d(0.5, 0.5);
    return turnBack(p, taille, demiTour);
}

}  // namespace revadivo
