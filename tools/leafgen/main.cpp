// leafgen: writes one synthetic leaflet scan (JPEG) and, on request, the
// true positions of its teeth tips and sinuses; with --feuilles, a scan of
// whole leaves and its truth (sheet_command.cpp).
// Exit status: 0 written, 1 a file could not be written, 2 bad command line.

#include "leaf_generator.h"
#include "sheet_command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

namespace {

// The defaults in parentheses are typed by hand: they repeat the initial values of
// ParametresFeuille and, for --quality, the 92 set in main, so a default changed there must be
// changed here too.
const char* const kUsage =
    "usage : leafgen --out <image.jpg> [--truth <verite.txt>] [options]\n"
    "  --width N            largeur en pixels (1600)\n"
    "  --height N           hauteur en pixels (1200)\n"
    "  --teeth N            dents principales (12)\n"
    "  --tooth-height X     hauteur des dents en pixels, 0 = marge entière (70)\n"
    "  --asymmetry X        -1..1, position de la pointe entre ses sinus (0.3)\n"
    "  --rounding X         0..1, arrondi des pointes et des sinus (0.15)\n"
    "  --subteeth N         sous-dents par dent (0)\n"
    "  --subtooth-height X  leur hauteur en pixels (0)\n"
    "  --level X            niveau moyen de la marge, fraction de la hauteur (0.6)\n"
    "  --tilt X             pente de la marge, dy/dx (0)\n"
    "  --wave X             amplitude de l'ondulation en pixels (0)\n"
    "  --noise X            texture et bruit, niveaux de gris (6)\n"
    "  --bottom             feuille en bas de l'image\n"
    "  --quality N          qualité JPEG 1..100 (92)\n"
    "  --seed N             graine (1)\n"
    "leafgen --feuilles --help : feuilles entières avec leur vérité\n";

// Returns the exit status as well as printing, so that main can leave with "return usage(...)" on
// any bad command line.
int usage(const std::string& message) {
    std::cerr << "leafgen : " << message << '\n' << kUsage;
    return 2;
}

// Reads a whole decimal number within [minimum, maximum]; on failure `valeur` keeps its previous
// value. The end pointer must reach the terminator, so "12px" is refused because reading stops at
// "p".
bool readInt(const std::string& texte, long minimum, long maximum, long& valeur) {
    // strtol would turn an empty text into 0 with `fin` already on the terminator, which the test
    // below would accept.
    if (texte.empty()) return false;
    char* fin = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    const long v = std::strtol(texte.c_str(), &fin, 10);
    if (errno != 0 || *fin != '\0' || v < minimum || v > maximum) return false;
    valeur = v;
    return true;
}

bool readDouble(const std::string& texte, double& valeur) {
    if (texte.empty()) return false;
    char* fin = nullptr;
    errno = 0;
    const double v = std::strtod(texte.c_str(), &fin);
    // strtod also reads "nan" and "inf", hence the finiteness test.
    if (errno != 0 || *fin != '\0' || !std::isfinite(v)) return false;
    valeur = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Searched before the options are parsed, so --feuilles may stand anywhere, and "--feuilles
    // --help" reaches the sheet command's own help instead of the one below.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--feuilles") return leafgen::runSheetCommand(argc, argv);
    leafgen::ParametresFeuille par;
    std::string sortie, verite;
    long qualite = 92;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (option == "--bottom") {
            par.feuilleEnBas = true;
            continue;
        }
        // From here on an option needs a value; one that stands alone must be handled above, like
        // --bottom.
        if (i + 1 >= argc) return usage("valeur manquante après " + option);
        // The next argument is taken whatever it looks like, so "--tilt -0.02" gives a negative
        // slope.
        const std::string valeur = argv[++i];
        long entier = 0;
        double reel = 0.0;
        bool ok = true;
        if (option == "--out") {
            sortie = valeur;
            ok = !valeur.empty();
        } else if (option == "--truth") {
            verite = valeur;
            ok = !valeur.empty();
        } else if (option == "--width" || option == "--height" || option == "--teeth" || option == "--subteeth") {
            // A coarse range that keeps the cast to int exact; the real limits are applied by
            // generateLeaf. A width of 50000 passes here and is refused there.
            ok = readInt(valeur, 0, 100000, entier);
            const int v = static_cast<int>(entier);
            if (option == "--width") par.largeur = v;
            else if (option == "--height") par.hauteur = v;
            else if (option == "--teeth") par.nombreDents = v;
            else par.sousDents = v;
        } else if (option == "--quality") {
            ok = readInt(valeur, 1, 100, qualite);
        } else if (option == "--seed") {
            ok = readInt(valeur, 0, std::numeric_limits<uint32_t>::max(), entier);
            par.graine = static_cast<uint32_t>(entier);
        } else if (option == "--tooth-height" || option == "--asymmetry" || option == "--rounding" ||
                   option == "--subtooth-height" || option == "--level" || option == "--tilt" ||
                   option == "--wave" || option == "--noise") {
            ok = readDouble(valeur, reel);
            if (option == "--tooth-height") par.hauteurDent = reel;
            else if (option == "--asymmetry") par.asymetrie = reel;
            else if (option == "--rounding") par.arrondi = reel;
            else if (option == "--subtooth-height") par.hauteurSousDent = reel;
            else if (option == "--level") par.niveauMarge = reel;
            else if (option == "--tilt") par.inclinaison = reel;
            else if (option == "--wave") par.ondulation = reel;
            else par.bruit = reel;
        } else {
            return usage("option inconnue : " + option);
        }
        // Shared by all the branches above: a field may have received 0 from a failed read, but
        // the program leaves before using it.
        if (!ok) return usage("valeur invalide pour " + option + " : " + valeur);
    }
    if (sortie.empty()) return usage("--out est obligatoire");

    const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(par);
    // Refused parameters count as a bad command line: status 2, with nothing written.
    if (!feuille.erreur.empty()) return usage(feuille.erreur);
    // The picture is written before the truth, so a failure on the truth can leave the JPEG on
    // disk.
    if (!leafgen::writeLeaf(feuille, sortie, static_cast<int>(qualite), verite)) {
        std::cerr << "leafgen : impossible d'écrire " << sortie << (verite.empty() ? "" : " ou " + verite) << '\n';
        return 1;
    }
    // Counts the tips in the truth, not the teeth requested: with --tooth-height 0 it prints 0
    // even though nombreDents is still 12.
    std::cout << sortie << " : " << par.largeur << "x" << par.hauteur << ", "
              << feuille.verite.pointes.size() << " dents" << std::endl;
    return 0;
}
