#include "arguments.h"

namespace revadivo {

Arguments parseArguments(const std::vector<std::string>& arguments) {
    const std::string option = "--dents";
    Arguments resultat;
    bool image = false, corrections = false;
    for (size_t k = 0; k < arguments.size(); ++k) {
        const std::string& a = arguments[k];
        if (a == option || a.rfind(option + "=", 0) == 0) {
            std::string fichier;
            if (a == option) {
                if (k + 1 < arguments.size()) fichier = arguments[++k];
            } else {
                fichier = a.substr(option.size() + 1);
            }
            if (fichier.empty()) {
                resultat.erreur = "Option --dents sans nom de fichier : Zeridori [image] [--dents fichier]";
                return resultat;
            }
            if (!corrections) resultat.fichierCorrections = fichier;
            corrections = true;
        } else if (!image) {
            resultat.nomImage = a;
            image = true;
        }
    }
    return resultat;
}

}  // namespace revadivo
