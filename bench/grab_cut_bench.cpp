// Benchmark of the segmentation's grabCut: the library's cv::grabCut and our
// exactGrabCut side by side on the same picture and mask in one run (8
// iterations from the Otsu labels, as the segmentation stage calls it), with
// our time split into its parts, the peak memory each call adds, and a check
// that both gave the same bytes.
//
// Pictures: the benchmark's generated leaves (small 1600 x 1200, medium
// 3200 x 2400, large 4800 x 3600), a 7000 x 5000 leaf (35 megapixels, a
// 15 x 10 cm leaflet at 1200 dpi) for ours alone, and pieces of leaf that
// fill the whole picture (no background: the library's slow case).
//
// Usage: grab_cut_bench [--sizes small,medium,large,huge] [--runs N]
//                       [--whole-leaf 160,320,640] [--library-max-side N]
//                       [--markdown FILE]
// --runs repeats our call (median); the library runs once per picture.
// --library-max-side skips the library on whole-leaf pieces larger than that.

#include "bench_leaves.h"
#include "grab_cut.h"
#include "segmentation.h"
#include "leaf_generator.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Horloge = std::chrono::steady_clock;

double secondesDepuis(Horloge::time_point debut) {
    return std::chrono::duration<double>(Horloge::now() - debut).count();
}

/// A "Key:   value kB" field of /proc/self/status, in bytes.
long long statut(const char* cle) {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    const size_t n = std::strlen(cle);
    while (std::getline(f, ligne))
        if (ligne.compare(0, n, cle) == 0 && ligne[n] == ':') return std::atoll(ligne.c_str() + n + 1) * 1024;
    return -1;
}

/// Resets the peak resident size to the current one; false when the kernel
/// refuses.
bool remettrePic() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return static_cast<bool>(f);
}

struct Appel {
    double secondes = 0;
    long long octetsPic = -1;  // peak resident size above the size before the call; -1 unknown
    cv::Mat masque, fond, feuille;
    revadivo::DureesGrabCut durees;
};

Appel mesurer(const std::function<void(cv::Mat&, cv::Mat&, cv::Mat&, revadivo::DureesGrabCut&)>& f,
              const cv::Mat& masqueInitial) {
    Appel a;
    a.masque = masqueInitial.clone();
    cv::theRNG() = cv::RNG();
    const bool pic = remettrePic();
    const long long avant = statut("VmRSS");
    const auto debut = Horloge::now();
    f(a.masque, a.fond, a.feuille, a.durees);
    a.secondes = secondesDepuis(debut);
    if (pic) a.octetsPic = statut("VmHWM") - avant;
    return a;
}

bool memes(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), a.cols * a.elemSize()) != 0) return false;
    return true;
}

cv::Mat masqueOtsu(const cv::Mat& image) {
    cv::Mat gris, nb;
    cv::cvtColor(image, gris, cv::COLOR_BGR2GRAY);
    cv::threshold(gris, nb, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return revadivo::otsuLabels(nb);
}

/// The generated leaf as a run reads it: through the JPEG file the
/// benchmark of whole runs writes (quality 92).
cv::Mat commeLue(const cv::Mat& image) {
    std::vector<uchar> octets;
    cv::imencode(".jpg", image, octets, {cv::IMWRITE_JPEG_QUALITY, 92});
    return cv::imdecode(octets, cv::IMREAD_COLOR);
}

struct Ligne {
    std::string nom;
    cv::Size taille;
    bool bibliotheque = false;
    Appel lib;
    Appel notre;                  // the median run
    std::vector<double> secondes; // all our runs
    bool identiques = false;
};

std::string fixe(double v, int decimales) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(decimales);
    s << v;
    return s.str();
}

std::string mo(long long octets) { return octets < 0 ? "?" : fixe(octets / 1048576.0, 0); }

std::string parPixel(long long octets, cv::Size t) {
    return octets < 0 ? "?" : fixe(double(octets) / (double(t.width) * t.height), 1);
}

Ligne comparer(const std::string& nom, const cv::Mat& image, int essais, bool avecBibliotheque) {
    Ligne l;
    l.nom = nom;
    l.taille = image.size();
    const cv::Mat masque = masqueOtsu(image);
    std::cerr << nom << " " << image.cols << " x " << image.rows << std::flush;
    if (avecBibliotheque) {
        l.bibliotheque = true;
        l.lib = mesurer(
            [&](cv::Mat& m, cv::Mat& b, cv::Mat& f, revadivo::DureesGrabCut&) {
                revadivo::libraryGrabCut(image, m, b, f, 8);
            },
            masque);
        std::cerr << "  library " << fixe(l.lib.secondes, 2) << " s" << std::flush;
    }
    std::vector<Appel> appels;
    for (int i = 0; i < essais; ++i) {
        appels.push_back(mesurer(
            [&](cv::Mat& m, cv::Mat& b, cv::Mat& f, revadivo::DureesGrabCut& d) {
                revadivo::exactGrabCut(image, m, b, f, 8, {}, &d);
            },
            masque));
        l.secondes.push_back(appels.back().secondes);
        std::cerr << "  ours " << fixe(appels.back().secondes, 2) << " s" << std::flush;
    }
    std::sort(appels.begin(), appels.end(), [](const Appel& a, const Appel& b) { return a.secondes < b.secondes; });
    l.notre = appels[appels.size() / 2];
    // Every one of our runs must give the same bytes, and the library's
    // when it ran.
    l.identiques = true;
    for (const Appel& a : appels) {
        const Appel& reference = l.bibliotheque ? l.lib : appels.front();
        l.identiques = l.identiques && memes(a.masque, reference.masque) && memes(a.fond, reference.fond) &&
                       memes(a.feuille, reference.feuille);
    }
    std::cerr << (l.identiques ? "  identical" : "  DIFFERENT") << std::endl;
    return l;
}

std::string tableau(const std::vector<Ligne>& lignes) {
    std::ostringstream o;
    o << "| picture | size | library (s) | ours (s) | speed-up | k-means | per-pixel | graph | max-flow "
         "| library peak (MB, B/px) | our peak (MB, B/px) | same bytes |\n"
         "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const Ligne& l : lignes) {
        const revadivo::DureesGrabCut& d = l.notre.durees;
        o << "| " << l.nom << " | " << l.taille.width << " x " << l.taille.height << " | "
          << (l.bibliotheque ? fixe(l.lib.secondes, 2) : "not run") << " | " << fixe(l.notre.secondes, 2) << " | "
          << (l.bibliotheque ? fixe(l.lib.secondes / l.notre.secondes, 1) + " x" : "") << " | "
          << fixe(d.kmeans / 1000, 2) << " | " << fixe(d.parPixel / 1000, 2) << " | " << fixe(d.graphe / 1000, 2)
          << " | " << fixe(d.flotMax / 1000, 2) << " | "
          << (l.bibliotheque ? mo(l.lib.octetsPic) + ", " + parPixel(l.lib.octetsPic, l.taille) : "") << " | "
          << mo(l.notre.octetsPic) << ", " << parPixel(l.notre.octetsPic, l.taille) << " | "
          << (l.identiques ? (l.bibliotheque ? "yes" : "runs agree") : "**NO**") << " |\n";
    }
    return o.str();
}

std::vector<std::string> decouper(const std::string& s) {
    std::vector<std::string> r;
    std::istringstream f(s);
    std::string p;
    while (std::getline(f, p, ','))
        if (!p.empty()) r.push_back(p);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> tailles = {"small", "medium", "large", "huge"};
    std::vector<std::string> entieres = {"160", "320", "640"};
    int essais = 3, coteMaxBibliotheque = 640;
    std::string markdown;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool suivant = i + 1 < argc;
        if (a == "--sizes" && suivant)
            tailles = decouper(argv[++i]);
        else if (a == "--runs" && suivant)
            essais = std::max(1, std::atoi(argv[++i]));
        else if (a == "--whole-leaf" && suivant)
            entieres = decouper(argv[++i]);
        else if (a == "--library-max-side" && suivant)
            coteMaxBibliotheque = std::atoi(argv[++i]);
        else if (a == "--markdown" && suivant)
            markdown = argv[++i];
        else {
            std::cerr << "usage: grab_cut_bench [--sizes small,medium,large,huge] [--runs N] "
                         "[--whole-leaf 160,320,640] [--library-max-side N] [--markdown FILE]\n";
            return a == "--help" ? 0 : 2;
        }
    }

    std::vector<Ligne> feuilles;
    for (const std::string& t : tailles) {
        leafgen::ParametresFeuille p;
        bool avecBibliotheque = true;
        bool trouvee = false;
        for (const banc::FeuilleDeBanc& f : banc::benchmarkLeaves())
            if (f.nom == t) {
                p = f.parametres;
                trouvee = true;
            }
        if (t == "huge") {
            // 35 megapixels, teeth of the same pixel size as the others.
            p = banc::leafParams(7000, 5000, 80, 80.0, 1, 12.0, 0.01, 50.0, 14);
            avecBibliotheque = false;
            trouvee = true;
        }
        if (!trouvee) {
            std::cerr << "unknown size: " << t << "\n";
            return 2;
        }
        const leafgen::FeuilleGeneree g = leafgen::generateLeaf(p);
        if (g.image.empty()) {
            std::cerr << t << ": " << g.erreur << "\n";
            return 1;
        }
        feuilles.push_back(comparer(t, commeLue(g.image), t == "huge" ? 1 : essais, avecBibliotheque));
    }

    // Pieces cut inside a large leaf: leaf texture everywhere, split by
    // Otsu against itself.
    std::vector<Ligne> pleines;
    if (!entieres.empty()) {
        const leafgen::FeuilleGeneree g = leafgen::generateLeaf(banc::leafParams(1600, 2000, 8, 60.0, 0, 0.0, 0.0, 0.0, 15));
        const cv::Mat grande = commeLue(g.image);
        for (const std::string& e : entieres) {
            const int largeur = std::atoi(e.c_str());
            const int hauteur = largeur * 175 / 160;
            if (largeur < 2 || largeur > 1000) {
                std::cerr << "whole-leaf width out of range: " << e << "\n";
                return 2;
            }
            const cv::Mat piece = grande(cv::Rect(300, 20, largeur, hauteur)).clone();
            pleines.push_back(comparer("whole leaf " + e, piece, essais, largeur <= coteMaxBibliotheque));
        }
    }

    std::ostringstream rapport;
    rapport << "## grabCut: the library's and ours (8 iterations, Otsu labels)\n\n"
            << "OpenCV " << CV_VERSION << ", " << cv::getNumThreads() << " threads. Times in seconds; ours is the "
            << "median of its runs, split into k-means (with the sample gathering and first models), the "
               "per-pixel steps (colour table, densities, learning, read-out), filling the graph and max-flow. "
               "Peaks are the resident memory each call adds to the process.\n\n"
            << tableau(feuilles);
    if (!pleines.empty())
        rapport << "\n### Pictures with no background (leaf everywhere)\n\n" << tableau(pleines);
    std::cout << rapport.str();
    if (!markdown.empty()) std::ofstream(markdown) << rapport.str();

    bool toutes = true;
    for (const auto* liste : {&feuilles, &pleines})
        for (const Ligne& l : *liste) toutes = toutes && l.identiques;
    return toutes ? 0 : 1;
}
