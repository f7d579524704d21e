// Our exact grabCut in mask mode: one call as a sequence of named steps,
// each timed into DureesGrabCut. The arithmetic lives in the parts
// (grab_cut_colours, grab_cut_mixtures, grab_cut_graph); what differs from
// the library's form is only the organisation: k-means distances and
// densities once per distinct colour, integer learning sums per band of
// rows, and a graph on the pixel grid.

#include "grab_cut.h"

#include "grab_cut_colours.h"
#include "grab_cut_graph.h"
#include "grab_cut_mixtures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace revadivo::grabcut {
namespace {

constexpr double kGamma = 50;
constexpr double kLambda = 9 * kGamma;

/// Runs `etape`, adding its milliseconds to `cumul` (also when it throws).
template <class F>
void runTimed(double& cumul, F&& etape) {
    using Horloge = std::chrono::steady_clock;
    struct Fin {
        double& cumul;
        Horloge::time_point debut;
        ~Fin() { cumul += std::chrono::duration<double, std::milli>(Horloge::now() - debut).count(); }
    } fin{cumul, Horloge::now()};
    etape();
}

void checkMask(const cv::Mat& image, const cv::Mat& masque) {
    if (masque.empty()) CV_Error(cv::Error::StsBadArg, "mask is empty");
    if (masque.type() != CV_8UC1) CV_Error(cv::Error::StsBadArg, "mask must have CV_8UC1 type");
    if (masque.cols != image.cols || masque.rows != image.rows)
        CV_Error(cv::Error::StsBadArg, "mask must have as many rows and cols as img");
    for (int y = 0; y < masque.rows; ++y) {
        const uchar* m = masque.ptr<uchar>(y);
        for (int x = 0; x < masque.cols; ++x)
            if (m[x] != cv::GC_BGD && m[x] != cv::GC_FGD && m[x] != cv::GC_PR_BGD && m[x] != cv::GC_PR_FGD)
                CV_Error(cv::Error::StsBadArg,
                         "mask element value must be equal GC_BGD or GC_FGD or GC_PR_BGD or GC_PR_FGD");
    }
}

/// What the first pass over the picture finds in one band of rows.
struct Releve {
    int64_t echantillons[2] = {0, 0};  // background and foreground pixels
    int64_t sommeEcarts = 0;           // squared neighbour differences, for beta
    int ecartMax = 0;
};

/// Each side's samples (background 0, foreground 1): how many, and the
/// index in raster order of the first sample of each band of rows.
struct Repartition {
    int64_t total[2] = {0, 0};
    std::vector<int64_t> debuts[2];
};

using EchantillonsParClasse = std::array<std::vector<uint32_t>, 2>;  // colour numbers, raster order

/// One call: the picture and its labels, the two mixtures, and what each
/// step leaves for the next. The public steps run in the order they are
/// declared, the last three once per round.
class Decoupe {
public:
    Decoupe(const cv::Mat& image, cv::Mat& masque, Melange& fond, Melange& feuille)
        : image_(image),
          masque_(masque),
          fond_(fond),
          feuille_(feuille),
          lignes_(image.rows),
          colonnes_(image.cols),
          bandes_(nombreDeBandes(image.rows)),
          chaines_(bandes_) {}

    /// The first models, from k-means on each side's colours, as the
    /// library starts; also the picture's distinct colours and beta.
    void learnFirstModels() {
        const Repartition repartition = surveyPicture();
        couleurs_.numberColours();
        const EchantillonsParClasse echantillons = gatherSamples(repartition);
        // On this thread, background first: k-means draws from the calling
        // thread's random generator.
        std::vector<int> etiquettes[2];
        for (int c = 0; c < 2; ++c) etiquettes[c] = clusterColours(echantillons[c], couleurs_);
        learnFromLabels(echantillons, etiquettes);
    }

    /// The neighbour weights, which depend on the squared difference alone.
    void tabulateNeighbourWeights() {
        poidsDroit_.resize(size_t(ecartMax_) + 1);
        poidsDiagonal_.resize(size_t(ecartMax_) + 1);
        const double gammaSurRacine2 = kGamma / std::sqrt(2.0f);
        for (int d = 0; d <= ecartMax_; ++d) {
            const double e = std::exp(-beta_ * static_cast<double>(d));
            poidsDroit_[d] = kGamma * e;
            poidsDiagonal_[d] = gammaSurRacine2 * e;
        }
    }

    /// The sums of the first round's learning: each pixel in the component
    /// of its side's k-means model that fits its colour best.
    void sumFirstLearning() {
        const size_t n = couleurs_.taille();
        composanteFond_.resize(n);
        composanteFeuille_.resize(n);
        capacite_.resize(n);
        evaluateColours(false);
        std::vector<Sommes> partielles(bandes_);
        forEachBand(lignes_, bandes_, [&](int y0, int y1, int b) {
            Sommes& s = partielles[b];
            for (int y = y0; y < y1; ++y) {
                const uchar* c = image_.ptr<uchar>(y);
                const uchar* m = masque_.ptr<uchar>(y);
                for (int x = 0; x < colonnes_; ++x, c += 3) {
                    const uint32_t i = couleurs_.numero(TableCouleurs::cle(c));
                    const int classe = classeDe(m[x]);
                    const int ci = classe ? composanteFeuille_[i] : composanteFond_[i];
                    s.classe[classe].add(ci, c[0], c[1], c[2]);
                }
            }
        });
        for (const Sommes& p : partielles) sommes_.accumulate(p);
    }

    /// The round's models from the sums, then each colour's components and
    /// terminal capacity under them.
    void learnModels() {
        fond_.learn(sommes_.classe[0]);
        feuille_.learn(sommes_.classe[1]);
        evaluateColours(true);
    }

    /// The round's graph: every picture vertex started with its terminal
    /// capacity and components (rules 6 and 8 of grab_cut_graph.h), the
    /// residuals filled whole the first time and afterwards restored where
    /// the last max-flow wrote them (rule 5), and the active queue set.
    void fillGraph(GrapheGrille& graphe, bool premiereFois) {
        forEachBand(lignes_, bandes_, [&](int y0, int y1, int b) {
            if (premiereFois) graphe.clearFrame(y0, y1);
            Chaine chaine;
            for (int y = y0; y < y1; ++y) {
                const uchar* c = image_.ptr<uchar>(y);
                const uchar* m = masque_.ptr<uchar>(y);
                for (int x = 0; x < colonnes_; ++x, c += 3) {
                    const uint32_t i = couleurs_.numero(TableCouleurs::cle(c));
                    double poids;
                    if (m[x] == cv::GC_PR_BGD || m[x] == cv::GC_PR_FGD)
                        poids = capacite_[i];
                    else if (m[x] == cv::GC_BGD)
                        poids = 0 - kLambda;
                    else
                        poids = kLambda - 0;
                    if (premiereFois) graphe.fillResiduals(x, y, image_, poidsDroit_, poidsDiagonal_);
                    graphe.startVertex(graphe.sommet(x, y), poids,
                                       static_cast<uint8_t>(composanteFond_[i] | composanteFeuille_[i] << 4), chaine);
                }
            }
            chaines_[b] = chaine;
        });
        if (!premiereFois) {
            const std::vector<int> modifies = graphe.takeChanged();
            const int n = static_cast<int>(modifies.size());
            const int pas = graphe.pas();
            forEachBand(n, nombreDeBandes(n), [&](int i0, int i1, int) {
                for (int i = i0; i < i1; ++i)
                    graphe.fillResiduals(modifies[i] % pas - 1, modifies[i] / pas - 1, image_, poidsDroit_,
                                         poidsDiagonal_);
            });
        }
        graphe.initQueue(chaines_);
    }

    /// The probable pixels take the side of their tree; when another round
    /// follows, its learning is summed on the way.
    void readCut(const GrapheGrille& graphe, bool encoreApres) {
        std::vector<Sommes> partielles(encoreApres ? bandes_ : 0);
        forEachBand(lignes_, bandes_, [&](int y0, int y1, int b) {
            Sommes* s = encoreApres ? &partielles[b] : nullptr;
            for (int y = y0; y < y1; ++y) {
                const uchar* c = image_.ptr<uchar>(y);
                uchar* m = masque_.ptr<uchar>(y);
                for (int x = 0; x < colonnes_; ++x, c += 3) {
                    const Sommet& som = graphe.infos(graphe.sommet(x, y));
                    if (m[x] == cv::GC_PR_BGD || m[x] == cv::GC_PR_FGD)
                        m[x] = som.arbre == 0 ? cv::GC_PR_FGD : cv::GC_PR_BGD;
                    if (s) {
                        const int classe = classeDe(m[x]);
                        const int ci = classe ? som.composantes >> 4 : som.composantes & 15;
                        s->classe[classe].add(ci, c[0], c[1], c[2]);
                    }
                }
            }
        });
        sommes_ = Sommes();
        for (const Sommes& p : partielles) sommes_.accumulate(p);
    }

private:
    /// One pass: the count of each side per band, the distinct colours, and
    /// the squared neighbour differences (left, up-left, up, up-right),
    /// summed exactly as integers into the library's beta.
    Repartition surveyPicture() {
        std::vector<Releve> releves(bandes_);
        forEachBand(lignes_, bandes_, [&](int y0, int y1, int b) {
            Releve& rel = releves[b];
            for (int y = y0; y < y1; ++y) {
                const uchar* ligne = image_.ptr<uchar>(y);
                const uchar* haut = y > 0 ? image_.ptr<uchar>(y - 1) : nullptr;
                const uchar* m = masque_.ptr<uchar>(y);
                for (int x = 0; x < colonnes_; ++x) {
                    const uchar* c = ligne + 3 * x;
                    ++rel.echantillons[classeDe(m[x])];
                    couleurs_.mark(TableCouleurs::cle(c));
                    int ecarts[4];
                    int n = 0;
                    if (x > 0) ecarts[n++] = ecartCarre(c, c - 3);
                    if (haut) {
                        if (x > 0) ecarts[n++] = ecartCarre(c, haut + 3 * (x - 1));
                        ecarts[n++] = ecartCarre(c, haut + 3 * x);
                        if (x < colonnes_ - 1) ecarts[n++] = ecartCarre(c, haut + 3 * (x + 1));
                    }
                    for (int i = 0; i < n; ++i) {
                        rel.sommeEcarts += ecarts[i];
                        rel.ecartMax = std::max(rel.ecartMax, ecarts[i]);
                    }
                }
            }
        });
        Repartition r;
        int64_t sommeEcarts = 0;
        for (int c = 0; c < 2; ++c) r.debuts[c].resize(bandes_);
        for (int b = 0; b < bandes_; ++b) {
            for (int c = 0; c < 2; ++c) {
                r.debuts[c][b] = r.total[c];
                r.total[c] += releves[b].echantillons[c];
            }
            sommeEcarts += releves[b].sommeEcarts;
            ecartMax_ = std::max(ecartMax_, releves[b].ecartMax);
        }
        CV_Assert(r.total[0] > 0 && r.total[1] > 0);

        // The library's beta: the mean squared difference over the
        // neighbour pairs, from sums that are exact in either form.
        beta_ = static_cast<double>(sommeEcarts);
        if (beta_ <= std::numeric_limits<double>::epsilon())
            beta_ = 0;
        else
            beta_ = 1.f / (2 * beta_ /
                           static_cast<double>(int64_t(4) * colonnes_ * lignes_ - 3 * int64_t(colonnes_) -
                                               3 * int64_t(lignes_) + 2));
        return r;
    }

    /// Each side's colours in raster order, by their number.
    EchantillonsParClasse gatherSamples(const Repartition& repartition) const {
        EchantillonsParClasse echantillons = {std::vector<uint32_t>(repartition.total[0]),
                                              std::vector<uint32_t>(repartition.total[1])};
        forEachBand(lignes_, bandes_, [&](int y0, int y1, int b) {
            uint32_t* suivant[2] = {echantillons[0].data() + repartition.debuts[0][b],
                                    echantillons[1].data() + repartition.debuts[1][b]};
            for (int y = y0; y < y1; ++y) {
                const uchar* c = image_.ptr<uchar>(y);
                const uchar* m = masque_.ptr<uchar>(y);
                for (int x = 0; x < colonnes_; ++x, c += 3)
                    *suivant[classeDe(m[x])]++ = couleurs_.numero(TableCouleurs::cle(c));
            }
        });
        return echantillons;
    }

    /// Learns both models from each sample's k-means label.
    void learnFromLabels(const EchantillonsParClasse& echantillons, const std::vector<int> (&etiquettes)[2]) {
        Sommes initiales;
        for (int c = 0; c < 2; ++c) {
            const int n = static_cast<int>(echantillons[c].size());
            const int morceaux = nombreDeBandes(n);
            std::vector<SommesMelange> partielles(morceaux);
            forEachBand(n, morceaux, [&](int i0, int i1, int b) {
                for (int i = i0; i < i1; ++i) {
                    const uint32_t cle = couleurs_.cle(echantillons[c][i]);
                    partielles[b].add(etiquettes[c][i], int(cle & 255), int(cle >> 8 & 255), int(cle >> 16));
                }
            });
            for (const SommesMelange& p : partielles) initiales.classe[c].accumulate(p);
        }
        fond_.learn(initiales.classe[0]);
        feuille_.learn(initiales.classe[1]);
    }

    /// Per distinct colour: its component in each mixture (for the next
    /// learning) and, when asked, its terminal capacity (for the next graph).
    void evaluateColours(bool avecCapacites) {
        const int n = static_cast<int>(couleurs_.taille());
        forEachBand(n, nombreDeBandes(n), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) {
                const uint32_t cle = couleurs_.cle(size_t(i));
                const double couleur[3] = {double(cle & 255), double(cle >> 8 & 255), double(cle >> 16)};
                double totalFond, totalFeuille;
                int kFond, kFeuille;
                fond_.evaluate(couleur, totalFond, kFond);
                feuille_.evaluate(couleur, totalFeuille, kFeuille);
                composanteFond_[i] = static_cast<uint8_t>(kFond);
                composanteFeuille_[i] = static_cast<uint8_t>(kFeuille);
                if (avecCapacites) {
                    const double depuisSource = -std::log(totalFond);
                    const double versPuits = -std::log(totalFeuille);
                    capacite_[i] = depuisSource - versPuits;
                }
            }
        });
    }

    const cv::Mat& image_;
    cv::Mat& masque_;
    Melange& fond_;
    Melange& feuille_;
    const int lignes_, colonnes_, bandes_;
    TableCouleurs couleurs_;
    double beta_ = 0;
    int ecartMax_ = 0;
    std::vector<double> poidsDroit_, poidsDiagonal_;  // per squared difference
    std::vector<uint8_t> composanteFond_, composanteFeuille_;  // per distinct colour
    std::vector<double> capacite_;                              // per distinct colour
    Sommes sommes_;                // the next learning's
    std::vector<Chaine> chaines_;  // the active vertices of each band
};

}  // namespace
}  // namespace revadivo::grabcut

namespace revadivo {

void exactGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                  int iterations, const SuiviIterations& aChaqueIteration, DureesGrabCut* durees) {
    using grabcut::runTimed;
    DureesGrabCut nonDemandees;
    DureesGrabCut& temps = durees ? *durees : nonDemandees;

    if (image.empty()) CV_Error(cv::Error::StsBadArg, "image is empty");
    if (image.type() != CV_8UC3) CV_Error(cv::Error::StsBadArg, "image must have CV_8UC3 type");
    grabcut::Melange fond(modeleFond), feuille(modeleFeuille);
    grabcut::checkMask(image, masque);

    grabcut::Decoupe decoupe(image, masque, fond, feuille);
    runTimed(temps.kmeans, [&] { decoupe.learnFirstModels(); });
    if (iterations <= 0) return;
    runTimed(temps.parPixel, [&] { decoupe.tabulateNeighbourWeights(); });
    runTimed(temps.parPixel, [&] { decoupe.sumFirstLearning(); });

    grabcut::GrapheGrille graphe(image.rows, image.cols);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        runTimed(temps.parPixel, [&] { decoupe.learnModels(); });
        runTimed(temps.graphe, [&] { decoupe.fillGraph(graphe, iteration == 0); });
        runTimed(temps.flotMax, [&] { graphe.computeMaxFlow(); });
        runTimed(temps.parPixel, [&] { decoupe.readCut(graphe, iteration + 1 < iterations); });
        if (aChaqueIteration) aChaqueIteration(iteration + 1);
    }
}

void libraryGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                    int iterations, const SuiviIterations&) {
    cv::grabCut(image, masque, cv::Rect(0, 0, 0, 0), modeleFond, modeleFeuille, iterations, cv::GC_INIT_WITH_MASK);
}

}  // namespace revadivo
