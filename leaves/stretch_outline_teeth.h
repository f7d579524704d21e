#pragma once
/// The outline detector over a prepared stretch of margin: the run of one
/// stretch asked for `--detecteur contour`, for comparing the two detectors
/// on the same margin. The leaf the segmentation found is outlined sub-pixel,
/// the stretch is its run away from the picture's edges, and the teeth the
/// outline detector counts there are handed to the stages as a teeth file's
/// lists would be, then measured by them.

#include "outline_teeth.h"
#include "run_state.h"

namespace feuilles {

/// The longest run of `contour` away from the edges of a picture of
/// `taille` (a prepared stretch crossing the picture), as the cut the
/// outline detector takes: the blade runs from `debut` to `fin`. Absent
/// when the leaf lies wholly inside the picture.
CoupePetiole stretchAwayFromEdges(const ContourFerme& contour, cv::Size taille);

/// The outline detector's teeth and sinuses on the walked margin of `etat`
/// (indices into pointsMarge, in margin order, alternating; empty lists when
/// no leaf or no tooth is found), with each tooth's kind.
revadivo::ListesDetecteur findStretchTeethOnOutline(const revadivo::EtatAnalyse& etat);

/// findStretchTeethOnOutline, named for the run's lines and files.
revadivo::AutreDetecteur stretchOutlineDetector();

}  // namespace feuilles
