#include "arguments.h"

#include "contract.h"

#include <locale>
#include <sstream>

namespace revadivo {

namespace {

/// When argument k is `option` (alone, its value next, or joined to it by
/// "="): true, `valeur` its value ("" when none) and k on the last argument
/// taken.
bool takeOption(const std::vector<std::string>& arguments, size_t& k, const std::string& option,
                std::string& valeur) {
    const std::string& a = arguments[k];
    valeur.clear();
    if (a == option) {
        if (k + 1 < arguments.size()) valeur = arguments[++k];
        return true;
    }
    if (a.rfind(option + "=", 0) != 0) return false;
    valeur = a.substr(option.size() + 1);
    return true;
}

/// The line refusing `valeur` as a resolution, or "" when it is one
/// (`demande` then says which).
std::string readResolution(const std::string& valeur, DemandeResolution& demande) {
    const std::string attendu = "un nombre de points par pouce supérieur à 0, ou " +
                                std::string(contrat::resolutionDuFichier) + ".";
    if (valeur.empty()) return contrat::resolutionRefusee.texte + std::string("valeur absente ; attendu : ") + attendu;
    if (valeur == contrat::resolutionDuFichier) {
        demande = {0, true};
        return {};
    }
    // Digits and one point only: no sign, exponent, "inf" or "nan", whatever
    // the locale; a number too large to hold fails the read.
    std::istringstream flux(valeur);
    flux.imbue(std::locale::classic());
    double dpi = 0;
    const bool chiffres = valeur.find_first_not_of("0123456789.") == std::string::npos;
    if (chiffres && (flux >> dpi) && flux.peek() == EOF && dpi > 0) {
        demande = {dpi, false};
        return {};
    }
    return contrat::resolutionRefusee.texte + ("« " + valeur + " » ; attendu : ") + attendu;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& arguments) {
    Arguments resultat;
    bool image = false;
    std::string valeur;
    for (size_t k = 0; k < arguments.size(); ++k) {
        if (takeOption(arguments, k, contrat::optionCorrections, valeur)) {
            if (valeur.empty()) {
                resultat.erreur = contrat::optionSansFichier.texte;
                return resultat;
            }
            if (resultat.fichierCorrections.empty()) resultat.fichierCorrections = valeur;
        } else if (takeOption(arguments, k, contrat::optionResolution, valeur)) {
            DemandeResolution demande;
            resultat.erreur = readResolution(valeur, demande);
            if (!resultat.erreur.empty()) return resultat;
            if (resultat.resolution.dpi == 0 && !resultat.resolution.duFichier) resultat.resolution = demande;
        } else if (!image) {
            resultat.nomImage = arguments[k];
            image = true;
        }
    }
    return resultat;
}

}  // namespace revadivo
