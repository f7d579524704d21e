// The distinct colours and the library's k-means over them.

#include "grab_cut_colours.h"

#include "grab_cut.h"

#include <opencv2/core/hal/hal.hpp>

#include <algorithm>
#include <cfloat>
#include <utility>

namespace revadivo::grabcut {

void TableCouleurs::numberColours() {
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

namespace {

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

    std::vector<int> clusterSamples(int k) {
        k_ = k;
        // Termination as the library sets it for a count criterion of ten.
        const double epsilon = double(FLT_EPSILON) * double(FLT_EPSILON);
        const int tours = k_ == 1 ? 2 : 10;
        etiquettes_.assign(n_, 0);
        centres_.assign(size_t(k_) * 3, 0.f);
        std::vector<float> anciens(size_t(k_) * 3, 0.f);
        cv::RNG& rng = cv::theRNG();

        seedCentres(rng);
        for (int tour = 1;; ++tour) {
            labelSamples();
            std::swap(centres_, anciens);
            double deplacementMax = 0;
            recentre();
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
        forEachBand(n, nombreDeBandes(n), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) parCouleur[i] = cv::hal::normL2Sqr_(&valeurs_[size_t(i) * 3], point, 3);
        });
    }

    /// k-means++ seeding, three trials per centre.
    void seedCentres(cv::RNG& rng) {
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
    void labelSamples() {
        const int n = static_cast<int>(valeurs_.size() / 3);
        std::vector<int> parCouleur(n);
        forEachBand(n, nombreDeBandes(n), [&](int i0, int i1, int) {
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
        forEachBand(n_, nombreDeBandes(n_), [&](int i0, int i1, int) {
            for (int i = i0; i < i1; ++i) etiquettes_[i] = parCouleur[numeros_[i]];
        });
    }

    /// Centre sums in sample order (float sums depend on it), then the
    /// library's repair of empty clusters: the farthest sample of the
    /// largest one moves over.
    void recentre() {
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

}  // namespace

std::vector<int> clusterColours(const std::vector<uint32_t>& numeros, const TableCouleurs& couleurs) {
    const int n = static_cast<int>(numeros.size());
    if (n >= 2) return KMoyennes(numeros, couleurs).clusterSamples(std::min(kComposantes, n));
    // One sample: the library's k-means takes its 1 x 3 row for three
    // samples of one value; let it.
    const uint32_t cle = couleurs.cle(numeros[0]);
    cv::Mat seul = (cv::Mat_<float>(1, 3) << float(cle & 255), float(cle >> 8 & 255), float(cle >> 16));
    cv::Mat e;
    cv::kmeans(seul, 1, e, cv::TermCriteria(cv::TermCriteria::COUNT, 10, 0.0), 0, cv::KMEANS_PP_CENTERS);
    return std::vector<int>(1, e.at<int>(0, 0));
}

}  // namespace revadivo::grabcut

namespace revadivo {

std::vector<int> clusterColourSamples(const std::vector<cv::Vec3b>& echantillons) {
    CV_Assert(!echantillons.empty());
    grabcut::TableCouleurs couleurs;
    for (const cv::Vec3b& c : echantillons) couleurs.mark(grabcut::TableCouleurs::cle(c.val));
    couleurs.numberColours();
    std::vector<uint32_t> numeros(echantillons.size());
    for (size_t i = 0; i < echantillons.size(); ++i)
        numeros[i] = couleurs.numero(grabcut::TableCouleurs::cle(echantillons[i].val));
    return grabcut::clusterColours(numeros, couleurs);
}

}  // namespace revadivo
