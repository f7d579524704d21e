#pragma once
/// Margin analysis stage: finds teeth and sinuses along the margin.

#include "run_state.h"

namespace revadivo {

/// Runs the margin profile, the candidate search and the pruning passes on
/// the margin and its smoothed copy, emitting the stage markers and the three
/// summary lines, marks the result on dessin and writes it as "drawing4.jpg"
/// (nothing is drawn or written for an empty picture). A margin
/// that gives too little to go on (smoothed margin under 2 points, fewer than
/// two crossings, no tooth or no sinus left to order) is a margin with no
/// (more) teeth: one line says so, every marker and summary line still comes.
DentsEtSinus findTeethAndSinuses(const ListePoints& pointsMarge, const ListePoints& pointsMargeLisses,
                                 cv::Mat& dessin, Sortie& sortie);

/// Draws a filled yellow disc (radius 3) on every sinus, then a green one on
/// every tooth, at their pointsMarge positions. Nothing on an empty picture.
void drawTeethAndSinuses(cv::Mat& dessin, const ListePoints& pointsMarge, const ListeIndices& dents,
                         const ListeIndices& sinus);

/// The margin-analysis stage: findTeethAndSinuses on the run's margin and
/// drawing, filling dents and sinus. With corrections, the detector still
/// runs (its markers and lines come as always), then one line says the
/// corrections are applied and their lists are summed up, drawn and kept
/// instead of the detector's. Always lets the run go on: a margin without
/// teeth is a result.
BilanEtape analyzeMargin(EtatAnalyse& etat);

}  // namespace revadivo
