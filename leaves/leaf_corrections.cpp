#include "leaf_corrections.h"

#include "contract.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace feuilles {

namespace {

using Json = nlohmann::json;
namespace contrat = revadivo::contrat;

std::string refusal(const std::string& nomFichier, const std::string& raison) {
    return contrat::correctionsRefusees.texte + nomFichier + " : " + raison + ".";
}

bool readPoints(const Json& liste, std::vector<cv::Point2d>& points) {
    if (!liste.is_array()) return false;
    for (const Json& p : liste) {
        if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() || !p["y"].is_number())
            return false;
        points.emplace_back(p["x"].get<double>(), p["y"].get<double>());
    }
    return true;
}

}  // namespace

LectureCorrectionsScan parseScanCorrections(const std::string& texte, const std::string& nomFichier) {
    LectureCorrectionsScan lecture;
    const Json racine = Json::parse(texte, nullptr, false);
    if (racine.is_discarded() || !racine.is_object()) {
        lecture.erreur = refusal(nomFichier, "ce n'est pas un objet JSON");
        return lecture;
    }
    if (!racine.contains("feuilles") || !racine["feuilles"].is_array()) {
        lecture.erreur = refusal(nomFichier, "pas de liste « feuilles »");
        return lecture;
    }
    for (const Json& f : racine["feuilles"]) {
        CorrectionFeuille c;
        const bool point = f.is_object() && f.contains("point_interieur") && f["point_interieur"].is_array() &&
                           f["point_interieur"].size() == 2 && f["point_interieur"][0].is_number() &&
                           f["point_interieur"][1].is_number();
        if (!point) {
            lecture.erreur = refusal(nomFichier, "une feuille sans « point_interieur » [x, y]");
            return lecture;
        }
        c.point = {f["point_interieur"][0].get<double>(), f["point_interieur"][1].get<double>()};
        if (!readPoints(f.value("dents", Json::array()), c.dents) ||
            !readPoints(f.value("sinus", Json::array()), c.sinus)) {
            lecture.erreur = refusal(nomFichier, "des dents ou des sinus sans « x » et « y » numériques");
            return lecture;
        }
        lecture.feuilles.push_back(std::move(c));
    }
    return lecture;
}

int matchLeafCorrection(const std::vector<CorrectionFeuille>& corrections, const FeuilleTrouvee& feuille) {
    for (size_t k = 0; k < corrections.size(); ++k) {
        const cv::Point p(static_cast<int>(std::lround(corrections[k].point.x)) - feuille.cadre.x,
                          static_cast<int>(std::lround(corrections[k].point.y)) - feuille.cadre.y);
        if (p.x >= 0 && p.y >= 0 && p.x < feuille.masque.cols && p.y < feuille.masque.rows &&
            feuille.masque.at<uchar>(p) != 0)
            return static_cast<int>(k);
    }
    return -1;
}

std::string placeCorrections(const CorrectionFeuille& correction, const ContourFerme& contour, double distanceMax,
                             const std::string& nomFichier, CorrectionsContour& resultat) {
    resultat = {};
    for (bool dent : {true, false}) {
        std::vector<int>& liste = dent ? resultat.dents : resultat.sinus;
        for (const cv::Point2d& q : dent ? correction.dents : correction.sinus) {
            int meilleur = -1;
            double d2 = std::numeric_limits<double>::infinity();
            for (size_t i = 0; i < contour.size(); ++i) {
                const double dx = contour[i].x - q.x, dy = contour[i].y - q.y;
                if (dx * dx + dy * dy < d2) {
                    d2 = dx * dx + dy * dy;
                    meilleur = static_cast<int>(i);
                }
            }
            if (meilleur < 0 || std::sqrt(d2) > distanceMax)
                return refusal(nomFichier, std::string(dent ? "la dent" : "le sinus") + " (" + std::to_string(q.x) +
                                               ", " + std::to_string(q.y) + ") est loin du contour de sa feuille");
            liste.push_back(meilleur);
        }
        std::sort(liste.begin(), liste.end());
        liste.erase(std::unique(liste.begin(), liste.end()), liste.end());
    }
    return {};
}

}  // namespace feuilles
