#pragma once
/// Shared test helpers: a fresh temporary folder per test, Zeridori run as a
/// real process in a folder, and the comparisons several tests make.

#include "leaf_generator.h"
#include "run_state.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

/// A new empty folder under the system's temporary folder, removed with
/// everything in it when the object goes away.
class DossierTemporaire {
public:
    DossierTemporaire();
    ~DossierTemporaire();
    DossierTemporaire(const DossierTemporaire&) = delete;
    DossierTemporaire& operator=(const DossierTemporaire&) = delete;
    const fs::path& path() const { return chemin_; }
    fs::path operator/(const std::string& nom) const { return chemin_ / nom; }

private:
    fs::path chemin_;
};

struct ResultatProcessus {
    int exitCode = -1000;    ///< 0..255 when the process exited normally
    int signal = 0;          ///< the signal that ended it, 0 when none
    bool horsDelai = false;  ///< killed because it outlived its time limit
    std::string sortie;      ///< standard output
    std::string erreurs;     ///< standard error
    std::vector<std::string> lignes() const;  ///< sortie cut at '\n'
};

/// Runs `programme` with `arguments` in folder `dossier`, standard input
/// closed, standard output and standard error captured apart, and waits for
/// its end; with `delaiSecondes` > 0 it is killed once that time is over.
ResultatProcessus runProcess(const std::string& programme, const std::vector<std::string>& arguments,
                         const fs::path& dossier, int delaiSecondes = 0);

/// Runs the built Zeridori in `dossier`.
ResultatProcessus runZeridori(const fs::path& dossier, const std::vector<std::string>& arguments = {},
                          int delaiSecondes = 0);

std::string zeridoriPath();
/// A 900 x 600 leaf with eight measurable teeth, at the top of the picture or
/// at its bottom: a run of it writes every file.
leafgen::ParametresFeuille toothedLeaf(bool enBas = false);
fs::path sampleLeaf();  ///< the bundled sample leaflet
fs::path realLeavesDir();  ///< real scans beside the project; may not exist

/// Names of the regular files in a folder, sorted.
std::vector<std::string> listFiles(const fs::path& dossier);

std::string readFile(const fs::path& fichier);

/// Writes `octets` as the whole file, creating its folders first.
void writeFile(const fs::path& fichier, const std::string& octets);

/// `image` encoded as the image library writes a JPEG (a JFIF header without
/// a unit, so no density), then made to declare `dpi` dots per inch in that
/// header, as a scanner writes it; the pixels are left alone.
std::string jpegAtDensity(const cv::Mat& image, int dpi, int qualite = 95);

/// A stand-in for grabCut (EtatAnalyse::grabCut) that leaves the labels as they
/// are: the leaf is then Otsu's split. Generated leaves need no more, and
/// grabCut would cost seconds per leaf.
void keepOtsuLabels(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                    int iterations, const revadivo::SuiviIterations& aChaqueIteration);

/// A run of one picture in memory, with keepOtsuLabels as its grabCut;
/// each test runs the stages it needs on `etat`.
struct CourseEnMemoire {
    revadivo::SortieMemoire sortie;
    revadivo::EtatAnalyse etat{sortie};
    explicit CourseEnMemoire(const cv::Mat& image) {
        etat.grabCut = keepOtsuLabels;
        etat.image = image;
    }
};

/// A doubly serrate generated leaf: 1000 x 650, 6 teeth 80 px high, each
/// with 2 secondary teeth 15 px high (seed 5).
leafgen::ParametresFeuille doublySerrateLeaf();

/// Same size, same type and every channel of every pixel equal.
bool samePixels(const cv::Mat& a, const cv::Mat& b);

/// Equal, or both not a number (a NaN measure is a result too).
bool sameValue(double a, double b);

/// Same length and sameValue at every position.
bool sameSeries(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace testsupport
