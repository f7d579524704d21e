// Zeridori's command line: the picture, the corrections file and the
// resolution in any order; --dents without a file, a resolution that is no
// number above 0 (nor "fichier"), an unknown option, a repeated one and a
// second picture refused; "--" ends the options.

#include "arguments.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using revadivo::Arguments;
using revadivo::parseArguments;

namespace {

// Expected both when --dents is the last word and when its value is empty, whether written as
// "--dents=" or as a separate empty word.
const std::string sansFichier = "Option --dents sans nom de fichier : Zeridori [image] [--dents fichier]";

// One command line with what parsing it must give. An empty erreur means the line is accepted;
// otherwise image and corrections are not compared.
struct Cas {
    std::vector<std::string> arguments;
    std::string image, corrections, erreur;
};

}  // namespace

// Both spellings, "--dents file" and "--dents=file", must give the same result before or after the
// picture.
TEST(ParseArguments, PictureAndCorrectionsInEitherOrder) {
    // Without a picture the name falls back to "leaflet.jpg". In the row with "--" before a second
    // "--dents", the first "--dents" takes d.json and the second, coming after the end of options,
    // is the picture's name.
    const std::vector<Cas> cas = {
        {{}, "leaflet.jpg", "", ""},
        {{"a.jpg"}, "a.jpg", "", ""},
        {{"--dents", "d.json"}, "leaflet.jpg", "d.json", ""},
        {{"a.jpg", "--dents", "d.json"}, "a.jpg", "d.json", ""},
        {{"--dents", "d.json", "a.jpg"}, "a.jpg", "d.json", ""},
        {{"--dents=d e.json", "a.jpg"}, "a.jpg", "d e.json", ""},
        {{"--dents", "--dents"}, "leaflet.jpg", "--dents", ""},  // the word after --dents is its file
        {{"a.jpg", "--dents"}, "leaflet.jpg", "", sansFichier},
        {{"--dents=", "a.jpg"}, "leaflet.jpg", "", sansFichier},
        {{"--dents", ""}, "leaflet.jpg", "", sansFichier},
        {{"-"}, "-", "", ""},  // a file named "-": no option
        {{"--", "-x.jpg"}, "-x.jpg", "", ""},
        {{"--dents", "d.json", "--", "--dents"}, "--dents", "d.json", ""},
        {{"--", "--"}, "--", "", ""},  // after the end of options, "--" is a name too
    };
    for (const Cas& c : cas) {
        std::string trace;
        // Brackets keep word boundaries visible in a failure message: "--dents=d e.json" shows as
        // one word, and an empty argument as [].
        for (const auto& a : c.arguments) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Arguments a = parseArguments(c.arguments);
        EXPECT_EQ(a.erreur, c.erreur);
        // After a refusal only the message counts, so the "leaflet.jpg" in the refused rows is
        // never compared, even where the row gives a.jpg.
        if (!c.erreur.empty()) continue;
        EXPECT_EQ(a.nomImage, c.image);
        EXPECT_EQ(a.fichierCorrections, c.corrections);
    }
}

TEST(ParseArguments, ResolutionGivenOrFromTheFile) {
    struct CasResolution {
        std::vector<std::string> arguments;
        std::string image;
        // Stays 0 both without the option and with "fichier"; since a given 0 is refused, 0 can
        // only mean that no number was given.
        double dpi;
        // Set only by the word "fichier", which tells that case apart from an absent option, where
        // dpi is 0 as well.
        bool duFichier;
        std::string erreur;  ///< after the prefix "Option --resolution refusée : "
    };
    // The tail shared by all refusals of a value; the rows put before it either "valeur absente"
    // or the value in quotes.
    const std::string attendu = " ; attendu : un nombre de points par pouce supérieur à 0, ou fichier.";
    // Only plain decimal notation passes: "3e2" is refused although it could be read as 300, and
    // "Fichier" because case matters. The 400 nines are all digits but exceed the largest double,
    // about 1.8e308. "-300" is taken as the option's value, so it is refused as a bad resolution
    // and not as an unknown option.
    const std::vector<CasResolution> cas = {
        {{"a.jpg"}, "a.jpg", 0, false, ""},
        {{"a.jpg", "--resolution", "600"}, "a.jpg", 600, false, ""},
        {{"--resolution", "300", "a.jpg"}, "a.jpg", 300, false, ""},
        {{"--resolution=299.72", "a.jpg"}, "a.jpg", 299.72, false, ""},
        {{"a.jpg", "--resolution", "fichier", "--dents", "d.json"}, "a.jpg", 0, true, ""},
        {{"--dents=d.json", "--resolution=fichier"}, "leaflet.jpg", 0, true, ""},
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
        {{"--resolution", "6\n00"}, "", 0, false, "« 6\\n00 »" + attendu},  // one line whatever was given
    };
    for (const CasResolution& c : cas) {
        std::string trace;
        for (const auto& a : c.arguments) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Arguments a = parseArguments(c.arguments);
        EXPECT_EQ(a.erreur, c.erreur.empty() ? "" : "Option --resolution refusée : " + c.erreur);
        if (!c.erreur.empty()) continue;
        EXPECT_EQ(a.nomImage, c.image);
        // An exact comparison: the text "299.72" must parse to the same double as the literal
        // 299.72 in the table.
        EXPECT_EQ(a.resolution.dpi, c.dpi);
        EXPECT_EQ(a.resolution.duFichier, c.duFichier);
    }
}

// Every argument Zeridori does not know, a repeated option and a second
// picture end the reading with one line naming them, wherever they stand.
TEST(ParseArguments, RefusesWhatItDoesNotKnow) {
    // Ends the refusals of unknown options only; a repeated option is named without it, and an
    // extra picture gets its own ending.
    const std::string usage =
        " ; usage : Zeridori [image] [--dents fichier] [--resolution N|fichier] [--feuilles] [--detecteur etapes|contour]";
    const std::string inconnue = "Option inconnue : ";
    const std::string repetee = "Option répétée : ";
    const std::string enTrop = "Argument en trop : ";
    const std::string uneImage = " ; une seule image par analyse.";
    // Reading stops at the first fault, which settles rows with several. After "--resolutoin" the
    // word 600 is never reached as a second picture, and a second --resolution is called repeated
    // before its value "x" is looked at. After "--", "--resolution" becomes the picture, so 600 is
    // the extra word. Control characters are expected escaped, a newline as \n and byte 1 as \x01.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cas = {
        {{"m.jpg", "--resolutoin", "600"}, inconnue + "« --resolutoin »" + usage},
        {{"m.jpg", "-r", "600"}, inconnue + "« -r »" + usage},
        {{"m.jpg", "--RESOLUTION", "600"}, inconnue + "« --RESOLUTION »" + usage},
        {{"--resolutoin=600", "m.jpg"}, inconnue + "« --resolutoin=600 »" + usage},
        {{"-x", "m.jpg"}, inconnue + "« -x »" + usage},
        {{"m.jpg", "-x"}, inconnue + "« -x »" + usage},
        {{"--dentsx", "a.jpg"}, inconnue + "« --dentsx »" + usage},
        {{"--dents-", "a.jpg"}, inconnue + "« --dents- »" + usage},
        {{"---", "a.jpg"}, inconnue + "« --- »" + usage},
        {{"-\n", "a.jpg"}, inconnue + "« -\\n »" + usage},
        {{"-\x01\x7f", "a.jpg"}, inconnue + "« -\\x01\\x7F »" + usage},
        {{"--dents", "a.json", "--dents", "b.json"}, repetee + "--dents"},
        {{"--dents=a.json", "m.jpg", "--dents", "a.json"}, repetee + "--dents"},
        {{"--resolution", "600", "--resolution", "300", "a.jpg"}, repetee + "--resolution"},
        {{"--resolution", "fichier", "--resolution=fichier"}, repetee + "--resolution"},
        {{"--resolution", "600", "--resolution", "x"}, repetee + "--resolution"},
        {{"a.jpg", "b.jpg"}, enTrop + "« b.jpg »" + uneImage},
        {{"a.jpg", "--dents", "d.json", "600"}, enTrop + "« 600 »" + uneImage},
        {{"a.jpg", "--", "b.jpg"}, enTrop + "« b.jpg »" + uneImage},
        {{"a.jpg", "--", "-r"}, enTrop + "« -r »" + uneImage},
        {{"--", "--resolution", "600"}, enTrop + "« 600 »" + uneImage},
        {{"a.jpg", "-"}, enTrop + "« - »" + uneImage},
        {{"a.jpg", ""}, enTrop + "«  »" + uneImage},
        // The first fault is the one named.
        {{"-r", "a.jpg", "b.jpg"}, inconnue + "« -r »" + usage},
        {{"a.jpg", "b.jpg", "-r"}, enTrop + "« b.jpg »" + uneImage},
    };
    for (const auto& [arguments, erreur] : cas) {
        std::string trace;
        for (const auto& a : arguments) trace += "[" + a + "] ";
        SCOPED_TRACE(trace);
        const Arguments a = parseArguments(arguments);
        EXPECT_EQ(a.erreur, erreur);
        // Holds even for the row whose argument contains a real newline, so a refusal fills
        // exactly one console line.
        EXPECT_EQ(a.erreur.find('\n'), std::string::npos);
    }
    // The usage text must match the one inside the refusals, so changing the options means
    // changing both together. The substr drops the " ; usage : " separator, which belongs to the
    // refusal alone.
    EXPECT_EQ(revadivo::describeUsage(), usage.substr(std::string(" ; usage : ").size()));
}

// A refused argument ends the run before the picture is read: the line
// alone on the console, status 1, nothing written beside the picture.
TEST(ParseArguments, RefusedArgumentsEndTheRunAtOnce) {
    using namespace testsupport;
    // Each row needs at least two words, because the trace below reads arguments[1].
    const std::vector<std::vector<std::string>> cas = {
        {"leaflet.jpg", "--resolutoin", "600"},
        {"-r", "600", "leaflet.jpg"},
        {"leaflet.jpg", "--RESOLUTION", "600"},
        {"leaflet.jpg", "--resolution", "600", "--resolution=300"},
        {"leaflet.jpg", "autre.jpg"},
    };
    for (const auto& arguments : cas) {
        SCOPED_TRACE(arguments[1]);
        // Created inside the loop, so files left by one case cannot show up in the listing of the
        // next.
        DossierTemporaire dossier;
        // The picture is really there, so the refusal cannot be put down to a missing file.
        fs::copy_file(sampleLeaf(), dossier / "leaflet.jpg");
        const ResultatProcessus r = runZeridori(dossier.path(), arguments);
        EXPECT_EQ(r.exitCode, 1);
        // The expected line comes from the parser itself, so this checks that the program prints
        // that message unchanged and nothing more; its wording is checked by the tests above.
        EXPECT_EQ(r.sortie, parseArguments(arguments).erreur + "\n");
        EXPECT_EQ(r.erreurs, "");
        // The copied picture must be the only file left, which shows that the run stopped before
        // writing a result.
        EXPECT_EQ(listFiles(dossier.path()), std::vector<std::string>{"leaflet.jpg"});
    }
}
