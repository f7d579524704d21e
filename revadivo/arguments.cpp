#include "arguments.h"

#include "contract.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace revadivo {

namespace {

/// An option Zeridori knows. A new option is one row of `options` below
/// (its word in contract.h, its field in Arguments).
struct Option {
    const char* nom;     ///< its word, "--" and a name
    const char* valeur;  ///< what its value is, as the usage shows it; nullptr for a flag
    /// Takes its value ("" when none was given; always "" for a flag) into
    /// the arguments: the line refusing it, or "" when it is taken.
    std::string (*lire)(const std::string& valeur, Arguments& resultat);
};

std::string readCorrections(const std::string& valeur, Arguments& resultat) {
    if (valeur.empty()) return contrat::optionSansFichier.texte;
    resultat.fichierCorrections = valeur;
    return {};
}

/// The line refusing `valeur` as a resolution, or "" when it is one.
std::string readResolution(const std::string& valeur, Arguments& resultat) {
    const std::string attendu = "un nombre de points par pouce supérieur à 0, ou " +
                                std::string(contrat::resolutionDuFichier) + ".";
    if (valeur.empty()) return contrat::resolutionRefusee.texte + std::string("valeur absente ; attendu : ") + attendu;
    if (valeur == contrat::resolutionDuFichier) {
        resultat.resolution = {0, true};
        return {};
    }
    // Digits and one point only: no sign, exponent, "inf" or "nan", whatever
    // the locale; a number too large to hold fails the read.
    std::istringstream flux(valeur);
    flux.imbue(std::locale::classic());
    double dpi = 0;
    const bool chiffres = valeur.find_first_not_of("0123456789.") == std::string::npos;
    if (chiffres && (flux >> dpi) && flux.peek() == EOF && dpi > 0) {
        resultat.resolution = {dpi, false};
        return {};
    }
    return contrat::resolutionRefusee.texte + (quoteArgument(valeur) + " ; attendu : ") + attendu;
}

std::string readDetector(const std::string& valeur, Arguments& resultat) {
    for (const char* nom : contrat::nomsDetecteurs)
        if (valeur == nom) {
            resultat.detecteur = valeur;
            return {};
        }
    return contrat::detecteurRefuse.texte + quoteArgument(valeur) + " ; attendu : " + contrat::detecteurEtapes +
           " ou " + contrat::detecteurContour + ".";
}

std::string readWholeLeaves(const std::string&, Arguments& resultat) {
    resultat.feuilles = true;
    return {};
}

const Option options[] = {
    {contrat::optionCorrections, "fichier", readCorrections},
    {contrat::optionResolution, "N|fichier", readResolution},
    {contrat::optionFeuilles, nullptr, readWholeLeaves},
    {contrat::optionDetecteur, "etapes|contour", readDetector},
};

constexpr std::size_t nombreOptions = sizeof(options) / sizeof(options[0]);

/// The option that `argument` is (its word alone, or with "=" and a value
/// when it takes one), or nullptr; `joint` then says whether its value
/// followed "=" and `valeur` holds that value.
const Option* findOption(const std::string& argument, bool& joint, std::string& valeur) {
    for (const Option& o : options) {
        const std::string nom = o.nom;
        joint = false;
        valeur.clear();
        if (argument == nom) return &o;
        if (o.valeur && argument.size() > nom.size() && argument.compare(0, nom.size(), nom) == 0 &&
            argument[nom.size()] == '=') {
            joint = true;
            valeur = argument.substr(nom.size() + 1);
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

std::string quoteArgument(const std::string& argument) {
    std::string q = "« ";
    for (char c : argument) {
        const auto octet = static_cast<unsigned char>(c);
        if (c == '\n') {
            q += "\\n";
        } else if (c == '\t') {
            q += "\\t";
        } else if (octet < 0x20 || octet == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", octet);
            q += code;
        } else {
            q += c;
        }
    }
    return q + " »";
}

std::string describeUsage() {
    std::string usage = "Zeridori [image]";
    for (const Option& o : options) usage += std::string(" [") + o.nom + (o.valeur ? std::string(" ") + o.valeur : "") + "]";
    return usage;
}

Arguments parseArguments(const std::vector<std::string>& arguments) {
    Arguments resultat;
    bool image = false;
    bool finDesOptions = false;
    bool vues[nombreOptions] = {};
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        const bool option = !finDesOptions && a.size() > 1 && a[0] == '-';
        if (option && a == contrat::finOptions) {
            finDesOptions = true;
            continue;
        }
        if (!option) {
            if (image) {
                resultat.erreur = contrat::argumentEnTrop.texte + quoteArgument(a) + " ; une seule image par analyse.";
                return resultat;
            }
            resultat.nomImage = a;
            image = true;
            continue;
        }
        bool joint = false;
        std::string valeur;
        const Option* o = findOption(a, joint, valeur);
        if (!o) {
            resultat.erreur = contrat::optionInconnue.texte + quoteArgument(a) + " ; usage : " + describeUsage();
            return resultat;
        }
        bool& vue = vues[o - options];
        if (vue) {
            resultat.erreur = contrat::optionRepetee.texte + std::string(o->nom);
            return resultat;
        }
        vue = true;
        if (o->valeur && !joint && k + 1 < arguments.size()) valeur = arguments[++k];
        resultat.erreur = o->lire(valeur, resultat);
        if (!resultat.erreur.empty()) return resultat;
    }
    return resultat;
}

}  // namespace revadivo
