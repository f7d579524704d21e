#include "scan_leaves.h"

#include "contract.h"
#include "results_table.h"
#include "statistics.h"
#include "teeth_file_layout.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace feuilles {

namespace {

using Json = nlohmann::ordered_json;
namespace contrat = revadivo::contrat;

constexpr double mmParPouce = 25.4;

/// The keys of a measure's ten values, in the table's column order, as the
/// stretch run's teeth file names them.
const std::array<const char*, 10> clesValeurs = {
    "largeur_dent_mm",       "hauteur_dent_mm",  "largeur_sinus_mm", "hauteur_sinus_mm",
    "rapport_hauteur_largeur_pct", "angle_dent_deg", "angle_sinus_deg", "angle_apical_deg",
    "symetrie_centre_pct",   "symetrie_perpendiculaire_pct"};

int wrap(int i, int n) { return ((i % n) + n) % n; }

double rounded(double v) { return std::round(v * 100.0) / 100.0; }

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json outlinePoint(const ContourFerme& c, int i) {
    const cv::Point2d& p = c[static_cast<size_t>(i)];
    return {{"x", rounded(p.x)}, {"y", rounded(p.y)}, {"indice", i}};
}

Json resolutionJson(double dpi) {
    if (dpi == std::floor(dpi) && dpi < 1e9) return static_cast<long long>(dpi);
    return dpi;
}

std::string yesNo(bool b) { return b ? contrat::oui : contrat::non; }

std::string cell(double v, int decimales = 2) { return std::isfinite(v) ? revadivo::formatNumber(v, decimales) : ""; }

/// Writes the UTF-8 `texte` at `coin` (its baseline's start): the drawing
/// font has ASCII only, so "é" and "è" are drawn as an "e" with its accent
/// stroked above it. Letters are placed as drawn `traitLettres` thick, so
/// that a wider halo under them puts its accents where theirs are.
void writeFrench(cv::Mat& dessin, const std::string& texte, cv::Point coin, double echelle, const cv::Scalar& couleur,
                 int trait, int traitLettres) {
    std::string ascii;
    std::vector<std::pair<size_t, bool>> accents;  // (position in ascii, acute)
    for (size_t i = 0; i < texte.size(); ++i) {
        if (texte.compare(i, 2, "é") == 0 || texte.compare(i, 2, "è") == 0) {
            accents.emplace_back(ascii.size(), texte.compare(i, 2, "é") == 0);
            ascii += 'e';
            ++i;
        } else {
            ascii += texte[i];
        }
    }
    int base = 0;
    cv::putText(dessin, ascii, coin, cv::FONT_HERSHEY_SIMPLEX, echelle, couleur, trait, cv::LINE_AA);
    const cv::Size e = cv::getTextSize("e", cv::FONT_HERSHEY_SIMPLEX, echelle, traitLettres, &base);
    for (const auto& [position, aigu] : accents) {
        const int x = coin.x + cv::getTextSize(ascii.substr(0, position), cv::FONT_HERSHEY_SIMPLEX, echelle, traitLettres, &base).width;
        const cv::Point bas(x + static_cast<int>(std::lround((aigu ? 0.5 : 0.8) * e.width)),
                            coin.y - static_cast<int>(std::lround(1.15 * e.height)));
        const cv::Point haut(x + static_cast<int>(std::lround((aigu ? 0.85 : 0.45) * e.width)),
                             coin.y - static_cast<int>(std::lround(1.55 * e.height)));
        cv::line(dessin, bas, haut, couleur, trait, cv::LINE_AA);
    }
}

}  // namespace

int FeuilleMesuree::subsidiaryCount() const {
    int n = 0;
    for (GenreDent g : genres) n += g == GenreDent::subsidiaire;
    return n;
}

int FeuilleMesuree::primaryCount() const { return static_cast<int>(dents.dents.size()) - subsidiaryCount(); }

std::vector<DentContour> tableTeethOf(const FeuilleMesuree& feuille) {
    std::vector<DentContour> dents;
    for (const LigneDent& l : feuille.dents.lignes) dents.push_back(l.dent);
    return dents;
}

revadivo::VariablesMargePixels measureOutlineMarginVariables(const ContourFerme& contour,
                                                             const std::vector<LigneDent>& lignes) {
    revadivo::VariablesMargePixels v;
    const int n = static_cast<int>(contour.size());
    v.nombreDents = static_cast<int>(lignes.size());
    for (const LigneDent& l : lignes) {
        const cv::Point2d origine = contour[static_cast<size_t>(l.dent.sinusAvant)];
        double longueur = 0, doubleAire = 0;
        for (int i = l.dent.sinusAvant; i != l.dent.sinusApres; i = wrap(i + 1, n)) {
            const cv::Point2d a = contour[static_cast<size_t>(i)] - origine;
            const cv::Point2d b = contour[static_cast<size_t>(wrap(i + 1, n))] - origine;
            longueur += std::hypot(b.x - a.x, b.y - a.y);
            doubleAire += a.x * b.y - b.x * a.y;
        }
        const cv::Point2d corde = contour[static_cast<size_t>(l.dent.sinusApres)] - origine;
        v.longueurMarge += longueur;
        v.longueurMargeInterne += std::hypot(corde.x, corde.y);
        v.airesDents.push_back(std::fabs(doubleAire) / 2);
        v.aireDents += v.airesDents.back();
    }
    return v;
}

std::string buildLeafResults(const FeuilleMesuree& feuille) {
    revadivo::ColonnesResultats colonnes;
    for (const LigneDent& l : feuille.dents.lignes)
        for (size_t c = 0; c < colonnes.size(); ++c) colonnes[c].push_back(l.valeurs[c]);
    return revadivo::buildResultsTable(colonnes, feuille.dents.profondeurMax);
}

std::string buildLeafTeethFile(const ScanFeuilles& scan, const FeuilleMesuree& feuille) {
    const ContourFerme& c = feuille.contour;
    const double mmParPixelScan = mmParPouce / scan.resolution.dpi;
    Json racine = {{"image", scan.nomImage},
                   {"largeur", scan.taille.width},
                   {"hauteur", scan.taille.height},
                   {"resolution_dpi", resolutionJson(scan.resolution.dpi)},
                   {"resolution_source", scan.resolution.source},
                   {"source", feuille.fichierCorrections.empty() ? "détection" : "corrections"}};
    if (!feuille.fichierCorrections.empty()) racine["fichier_corrections"] = feuille.fichierCorrections;
    racine["complet"] = feuille.mesuree;
    racine["demi_tour"] = false;
    racine["feuille"] = feuille.trouvee.numero;
    racine["point_interieur"] = {rounded(feuille.trouvee.pointInterieur.x), rounded(feuille.trouvee.pointInterieur.y)};
    racine["detecteur"] = feuille.detecteur;
    racine["resolution_douteuse"] = scan.resolution.douteuse;
    racine["touchante"] = feuille.trouvee.touchante;
    racine["dents_incompletes"] = feuille.dentsIncompletes();

    Json marge = Json::array();
    for (const cv::Point2d& p : c) marge.push_back({rounded(p.x), rounded(p.y)});
    racine["marge"] = std::move(marge);
    Json dents = Json::array(), sinus = Json::array();
    for (size_t k = 0; k < feuille.dents.dents.size(); ++k) {
        Json d = outlinePoint(c, feuille.dents.dents[k]);
        const bool subsidiaire = k < feuille.genres.size() && feuille.genres[k] == GenreDent::subsidiaire;
        d["genre"] = subsidiaire ? "subsidiaire" : "primaire";
        dents.push_back(std::move(d));
    }
    for (int i : feuille.dents.sinus) sinus.push_back(outlinePoint(c, i));
    racine["dents"] = std::move(dents);
    racine["sinus"] = std::move(sinus);

    const revadivo::VariablesMargePixels variables = measureOutlineMarginVariables(c, feuille.dents.lignes);
    Json mesures = Json::array();
    for (size_t k = 0; k < feuille.dents.lignes.size(); ++k) {
        const LigneDent& l = feuille.dents.lignes[k];
        Json ligne = {{"ligne", k + 1},
                      {"dent", outlinePoint(c, l.dent.sommet)},
                      {"sinus_avant", outlinePoint(c, l.dent.sinusAvant)},
                      {"sinus_apres", outlinePoint(c, l.dent.sinusApres)}};
        ligne["sinus_mesure"] = std::isfinite(l.valeurs[2]) ? outlinePoint(c, l.dent.sinusApres) : Json(nullptr);
        for (size_t v = 0; v < l.valeurs.size(); ++v) ligne[clesValeurs[v]] = number(l.valeurs[v] * revadivo::columnFactor(v));
        ligne["aire_mm2"] = variables.airesDents[k] * mmParPixelScan * mmParPixelScan;
        mesures.push_back(std::move(ligne));
    }
    racine["mesures"] = std::move(mesures);
    racine["profondeur_max_mm"] = feuille.dents.profondeurMax * revadivo::mmParPixel;
    if (variables.nombreDents > 0) {
        const revadivo::VariablesMarge v = revadivo::convertMarginVariables(variables, mmParPixelScan);
        racine["variables_marge"] = {{"nombre_dents", v.nombreDents},
                                     {"longueur_marge_mm", number(v.longueurMargeMm)},
                                     {"longueur_marge_interne_mm", number(v.longueurMargeInterneMm)},
                                     {"aire_dents_mm2", number(v.aireDentsMm2)},
                                     {"aire_moyenne_dent_mm2", number(v.aireMoyenneDentMm2)},
                                     {"dents_par_cm", number(v.dentsParCm)},
                                     {"rapport_perimetres", number(v.rapportPerimetres)},
                                     {"aire_par_perimetre_interne_mm2_par_cm", number(v.aireParPerimetreInterne)}};
    } else {
        racine["variables_marge"] = nullptr;
    }
    if (feuille.mesuree) {
        const MesuresLimbe& b = feuille.limbe;
        racine["limbe"] = {{"aire_cm2", number(b.aireCm2)},
                           {"perimetre_cm", number(b.perimetreCm)},
                           {"perimetre_interne_cm", number(b.perimetreInterneCm)},
                           {"aire_interne_cm2", number(b.aireInterneCm2)},
                           {"aire_dents_cm2", number(b.aireDentsCm2)},
                           {"feret_cm", number(b.feretCm)},
                           {"feret_min_cm", number(b.feretMinCm)},
                           {"largeur_au_feret_cm", number(b.largeurAuFeretCm)},
                           {"longueur_coupee_cm", number(b.longueurCoupeeCm)},
                           {"marge_entiere", b.margeEntiere},
                           {"marge_entiere_corrigee", feuille.margeCorrigee},
                           {"marge_entiere_des_dents", feuille.margeDesDents},
                           {"coupee_par_le_bord", b.coupeeParLeBord}};
    } else {
        racine["limbe"] = nullptr;
    }
    if (feuille.petiole.presente()) {
        // Its width at the insertion and its area, which leaf area counts.
        const MesuresPetiole p = measurePetiole(c, feuille.petiole, mmParPixelScan);
        racine["petiole"] = Json{{"debut", outlinePoint(c, feuille.petiole.debut)},
                                 {"fin", outlinePoint(c, feuille.petiole.fin)},
                                 {"largeur_cm", number(p.largeurCm)},
                                 {"aire_cm2", number(p.aireCm2)}};
    } else {
        racine["petiole"] = nullptr;
    }
    racine["petiole_corrige"] = feuille.petioleCorrige;
    // Only the outline detector sets projections aside; without it, none.
    if (std::strcmp(feuille.detecteur, contrat::detecteurContour) == 0) {
        Json ecartees = Json::array();
        for (const ProjectionEcartee& e : feuille.ecartees) {
            Json p = outlinePoint(c, e.forme.sommet);
            p["raison"] = e.raison;
            p["hauteur_mm"] = number(e.forme.hauteurMm);
            p["largeur_mm"] = number(e.forme.largeurMm);
            ecartees.push_back(std::move(p));
        }
        racine["projections_ecartees"] = std::move(ecartees);
    }
    racine["dents_primaires"] = feuille.primaryCount();
    racine["dents_subsidiaires"] = feuille.subsidiaryCount();
    return revadivo::layOutTeethFile(racine);
}

std::string buildLeavesTable(const ScanFeuilles& scan) {
    const char* finDeLigne = "\r\n";
    std::string texte = contrat::enteteFeuilles;
    texte += finDeLigne;
    const double mmParPixelScan = mmParPouce / scan.resolution.dpi;
    for (const FeuilleMesuree& f : scan.feuilles) {
        std::vector<std::string> cellules;
        cellules.push_back(std::to_string(f.trouvee.numero));
        cellules.push_back(cell(f.trouvee.pointInterieur.x, 1));
        cellules.push_back(cell(f.trouvee.pointInterieur.y, 1));
        const MesuresLimbe& b = f.limbe;
        const double nan = std::nan("");
        for (double v : {b.aireCm2, b.perimetreCm, b.perimetreInterneCm, b.aireInterneCm2, b.aireDentsCm2, b.feretCm,
                         b.feretMinCm, b.longueurCoupeeCm})
            cellules.push_back(cell(f.mesuree ? v : nan, 3));
        cellules.push_back(f.mesuree ? yesNo(b.margeEntiere) : "");
        cellules.push_back(f.mesuree ? std::to_string(f.primaryCount()) : "");
        cellules.push_back(f.mesuree ? std::to_string(f.subsidiaryCount()) : "");
        const revadivo::VariablesMargePixels pixels = measureOutlineMarginVariables(f.contour, f.dents.lignes);
        const revadivo::VariablesMarge v = revadivo::convertMarginVariables(pixels, mmParPixelScan);
        const bool variables = f.mesuree && pixels.nombreDents > 0;
        cellules.push_back(f.mesuree ? std::to_string(pixels.nombreDents) : "");
        for (double x : {v.longueurMargeMm, v.longueurMargeInterneMm, v.aireDentsMm2, v.aireMoyenneDentMm2, v.dentsParCm,
                         v.rapportPerimetres, v.aireParPerimetreInterne})
            cellules.push_back(cell(variables ? x : nan, 3));
        cellules.push_back(cell(scan.resolution.dpi, 1));
        cellules.push_back(scan.resolution.source);
        cellules.push_back(yesNo(scan.resolution.douteuse));
        cellules.push_back(yesNo(f.trouvee.coupeeParLeBord));
        cellules.push_back(yesNo(f.trouvee.touchante));
        cellules.push_back(yesNo(f.dentsIncompletes()));
        cellules.push_back(f.mesuree ? yesNo(f.margeCorrigee) : "");
        for (const std::string& c : cellules) texte += c + ";";
        texte += finDeLigne;
    }
    return texte;
}

cv::Mat drawLeaves(const cv::Mat& image, const ScanFeuilles& scan) {
    cv::Mat dessin = image.clone();
    // Sizes follow the scan, so that numbers stay legible at its own size.
    const double cote = std::min(image.cols, image.rows);
    const int trait = std::max(1, static_cast<int>(std::lround(cote / 900)));
    const double echelleFeuille = std::max(0.8, cote / 700);
    const double echelleDent = std::max(0.4, cote / 2200);
    const int traitTexteDent = std::max(1, trait / 2);
    for (const FeuilleMesuree& f : scan.feuilles) {
        const cv::Scalar couleur = f.trouvee.touchante ? cv::Scalar(0, 128, 255) : cv::Scalar(255, 64, 0);
        if (!f.contour.empty()) {
            std::vector<cv::Point> points;
            for (const cv::Point2d& p : f.contour) points.emplace_back(cvRound(p.x), cvRound(p.y));
            cv::polylines(dessin, points, true, couleur, trait, cv::LINE_AA);
        } else if (!f.trouvee.contour.empty()) {
            cv::polylines(dessin, f.trouvee.contour, true, couleur, trait, cv::LINE_AA);
        }
        if (f.petiole.presente()) {
            const cv::Point2d a = f.contour[static_cast<size_t>(f.petiole.debut)], b = f.contour[static_cast<size_t>(f.petiole.fin)];
            cv::line(dessin, cv::Point(cvRound(a.x), cvRound(a.y)), cv::Point(cvRound(b.x), cvRound(b.y)),
                     cv::Scalar(0, 0, 255), trait, cv::LINE_AA);
        }
        for (int i : f.dents.sinus)
            cv::circle(dessin, cv::Point(cvRound(f.contour[static_cast<size_t>(i)].x), cvRound(f.contour[static_cast<size_t>(i)].y)),
                       2 * trait, cv::Scalar(0, 220, 255), cv::FILLED, cv::LINE_AA);
        for (int i : f.dents.dents)
            cv::circle(dessin, cv::Point(cvRound(f.contour[static_cast<size_t>(i)].x), cvRound(f.contour[static_cast<size_t>(i)].y)),
                       2 * trait, cv::Scalar(0, 200, 0), cv::FILLED, cv::LINE_AA);
        // Each table tooth's number beside its tip, outwards from the leaf.
        for (size_t k = 0; k < f.dents.lignes.size(); ++k) {
            const cv::Point2d pointe = f.contour[static_cast<size_t>(f.dents.lignes[k].dent.sommet)];
            cv::Point2d dehors = pointe - f.trouvee.centroide;
            const double n = std::hypot(dehors.x, dehors.y);
            if (n > 0) dehors /= n;
            const std::string texte = std::to_string(k + 1);
            int base = 0;
            const cv::Size t = cv::getTextSize(texte, cv::FONT_HERSHEY_SIMPLEX, echelleDent, traitTexteDent, &base);
            const cv::Point2d centre = pointe + dehors * (6.0 * trait + 0.6 * std::max(t.width, t.height));
            const cv::Point coin(cvRound(centre.x - t.width / 2.0), cvRound(centre.y + t.height / 2.0));
            cv::putText(dessin, texte, coin, cv::FONT_HERSHEY_SIMPLEX, echelleDent, cv::Scalar(255, 255, 255),
                        traitTexteDent + 2, cv::LINE_AA);
            cv::putText(dessin, texte, coin, cv::FONT_HERSHEY_SIMPLEX, echelleDent, cv::Scalar(0, 0, 200),
                        traitTexteDent, cv::LINE_AA);
        }
        const std::string numero = std::to_string(f.trouvee.numero);
        int base = 0;
        const cv::Size t = cv::getTextSize(numero, cv::FONT_HERSHEY_SIMPLEX, echelleFeuille, 2 * trait, &base);
        const cv::Point coin(cvRound(f.trouvee.pointInterieur.x - t.width / 2.0),
                             cvRound(f.trouvee.pointInterieur.y + t.height / 2.0));
        cv::putText(dessin, numero, coin, cv::FONT_HERSHEY_SIMPLEX, echelleFeuille, cv::Scalar(255, 255, 255),
                    2 * trait + 4, cv::LINE_AA);
        cv::putText(dessin, numero, coin, cv::FONT_HERSHEY_SIMPLEX, echelleFeuille, cv::Scalar(160, 0, 160), 2 * trait,
                    cv::LINE_AA);
        // The margin state beside the number, as it goes to dilp.csv: no
        // leaf's state reaches it unseen.
        if (f.mesuree) {
            const std::string etat = std::string(f.limbe.margeEntiere ? "entière" : "dentée") +
                                     (f.margeCorrigee ? " (corrigée)" : "");
            const double echelleEtat = 0.6 * echelleFeuille;
            const cv::Point debut(coin.x + t.width + cvRound(0.3 * t.height), coin.y);
            writeFrench(dessin, etat, debut, echelleEtat, cv::Scalar(255, 255, 255), trait + 4, trait);
            writeFrench(dessin, etat, debut, echelleEtat,
                        f.margeCorrigee ? cv::Scalar(0, 140, 255) : cv::Scalar(160, 0, 160), trait, trait);
        }
    }
    return dessin;
}

}  // namespace feuilles
