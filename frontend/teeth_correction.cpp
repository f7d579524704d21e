#include "teeth_correction.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace correction {

namespace {

using Json = nlohmann::ordered_json;

Marque readMark(const Json& j) {
    Marque m;
    m.x = j.at("x").get<double>();
    m.y = j.at("y").get<double>();
    if (j.contains("indice") && j.at("indice").is_number_integer()) m.indice = j.at("indice").get<int>();
    return m;
}

std::vector<Marque> readMarks(const Json& liste) {
    std::vector<Marque> marques;
    for (const Json& j : liste) marques.push_back(readMark(j));
    return marques;
}

std::string formatXY(double x, double y) {
    return "(" + std::to_string(std::llround(x)) + ", " + std::to_string(std::llround(y)) + ")";
}

bool byMargin(const Marque& a, const Marque& b) { return a.indice < b.indice; }

/// The marks of `avant` missing from `apres`, by their place on the margin.
int countMissing(const std::vector<Marque>& avant, const std::vector<Marque>& apres) {
    std::map<int, int> restants;
    for (const Marque& m : apres) ++restants[m.indice];
    int manquants = 0;
    for (const Marque& m : avant)
        if (restants[m.indice]-- <= 0) ++manquants;
    return manquants;
}

Json marksJson(const std::vector<Marque>& marques) {
    Json liste = Json::array();
    for (const Marque& m : marques) liste.push_back({{"x", m.x}, {"y", m.y}, {"indice", m.indice}});
    return liste;
}

double squaredDistance(const Marque& m, double x, double y) { return (m.x - x) * (m.x - x) + (m.y - y) * (m.y - y); }

}  // namespace

std::optional<FichierDents> readTeethFile(const std::string& texte, std::string* raison) {
    try {
        const Json j = Json::parse(texte);
        FichierDents f;
        f.largeur = j.at("largeur").get<int>();
        f.hauteur = j.at("hauteur").get<int>();
        f.demiTour = j.value("demi_tour", false);
        f.source = j.value("source", std::string());
        f.resolutionDpi = j.value("resolution_dpi", 0.0);
        f.sourceResolution = j.value("resolution_source", std::string());
        for (const Json& p : j.at("marge")) f.marge.push_back({p.at(0).get<int>(), p.at(1).get<int>()});
        f.dents = readMarks(j.at("dents"));
        f.sinus = readMarks(j.at("sinus"));
        if (j.contains("mesures"))
            for (const Json& m : j.at("mesures")) f.mesures.push_back({m.at("ligne").get<int>(), readMark(m.at("dent"))});
        return f;
    } catch (const std::exception& e) {
        if (raison) *raison = e.what();
        return std::nullopt;
    }
}

std::vector<std::vector<std::string>> readResultsTable(const std::string& texte) {
    std::vector<std::vector<std::string>> lignes;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        std::size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
        std::vector<std::string> cellules;
        std::size_t d = 0;
        while (d <= ligne.size() && !ligne.empty()) {
            std::size_t f = ligne.find(';', d);
            if (f == std::string::npos) f = ligne.size();
            std::string cellule = ligne.substr(d, f - d);
            // The header's titles are quoted so that the spreadsheet keeps their spaces.
            if (cellule.size() >= 2 && cellule.front() == '"' && cellule.back() == '"')
                cellule = cellule.substr(1, cellule.size() - 2);
            if (!(f == ligne.size() && cellule.empty() && d > 0)) cellules.push_back(cellule);
            d = f + 1;
        }
        lignes.push_back(std::move(cellules));
        debut = fin + 1;
    }
    return lignes;
}

std::optional<int> snapToMargin(const std::vector<Pixel>& marge, double x, double y, double distanceMax) {
    std::optional<int> meilleur;
    double plusPres = distanceMax * distanceMax;
    for (std::size_t i = 0; i < marge.size(); ++i) {
        const double d = (marge[i].x - x) * (marge[i].x - x) + (marge[i].y - y) * (marge[i].y - y);
        if (d < plusPres || (d == plusPres && !meilleur)) {
            plusPres = d;
            meilleur = static_cast<int>(i);
        }
    }
    return meilleur;
}

std::optional<std::string> findAlternationBreak(const std::vector<Marque>& dents, const std::vector<Marque>& sinus) {
    std::vector<std::pair<Marque, Genre>> suite;
    for (const Marque& m : dents) suite.push_back({m, Genre::dent});
    for (const Marque& m : sinus) suite.push_back({m, Genre::sinus});
    std::stable_sort(suite.begin(), suite.end(), [](const auto& a, const auto& b) { return byMargin(a.first, b.first); });
    for (std::size_t k = 1; k < suite.size(); ++k) {
        const auto& [m, genre] = suite[k];
        const auto& [avant, genreAvant] = suite[k - 1];
        if (m.indice == avant.indice)
            return "une dent et un sinus sont sur le même point de la marge, vers " + formatXY(m.x, m.y);
        if (genre == genreAvant)
            return std::string(genre == Genre::dent ? "deux dents" : "deux sinus") +
                   " se suivent le long de la marge, vers " + formatXY(avant.x, avant.y) + " et " + formatXY(m.x, m.y);
    }
    return std::nullopt;
}

std::string describeChanges(const Bilan& b) {
    if (b.empty()) return "Aucune correction";
    std::vector<std::string> parties;
    auto compter = [&parties](int n, const char* nom, const char* pluriel, const char* verbe) {
        if (n > 0) parties.push_back(std::to_string(n) + " " + (n > 1 ? pluriel : nom) + " " + verbe + (n > 1 ? "s" : ""));
    };
    compter(b.dentsAjoutees, "dent", "dents", "ajoutée");
    compter(b.dentsRetirees, "dent", "dents", "retirée");
    compter(b.sinusAjoutes, "sinus", "sinus", "ajouté");
    compter(b.sinusRetires, "sinus", "sinus", "retiré");
    std::string texte = "Correction : ";
    for (std::size_t k = 0; k < parties.size(); ++k) texte += (k ? ", " : "") + parties[k];
    return texte;
}

void Correction::start(const FichierDents& fichier, const FichierDents& detectees) {
    marge_ = fichier.marge;
    dents_ = fichier.dents;
    sinus_ = fichier.sinus;
    passage_ = {dents_, sinus_};
    detectees_ = {detectees.dents, detectees.sinus};
    historique_.clear();
}

void Correction::remember() { historique_.push_back({dents_, sinus_}); }

bool Correction::add(Genre genre, double x, double y, double distanceMax) {
    const std::optional<int> indice = snapToMargin(marge_, x, y, distanceMax);
    if (!indice) return false;
    remember();
    const Pixel p = marge_[*indice];
    std::vector<Marque>& liste = genre == Genre::dent ? dents_ : sinus_;
    const Marque m{static_cast<double>(p.x), static_cast<double>(p.y), *indice};
    liste.insert(std::upper_bound(liste.begin(), liste.end(), m, byMargin), m);
    return true;
}

std::optional<std::pair<Genre, std::size_t>> Correction::markNear(double x, double y, double rayon) const {
    std::optional<std::pair<Genre, std::size_t>> trouvee;
    double plusPres = rayon * rayon;
    for (Genre genre : {Genre::dent, Genre::sinus}) {
        const std::vector<Marque>& liste = genre == Genre::dent ? dents_ : sinus_;
        for (std::size_t k = 0; k < liste.size(); ++k)
            if (const double d = squaredDistance(liste[k], x, y); d <= plusPres) {
                plusPres = d;
                trouvee = std::pair{genre, k};
            }
    }
    return trouvee;
}

bool Correction::removeNear(double x, double y, double rayon) {
    const auto trouvee = markNear(x, y, rayon);
    if (!trouvee) return false;
    remember();
    std::vector<Marque>& liste = trouvee->first == Genre::dent ? dents_ : sinus_;
    liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(trouvee->second));
    return true;
}

bool Correction::undo() {
    if (historique_.empty()) return false;
    dents_ = std::move(historique_.back().dents);
    sinus_ = std::move(historique_.back().sinus);
    historique_.pop_back();
    return true;
}

void Correction::backToDetected() {
    remember();
    dents_ = detectees_.dents;
    sinus_ = detectees_.sinus;
}

Bilan Correction::changes() const {
    Bilan b;
    b.dentsAjoutees = countMissing(dents_, detectees_.dents);
    b.dentsRetirees = countMissing(detectees_.dents, dents_);
    b.sinusAjoutes = countMissing(sinus_, detectees_.sinus);
    b.sinusRetires = countMissing(detectees_.sinus, sinus_);
    return b;
}

bool Correction::changedSinceRun() const {
    auto memes = [](const std::vector<Marque>& a, const std::vector<Marque>& b) {
        return countMissing(a, b) == 0 && countMissing(b, a) == 0;
    };
    return !memes(dents_, passage_.dents) || !memes(sinus_, passage_.sinus);
}

std::string Correction::describeAsTeethFile(const std::string& image, int largeur, int hauteur) const {
    const Json j = {{"image", image},
                    {"largeur", largeur},
                    {"hauteur", hauteur},
                    {"source", "corrections"},
                    {"dents", marksJson(dents_)},
                    {"sinus", marksJson(sinus_)}};
    return j.dump(1) + "\n";
}

}  // namespace correction
