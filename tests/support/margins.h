#pragma once
/// Hand-made toothed margins shared by the measurement tests.

#include "run_state.h"

#include <opencv2/imgproc.hpp>

#include <vector>

namespace marges {

using revadivo::ListeIndices;
using revadivo::ListePoints;

/// Every pixel of the polyline, each piece walked from its first end to its
/// second (8-connected), without repeats at the corners. Corners must have
/// non-negative coordinates.
inline ListePoints walkPolyline(const std::vector<cv::Point>& sommets) {
    ListePoints points;
    for (size_t k = 0; k + 1 < sommets.size(); ++k) {
        cv::LineIterator it(cv::Size(1 << 20, 1 << 20), sommets[k], sommets[k + 1], 8, false);
        for (int i = 0; i < it.count; ++i, ++it)
            if (points.empty() || points.back() != it.pos()) points.push_back(it.pos());
    }
    return points;
}

/// A hand-made toothed margin: the polyline's corners, alternately sinus
/// bottoms and tooth tips, walked into pixels, with the index of each corner.
struct Marge {
    ListePoints points;
    ListeIndices dents, sinus;
};

/// Walks `sommets` and marks every corner (the two ends included) as a tooth
/// or a sinus, alternately, starting with a tooth when `dentDAbord`.
inline Marge makeMargin(const std::vector<cv::Point>& sommets, bool dentDAbord) {
    Marge m;
    m.points = walkPolyline(sommets);
    size_t k = 0;
    for (size_t i = 0; i < m.points.size() && k < sommets.size(); ++i) {
        if (m.points[i] != sommets[k]) continue;
        const bool dent = (k % 2 == 0) == dentDAbord;
        (dent ? m.dents : m.sinus).push_back(static_cast<int>(i));
        ++k;
    }
    return m;
}

/// A saw margin from left to right: sinus bottoms on row `ySinus`, tips
/// `hauteur` px lower, `largeur` px between sinuses, tips at `position`
/// (0..1) between their sinuses; `pente` tilts the whole margin.
inline std::vector<cv::Point> sawCorners(int x0, int ySinus, int nombreCoins, int largeur, int hauteur,
                                         bool dentDAbord, double position = 0.5, double pente = 0.0) {
    std::vector<cv::Point> c;
    const int debut = x0 - (dentDAbord ? largeur : 0);
    for (int k = 0; k < nombreCoins; ++k) {
        // Counted from a sinus: even corners are sinuses, odd ones tips.
        const int kk = dentDAbord ? k + 1 : k;
        const bool dent = kk % 2 == 1;
        const double x = debut + (kk / 2 + (dent ? position : 0.0)) * largeur;
        const double y = ySinus + (dent ? hauteur : 0) + pente * (x - x0);
        c.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    }
    return c;
}

/// The leaf above a margin that runs across the picture: the margin's points
/// closed through the picture's top corners, filled with 255.
inline cv::Mat leafAbove(const ListePoints& marge, cv::Size taille) {
    ListePoints poly = marge;
    poly.emplace_back(marge.back().x, 0);
    poly.emplace_back(marge.front().x, 0);
    cv::Mat feuille = cv::Mat::zeros(taille, CV_8UC1);
    cv::fillPoly(feuille, std::vector<ListePoints>{poly}, cv::Scalar(255));
    return feuille;
}

}  // namespace marges
