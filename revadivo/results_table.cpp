#include "results_table.h"

#include "statistics.h"

#include <algorithm>

namespace revadivo {

namespace {

const char* const nomFichierResultats = "results.csv";

const char* const finDeLigne = "\r\n";

struct Colonne {
    const char* titre;
    double facteur;
};

const std::array<Colonne, 10> colonnesTableau = {{
    {"largeur dents (mm)", mmParPixel},
    {"hauteur dents (mm)", mmParPixel},
    {"largeur sinus (mm)", mmParPixel},
    {"hauteur sinus (mm)", mmParPixel},
    {"rapport hauteur/largeur dents (%)", 100.0},
    {"angles dents (°)", degresParRadian},
    {"angles sinus (°)", degresParRadian},
    {"angles apicaux (°)", degresParRadian},
    // Symmetries are already percentages; x 1.0 leaves every double unchanged.
    {"symétries des dents par rapport au centre de la base (%)", 1.0},
    {"symétries des dents par rapport à la perpendiculaire à la base (%)", 1.0},
}};

const std::array<const char*, 5> libellesStatistiques = {
    "Minimum;", "Maximum;", "Moyenne;", "Ecart max à la moyenne;", "Ecart-type;"};

}  // namespace

ColonnesResultats collectResultColumns(const RunState& etat) {
    return {etat.largeursDents,         etat.hauteursDents,   etat.largeursSinus, etat.hauteursSinus,
            etat.rapportsHauteurLargeur, etat.anglesDents,     etat.anglesSinus,   etat.anglesApicaux,
            etat.symetriesCentre,        etat.symetriesPerpendiculaire};
}

double columnFactor(std::size_t colonne) { return colonnesTableau.at(colonne).facteur; }

std::string buildResultsTable(const ColonnesResultats& colonnes, double profondeurMax) {
    std::string texte = "Dent;";
    for (const Colonne& c : colonnesTableau) {
        texte += '"';
        texte += c.titre;
        texte += "\";";
    }
    texte += finDeLigne;

    // One line per measured tooth. The sinus series may hold one entry fewer
    // than the teeth: the missing cell stays empty but keeps its ";".
    const std::size_t nbDents = colonnes[0].size();
    for (std::size_t k = 0; k < nbDents; ++k) {
        texte += std::to_string(k + 1);
        texte += ';';
        for (std::size_t j = 0; j < colonnes.size(); ++j) {
            if (k < colonnes[j].size()) texte += formatNumber(colonnes[j][k] * colonnesTableau[j].facteur, 2);
            texte += ';';
        }
        texte += finDeLigne;
    }

    texte += finDeLigne;

    // Each series is summarised whole, including a sinus entry that no tooth
    // line shows.
    std::array<std::vector<std::string>, 10> statistiques;
    for (std::size_t j = 0; j < colonnes.size(); ++j)
        statistiques[j] = computeStatistics(colonnes[j], colonnesTableau[j].facteur, 2);
    for (std::size_t i = 0; i < libellesStatistiques.size(); ++i) {
        texte += libellesStatistiques[i];
        for (const auto& s : statistiques) {
            texte += s[i];
            texte += ';';
        }
        texte += finDeLigne;
    }

    texte += "Profondeur max :;";
    texte += formatNumber(profondeurMax * mmParPixel, 2);
    texte += finDeLigne;

    // A spreadsheet set to French conventions does not take "." for a
    // decimal point.
    std::replace(texte.begin(), texte.end(), '.', ',');
    return texte;
}

StageStatus writeResults(RunState& etat) {
    const std::string texte = buildResultsTable(collectResultColumns(etat), etat.profondeurMax);
    if (!etat.sortie->writeText(nomFichierResultats, texte)) {
        etat.sortie->printLine("Impossible d'écrire le fichier ", nomFichierResultats);
        return StageStatus::arreter(1);
    }
    return StageStatus::continuer();
}

}  // namespace revadivo
