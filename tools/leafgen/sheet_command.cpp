/*
 * Turns the arguments of the whole-leaf mode into a ParametresPlanche, generates the sheet, writes
 * it and prints a one-line summary. Options are read from left to right; numbers go through two
 * strict parsers that leave their target alone on failure. Syntax and a few ranges are checked
 * while reading, the remaining limits by checkSheetParams once all options are known, since some
 * of them depend on each other. Bad options, refused parameters and a layout that does not fit end
 * through usage with status 2, a failed write with status 1.
 */
#include "sheet_command.h"

#include "whole_leaf_generator.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <set>
#include <sstream>
#include <string>

namespace leafgen {

namespace {

// The defaults in brackets are plain text. Quality 92 and the outlines are set in runSheetCommand,
// the others come from ParametresPlanche, so a changed default has to be changed here as well.
const char* const kUsageFeuilles =
    "usage : leafgen --feuilles --out <scan.jpg|scan.png> [--truth <verite.json>] [options]\n"
    "  --dpi X              résolution, écrite dans le fichier (600)\n"
    "  --leaves N           nombre de feuilles, 1..12 (3)\n"
    "  --kind G[,G...]      genres, pris tour à tour : plain, asymmetric, rounded, flat-serrate,\n"
    "                       low-teeth, doubly-serrate, crenate, lobed, noisy-edges, entire,\n"
    "                       varied, ou mixed (tiré au hasard) (plain)\n"
    "  --min-length X       longueur minimale des limbes en mm, >= 20 (20)\n"
    "  --max-length X       longueur maximale des limbes en mm, <= 150 (150)\n"
    "  --size LxH           taille de l'image en mm (choisie pour tout contenir)\n"
    "  --background F       clair, gris, sombre ou auto (auto)\n"
    "  --cut                une feuille coupée par le bord de l'image\n"
    "  --touching           deux feuilles qui se touchent\n"
    "  --no-label           sans étiquette\n"
    "  --no-ruler           sans règle\n"
    "  --no-petiole         sans pétioles\n"
    "  --colour-card        avec une charte de couleurs\n"
    "  --dust N             grains de poussière (12)\n"
    "  --noise X            texture et bruit, niveaux de gris, 0..40 (4)\n"
    "  --blur X             flou de l'optique, sigma en pixels, 0..1 (0.5)\n"
    "  --no-outline         vérité sans les contours des feuilles\n"
    "  --quality N          qualité JPEG 1..100 (92)\n"
    "  --seed N             graine (1)\n";

// Returns the exit status 2 itself, so that a caller can report and leave in one statement.
int usage(const std::string& message) {
    std::cerr << "leafgen : " << message << '\n' << kUsageFeuilles;
    return 2;
}

// Accepts a decimal integer within [minimum, maximum], bounds included. The end pointer must reach
// the terminator, so "12x" is refused, and errno is cleared first because strtol sets it on
// overflow but never resets it. On failure valeur keeps its former value.
bool readLong(const std::string& texte, long minimum, long maximum, long& valeur) {
    if (texte.empty()) return false;
    char* fin = nullptr;
    errno = 0;
    const long v = std::strtol(texte.c_str(), &fin, 10);
    if (errno != 0 || *fin != '\0' || v < minimum || v > maximum) return false;
    valeur = v;
    return true;
}

// Same contract as readLong, without bounds. strtod also understands "inf" and "nan", hence the
// isfinite test.
bool readReal(const std::string& texte, double& valeur) {
    if (texte.empty()) return false;
    char* fin = nullptr;
    errno = 0;
    const double v = std::strtod(texte.c_str(), &fin);
    if (errno != 0 || *fin != '\0' || !std::isfinite(v)) return false;
    valeur = v;
    return true;
}

}  // namespace

int runSheetCommand(int argc, char** argv) {
    ParametresPlanche par;
    std::string sortie, verite;
    long qualite = 92;
    bool contours = true;
    std::set<std::string> vues;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Skipped before the duplicate check, so the mode switch itself may appear more than once.
        if (option == "--feuilles") continue;
        if (option == "--help" || option == "-h") {
            std::cout << kUsageFeuilles;
            return 0;
        }
        // A repeated option is a mistake, not a wish for the last value.
        if (!vues.insert(option).second) return usage("option répétée : " + option);
        if (option == "--cut") { par.coupee = true; continue; }
        if (option == "--touching") { par.touchantes = true; continue; }
        if (option == "--no-label") { par.etiquette = false; continue; }
        if (option == "--no-ruler") { par.regle = false; continue; }
        if (option == "--no-petiole") { par.petioles = false; continue; }
        if (option == "--no-outline") { contours = false; continue; }
        if (option == "--colour-card") { par.carteCouleurs = true; continue; }
        // The flags have all been dealt with above; from here on an option consumes the next
        // argument.
        if (i + 1 >= argc) return usage("valeur manquante après " + option);
        const std::string valeur = argv[++i];
        long entier = 0;
        bool ok = true;
        if (option == "--out") {
            sortie = valeur;
            ok = !valeur.empty();
        } else if (option == "--truth") {
            verite = valeur;
            ok = !valeur.empty();
        } else if (option == "--dpi") {
            ok = readReal(valeur, par.dpi);
        } else if (option == "--leaves") {
            ok = readLong(valeur, 1, 12, entier);
            par.nombreFeuilles = static_cast<int>(entier);
        } else if (option == "--kind") {
            par.genres.clear();
            std::istringstream liste(valeur);
            // Splits at the commas: "plain,lobed" gives two kinds, taken in turn by the leaves. An
            // empty value gives none and is refused below.
            for (std::string g; std::getline(liste, g, ',');) par.genres.push_back(g);
            ok = !par.genres.empty();
        } else if (option == "--min-length") {
            ok = readReal(valeur, par.longueurMinMm);
        } else if (option == "--max-length") {
            ok = readReal(valeur, par.longueurMaxMm);
        } else if (option == "--size") {
            const size_t x = valeur.find('x');
            // "210x297" gives 210 and 297. The order of the tests matters: without an x, substr
            // must not be reached. Zero is refused here because a zero size means "choose it" to
            // the generator.
            ok = x != std::string::npos && readReal(valeur.substr(0, x), par.largeurMm) &&
                 readReal(valeur.substr(x + 1), par.hauteurMm) && par.largeurMm > 0.0 && par.hauteurMm > 0.0;
        } else if (option == "--background") {
            par.fond = valeur;
        } else if (option == "--dust") {
            ok = readLong(valeur, 0, 500, entier);
            par.poussieres = static_cast<int>(entier);
        } else if (option == "--noise") {
            ok = readReal(valeur, par.bruit);
        } else if (option == "--blur") {
            ok = readReal(valeur, par.flou);
        } else if (option == "--quality") {
            ok = readLong(valeur, 1, 100, qualite);
        } else if (option == "--seed") {
            ok = readLong(valeur, 0, std::numeric_limits<uint32_t>::max(), entier);
            par.graine = static_cast<uint32_t>(entier);
        } else {
            return usage("option inconnue : " + option);
        }
        // One exit for all value errors; fields already assigned from a bad value do not matter,
        // as nothing is generated.
        if (!ok) return usage("valeur invalide pour " + option + " : " + valeur);
    }
    if (sortie.empty()) return usage("--out est obligatoire");
    const std::string erreur = checkSheetParams(par);
    if (!erreur.empty()) return usage(erreur);
    const PlancheGeneree planche = generateSheet(par);
    // The parameters were valid, but the random layout found no room for everything.
    if (!planche.erreur.empty()) return usage(planche.erreur);
    if (!writeSheet(planche, sortie, static_cast<int>(qualite), verite, contours)) {
        std::cerr << "leafgen : impossible d'écrire " << sortie << (verite.empty() ? "" : " ou " + verite)
                  << " (extension .jpg, .jpeg ou .png)\n";
        return 1;
    }
    // Subsidiary teeth are left out of the printed count.
    int dents = 0;
    for (const VeriteFeuilleEntiere& f : planche.feuilles)
        for (const SaillieVraie& d : f.dents) dents += d.subsidiaire ? 0 : 1;
    std::cout << sortie << " : " << planche.image.cols << "x" << planche.image.rows << ", " << planche.dpi << " dpi, "
              << planche.feuilles.size() << " feuilles, " << dents << " dents primaires" << std::endl;
    return 0;
}

}  // namespace leafgen
