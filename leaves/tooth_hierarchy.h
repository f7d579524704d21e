#pragma once
/// The sinuses of an open stretch of margin, merged from the finest notch up
/// until every projection left between two of them is a tooth: the
/// hierarchy the outline detector reads its teeth, lobes and subsidiary
/// teeth from. Everything is in millimetres on a curve already resampled by
/// arc length and smoothed.

#include <opencv2/core.hpp>

#include <functional>
#include <vector>

namespace feuilles {

/// The notch between two tips `a` < `b`: the point of the curve between them
/// lying deepest inside the stretch's outer hull, and how deep. Measured
/// against the hull and not the line joining the tips, so that a long
/// convex stretch beside a tooth (the blade's own curve) does not hide the
/// notch: the hull bridges it from the tooth's tip to where the blade
/// meets that bridge.
struct Encoche {
    int fond = -1;             ///< -1: nothing lies between the tips
    double profondeurMm = 0.0;
    int bordAvant = -1;        ///< the hull edge over the bottom: its two ends on the curve
    int bordApres = -1;
};

/// What a projection between two sinuses must reach to stay a projection of
/// its own; a sinus whose notch is shallower than `profondeurMinMm` is
/// merged away first, then any projection lower or narrower than the rule
/// loses its shallower sinus (one flatter than `rapportMin` is kept as it
/// is, for the caller to set aside).
struct CritereFusion {
    double profondeurMinMm = 0.0;  ///< notch depth below the line joining the two neighbouring tips
    double hauteurMinMm = 0.0;     ///< tip above the sinus-to-sinus line
    double largeurMinMm = 0.0;     ///< sinus to sinus
    double rapportMin = 0.0;       ///< height / width
    /// Lobes: when set, a notch (notchBetween: below the line joining the
    /// apices that stand out on either side of it, the field's incision) is
    /// deep enough when it reaches `partNervureMin` of the way from that
    /// line to the midvein, the part this gives for the notch;
    /// `profondeurMinMm` is then not used.
    std::function<double(const Encoche&)> partVersNervure;
    double partNervureMin = 0.0;
    /// A projection lower than this times its width fails too and loses its
    /// shallower sinus. For lobes: a lobe is a projection, and a stretch
    /// that hardly stands out of its sinus-to-sinus line (the concave flank
    /// of a drawn-out apex) is none, so the notch that makes it one is no
    /// lobe's sinus. Teeth leave it at 0: a flat projection merged with a
    /// neighbouring tooth makes a flatter one, and the merging would run on
    /// along the margin.
    double rapportFusionMin = 0.0;
};

/// A projection between two sinuses (or a sinus and an end of the stretch)
/// as indices into the curve, with its tip: the point farthest outside the
/// line joining its ends.
struct ProjectionMarge {
    int debut = 0;
    int sommet = 0;
    int fin = 0;
    double hauteurMm = 0.0;
    double largeurMm = 0.0;
    bool bordee = false;  ///< a sinus on either side (not an end of the stretch)
};

/// Index of the point of `courbe` strictly between `a` and `b` farthest
/// outside the line a→b (the outline runs with its outside on the left of
/// its direction in image coordinates, i.e. positive shoelace sum), and that
/// distance in `hauteur`; `a` itself and 0 when nothing lies between.
int farthestOutside(const std::vector<cv::Point2d>& courbe, int a, int b, double* hauteur);

/// The notch between two tips `a` < `b` (Encoche above).
Encoche notchBetween(const std::vector<cv::Point2d>& courbe, int a, int b);

/// The sinuses left of `candidats` (increasing indices strictly inside the
/// curve, whose two ends are fixed) once merged under `critere`: the
/// shallowest notch first, then the weakest failing projection's shallower
/// sinus, until none fails. A sinus in `proteges` is never merged.
std::vector<int> mergeSinuses(const std::vector<cv::Point2d>& courbe, const std::vector<int>& candidats,
                              const std::vector<int>& proteges, const CritereFusion& critere);

/// The projections between consecutive sinuses of `sinus` (sorted, inside
/// the curve), the two ends of the curve included as partial projections.
std::vector<ProjectionMarge> projectionsBetween(const std::vector<cv::Point2d>& courbe, const std::vector<int>& sinus);

/// Each sinus moved to the bottom of the notch between its neighbouring tips
/// (notchBetween), once the tips are final.
std::vector<int> settleSinuses(const std::vector<cv::Point2d>& courbe, const std::vector<int>& sinus);

/// For each sinus of `sinus`, whether it is a subsidiary notch: the lower
/// of its two neighbouring tips stands out from it, along the outward
/// normal of the margin's direction over `porteeNormale` samples on either
/// side, less than `rapport` times as far as at the deepest of the
/// `voisins` sinuses on either side of it, short of any sinus in `proteges`
/// (lobe sinuses and the like: never compared with, never subsidiary, and
/// the teeth beyond them are not compared either).
/// Along the margin's normal and not against the hull, because subsidiary
/// teeth stacked on a tooth's top bridge its primary sinus with a hull edge
/// that runs nearly as low as the sinus. With `surLobes` (teeth on a lobed
/// blade's lobes, whose curve turns within a few teeth) each notch is
/// measured below the hull of the stretch between its neighbouring sinuses
/// instead, the line joining the apices that stand out on either side.
std::vector<bool> subsidiaryNotches(const std::vector<cv::Point2d>& courbe, const std::vector<int>& sinus,
                                    const std::vector<int>& proteges, double rapport, int voisins, int porteeNormale,
                                    bool surLobes = false);

/// The sharpest concave turn strictly between `a` and `b` that turns in more
/// than the margin on either side of it (not the slope of a sinus's own
/// curve), turning measured over `portee` samples on either side; -1 when
/// the stretch never turns in so:
/// the foot of a tooth's flank that runs down into a smooth sinus (a
/// lobe's, the apex's) with no notch of its own.
int footBeside(const std::vector<cv::Point2d>& c, int a, int b, int portee);

}  // namespace feuilles
