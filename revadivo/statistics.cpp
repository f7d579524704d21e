#include "statistics.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace revadivo {

namespace {

/// A measure: NaN (not computable) and infinities are none.
bool estValide(double v) { return std::isfinite(v); }

}  // namespace

std::vector<std::string> computeStatistics(std::vector<double> serie, double facteur, int decimales) {
    // Fixed starting points, not the first value: an all-negative series
    // reports a maximum of 0, an empty one a minimum of 1e7 x facteur.
    double maximum = 0.0;
    for (double v : serie)
        if (estValide(v) && v > maximum) maximum = v;

    double minimum = 10000000.0;
    for (double v : serie)
        if (estValide(v) && v < minimum) minimum = v;

    double somme = 0.0;
    int nombre = 0;
    for (double v : serie) {
        if (!estValide(v)) continue;
        somme += v;
        ++nombre;
    }
    const double moyenne = (somme * facteur) / nombre;  // 0/0 = NaN when nothing is valid

    double ecartMax = 0.0;
    for (double v : serie) {
        if (!estValide(v)) continue;
        const double d = std::fabs(v * facteur - moyenne);
        if (d > ecartMax) ecartMax = d;
    }

    double sommeCarres = 0.0;
    for (double v : serie) {
        if (!estValide(v)) continue;
        const double e = v * facteur - moyenne;
        sommeCarres += e * e;
    }
    const double ecartType = std::sqrt(sommeCarres / nombre);

    return {formatNumber(minimum * facteur, decimales), formatNumber(maximum * facteur, decimales),
            formatNumber(moyenne, decimales), formatNumber(ecartMax, decimales),
            formatNumber(ecartType, decimales)};
}

std::string formatNumber(double valeur, int decimales) {
    // No number to show (an angle that cannot be computed): an empty cell,
    // as for a series without statistics, never a text a spreadsheet would
    // take the whole column as text for.
    if (!std::isfinite(valeur)) return {};
    const double p = std::pow(10.0, decimales);
    const double r = std::round(valeur * p) / p;  // std::round: halves away from zero

    // Default notation, six significant digits, and always a "." whatever
    // locale the process was given.
    std::ostringstream flux;
    flux.imbue(std::locale::classic());
    flux << r;
    const std::string texte = flux.str();

    const std::vector<std::string> morceaux = split(texte, ".");
    if (morceaux.size() != 2) return texte + ",00";
    std::string fraction = morceaux[1];
    if (fraction.size() == 1) fraction += "0";
    return morceaux[0] + "," + fraction;
}

std::vector<std::string> split(const std::string& texte, const std::string& delimiteur) {
    if (delimiteur.empty()) return {texte};  // nothing to cut at; find("") would never advance
    std::vector<std::string> morceaux;
    std::string::size_type debut = 0;
    for (std::string::size_type trouve; (trouve = texte.find(delimiteur, debut)) != std::string::npos;) {
        morceaux.push_back(texte.substr(debut, trouve - debut));
        debut = trouve + delimiteur.size();
    }
    morceaux.push_back(texte.substr(debut));
    return morceaux;
}

}  // namespace revadivo
