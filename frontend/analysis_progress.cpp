#include "analysis_progress.h"

#include "contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace contrat = revadivo::contrat;

// Segmentation takes nearly all of a run (19 of 20 seconds on the sample),
// hence the long stretch from "bb" to "cc", which its progress lines fill in.
constexpr int debutSegmentation = contrat::bb.pourMille;
constexpr int finSegmentation = contrat::cc.pourMille;

bool startsWith(const std::string& texte, const char* debut) { return texte.rfind(debut, 0) == 0; }

/// Reads "segmentation k/N" exactly, with 0 <= k <= N and N > 0.
bool readSegmentationStep(const std::string& ligne, int& k, int& n) {
    if (!startsWith(ligne, contrat::prefixeSegmentation)) return false;
    const char* nombres = ligne.c_str() + std::strlen(contrat::prefixeSegmentation);
    char fin = 0;
    if (std::sscanf(nombres, "%d/%d%c", &k, &n, &fin) != 2) return false;
    return n > 0 && k >= 0 && k <= n && ligne == contrat::describeSegmentationStep(k, n);
}

}  // namespace

void SuiviAnalyse::readOutput(const std::string& morceau) {
    resteSortie_ += morceau;
    for (std::size_t fin; (fin = resteSortie_.find('\n')) != std::string::npos;) {
        readLine(resteSortie_.substr(0, fin), false);
        resteSortie_.erase(0, fin + 1);
    }
}

void SuiviAnalyse::readErrors(const std::string& morceau) {
    resteErreurs_ += morceau;
    for (std::size_t fin; (fin = resteErreurs_.find('\n')) != std::string::npos;) {
        readLine(resteErreurs_.substr(0, fin), true);
        resteErreurs_.erase(0, fin + 1);
    }
}

void SuiviAnalyse::finish() {
    if (!resteErreurs_.empty()) readLine(std::move(resteErreurs_), true);
    if (!resteSortie_.empty()) readLine(std::move(resteSortie_), false);
    resteSortie_.clear();
    resteErreurs_.clear();
}

void SuiviAnalyse::readLine(std::string ligne, bool surErreurs) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (surErreurs) {
        int k = 0;
        int n = 0;
        if (readSegmentationStep(ligne, k, n)) {
            const std::string etape =
                "Segmentation de la feuille, itération " + std::to_string(k) + " sur " + std::to_string(n);
            advance(debutSegmentation + (finSegmentation - debutSegmentation) * k / n, etape.c_str());
            return;
        }
    } else {
        for (const contrat::Jalon* j : contrat::jalons)
            if (contrat::matches(*j, ligne)) {
                // Segmentation tells its progress only from its first step on.
                advance(j->pourMille, j->etape, j == &contrat::bb);
                break;
            }
        // A whole-scan run says each leaf as it is done: "Feuille K/N : ...".
        int k = 0, n = 0;
        char deuxPoints = 0;
        if (startsWith(ligne, contrat::prefixeFeuille) &&
            std::sscanf(ligne.c_str() + std::strlen(contrat::prefixeFeuille), "%d/%d %c", &k, &n, &deuxPoints) == 3 &&
            deuxPoints == ':' && n > 0 && k > 0 && k <= n) {
            const std::string etape = "Feuille " + std::to_string(k) + " sur " + std::to_string(n) + " mesurée";
            advance(finSegmentation * k / n, etape.c_str());
        }
        if (contrat::matches(contrat::dentsTrouvees, ligne)) {
            const char* nombre = ligne.c_str() + std::strlen(contrat::dentsTrouvees.texte);
            char* fin = nullptr;
            const long n = std::strtol(nombre, &fin, 10);
            if (fin != nombre && *fin == '\0') dentsTrouvees_ = static_cast<int>(n);
        }
    }
    if (ligne.find_first_not_of(" \t") != std::string::npos) derniereLigne_ = ligne;
}

void SuiviAnalyse::advance(int pourMille, const char* etape, bool inconnue) {
    if (pourMille < progression_) return;
    progression_ = pourMille;
    etape_ = etape;
    inconnue_ = inconnue;
}

std::string describeCount(int n, const char* nom, const char* participe) {
    // French keeps 0 and 1 singular.
    const char* s = (n > 1 || n < -1) ? "s" : "";
    return std::to_string(n) + " " + nom + s + " " + participe + s;
}

std::string quote(const std::string& texte) {
    // No-break spaces keep the guillemets on the line of what they quote.
    return "«\u00a0" + texte + "\u00a0»";
}

std::string quoteLastLine(const std::string& ligne) {
    return ligne.empty() ? "aucune ligne écrite" : "dernière ligne : " + quote(ligne);
}

int countMeasuredTeeth(const std::string& tableau) {
    int lignes = 0;
    std::size_t debut = tableau.find('\n');  // past the header line
    while (debut != std::string::npos && debut + 1 < tableau.size()) {
        ++debut;
        const char c = tableau[debut];
        if (c < '0' || c > '9') break;  // the blank line, or whatever ends the tooth lines
        ++lignes;
        debut = tableau.find('\n', debut);
    }
    return lignes;
}

bool isComplete(const IssueAnalyse& issue) {
    return issue.fin.demarre && !issue.fin.signale && issue.fin.statut == 0 && !issue.arreteeParUtilisateur;
}

std::string describeOutcome(const IssueAnalyse& issue) {
    const platform::FinProgramme& fin = issue.fin;
    if (!fin.demarre) return "Analyse interrompue : le programme n'a pas pu être lancé (" + fin.erreur + ").";
    if (issue.arreteeParUtilisateur)
        return "Analyse interrompue à la demande de l'utilisateur ; " + quoteLastLine(issue.derniereLigne) + ".";
    if (fin.signale)
        return "Analyse interrompue : arrêt brutal du programme (signal " + std::to_string(fin.statut) + ") ; " +
               quoteLastLine(issue.derniereLigne) + ".";
    if (fin.statut != 0) {
        // The program's -1 reaches us as 255: show it as the program says it.
        const int statut = fin.statut > 127 ? fin.statut - 256 : fin.statut;
        return "Analyse interrompue (statut " + std::to_string(statut) + ") ; " + quoteLastLine(issue.derniereLigne) +
               ".";
    }
    if (issue.feuilles) return "Analyse terminée : " + issue.derniereLigne;
    if (!issue.dentsMesurees)
        return "Analyse terminée sans table de résultats ; " + quoteLastLine(issue.derniereLigne) + ".";
    std::string texte = "Analyse terminée : ";
    if (issue.dentsTrouvees) texte += describeCount(*issue.dentsTrouvees, "dent", "trouvée") + ", ";
    return texte + describeCount(*issue.dentsMesurees, "dent", "mesurée") + ".";
}
