#pragma once
/// The two Gaussian mixtures of grabCut (background and foreground colour
/// models) and the exact sums they learn from.

#include "grab_cut_common.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>

namespace revadivo::grabcut {

constexpr int kTailleModele = 13 * kComposantes;  ///< weight, mean (3) and covariance (9) per component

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

    void add(int ci, int c0, int c1, int c2) {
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

    void accumulate(const SommesMelange& autre) {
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
    void accumulate(const Sommes& autre) {
        classe[0].accumulate(autre.classe[0]);
        classe[1].accumulate(autre.classe[1]);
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
    /// Takes `modele` as the library does: an empty one is created with
    /// zeros, another must have the library's shape (or the library's
    /// exception), and the components of positive weight are inverted.
    explicit Melange(cv::Mat& modele);

    /// The library's end of learning: new weight, mean and covariance of
    /// every component that received samples, weight 0 for the others
    /// (their mean and covariance stay as they were).
    void learn(const SommesMelange& s);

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
    void evaluate(const double couleur[3], double& total, int& composante) const {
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
    void invert(int ci, double correction);

    double* coefs_;
    double* moyennes_;
    double* covariances_;
    double inverses_[kComposantes][3][3] = {};
    double facteurs_[kComposantes] = {};  // 1 / sqrt(determinant)
};

}  // namespace revadivo::grabcut
