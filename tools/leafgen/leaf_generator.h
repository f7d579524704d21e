#pragma once
/// Deterministic synthetic leaflet scans: a bright, slightly textured green
/// leaf on a near-black background, filling the top (or the bottom) of the
/// picture and running off its three edges on that side, with a toothed
/// margin crossing the picture. Sizes follow real 1200-dpi scans.
/// The same parameters always give the same pixels.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace leafgen {

struct LeafParams {
    int largeur = 1600;           ///< picture width in pixels
    int hauteur = 1200;           ///< picture height in pixels
    int nombreDents = 12;         ///< primary teeth across the picture
    double hauteurDent = 70.0;    ///< primary tooth height in pixels (0: entire margin)
    double asymetrie = 0.3;       ///< -1..1: where the tip sits between its two sinuses (0 = middle)
    double arrondi = 0.15;        ///< 0..1: rounding of tips and sinuses
    int sousDents = 0;            ///< secondary teeth on each tooth's flank (doubly serrate)
    double hauteurSousDent = 0.0; ///< their height in pixels
    double niveauMarge = 0.6;     ///< mean height of the margin, as a fraction of the picture height
    double inclinaison = 0.0;     ///< slope of the margin's mean line (dy/dx)
    double ondulation = 0.0;      ///< amplitude in pixels of a slow wave of the whole margin
    double bruit = 6.0;           ///< amplitude of the leaf's texture and of the sensor noise (gray levels)
    bool feuilleEnBas = false;    ///< leaf fills the bottom instead of the top
    uint32_t graine = 1;          ///< seed of every random choice
};

/// True positions of the teeth tips and sinus bottoms, in the picture as
/// generated (after any turn for feuilleEnBas), left to right along the
/// margin as it appears in the picture.
struct LeafTruth {
    std::vector<cv::Point> pointes;
    std::vector<cv::Point> sinus;
};

struct GeneratedLeaf {
    cv::Mat image;  ///< 8-bit BGR
    LeafTruth verite;
};

GeneratedLeaf generateLeaf(const LeafParams& parametres);

/// Writes the picture as JPEG with the given quality and, when `cheminVerite`
/// is not empty, the truth as text: one line per point, "tip x y" or
/// "sinus x y". Returns false when a file cannot be written.
bool writeLeaf(const GeneratedLeaf& feuille, const std::string& cheminJpeg, int qualiteJpeg,
               const std::string& cheminVerite = "");

}  // namespace leafgen
