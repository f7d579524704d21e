// exactGrabCut against the library's cv::grabCut: the same mask and the
// same two models, byte for byte, and the same exceptions, on real scans,
// generated leaves and pictures made to be awkward. Every comparison starts
// both routines from the same state of the thread's random generator, which
// k-means draws from.
//
// The full-size real scans cost the library several seconds each; by default
// three of them run at full size and all of them reduced. Set
// CRENALYSE_GRABCUT_FULL=1 to run every real scan at full size too.

#include "grab_cut.h"
#include "segmentation.h"
#include "leaf_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// What one call leaves behind.
struct Issue {
    cv::Mat masque, fond, feuille;
    bool exception = false;
    int code = 0;
};

using Routine = std::function<void(const cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&, int)>;

void bibliotheque(const cv::Mat& image, cv::Mat& masque, cv::Mat& fond, cv::Mat& feuille, int iterations) {
    revadivo::libraryGrabCut(image, masque, fond, feuille, iterations);
}

void notre(const cv::Mat& image, cv::Mat& masque, cv::Mat& fond, cv::Mat& feuille, int iterations) {
    revadivo::exactGrabCut(image, masque, fond, feuille, iterations);
}

/// One call on a copy of `masque`, with fresh models, the exception caught.
Issue appeler(const Routine& routine, const cv::Mat& image, const cv::Mat& masque, int iterations) {
    Issue r;
    r.masque = masque.clone();
    try {
        routine(image, r.masque, r.fond, r.feuille, iterations);
    } catch (const cv::Exception& e) {
        r.exception = true;
        r.code = e.code;
    }
    return r;
}

bool memesOctets(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const size_t ligne = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (ligne && std::memcmp(a.ptr(y), b.ptr(y), ligne) != 0) return false;
    return true;
}

int pixelsDifferents(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() ? cv::countNonZero(a != b) : -1;
}

bool sameIssue(const Issue& a, const Issue& b) {
    return a.exception == b.exception && a.code == b.code && memesOctets(a.masque, b.masque) &&
           memesOctets(a.fond, b.fond) && memesOctets(a.feuille, b.feuille);
}

void attendreIdentiques(const Issue& attendue, const Issue& obtenue) {
    EXPECT_EQ(attendue.exception, obtenue.exception);
    EXPECT_EQ(attendue.code, obtenue.code);
    EXPECT_TRUE(memesOctets(attendue.masque, obtenue.masque))
        << pixelsDifferents(attendue.masque, obtenue.masque) << " pixels of the mask differ";
    EXPECT_TRUE(memesOctets(attendue.fond, obtenue.fond)) << "background model differs";
    EXPECT_TRUE(memesOctets(attendue.feuille, obtenue.feuille)) << "foreground model differs";
}

// ------------------------------------------------------------------ phase by phase

/// Our side of a comparison phase by phase: the whole routine (which calls
/// its callback after each round) and its k-means alone. The tests of the
/// comparison hand in faulty ones.
struct NotreForme {
    revadivo::FonctionGrabCut grabCut = [](const cv::Mat& image, cv::Mat& masque, cv::Mat& fond, cv::Mat& feuille,
                                           int iterations, const revadivo::SuiviIterations& aChaqueIteration) {
        revadivo::exactGrabCut(image, masque, fond, feuille, iterations, aChaqueIteration);
    };
    std::function<std::vector<int>(const std::vector<cv::Vec3b>&)> kMoyennes = revadivo::clusterColourSamples;
};

/// Each side's colour samples (background 0, foreground 1) in raster
/// order, as the library gathers them for its k-means.
std::array<std::vector<cv::Vec3b>, 2> gatherSamples(const cv::Mat& image, const cv::Mat& masque) {
    std::array<std::vector<cv::Vec3b>, 2> echantillons;
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) {
            const uchar m = masque.at<uchar>(y, x);
            echantillons[m == cv::GC_BGD || m == cv::GC_PR_BGD ? 0 : 1].push_back(image.at<cv::Vec3b>(y, x));
        }
    return echantillons;
}

/// The labels the library's grabCut gets for one side's samples: its own
/// k-means on them as float rows, min(5, n) clusters. A single sample is a
/// 1 x 3 row, which k-means takes for three values; its first label counts.
std::vector<int> clusterLikeTheLibrary(const std::vector<cv::Vec3b>& echantillons) {
    const int n = static_cast<int>(echantillons.size());
    cv::Mat lignes(n, 3, CV_32FC1);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j) lignes.at<float>(i, j) = echantillons[i][j];
    cv::Mat etiquettes;
    cv::kmeans(lignes, std::min(5, n), etiquettes, cv::TermCriteria(cv::TermCriteria::COUNT, 10, 0.0), 0,
               cv::KMEANS_PP_CENTERS);
    return std::vector<int>(etiquettes.begin<int>(), etiquettes.begin<int>() + n);
}

std::string nameSide(int classe) { return classe == 0 ? "background" : "foreground"; }

/// "" when both models agree, otherwise which differs.
std::string nameDifferingModel(const Issue& a, const Issue& b) {
    if (!memesOctets(a.fond, b.fond)) return "the background model";
    if (!memesOctets(a.feuille, b.feuille)) return "the foreground model";
    return "";
}

std::string describeException(const Issue& r) {
    return r.exception ? "throws " + std::to_string(r.code) : "no exception";
}

/// The first phase of a call (fresh generator, fresh models) in which our
/// form leaves something else than the library: its checks, the k-means
/// labels, the first models, then round by round the models it learns and
/// the mask its cut gives. "" when every phase agrees. The library's rounds
/// come one per call (GC_EVAL from the state the last one left), the
/// premise of which is checked: they must end where its single call ends.
std::string findFirstDifferingPhase(const cv::Mat& image, const cv::Mat& masque, int iterations,
                                    const NotreForme& forme = {}) {
    const Routine notreRoutine = [&](const cv::Mat& i, cv::Mat& m, cv::Mat& f, cv::Mat& g, int n) {
        forme.grabCut(i, m, f, g, n, {});
    };
    cv::theRNG() = cv::RNG();
    const Issue premiers = appeler(bibliotheque, image, masque, 0);
    cv::theRNG() = cv::RNG();
    const Issue nosPremiers = appeler(notreRoutine, image, masque, 0);
    if (premiers.exception || nosPremiers.exception) {
        if (premiers.exception == nosPremiers.exception && premiers.code == nosPremiers.code) return "";
        return "the checks: the library " + describeException(premiers) + ", ours " + describeException(nosPremiers);
    }

    // Background first, from one generator, as grabCut draws.
    const std::array<std::vector<cv::Vec3b>, 2> echantillons = gatherSamples(image, masque);
    std::vector<int> etiquettes[2], nosEtiquettes[2];
    cv::theRNG() = cv::RNG();
    for (int c = 0; c < 2; ++c) etiquettes[c] = clusterLikeTheLibrary(echantillons[c]);
    const uint64_t generateur = cv::theRNG().state;
    cv::theRNG() = cv::RNG();
    for (int c = 0; c < 2; ++c) nosEtiquettes[c] = forme.kMoyennes(echantillons[c]);
    for (int c = 0; c < 2; ++c)
        if (etiquettes[c] != nosEtiquettes[c]) {
            size_t i = 0;
            while (i < etiquettes[c].size() && i < nosEtiquettes[c].size() && etiquettes[c][i] == nosEtiquettes[c][i])
                ++i;
            return "k-means: the labels of the " + nameSide(c) + " samples differ from sample " + std::to_string(i) +
                   " of " + std::to_string(etiquettes[c].size());
        }
    if (cv::theRNG().state != generateur) return "k-means: same labels, but the random generator is left elsewhere";

    const std::string premierModele = nameDifferingModel(premiers, nosPremiers);
    if (!premierModele.empty())
        return "the first models, learnt from the k-means labels: " + premierModele + " differs";

    std::vector<Issue> tours;
    Issue etat = premiers;
    for (int t = 0; t < iterations && !etat.exception; ++t) {
        Issue suivant{etat.masque.clone(), etat.fond.clone(), etat.feuille.clone()};
        try {
            cv::grabCut(image, suivant.masque, cv::Rect(), suivant.fond, suivant.feuille, 1, cv::GC_EVAL);
        } catch (const cv::Exception& e) {
            suivant.exception = true;
            suivant.code = e.code;
        }
        tours.push_back(suivant);
        etat = suivant;
    }
    std::vector<Issue> nosTours;
    Issue nous;
    nous.masque = masque.clone();
    cv::theRNG() = cv::RNG();
    try {
        forme.grabCut(image, nous.masque, nous.fond, nous.feuille, iterations,
                      [&](int) { nosTours.push_back({nous.masque.clone(), nous.fond.clone(), nous.feuille.clone()}); });
    } catch (const cv::Exception& e) {
        nous.exception = true;
        nous.code = e.code;
    }
    for (size_t t = 0; t < tours.size(); ++t) {
        const std::string tour = "round " + std::to_string(t + 1) + ": ";
        const bool nousFinis = t >= nosTours.size();
        if (tours[t].exception || nousFinis) {
            const Issue& notreTour = nousFinis ? nous : nosTours[t];
            if (tours[t].exception != notreTour.exception || tours[t].code != notreTour.code)
                return tour + "the library " + describeException(tours[t]) + ", ours " + describeException(notreTour);
            break;
        }
        const std::string modele = nameDifferingModel(tours[t], nosTours[t]);
        if (!modele.empty()) return tour + "the models learnt from the last mask differ: " + modele;
        if (!memesOctets(tours[t].masque, nosTours[t].masque))
            return tour + "the cut (graph and max-flow) differs on " +
                   std::to_string(pixelsDifferents(tours[t].masque, nosTours[t].masque)) +
                   " pixels of the mask, the models agreeing";
    }

    cv::theRNG() = cv::RNG();
    const Issue entier = appeler(bibliotheque, image, masque, iterations);
    if (!sameIssue(entier, tours.empty() ? premiers : tours.back()))
        return "none found: the library's rounds one per call do not end where its single call ends";
    return "";
}

/// Both routines from a fresh random generator, as in a new process; when
/// they differ, the failure names the first phase that differs.
void comparer(const cv::Mat& image, const cv::Mat& masque, int iterations = 8) {
    cv::theRNG() = cv::RNG();
    const Issue attendue = appeler(bibliotheque, image, masque, iterations);
    cv::theRNG() = cv::RNG();
    const Issue obtenue = appeler(notre, image, masque, iterations);
    if (sameIssue(attendue, obtenue)) return;
    const std::string phase = findFirstDifferingPhase(image, masque, iterations);
    SCOPED_TRACE("first phase that differs: " + (phase.empty() ? "none, when taken one by one" : phase));
    attendreIdentiques(attendue, obtenue);
}

/// The segmentation stage's starting labels: Otsu's classes, probable
/// foreground on the bright side.
cv::Mat masqueOtsu(const cv::Mat& image) {
    cv::Mat gris, nb;
    cv::cvtColor(image, gris, cv::COLOR_BGR2GRAY);
    cv::threshold(gris, nb, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return revadivo::otsuLabels(nb);
}

cv::Mat reduire(const cv::Mat& image, double facteur) {
    cv::Mat r;
    cv::resize(image, r, cv::Size(), facteur, facteur, cv::INTER_AREA);
    return r;
}

cv::Mat feuilleGeneree(int largeur, int hauteur, int dents, uint32_t graine, double bruit = 6.0) {
    leafgen::ParametresFeuille p;
    p.largeur = largeur;
    p.hauteur = hauteur;
    p.nombreDents = dents;
    p.hauteurDent = hauteur / 12.0;
    p.bruit = bruit;
    p.graine = graine;
    const leafgen::FeuilleGeneree f = leafgen::generateLeaf(p);
    EXPECT_TRUE(f.erreur.empty()) << f.erreur;
    return f.image;
}

cv::Mat bruit(int lignes, int colonnes, uint64_t graine) {
    cv::Mat image(lignes, colonnes, CV_8UC3);
    cv::RNG rng(graine);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

/// Labels drawn at random among the four, with the given share of sure ones.
cv::Mat etiquettesAuHasard(cv::Size taille, double partSures, uint64_t graine) {
    cv::Mat masque(taille, CV_8UC1);
    cv::RNG rng(graine);
    for (int y = 0; y < taille.height; ++y)
        for (int x = 0; x < taille.width; ++x) {
            const bool sure = rng.uniform(0.0, 1.0) < partSures;
            const bool devant = rng.uniform(0, 2) == 1;
            masque.at<uchar>(y, x) =
                sure ? (devant ? cv::GC_FGD : cv::GC_BGD) : (devant ? cv::GC_PR_FGD : cv::GC_PR_BGD);
        }
    return masque;
}

bool scansEntiers() {
    const char* v = std::getenv("CRENALYSE_GRABCUT_FULL");
    return v && std::string(v) == "1";
}

std::vector<std::string> scansReels() {
    std::vector<std::string> noms;
    if (!fs::exists(testsupport::realLeavesDir())) return noms;
    for (const std::string& nom : testsupport::listFiles(testsupport::realLeavesDir()))
        if (nom.size() > 4 && nom.substr(nom.size() - 4) == ".jpg") noms.push_back(nom);
    return noms;
}

// ------------------------------------------------------------------ real scans

class RealScan : public ::testing::TestWithParam<std::string> {};

TEST_P(RealScan, SameMaskAndModelsReducedAndAtFullSize) {
    const cv::Mat image = cv::imread((testsupport::realLeavesDir() / GetParam()).string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(image.empty());
    {
        SCOPED_TRACE("a quarter of the size");
        const cv::Mat petite = reduire(image, 0.25);
        comparer(petite, masqueOtsu(petite));
    }
    // One scan of each species at full size unless all are asked for.
    const bool entier = scansEntiers() || GetParam() == "camellia-sinensis-3.jpg" ||
                        GetParam() == "fagus-sylvatica-2.jpg" || GetParam() == "vitis-vinifera-3.jpg";
    if (entier) {
        SCOPED_TRACE("full size");
        comparer(image, masqueOtsu(image));
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, RealScan, ::testing::ValuesIn(scansReels()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string nom = info.param.substr(0, info.param.size() - 4);
                             for (char& c : nom)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return nom;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealScan);

TEST(ExactGrabCut, TheRealScansAreThere) {
    // They are kept beside the project, not in it: a checkout without them
    // says so here rather than passing the scans by in silence.
    if (!fs::exists(testsupport::realLeavesDir()))
        GTEST_SKIP() << "no real scans beside the project: " << testsupport::realLeavesDir();
    EXPECT_FALSE(scansReels().empty()) << testsupport::realLeavesDir();
}

// ------------------------------------------------------------------ generated leaves

TEST(ExactGrabCut, GeneratedLeavesOfSeveralSizes) {
    struct Taille {
        int largeur, hauteur, dents;
        uint32_t graine;
        double bruit;
    };
    for (const Taille& t : {Taille{96, 80, 3, 1, 6.0}, Taille{320, 240, 6, 2, 6.0}, Taille{640, 480, 10, 3, 20.0},
                            Taille{1200, 900, 14, 4, 6.0}}) {
        SCOPED_TRACE(std::to_string(t.largeur) + " x " + std::to_string(t.hauteur));
        const cv::Mat image = feuilleGeneree(t.largeur, t.hauteur, t.dents, t.graine, t.bruit);
        comparer(image, masqueOtsu(image));
    }
}

TEST(ExactGrabCut, EveryIterationCountFromNoneToEight) {
    const cv::Mat image = feuilleGeneree(200, 150, 4, 9, 12.0);
    const cv::Mat masque = masqueOtsu(image);
    for (int iterations = -1; iterations <= 8; ++iterations) {
        SCOPED_TRACE(iterations);
        comparer(image, masque, iterations);
    }
}

// ------------------------------------------------------------------ awkward pictures

struct Cas {
    std::string nom;
    std::function<cv::Mat()> image;
    std::function<cv::Mat(const cv::Mat&)> masque;  // from the picture
};

std::vector<Cas> casDifficiles() {
    const auto otsu = [](const cv::Mat& i) { return masqueOtsu(i); };
    std::vector<Cas> c;
    c.push_back({"noise", [] { return bruit(90, 120, 1); }, otsu});
    c.push_back({"noise with random labels, a third of them sure",
                 [] { return bruit(70, 60, 2); },
                 [](const cv::Mat& i) { return etiquettesAuHasard(i.size(), 0.3, 3); }});
    c.push_back({"smooth gradient", [] {
                     cv::Mat i(80, 100, CV_8UC3);
                     for (int y = 0; y < i.rows; ++y)
                         for (int x = 0; x < i.cols; ++x)
                             i.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(2 * x), uchar(3 * y), uchar(x + y));
                     return i;
                 },
                 otsu});
    c.push_back({"flat blocks", [] {
                     cv::Mat i(96, 96, CV_8UC3);
                     for (int y = 0; y < i.rows; ++y)
                         for (int x = 0; x < i.cols; ++x) {
                             const int b = (y / 16) * 6 + x / 16;
                             i.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(b * 37), uchar(b * 91), uchar(b * 53));
                         }
                     return i;
                 },
                 otsu});
    c.push_back({"posterised leaf", [] {
                     cv::Mat i = feuilleGeneree(160, 120, 4, 5, 30.0);
                     i.forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) {
                         for (int k = 0; k < 3; ++k) p[k] = uchar(p[k] / 64 * 64);
                     });
                     return i;
                 },
                 otsu});
    c.push_back({"two colours, halves labelled the other way", [] {
                     cv::Mat i(40, 50, CV_8UC3, cv::Scalar(30, 40, 50));
                     i(cv::Rect(0, 0, 25, 40)).setTo(cv::Scalar(200, 210, 220));
                     return i;
                 },
                 [](const cv::Mat& i) {
                     cv::Mat m(i.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
                     m(cv::Rect(0, 0, 25, 40)).setTo(cv::GC_PR_FGD);
                     m(cv::Rect(20, 10, 20, 20)).setTo(cv::GC_PR_BGD);
                     return m;
                 }});
    // One colour everywhere: the densities tie, the first round gives
    // everything to the foreground, the second learns a background of no
    // sample (infinite capacities).
    c.push_back({"one colour", [] { return cv::Mat(30, 40, CV_8UC3, cv::Scalar(90, 120, 60)); },
                 [](const cv::Mat& i) {
                     cv::Mat m(i.size(), CV_8UC1, cv::Scalar(cv::GC_PR_FGD));
                     m(cv::Rect(0, 0, 20, 30)).setTo(cv::GC_PR_BGD);
                     return m;
                 }});
    c.push_back({"leaf with sure background and foreground strokes", [] { return feuilleGeneree(200, 160, 5, 6); },
                 [](const cv::Mat& i) {
                     cv::Mat m = masqueOtsu(i);
                     cv::line(m, cv::Point(0, 150), cv::Point(199, 140), cv::Scalar(cv::GC_BGD), 3);
                     cv::line(m, cv::Point(10, 10), cv::Point(190, 30), cv::Scalar(cv::GC_FGD), 5);
                     cv::circle(m, cv::Point(100, 100), 12, cv::Scalar(cv::GC_FGD), -1);
                     return m;
                 }});
    c.push_back({"only sure labels", [] { return bruit(20, 30, 4); },
                 [](const cv::Mat& i) { return etiquettesAuHasard(i.size(), 1.0, 5); }});
    // Texture of leaf everywhere: Otsu splits the leaf against itself and
    // the cut is far from unique (the library is very slow on larger ones).
    c.push_back({"leaf filling the whole picture", [] {
                     cv::Mat i = feuilleGeneree(400, 400, 4, 7, 20.0);
                     return cv::Mat(i(cv::Rect(100, 20, 48, 44)).clone());
                 },
                 otsu});
    c.push_back({"2 x 2", [] { return bruit(2, 2, 6); },
                 [](const cv::Mat& i) {
                     cv::Mat m(i.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
                     m.at<uchar>(0, 1) = cv::GC_PR_FGD;
                     return m;
                 }});
    c.push_back({"one row", [] { return bruit(1, 64, 7); }, otsu});
    c.push_back({"one column", [] { return bruit(64, 1, 8); }, otsu});
    c.push_back({"one sample of background", [] { return bruit(12, 12, 9); },
                 [](const cv::Mat& i) {
                     cv::Mat m(i.size(), CV_8UC1, cv::Scalar(cv::GC_PR_FGD));
                     m.at<uchar>(5, 7) = cv::GC_PR_BGD;
                     return m;
                 }});
    c.push_back({"part of a larger picture", [] {
                     static const cv::Mat grande = feuilleGeneree(300, 240, 5, 10);
                     return grande(cv::Rect(37, 21, 201, 173));
                 },
                 otsu});
    // Failures: the library throws and so must we, with the same code.
    c.push_back({"1 x 1", [] { return bruit(1, 1, 10); }, otsu});
    c.push_back({"no background", [] { return bruit(20, 20, 11); },
                 [](const cv::Mat& i) { return cv::Mat(i.size(), CV_8UC1, cv::Scalar(cv::GC_PR_FGD)); }});
    c.push_back({"no foreground", [] { return bruit(20, 20, 12); },
                 [](const cv::Mat& i) { return cv::Mat(i.size(), CV_8UC1, cv::Scalar(cv::GC_BGD)); }});
    c.push_back({"a label out of range", [] { return bruit(20, 20, 13); },
                 [](const cv::Mat& i) {
                     cv::Mat m = masqueOtsu(i);
                     m.at<uchar>(3, 4) = 7;
                     return m;
                 }});
    c.push_back({"mask of another size", [] { return bruit(20, 20, 14); },
                 [](const cv::Mat& i) { return masqueOtsu(i)(cv::Rect(0, 0, 20, 19)).clone(); }});
    c.push_back({"mask of another type", [] { return bruit(20, 20, 15); },
                 [](const cv::Mat& i) {
                     cv::Mat m;
                     masqueOtsu(i).convertTo(m, CV_32S);
                     return m;
                 }});
    c.push_back({"empty mask", [] { return bruit(20, 20, 16); }, [](const cv::Mat&) { return cv::Mat(); }});
    c.push_back({"gray picture", [] { return cv::Mat(20, 20, CV_8UC1, cv::Scalar(7)); },
                 [](const cv::Mat& i) { return cv::Mat(i.size(), CV_8UC1, cv::Scalar(cv::GC_PR_BGD)); }});
    c.push_back({"empty picture", [] { return cv::Mat(); }, [](const cv::Mat&) { return cv::Mat(); }});
    return c;
}

TEST(ExactGrabCut, AwkwardPictures) {
    for (const Cas& cas : casDifficiles()) {
        SCOPED_TRACE(cas.nom);
        const cv::Mat image = cas.image();
        comparer(image, cas.masque(image));
    }
}

// Small pictures of one to three colours with random labels, a share of
// them sure: whole regions get equal densities or equal capacities, so the
// minimum cut is far from unique and only the library's exact order of
// growth, augmentation and adoption gives its mask.
TEST(ExactGrabCut, RandomSmallPicturesOfFewColours) {
    int differentes = 0, echecs = 0;
    const int nombre = 400;
    for (int k = 0; k < nombre; ++k) {
        cv::RNG rng(1000 + k);
        const int lignes = rng.uniform(1, 25), colonnes = rng.uniform(1, 25);
        std::vector<cv::Vec3b> palette(rng.uniform(1, 4));
        for (cv::Vec3b& c : palette)
            c = cv::Vec3b(uchar(rng.uniform(0, 256)), uchar(rng.uniform(0, 256)), uchar(rng.uniform(0, 256)));
        cv::Mat image(lignes, colonnes, CV_8UC3);
        for (int y = 0; y < lignes; ++y)
            for (int x = 0; x < colonnes; ++x)
                image.at<cv::Vec3b>(y, x) = palette[rng.uniform(0, static_cast<int>(palette.size()))];
        const cv::Mat masque = etiquettesAuHasard(image.size(), rng.uniform(0.0, 0.5), 2000 + k);

        cv::theRNG() = cv::RNG();
        const Issue attendue = appeler(bibliotheque, image, masque, 8);
        cv::theRNG() = cv::RNG();
        const Issue obtenue = appeler(notre, image, masque, 8);
        echecs += attendue.exception;
        if (!sameIssue(attendue, obtenue) && ++differentes <= 5) {
            SCOPED_TRACE("case " + std::to_string(k) + ", " + std::to_string(colonnes) + " x " +
                         std::to_string(lignes));
            comparer(image, masque);
        }
    }
    EXPECT_EQ(differentes, 0) << "of " << nombre;
    // Most cases must run through: a table of failures would show nothing.
    EXPECT_LT(echecs, nombre / 10);
}

TEST(ExactGrabCut, FailuresThrowTheLibrarysException) {
    // Guards the table above: these cases must really fail, or the
    // comparison of their exceptions proves nothing.
    for (const Cas& cas : casDifficiles()) {
        const bool echec = cas.nom == "1 x 1" || cas.nom == "no background" || cas.nom == "no foreground" ||
                           cas.nom.rfind("mask of", 0) == 0 || cas.nom.rfind("empty", 0) == 0 ||
                           cas.nom == "a label out of range" || cas.nom == "gray picture";
        if (!echec) continue;
        SCOPED_TRACE(cas.nom);
        const cv::Mat image = cas.image();
        const Issue r = appeler(notre, image, cas.masque(image), 8);
        EXPECT_TRUE(r.exception);
        EXPECT_NE(r.code, 0);
    }
}

TEST(ExactGrabCut, GivenModelsAreCheckedAndRelearntLikeTheLibrary) {
    const cv::Mat image = bruit(20, 20, 17);
    const cv::Mat masque = masqueOtsu(image);
    // The models of an earlier call have the right shape: the library takes
    // them (inverting their covariances) and then learns afresh.
    cv::theRNG() = cv::RNG();
    const cv::Mat autre = feuilleGeneree(96, 80, 3, 18);
    const Issue precedente = appeler(bibliotheque, autre, masqueOtsu(autre), 2);
    ASSERT_FALSE(precedente.exception);
    struct Modele {
        cv::Mat fond;
        bool refuse;
    };
    for (const Modele& m : {Modele{precedente.fond, false}, Modele{cv::Mat(1, 64, CV_64F, cv::Scalar(0)), true},
                            Modele{cv::Mat(1, 65, CV_32F, cv::Scalar(0)), true},
                            Modele{cv::Mat(2, 65, CV_64F, cv::Scalar(0)), true}}) {
        SCOPED_TRACE(m.refuse ? "refused" : "taken");
        Issue attendue, obtenue;
        for (Issue* issue : {&attendue, &obtenue}) {
            issue->masque = masque.clone();
            issue->fond = m.fond.clone();
            issue->feuille = precedente.feuille.clone();
            cv::theRNG() = cv::RNG();
            try {
                if (issue == &attendue)
                    bibliotheque(image, issue->masque, issue->fond, issue->feuille, 2);
                else
                    notre(image, issue->masque, issue->fond, issue->feuille, 2);
            } catch (const cv::Exception& e) {
                issue->exception = true;
                issue->code = e.code;
            }
        }
        EXPECT_EQ(obtenue.exception, m.refuse);
        attendreIdentiques(attendue, obtenue);
    }
}

// ------------------------------------------------------------------ phase by phase

TEST(ExactGrabCut, KMeansLabelsAreTheLibrarys) {
    // Sample sets that take k-means down its rarer paths: fewer samples than
    // clusters, one colour (every distance 0), fewer colours than clusters
    // (empty clusters repaired), and many colours.
    const auto auHasard = [](int n, int nombreCouleurs, uint64_t graine) {
        cv::RNG rng(graine);
        std::vector<cv::Vec3b> palette(nombreCouleurs);
        for (cv::Vec3b& c : palette)
            c = cv::Vec3b(uchar(rng.uniform(0, 256)), uchar(rng.uniform(0, 256)), uchar(rng.uniform(0, 256)));
        std::vector<cv::Vec3b> e(n);
        for (cv::Vec3b& c : e) c = palette[rng.uniform(0, nombreCouleurs)];
        return e;
    };
    const cv::Mat feuille = feuilleGeneree(160, 120, 3, 61);
    struct Ensemble {
        std::string nom;
        std::vector<cv::Vec3b> echantillons;
    };
    const std::vector<Ensemble> ensembles = {
        {"one sample", {cv::Vec3b(10, 200, 30)}},
        {"two samples", {cv::Vec3b(10, 200, 30), cv::Vec3b(11, 0, 255)}},
        {"two equal samples", {cv::Vec3b(5, 5, 5), cv::Vec3b(5, 5, 5)}},
        {"four samples", auHasard(4, 4, 1)},
        {"five samples", auHasard(5, 5, 2)},
        {"one colour", std::vector<cv::Vec3b>(300, cv::Vec3b(90, 120, 60))},
        {"two colours", auHasard(500, 2, 3)},
        {"three colours", auHasard(200, 3, 4)},
        {"forty colours", auHasard(3000, 40, 5)},
        {"noise", auHasard(20000, 20000, 6)},
        {"background of a leaf", gatherSamples(feuille, masqueOtsu(feuille))[0]},
        {"leaf", gatherSamples(feuille, masqueOtsu(feuille))[1]},
    };
    for (const Ensemble& e : ensembles) {
        SCOPED_TRACE(e.nom);
        for (uint64_t graine : {uint64_t(0xffffffff), uint64_t(12345)}) {
            cv::theRNG() = cv::RNG(graine);
            const std::vector<int> attendues = clusterLikeTheLibrary(e.echantillons);
            const uint64_t apres = cv::theRNG().state;
            cv::theRNG() = cv::RNG(graine);
            EXPECT_EQ(revadivo::clusterColourSamples(e.echantillons), attendues);
            EXPECT_EQ(cv::theRNG().state, apres) << "the generator is left elsewhere";
        }
    }
}

TEST(ExactGrabCut, EveryPhaseAgreesWhenTakenAlone) {
    // Also the premise of the comparison round by round: the library's
    // rounds, one per call, end where its single call ends.
    for (const Cas& cas : casDifficiles()) {
        SCOPED_TRACE(cas.nom);
        const cv::Mat image = cas.image();
        EXPECT_EQ(findFirstDifferingPhase(image, cas.masque(image), 8), "");
    }
    const cv::Mat feuille = feuilleGeneree(320, 240, 6, 2);
    EXPECT_EQ(findFirstDifferingPhase(feuille, masqueOtsu(feuille), 8), "");
}

/// Our form, with `faute` done on the mask and models our grabCut leaves
/// after round `tour`, before the callback sees them.
NotreForme injectFaultAfterRound(int tour,
                                 std::function<void(cv::Mat& masque, cv::Mat& fond, cv::Mat& feuille)> faute) {
    NotreForme forme;
    forme.grabCut = [tour, faute](const cv::Mat& image, cv::Mat& masque, cv::Mat& fond, cv::Mat& feuille,
                                  int iterations, const revadivo::SuiviIterations& aChaqueIteration) {
        revadivo::exactGrabCut(image, masque, fond, feuille, iterations, [&](int iteration) {
            if (iteration == tour) faute(masque, fond, feuille);
            if (aChaqueIteration) aChaqueIteration(iteration);
        });
    };
    return forme;
}

TEST(ExactGrabCut, TheFirstPhaseThatDiffersIsNamed) {
    const cv::Mat image = feuilleGeneree(160, 120, 3, 51, 12.0);
    const cv::Mat masque = masqueOtsu(image);
    ASSERT_EQ(findFirstDifferingPhase(image, masque, 8), "") << "the right form must agree everywhere";

    NotreForme kMoyennesFausses;
    kMoyennesFausses.kMoyennes = [](const std::vector<cv::Vec3b>& echantillons) {
        std::vector<int> etiquettes = revadivo::clusterColourSamples(echantillons);
        etiquettes.back() = (etiquettes.back() + 1) % 5;
        return etiquettes;
    };
    NotreForme premiersModelesFaux;
    premiersModelesFaux.grabCut = [](const cv::Mat& i, cv::Mat& m, cv::Mat& fond, cv::Mat& feuille, int iterations,
                                     const revadivo::SuiviIterations& suivi) {
        revadivo::exactGrabCut(i, m, fond, feuille, iterations, suivi);
        if (iterations == 0) fond.at<double>(0, 5) += 1;  // a mean
    };
    const NotreForme modelesFauxAuTroisieme =
        injectFaultAfterRound(3, [](cv::Mat&, cv::Mat&, cv::Mat& feuille) { feuille.at<double>(0, 20) += 1e-9; });
    const NotreForme coupeFausseAuDeuxieme = injectFaultAfterRound(2, [](cv::Mat& m, cv::Mat&, cv::Mat&) {
        m.at<uchar>(0, 0) = m.at<uchar>(0, 0) == cv::GC_PR_BGD ? cv::GC_PR_FGD : cv::GC_PR_BGD;
    });
    const NotreForme exceptionAuQuatrieme = injectFaultAfterRound(
        4, [](cv::Mat&, cv::Mat&, cv::Mat&) { CV_Error(cv::Error::StsError, "a fault made for the test"); });

    struct Faute {
        std::string nom;
        NotreForme forme;
        std::string phase;
    };
    for (const Faute& f :
         {Faute{"k-means", kMoyennesFausses, "k-means: the labels of the background samples differ from sample "},
          Faute{"first models", premiersModelesFaux,
                "the first models, learnt from the k-means labels: the background model differs"},
          Faute{"models of the third round", modelesFauxAuTroisieme,
                "round 3: the models learnt from the last mask differ: the foreground model"},
          Faute{"cut of the second round", coupeFausseAuDeuxieme,
                "round 2: the cut (graph and max-flow) differs on 1 pixels of the mask"},
          Faute{"exception in the fourth round", exceptionAuQuatrieme,
                "round 4: the library no exception, ours throws " + std::to_string(cv::Error::StsError)}}) {
        SCOPED_TRACE(f.nom);
        const std::string phase = findFirstDifferingPhase(image, masque, 8, f.forme);
        EXPECT_EQ(phase.rfind(f.phase, 0), 0u) << phase;
    }
}

// ------------------------------------------------------------------ calls and threads

TEST(ExactGrabCut, RepeatedCallsOnOneThreadDrawTheSameRandomNumbers) {
    // No reset between the calls: each k-means goes on from where the
    // previous call left the thread's generator.
    const std::vector<cv::Mat> images = {feuilleGeneree(160, 120, 3, 21), bruit(50, 40, 22),
                                         feuilleGeneree(160, 120, 3, 21)};
    std::vector<Issue> attendues, obtenues;
    cv::theRNG() = cv::RNG(12345);
    for (const cv::Mat& i : images) attendues.push_back(appeler(bibliotheque, i, masqueOtsu(i), 3));
    cv::theRNG() = cv::RNG(12345);
    for (const cv::Mat& i : images) obtenues.push_back(appeler(notre, i, masqueOtsu(i), 3));
    for (size_t k = 0; k < images.size(); ++k) {
        SCOPED_TRACE(k);
        attendreIdentiques(attendues[k], obtenues[k]);
    }
    EXPECT_FALSE(memesOctets(attendues[0].fond, attendues[2].fond))
        << "the generator did not move on between calls: the test shows nothing";
}

TEST(ExactGrabCut, OneThreadOrTwoGiveTheSameResult) {
    const cv::Mat image = feuilleGeneree(480, 360, 7, 31, 12.0);
    const cv::Mat masque = masqueOtsu(image);
    cv::theRNG() = cv::RNG();
    const Issue attendue = appeler(bibliotheque, image, masque, 8);
    const int avant = cv::getNumThreads();
    for (int fils : {1, 2}) {
        SCOPED_TRACE(fils);
        cv::setNumThreads(fils);
        cv::theRNG() = cv::RNG();
        const Issue obtenue = appeler(notre, image, masque, 8);
        attendreIdentiques(attendue, obtenue);
    }
    cv::setNumThreads(avant);
}

TEST(ExactGrabCut, ReportsEachIterationOnTheCallingThread) {
    const cv::Mat image = feuilleGeneree(120, 100, 3, 41);
    cv::Mat masque = masqueOtsu(image), fond, feuille;
    std::vector<int> vues;
    const auto appelant = std::this_thread::get_id();
    revadivo::DureesGrabCut durees;
    revadivo::exactGrabCut(
        image, masque, fond, feuille, 5,
        [&](int iteration) {
            EXPECT_EQ(std::this_thread::get_id(), appelant);
            vues.push_back(iteration);
        },
        &durees);
    EXPECT_EQ(vues, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_GT(durees.kmeans + durees.parPixel + durees.graphe + durees.flotMax, 0.0);
}

}  // namespace
