// The Gaussian mixtures: taking a model, learning, inverting covariances.

#include "grab_cut_mixtures.h"

#include <limits>

namespace revadivo::grabcut {

// Reads a one-row model matrix as Gaussian components, relearns them from sums and inverts their
// covariances. The row holds the weights, then the means, then the covariances; the object keeps
// pointers into it, so learning writes straight into the matrix, whose storage must outlast that
// use. The constructor and learn both pass components to invert, which fills the inverses and
// determinant factors kept outside the row. Components of weight 0 skip it.
Melange::Melange(cv::Mat& modele) {
    if (modele.empty()) {
        modele.create(1, kTailleModele, CV_64FC1);
        modele.setTo(cv::Scalar(0));
    } else if (modele.type() != CV_64FC1 || modele.rows != 1 || modele.cols != kTailleModele) {
        CV_Error(cv::Error::StsBadArg, "_model must have CV_64FC1 type, rows == 1 and cols == 13*componentsCount");
    }
    coefs_ = modele.ptr<double>(0);
    moyennes_ = coefs_ + kComposantes;
    covariances_ = moyennes_ + 3 * kComposantes;
    // The zero correction leaves a supplied covariance unaltered, so a singular one fails the
    // assertion in invert.
    for (int ci = 0; ci < kComposantes; ++ci)
        if (coefs_[ci] > 0) invert(ci, 0.0);
}

void Melange::learn(const SommesMelange& s) {
    int64_t total = 0;
    for (int ci = 0; ci < kComposantes; ++ci) total += s.nombre[ci];
    for (int ci = 0; ci < kComposantes; ++ci) {
        const int64_t n = s.nombre[ci];
        // An empty component keeps its old mean and covariance. If the total is 0, every count is
        // 0 and the division below is not reached.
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
        // Mean of the products minus product of the means: values 10 and 20 give 500 / 2 - 15 * 15
        // = 25.
        c[0] = p00 * inv_n - m[0] * m[0];
        c[1] = p01 * inv_n - m[0] * m[1];
        c[2] = p02 * inv_n - m[0] * m[2];
        c[3] = p01 * inv_n - m[1] * m[0];
        c[4] = p11 * inv_n - m[1] * m[1];
        c[5] = p12 * inv_n - m[1] * m[2];
        c[6] = p02 * inv_n - m[2] * m[0];
        c[7] = p12 * inv_n - m[2] * m[1];
        c[8] = p22 * inv_n - m[2] * m[2];
        invert(ci, 0.01);
    }
}

void Melange::invert(int ci, double correction) {
    double* c = covariances_ + 9 * ci;
    double dtrm = c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                  c[2] * (c[3] * c[7] - c[4] * c[6]);
    // One colour gives a zero covariance; 0.01 on the diagonal brings the determinant to about
    // 1e-6, enough for the assertion below. The noise stays in the model's own covariance.
    if (dtrm <= 1e-6 && correction > 0) {
        // A component of one colour (or of colours on a line) has no
        // volume: a little white noise on the diagonal gives it one.
        c[0] += correction;
        c[4] += correction;
        c[8] += correction;
        dtrm = c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
               c[2] * (c[3] * c[7] - c[4] * c[6]);
    }
    // A NaN determinant fails here too, and what passes is positive, as the division and square
    // root need.
    CV_Assert(dtrm > std::numeric_limits<double>::epsilon());
    const double inv_dtrm = 1.0 / dtrm;
    double(&inv)[3][3] = inverses_[ci];
    // Each entry is the signed cofactor of the transposed position, divided by the determinant.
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

}  // namespace revadivo::grabcut
