#pragma once
/// The exact shape of one generated whole leaf: a blade (ovate to elliptic,
/// entire, toothed, doubly toothed or lobed) with its petiole, as a dense
/// closed polygon of the true curve, and the measures of its truth taken on
/// that polygon (never on a raster).
///
/// Frame of the shape: millimetres, the blade's base at the origin, its
/// midrib along +x, its apex near (longueurMm, 0). The sheet
/// (whole_leaf_generator.h) turns and places it in the picture.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace leafgen {

/// Everything that makes one leaf's shape; lengths in millimetres.
struct FormeFeuille {
    std::string genre = "plain";   ///< the kind it was drawn as (wholeLeafKinds())
    double longueurMm = 60.0;      ///< blade, base to apex along the midrib
    double largeurMm = 30.0;       ///< blade, at its widest (before lobes)
    double exposantBase = 0.5;     ///< 0.5 a round base, 1 and more a wedge
    double exposantApex = 0.5;     ///< 0.5 a round apex, 1 and more a point
    double asymetrieLimbe = 0.0;   ///< -0.3..0.3: one half wider than the other
    double courbure = 0.0;         ///< bend of the midrib, as a fraction of the length
    double zoneBase = 0.15;        ///< part of each side, from the base, without teeth
    double zoneApex = 0.06;        ///< part of each side, before the apex, without teeth

    int dentsParCote = 0;          ///< primary teeth on each side; 0 an entire margin
    double hauteurDentMm = 1.0;    ///< nominal height of a primary tooth
    double positionPointe = 0.6;   ///< where the tip sits between its sinuses (0 base side, 1 apex side)
    double arrondiPointe = 0.15;   ///< 0..1 rounding of tips
    double arrondiSinus = 0.15;    ///< 0..1 rounding of sinuses
    double bombement = 0.0;        ///< -0.3..0.4 flanks hollow (< 0) or bulging (> 0), a fraction of the height
    double irregulariteEspacement = 0.08;  ///< random shift of sinuses, a fraction of the tooth width
    double irregulariteHauteur = 0.06;     ///< random change of heights, a fraction
    int sousDents = 0;             ///< subsidiary teeth per primary tooth, on its flanks
    double hauteurSousDentMm = 0.0;
    /// 0: every tooth as drawn. Else a tooth is lowered, its subsidiary
    /// teeth with it, where its sinuses would be incised more than this part
    /// of the way to the midvein and of the blade's half-width
    /// (lobe_limit.h sets it for the toothed kinds).
    double partIncisionMax = 0.0;

    int lobesParCote = 0;          ///< 0 not lobed
    double profondeurLobes = 0.0;  ///< 0..0.6 of the half-width at a lobe sinus

    double bruitBordMm = 0.0;      ///< amplitude of a fine random wobble of the edge
    double longueurBruitMm = 0.25; ///< its correlation length

    double longueurPetioleMm = 0.0;  ///< 0: no petiole
    double largeurPetioleMm = 1.0;   ///< at the insertion
    double courburePetiole = 0.0;    ///< bend of the petiole, 1/mm

    uint32_t graine = 1;           ///< the random details (spacing, heights, wobble)
};

/// The kinds of leaf the generator draws, in a fixed order: "plain",
/// "asymmetric", "rounded", "flat-serrate", "low-teeth", "doubly-serrate",
/// "crenate", "lobed", "noisy-edges", "entire", "varied".
const std::vector<std::string>& wholeLeafKinds();

/// A shape of the kind `genre` (one of wholeLeafKinds()) with a blade
/// `longueurMm` long, every other choice drawn from `rng`. Unknown kinds
/// give an empty genre.
FormeFeuille drawLeafShape(const std::string& genre, double longueurMm, cv::RNG& rng);

/// One tooth or lobe as indices into its outline's points: walking the
/// outline in its order from sinusAvant one meets sommet, then sinusApres.
struct SaillieExacte {
    int sinusAvant = 0;
    int sommet = 0;
    int sinusApres = 0;
    bool subsidiaire = false;
    int primaire = -1;  ///< for a subsidiary tooth, the index of its primary tooth
};

/// The closed outline of a leaf, blade first: points[0] and points[finLimbe]
/// are where the petiole enters the blade, and the blade is points[0..finLimbe]
/// closed by the straight cut back to points[0]; the petiole follows from
/// finLimbe + 1 to the end. Without a petiole finLimbe is the last index and
/// points[0] the blade's base.
struct ContourExact {
    std::vector<cv::Point2d> points;
    int finLimbe = 0;
    int apex = 0;
    std::vector<SaillieExacte> dents;  ///< primary and subsidiary, in the outline's order
    std::vector<SaillieExacte> lobes;
};

/// The outline of `forme` in its own frame (millimetres), sampled every
/// `pasMm` at most along the edge.
ContourExact buildLeafOutline(const FormeFeuille& forme, double pasMm = 0.01);

/// Point `p` of the shape's frame in the picture, as placeOutline takes it.
cv::Point2d placePoint(cv::Point2d p, double angle, bool miroir, double pixelsParMm, cv::Point2d centre);

/// `contour` taken to the picture: turned by `angle` radians (counter-clockwise
/// on the screen), mirrored first when `miroir`, scaled by `pixelsParMm` and
/// moved by `centre` (the picture point of the shape's origin); then ordered
/// so that sum x[i]*y[i+1] - x[i+1]*y[i] is positive in picture coordinates.
ContourExact placeOutline(const ContourExact& contour, double angle, bool miroir, double pixelsParMm,
                          cv::Point2d centre);

// Polygon measures used by the truth; polygons are closed implicitly.
double polygonArea(const std::vector<cv::Point2d>& polygone);  ///< signed shoelace half-sum
double polygonPerimeter(const std::vector<cv::Point2d>& polygone);
cv::Point2d polygonCentroid(const std::vector<cv::Point2d>& polygone);
/// The longest distance between two points of the polygon, and the smallest
/// width of its convex hull over all directions.
void feretDiameters(const std::vector<cv::Point2d>& polygone, double& feret, double& feretMin);
/// The polygon clipped to the rectangle [x0, x1] x [y0, y1]; `surLeBord`
/// gets, for each edge i (from point i to i + 1), whether it runs along the
/// rectangle's border.
std::vector<cv::Point2d> clipToRectangle(const std::vector<cv::Point2d>& polygone, double x0, double y0, double x1,
                                         double y1, std::vector<bool>* surLeBord = nullptr);

}  // namespace leafgen
