// Exact grabCut in mask mode. Every floating-point expression below is
// written, operand for operand, as the library evaluates it, and this file
// is compiled without contraction into fused multiply-adds (see
// CMakeLists.txt), so that each density, weight and residual has the
// library's bits. Only the organisation differs: k-means distances and
// densities per distinct colour, integer learning sums per thread, and a
// graph on the pixel grid.

#include "grab_cut.h"

#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace revadivo {
namespace {

constexpr int kComposantes = 5;
constexpr int kTailleModele = 13 * kComposantes;  // weight, mean (3) and covariance (9) per component
constexpr double kGamma = 50;
constexpr double kLambda = 9 * kGamma;

// ---------------------------------------------------------------- timing

using Horloge = std::chrono::steady_clock;

/// Adds the milliseconds of its lifetime to a counter.
class Chrono {
public:
    explicit Chrono(double& cumul) : cumul_(cumul), debut_(Horloge::now()) {}
    ~Chrono() { cumul_ += std::chrono::duration<double, std::milli>(Horloge::now() - debut_).count(); }
    Chrono(const Chrono&) = delete;
    Chrono& operator=(const Chrono&) = delete;

private:
    double& cumul_;
    Horloge::time_point debut_;
};

// ---------------------------------------------------------------- parallel bands

/// Cuts `total` items into contiguous bands, a few per thread, and runs
/// f(debut, fin, bande) on each, bands spread over the library's threads.
/// Callers combine per-band results in band order, so the outcome does not
/// depend on the number of threads.
int nombreDeBandes(int total) {
    const int parFil = 4;
    return std::max(1, std::min(total, parFil * std::max(1, cv::getNumThreads())));
}

template <class F>
void pourChaqueBande(int total, int bandes, F&& f) {
    cv::parallel_for_(
        cv::Range(0, bandes),
        [&](const cv::Range& r) {
            for (int b = r.start; b < r.end; ++b) {
                const int debut = static_cast<int>(int64_t(total) * b / bandes);
                const int fin = static_cast<int>(int64_t(total) * (b + 1) / bandes);
                f(debut, fin, b);
            }
        },
        bandes);
}

// ---------------------------------------------------------------- learning sums

/// Learning sums of one mixture over integer colours: sample counts, colour
/// sums and the six distinct colour products per component. With 8-bit
/// values every total stays far below 2^53, so these integers converted to
/// double are exactly the sums the library accumulates in doubles, in any
/// order of the pixels.
struct SommesMelange {
    int64_t nombre[kComposantes] = {};
    int64_t somme[kComposantes][3] = {};
    int64_t produit[kComposantes][6] = {};  // 00 01 02 11 12 22

    void ajouter(int ci, int c0, int c1, int c2) {
        ++nombre[ci];
        int64_t* s = somme[ci];
        s[0] += c0;
        s[1] += c1;
        s[2] += c2;
        int64_t* p = produit[ci];
        p[0] += c0 * c0;
        p[1] += c0 * c1;
        p[2] += c0 * c2;
        p[3] += c1 * c1;
        p[4] += c1 * c2;
        p[5] += c2 * c2;
    }

    void cumuler(const SommesMelange& autre) {
        for (int ci = 0; ci < kComposantes; ++ci) {
            nombre[ci] += autre.nombre[ci];
            for (int j = 0; j < 3; ++j) somme[ci][j] += autre.somme[ci][j];
            for (int j = 0; j < 6; ++j) produit[ci][j] += autre.produit[ci][j];
        }
    }
};

/// Background (0) and foreground (1) sums.
struct Sommes {
    SommesMelange classe[2];
    void cumuler(const Sommes& autre) {
        classe[0].cumuler(autre.classe[0]);
        classe[1].cumuler(autre.classe[1]);
    }
};

/// 0 for the background labels (GC_BGD, GC_PR_BGD), 1 for the others.
inline int classeDe(uchar etiquette) { return (etiquette == cv::GC_BGD || etiquette == cv::GC_PR_BGD) ? 0 : 1; }

// ---------------------------------------------------------------- mixture

/// One Gaussian mixture of five components, stored in the caller's 1 x 65
/// model matrix as the library stores it (weights, means, covariances), with
/// the inverse covariances and determinants beside it.
class Melange {
public:
    explicit Melange(cv::Mat& modele) {
        if (modele.empty()) {
            modele.create(1, kTailleModele, CV_64FC1);
            modele.setTo(cv::Scalar(0));
        } else if (modele.type() != CV_64FC1 || modele.rows != 1 || modele.cols != kTailleModele) {
            CV_Error(cv::Error::StsBadArg, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount");
        }
        coefs_ = modele.ptr<double>(0);
        moyennes_ = coefs_ + kComposantes;
        covariances_ = moyennes_ + 3 * kComposantes;
        for (int ci = 0; ci < kComposantes; ++ci)
            if (coefs_[ci] > 0) inverser(ci, 0.0);
    }

    /// The library's end of learning: new weight, mean and covariance of
    /// every component that received samples, weight 0 for the others
    /// (their mean and covariance stay as they were).
    void apprendre(const SommesMelange& s) {
        int64_t total = 0;
        for (int ci = 0; ci < kComposantes; ++ci) total += s.nombre[ci];
        for (int ci = 0; ci < kComposantes; ++ci) {
            const int64_t n = s.nombre[ci];
            if (n == 0) {
                coefs_[ci] = 0;
                continue;
            }
            const double inv_n = 1.0 / static_cast<double>(n);
            coefs_[ci] = static_cast<double>(n) / static_cast<double>(total);
            double* m = moyennes_ + 3 * ci;
            m[0] = static_cast<double>(s.somme[ci][0]) * inv_n;
            m[1] = static_cast<double>(s.somme[ci][1]) * inv_n;
            m[2] = static_cast<double>(s.somme[ci][2]) * inv_n;
            const int64_t* p = s.produit[ci];
            const double p00 = static_cast<double>(p[0]), p01 = static_cast<double>(p[1]),
                         p02 = static_cast<double>(p[2]), p11 = static_cast<double>(p[3]),
                         p12 = static_cast<double>(p[4]), p22 = static_cast<double>(p[5]);
            double* c = covariances_ + 9 * ci;
            c[0] = p00 * inv_n - m[0] * m[0];
            c[1] = p01 * inv_n - m[0] * m[1];
            c[2] = p02 * inv_n - m[0] * m[2];
            c[3] = p01 * inv_n - m[1] * m[0];
            c[4] = p11 * inv_n - m[1] * m[1];
            c[5] = p12 * inv_n - m[1] * m[2];
            c[6] = p02 * inv_n - m[2] * m[0];
            c[7] = p12 * inv_n - m[2] * m[1];
            c[8] = p22 * inv_n - m[2] * m[2];
            inverser(ci, 0.01);
        }
    }

    /// Density of component ci at a colour (0 for a component of weight 0).
    double densite(int ci, const double couleur[3]) const {
        if (!(coefs_[ci] > 0)) return 0;
        const double* m = moyennes_ + 3 * ci;
        const double d0 = couleur[0] - m[0], d1 = couleur[1] - m[1], d2 = couleur[2] - m[2];
        const double(&inv)[3][3] = inverses_[ci];
        const double mult = d0 * (d0 * inv[0][0] + d1 * inv[1][0] + d2 * inv[2][0]) +
                            d1 * (d0 * inv[0][1] + d1 * inv[1][1] + d2 * inv[2][1]) +
                            d2 * (d0 * inv[0][2] + d1 * inv[1][2] + d2 * inv[2][2]);
        return facteurs_[ci] * std::exp(-0.5 * mult);
    }

    /// Mixture density at a colour and its most likely component (the first
    /// on ties, 0 when every density is 0), from one evaluation of each
    /// component.
    void evaluer(const double couleur[3], double& total, int& composante) const {
        total = 0;
        composante = 0;
        double meilleure = 0;
        for (int ci = 0; ci < kComposantes; ++ci) {
            const double p = densite(ci, couleur);
            if (p > meilleure) {
                composante = ci;
                meilleure = p;
            }
            total += coefs_[ci] * p;
        }
    }

private:
    void inverser(int ci, double correction) {
        double* c = covariances_ + 9 * ci;
        double dtrm = c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                      c[2] * (c[3] * c[7] - c[4] * c[6]);
        if (dtrm <= 1e-6 && correction > 0) {
            // A component of one colour (or of colours on a line) has no
            // volume: a little white noise on the diagonal gives it one.
            c[0] += correction;
            c[4] += correction;
            c[8] += correction;
            dtrm = c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                   c[2] * (c[3] * c[7] - c[4] * c[6]);
        }
        CV_Assert(dtrm > std::numeric_limits<double>::epsilon());
        const double inv_dtrm = 1.0 / dtrm;
        double(&inv)[3][3] = inverses_[ci];
        inv[0][0] = (c[4] * c[8] - c[5] * c[7]) * inv_dtrm;
        inv[1][0] = -(c[3] * c[8] - c[5] * c[6]) * inv_dtrm;
        inv[2][0] = (c[3] * c[7] - c[4] * c[6]) * inv_dtrm;
        inv[0][1] = -(c[1] * c[8] - c[2] * c[7]) * inv_dtrm;
        inv[1][1] = (c[0] * c[8] - c[2] * c[6]) * inv_dtrm;
        inv[2][1] = -(c[0] * c[7] - c[1] * c[6]) * inv_dtrm;
        inv[0][2] = (c[1] * c[5] - c[2] * c[4]) * inv_dtrm;
        inv[1][2] = -(c[0] * c[5] - c[2] * c[3]) * inv_dtrm;
        inv[2][2] = (c[0] * c[4] - c[1] * c[3]) * inv_dtrm;
        facteurs_[ci] = 1.0 / std::sqrt(dtrm);
    }

    double* coefs_;
    double* moyennes_;
    double* covariances_;
    double inverses_[kComposantes][3][3] = {};
    double facteurs_[kComposantes] = {};  // 1 / sqrt(determinant)
};

// ---------------------------------------------------------------- distinct colours

/// The distinct colours of the picture, numbered in increasing order of
/// their 24-bit key: one presence bit per possible colour and a running
/// count per 64-bit word turn a colour into its number without storing
/// anything per pixel.
class TableCouleurs {
public:
    TableCouleurs() : presence_(kMots, 0) {}

    static uint32_t cle(const uchar* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

    /// Safe from several threads at once.
    void marquer(uint32_t cle) {
        uint64_t* mot = &presence_[cle >> 6];
        const uint64_t bit = uint64_t(1) << (cle & 63);
        if (!(__atomic_load_n(mot, __ATOMIC_RELAXED) & bit)) __atomic_fetch_or(mot, bit, __ATOMIC_RELAXED);
    }

    void numeroter() {
        rangs_.resize(kMots);
        uint32_t rang = 0;
        for (size_t w = 0; w < kMots; ++w) {
            rangs_[w] = rang;
            rang += static_cast<uint32_t>(__builtin_popcountll(presence_[w]));
        }
        cles_.clear();
        cles_.reserve(rang);
        for (size_t w = 0; w < kMots; ++w)
            for (uint64_t bits = presence_[w]; bits; bits &= bits - 1)
                cles_.push_back(static_cast<uint32_t>(w << 6 | __builtin_ctzll(bits)));
    }

    uint32_t numero(uint32_t cle) const {
        const uint64_t avant = (uint64_t(1) << (cle & 63)) - 1;
        return rangs_[cle >> 6] + static_cast<uint32_t>(__builtin_popcountll(presence_[cle >> 6] & avant));
    }

    size_t taille() const { return cles_.size(); }
    uint32_t cle(size_t numero) const { return cles_[numero]; }

private:
    static constexpr size_t kMots = (size_t(1) << 24) / 64;
    std::vector<uint64_t> presence_;
    std::vector<uint32_t> rangs_;
    std::vector<uint32_t> cles_;
};

// ---------------------------------------------------------------- k-means

/// The library's k-means as grabCut calls it (k-means++ centres with three
/// trials, ten rounds, one attempt, the calling thread's generator), for
/// samples that are picture colours: every distance goes through the
/// library's own hal::normL2Sqr_, but once per distinct colour and centre
/// instead of once per sample, and the sums that depend on the order of the
/// samples (float centre sums, the seeding's running totals) are taken in
/// the library's order. Gives the library's labels, and draws the same
/// numbers from the generator.
class KMoyennes {
public:
    /// `numeros`: each sample's colour number in `couleurs`, in sample
    /// order; at least two samples.
    KMoyennes(const std::vector<uint32_t>& numeros, const TableCouleurs& couleurs)
        : numeros_(numeros), n_(static_cast<int>(numeros.size())), valeurs_(couleurs.taille() * 3) {
        for (size_t i = 0; i < couleurs.taille(); ++i) {
            const uint32_t cle = couleurs.cle(i);
            valeurs_[3 * i] = float(cle & 255);
            valeurs_[3 * i + 1] = float(cle >> 8 & 255);
            valeurs_[3 * i + 2] = float(cle >> 16);
        }
    }

    std::vector<int> grouper(int k) {
        k_ = k;
        // Termination as the library sets it for a count criterion of ten.
        const double epsilon = double(FLT_EPSILON) * double(FLT_EPSILON);
        const int tours = k_ == 1 ? 2 : 10;
        etiquettes_.assign(n_, 0);
        centres_.assign(size_t(k_) * 3, 0.f);
        std::vector<float> anciens(size_t(k_) * 3, 0.f);
        cv::RNG& rng = cv::theRNG();

        semer(rng);
        for (int tour = 1;; ++tour) {
            etiqueter();
            std::swap(centres_, anciens);
            double deplacementMax = 0;
            recentrer();
            for (int c = 0; c < k_; ++c) {
                CV_Assert(effectifs_[c] != 0);
                const float echelle = 1.f / effectifs_[c];
                double d = 0;
                for (int j = 0; j < 3; ++j) {
                    centres_[3 * c + j] *= echelle;
                    const double t = centres_[3 * c + j] - anciens[3 * c + j];
                    d += t * t;
                }
                deplacementMax = std::max(deplacementMax, d);
            }
            if (tour + 1 == tours || deplacementMax <= epsilon) break;
        }
        return std::move(etiquettes_);
    }

private:
    const float* valeur(uint32_t numero) const { return &valeurs_[size_t(numero) * 3]; }

    /// hal::normL2Sqr_ from every colour to one point.
    void distancesA(const float* point, std::vector<float>& parCouleur) const {
        const int n = static_cast<int>(valeurs_.size() / 3);
        parCouleur.resize(n);
        pourChaqueBande(n, nombreDeBandes(n), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) parCouleur[i] = cv::hal::normL2Sqr_(&valeurs_[size_t(i) * 3], point, 3);
        });
    }

    /// k-means++ seeding, three trials per centre.
    void semer(cv::RNG& rng) {
        std::vector<int> choisis(k_);
        std::vector<float> dist(n_), essai(n_), meilleur(n_), parCouleur;
        choisis[0] = static_cast<int>(static_cast<unsigned>(rng) % static_cast<unsigned>(n_));
        distancesA(valeur(numeros_[choisis[0]]), parCouleur);
        double somme = 0;
        for (int i = 0; i < n_; ++i) {
            dist[i] = parCouleur[numeros_[i]];
            somme += dist[i];
        }
        for (int c = 1; c < k_; ++c) {
            double meilleureSomme = DBL_MAX;
            int meilleurChoix = -1;
            for (int j = 0; j < 3; ++j) {
                double p = static_cast<double>(rng) * somme;
                int candidat = 0;
                for (; candidat < n_ - 1; ++candidat) {
                    p -= dist[candidat];
                    if (p <= 0) break;
                }
                distancesA(valeur(numeros_[candidat]), parCouleur);
                double s = 0;
                for (int i = 0; i < n_; ++i) {
                    essai[i] = std::min(parCouleur[numeros_[i]], dist[i]);
                    s += essai[i];
                }
                if (s < meilleureSomme) {
                    meilleureSomme = s;
                    meilleurChoix = candidat;
                    std::swap(meilleur, essai);
                }
            }
            if (meilleurChoix < 0)
                CV_Error(cv::Error::StsNoConv,
                         "kmeans: can't update cluster center (check input for huge or NaN values)");
            choisis[c] = meilleurChoix;
            somme = meilleureSomme;
            std::swap(dist, meilleur);
        }
        for (int c = 0; c < k_; ++c) std::copy(valeur(numeros_[choisis[c]]), valeur(numeros_[choisis[c]]) + 3,
                                               &centres_[3 * c]);
    }

    /// Each sample to its nearest centre, the first on ties.
    void etiqueter() {
        const int n = static_cast<int>(valeurs_.size() / 3);
        std::vector<int> parCouleur(n);
        pourChaqueBande(n, nombreDeBandes(n), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) {
                int meilleur = 0;
                double plusPetite = DBL_MAX;
                for (int c = 0; c < k_; ++c) {
                    const double d = cv::hal::normL2Sqr_(&valeurs_[size_t(i) * 3], &centres_[3 * c], 3);
                    if (plusPetite > d) {
                        plusPetite = d;
                        meilleur = c;
                    }
                }
                parCouleur[i] = meilleur;
            }
        });
        pourChaqueBande(n_, nombreDeBandes(n_), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) etiquettes_[i] = parCouleur[numeros_[i]];
        });
    }

    /// Centre sums in sample order (float sums depend on it), then the
    /// library's repair of empty clusters: the farthest sample of the
    /// largest one moves over.
    void recentrer() {
        std::fill(centres_.begin(), centres_.end(), 0.f);
        effectifs_.assign(k_, 0);
        for (int i = 0; i < n_; ++i) {
            const float* v = valeur(numeros_[i]);
            float* centre = &centres_[3 * etiquettes_[i]];
            centre[0] += v[0];
            centre[1] += v[1];
            centre[2] += v[2];
            ++effectifs_[etiquettes_[i]];
        }
        for (int c = 0; c < k_; ++c) {
            if (effectifs_[c] != 0) continue;
            int plusGrand = 0;
            for (int c1 = 1; c1 < k_; ++c1)
                if (effectifs_[plusGrand] < effectifs_[c1]) plusGrand = c1;
            float* base = &centres_[3 * plusGrand];
            const float echelle = 1.f / effectifs_[plusGrand];
            const float moyenne[3] = {base[0] * echelle, base[1] * echelle, base[2] * echelle};
            std::vector<float> parCouleur;
            distancesA(moyenne, parCouleur);
            double distanceMax = 0;
            int plusLoin = -1;
            for (int i = 0; i < n_; ++i) {
                if (etiquettes_[i] != plusGrand) continue;
                const double d = parCouleur[numeros_[i]];
                if (distanceMax <= d) {
                    distanceMax = d;
                    plusLoin = i;
                }
            }
            --effectifs_[plusGrand];
            ++effectifs_[c];
            etiquettes_[plusLoin] = c;
            const float* v = valeur(numeros_[plusLoin]);
            float* nouveau = &centres_[3 * c];
            for (int j = 0; j < 3; ++j) {
                base[j] -= v[j];
                nouveau[j] += v[j];
            }
        }
    }

    const std::vector<uint32_t>& numeros_;
    int n_;
    int k_ = 0;
    std::vector<float> valeurs_;  // the three channels of each colour, as floats
    std::vector<float> centres_;
    std::vector<int> effectifs_;
    std::vector<int> etiquettes_;
};

inline int carre(int a) { return a * a; }

/// Squared colour difference of two pixels, an integer of at most 3 * 255^2.
inline int ecartCarre(const uchar* a, const uchar* b) {
    return carre(int(a[0]) - int(b[0])) + carre(int(a[1]) - int(b[1])) + carre(int(a[2]) - int(b[2]));
}

// ---------------------------------------------------------------- the graph

/// An uninitialised array for the graph's large per-vertex data, mapped
/// apart in huge pages where the system grants them: that spares most page
/// faults of the first touch and most address-translation misses of the
/// max-flow's scattered accesses. Under AddressSanitizer it is an ordinary
/// heap array, so that every access stays checked.
template <class T>
class GrandTableau {
public:
    explicit GrandTableau(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
        donnees_ = new T[n];
        (void)octets_;
#else
        constexpr size_t kGrandePage = size_t(2) << 20;
        octets_ = n * sizeof(T) + kGrandePage;
        zone_ = mmap(nullptr, octets_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (zone_ == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t debut = (reinterpret_cast<uintptr_t>(zone_) + kGrandePage - 1) & ~(kGrandePage - 1);
        madvise(reinterpret_cast<void*>(debut), n * sizeof(T), MADV_HUGEPAGE);
        donnees_ = reinterpret_cast<T*>(debut);
#endif
    }
    ~GrandTableau() {
#if defined(__SANITIZE_ADDRESS__)
        delete[] donnees_;
#else
        munmap(zone_, octets_);
#endif
    }
    GrandTableau(const GrandTableau&) = delete;
    GrandTableau& operator=(const GrandTableau&) = delete;

    T* get() const { return donnees_; }
    T& operator[](size_t i) const { return donnees_[i]; }

private:
    T* donnees_ = nullptr;
    void* zone_ = nullptr;
    size_t octets_ = 0;
};

constexpr int8_t kTerminal = -1;
constexpr int8_t kOrphelin = -2;
constexpr int kAucun = -1;  // not in the active queue
constexpr int kFin = 0;     // end of the active queue: the frame's corner, never queued itself

/// Per vertex, besides its residuals.
struct Sommet {
    int32_t suivant;     ///< next in the active queue, kFin for the last, kAucun when not queued
    int32_t horodatage;  ///< time stamp of the distance below
    int32_t distance;    ///< distance to the terminal of its tree
    int8_t parent;       ///< 0 free, 1 + direction of the edge to the parent, kTerminal, kOrphelin
    uint8_t arbre;       ///< 0 source tree (leaf), 1 sink tree
    uint8_t composantes; ///< next round's component: background's in the low half, foreground's in the high
    uint8_t modifie;     ///< its residuals differ from the capacities since the last refill
};
static_assert(sizeof(Sommet) == 16, "a vertex is 16 bytes");

/// The library adds each pixel's edges to its left, upper-left, upper and
/// upper-right neighbours, in that order and in raster order, and prepends
/// each edge to its vertex's list; a vertex therefore visits its edges in
/// this order: down-right, down, down-left, right, up-right, up, up-left,
/// left. Directions are numbered in that visiting order.
constexpr int kOppose[8] = {6, 5, 4, 7, 2, 1, 0, 3};

/// The max-flow graph on the pixel grid, framed by one ring of vertices
/// that have no capacity and never join a tree, so that every vertex has its
/// eight edges and none needs a bounds test: the library's absent edges and
/// our empty ones are skipped alike. Allocated once, refilled every round.
class GrapheGrille {
public:
    GrapheGrille(int lignes, int colonnes)
        : lignes_(lignes),
          colonnes_(colonnes),
          pas_(colonnes + 2),
          nombre_(size_t(lignes + 2) * size_t(colonnes + 2)),
          residus_(nombre_ * 8),
          terminal_(nombre_),
          sommets_(nombre_) {
        const int p = pas_;
        const int decalages[8] = {p + 1, p, p - 1, 1, -p + 1, -p, -p - 1, -1};
        std::copy(decalages, decalages + 8, decalage_);
    }

    int sommet(int x, int y) const { return (y + 1) * pas_ + x + 1; }
    double* residus(int v) { return residus_.get() + size_t(v) * 8; }
    double& terminal(int v) { return terminal_[v]; }
    Sommet& infos(int v) { return sommets_[v]; }
    int decalage(int k) const { return decalage_[k]; }
    int pas() const { return pas_; }

    /// The vertices whose residuals the last max-flow changed: only their
    /// capacities need restoring before the next one. The list is handed
    /// over and emptied; their marks go with the next reset of the vertices.
    std::vector<int> prendreModifies() { return std::move(modifies_); }

    void viderCadre(int v) {
        std::fill(residus(v), residus(v) + 8, 0.0);
        terminal_[v] = 0;
        sommets_[v] = Sommet{kAucun, 0, 0, 0, 0, 0, 0};
    }

    /// Empties the frame vertices of rows y0 to y1 - 1 of the picture, and
    /// the frame rows above and below it when the range touches them.
    void viderCadre(int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            viderCadre(sommet(-1, y));
            viderCadre(sommet(colonnes_, y));
        }
        if (y0 == 0)
            for (int x = -1; x <= colonnes_; ++x) viderCadre(sommet(x, -1));
        if (y1 == lignes_)
            for (int x = -1; x <= colonnes_; ++x) viderCadre(sommet(x, lignes_));
    }

    /// Sets the active queue: the vertices with terminal capacity, in
    /// raster order, given as one chain per band of rows.
    void initialiserFile(const std::vector<int>& premiers, const std::vector<int>& derniers) {
        Sommet* s = sommets_.get();
        s[kFin].suivant = kFin;
        int dernier = kFin;
        for (size_t b = 0; b < premiers.size(); ++b) {
            if (premiers[b] == kAucun) continue;
            s[dernier].suivant = premiers[b];
            dernier = derniers[b];
        }
        premier_ = s[kFin].suivant;
        s[dernier].suivant = kFin;
        s[kFin].suivant = kAucun;
        dernier_ = dernier;
    }

    void calculerFlotMax();

private:
    void noterModifie(int v) {
        Sommet& s = sommets_[v];
        if (!s.modifie) {
            s.modifie = 1;
            modifies_.push_back(v);
        }
    }

    void activer(int u, int& dernier) {
        Sommet* s = sommets_.get();
        s[u].suivant = kFin;
        s[dernier].suivant = u;
        dernier = u;
    }

    int lignes_, colonnes_, pas_;
    size_t nombre_;
    GrandTableau<double> residus_;   // eight per vertex, in visiting order
    GrandTableau<double> terminal_;  // source capacity minus sink capacity, as the library keeps it
    GrandTableau<Sommet> sommets_;
    std::vector<int> modifies_;      // vertices whose residuals the last max-flow changed
    int decalage_[8];
    std::vector<int> orphelins_;
    int premier_ = kFin, dernier_ = kFin;
};

/// Boykov-Kolmogorov from zero flow, step for step as the library runs it:
/// a FIFO of active vertices, the head rescanned from its first edge after
/// each augmentation, orphans taken from a stack, adopted by the valid
/// neighbour nearest its root or else freed, keeping their tree label.
void GrapheGrille::calculerFlotMax() {
    Sommet* const s = sommets_.get();
    double* const r = residus_.get();
    double* const t = terminal_.get();
    const int* const dec = decalage_;
    auto res = [r](int v, int k) -> double& { return r[size_t(v) * 8 + k]; };
    int premier = premier_, dernier = dernier_;
    int horloge = 0;
    orphelins_.clear();

    for (;;) {
        // Grow both trees until an edge joins them: its tail on the source
        // side, its head on the sink side.
        int queue = -1, sens = 0;
        while (premier != kFin) {
            const int v = premier;
            Sommet& sv = s[v];
            if (sv.parent != 0) {
                const uint8_t vt = sv.arbre;
                for (int k = 0; k < 8; ++k) {
                    const int u = v + dec[k];
                    if ((vt ? res(u, kOppose[k]) : res(v, k)) == 0) continue;
                    Sommet& su = s[u];
                    if (su.parent == 0) {
                        su.arbre = vt;
                        su.parent = static_cast<int8_t>(kOppose[k] + 1);
                        su.horodatage = sv.horodatage;
                        su.distance = sv.distance + 1;
                        if (su.suivant == kAucun) activer(u, dernier);
                        continue;
                    }
                    if (su.arbre != vt) {
                        if (vt == 0) {
                            queue = v;
                            sens = k;
                        } else {
                            queue = u;
                            sens = kOppose[k];
                        }
                        break;
                    }
                    if (su.distance > sv.distance + 1 && su.horodatage <= sv.horodatage) {
                        su.parent = static_cast<int8_t>(kOppose[k] + 1);
                        su.horodatage = sv.horodatage;
                        su.distance = sv.distance + 1;
                    }
                }
                if (queue >= 0) break;
            }
            premier = sv.suivant;
            sv.suivant = kAucun;
        }
        if (queue < 0) break;

        // Bottleneck of the path (the comparison keeps the library's
        // behaviour with a NaN capacity: it is never chosen).
        const int tete = queue + dec[sens];
        double minimum = res(queue, sens);
        CV_Assert(minimum > 0);
        int v = queue;
        for (int p; (p = s[v].parent) >= 0;) {
            const int w = v + dec[p - 1];
            const double poids = res(w, kOppose[p - 1]);
            minimum = minimum > poids ? poids : minimum;
            CV_Assert(minimum > 0);
            v = w;
        }
        double poids = std::fabs(t[v]);
        minimum = minimum > poids ? poids : minimum;
        CV_Assert(minimum > 0);
        v = tete;
        for (int p; (p = s[v].parent) >= 0;) {
            poids = res(v, p - 1);
            minimum = minimum > poids ? poids : minimum;
            CV_Assert(minimum > 0);
            v += dec[p - 1];
        }
        poids = std::fabs(t[v]);
        minimum = minimum > poids ? poids : minimum;
        CV_Assert(minimum > 0);

        // Push it, collecting the vertices whose link to their parent (or
        // terminal) is saturated, source side first, each side from the
        // joining edge towards its root.
        res(queue, sens) -= minimum;
        res(tete, kOppose[sens]) += minimum;
        noterModifie(queue);
        noterModifie(tete);
        v = queue;
        for (int p; (p = s[v].parent) >= 0;) {
            const int w = v + dec[p - 1];
            noterModifie(w);
            res(v, p - 1) += minimum;
            if ((res(w, kOppose[p - 1]) -= minimum) == 0) {
                orphelins_.push_back(v);
                s[v].parent = kOrphelin;
            }
            v = w;
        }
        t[v] = t[v] + minimum * -1.0;
        if (t[v] == 0) {
            orphelins_.push_back(v);
            s[v].parent = kOrphelin;
        }
        v = tete;
        for (int p; (p = s[v].parent) >= 0;) {
            const int w = v + dec[p - 1];
            noterModifie(w);
            res(w, kOppose[p - 1]) += minimum;
            if ((res(v, p - 1) -= minimum) == 0) {
                orphelins_.push_back(v);
                s[v].parent = kOrphelin;
            }
            v = w;
        }
        t[v] = t[v] + minimum * 1.0;
        if (t[v] == 0) {
            orphelins_.push_back(v);
            s[v].parent = kOrphelin;
        }

        // Give the orphans new parents, or free them.
        ++horloge;
        while (!orphelins_.empty()) {
            const int o = orphelins_.back();
            orphelins_.pop_back();
            const uint8_t vt = s[o].arbre;
            int distanceMin = INT_MAX;
            int choix = 0;
            for (int k = 0; k < 8; ++k) {
                const int u0 = o + dec[k];
                if ((vt ? res(o, k) : res(u0, kOppose[k])) == 0) continue;
                if (s[u0].arbre != vt || s[u0].parent == 0) continue;
                int d = 0;
                for (int u = u0;;) {
                    Sommet& su = s[u];
                    if (su.horodatage == horloge) {
                        d += su.distance;
                        break;
                    }
                    const int ej = su.parent;
                    ++d;
                    if (ej < 0) {
                        if (ej == kOrphelin) {
                            d = INT_MAX - 1;
                        } else {
                            su.horodatage = horloge;
                            su.distance = 1;
                        }
                        break;
                    }
                    u += dec[ej - 1];
                }
                if (++d < INT_MAX) {
                    if (d < distanceMin) {
                        distanceMin = d;
                        choix = k + 1;
                    }
                    for (int u = u0; s[u].horodatage != horloge; u += dec[s[u].parent - 1]) {
                        s[u].horodatage = horloge;
                        s[u].distance = --d;
                    }
                }
            }
            if ((s[o].parent = static_cast<int8_t>(choix)) > 0) {
                s[o].horodatage = horloge;
                s[o].distance = distanceMin;
                continue;
            }
            s[o].horodatage = 0;
            for (int k = 0; k < 8; ++k) {
                const int u = o + dec[k];
                const int ej = s[u].parent;
                if (s[u].arbre != vt || ej == 0) continue;
                if ((vt ? res(o, k) : res(u, kOppose[k])) != 0 && s[u].suivant == kAucun) activer(u, dernier);
                if (ej > 0 && u + dec[ej - 1] == o) {
                    orphelins_.push_back(u);
                    s[u].parent = kOrphelin;
                }
            }
        }
    }
    premier_ = premier;
    dernier_ = dernier;
}

// ---------------------------------------------------------------- checks

void verifierMasque(const cv::Mat& image, const cv::Mat& masque) {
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

}  // namespace

void grabCutExact(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                  int iterations, const std::function<void(int iteration)>& aChaqueIteration,
                  DureesGrabCut* durees) {
    DureesGrabCut nonDemandees;
    DureesGrabCut& temps = durees ? *durees : nonDemandees;

    if (image.empty()) CV_Error(cv::Error::StsBadArg, "image is empty");
    if (image.type() != CV_8UC3) CV_Error(cv::Error::StsBadArg, "image must have CV_8UC3 type");
    Melange fond(modeleFond), feuille(modeleFeuille);
    verifierMasque(image, masque);

    const int lignes = image.rows, colonnes = image.cols;
    const int bandes = nombreDeBandes(lignes);
    TableCouleurs couleurs;
    double beta = 0;
    int ecartMax = 0;

    // Models from k-means on each side's colours, as the library starts.
    {
        Chrono chrono(temps.kmeans);
        // One pass: the count of each side per band, the distinct colours,
        // and the squared neighbour differences (left, up-left, up,
        // up-right), summed exactly as integers.
        std::vector<Releve> releves(bandes);
        pourChaqueBande(lignes, bandes, [&](int y0, int y1, int b) {
            Releve& rel = releves[b];
            for (int y = y0; y < y1; ++y) {
                const uchar* ligne = image.ptr<uchar>(y);
                const uchar* haut = y > 0 ? image.ptr<uchar>(y - 1) : nullptr;
                const uchar* m = masque.ptr<uchar>(y);
                for (int x = 0; x < colonnes; ++x) {
                    const uchar* c = ligne + 3 * x;
                    ++rel.echantillons[classeDe(m[x])];
                    couleurs.marquer(TableCouleurs::cle(c));
                    int ecarts[4];
                    int n = 0;
                    if (x > 0) ecarts[n++] = ecartCarre(c, c - 3);
                    if (haut) {
                        if (x > 0) ecarts[n++] = ecartCarre(c, haut + 3 * (x - 1));
                        ecarts[n++] = ecartCarre(c, haut + 3 * x);
                        if (x < colonnes - 1) ecarts[n++] = ecartCarre(c, haut + 3 * (x + 1));
                    }
                    for (int i = 0; i < n; ++i) {
                        rel.sommeEcarts += ecarts[i];
                        rel.ecartMax = std::max(rel.ecartMax, ecarts[i]);
                    }
                }
            }
        });
        int64_t total[2] = {0, 0};
        int64_t sommeEcarts = 0;
        std::vector<int64_t> debuts[2] = {std::vector<int64_t>(bandes), std::vector<int64_t>(bandes)};
        for (int b = 0; b < bandes; ++b) {
            for (int c = 0; c < 2; ++c) {
                debuts[c][b] = total[c];
                total[c] += releves[b].echantillons[c];
            }
            sommeEcarts += releves[b].sommeEcarts;
            ecartMax = std::max(ecartMax, releves[b].ecartMax);
        }
        CV_Assert(total[0] > 0 && total[1] > 0);

        // The library's beta: the mean squared difference over the
        // neighbour pairs, from sums that are exact in either form.
        beta = static_cast<double>(sommeEcarts);
        if (beta <= std::numeric_limits<double>::epsilon())
            beta = 0;
        else
            beta = 1.f / (2 * beta /
                          static_cast<double>(int64_t(4) * colonnes * lignes - 3 * int64_t(colonnes) -
                                              3 * int64_t(lignes) + 2));

        // Each side's colours in raster order, by their number.
        couleurs.numeroter();
        std::vector<uint32_t> echantillons[2] = {std::vector<uint32_t>(total[0]), std::vector<uint32_t>(total[1])};
        pourChaqueBande(lignes, bandes, [&](int y0, int y1, int b) {
            uint32_t* suivant[2] = {echantillons[0].data() + debuts[0][b], echantillons[1].data() + debuts[1][b]};
            for (int y = y0; y < y1; ++y) {
                const uchar* c = image.ptr<uchar>(y);
                const uchar* m = masque.ptr<uchar>(y);
                for (int x = 0; x < colonnes; ++x, c += 3)
                    *suivant[classeDe(m[x])]++ = couleurs.numero(TableCouleurs::cle(c));
            }
        });

        // On this thread, background first: k-means draws from the calling
        // thread's random generator.
        std::vector<int> etiquettes[2];
        for (int c = 0; c < 2; ++c) {
            const int n = static_cast<int>(echantillons[c].size());
            if (n >= 2) {
                etiquettes[c] = KMoyennes(echantillons[c], couleurs).grouper(std::min(kComposantes, n));
            } else {
                // One sample: the library's k-means takes its 1 x 3 row for
                // three samples of one value; let it.
                const uint32_t cle = couleurs.cle(echantillons[c][0]);
                cv::Mat seul = (cv::Mat_<float>(1, 3) << float(cle & 255), float(cle >> 8 & 255), float(cle >> 16));
                cv::Mat e;
                cv::kmeans(seul, 1, e, cv::TermCriteria(cv::TermCriteria::COUNT, 10, 0.0), 0, cv::KMEANS_PP_CENTERS);
                etiquettes[c].assign(1, e.at<int>(0, 0));
            }
        }

        Sommes initiales;
        for (int c = 0; c < 2; ++c) {
            const int n = static_cast<int>(echantillons[c].size());
            const int morceaux = nombreDeBandes(n);
            std::vector<SommesMelange> partielles(morceaux);
            pourChaqueBande(n, morceaux, [&](int i0, int i1, int b) {
                for (int i = i0; i < i1; ++i) {
                    const uint32_t cle = couleurs.cle(echantillons[c][i]);
                    partielles[b].ajouter(etiquettes[c][i], int(cle & 255), int(cle >> 8 & 255), int(cle >> 16));
                }
            });
            for (const SommesMelange& p : partielles) initiales.classe[c].cumuler(p);
        }
        fond.apprendre(initiales.classe[0]);
        feuille.apprendre(initiales.classe[1]);
    }
    if (iterations <= 0) return;

    // Per distinct colour: its component in each mixture (for the next
    // learning) and its terminal capacity (for the next graph).
    std::vector<uint8_t> composanteFond, composanteFeuille;
    std::vector<double> capacite;
    std::vector<double> poidsDroit, poidsDiagonal;
    Sommes sommes;
    {
        Chrono chrono(temps.parPixel);
        const size_t n = couleurs.taille();
        composanteFond.resize(n);
        composanteFeuille.resize(n);
        capacite.resize(n);

        // The neighbour weights depend on the squared difference alone.
        poidsDroit.resize(size_t(ecartMax) + 1);
        poidsDiagonal.resize(size_t(ecartMax) + 1);
        const double gammaSurRacine2 = kGamma / std::sqrt(2.0f);
        for (int d = 0; d <= ecartMax; ++d) {
            const double e = std::exp(-beta * static_cast<double>(d));
            poidsDroit[d] = kGamma * e;
            poidsDiagonal[d] = gammaSurRacine2 * e;
        }
    }

    const auto evaluerCouleurs = [&](bool avecCapacites) {
        const int n = static_cast<int>(couleurs.taille());
        pourChaqueBande(n, nombreDeBandes(n), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) {
                const uint32_t cle = couleurs.cle(size_t(i));
                const double couleur[3] = {double(cle & 255), double(cle >> 8 & 255), double(cle >> 16)};
                double totalFond, totalFeuille;
                int kFond, kFeuille;
                fond.evaluer(couleur, totalFond, kFond);
                feuille.evaluer(couleur, totalFeuille, kFeuille);
                composanteFond[i] = static_cast<uint8_t>(kFond);
                composanteFeuille[i] = static_cast<uint8_t>(kFeuille);
                if (avecCapacites) {
                    const double depuisSource = -std::log(totalFond);
                    const double versPuits = -std::log(totalFeuille);
                    capacite[i] = depuisSource - versPuits;
                }
            }
        });
    };

    {
        // Components for the first learning, from the k-means models.
        Chrono chrono(temps.parPixel);
        evaluerCouleurs(false);
        std::vector<Sommes> partielles(bandes);
        pourChaqueBande(lignes, bandes, [&](int y0, int y1, int b) {
            Sommes& s = partielles[b];
            for (int y = y0; y < y1; ++y) {
                const uchar* c = image.ptr<uchar>(y);
                const uchar* m = masque.ptr<uchar>(y);
                for (int x = 0; x < colonnes; ++x, c += 3) {
                    const uint32_t i = couleurs.numero(TableCouleurs::cle(c));
                    const int classe = classeDe(m[x]);
                    const int ci = classe ? composanteFeuille[i] : composanteFond[i];
                    s.classe[classe].ajouter(ci, c[0], c[1], c[2]);
                }
            }
        });
        for (const Sommes& p : partielles) sommes.cumuler(p);
    }

    GrapheGrille graphe(lignes, colonnes);
    // The capacities between neighbours, the same every round.
    const auto remplirResidus = [&](int x, int y) {
        const uchar* ligne = image.ptr<uchar>(y);
        const uchar* haut = y > 0 ? image.ptr<uchar>(y - 1) : nullptr;
        const uchar* bas = y < lignes - 1 ? image.ptr<uchar>(y + 1) : nullptr;
        const uchar* c = ligne + 3 * x;
        const bool gauche = x > 0, droite = x < colonnes - 1;
        double* r = graphe.residus(graphe.sommet(x, y));
        r[0] = bas && droite ? poidsDiagonal[ecartCarre(c, bas + 3 * (x + 1))] : 0.0;
        r[1] = bas ? poidsDroit[ecartCarre(c, bas + 3 * x)] : 0.0;
        r[2] = bas && gauche ? poidsDiagonal[ecartCarre(c, bas + 3 * (x - 1))] : 0.0;
        r[3] = droite ? poidsDroit[ecartCarre(c, c + 3)] : 0.0;
        r[4] = haut && droite ? poidsDiagonal[ecartCarre(c, haut + 3 * (x + 1))] : 0.0;
        r[5] = haut ? poidsDroit[ecartCarre(c, haut + 3 * x)] : 0.0;
        r[6] = haut && gauche ? poidsDiagonal[ecartCarre(c, haut + 3 * (x - 1))] : 0.0;
        r[7] = gauche ? poidsDroit[ecartCarre(c, c - 3)] : 0.0;
    };
    std::vector<int> premiers(bandes), derniers(bandes);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const bool encoreApres = iteration + 1 < iterations;
        {
            Chrono chrono(temps.parPixel);
            fond.apprendre(sommes.classe[0]);
            feuille.apprendre(sommes.classe[1]);
            evaluerCouleurs(true);
        }
        {
            // Every vertex starts afresh, as in the library's new graph of
            // each round; the residuals are filled whole the first time and
            // afterwards restored where the last max-flow changed them.
            Chrono chrono(temps.graphe);
            const bool premiereFois = iteration == 0;
            pourChaqueBande(lignes, bandes, [&](int y0, int y1, int b) {
                if (premiereFois) graphe.viderCadre(y0, y1);
                int premier = kAucun, dernier = kAucun;
                for (int y = y0; y < y1; ++y) {
                    const uchar* c = image.ptr<uchar>(y);
                    const uchar* m = masque.ptr<uchar>(y);
                    for (int x = 0; x < colonnes; ++x, c += 3) {
                        const int v = graphe.sommet(x, y);
                        const uint32_t i = couleurs.numero(TableCouleurs::cle(c));
                        double poids;
                        if (m[x] == cv::GC_PR_BGD || m[x] == cv::GC_PR_FGD)
                            poids = capacite[i];
                        else if (m[x] == cv::GC_BGD)
                            poids = 0 - kLambda;
                        else
                            poids = kLambda - 0;
                        graphe.terminal(v) = poids;
                        if (premiereFois) remplirResidus(x, y);

                        Sommet& s = graphe.infos(v);
                        s.suivant = kAucun;
                        s.horodatage = 0;
                        s.composantes = static_cast<uint8_t>(composanteFond[i] | composanteFeuille[i] << 4);
                        s.modifie = 0;
                        if (poids != 0) {
                            s.distance = 1;
                            s.parent = kTerminal;
                            s.arbre = poids < 0;
                            if (dernier == kAucun)
                                premier = v;
                            else
                                graphe.infos(dernier).suivant = v;
                            dernier = v;
                        } else {
                            s.distance = 0;
                            s.parent = 0;
                            s.arbre = 0;
                        }
                    }
                }
                premiers[b] = premier;
                derniers[b] = dernier;
            });
            if (!premiereFois) {
                const std::vector<int> modifies = graphe.prendreModifies();
                const int n = static_cast<int>(modifies.size());
                const int pas = graphe.pas();
                pourChaqueBande(n, nombreDeBandes(n), [&](int i0, int i1, int) {
                    for (int i = i0; i < i1; ++i) remplirResidus(modifies[i] % pas - 1, modifies[i] / pas - 1);
                });
            }
            graphe.initialiserFile(premiers, derniers);
        }
        {
            Chrono chrono(temps.flotMax);
            graphe.calculerFlotMax();
        }
        {
            // The probable pixels take the side of their tree; the learning
            // of the next round is summed on the way.
            Chrono chrono(temps.parPixel);
            std::vector<Sommes> partielles(encoreApres ? bandes : 0);
            pourChaqueBande(lignes, bandes, [&](int y0, int y1, int b) {
                Sommes* s = encoreApres ? &partielles[b] : nullptr;
                for (int y = y0; y < y1; ++y) {
                    const uchar* c = image.ptr<uchar>(y);
                    uchar* m = masque.ptr<uchar>(y);
                    for (int x = 0; x < colonnes; ++x, c += 3) {
                        const Sommet& som = graphe.infos(graphe.sommet(x, y));
                        if (m[x] == cv::GC_PR_BGD || m[x] == cv::GC_PR_FGD)
                            m[x] = som.arbre == 0 ? cv::GC_PR_FGD : cv::GC_PR_BGD;
                        if (s) {
                            const int classe = classeDe(m[x]);
                            const int ci = classe ? som.composantes >> 4 : som.composantes & 15;
                            s->classe[classe].ajouter(ci, c[0], c[1], c[2]);
                        }
                    }
                }
            });
            sommes = Sommes();
            for (const Sommes& p : partielles) sommes.cumuler(p);
        }
        if (aChaqueIteration) aChaqueIteration(iteration + 1);
    }
}

}  // namespace revadivo
