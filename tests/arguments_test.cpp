// Zeridori's command line: the picture, the corrections file and the
// resolution in any order, other arguments ignored, --dents without a file
// and a resolution that is no number above 0 (nor "fichier") refused.

#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using revadivo::Arguments;
using revadivo::parseArguments;

namespace {

const std::string sansFichier = "Option --dents sans nom de fichier : Zeridori [image] [--dents fichier]";

struct Cas {
    std::vector<std::string> arguments;
    std::string image, corrections, erreur;
};

}  // namespace

TEST(ParseArguments, PictureAndCorrectionsInEitherOrder) {
    const std::vector<Cas> cas = {
        {{}, "leaflet.jpg", "", ""},
        {{"a.jpg"}, "a.jpg", "", ""},
        {{"a.jpg", "b.jpg", "-x"}, "a.jpg", "", ""},  // further arguments ignored
        {{"--dents", "d.json"}, "leaflet.jpg", "d.json", ""},
        {{"a.jpg", "--dents", "d.json"}, "a.jpg", "d.json", ""},
        {{"--dents", "d.json", "a.jpg", "z"}, "a.jpg", "d.json", ""},
        {{"--dents=d e.json", "a.jpg"}, "a.jpg", "d e.json", ""},
        {{"--dents", "a.json", "--dents", "b.json"}, "leaflet.jpg", "a.json", ""},  // the first one counts
        {{"--dents", "--dents"}, "leaflet.jpg", "--dents", ""},  // the word after --dents is its file
        {{"a.jpg", "--dents"}, "leaflet.jpg", "", sansFichier},
        {{"--dents=", "a.jpg"}, "leaflet.jpg", "", sansFichier},
        {{"--dents", ""}, "leaflet.jpg", "", sansFichier},
        {{"--dentsx", "a.jpg"}, "--dentsx", "", ""},  // not the option: the picture, as any first word
    };
    for (const Cas& c : cas) {
        std::string trace;
        for (const auto& a : c.arguments) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Arguments a = parseArguments(c.arguments);
        EXPECT_EQ(a.erreur, c.erreur);
        if (!c.erreur.empty()) continue;
        EXPECT_EQ(a.nomImage, c.image);
        EXPECT_EQ(a.fichierCorrections, c.corrections);
    }
}

TEST(ParseArguments, ResolutionGivenOrFromTheFile) {
    struct CasResolution {
        std::vector<std::string> arguments;
        std::string image;
        double dpi;
        bool duFichier;
        std::string erreur;  ///< after the prefix "Option --resolution refusée : "
    };
    const std::string attendu = " ; attendu : un nombre de points par pouce supérieur à 0, ou fichier.";
    const std::vector<CasResolution> cas = {
        {{"a.jpg"}, "a.jpg", 0, false, ""},
        {{"a.jpg", "--resolution", "600"}, "a.jpg", 600, false, ""},
        {{"--resolution", "300", "a.jpg"}, "a.jpg", 300, false, ""},
        {{"--resolution=299.72", "a.jpg"}, "a.jpg", 299.72, false, ""},
        {{"a.jpg", "--resolution", "fichier", "--dents", "d.json"}, "a.jpg", 0, true, ""},
        {{"--dents=d.json", "--resolution=fichier"}, "leaflet.jpg", 0, true, ""},
        {{"--resolution", "600", "--resolution", "300", "a.jpg"}, "a.jpg", 600, false, ""},  // the first one counts
        {{"a.jpg", "--resolution"}, "", 0, false, "valeur absente" + attendu},
        {{"--resolution=", "a.jpg"}, "", 0, false, "valeur absente" + attendu},
        {{"--resolution", "0"}, "", 0, false, "« 0 »" + attendu},
        {{"--resolution", "-300"}, "", 0, false, "« -300 »" + attendu},
        {{"--resolution", "abc"}, "", 0, false, "« abc »" + attendu},
        {{"--resolution", "3e2"}, "", 0, false, "« 3e2 »" + attendu},
        {{"--resolution", "600dpi"}, "", 0, false, "« 600dpi »" + attendu},
        {{"--resolution", "1.2.3"}, "", 0, false, "« 1.2.3 »" + attendu},
        {{"--resolution", "inf"}, "", 0, false, "« inf »" + attendu},
        {{"--resolution", "Fichier"}, "", 0, false, "« Fichier »" + attendu},
        {{"--resolution", std::string(400, '9')}, "", 0, false, "« " + std::string(400, '9') + " »" + attendu},
        {{"--resolution", "fichier", "--resolution", "600"}, "leaflet.jpg", 0, true, ""},
        // An ignored second occurrence is still checked.
        {{"--resolution", "600", "--resolution", "x"}, "", 0, false, "« x »" + attendu},
    };
    for (const CasResolution& c : cas) {
        std::string trace;
        for (const auto& a : c.arguments) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Arguments a = parseArguments(c.arguments);
        EXPECT_EQ(a.erreur, c.erreur.empty() ? "" : "Option --resolution refusée : " + c.erreur);
        if (!c.erreur.empty()) continue;
        EXPECT_EQ(a.nomImage, c.image);
        EXPECT_EQ(a.resolution.dpi, c.dpi);
        EXPECT_EQ(a.resolution.duFichier, c.duFichier);
    }
}
