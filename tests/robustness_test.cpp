// Zeridori as a process on odd and hostile pictures, and on many random
// generated leaves: whatever the input, the run ends by itself with a defined
// status, its last line explains that status, no sanitizer speaks, a finished
// run leaves a well-formed results.csv, and two runs on the same input give
// the same output and the same files, byte for byte.
//
// Every run gets a time limit, so a hang fails the test instead of stalling
// the suite. Run under the sanitizer build, ASan and UBSan reports are caught
// from standard error (they end the process with status 1, which alone would
// look like a defined status).
//
// CRENALYSE_ROBUSTNESS_LEAVES sets how many random leaves are run (default
// 200); a compile definition of the same name sets the default.

#include "contract.h"
#include "leaf_generator.h"
#include "measurement.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>

#ifdef CRENALYSE_HAVE_LIBJPEG
#include <jpeglib.h>
#endif

#ifndef CRENALYSE_ROBUSTNESS_LEAVES
#define CRENALYSE_ROBUSTNESS_LEAVES 200
#endif

using namespace testsupport;

namespace {

// ---------------------------------------------------------------------------
// What a run may end with.

/// The contract's last lines that a picture may cause, with their status; a
/// fault of the machine or of the program is no answer to an odd picture.
bool isKnownFatalLine(const std::string& ligne, int statut) {
    for (const revadivo::contrat::LigneFinale* f : revadivo::contrat::lignesFinales)
        if (f->parLImage && f->statut == statut && revadivo::contrat::matches(*f, ligne)) return true;
    return false;
}

std::vector<std::string> splitCells(const std::string& ligne) {
    std::vector<std::string> cellules;
    size_t debut = 0;
    for (;;) {
        const size_t p = ligne.find(';', debut);
        cellules.push_back(ligne.substr(debut, p == std::string::npos ? std::string::npos : p - debut));
        if (p == std::string::npos) break;
        debut = p + 1;
    }
    return cellules;
}

bool isNumberText(const std::string& t) {
    // Two decimals after a comma, or what the default notation leaves of a
    // large or small number; a value that is no number is an empty cell.
    static const std::regex nombre("-?(?:[0-9]+,[0-9]{2,}|[0-9]+,[0-9]+e[+-][0-9]+|[0-9]+e[+-][0-9]+,00)");
    return std::regex_match(t, nombre);
}

/// Checks the layout of a results table; returns the problems found. Sets
/// `lignesDents` to the number of tooth lines and `lignesSansSinus` to the
/// number of tooth lines whose sinus cells are empty.
std::vector<std::string> checkResultsTable(const std::string& texte, int& lignesDents, int& lignesSansSinus) {
    std::vector<std::string> problemes;
    lignesDents = 0;
    lignesSansSinus = 0;
    if (texte.find('.') != std::string::npos) problemes.push_back("results.csv holds a '.'");
    if (texte.size() < 2 || texte.compare(texte.size() - 2, 2, "\r\n") != 0)
        problemes.push_back("results.csv does not end with CRLF");
    std::vector<std::string> lignes;
    size_t debut = 0;
    while (debut < texte.size()) {
        const size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) {
            lignes.push_back(texte.substr(debut));
            break;
        }
        if (fin == debut || texte[fin - 1] != '\r') {
            problemes.push_back("a line of results.csv does not end with CRLF");
            return problemes;
        }
        lignes.push_back(texte.substr(debut, fin - 1 - debut));
        debut = fin + 1;
    }
    if (lignes.size() < 8) {
        problemes.push_back("results.csv has " + std::to_string(lignes.size()) + " lines");
        return problemes;
    }

    auto verifierCellules = [&](const std::string& ligne, const std::string& quoi) {
        const auto c = splitCells(ligne);
        // Eleven cells, and the ";" after the last one.
        if (c.size() != 12 || !c.back().empty()) {
            problemes.push_back(quoi + " has not eleven cells ended by ';': " + ligne);
            return std::vector<std::string>{};
        }
        return c;
    };

    verifierCellules(lignes[0], "header");
    if (lignes[0].rfind("Dent;\"largeur dents (mm)\";", 0) != 0) problemes.push_back("unexpected header");

    size_t i = 1;
    for (; i < lignes.size() && !lignes[i].empty(); ++i) {
        const auto c = verifierCellules(lignes[i], "tooth line " + std::to_string(i));
        if (c.empty()) continue;
        ++lignesDents;
        if (c[0] != std::to_string(lignesDents)) problemes.push_back("tooth line numbered " + c[0]);
        const bool sansSinus = c[3].empty();
        if (sansSinus) ++lignesSansSinus;
        for (int col = 1; col <= 10; ++col) {
            // An empty cell: the sinus columns of a line without sinus, or
            // a value that could not be computed (an apical angle, a
            // ratio), but never the tooth's width.
            if (col > 1 && c[col].empty()) continue;
            if (!isNumberText(c[col]))
                problemes.push_back("tooth line " + c[0] + " column " + std::to_string(col) + ": '" + c[col] + "'");
        }
    }
    if (i + 7 != lignes.size()) {
        problemes.push_back("results.csv: " + std::to_string(lignes.size() - i) +
                            " lines after the tooth lines, 7 expected");
        return problemes;
    }
    const char* const libelles[] = {"Minimum", "Maximum", "Moyenne", "Ecart max à la moyenne", "Ecart-type"};
    std::vector<std::vector<std::string>> statistiques;
    for (int s = 0; s < 5; ++s) {
        const auto c = verifierCellules(lignes[i + 1 + s], libelles[s]);
        if (c.empty()) return problemes;
        if (c[0] != libelles[s]) problemes.push_back(std::string("statistics line labelled ") + c[0]);
        statistiques.push_back(c);
    }
    // A column's five figures, or five empty cells for a series without any
    // value.
    for (int col = 1; col <= 10; ++col) {
        const bool vide = statistiques[0][col].empty();
        for (const auto& c : statistiques)
            if (vide ? !c[col].empty() : !isNumberText(c[col]))
                problemes.push_back(c[0] + " column " + std::to_string(col) + ": '" + c[col] + "'");
    }
    const std::string& derniere = lignes[i + 6];
    const std::string libelle = "Profondeur max :;";
    if (derniere.rfind(libelle, 0) != 0 || !isNumberText(derniere.substr(libelle.size())))
        problemes.push_back("last line: " + derniere);
    return problemes;
}

/// What the console says about the measured teeth.
struct BilanConsole {
    bool margeAnalysee = false;  ///< the three summary lines of margin analysis were printed
    int dents = 0, sinus = 0, commenceParSinus = 0;
    int lignesDelta = 0;  ///< one per tooth whose apical angle is sought
    int lignesI = 0;
};

BilanConsole readConsole(const std::vector<std::string>& lignes) {
    BilanConsole b;
    int resume = 0;
    for (const std::string& l : lignes) {
        if (l.rfind("commence par sinus : ", 0) == 0) {
            b.commenceParSinus = std::atoi(l.c_str() + 21);
            ++resume;
        } else if (l.rfind("sinuses found : ", 0) == 0) {
            b.sinus = std::atoi(l.c_str() + 16);
            ++resume;
        } else if (l.rfind("teeth found : ", 0) == 0) {
            b.dents = std::atoi(l.c_str() + 14);
            ++resume;
        } else if (l.rfind("deltaG", 0) == 0 ||
                   l == "impossible de déterminer l'angle apical : point absent de la marge !") {
            ++b.lignesDelta;
        } else if (l.rfind("i=", 0) == 0) {
            ++b.lignesI;
        }
    }
    b.margeAnalysee = resume == 3;
    return b;
}

/// The measured teeth and sinuses that lists of the counts margin analysis
/// printed give: the teeth with a sinus on each side, and the sinus of each
/// step between two neighbouring teeth.
void expectedMeasures(const BilanConsole& b, int& dentsMesurees, int& sinusMesures) {
    const int decalage = b.commenceParSinus;
    const revadivo::ListeIndices dents(static_cast<size_t>(std::max(b.dents, 0)));
    const revadivo::ListeIndices sinus(static_cast<size_t>(std::max(b.sinus, 0)));
    dentsMesurees = static_cast<int>(revadivo::measuredTeeth(dents, sinus, decalage).size());
    sinusMesures = 0;
    for (int i = 0; i + 1 < b.dents; ++i)
        if (i < b.sinus - decalage) ++sinusMesures;
}

using Fichiers = std::map<std::string, std::string>;

Fichiers readFolder(const fs::path& dossier) {
    Fichiers f;
    for (const std::string& nom : listFiles(dossier)) f[nom] = readFile(dossier / nom);
    return f;
}

/// Every check of one run in a fresh folder holding only the input.
/// Returns the problems found, empty when the run is sound.
std::vector<std::string> checkRun(const ResultatProcessus& r, const fs::path& dossier, const std::string& nomEntree) {
    std::vector<std::string> problemes;
    if (r.horsDelai) problemes.push_back("no end within the time limit (hang?)");
    if (r.signal != 0) problemes.push_back("ended by signal " + std::to_string(r.signal));
    if (r.erreurs.find("Sanitizer") != std::string::npos || r.erreurs.find("runtime error") != std::string::npos)
        problemes.push_back("sanitizer report:\n" + r.erreurs);
    if (r.erreurs.find("terminate called") != std::string::npos) problemes.push_back("uncaught exception");
    if (!problemes.empty()) return problemes;
    if (r.exitCode != 0 && r.exitCode != 1 && r.exitCode != 255) {
        problemes.push_back("status " + std::to_string(r.exitCode));
        return problemes;
    }

    const auto lignes = r.lignes();
    if (r.sortie.empty() || r.sortie.back() != '\n') problemes.push_back("output does not end with a line end");
    if (lignes.empty() || lignes[0] != "opencv version : 4.6") {
        problemes.push_back("missing version line");
        return problemes;
    }
    const std::string& derniere = lignes.back();
    const bool tableau = fs::exists(dossier / "results.csv");

    if (r.exitCode == 255) {
        const std::string refus = revadivo::contrat::imageRefusee.texte + nomEntree + " ";
        if (derniere != revadivo::contrat::imageIllisible.texte + nomEntree && derniere.rfind(refus, 0) != 0)
            problemes.push_back("status 255 after: " + derniere);
        if (listFiles(dossier) != std::vector<std::string>{nomEntree})
            problemes.push_back("files written by a run that could not read its picture");
        return problemes;
    }
    if (r.exitCode == 1 || !tableau) {
        if (!isKnownFatalLine(derniere, r.exitCode))
            problemes.push_back("status " + std::to_string(r.exitCode) + " after unexplained last line: " + derniere);
        if (tableau) problemes.push_back("results.csv written by a run that failed");
        return problemes;
    }

    // A complete run.
    int lignesDents = 0, lignesSansSinus = 0;
    for (const auto& p : checkResultsTable(readFile(dossier / "results.csv"), lignesDents, lignesSansSinus))
        problemes.push_back(p);
    const BilanConsole b = readConsole(lignes);
    if (!b.margeAnalysee) {
        problemes.push_back("complete run without the summary of margin analysis");
        return problemes;
    }
    int dentsMesurees = 0, sinusMesures = 0;
    expectedMeasures(b, dentsMesurees, sinusMesures);
    if (b.lignesDelta != lignesDents)
        problemes.push_back(std::to_string(b.lignesDelta) + " teeth measured on the console, " +
                            std::to_string(lignesDents) + " tooth lines in results.csv");
    if (dentsMesurees != lignesDents)
        problemes.push_back(std::to_string(b.dents) + " teeth and " + std::to_string(b.sinus) +
                            " sinuses (sinus first: " + std::to_string(b.commenceParSinus) + ") give " +
                            std::to_string(dentsMesurees) + " measured teeth, results.csv has " +
                            std::to_string(lignesDents));
    if (b.lignesI != std::max(0, b.dents - 1))
        problemes.push_back(std::to_string(b.lignesI) + " 'i=' lines for " + std::to_string(b.dents) + " teeth");
    // Where a tooth line has no sinus, fewer sinuses than teeth were measured.
    const int sansSinusAttendues = std::max(0, dentsMesurees - sinusMesures);
    if (lignesSansSinus != sansSinusAttendues)
        problemes.push_back(std::to_string(lignesSansSinus) + " tooth lines without a sinus, " +
                            std::to_string(sansSinusAttendues) + " expected");
    return problemes;
}

int delaiParRun() {
    // Generous: a hang, not a slow machine, is what this limit is for.
    return 300;
}

std::string joined(const std::vector<std::string>& problemes) {
    std::string s;
    for (const auto& p : problemes) s += "  - " + p + "\n";
    return s;
}

/// Runs Zeridori twice on `octets` written as `nomEntree`, each time in a
/// fresh folder, checks each run and that both give the same output and the
/// same files. Returns the problems found, and the first run in `premier`.
std::vector<std::string> runTwiceAndCheck(const std::string& octets, const std::string& nomEntree,
                                          ResultatProcessus* premier = nullptr) {
    std::vector<std::string> problemes;
    std::vector<std::string> arguments;
    if (nomEntree != "leaflet.jpg") arguments.push_back(nomEntree);
    ResultatProcessus runs[2];
    Fichiers fichiers[2];
    for (int k = 0; k < 2; ++k) {
        DossierTemporaire dossier;
        {
            std::ofstream out(dossier / nomEntree, std::ios::binary);
            out << octets;
        }
        runs[k] = runZeridori(dossier.path(), arguments, delaiParRun());
        for (const auto& p : checkRun(runs[k], dossier.path(), nomEntree))
            problemes.push_back("run " + std::to_string(k + 1) + ": " + p);
        fichiers[k] = readFolder(dossier.path());
    }
    if (premier) *premier = runs[0];
    if (runs[0].exitCode != runs[1].exitCode) problemes.push_back("the two runs end with different statuses");
    if (runs[0].sortie != runs[1].sortie) problemes.push_back("the two runs print different outputs");
    for (const auto& [nom, contenu] : fichiers[0]) {
        const auto autre = fichiers[1].find(nom);
        if (autre == fichiers[1].end())
            problemes.push_back(nom + " written by the first run only");
        else if (autre->second != contenu)
            problemes.push_back(nom + " differs between the two runs");
    }
    for (const auto& [nom, contenu] : fichiers[1])
        if (!fichiers[0].count(nom)) problemes.push_back(nom + " written by the second run only");
    if (!problemes.empty()) problemes.push_back("output of the first run:\n" + runs[0].sortie);
    return problemes;
}

// ---------------------------------------------------------------------------
// The corpus.

std::string encode(const cv::Mat& image, const std::string& extension, const std::vector<int>& parametres = {}) {
    std::vector<uchar> octets;
    if (!cv::imencode(extension, image, octets, parametres)) return {};
    return std::string(octets.begin(), octets.end());
}

std::string jpeg(const cv::Mat& image) { return encode(image, ".jpg"); }

leafgen::ParametresFeuille baseLeaf() {
    leafgen::ParametresFeuille p;
    p.largeur = 640;
    p.hauteur = 480;
    p.nombreDents = 6;
    p.hauteurDent = 60.0;
    p.niveauMarge = 0.6;
    p.graine = 11;
    return p;
}

cv::Mat leaf(const leafgen::ParametresFeuille& p) {
    const leafgen::FeuilleGeneree f = leafgen::generateLeaf(p);
    if (f.image.empty()) throw std::runtime_error("leaf refused: " + f.erreur);
    return f.image;
}

cv::Mat leafWith(const std::function<void(leafgen::ParametresFeuille&)>& changer) {
    leafgen::ParametresFeuille p = baseLeaf();
    changer(p);
    return leaf(p);
}

cv::Mat resizedLeaf(int largeur, int hauteur) {
    cv::Mat petite;
    cv::resize(leaf(baseLeaf()), petite, cv::Size(largeur, hauteur), 0, 0, cv::INTER_AREA);
    return petite;
}

std::string randomBytes(size_t n, uint32_t graine, const std::string& debut = "") {
    std::mt19937 alea(graine);
    std::string s = debut;
    while (s.size() < n) s += static_cast<char>(alea());
    return s;
}

#ifdef CRENALYSE_HAVE_LIBJPEG
/// An Adobe-style CMYK JPEG, as some scanners and layout programs write
/// them; the image library cannot write one itself.
std::string cmykJpeg(const cv::Mat& bgr) {
    jpeg_compress_struct info;
    jpeg_error_mgr erreurs;
    info.err = jpeg_std_error(&erreurs);
    jpeg_create_compress(&info);
    unsigned char* memoire = nullptr;
    unsigned long taille = 0;
    jpeg_mem_dest(&info, &memoire, &taille);
    info.image_width = static_cast<JDIMENSION>(bgr.cols);
    info.image_height = static_cast<JDIMENSION>(bgr.rows);
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.write_Adobe_marker = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> ligne(static_cast<size_t>(bgr.cols) * 4);
    while (info.next_scanline < info.image_height) {
        const cv::Vec3b* px = bgr.ptr<cv::Vec3b>(static_cast<int>(info.next_scanline));
        for (int x = 0; x < bgr.cols; ++x) {
            // Adobe CMYK is stored inverted: 255 means no ink.
            const int b = px[x][0], g = px[x][1], r = px[x][2];
            const int k = 255 - std::max({r, g, b});
            const int d = 255 - k;
            const int c = d ? 255 * (d - r) / d : 0, m = d ? 255 * (d - g) / d : 0, j = d ? 255 * (d - b) / d : 0;
            ligne[4 * x + 0] = static_cast<unsigned char>(255 - c);
            ligne[4 * x + 1] = static_cast<unsigned char>(255 - m);
            ligne[4 * x + 2] = static_cast<unsigned char>(255 - j);
            ligne[4 * x + 3] = static_cast<unsigned char>(255 - k);
        }
        JSAMPROW rangee = ligne.data();
        jpeg_write_scanlines(&info, &rangee, 1);
    }
    jpeg_finish_compress(&info);
    std::string s(reinterpret_cast<char*>(memoire), taille);
    jpeg_destroy_compress(&info);
    std::free(memoire);
    return s;
}
#endif

struct CasBizarre {
    const char* nom;
    const char* fichier;  ///< input name; "leaflet.jpg" runs without argument
    std::function<std::string()> octets;  ///< empty result: case not available here
};

const std::vector<CasBizarre>& corpus() {
    static const std::vector<CasBizarre> cas = {
        {"EmptyFile", "leaflet.jpg", [] { return std::string(); }},
        {"RandomBytes", "leaflet.jpg", [] { return randomBytes(20000, 1); }},
        {"JpegHeaderThenRandomBytes", "leaflet.jpg",
         [] { return randomBytes(20000, 2, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)); }},
        {"TruncatedJpeg", "leaflet.jpg",
         [] {
             const std::string j = jpeg(leaf(baseLeaf()));
             return j.substr(0, j.size() * 2 / 5);
         }},
        {"PngNamedJpg", "leaflet.jpg", [] { return encode(leaf(baseLeaf()), ".png"); }},
        {"BmpNamedJpg", "leaflet.jpg", [] { return encode(leaf(baseLeaf()), ".bmp"); }},
        {"TiffNamedJpg", "leaflet.jpg", [] { return encode(leaf(baseLeaf()), ".tiff"); }},
        {"PngWithAlpha", "scan.png",
         [] {
             cv::Mat bgra;
             cv::cvtColor(leaf(baseLeaf()), bgra, cv::COLOR_BGR2BGRA);
             return encode(bgra, ".png");
         }},
        {"SixteenBitPng", "scan.png",
         [] {
             cv::Mat seize;
             leaf(baseLeaf()).convertTo(seize, CV_16UC3, 257.0);
             return encode(seize, ".png");
         }},
        {"ProgressiveJpeg", "leaflet.jpg",
         [] { return encode(leaf(baseLeaf()), ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}); }},
        {"GrayJpeg", "leaflet.jpg",
         [] {
             cv::Mat gris;
             cv::cvtColor(leaf(baseLeaf()), gris, cv::COLOR_BGR2GRAY);
             return jpeg(gris);
         }},
        {"CmykJpeg", "leaflet.jpg",
         [] {
#ifdef CRENALYSE_HAVE_LIBJPEG
             return cmykJpeg(leaf(baseLeaf()));
#else
             return std::string();
#endif
         }},
        {"OnePixel", "leaflet.jpg", [] { return jpeg(resizedLeaf(1, 1)); }},
        {"TenByTen", "leaflet.jpg", [] { return jpeg(resizedLeaf(10, 10)); }},
        {"ElevenByEleven", "leaflet.jpg", [] { return jpeg(resizedLeaf(11, 11)); }},
        {"OneColumn5000Rows", "leaflet.jpg", [] { return jpeg(resizedLeaf(1, 5000)); }},
        {"OneRow5000Columns", "leaflet.jpg", [] { return jpeg(resizedLeaf(5000, 1)); }},
        {"AllBlack", "leaflet.jpg", [] { return jpeg(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 0))); }},
        {"AllWhite", "leaflet.jpg", [] { return jpeg(cv::Mat(480, 640, CV_8UC3, cv::Scalar(255, 255, 255))); }},
        {"PureNoise", "leaflet.jpg",
         [] {
             cv::Mat bruit(480, 640, CV_8UC3);
             cv::RNG alea(3);
             alea.fill(bruit, cv::RNG::UNIFORM, 0, 256);
             return jpeg(bruit);
         }},
        {"HorizontalStripes", "leaflet.jpg",
         [] {
             // Bands of 200 rows: each bright band is large enough to be
             // taken for the leaf, with a straight margin.
             cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 10, 10));
             for (int y = 0; y < 480; ++y)
                 if ((y / 200) % 2 == 0) image.row(y).setTo(cv::Scalar(60, 170, 70));
             return jpeg(image);
         }},
        {"VerticalStripes", "leaflet.jpg",
         [] {
             cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 10, 10));
             for (int x = 0; x < 640; ++x)
                 if ((x / 16) % 2 == 0) image.col(x).setTo(cv::Scalar(60, 170, 70));
             return jpeg(image);
         }},
        {"Checkerboard", "leaflet.jpg",
         [] {
             // Squares touching at their corners join into one 8-connected
             // region with a jagged outline.
             cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 10, 10));
             for (int y = 0; y < 480; ++y)
                 for (int x = 0; x < 640; ++x)
                     if ((x / 80 + y / 80) % 2 == 0) image.at<cv::Vec3b>(y, x) = cv::Vec3b(60, 170, 70);
             return jpeg(image);
         }},
        {"FineCheckerboard", "leaflet.jpg",
         [] {
             cv::Mat image(480, 640, CV_8UC3, cv::Scalar(10, 10, 10));
             for (int y = 0; y < 480; ++y)
                 for (int x = 0; x < 640; ++x)
                     if ((x / 3 + y / 3) % 2 == 0) image.at<cv::Vec3b>(y, x) = cv::Vec3b(60, 170, 70);
             return jpeg(image);
         }},
        {"LeafFillsThePicture", "leaflet.jpg",
         [] {
             // Kept small: on leaf texture alone the segmentation's graph
             // cut takes time that grows much faster than the picture (about
             // 2 minutes at 640 x 700 pixels). The outline still just
             // encloses more than 100000 px.
             leafgen::ParametresFeuille p = baseLeaf();
             p.largeur = 400;
             p.hauteur = 800;
             p.niveauMarge = 0.9;
             return jpeg(leaf(p)(cv::Rect(0, 0, 400, 256)).clone());
         }},
        {"LeafOnTheLeftOnly", "leaflet.jpg",
         [] {
             cv::Mat tournee;
             cv::rotate(leafWith([](auto& p) {
                            p.largeur = 480;
                            p.hauteur = 640;
                            p.niveauMarge = 0.55;
                        }),
                        tournee, cv::ROTATE_90_COUNTERCLOCKWISE);
             return jpeg(tournee);
         }},
        {"LeafAtTheBottom", "leaflet.jpg", [] { return jpeg(leafWith([](auto& p) { p.feuilleEnBas = true; })); }},
        {"TwoLeaves", "leaflet.jpg",
         [] {
             // One leaf from the top, another from the bottom, each large
             // enough to be taken for the leaf.
             const cv::Mat a = leafWith([](auto& p) { p.niveauMarge = 0.42; });
             cv::Mat b = leafWith([](auto& p) {
                 p.niveauMarge = 0.42;
                 p.graine = 12;
                 p.nombreDents = 9;
             });
             cv::rotate(b, b, cv::ROTATE_180);
             cv::Mat image;
             cv::vconcat(a(cv::Rect(0, 0, 640, 240)), b(cv::Rect(0, 240, 640, 240)), image);
             return jpeg(image);
         }},
        {"LeafWithAHole", "leaflet.jpg",
         [] {
             cv::Mat image = leaf(baseLeaf());
             cv::circle(image, cv::Point(320, 130), 45, cv::Scalar(5, 5, 5), cv::FILLED);
             return jpeg(image);
         }},
        {"DiagonalMargin", "leaflet.jpg",
         [] {
             const cv::Mat carre = leafWith([](auto& p) {
                 p.largeur = 900;
                 p.hauteur = 900;
                 p.nombreDents = 10;
                 p.niveauMarge = 0.5;
             });
             const cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(450, 450), 37.0, 1.0);
             cv::Mat tournee;
             cv::warpAffine(carre, tournee, rotation, carre.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
             return jpeg(tournee(cv::Rect(130, 210, 640, 480)).clone());
         }},
        {"MarginTouchesTheBottomEdge", "leaflet.jpg",
         [] {
             leafgen::ParametresFeuille p = baseLeaf();
             p.niveauMarge = 0.8;
             p.hauteurDent = 70.0;
             const leafgen::FeuilleGeneree f = leafgen::generateLeaf(p);
             int bas = 0;
             for (const cv::Point& t : f.verite.pointes) bas = std::max(bas, t.y);
             // The tips run off the bottom row.
             return jpeg(f.image(cv::Rect(0, 0, p.largeur, bas - 8)).clone());
         }},
        {"TeethAFewPixelsHigh", "leaflet.jpg", [] {
             return jpeg(leafWith([](auto& p) {
                 p.nombreDents = 20;
                 p.hauteurDent = 3.0;
             }));
         }},
        {"OneTooth", "leaflet.jpg", [] {
             return jpeg(leafWith([](auto& p) {
                 p.nombreDents = 1;
                 p.hauteurDent = 90.0;
             }));
         }},
        {"TwoTeeth", "leaflet.jpg", [] {
             return jpeg(leafWith([](auto& p) {
                 p.nombreDents = 2;
                 p.hauteurDent = 90.0;
             }));
         }},
        {"SmoothLeaf", "leaflet.jpg", [] { return jpeg(leafWith([](auto& p) { p.hauteurDent = 0.0; })); }},
        {"DoublySerrate", "leaflet.jpg", [] {
             return jpeg(leafWith([](auto& p) {
                 p.sousDents = 3;
                 p.hauteurSousDent = 12.0;
             }));
         }},
    };
    return cas;
}

class Corpus : public ::testing::TestWithParam<size_t> {};

TEST_P(Corpus, RunEndsWithADefinedStatusExplainedByItsLastLineAndRepeatsExactly) {
    const CasBizarre& c = corpus()[GetParam()];
    const std::string octets = c.octets();
    if (octets.empty() && std::string(c.nom) != "EmptyFile")
        GTEST_SKIP() << c.nom << ": this build cannot write that picture (no libjpeg headers)";
    ResultatProcessus r;
    const auto problemes = runTwiceAndCheck(octets, c.fichier, &r);
    EXPECT_TRUE(problemes.empty()) << c.nom << ":\n" << joined(problemes);
    const auto lignes = r.lignes();
    std::cout << c.nom << ": status " << r.exitCode << ", last line: " << (lignes.empty() ? "" : lignes.back())
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(OddPictures, Corpus, ::testing::Range<size_t>(0, corpus().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return corpus()[info.param].nom; });

// Known outcomes of a few corpus pictures, so the checks above cannot pass
// vacuously: undecodable inputs stop at once, uniform pictures stop in
// segmentation, a plain toothed leaf is measured.
TEST(CorpusOutcome, UnreadableUniformAndToothedPicturesEndAsExpected) {
    const struct {
        const char* nom;
        int statut;
        const char* derniere;  ///< nullptr: a complete run with teeth
    } attendus[] = {
        {"EmptyFile", 255, "Cannot read the image: leaflet.jpg"},
        {"RandomBytes", 255, "Cannot read the image: leaflet.jpg"},
        {"TruncatedJpeg", 255, "Image refusée : leaflet.jpg est incomplète (fichier tronqué)."},
        {"AllBlack", 1, "Aucune feuille ne se distingue du fond de l'image."},
        {"AllWhite", 1, "Aucune feuille ne se distingue du fond de l'image."},
        {"TenByTen", 1, nullptr},
        {"BmpNamedJpg", 0, nullptr},
    };
    for (const auto& a : attendus) {
        const auto it = std::find_if(corpus().begin(), corpus().end(),
                                     [&](const CasBizarre& c) { return std::string(c.nom) == a.nom; });
        ASSERT_NE(it, corpus().end()) << a.nom;
        DossierTemporaire dossier;
        {
            std::ofstream out(dossier / it->fichier, std::ios::binary);
            out << it->octets();
        }
        const ResultatProcessus r = runZeridori(dossier.path(), {}, delaiParRun());
        EXPECT_EQ(r.exitCode, a.statut) << a.nom << "\n" << r.sortie;
        if (a.derniere) {
            ASSERT_FALSE(r.lignes().empty());
            EXPECT_EQ(r.lignes().back(), a.derniere) << a.nom;
        } else if (a.statut == 0) {
            const BilanConsole b = readConsole(r.lignes());
            EXPECT_GE(b.dents, 3) << a.nom << "\n" << r.sortie;
            EXPECT_GE(b.lignesDelta, 2) << a.nom;
        } else {
            EXPECT_FALSE(fs::exists(dossier / "results.csv"));
        }
    }
}

// The table checker itself: a sound table passes, each kind of damage is
// caught.
TEST(ResultsTableChecker, AcceptsASoundTableAndCatchesDamage) {
    const std::string entete =
        "Dent;\"largeur dents (mm)\";\"b\";\"c\";\"d\";\"e\";\"f\";\"g\";\"h\";\"i\";\"j\";\r\n";
    // Column 8 has no value (every apical angle failed): no figures.
    const std::string stats = "Minimum;1,00;2,00;3,00;4,00;5,00;6,00;7,00;;9,00;1e+07,00;\r\n"
                              "Maximum;1,00;2,00;3,00;4,00;5,00;6,00;7,00;;9,00;0,00;\r\n"
                              "Moyenne;1,00;2,00;3,00;4,00;5,00;6,00;7,00;;9,00;10,00;\r\n"
                              "Ecart max à la moyenne;1,00;2,00;3,00;4,00;5,00;6,00;7,00;;9,00;0,00;\r\n"
                              "Ecart-type;1,00;2,00;3,00;4,00;5,00;6,00;7,00;;9,00;5,72958e+08;\r\n";
    const std::string dents = "1;2,12;1,00;2,00;0,50;50,00;90,00;80,00;;12,50;100,00;\r\n"
                              "2;2,12;1,00;;;50,00;;;;12,50;100,00;\r\n";
    const std::string fin = "Profondeur max :;0,00\r\n";
    int n = 0, sansSinus = 0;
    EXPECT_TRUE(checkResultsTable(entete + dents + "\r\n" + stats + fin, n, sansSinus).empty());
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sansSinus, 1);
    EXPECT_TRUE(checkResultsTable(entete + "\r\n" + stats + fin, n, sansSinus).empty());
    EXPECT_EQ(n, 0);

    const std::string casses[] = {
        entete + dents + "\r\n" + stats + "Profondeur max :;0.00\r\n",                   // decimal point
        entete + dents + "\r\n" + stats + "Profondeur max :;0,00\n",                     // bare LF
        entete + dents + "\r\n" + stats + "Profondeur max :;0,00",                       // no end of line
        entete + "1;2,12;1,00;2,00;0,50;50,00;90,00;80,00;12,50;100,00;\r\n\r\n" + stats + fin,  // ten cells
        entete + "1;;1,00;2,00;0,50;50,00;90,00;80,00;1,00;12,50;100,00;\r\n\r\n" + stats + fin,  // no width
        // A value that is no number written as one.
        entete + "1;2,12;1,00;2,00;0,50;50,00;90,00;80,00;nan,00;12,50;100,00;\r\n\r\n" + stats + fin,
        entete + "1;2,12;1,00;2,00;0,50;-nan,00;90,00;80,00;1,00;12,50;100,00;\r\n\r\n" + stats + fin,
        entete + "1;2,12;1,00;2,00;0,50;50,00;90,00;80,00;1,00;inf,00;100,00;\r\n\r\n" + stats + fin,
        entete + dents + "\r\n" + std::regex_replace(stats, std::regex("9,00;10,00"), "9,00;nan,00") + fin,
        entete + "2;2,12;1,00;2,00;0,50;50,00;90,00;80,00;1,00;12,50;100,00;\r\n\r\n" + stats + fin,  // numbering
        entete + dents + "\r\n" + stats,                                                  // no last line
        entete + dents + stats + fin,                                                     // no empty line
        // A figure missing from a column that has the others, and the reverse.
        entete + dents + "\r\n" + std::regex_replace(stats, std::regex("Moyenne;1,00;"), "Moyenne;;") + fin,
        entete + dents + "\r\n" + std::regex_replace(stats, std::regex("7,00;;9,00;10,00"), "7,00;3,00;9,00;10,00") + fin,
    };
    for (const std::string& t : casses) EXPECT_FALSE(checkResultsTable(t, n, sansSinus).empty()) << t;
}

// ---------------------------------------------------------------------------
// Random generated leaves.

int numberOfRandomLeaves() {
    if (const char* v = std::getenv("CRENALYSE_ROBUSTNESS_LEAVES")) return std::max(0, std::atoi(v));
    return CRENALYSE_ROBUSTNESS_LEAVES;
}

constexpr int lotsFeuilles = 10;  // the leaves are run in this many tests, so ctest can share them out

/// Parameters of random leaf number `k`: the same k always gives the same
/// leaf. Small pictures whose leaf is still large enough to be taken (its
/// outline must enclose more than 100000 px).
leafgen::ParametresFeuille randomLeafParams(int k) {
    std::seed_seq graines{20240601u, static_cast<uint32_t>(k)};
    std::mt19937 alea(graines);
    auto entier = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(alea); };
    auto reel = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(alea); };
    for (;;) {
        leafgen::ParametresFeuille p;
        p.largeur = entier(420, 560);
        p.hauteur = entier(300, 420);
        p.niveauMarge = std::max(reel(0.55, 0.8), std::min(0.82, 118000.0 / (p.largeur * p.hauteur)));
        p.nombreDents = entier(0, 9) == 0 ? entier(1, 2) : entier(3, 14);
        const double largeurDent = static_cast<double>(p.largeur) / p.nombreDents;
        // Mostly pointed teeth; now and then none, tiny ones or flat ones.
        const int genre = entier(0, 11);
        p.hauteurDent = genre == 0   ? 0.0
                        : genre == 1 ? reel(1.0, 6.0)
                        : genre == 2 ? reel(0.15, 0.4) * largeurDent
                                     : reel(0.6, 1.4) * std::min(largeurDent, 70.0);
        p.asymetrie = reel(-0.8, 0.8);
        p.arrondi = reel(0.0, 0.6);
        if (entier(0, 3) == 0 && p.hauteurDent > 10.0) {
            p.sousDents = entier(1, 4);
            p.hauteurSousDent = reel(0.05, 0.3) * p.hauteurDent;
        }
        p.inclinaison = reel(-0.12, 0.12);
        p.ondulation = entier(0, 2) == 0 ? reel(0.0, 25.0) : 0.0;
        p.bruit = reel(0.0, 20.0);
        p.feuilleEnBas = entier(0, 3) == 0;
        p.graine = alea();
        if (leafgen::checkParams(p).empty()) return p;
    }
}

std::string describe(const leafgen::ParametresFeuille& p) {
    std::ostringstream s;
    s << "--width " << p.largeur << " --height " << p.hauteur << " --teeth " << p.nombreDents << " --tooth-height "
      << p.hauteurDent << " --asymmetry " << p.asymetrie << " --rounding " << p.arrondi << " --subteeth "
      << p.sousDents << " --subtooth-height " << p.hauteurSousDent << " --level " << p.niveauMarge << " --tilt "
      << p.inclinaison << " --wave " << p.ondulation << " --noise " << p.bruit << (p.feuilleEnBas ? " --bottom" : "")
      << " --seed " << p.graine;
    return s.str();
}

class RandomLeaves : public ::testing::TestWithParam<int> {};

TEST_P(RandomLeaves, EveryRunIsSoundAndItsTableMatchesTheMeasuredTeeth) {
    const int total = numberOfRandomLeaves();
    int completes = 0, avecDents = 0, lancees = 0;
    for (int k = GetParam(); k < total; k += lotsFeuilles) {
        const leafgen::ParametresFeuille p = randomLeafParams(k);
        const leafgen::FeuilleGeneree f = leafgen::generateLeaf(p);
        ASSERT_FALSE(f.image.empty()) << f.erreur;
        ResultatProcessus r;
        const auto problemes = runTwiceAndCheck(jpeg(f.image), "leaflet.jpg", &r);
        ++lancees;
        EXPECT_TRUE(problemes.empty()) << "leaf " << k << " (leafgen " << describe(p) << " --quality 95):\n"
                                       << joined(problemes);
        const BilanConsole b = readConsole(r.lignes());
        std::cout << "leaf " << k << ": status " << r.exitCode << ", " << b.dents << " teeth found, "
                  << b.lignesDelta << " measured (" << p.nombreDents << " drawn, " << p.hauteurDent << " px high)"
                  << std::endl;
        if (b.margeAnalysee) ++completes;
        if (b.lignesDelta > 0) ++avecDents;
    }
    if (lancees == 0) GTEST_SKIP() << "no random leaf in this share";
    std::cout << lancees << " leaves, " << completes << " margins analysed, " << avecDents << " with teeth measured"
              << std::endl;
    // Most generated leaves go through margin analysis, and a good share
    // get teeth measured (flat, tiny or few teeth give none, by design):
    // otherwise the checks of the table would hardly be exercised.
    EXPECT_GE(completes * 10, lancees * 8) << completes << " of " << lancees << " runs analysed the margin";
    EXPECT_GE(avecDents * 10, lancees * 3) << avecDents << " of " << lancees << " runs measured teeth";
}

INSTANTIATE_TEST_SUITE_P(Share, RandomLeaves, ::testing::Range(0, lotsFeuilles));

}  // namespace
