#include "corrections.h"

#include "contract.h"

#include "regular_file.h"
#include "scale.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <vector>

namespace revadivo {

namespace {

using Json = nlohmann::json;

/// One point of the file: its list, its place in that list, its value as
/// written and the margin pixel it is taken to.
struct PointLu {
    bool dent;
    size_t rang;
    cv::Point2d valeur;
    int indice = -1;  ///< the file's "indice" at first, when it has one
};

/// "dents[2] (x=10, y=20)", as the user finds it in the file.
std::string describe(const PointLu& p) {
    std::ostringstream flux;
    flux.imbue(std::locale::classic());
    flux << (p.dent ? "dents[" : "sinus[") << p.rang << "] (x=" << p.valeur.x << ", y=" << p.valeur.y << ")";
    return flux.str();
}

/// The index of the margin pixel nearest to `p`, with its distance. A margin
/// may pass twice over one pixel: among equally near ones, `indice` when it
/// is one of them (a teeth file names the entry its run used), else the
/// first along the margin.
std::pair<int, double> nearestMarginPixel(cv::Point2d p, int indice, const ListePoints& pointsMarge) {
    int meilleur = -1;
    double carre = std::numeric_limits<double>::infinity();
    auto distance = [&](size_t i) {
        const double dx = pointsMarge[i].x - p.x, dy = pointsMarge[i].y - p.y;
        return dx * dx + dy * dy;
    };
    for (size_t i = 0; i < pointsMarge.size(); ++i) {
        const double d = distance(i);
        if (d < carre) {
            carre = d;
            meilleur = static_cast<int>(i);
        }
    }
    if (indice >= 0 && static_cast<size_t>(indice) < pointsMarge.size() && distance(indice) == carre)
        meilleur = indice;
    return {meilleur, std::sqrt(carre)};
}

/// Reads one list of {"x", "y"} points; false names the first entry that is
/// not one.
bool readPoints(const Json& liste, bool dent, std::vector<PointLu>& points, std::string& fautif) {
    for (size_t r = 0; r < liste.size(); ++r) {
        const Json& e = liste[r];
        const bool valable = e.is_object() && e.contains("x") && e.contains("y") && e["x"].is_number() &&
                             e["y"].is_number();
        if (!valable) {
            fautif = std::string(dent ? "dents[" : "sinus[") + std::to_string(r) + "]";
            return false;
        }
        const bool indice = e.contains("indice") && e["indice"].is_number_integer();
        points.push_back({dent, r, {e["x"].get<double>(), e["y"].get<double>()},
                          indice ? static_cast<int>(std::clamp<int64_t>(e["indice"].get<int64_t>(), -1, INT32_MAX)) : -1});
    }
    return true;
}

}  // namespace

LectureCorrections parseCorrections(const std::string& texte, const std::string& nomFichier,
                                    const ListePoints& pointsMarge, cv::Size taille, bool demiTour,
                                    double facteur) {
    const auto refuser = [&nomFichier](const std::string& raison) -> LectureCorrections {
        return {std::nullopt, contrat::correctionsRefusees.texte + nomFichier + raison};
    };
    Json racine;
    try {
        racine = Json::parse(texte);
    } catch (const Json::parse_error& e) {
        return refuser(" n'est pas un fichier JSON valable (octet " + std::to_string(e.byte) + ")");
    } catch (const Json::out_of_range&) {
        // A number beyond a double's range (1e999): the reader names no byte.
        return refuser(" n'est pas un fichier JSON valable (nombre hors des limites)");
    }
    for (const char* nom : {"dents", "sinus"})
        if (!racine.is_object() || !racine.contains(nom) || !racine[nom].is_array())
            return refuser(std::string(" n'a pas de liste \"") + nom + "\"");

    std::vector<PointLu> points;
    std::string fautif;
    if (!readPoints(racine["dents"], true, points, fautif) || !readPoints(racine["sinus"], false, points, fautif))
        return refuser(", " + fautif + " n'est pas un point {\"x\", \"y\"}");

    for (PointLu& p : points) {
        const auto [indice, distance] =
            nearestMarginPixel(fromPicture(p.valeur, taille, demiTour, facteur), p.indice, pointsMarge);
        if (!(distance <= distanceMaxCorrection)) {
            std::ostringstream flux;
            flux.imbue(std::locale::classic());
            flux << ", " << describe(p) << " est à plus de " << distanceMaxCorrection << " pixels de la marge";
            return refuser(flux.str());
        }
        p.indice = indice;
    }

    // Along the margin, each point must change kind; two on one pixel have
    // no order and break it too.
    std::vector<PointLu> ordre = points;
    std::stable_sort(ordre.begin(), ordre.end(), [](const PointLu& a, const PointLu& b) { return a.indice < b.indice; });
    for (size_t k = 1; k < ordre.size(); ++k)
        if (ordre[k].dent == ordre[k - 1].dent || ordre[k].indice == ordre[k - 1].indice)
            return refuser(", " + describe(ordre[k]) +
                           " rompt l'alternance des dents et des sinus le long de la marge");

    DentsEtSinus listes;
    for (const PointLu& p : ordre) (p.dent ? listes.dents : listes.sinus).push_back(p.indice);
    return {std::move(listes), {}};
}

std::string correctionsLine(const std::string& nomFichier, const DentsEtSinus& listes) {
    return "Corrections appliquées depuis " + nomFichier + " : " + std::to_string(listes.dents.size()) +
           " dents, " + std::to_string(listes.sinus.size()) + " sinus";
}

std::string otherDetectorLine(const std::string& nomDetecteur, const DentsEtSinus& listes,
                              const std::vector<bool>& subsidiaires) {
    const auto nSubsidiaires = std::count(subsidiaires.begin(), subsidiaires.end(), true);
    return "Dents du détecteur « " + nomDetecteur + " » : " + std::to_string(listes.dents.size()) + " dents, " +
           std::to_string(listes.sinus.size()) + " sinus (primaires : " +
           std::to_string(static_cast<long>(listes.dents.size()) - nSubsidiaires) +
           ", subsidiaires : " + std::to_string(nSubsidiaires) + ")";
}

BilanEtape loadCorrections(EtatAnalyse& etat) {
    if (etat.fichierCorrections.empty()) {
        // A user's file wins over any detector; without one, the other
        // detector's lists go through the same road as a file's.
        if (etat.autreDetecteur.trouver) {
            ListesDetecteur trouvees = etat.autreDetecteur.trouver(etat);
            etat.corrections = std::move(trouvees.listes);
            etat.dentsSubsidiaires = std::move(trouvees.subsidiaires);
            etat.detecteurCorrections = etat.autreDetecteur.nom;
        }
        return BilanEtape::proceed();
    }
    const FichierLu fichier = readRegularFile(etat.fichierCorrections, tailleMaxCorrections);
    const std::string& nom = etat.fichierCorrections;
    std::string refus;
    switch (fichier.issue) {
    case LectureFichier::lu: break;
    case LectureFichier::illisible: refus = "impossible de lire " + nom; break;
    case LectureFichier::pasUnFichier: refus = nom + " n'est pas un fichier ordinaire"; break;
    case LectureFichier::tropGros: refus = nom + " dépasse " + describeFileBound(tailleMaxCorrections); break;
    }
    if (!refus.empty()) {
        etat.sortie->emitLine(contrat::correctionsRefusees.texte + refus);
        return BilanEtape::stop(contrat::correctionsRefusees.statut);
    }
    LectureCorrections lecture =
        parseCorrections(fichier.octets, nom, etat.pointsMarge, etat.image.size(), etat.demiTour, etat.facteurEchelle);
    if (!lecture.listes) {
        etat.sortie->emitLine(lecture.erreur);
        return BilanEtape::stop(contrat::correctionsRefusees.statut);
    }
    etat.corrections = std::move(lecture.listes);
    return BilanEtape::proceed();
}

}  // namespace revadivo
