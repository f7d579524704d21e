#pragma once
/// The apical angle of a tooth: the opening between two straight lines fitted
/// to its flanks near the tip, rather than the angle at the rounded tip itself.

#include "geometry.h"
#include "run_state.h"

#include <opencv2/core.hpp>

#include <limits>
#include <string>

namespace revadivo {

/// One tooth's apical measure. The failure value has every point at (-1, -1)
/// and a NaN angle.
struct AngleApical {
    cv::Point sommet = aucunPoint();       ///< crossing of the two chosen flank lines
    cv::Point pointGauche = aucunPoint();  ///< far end of the line drawn along the left flank
    cv::Point pointDroite = aucunPoint();  ///< far end of the line drawn along the right flank
    Segment axe;                           ///< from midway between the lines at y = -5000 to sommet
    double angle = std::numeric_limits<double>::quiet_NaN();  ///< radians
    /// A right-flank window mean fell on column 0: the measure cannot go on
    /// and the run must stop ("bug !", printed by the caller).
    bool bug = false;
};

/// Window size of a flank of n points: 40, 20, 10, 5 or 3 as n reaches 200,
/// 100, 50, 25 or less.
int flankWindowSize(int n);

/// Fits flank lines on the margin between the sinus before the tooth, its tip
/// and the sinus after it (each located at its last occurrence in
/// pointsMarge), keeps the widest opening whose apex lies within deltaPointe
/// of the tip, emits its diagnostic lines, draws the two lines on
/// dessinApical (pixels shared with the caller) and rewrites `nomFichier`,
/// all through `sortie`.
/// Returns the failure value, drawing nothing, when a point is missing from
/// the margin, a flank is too short or no window pair qualifies.
AngleApical getApicalAngle(cv::Point pointe, cv::Point sinusAvant, cv::Point sinusApres,
                           const ListePoints& pointsMarge, cv::Mat dessinApical,
                           const std::string& nomFichier, Sortie& sortie);

/// getApicalAngle without its write: the same search, console lines, drawing
/// and result, leaving the drawing for the caller to write. A found angle
/// (not NaN) is exactly when the two lines were drawn.
AngleApical measureApicalAngle(cv::Point pointe, cv::Point sinusAvant, cv::Point sinusApres,
                               const ListePoints& pointsMarge, cv::Mat dessinApical, Sortie& sortie);

}  // namespace revadivo
