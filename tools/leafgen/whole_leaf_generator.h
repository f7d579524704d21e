#pragma once
/// Deterministic scans of whole leaves with their exact truth: several
/// leaves (whole_leaf_shape.h), turned any way, with petioles, beside a
/// label card with printed text, a ruler with ticks and dust specks, on a
/// uniform light, grey or dark background, at any resolution. The truth is
/// measured on the exact shapes, never on the picture. The same parameters
/// always give the same pixels and the same truth.

#include "whole_leaf_shape.h"

#include <nlohmann/json_fwd.hpp>

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace leafgen {

struct ParametresPlanche {
    double dpi = 600.0;                ///< 50 to 2400
    int nombreFeuilles = 3;            ///< 1 to 12
    /// The kind of each leaf, cycled over the leaves: kinds of
    /// wholeLeafKinds(), or "mixed" for a kind drawn at random per leaf.
    std::vector<std::string> genres = {"plain"};
    /// When not empty, the exact shapes of the leaves (cycled), in place of
    /// shapes drawn from the kinds; lengths and kinds are then theirs.
    std::vector<FormeFeuille> formes;
    double longueurMinMm = 20.0;       ///< blade lengths drawn in [min, max], 2 to 150 mm
    double longueurMaxMm = 150.0;
    double largeurMm = 0.0;            ///< picture size; 0: chosen to hold everything
    double hauteurMm = 0.0;
    std::string fond = "auto";         ///< "clair", "gris", "sombre" or "auto" (drawn)
    bool etiquette = true;             ///< a label card with printed text
    bool regle = true;                 ///< a ruler with millimetre ticks
    bool carteCouleurs = false;        ///< a colour card, some of its patches leaf-green and brown
    int poussieres = 12;               ///< dust specks
    bool coupee = false;               ///< one leaf runs off the picture's edge
    bool touchantes = false;           ///< two leaves are pushed against each other
    bool petioles = true;
    double bruit = 4.0;                ///< sensor noise and leaf texture, grey levels (0 to 40)
    double flou = 0.5;                 ///< the scanner's optics: Gaussian blur of the leaves' edges, sigma in pixels (0 to 1)
    uint32_t graine = 1;
};

/// A tooth or lobe of the truth, in picture pixels and millimetres.
struct SaillieVraie {
    cv::Point2d sommet, sinusAvant, sinusApres;
    bool subsidiaire = false;
    int primaire = -1;         ///< for a subsidiary tooth, the index of its primary in the leaf's list
    double hauteurMm = 0.0;    ///< the tip above the line joining its sinuses
    double largeurMm = 0.0;    ///< the distance between its sinuses
    double aireMm2 = 0.0;      ///< primary teeth: between the edge and the sinus line, subsidiaries included
};

struct VeriteFeuilleEntiere {
    int numero = 0;
    std::string genre;
    cv::Point2d pointInterieur, centroide;
    cv::Rect2d cadre;                   ///< of the visible leaf, petiole included
    bool coupeeParLeBord = false, touchante = false, margeEntiere = true;
    cv::Point2d apex;
    std::vector<SaillieVraie> dents;    ///< in the outline's order, a primary before its subsidiaries
    std::vector<SaillieVraie> lobes;
    bool petiole = false;
    cv::Point2d insertion[2];           ///< where the petiole enters the blade
    double largeurPetioleCm = 0.0, airePetioleCm2 = 0.0, longueurPetioleCm = 0.0;
    // The blade, petiole cut off, within the picture.
    double aireCm2 = 0.0, perimetreCm = 0.0, perimetreInterneCm = 0.0, aireInterneCm2 = 0.0, aireDentsCm2 = 0.0,
           feretCm = 0.0, feretMinCm = 0.0, longueurCoupeeCm = 0.0;
    double longueurMm = 0.0, largeurMm = 0.0;  ///< the blade's nominal size
    ContourExact contour;               ///< picture pixels, whole (not clipped)
};

struct ObjetVrai {
    std::string genre;  ///< "etiquette", "regle", "carte_couleurs", "poussiere"
    cv::Rect2d cadre;   ///< picture pixels
};

struct PlancheGeneree {
    cv::Mat image;  ///< 8-bit BGR; empty when the parameters are refused
    double dpi = 0.0;
    std::string fond;
    std::vector<VeriteFeuilleEntiere> feuilles;  ///< in the order of their numbers
    std::vector<ObjetVrai> objets;
    std::string erreur;
};

/// An empty string when `parametres` can make a picture, else a one-line
/// French message naming the first faulty parameter.
std::string checkSheetParams(const ParametresPlanche& parametres);

/// Draws the picture and measures its truth.
PlancheGeneree generateSheet(const ParametresPlanche& parametres);

/// Numbers the leaves by rows of centroids: sorted by y, a leaf opens a new
/// row when its centroid lies lower than the row's first centroid by more
/// than half the median leaf height; rows top to bottom, each left to right
/// by x. Returns for each input position its number, from 1.
std::vector<int> numberLeaves(const std::vector<cv::Point2d>& centroides, const std::vector<double>& hauteurs);

/// The truth as JSON (the schema of docs/generated-leaves.md); with the
/// leaves' outlines when `avecContours`.
nlohmann::json truthJson(const PlancheGeneree& planche, bool avecContours);

/// Writes the picture (JPEG for .jpg/.jpeg, PNG for .png) with its density
/// in the file (JFIF units of dots per inch, or a pHYs chunk), and, when
/// `cheminVerite` is not empty, the truth. False when a file cannot be
/// written or the picture is empty.
bool writeSheet(const PlancheGeneree& planche, const std::string& cheminImage, int qualiteJpeg,
                const std::string& cheminVerite = "", bool avecContours = true);

/// Coverage of each pixel of `cadre` by the polygon (picture pixels, pixel
/// (i, j) covering [i - 1/2, i + 1/2] x [j - 1/2, j + 1/2]), 0 to 255: the
/// polygon filled on a grid 8 times finer each way, then each pixel the mean
/// of its 64 sub-pixels; in bands of rows, to bound the memory.
cv::Mat polygonCoverage(const std::vector<cv::Point2d>& points, const cv::Rect& cadre);

/// The encoded picture with its density set: a JFIF APP0 density in dots per
/// inch for a JPEG, a pHYs chunk for a PNG. Empty when it cannot be encoded.
std::vector<unsigned char> encodeWithDensity(const cv::Mat& image, const std::string& extension, double dpi,
                                             int qualiteJpeg);

}  // namespace leafgen
