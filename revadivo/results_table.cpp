#include "results_table.h"

#include "contract.h"
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace revadivo {

namespace {

const char* const finDeLigne = "\r\n";

/// What turns each series into the unit of its column, in the order of the
/// contract's header.
const std::array<double, 10> facteursColonnes = {
    mmParPixel,       // largeur dents (mm)
    mmParPixel,       // hauteur dents (mm)
    mmParPixel,       // largeur sinus (mm)
    mmParPixel,       // hauteur sinus (mm)
    100.0,            // rapport hauteur/largeur dents (%)
    degresParRadian,  // angles dents (°)
    degresParRadian,  // angles sinus (°)
    degresParRadian,  // angles apicaux (°)
    // Symmetries are already percentages; x 1.0 leaves every double unchanged.
    1.0,
    1.0,
};

}  // namespace

ColonnesResultats collectResultColumns(const EtatAnalyse& etat) {
    return {etat.largeursDents,         etat.hauteursDents,   etat.largeursSinus, etat.hauteursSinus,
            etat.rapportsHauteurLargeur, etat.anglesDents,     etat.anglesSinus,   etat.anglesApicaux,
            etat.symetriesCentre,        etat.symetriesPerpendiculaire};
}

double columnFactor(std::size_t colonne) { return facteursColonnes.at(colonne); }

std::string buildResultsTable(const ColonnesResultats& colonnes, double profondeurMax) {
    std::string texte = contrat::enteteTableau;
    texte += finDeLigne;

    // One line per measured tooth. The sinus series may hold one entry fewer
    // than the teeth: the missing cell stays empty but keeps its ";".
    const std::size_t nbDents = colonnes[0].size();
    for (std::size_t k = 0; k < nbDents; ++k) {
        texte += std::to_string(k + 1);
        texte += ';';
        for (std::size_t j = 0; j < colonnes.size(); ++j) {
            if (k < colonnes[j].size()) texte += formatNumber(colonnes[j][k] * facteursColonnes[j], 2);
            texte += ';';
        }
        texte += finDeLigne;
    }

    texte += finDeLigne;

    // Each series is summarised whole, including a sinus entry that no tooth
    // line shows. A series without a finite value has no statistics: its
    // cells stay empty rather than show the starting values (1e7, 0, NaN),
    // which a spreadsheet would take for measurements. A value that is not
    // finite is an empty cell on its tooth line too (formatNumber).
    std::array<std::vector<std::string>, 10> statistiques;
    for (std::size_t j = 0; j < colonnes.size(); ++j) {
        const bool mesuree =
            std::any_of(colonnes[j].begin(), colonnes[j].end(), [](double v) { return std::isfinite(v); });
        statistiques[j] = mesuree ? computeStatistics(colonnes[j], facteursColonnes[j], 2)
                                  : std::vector<std::string>(std::size(contrat::libellesStatistiques));
    }
    for (std::size_t i = 0; i < std::size(contrat::libellesStatistiques); ++i) {
        texte += contrat::libellesStatistiques[i];
        texte += ';';
        for (const auto& s : statistiques) {
            texte += s[i];
            texte += ';';
        }
        texte += finDeLigne;
    }

    texte += contrat::libelleProfondeur;
    texte += ';';
    texte += formatNumber(profondeurMax * mmParPixel, 2);
    texte += finDeLigne;

    // A spreadsheet set to French conventions does not take "." for a
    // decimal point.
    std::replace(texte.begin(), texte.end(), '.', ',');
    return texte;
}

BilanEtape writeResults(EtatAnalyse& etat) {
    etat.sortie->writeText(contrat::fichierResultats,
                           buildResultsTable(collectResultColumns(etat), etat.profondeurMax));
    return BilanEtape::proceed();
}

}  // namespace revadivo
