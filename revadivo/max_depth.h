#pragma once
/// The deepest sinus of the margin, below any pair of teeth enclosing it.

#include "run_state.h"

#include <opencv2/core.hpp>

namespace revadivo {

/// The deepest accepted sinus: the longest depth segment (sinus point to the
/// foot of its perpendicular on the line joining two teeth that enclose it)
/// crossing fewer than 4 leaf pixels.
struct ProfondeurMax {
    double profondeur = 0.0;          ///< 0.0 when no candidate is accepted
    Segment segmentProfondeur;        ///< (-1, -1) ends when none
    Segment segmentEntreDents;        ///< (-1, -1) ends when none
    bool sinusManquant = false;       ///< a candidate named a sinus past the end of the list
};

/// Searches every pair of teeth k < m and every sinus between them
/// (sinus[n + decalage], n = k..m-1) in that order; ties keep the first.
/// A candidate whose sinus index passes the end of `sinus` (lists that do
/// not alternate) is skipped.
ProfondeurMax findMaxDepth(const ListePoints& pointsMarge, const ListeIndices& dents, const ListeIndices& sinus,
                           int decalage, const cv::Mat& imageFeuille);

/// Fills profondeurMax, segmentProfondeurMax and segmentEntreDents.
void searchMaxDepth(RunState& etat);

/// Draws the two segments of the maximum on dessin and rewrites "drawing4.jpg".
void drawMaxDepth(RunState& etat);

}  // namespace revadivo
