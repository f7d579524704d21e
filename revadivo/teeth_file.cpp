#include "teeth_file.h"
#include "teeth_file_layout.h"

#include "contract.h"

#include "margin_variables.h"
#include "measurement.h"
#include "results_table.h"
#include "scale.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace revadivo {

namespace {

using Json = nlohmann::ordered_json;

/// The keys of a measure's ten values, in the table's column order.
const std::array<const char*, 10> clesValeurs = {
    "largeur_dent_mm",       "hauteur_dent_mm",  "largeur_sinus_mm", "hauteur_sinus_mm",
    "rapport_hauteur_largeur_pct", "angle_dent_deg", "angle_sinus_deg", "angle_apical_deg",
    "symetrie_centre_pct",   "symetrie_perpendiculaire_pct"};

/// A margin pixel as {"x", "y"} in the picture's frame.
Json pointJson(const EtatAnalyse& etat, cv::Point p) {
    const cv::Point2d q = toPicture(etat, p);
    return {{"x", static_cast<int>(q.x)}, {"y", static_cast<int>(q.y)}};
}

/// Margin entry `indice` as {"x", "y", "indice"}.
Json marginPointJson(const EtatAnalyse& etat, int indice) {
    Json j = pointJson(etat, etat.pointsMarge[indice]);
    j["indice"] = indice;
    return j;
}

Json marginPointsJson(const EtatAnalyse& etat, const ListeIndices& indices) {
    Json liste = Json::array();
    for (int i : indices) liste.push_back(marginPointJson(etat, i));
    return liste;
}

/// One entry per line of the results table: tooth k of the table's teeth
/// beside entry k of each series, as the table pairs them, and its area.
Json measuresJson(const EtatAnalyse& etat, const std::vector<DentMesuree>& dents,
                  const VariablesMargePixels& variables) {
    const ColonnesResultats colonnes = collectResultColumns(etat);
    Json mesures = Json::array();
    for (size_t k = 0; k < dents.size(); ++k) {
        Json ligne = {{"ligne", k + 1},
                      {"dent", marginPointJson(etat, dents[k].pointe)},
                      {"sinus_avant", marginPointJson(etat, dents[k].sinusAvant)},
                      {"sinus_apres", marginPointJson(etat, dents[k].sinusApres)}};
        // The sinus columns describe the sinus between teeth k and k + 1.
        const size_t s = k + static_cast<size_t>(etat.decalage);
        ligne["sinus_mesure"] = k < colonnes[2].size() && s < etat.sinus.size()
                                    ? marginPointJson(etat, etat.sinus[s])
                                    : Json(nullptr);
        for (size_t c = 0; c < colonnes.size(); ++c)
            ligne[clesValeurs[c]] = k < colonnes[c].size() ? Json(colonnes[c][k] * columnFactor(c)) : Json(nullptr);
        ligne["aire_mm2"] = variables.airesDents[k] * mmParPixel * mmParPixel;
        mesures.push_back(std::move(ligne));
    }
    return mesures;
}

/// The margin variables of the measured teeth; null without any.
Json marginVariablesJson(const VariablesMargePixels& pixels) {
    if (pixels.nombreDents == 0) return nullptr;
    const VariablesMarge v = convertMarginVariables(pixels, mmParPixel);
    return {{"nombre_dents", v.nombreDents},
            {"longueur_marge_mm", v.longueurMargeMm},
            {"longueur_marge_interne_mm", v.longueurMargeInterneMm},
            {"aire_dents_mm2", v.aireDentsMm2},
            {"aire_moyenne_dent_mm2", v.aireMoyenneDentMm2},
            {"dents_par_cm", v.dentsParCm},
            {"rapport_perimetres", v.rapportPerimetres},
            {"aire_par_perimetre_interne_mm2_par_cm", v.aireParPerimetreInterne}};
}

/// The resolution as a whole number when it is one (as it always was).
Json resolutionJson(double dpi) {
    if (dpi == std::floor(dpi) && dpi < 1e9) return static_cast<long long>(dpi);
    return dpi;
}

Json deepestSinusJson(const EtatAnalyse& etat) {
    const Segment& profondeur = etat.segmentProfondeurMax;
    if (profondeur.p1 == cv::Point(-1, -1)) return nullptr;
    return {{"profondeur_mm", etat.profondeurMax * mmParPixel},
            {"sinus", pointJson(etat, profondeur.p1)},
            {"pied", pointJson(etat, profondeur.p2)},
            {"entre_dents", {pointJson(etat, etat.segmentEntreDents.p1), pointJson(etat, etat.segmentEntreDents.p2)}}};
}

std::string dumpJson(const Json& valeur) {
    // Invalid UTF-8 (a picture name in another encoding) must not stop the
    // run: it is replaced, the rest stays exact.
    return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

BilanEtape writeFile(EtatAnalyse& etat, bool avecMesures) {
    // A failed write ends the run through the driver, as every other file's.
    etat.sortie->writeText(contrat::fichierListeDents, buildTeethFile(etat, avecMesures));
    return BilanEtape::proceed();
}

}  // namespace

std::string layOutTeethFile(const Json& racine) {
    std::string texte = "{\n";
    bool premier = true;
    for (const auto& [cle, valeur] : racine.items()) {
        if (!premier) texte += ",\n";
        premier = false;
        texte += "  " + dumpJson(cle) + ": ";
        if (valeur.is_array() && !valeur.empty() && valeur.front().is_object()) {
            texte += "[\n";
            for (size_t k = 0; k < valeur.size(); ++k) texte += (k ? ",\n    " : "    ") + dumpJson(valeur[k]);
            texte += "\n  ]";
        } else {
            texte += dumpJson(valeur);
        }
    }
    return texte + "\n}\n";
}

std::string buildTeethFile(const EtatAnalyse& etat, bool avecMesures) {
    const cv::Size taille = pictureSize(etat);
    Json racine = {{"image", etat.nomImage},
                   {"largeur", taille.width},
                   {"hauteur", taille.height},
                   {"resolution_dpi", resolutionJson(etat.resolution)},
                   {"resolution_source", etat.sourceResolution},
                   {"source", !etat.corrections                      ? std::string("détection")
                              : etat.detecteurCorrections.empty() ? std::string("corrections")
                                                                  : etat.detecteurCorrections}};
    if (etat.corrections && etat.detecteurCorrections.empty()) racine["fichier_corrections"] = etat.fichierCorrections;
    racine["complet"] = avecMesures;
    // The drawings stay in the run's frame: a front end drawing over them needs the turn.
    racine["demi_tour"] = etat.demiTour;
    Json marge = Json::array();
    for (const cv::Point& p : etat.pointsMarge) {
        const cv::Point2d q = toPicture(etat, p);
        marge.push_back({static_cast<int>(q.x), static_cast<int>(q.y)});
    }
    racine["marge"] = std::move(marge);
    racine["dents"] = marginPointsJson(etat, etat.dents);
    if (!etat.dentsSubsidiaires.empty() && etat.dentsSubsidiaires.size() == etat.dents.size()) {
        // The outline detector knows each tooth's kind, as in a whole leaf's file.
        size_t subsidiaires = 0;
        for (size_t k = 0; k < etat.dents.size(); ++k) {
            racine["dents"][k]["genre"] = etat.dentsSubsidiaires[k] ? "subsidiaire" : "primaire";
            subsidiaires += etat.dentsSubsidiaires[k];
        }
        racine["dents_primaires"] = etat.dents.size() - subsidiaires;
        racine["dents_subsidiaires"] = subsidiaires;
    }
    racine["sinus"] = marginPointsJson(etat, etat.sinus);
    if (avecMesures) {
        const std::vector<DentMesuree> dents = tableTeeth(etat);
        const VariablesMargePixels variables = computeMarginVariables(etat.pointsMarge, dents);
        racine["mesures"] = measuresJson(etat, dents, variables);
        racine["profondeur_max_mm"] = etat.profondeurMax * mmParPixel;
        racine["sinus_le_plus_profond"] = deepestSinusJson(etat);
        racine["variables_marge"] = marginVariablesJson(variables);
    }
    return layOutTeethFile(racine);
}

BilanEtape writeTeethFile(EtatAnalyse& etat) { return writeFile(etat, false); }

BilanEtape writeMeasuredTeethFile(EtatAnalyse& etat) { return writeFile(etat, true); }

}  // namespace revadivo
