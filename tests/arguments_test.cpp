// Zeridori's command line: the picture and the corrections file in either
// order, other arguments ignored, --dents without a file refused.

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
