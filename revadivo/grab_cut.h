#pragma once
/// grabCut for the segmentation stage: the seam through which the stage
/// calls it, the library's routine, and our exact, faster form of it.
///
/// Our form gives, for the same picture, mask and iteration count, bit for
/// bit the mask and the two colour models that
///     cv::grabCut(image, masque, cv::Rect(), fond, feuille, iterations, cv::GC_INIT_WITH_MASK)
/// gives with two fresh (empty) models, and it throws the library's
/// cv::Exception where the library throws (a mask without background or
/// without foreground samples, a wrong type or size, a bad label). It is
/// faster where the library's form repeats work: k-means distances and
/// colour densities are evaluated once per distinct colour rather than once
/// per pixel, the per-pixel passes run on every core, and the graph lives on
/// the pixel grid, allocated once for all iterations, with the library's
/// max-flow order kept exactly (only that order gives the same cut where the
/// minimum cut is not unique).

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace revadivo {

/// Called after each round of the segmentation with the number of rounds
/// done, so that a long segmentation can tell how far it has gone.
using SuiviIterations = std::function<void(int iteration)>;

/// The segmentation call: refines the labels of `masque` (grabCut's values,
/// initialised from the mask) on `image` in `iterations` rounds, learning its
/// two colour models into modeleFond and modeleFeuille, and calls
/// `aChaqueIteration` (when set) after each round. Throws cv::Exception when
/// the mask holds no sample of one class.
using FonctionGrabCut = std::function<void(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond,
                                           cv::Mat& modeleFeuille, int iterations,
                                           const SuiviIterations& aChaqueIteration)>;

/// Where the time of one call of exactGrabCut went, in milliseconds; filled
/// on request for the benchmark.
struct DureesGrabCut {
    double kmeans = 0;     ///< samples, the library's k-means and the first models
    double parPixel = 0;   ///< colour table, weights, densities, learning, read-out of the mask
    double graphe = 0;     ///< filling the graph, each iteration
    double flotMax = 0;    ///< maximum flow, each iteration
};

/// Our exact grabCut, the one a run uses. Segments `image` (8-bit, 3
/// channels) from the labels of `masque` (8-bit, one channel, values GC_BGD,
/// GC_FGD, GC_PR_BGD, GC_PR_FGD, same size) in `iterations` rounds,
/// relabelling the probable pixels of `masque` in place. `modeleFond` and
/// `modeleFeuille` receive the background and foreground mixtures (1 x 65,
/// CV_64F); empty matrices are created, others must have that shape.
/// `aChaqueIteration`, when set, is called on the calling thread after each
/// round with the number of rounds done (1 to `iterations`), the mask and
/// the models as that round left them. `durees`, when given, receives the
/// split of the time.
///
/// Its k-means draws from the calling thread's random generator
/// (cv::theRNG()) exactly as the library's does, so a call leaves the
/// generator where cv::grabCut would, and two calls from the same state
/// give the same result.
void exactGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                  int iterations, const SuiviIterations& aChaqueIteration = {}, DureesGrabCut* durees = nullptr);

/// The library's grabCut over the mask alone (empty rectangle,
/// GC_INIT_WITH_MASK): the reference exactGrabCut is proven equal to. It
/// tells no rounds.
void libraryGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                    int iterations, const SuiviIterations& aChaqueIteration = {});

/// The first phase of exactGrabCut alone, for the identity test: the labels
/// its k-means gives one side's colour samples (in the library's sample
/// order, at least one), drawn from the calling thread's generator. The
/// library's grabCut gets its labels from cv::kmeans on the same samples as
/// floats, min(5, n) clusters, ten rounds, one attempt, k-means++ centres.
std::vector<int> clusterColourSamples(const std::vector<cv::Vec3b>& echantillons);

}  // namespace revadivo
