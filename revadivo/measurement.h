#pragma once
/// Per-tooth measurement pass: widths, heights, angles, apical angles.

#include "run_state.h"

#include <opencv2/core.hpp>

#include <vector>

namespace revadivo {

/// Height of a point above a base: the distance from `sommet` to the foot of
/// the perpendicular (a centred segment of `longueurPerpendiculaire` px,
/// truncated to pixels) on the base's line.
Segment heightSegment(const Segment& base, cv::Point sommet, double longueurPerpendiculaire);

/// A tooth the measuring pass measures: the margin indices of the sinus
/// before it, of its tip and of the sinus after it.
struct DentMesuree {
    int sinusAvant, pointe, sinusApres;
};

/// The teeth that have a sinus on each side, in margin order: dents[d] for d
/// from 1 - decalage while d < dents.size() and d + decalage < sinus.size(),
/// between sinus[d - 1 + decalage] and sinus[d + decalage]. These are the
/// teeth of the tooth series and of the symmetry series.
std::vector<DentMesuree> measuredTeeth(const ListeIndices& dents, const ListeIndices& sinus, int decalage);

/// The measuring pass: emits its markers, sets decalage (sinusFirst), makes dessinApical
/// and appends the eight tooth and sinus series in margin order, drawing each
/// tooth's apical lines; writes "drawing77.jpg" once, with every tooth's
/// lines, when the pass ends (the last of the per-tooth rewrites, which would
/// each give a picture that the next overwrites). Stops the run with
/// status 1 after "bug !" when an apical search cannot go on, having written
/// the drawing of the teeth measured so far.
BilanEtape measureTeeth(EtatAnalyse& etat);

}  // namespace revadivo
