#include "scale.h"

#include "picture_density.h"
#include "segmentation.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <locale>
#include <sstream>

namespace revadivo {

namespace {

/// The image library's largest width or height (its readers' default limit).
constexpr double coteMaximal = 1 << 20;

/// A number as the console shows it: a point, no needless digits.
std::string describeNumber(double valeur) {
    std::ostringstream flux;
    flux.imbue(std::locale::classic());
    flux.precision(10);
    flux << valeur;
    return flux.str();
}

}  // namespace

Resolution chooseResolution(const DemandeResolution& demande, const std::string& nomImage) {
    if (demande.duFichier) {
        if (const std::optional<double> densite = readPictureDensity(nomImage)) return {*densite, contrat::sourceFichier};
        return {static_cast<double>(contrat::resolutionParDefaut), contrat::sourceAbsente};
    }
    if (demande.dpi > 0) return {demande.dpi, contrat::sourceOption};
    return {};
}

BilanEtape resamplePicture(EtatAnalyse& etat) {
    etat.tailleLue = etat.image.size();
    if (etat.resolution == contrat::resolutionParDefaut) return BilanEtape::proceed();
    const double facteur = contrat::resolutionParDefaut / etat.resolution;
    // cv::resize's own rounding of the size, and its mapping by the factor.
    const double largeur = std::round(etat.image.cols * facteur), hauteur = std::round(etat.image.rows * facteur);
    if (largeur < 1 || hauteur < 1 || largeur > coteMaximal || hauteur > coteMaximal) {
        etat.sortie->emitLine(contrat::imageRefusee.texte + etat.nomImage + " à " + describeNumber(etat.resolution) +
                              " dpi serait de " + describeNumber(largeur) + " x " + describeNumber(hauteur) +
                              " pixels à 1200 dpi, hors des tailles de la bibliothèque d'images.");
        return BilanEtape::stop(contrat::imageRefusee.statut);
    }
    const std::string manque =
        memoryShortage(static_cast<int>(largeur), static_cast<int>(hauteur), etat.limitesMemoire());
    if (!manque.empty()) {
        etat.sortie->emitLine(manque);
        return BilanEtape::stop(contrat::memoireInsuffisante.statut);
    }
    cv::Mat reechantillonnee;
    cv::resize(etat.image, reechantillonnee, cv::Size(), facteur, facteur,
               facteur < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    etat.image = reechantillonnee;
    etat.facteurEchelle = facteur;
    return BilanEtape::proceed();
}

cv::Point2d turnBack(cv::Point2d point, cv::Size taille, bool demiTour) {
    if (!demiTour) return point;
    return {taille.width - 1 - point.x, taille.height - 1 - point.y};
}

cv::Size pictureSize(const EtatAnalyse& etat) { return etat.tailleLue.empty() ? etat.image.size() : etat.tailleLue; }

cv::Point2d toPicture(const EtatAnalyse& etat, cv::Point2d point) {
    const cv::Point2d p = turnBack(point, etat.image.size(), etat.demiTour);
    if (etat.facteurEchelle == 1.0) return p;
    return {std::floor((p.x + 0.5) / etat.facteurEchelle), std::floor((p.y + 0.5) / etat.facteurEchelle)};
}

cv::Point2d fromPicture(cv::Point2d point, cv::Size taille, bool demiTour, double facteur) {
    const cv::Point2d p = facteur == 1.0 ? point : (point + cv::Point2d(0.5, 0.5)) * facteur - cv::Point2d(0.5, 0.5);
    return turnBack(p, taille, demiTour);
}

}  // namespace revadivo
