#pragma once
/// Our exact, faster form of the image library's grabCut in mask mode.
///
/// For the same picture, mask and iteration count it gives, bit for bit, the
/// mask and the two colour models that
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

namespace revadivo {

/// Where the time of one call went, in milliseconds; filled on request for
/// the benchmark.
struct DureesGrabCut {
    double kmeans = 0;     ///< samples, the library's k-means and the first models
    double parPixel = 0;   ///< colour table, weights, densities, learning, read-out of the mask
    double graphe = 0;     ///< filling the graph, each iteration
    double flotMax = 0;    ///< maximum flow, each iteration
};

/// Segments `image` (8-bit, 3 channels) from the labels of `masque` (8-bit,
/// one channel, values GC_BGD, GC_FGD, GC_PR_BGD, GC_PR_FGD, same size) in
/// `iterations` rounds, relabelling the probable pixels of `masque` in place.
/// `modeleFond` and `modeleFeuille` receive the background and foreground
/// mixtures (1 x 65, CV_64F); empty matrices are created, others must have
/// that shape. `aChaqueIteration`, when set, is called on the calling thread
/// after each round with the number of rounds done (1 to `iterations`).
/// `durees`, when given, receives the split of the time.
///
/// Its k-means draws from the calling thread's random generator
/// (cv::theRNG()) exactly as the library's does, so a call leaves the
/// generator where cv::grabCut would, and two calls from the same state
/// give the same result.
void grabCutExact(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                  int iterations, const std::function<void(int iteration)>& aChaqueIteration = {},
                  DureesGrabCut* durees = nullptr);

}  // namespace revadivo
