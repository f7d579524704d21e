#pragma once
/// Symmetry of each measured tooth: its two halves, each painted as a filled
/// polygon, turned about the tip until the tooth axis is vertical, the right
/// half mirrored, aligned by their top row and left column, then compared
/// pixel by pixel.
///
/// A half covers a few hundred pixels of a picture of several megapixels, so
/// the halves are held as the region of the full-size picture that can hold
/// non-zero pixels (ImagePartielle): every value inside it is the value the
/// full-size painting, turn and mirror give, and every pixel outside it is 0.

#include "run_state.h"

#include <opencv2/core.hpp>

namespace revadivo {

/// Full-size turn of a picture about `centre` by `angle` degrees (positive
/// counter-clockwise on screen): rotation matrix about the centre taken in
/// float coordinates, bilinear interpolation, 0 outside.
cv::Mat rotateImage(cv::Point centre, const cv::Mat& image, double angle);

/// A single-channel 8-bit picture of size `taille` that is 0 outside `zone`.
struct ImagePartielle {
    cv::Size taille;
    cv::Rect zone;   ///< inside the picture; may be empty
    cv::Mat pixels;  ///< zone.size(), CV_8UC1: the picture's values inside zone

    /// The whole picture.
    cv::Mat toFullSize() const;
    /// The value at column x, row y of the picture (0 outside zone).
    uchar at(int x, int y) const;
};

/// The picture that fillPoly gives when it paints `polygone` in 255 on a
/// black picture of `taille` (LINE_8, no shift, no offset).
ImagePartielle paintPolygon(const ListePoints& polygone, cv::Size taille);

/// rotateImage of the whole picture, computed on the region where the turned
/// pixels can land only.
ImagePartielle rotatePartial(cv::Point centre, const ImagePartielle& image, double angle);

/// The picture mirrored left to right (flip code 1).
ImagePartielle flipPartial(const ImagePartielle& image);

/// Corners, counts and differences of the two turned halves.
struct ComparaisonMoities {
    int topG = 0, leftG = 0, topD = 0, leftD = 0;  ///< first row / column holding a 255; 0 when none
    int nbGauche = 0, nbDroite = 0;                ///< pixels equal to 255
    int enPlusAGauche = 0, enPlusADroite = 0;      ///< 255 on one side where the other is exactly 0
};

/// Aligns the right half on the left one by their top rows and left
/// columns and counts, over the comparison window, the pixels painted on one
/// side only (values strictly between 0 and 255 count in neither).
ComparaisonMoities compareHalves(const ImagePartielle& gauche, const ImagePartielle& droite);

/// (nbGauche + nbDroite - differences) x 100 / (nbGauche + nbDroite); NaN
/// when both halves are empty.
double symmetryPercent(const ComparaisonMoities& c);

/// One symmetry pass on one tooth (passe 1: halves split at the middle of the
/// base; passe 2: at the foot of the perpendicular from the tip).
struct PasseSymetrie {
    ImagePartielle gauche;  ///< turned left half
    ImagePartielle droite;  ///< turned and mirrored right half
    ComparaisonMoities comptes;
    double symetrie = 0.0;
};

/// Runs one pass for the tooth dents[d]: its margin indices are the sinus
/// before it, its tip and the sinus after it; `taille` is the picture size.
PasseSymetrie measureToothSymmetry(const ListePoints& pointsMarge, int iSinusAvant, int iPointe,
                                   int iSinusApres, int passe, cv::Size taille);

/// Fills symetriesCentre and symetriesPerpendiculaire for the teeth of the
/// measuring pass (measuredTeeth); for the tooth d = 1 writes "gauche.jpg"
/// and "droite.jpg" and emits the counts, in each pass. Always goes on.
BilanEtape measureSymmetry(EtatAnalyse& etat);

}  // namespace revadivo
