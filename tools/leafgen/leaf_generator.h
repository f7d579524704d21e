#pragma once
/// Deterministic synthetic leaflet scans: a bright, slightly textured green
/// leaf on a near-black background, filling the top (or the bottom) of the
/// picture and running off its three edges on that side, with a toothed
/// margin crossing the picture. Sizes follow real 1200-dpi scans.
/// The same parameters always give the same pixels.
///
/// Layout of the margin (before any turn): `nombreDents` whole teeth lie
/// side by side across the picture, their `nombreDents` + 1 sinuses all
/// inside it; the outermost sinuses sit a little way in from the left and
/// right edges. Beyond them the margin goes on with one partial tooth on each
/// side, cut by the edge: the left edge crosses the partial tooth's flank
/// between its tip and the first sinus, the right edge between the last sinus
/// and the partial tooth's tip, so the tips of partial teeth always lie
/// outside the picture and never appear in the truth.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace leafgen {

struct ParametresFeuille {
    int largeur = 1600;           ///< picture width in pixels
    int hauteur = 1200;           ///< picture height in pixels
    int nombreDents = 12;         ///< primary teeth across the picture
    double hauteurDent = 70.0;    ///< primary tooth height in pixels (0: entire margin)
    double asymetrie = 0.3;       ///< -1..1: where the tip sits between its two sinuses (0 = middle, > 0 towards the right sinus before any turn)
    double arrondi = 0.15;        ///< 0..1: rounding of tips and sinuses
    int sousDents = 0;            ///< secondary teeth on each tooth's flanks (doubly serrate)
    double hauteurSousDent = 0.0; ///< their height in pixels
    double niveauMarge = 0.6;     ///< mean height of the margin, as a fraction of the picture height
    double inclinaison = 0.0;     ///< slope of the margin's mean line (dy/dx), pivoting at the middle column
    double ondulation = 0.0;      ///< amplitude in pixels of a slow wave of the whole margin
    double bruit = 6.0;           ///< amplitude of the leaf's texture and of the sensor noise (gray levels)
    bool feuilleEnBas = false;    ///< leaf fills the bottom instead of the top
    uint32_t graine = 1;          ///< seed of every random choice
};

/// True positions of the teeth tips and sinus bottoms, in the picture as
/// generated (after any turn for feuilleEnBas), left to right along the
/// margin as it appears in the picture.
///
/// Only primary teeth count: `pointes` has `nombreDents` entries and `sinus`
/// `nombreDents` + 1 (the sinus before the first tip, the sinuses between
/// tips, the sinus after the last tip), so the lists alternate sinus, tip,
/// sinus, ..., sinus. Secondary teeth and the partial teeth cut by the edges
/// are never listed. A tip is the point of its tooth's rounded apex farthest
/// from the leaf, a sinus bottom the point of its notch nearest to it,
/// measured from the margin's mean line (tilt and wave taken out): with no
/// tilt and no wave, exactly the lowest and the highest points. Each point is
/// the pixel nearest to that exact point. An entire margin (`hauteurDent` 0)
/// has no teeth and no sinuses.
struct VeriteFeuille {
    std::vector<cv::Point> pointes;
    std::vector<cv::Point> sinus;
};

struct FeuilleGeneree {
    cv::Mat image;       ///< 8-bit BGR; empty when the parameters are refused
    VeriteFeuille verite;
    std::string erreur;  ///< why the parameters were refused; empty on success
};

/// Returns an empty string when `parametres` can make a picture, else a
/// one-line French message naming the first faulty parameter. Accepted:
/// sizes from 64 to 10000 pixels; 1 to 400 teeth, each at least 8 pixels
/// wide; heights not negative, secondary teeth (0 to 20) no higher than the
/// primary ones; asymetrie in [-1, 1]; arrondi in [0, 1]; niveauMarge in
/// (0, 1); bruit in [0, 60]; and a margin that, teeth, tilt and wave
/// included, stays at least 4 pixels away from the top and bottom rows.
std::string checkParams(const ParametresFeuille& parametres);

/// Draws the picture and its truth. When `checkParams` refuses the
/// parameters, returns an empty picture, empty truth and the message.
FeuilleGeneree generateLeaf(const ParametresFeuille& parametres);

/// Writes the picture as JPEG with the given quality and, when `cheminVerite`
/// is not empty, the truth as text: one line per point, "tip x y" or
/// "sinus x y", sinuses and tips interleaved in margin order. Returns false
/// when a file cannot be written or the picture is empty.
bool writeLeaf(const FeuilleGeneree& feuille, const std::string& cheminJpeg, int qualiteJpeg,
               const std::string& cheminVerite = "");

}  // namespace leafgen
