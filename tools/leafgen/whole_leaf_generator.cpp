/*
 * Builds a synthetic scan of whole leaves together with the exact measurements of what it shows.
 * generateSheet draws the shapes, finds a place for each object in millimetres, then paints the
 * background, label, ruler, colour card, leaves, dust and noise in pixels. Each leaf's outline is
 * placed once in pixel coordinates, and both the drawing (polygonCoverage, blend) and the truth
 * (measureTruth) start from it, so they agree to a fraction of a pixel. One seeded generator
 * supplies the random draws in sequence, so adding, removing or moving a draw changes everything
 * after it. writeSheet then encodes the image with its density and saves the truth as JSON.
 */
#include "whole_leaf_generator.h"

#include <nlohmann/json.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numeric>

namespace leafgen {

namespace {

const double kPi = 3.14159265358979323846;
// Gives the scale: 600 dpi is 600 / 25.4 = 23.62 pixels per millimetre.
const double kMmParPouce = 25.4;

// ---------------------------------------------------------------------------
// Layout, in millimetres of the picture (x right, y down).

struct Placement {
    // Radians, as drawn from [0, 2 pi).
    double angle = 0.0;
    bool miroir = false;
    cv::Point2d origine;      ///< picture point (mm) of the shape's origin
    cv::Rect2d cadre;         ///< axis-aligned box of the placed leaf (mm)
};

// Box of the outline after rotation, mirroring and shift, taken over fewer than 8000 of its
// points; it can therefore be a hair smaller than the full outline's box. Called with a zero
// origin it gives the box relative to the shape's origin, and callers then obtain the origin that
// puts the box's corner at a chosen point by subtracting b.tl(). The outline must have at least
// one point.
cv::Rect2d placedBox(const ContourExact& c, double angle, bool miroir, cv::Point2d origine) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    const size_t pas = std::max<size_t>(1, c.points.size() / 4000);
    for (size_t i = 0; i < c.points.size(); i += pas) {
        const cv::Point2d q = placePoint(c.points[i], angle, miroir, 1.0, origine);
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// True when the boxes are closer than ecart along both axes. The comparison is strict: a box
// ending at x = 10 and another starting at x = 13 are free of each other with ecart = 3. Being
// apart along one axis is enough.
bool overlaps(const cv::Rect2d& a, const cv::Rect2d& b, double ecart) {
    return a.x - ecart < b.x + b.width && b.x - ecart < a.x + a.width && a.y - ecart < b.y + b.height &&
           b.y - ecart < a.y + a.height;
}

// The margin may be reached exactly, on all four sides.
bool inside(const cv::Rect2d& r, double largeur, double hauteur, double marge) {
    return r.x >= marge && r.y >= marge && r.x + r.width <= largeur - marge && r.y + r.height <= hauteur - marge;
}

/// Smallest distance between two outlines (shape frames placed in mm), on a
/// subsample of each.
double outlineGap(const ContourExact& a, const Placement& pa, const ContourExact& b, const Placement& pb) {
    // Keeps fewer than 3000 points per outline, because the double loop below compares every pair.
    // Distances are taken between points, not segments, so the result is never below the true gap.
    auto echantillon = [](const ContourExact& c, const Placement& p) {
        std::vector<cv::Point2d> q;
        const size_t pas = std::max<size_t>(1, c.points.size() / 1500);
        for (size_t i = 0; i < c.points.size(); i += pas) q.push_back(placePoint(c.points[i], p.angle, p.miroir, 1.0, p.origine));
        return q;
    };
    const std::vector<cv::Point2d> qa = echantillon(a, pa), qb = echantillon(b, pb);
    double d = 1e300;
    for (const cv::Point2d& u : qa)
        for (const cv::Point2d& v : qb) d = std::min(d, std::hypot(u.x - v.x, u.y - v.y));
    return d;
}

// ---------------------------------------------------------------------------
// Rendering.

}  // namespace

// Returns one byte per pixel of cadre, 0 outside the polygon and 255 inside, with edge pixels in
// proportion to the area covered. The points are in picture pixels and pixel (0, 0) of the result
// is cadre's top-left pixel; parts of the polygon outside cadre are ignored. The polygon is closed
// from its last point to its first.
cv::Mat polygonCoverage(const std::vector<cv::Point2d>& points, const cv::Rect& cadre) {
    // Exact along each row of sub-samples, sampled 16 times per pixel down
    // the rows: each sub-row's spans inside the polygon (non-zero winding)
    // add their exact overlap with each pixel.
    const int S = 16;
    // One non-horizontal side; sens is +1 when y grows from a to b and -1 otherwise, which is its
    // contribution to the winding number.
    struct Arete {
        cv::Point2d a, b;
        double yMin, yMax;
        int sens;
    };
    std::vector<Arete> aretes;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const cv::Point2d a = points[i] - cv::Point2d(cadre.x, cadre.y);
        const cv::Point2d b = points[(i + 1) % n] - cv::Point2d(cadre.x, cadre.y);
        // A horizontal side crosses no sub-row, and would divide by zero when the crossing is
        // computed.
        if (a.y == b.y) continue;
        aretes.push_back({a, b, std::min(a.y, b.y), std::max(a.y, b.y), b.y > a.y ? 1 : -1});
    }
    // Sorted by top end so that the cursor suivante moves forward once over the whole image
    // instead of searching all sides for each sub-row.
    std::sort(aretes.begin(), aretes.end(), [](const Arete& u, const Arete& v) { return u.yMin < v.yMin; });
    cv::Mat resultat(cadre.size(), CV_8U);
    const int W = cadre.width;
    // part[i] collects fractions of pixel i. debord holds differences: +1 where a run of whole
    // pixels starts and -1 just after it ends, so a long span costs two writes instead of one per
    // pixel.
    std::vector<double> part(W + 1), debord(W + 2);
    std::vector<const Arete*> actives;
    std::vector<std::pair<double, int>> croisements;
    size_t suivante = 0;
    for (int j = 0; j < cadre.height; ++j) {
        std::fill(part.begin(), part.end(), 0.0);
        std::fill(debord.begin(), debord.end(), 0.0);
        for (int s = 0; s < S; ++s) {
            // Centre of sub-row s. Row j spans [j - 1/2, j + 1/2], so the samples go from j -
            // 15/32 to j + 15/32.
            const double y = j - 0.5 + (s + 0.5) / S;
            while (suivante < aretes.size() && aretes[suivante].yMin <= y) actives.push_back(&aretes[suivante++]);
            // A side counts for yMin <= y < yMax. With this half-open range a vertex lying exactly
            // on a sub-row is counted once, not twice, when the outline passes through it.
            actives.erase(std::remove_if(actives.begin(), actives.end(), [&](const Arete* e) { return e->yMax <= y; }),
                          actives.end());
            croisements.clear();
            for (const Arete* e : actives) {
                if (e->yMin > y) continue;
                const double x = e->a.x + (y - e->a.y) * (e->b.x - e->a.x) / (e->b.y - e->a.y);
                croisements.emplace_back(x, e->sens);
            }
            std::sort(croisements.begin(), croisements.end());
            int enroulement = 0;
            // After adding crossing k, enroulement is the winding number between crossings k and k
            // + 1; zero means that stretch is outside.
            for (size_t k = 0; k + 1 < croisements.size(); ++k) {
                enroulement += croisements[k].second;
                if (enroulement == 0) continue;
                // Span [xa, xb] in pixels; pixel i covers [i - 1/2, i + 1/2].
                const double xa = std::clamp(croisements[k].first, -0.5, W - 0.5);
                const double xb = std::clamp(croisements[k + 1].first, -0.5, W - 0.5);
                // Clamping has reduced a span lying wholly left or right of the frame to nothing.
                if (xb <= xa) continue;
                // The minimum handles a span reaching the right border: xb = W - 1/2 would give
                // index W, one past the last pixel.
                const int i0 = std::min(W - 1, static_cast<int>(std::floor(xa + 0.5)));
                const int i1 = std::min(W - 1, static_cast<int>(std::floor(xb + 0.5)));
                if (i0 == i1) {
                    part[i0] += xb - xa;
                    continue;
                }
                // For xa = 1.2 and xb = 4.1, i0 = 1 and i1 = 4: pixel 1 receives 0.3, pixel 4
                // receives 0.6, and pixels 2 and 3 are whole, 2.9 in total, which is the span's
                // length.
                part[i0] += i0 + 0.5 - xa;
                part[i1] += xb - (i1 - 0.5);
                debord[i0 + 1] += 1.0;  // whole pixels i0 + 1 .. i1 - 1
                debord[i1] -= 1.0;
            }
        }
        uchar* ligne = resultat.ptr<uchar>(j);
        double plein = 0.0;
        for (int i = 0; i < W; ++i) {
            // The running sum of the differences is the number of sub-rows, out of 16, that cover
            // pixel i wholly; part adds the fractions.
            plein += debord[i];
            ligne[i] = static_cast<uchar>(std::lround(std::clamp((plein + part[i]) / S, 0.0, 1.0) * 255.0));
        }
    }
    return resultat;
}

namespace {

// Values in [-1, 1), one per cell. The number of draws depends on the grid's size, hence on the
// leaf's box.
cv::Mat randomGrid(cv::Size grille, cv::RNG& rng) {
    cv::Mat champ(grille, CV_32F);
    rng.fill(champ, cv::RNG::UNIFORM, -1.0, 1.0);
    return champ;
}

/// The leaf's colour over `taille` pixels: a base colour moved by blotches
/// of about 3 mm and 0.3 mm.
cv::Mat leafColour(cv::Size taille, cv::Vec3d base, double bruit, double pixelsParMm, cv::RNG& rng) {
    // Cell sizes in pixels. At 600 dpi they are 7.1 and 70.9; at 50 dpi the floors of 2 and 6
    // apply, so that blotches stay wider than a pixel.
    const double fin = std::max(2.0, 0.3 * pixelsParMm), gros = std::max(6.0, 3.0 * pixelsParMm);
    const cv::Size grilleFine(static_cast<int>(taille.width / fin) + 4, static_cast<int>(taille.height / fin) + 4);
    const cv::Size grilleLarge(static_cast<int>(taille.width / gros) + 3, static_cast<int>(taille.height / gros) + 3);
    cv::Mat large, teinte;
    // Both coarse fields are brought to the fine grid so that they can be added cell by cell. The
    // colour is composed there and enlarged once at the end, which is far less work than mixing
    // fields at full resolution.
    cv::resize(randomGrid(grilleLarge, rng), large, grilleFine, 0, 0, cv::INTER_LINEAR);
    cv::resize(randomGrid(grilleLarge, rng), teinte, grilleFine, 0, 0, cv::INTER_LINEAR);
    const cv::Mat clarte = 0.6 * large + 0.4 * randomGrid(grilleFine, rng);
    std::vector<cv::Mat> canaux(3);
    // Channels are in OpenCV's blue, green, red order. clarte moves all three the same way, a
    // change of lightness; teinte moves blue and red in opposite directions, a change of hue.
    canaux[0] = base[0] + bruit * (0.6 * clarte - 0.3 * teinte);
    canaux[1] = base[1] + bruit * (1.5 * clarte);
    canaux[2] = base[2] + bruit * (0.8 * clarte + 0.6 * teinte);
    cv::Mat petite, petite8, couleur;
    cv::merge(canaux, petite);
    // Conversion saturates, so a strong noise setting clips at 0 and 255 instead of wrapping
    // round.
    petite.convertTo(petite8, CV_8UC3);
    cv::resize(petite8, couleur, taille, 0, 0, cv::INTER_CUBIC);
    return couleur;
}

// Mixes couleur into the image by coverage. cadre must lie inside the image, and both couverture
// and couleur must have its size, since no bounds are checked. Adding 127 rounds the division: 200
// under 50 at coverage 128 gives (200 * 127 + 50 * 128 + 127) / 255 = 125.
void blend(cv::Mat& image, const cv::Rect& cadre, const cv::Mat& couverture, const cv::Mat& couleur) {
    for (int y = 0; y < cadre.height; ++y) {
        cv::Vec3b* d = image.ptr<cv::Vec3b>(cadre.y + y) + cadre.x;
        const uchar* a = couverture.ptr<uchar>(y);
        const cv::Vec3b* c = couleur.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cadre.width; ++x) {
            if (a[x] == 0) continue;
            for (int k = 0; k < 3; ++k)
                d[x][k] = static_cast<uchar>((d[x][k] * (255 - a[x]) + c[x][k] * a[x] + 127) / 255);
        }
    }
}

// OpenCV's drawing functions take integer points with `decalage` fractional bits. With 4 bits,
// 10.5 becomes 168, so positions are kept to a sixteenth of a pixel.
cv::Point fixedPoint(cv::Point2d p, int decalage) {
    return cv::Point(static_cast<int>(std::lround(p.x * (1 << decalage))), static_cast<int>(std::lround(p.y * (1 << decalage))));
}

// ---------------------------------------------------------------------------
// Truth.

struct Mesure {
    // Scale and size of the picture; W and H are in pixels, stored as doubles for the border
    // arithmetic.
    double mmParPixel;
    double W, H;
};

// Distance from the tip to the line through the two sinuses, by the cross product: tip (1, 3) over
// the base (0, 0)-(4, 0) gives 12 / 4 = 3. If the sinuses coincide there is no line and the
// distance to that point is used.
double toothHeight(cv::Point2d pointe, cv::Point2d a, cv::Point2d b) {
    const cv::Point2d u = b - a, r = pointe - a;
    const double l = std::hypot(u.x, u.y);
    return l > 0.0 ? std::fabs(u.x * r.y - u.y * r.x) / l : std::hypot(r.x, r.y);
}

// Copies the points debut to fin, both included; requires 0 <= debut <= fin < p.size().
std::vector<cv::Point2d> run(const std::vector<cv::Point2d>& p, int debut, int fin) {
    return std::vector<cv::Point2d>(p.begin() + debut, p.begin() + fin + 1);
}

// Fills the measurements of v from v.contour, which must already be in picture pixels. Blade areas
// and lengths describe what is visible, after clipping to the picture, while each tooth or lobe is
// either kept whole or left out. The outline is expected to hold the blade in points 0 to
// finLimbe, followed by the petiole's points if there is one.
void measureTruth(VeriteFeuilleEntiere& v, const Mesure& m) {
    const ContourExact& c = v.contour;
    const std::vector<cv::Point2d>& p = c.points;
    // The picture's outer border, half a pixel beyond the centres of its first and last pixels.
    const double x0 = -0.5, y0 = -0.5, x1 = m.W - 0.5, y1 = m.H - 0.5;
    auto dedans = [&](const cv::Point2d& q) { return q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1; };
    // A single outline point outside is enough, the petiole's included.
    v.coupeeParLeBord = !std::all_of(p.begin(), p.end(), dedans);
    const double mm = m.mmParPixel, cm = mm / 10.0;

    // Whole leaf as seen: centroid and box of its visible part.
    const std::vector<cv::Point2d> visible = clipToRectangle(p, x0, y0, x1, y1);
    v.centroide = polygonCentroid(visible);
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    for (const cv::Point2d& q : visible) {
        bx0 = std::min(bx0, q.x);
        by0 = std::min(by0, q.y);
        bx1 = std::max(bx1, q.x);
        by1 = std::max(by1, q.y);
    }
    v.cadre = cv::Rect2d(bx0, by0, bx1 - bx0, by1 - by0);
    // Not clipped: on a leaf cut by the border the apex may lie outside the picture.
    v.apex = p[c.apex];

    // Teeth whose whole run lies in the picture; a subsidiary tooth goes
    // with its primary.
    std::vector<int> nouvelIndice(c.dents.size(), -1);
    // Kept teeth in outline order. nouvelIndice maps an index in c.dents to one in this list, or
    // -1 for a dropped tooth; if tooth 1 of four is dropped along with its subsidiary tooth 2,
    // tooth 3 becomes number 1.
    std::vector<const SaillieExacte*> gardees;
    for (size_t k = 0; k < c.dents.size(); ++k) {
        const SaillieExacte& d = c.dents[k];
        bool garde = std::all_of(p.begin() + d.sinusAvant, p.begin() + d.sinusApres + 1, dedans);
        // Reads the primary's entry, which is filled only once that primary has been visited, so a
        // primary must precede its subsidiaries in c.dents.
        if (d.subsidiaire) garde = garde && nouvelIndice[d.primaire] >= 0;
        if (!garde) continue;
        nouvelIndice[k] = static_cast<int>(gardees.size());
        gardees.push_back(&d);
    }
    for (const SaillieExacte* d : gardees) {
        SaillieVraie t;
        t.sommet = p[d->sommet];
        t.sinusAvant = p[d->sinusAvant];
        t.sinusApres = p[d->sinusApres];
        t.subsidiaire = d->subsidiaire;
        // Index in v.dents, not in the original list, so it stays valid after teeth have been
        // dropped.
        t.primaire = d->subsidiaire ? nouvelIndice[d->primaire] : -1;
        t.hauteurMm = toothHeight(t.sommet, t.sinusAvant, t.sinusApres) * mm;
        t.largeurMm = cv::norm(t.sinusApres - t.sinusAvant) * mm;
        // The run starts and ends at the two sinuses, so the side that closes it is the sinus
        // line. Two factors of mm turn square pixels into square millimetres.
        if (!d->subsidiaire) t.aireMm2 = polygonArea(run(p, d->sinusAvant, d->sinusApres)) * mm * mm;
        v.dents.push_back(t);
    }
    for (const SaillieExacte& l : c.lobes) {
        // The same all-or-nothing rule as for teeth, but lobes have no primary and receive no area
        // here.
        if (!std::all_of(p.begin() + l.sinusAvant, p.begin() + l.sinusApres + 1, dedans)) continue;
        SaillieVraie t;
        t.sommet = p[l.sommet];
        t.sinusAvant = p[l.sinusAvant];
        t.sinusApres = p[l.sinusApres];
        t.hauteurMm = toothHeight(t.sommet, t.sinusAvant, t.sinusApres) * mm;
        t.largeurMm = cv::norm(t.sinusApres - t.sinusAvant) * mm;
        v.lobes.push_back(t);
    }
    // Judged on all the teeth of the shape, not on the kept ones: a toothed leaf whose teeth were
    // all cut off by the border is still not an entire one.
    v.margeEntiere = std::none_of(c.dents.begin(), c.dents.end(), [](const SaillieExacte& d) { return !d.subsidiaire; });

    // The blade: the outline up to the petiole's insertion, closed by the cut.
    const std::vector<cv::Point2d> limbe = run(p, 0, c.finLimbe);
    // One flag per point of limbeVu, telling whether the side starting there follows the picture's
    // border.
    std::vector<bool> surLeBord;
    const std::vector<cv::Point2d> limbeVu = clipToRectangle(limbe, x0, y0, x1, y1, &surLeBord);
    v.aireCm2 = polygonArea(limbeVu) * cm * cm;
    v.perimetreCm = polygonPerimeter(limbeVu) * cm;
    v.longueurCoupeeCm = 0.0;
    // Length of blade outline that is a cut made by the picture, not a real margin. The modulo
    // includes the side that closes the polygon.
    for (size_t i = 0; i < limbeVu.size(); ++i)
        if (surLeBord[i]) v.longueurCoupeeCm += cv::norm(limbeVu[(i + 1) % limbeVu.size()] - limbeVu[i]) * cm;
    // Internal outline: each kept primary tooth replaced by its sinus line.
    std::vector<cv::Point2d> interne;
    size_t k = 0;
    // Walks the blade and jumps over each kept primary tooth. Setting i to sinusApres - 1 lets the
    // loop's increment land on the far sinus, which is then pushed and can also open the next
    // tooth. With teeth 10..20 and 20..30 the points pushed are 10, 20 and 30. Primary teeth must
    // come in increasing order of sinusAvant. Teeth dropped at the border are not replaced and
    // stay in this outline.
    for (int i = 0; i <= c.finLimbe; ++i) {
        interne.push_back(p[i]);
        while (k < gardees.size() && (gardees[k]->subsidiaire || gardees[k]->sinusAvant < i)) ++k;
        if (k < gardees.size() && gardees[k]->sinusAvant == i) {
            i = gardees[k]->sinusApres - 1;
            ++k;
        }
    }
    const std::vector<cv::Point2d> interneVu = clipToRectangle(interne, x0, y0, x1, y1);
    v.aireInterneCm2 = polygonArea(interneVu) * cm * cm;
    v.perimetreInterneCm = polygonPerimeter(interneVu) * cm;
    v.aireDentsCm2 = 0.0;
    // Square millimetres to square centimetres.
    for (const SaillieVraie& t : v.dents) v.aireDentsCm2 += t.aireMm2 / 100.0;
    double feret = 0.0, feretMin = 0.0;
    // Both diameters are those of the visible blade, without the petiole.
    feretDiameters(limbeVu, feret, feretMin);
    v.feretCm = feret * cm;
    v.feretMinCm = feretMin * cm;

    // Points beyond finLimbe exist only when a petiole was drawn.
    v.petiole = c.finLimbe + 1 < static_cast<int>(p.size());
    if (v.petiole) {
        // The petiole joins the blade between the outline's first point and finLimbe; the length
        // of that line is the petiole's width.
        v.insertion[0] = p[0];
        v.insertion[1] = p[c.finLimbe];
        v.largeurPetioleCm = cv::norm(p[0] - p[c.finLimbe]) * cm;
        std::vector<cv::Point2d> petiole(p.begin() + c.finLimbe, p.end());
        // Returning to p[0] closes the petiole along the insertion line, the same line that closes
        // the blade, so the two areas share no surface.
        petiole.push_back(p[0]);
        v.airePetioleCm2 = polygonArea(clipToRectangle(petiole, x0, y0, x1, y1)) * cm * cm;
    }
}

// ---------------------------------------------------------------------------
// Density in the file.

uint32_t crc32(const unsigned char* donnees, size_t n, uint32_t crc = 0xFFFFFFFFu) {
    // Bitwise CRC-32 with the reflected polynomial used by PNG. The running value is returned
    // without the final inversion, which is left to the caller.
    for (size_t i = 0; i < n; ++i) {
        crc ^= donnees[i];
        // 0 - (crc & 1) is a mask of all ones when the low bit is set and zero otherwise, which
        // applies the polynomial without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// PNG stores its integers with the highest byte first: 9 becomes 0, 0, 0, 9.
void putBigEndian(std::vector<unsigned char>& o, uint32_t v) {
    for (int k = 3; k >= 0; --k) o.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

// The extension with its dot, in lower case: "scan.v2.JPG" gives ".jpg", a path without a dot
// gives an empty string. The lambda takes an unsigned char because tolower is undefined for
// negative values.
std::string lowerExtension(const std::string& chemin) {
    const size_t point = chemin.find_last_of('.');
    std::string e = point == std::string::npos ? "" : chemin.substr(point);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return e;
}

// The label draws an index in [0, 6); a change in the number of entries has to be repeated there.
const char* const kSites[] = {"Vallon nord", "Coteau sec", "Bord du lac", "Carrière", "Plateau", "Ravine"};

}  // namespace

// Returns the first problem found as a message, or an empty string when the parameters are usable.
// generateSheet calls it again, so a caller that skips the command line gets the same limits.
std::string checkSheetParams(const ParametresPlanche& p) {
    auto fini = [](double v) { return std::isfinite(v); };
    // Finiteness is tested apart because a NaN makes both comparisons false and would pass as in
    // range.
    if (!fini(p.dpi) || p.dpi < 50.0 || p.dpi > 2400.0) return "résolution hors de [50, 2400] dpi";
    if (p.nombreFeuilles < 1 || p.nombreFeuilles > 12) return "nombre de feuilles hors de [1, 12]";
    // Kinds matter only when no ready-made shapes are given; with shapes, genres may be empty or
    // unknown.
    if (p.formes.empty()) {
        if (p.genres.empty()) return "aucun genre de feuille";
        for (const std::string& g : p.genres) {
            const auto& connus = wholeLeafKinds();
            if (g != "mixed" && std::find(connus.begin(), connus.end(), g) == connus.end()) return "genre de feuille inconnu : " + g;
        }
    }
    if (!fini(p.longueurMinMm) || !fini(p.longueurMaxMm) || p.longueurMinMm < 20.0 || p.longueurMaxMm > 150.0 ||
        p.longueurMinMm > p.longueurMaxMm)
        return "longueurs de limbe hors de [20, 150] mm";
    // Zero for both sides asks generateSheet to choose the size. One side alone is refused, as the
    // comparison of the two signs shows.
    if (!fini(p.largeurMm) || !fini(p.hauteurMm) || p.largeurMm < 0.0 || p.hauteurMm < 0.0 ||
        (p.largeurMm > 0.0) != (p.hauteurMm > 0.0) || p.largeurMm > 600.0 || p.hauteurMm > 600.0)
        return "taille de l'image invalide (les deux ou aucune, au plus 600 mm)";
    if (p.fond != "auto" && p.fond != "clair" && p.fond != "gris" && p.fond != "sombre")
        return "fond inconnu : " + p.fond + " (clair, gris, sombre ou auto)";
    if (p.poussieres < 0 || p.poussieres > 500) return "poussières hors de [0, 500]";
    if (!fini(p.bruit) || p.bruit < 0.0 || p.bruit > 40.0) return "bruit hors de [0, 40]";
    // The upper bound goes with the 7 x 7 blur kernel and the 3-pixel margin in generateSheet,
    // which hold 3 sigma up to sigma = 1.
    if (!fini(p.flou) || p.flou < 0.0 || p.flou > 1.0) return "flou hors de [0, 1] pixel";
    // The cut leaf cannot be one of the touching pair: with --cut, three leaves are needed.
    if (p.touchantes && p.nombreFeuilles - (p.coupee ? 1 : 0) < 2) return "il faut deux feuilles entières pour les faire toucher";
    return "";
}

// Numbers the leaves from 1 in reading order, rows from top to bottom and each row from left to
// right; the result is indexed like the input. Both vectors must have the same length.
std::vector<int> numberLeaves(const std::vector<cv::Point2d>& centroides, const std::vector<double>& hauteurs) {
    const size_t n = centroides.size();
    std::vector<int> numeros(n, 0);
    if (n == 0) return numeros;
    std::vector<double> h = hauteurs;
    std::sort(h.begin(), h.end());
    // The median keeps one very large or very small leaf from deciding the row spacing.
    const double mediane = n % 2 ? h[n / 2] : 0.5 * (h[n / 2 - 1] + h[n / 2]);
    std::vector<size_t> ordre(n);
    std::iota(ordre.begin(), ordre.end(), 0);
    std::stable_sort(ordre.begin(), ordre.end(), [&](size_t a, size_t b) { return centroides[a].y < centroides[b].y; });
    std::vector<std::vector<size_t>> rangees;
    double premierY = 0.0;
    for (size_t i : ordre) {
        // The distance is measured from the row's first centroid, not from the previous one, so a
        // slowly descending series cannot merge into one row. With a median height of 60 the limit
        // is 30: centroids at 10, 35 and 45 give the rows {10, 35} and {45}.
        if (rangees.empty() || centroides[i].y - premierY > 0.5 * mediane) {
            rangees.emplace_back();
            premierY = centroides[i].y;
        }
        rangees.back().push_back(i);
    }
    int numero = 1;
    for (auto& r : rangees) {
        std::stable_sort(r.begin(), r.end(), [&](size_t a, size_t b) { return centroides[a].x < centroides[b].x; });
        for (size_t i : r) numeros[i] = numero++;
    }
    return numeros;
}

// Produces the picture and its truth, or a planche whose erreur is set and whose image is empty.
// The layout is completed in millimetres before the first pixel is painted. The same parameters
// and seed give the same draws. Painting order counts: leaves cover what lies under them, and
// noise comes last so that it affects everything.
PlancheGeneree generateSheet(const ParametresPlanche& par) {
    PlancheGeneree planche;
    planche.erreur = checkSheetParams(par);
    if (!planche.erreur.empty()) return planche;
    cv::RNG rng(par.graine);
    const double ppm = par.dpi / kMmParPouce;
    planche.dpi = par.dpi;
    static const char* const kFonds[] = {"clair", "gris", "sombre"};
    // Choosing "auto" consumes a draw and naming a background does not, so the same seed gives a
    // different sheet in the two cases.
    planche.fond = par.fond == "auto" ? kFonds[rng.uniform(0, 3)] : par.fond;

    // The shapes.
    const int n = par.nombreFeuilles;
    // formes, contours and later places share the same index i.
    std::vector<FormeFeuille> formes;
    std::vector<ContourExact> contours;
    for (int i = 0; i < n; ++i) {
        FormeFeuille f;
        if (!par.formes.empty()) {
            // Shapes and kinds are reused in turn: two kinds over five leaves give a, b, a, b, a.
            f = par.formes[i % par.formes.size()];
        } else {
            std::string g = par.genres[i % par.genres.size()];
            if (g == "mixed") g = wholeLeafKinds()[rng.uniform(0, static_cast<int>(wholeLeafKinds().size()))];
            f = drawLeafShape(g, rng.uniform(par.longueurMinMm, par.longueurMaxMm), rng);
            // Must precede buildLeafOutline to have an effect. Ready-made shapes keep their own
            // petiole.
            if (!par.petioles) f.longueurPetioleMm = 0.0;
        }
        formes.push_back(f);
        contours.push_back(buildLeafOutline(f));
    }

    // The picture's size: given, or about twice the room of what lies on it.
    const double etiquetteL = rng.uniform(45.0, 70.0), etiquetteH = rng.uniform(22.0, 35.0);
    // Drawn even when the ruler is off, so that this switch does not shift the draws that follow
    // here.
    const double regleL = rng.uniform(100.0, 150.0), regleH = rng.uniform(12.0, 18.0);
    const double carteL = 64.0, carteH = 44.0;
    double largeur = par.largeurMm, hauteur = par.hauteurMm;
    if (largeur <= 0.0) {
        double aire = 0.0, plusGrand = 0.0;
        for (const ContourExact& c : contours) {
            const cv::Rect2d b = placedBox(c, 0.0, false, {});
            aire += b.width * b.height;
            plusGrand = std::max({plusGrand, b.width, b.height});
        }
        if (par.etiquette) aire += 1.5 * etiquetteL * etiquetteH;
        if (par.regle) aire += 1.5 * regleL * regleH;
        if (par.carteCouleurs) aire += 1.5 * carteL * carteH;
        // Side of a square with 2.2 times the area needed, then stretched to a portrait format of
        // the same area: 10000 square millimetres give 148.3, hence 126.1 by 174.5.
        const double cote = std::sqrt(2.2 * aire);
        // The longest leaf side plus 20 mm must fit both ways. The ruler is counted in the width
        // alone: it stands upright only if the height exceeds the width, so the height then has
        // room for it too.
        largeur = std::max(cote * 0.85, std::max(plusGrand, par.regle ? regleL : 0.0) + 20.0);
        hauteur = std::max(cote / 0.85, plusGrand + 20.0);
    }

    std::vector<Placement> places(n);
    cv::Rect2d cadreEtiquette, cadreRegle, cadreCarte;
    bool regleDebout = false;
    // Least distance in mm between the boxes of objects, and from the picture's border for whole
    // objects.
    const double ecart = 3.0;
    bool place = false;
    // Each try starts the layout afresh. A size chosen here grows by 12 % per try, so by 25 %
    // after two; a size given by the user stays fixed and only the random positions change.
    for (int essai = 0; essai < 30 && !place; ++essai) {
        if (essai > 0 && par.largeurMm <= 0.0) {
            largeur *= 1.12;
            hauteur *= 1.12;
        }
        std::vector<cv::Rect2d> occupes;
        place = true;
        int premiere = 0;
        // A leaf cut by the edge: a part of it beyond one border.
        if (par.coupee) {
            // Within a few tries, a placement that cuts off a tenth to a half
            // of the blade itself (not only of the petiole).
            Placement& pl = places[0];
            const std::vector<cv::Point2d> limbe(contours[0].points.begin(),
                                                 contours[0].points.begin() + contours[0].finLimbe + 1);
            const double aireLimbe = std::fabs(polygonArea(limbe));
            // Stops at the first placement in the wanted range; if none of the hundred qualifies,
            // the last one stands.
            for (int t = 0; t < 100; ++t) {
                pl.angle = rng.uniform(0.0, 2.0 * kPi);
                pl.miroir = rng.uniform(0, 2) == 1;
                const cv::Rect2d b = placedBox(contours[0], pl.angle, pl.miroir, {});
                const int bord = rng.uniform(0, 4);
                const double hors = rng.uniform(0.15, 0.35);
                cv::Point2d coin;  // where the box's top-left goes
                if (bord < 2) {
                    // hors is the share of the box beyond the border. On the right, with a width
                    // of 200, a box of 60 and hors = 0.25, the corner goes to 200 - 45 = 155 and
                    // 15 mm stick out.
                    coin.x = bord == 0 ? -hors * b.width : largeur - (1.0 - hors) * b.width;
                    // The inner maximum keeps the range from being reversed when the leaf is
                    // longer than the picture.
                    coin.y = rng.uniform(0.0, std::max(0.0, hauteur - b.height));
                } else {
                    coin.y = bord == 2 ? -hors * b.height : hauteur - (1.0 - hors) * b.height;
                    coin.x = rng.uniform(0.0, std::max(0.0, largeur - b.width));
                }
                pl.origine = coin - b.tl();
                // This local polygon hides the layout flag of the same name, which is untouched
                // inside the loop.
                std::vector<cv::Point2d> place;
                // A quarter of the points is enough to estimate the visible share, and this runs
                // up to a hundred times.
                for (size_t k = 0; k < limbe.size(); k += 4) place.push_back(placePoint(limbe[k], pl.angle, pl.miroir, 1.0, pl.origine));
                const double vue = std::fabs(polygonArea(clipToRectangle(place, 0.0, 0.0, largeur, hauteur)));
                if (vue > 0.5 * aireLimbe && vue < 0.9 * aireLimbe) break;
            }
            pl.cadre = placedBox(contours[0], pl.angle, pl.miroir, pl.origine);
            occupes.push_back(pl.cadre);
            // Leaf 0 is settled; the general loop starts with the next one.
            premiere = 1;
        }
        // Tries 400 random positions for a box of l by h. cadre and occupes change only on
        // success.
        auto placeBox = [&](double l, double h, cv::Rect2d& cadre) {
            for (int t = 0; t < 400; ++t) {
                // When the box is too large the maximum collapses the range to a point instead of
                // reversing it, and the inside test below then refuses the position.
                const cv::Rect2d r(rng.uniform(ecart, std::max(ecart, largeur - l - ecart)),
                                   rng.uniform(ecart, std::max(ecart, hauteur - h - ecart)), l, h);
                // The small tolerance keeps a box drawn exactly at the margin from being refused
                // through rounding.
                if (!inside(r, largeur, hauteur, ecart - 1e-9)) continue;
                if (std::any_of(occupes.begin(), occupes.end(), [&](const cv::Rect2d& o) { return overlaps(r, o, ecart); }))
                    continue;
                cadre = r;
                occupes.push_back(r);
                return true;
            }
            return false;
        };
        // Once one object has failed, the short-circuit skips the placing of the others and the
        // whole layout is tried again.
        if (par.etiquette) place = place && placeBox(etiquetteL, etiquetteH, cadreEtiquette);
        if (par.regle) {
            regleDebout = hauteur > largeur;
            place = place && (regleDebout ? placeBox(regleH, regleL, cadreRegle) : placeBox(regleL, regleH, cadreRegle));
        }
        if (par.carteCouleurs) place = place && placeBox(carteL, carteH, cadreCarte);
        for (int i = premiere; i < n && place; ++i) {
            Placement& pl = places[i];
            bool trouve = false;
            for (int t = 0; t < 400 && !trouve; ++t) {
                pl.angle = rng.uniform(0.0, 2.0 * kPi);
                pl.miroir = rng.uniform(0, 2) == 1;
                const cv::Rect2d b = placedBox(contours[i], pl.angle, pl.miroir, {});
                // Too large at this angle; another angle may still fit, so it only costs one try.
                // The test also guarantees that the two ranges below are not reversed.
                if (b.width > largeur - 2 * ecart || b.height > hauteur - 2 * ecart) continue;
                const cv::Point2d coin(rng.uniform(ecart, largeur - b.width - ecart),
                                       rng.uniform(ecart, hauteur - b.height - ecart));
                pl.origine = coin - b.tl();
                pl.cadre = placedBox(contours[i], pl.angle, pl.miroir, pl.origine);
                // Only the second whole leaf is moved, against the first one; later leaves are
                // placed freely.
                if (par.touchantes && i == premiere + 1) {
                    // Slide this leaf towards the one before until their edges meet.
                    const Placement& autre = places[i - 1];
                    cv::Point2d vers = (autre.cadre.tl() + cv::Point2d(autre.cadre.width, autre.cadre.height) * 0.5) -
                                       (pl.cadre.tl() + cv::Point2d(pl.cadre.width, pl.cadre.height) * 0.5);
                    const double l = std::hypot(vers.x, vers.y);
                    if (l <= 0.0) continue;
                    vers /= l;
                    double g = outlineGap(contours[i], pl, contours[i - 1], autre);
                    // Moves by four fifths of the present gap, so the step cannot carry the leaf
                    // past the contact: from 10 mm it advances 8 and at least 2 remain. Ends when
                    // the sampled outlines are within 0.05 mm.
                    for (int pas = 0; pas < 4000 && g > 0.05; ++pas) {
                        pl.origine += vers * std::max(0.02, 0.8 * g);
                        g = outlineGap(contours[i], pl, contours[i - 1], autre);
                    }
                    pl.cadre = placedBox(contours[i], pl.angle, pl.miroir, pl.origine);
                    // The slide may have changed the distance to the border and to other objects,
                    // so both are tested again.
                    if (!inside(pl.cadre, largeur, hauteur, ecart)) continue;
                    // The last box in occupes is that of the leaf being touched, pushed just
                    // before; it is left out because the two boxes have to come together.
                    const bool libre = std::none_of(occupes.begin(), occupes.end() - 1, [&](const cv::Rect2d& o) {
                        return overlaps(pl.cadre, o, ecart);
                    });
                    if (!libre) continue;
                    trouve = true;
                } else {
                    // No test against the border here, since coin was drawn inside the margins.
                    trouve = std::none_of(occupes.begin(), occupes.end(),
                                          [&](const cv::Rect2d& o) { return overlaps(pl.cadre, o, ecart); });
                }
            }
            if (!trouve) {
                place = false;
                break;
            }
            occupes.push_back(pl.cadre);
        }
    }
    if (!place) {
        planche.erreur = "les feuilles ne tiennent pas dans l'image : l'agrandir ou mettre moins de feuilles";
        return planche;
    }

    // Rounded to whole pixels: 100 mm at 600 dpi is 2362.2, hence 2362.
    const int W = static_cast<int>(std::lround(largeur * ppm)), H = static_cast<int>(std::lround(hauteur * ppm));
    // The picture's pixel (i, j) covers [i - 1/2, i + 1/2]: a point at x mm
    // lies at x * ppm - 1/2 pixels.
    const cv::Point2d demi(-0.5, -0.5);

    // Background.
    cv::Vec3d fond;
    // Blue, green, red. The same offset on the three channels changes the lightness and leaves the
    // tint nearly neutral.
    if (planche.fond == "clair") fond = cv::Vec3d(236, 238, 240) + cv::Vec3d::all(rng.uniform(-8.0, 8.0));
    else if (planche.fond == "gris") fond = cv::Vec3d(150, 152, 150) + cv::Vec3d::all(rng.uniform(-25.0, 25.0));
    else fond = cv::Vec3d(18, 18, 20) + cv::Vec3d::all(rng.uniform(-10.0, 10.0));
    planche.image = cv::Mat(H, W, CV_8UC3, cv::Scalar(fond[0], fond[1], fond[2]));
    cv::Mat& image = planche.image;
    // Grey counts as light. This flag also selects the card's colour, the brightness of the leaves
    // and the colour of the dust.
    const bool clair = planche.fond != "sombre";
    const int decalage = 4;
    // Millimetres to fixed-point pixels. Every shape drawn through it must be given the same
    // decalage.
    auto px = [&](cv::Point2d mm) { return fixedPoint(mm * ppm + demi, decalage); };
    // The same half-pixel shift for the boxes reported in the truth, which remain real numbers.
    auto pxRect = [&](const cv::Rect2d& r) {
        return cv::Rect2d(r.x * ppm - 0.5, r.y * ppm - 0.5, r.width * ppm, r.height * ppm);
    };

    // The label card and its printed text.
    if (par.etiquette) {
        const cv::Rect2d& r = cadreEtiquette;
        const cv::Scalar carton = clair ? cv::Scalar(225, 240, 248) : cv::Scalar(232, 236, 238);
        cv::rectangle(image, px(r.tl()), px(r.br()), carton, cv::FILLED, cv::LINE_AA, decalage);
        cv::rectangle(image, px(r.tl()), px(r.br()), cv::Scalar(120, 120, 120), std::max(1, static_cast<int>(0.2 * ppm)),
                      cv::LINE_AA, decalage);
        const std::string lignes[] = {
            "Herbier - n. " + std::to_string(rng.uniform(100, 99999)),
            std::string("Site : ") + kSites[rng.uniform(0, 6)],
            "Morphotype M" + std::to_string(rng.uniform(1, 40)),
            "Recolte le " + std::to_string(rng.uniform(1, 29)) + "/" + std::to_string(rng.uniform(1, 13)) + "/20" +
                std::to_string(rng.uniform(10, 27))};
        // The text as large as the card takes it: four lines, the longest
        // within nine tenths of its width.
        int plusLarge = 1;
        for (const std::string& l : lignes)
            plusLarge = std::max(plusLarge, cv::getTextSize(l, cv::FONT_HERSHEY_SIMPLEX, 1.0, 1, nullptr).width);
        // plusLarge is the longest line's width at scale 1. The second bound therefore limits that
        // line to 88 % of the card; starting 6 % from the left, it ends at 94 %.
        const double echelle = std::min(0.14 * r.height * ppm / 22.0, 0.88 * r.width * ppm / plusLarge);
        const int epaisseur = std::max(1, static_cast<int>(std::lround(echelle * 1.6)));
        for (int k = 0; k < 4; ++k) {
            // Baselines at 25, 45, 65 and 85 % of the card's height.
            const cv::Point2d o(r.x + 0.06 * r.width, r.y + (0.25 + 0.2 * k) * r.height);
            cv::putText(image, lignes[k], cv::Point(static_cast<int>(o.x * ppm), static_cast<int>(o.y * ppm)),
                        cv::FONT_HERSHEY_SIMPLEX, echelle, cv::Scalar(30, 30, 40), epaisseur, cv::LINE_AA);
        }
        planche.objets.push_back({"etiquette", pxRect(r)});
    }
    // The ruler: a pale strip with a tick every millimetre, longer every 5
    // and 10, and a number every centimetre.
    if (par.regle) {
        const cv::Rect2d& r = cadreRegle;
        cv::rectangle(image, px(r.tl()), px(r.br()), cv::Scalar(200, 235, 245), cv::FILLED, cv::LINE_AA, decalage);
        cv::rectangle(image, px(r.tl()), px(r.br()), cv::Scalar(60, 60, 60), std::max(1, static_cast<int>(0.15 * ppm)),
                      cv::LINE_AA, decalage);
        const double longueur = regleDebout ? r.height : r.width;
        // Leaves 2 mm free at the start and at least as much at the end: a ruler of 123.6 mm has
        // ticks 0 to 119, the last one 121 mm from its edge.
        const int traits = static_cast<int>(longueur) - 4;
        const int epaisseur = std::max(1, static_cast<int>(std::lround(0.12 * ppm)));
        for (int k = 0; k <= traits; ++k) {
            const double l = k % 10 == 0 ? 5.0 : (k % 5 == 0 ? 3.5 : 2.0);
            cv::Point2d a, b;
            if (regleDebout) {
                a = cv::Point2d(r.x, r.y + 2.0 + k);
                b = a + cv::Point2d(l, 0.0);
            } else {
                // Each tick is computed from k, not from the previous tick, so rounding to a
                // sixteenth of a pixel does not add up along the ruler.
                a = cv::Point2d(r.x + 2.0 + k, r.y);
                b = a + cv::Point2d(0.0, l);
            }
            cv::line(image, px(a), px(b), cv::Scalar(20, 20, 20), epaisseur, cv::LINE_AA, decalage);
            if (k % 10 == 0) {
                const cv::Point2d t = regleDebout ? a + cv::Point2d(6.5, 1.2) : a + cv::Point2d(0.3, 8.5);
                cv::putText(image, std::to_string(k / 10), cv::Point(static_cast<int>(t.x * ppm), static_cast<int>(t.y * ppm)),
                            cv::FONT_HERSHEY_SIMPLEX, 2.5 * ppm / 22.0, cv::Scalar(20, 20, 20), epaisseur, cv::LINE_AA);
            }
        }
        planche.objets.push_back({"regle", pxRect(r)});
    }

    // A colour card: three rows of four patches on a black frame, among
    // them a leaf green and a leaf brown.
    if (par.carteCouleurs) {
        const cv::Rect2d& r = cadreCarte;
        cv::rectangle(image, px(r.tl()), px(r.br()), cv::Scalar(25, 25, 25), cv::FILLED, cv::LINE_AA, decalage);
        // Blue, green, red. The first two patches of the last row equal the green and brown base
        // colours given to the leaves below.
        static const cv::Scalar kTeintes[] = {{245, 245, 245}, {160, 160, 160}, {80, 80, 80},   {30, 30, 200},
                                              {40, 170, 60},    {200, 80, 30},   {40, 200, 230}, {180, 60, 170},
                                              {45, 125, 55},    {45, 85, 125},   {200, 200, 60}, {120, 170, 230}};
        const double pas = 15.0, cote = 12.0;
        for (int k = 0; k < 12; ++k) {
            const cv::Point2d o(r.x + 3.0 + pas * (k % 4), r.y + 3.0 + pas * (k / 4));
            cv::rectangle(image, px(o), px(o + cv::Point2d(cote, cote)), kTeintes[k], cv::FILLED, cv::LINE_AA, decalage);
        }
        planche.objets.push_back({"carte_couleurs", pxRect(r)});
    }

    // The leaves: exact outlines in picture pixels, drawn from their coverage.
    planche.feuilles.resize(n);
    // Unblurred masks and clipped boxes, kept for the contact test after all leaves are drawn. A
    // leaf with no pixel in the picture leaves its mask empty.
    std::vector<cv::Mat> pixelsFeuilles(n);
    std::vector<cv::Rect> cadres(n);
    const cv::Rect toute(0, 0, W, H);
    for (int i = 0; i < n; ++i) {
        VeriteFeuilleEntiere& v = planche.feuilles[i];
        const Placement& pl = places[i];
        v.genre = formes[i].genre;
        v.longueurMm = formes[i].longueurMm;
        v.largeurMm = formes[i].largeurMm;
        // The layout's placement converted to pixels: points are scaled by ppm, and the origin is
        // scaled and then shifted by half a pixel.
        v.contour = placeOutline(contours[i], pl.angle, pl.miroir, ppm, pl.origine * ppm + demi);
        // Needs v.contour, so it has to follow the placement.
        measureTruth(v, Mesure{1.0 / ppm, static_cast<double>(W), static_cast<double>(H)});
        // A point on the midrib inside the picture, well away from its edges.
        const FormeFeuille& f = formes[i];
        double meilleur = -1e300;
        // The middle is tried first, then points further and further from it. A later one replaces
        // the current choice only if that lies less than 2 mm from the border and the new one is
        // further in, so an uncut leaf keeps its middle.
        for (double t : {0.5, 0.4, 0.6, 0.3, 0.7, 0.25, 0.75, 0.2, 0.8}) {
            // The midrib is a parabola that is zero at both ends. Its greatest offset, at t = 0.5,
            // is courbure * longueurMm: 6 mm for a length of 60 and a curvature of 0.1.
            const cv::Point2d local(f.longueurMm * t, f.courbure * f.longueurMm * 4.0 * t * (1.0 - t));
            const cv::Point2d q = placePoint(local, pl.angle, pl.miroir, ppm, pl.origine * ppm + demi);
            const double marge = std::min({q.x, q.y, W - 1.0 - q.x, H - 1.0 - q.y});
            if (marge > meilleur + 1e-9 && (meilleur < 2.0 * ppm || t == 0.5)) {
                meilleur = marge;
                v.pointInterieur = q;
            }
        }

        const cv::Rect2d b = cv::boundingRect(std::vector<cv::Point2f>(v.contour.points.begin(), v.contour.points.end()));
        // Three pixels on each side for the blur, and one more in the size because the origin was
        // rounded down.
        cv::Rect cadre(static_cast<int>(std::floor(b.x)) - 3, static_cast<int>(std::floor(b.y)) - 3,
                       static_cast<int>(std::ceil(b.width)) + 7, static_cast<int>(std::ceil(b.height)) + 7);
        // Cropping to the picture is what allows blend to write without checking bounds.
        cadre &= toute;
        cadres[i] = cadre;
        if (cadre.area() == 0) continue;
        cv::Mat couverture = polygonCoverage(v.contour.points, cadre);
        pixelsFeuilles[i] = couverture > 0;  // the exact shape's pixels, before the blur
        // A symmetric blur keeps a straight edge's half-way level where the
        // edge is; the box's 3-pixel margin holds the kernel (3 sigma).
        if (par.flou > 0.0) cv::GaussianBlur(couverture, couverture, cv::Size(7, 7), par.flou, par.flou, cv::BORDER_CONSTANT);

        // Colour: green or brown, darker than a light background, with a
        // paler midrib.
        const bool vert = rng.uniform(0, 3) != 0;
        // Green for two draws out of three on average, otherwise brown.
        cv::Vec3d base = vert ? cv::Vec3d(45, 125, 55) : cv::Vec3d(45, 85, 125);
        base += cv::Vec3d::all(rng.uniform(-15.0, 15.0));
        if (!clair) base *= 1.25;
        // The added 4 leaves some texture on the blade even when the noise is set to 0.
        cv::Mat couleur = leafColour(cadre.size(), base, par.bruit + 4.0, ppm, rng);
        std::vector<cv::Point> nervure;
        for (int k = 0; k <= 60; ++k) {
            const double t = 0.92 * k / 60.0;
            const cv::Point2d local(f.longueurMm * t, f.courbure * f.longueurMm * 4.0 * t * (1.0 - t));
            const cv::Point2d q = placePoint(local, pl.angle, pl.miroir, ppm, pl.origine * ppm + demi);
            // Relative to the crop, because the rib is drawn on the leaf's colour patch and not on
            // the picture. Coverage then masks it like the rest of the blade.
            nervure.push_back(fixedPoint(q - cv::Point2d(cadre.x, cadre.y), decalage));
        }
        const cv::Vec3d clairNervure = base * 1.18 + cv::Vec3d::all(12.0);
        cv::polylines(couleur, std::vector<std::vector<cv::Point>>{nervure}, false,
                      cv::Scalar(clairNervure[0], clairNervure[1], clairNervure[2]),
                      std::max(1, static_cast<int>(std::lround(0.35 * ppm * f.longueurMm / 60.0))), cv::LINE_AA, decalage);
        // Leaves are painted in index order, so where two overlap the later one lies on top.
        blend(image, cadre, couverture, couleur);
    }

    // Leaves whose pixels touch (one pixel apart or overlapping).
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const cv::Rect a = cadres[i], b = cadres[j];
            // Box a grown by one pixel on each side must meet b; otherwise the masks cannot be
            // adjacent and the costly comparison is skipped.
            if (((a + cv::Size(2, 2) - cv::Point(1, 1)) & b).area() == 0 || pixelsFeuilles[i].empty() ||
                pixelsFeuilles[j].empty())
                continue;
            const cv::Rect u = a | b;
            cv::Mat mi = cv::Mat::zeros(u.size(), CV_8U), mj = cv::Mat::zeros(u.size(), CV_8U);
            // Both masks are copied into a common frame, the union of the two boxes, so that they
            // can be compared pixel by pixel.
            pixelsFeuilles[i].copyTo(mi(a - u.tl()));
            pixelsFeuilles[j].copyTo(mj(b - u.tl()));
            // Growing one mask by a pixel makes neighbours overlap, diagonal ones too: columns 10
            // and 11 are in contact, columns 10 and 12 are not.
            cv::dilate(mi, mi, cv::Mat::ones(3, 3, CV_8U));
            if (cv::countNonZero(mi & mj) > 0) {
                // Set from the pixels, whatever the options asked for.
                planche.feuilles[i].touchante = true;
                planche.feuilles[j].touchante = true;
            }
        }
    }

    // Dust specks, away from the leaves.
    const cv::Scalar poussiere = clair ? cv::Scalar(60, 60, 70) : cv::Scalar(200, 200, 195);
    // k advances only when a speck is drawn. The bound on essais, 650 for 12 specks, ends the loop
    // on a crowded sheet, which may then hold fewer specks than requested.
    for (int k = 0, essais = 0; k < par.poussieres && essais < 50 * par.poussieres + 50; ++essais) {
        const double taille = rng.uniform(0.08, 0.5);
        const cv::Point2d c(rng.uniform(1.0, largeur - 1.0), rng.uniform(1.0, hauteur - 1.0));
        const cv::Rect2d r(c.x - taille, c.y - taille, 2 * taille, 2 * taille);
        // An absent object keeps an empty box at (0, 0). It blocks nothing, as a speck's box
        // starts at 0.5 mm or more from both borders.
        bool libre = !overlaps(r, cadreEtiquette, 0.5) && !overlaps(r, cadreRegle, 0.5) && !overlaps(r, cadreCarte, 0.5);
        // Uses the millimetre boxes in places, which are still in drawing order.
        for (int i = 0; i < n && libre; ++i) libre = !overlaps(r, places[i].cadre, 1.0);
        if (!libre) continue;
        cv::ellipse(image, px(c),
                    cv::Size(static_cast<int>(taille * ppm * (1 << decalage)),
                             static_cast<int>(taille * rng.uniform(0.4, 1.0) * ppm * (1 << decalage))),
                    rng.uniform(0.0, 180.0), 0, 360, poussiere, cv::FILLED, cv::LINE_AA, decalage);
        // The reported box is a square around the longer half-axis, so it contains the ellipse at
        // any rotation.
        planche.objets.push_back({"poussiere", pxRect(r)});
        ++k;
    }

    // Sensor noise, a band of rows at a time.
    if (par.bruit > 0.0) {
        // A band of 256 rows limits the 16-bit noise buffer, which would otherwise take twice the
        // memory of the image.
        for (int y0 = 0; y0 < H; y0 += 256) {
            const int lignes = std::min(256, H - y0);
            cv::Mat bruit(lignes, W, CV_16SC3);
            rng.fill(bruit, cv::RNG::NORMAL, 0.0, 0.5 * par.bruit);
            cv::Mat bande = image.rowRange(y0, y0 + lignes), somme;
            // The noise is signed, hence 16 bits; the sum is saturated back to 8 bits, so dark and
            // light areas clip instead of wrapping.
            cv::add(bande, bruit, somme, cv::noArray(), CV_8UC3);
            // bande is a view on the image's rows, so this copy writes into the picture itself.
            somme.copyTo(bande);
        }
    }

    // Numbers by rows of centroids; the list in the order of the numbers.
    std::vector<cv::Point2d> centroides;
    std::vector<double> hauteurs;
    for (const VeriteFeuilleEntiere& v : planche.feuilles) {
        centroides.push_back(v.centroide);
        hauteurs.push_back(v.cadre.height);
    }
    const std::vector<int> numeros = numberLeaves(centroides, hauteurs);
    for (int i = 0; i < n; ++i) planche.feuilles[i].numero = numeros[i];
    // Kept for the end: after this sort the leaves no longer have the indices of formes, contours
    // and places.
    std::sort(planche.feuilles.begin(), planche.feuilles.end(),
              [](const VeriteFeuilleEntiere& a, const VeriteFeuilleEntiere& b) { return a.numero < b.numero; });
    return planche;
}

// Positions and boxes are in picture pixels, measurements in the unit named by their key. Without
// avecContours the two contour keys are absent.
nlohmann::json truthJson(const PlancheGeneree& planche, bool avecContours) {
    using nlohmann::json;
    // Thousandths of a pixel, which keeps the file short without a loss that matters.
    auto point = [](cv::Point2d p) { return json::array({std::round(p.x * 1000.0) / 1000.0, std::round(p.y * 1000.0) / 1000.0}); };
    auto cadre = [](const cv::Rect2d& r) {
        return json::array({std::round(r.x * 100.0) / 100.0, std::round(r.y * 100.0) / 100.0, std::round(r.width * 100.0) / 100.0,
                            std::round(r.height * 100.0) / 100.0});
    };
    auto saillie = [&](const SaillieVraie& s, bool dent) {
        json j = {{"sommet", point(s.sommet)},
                  {"sinus", json::array({point(s.sinusAvant), point(s.sinusApres)})},
                  {"hauteur_mm", s.hauteurMm},
                  {"largeur_mm", s.largeurMm}};
        if (dent) {
            j["genre"] = s.subsidiaire ? "subsidiaire" : "primaire";
            // "primaire" is a position in the leaf's "dents" array. It holds because the array is
            // filled below in the order of v.dents with nothing skipped.
            if (s.subsidiaire) j["primaire"] = s.primaire;
            else j["aire_mm2"] = s.aireMm2;
        }
        return j;
    };
    json feuilles = json::array();
    for (const VeriteFeuilleEntiere& v : planche.feuilles) {
        json dents = json::array(), lobes = json::array();
        int primaires = 0;
        for (const SaillieVraie& s : v.dents) {
            dents.push_back(saillie(s, true));
            primaires += s.subsidiaire ? 0 : 1;
        }
        for (const SaillieVraie& s : v.lobes) lobes.push_back(saillie(s, false));
        json f = {{"numero", v.numero},
                  {"genre", v.genre},
                  {"point_interieur", point(v.pointInterieur)},
                  {"centroide", point(v.centroide)},
                  {"cadre", cadre(v.cadre)},
                  {"coupee_par_le_bord", v.coupeeParLeBord},
                  {"touchante", v.touchante},
                  {"marge_entiere", v.margeEntiere},
                  {"longueur_limbe_mm", v.longueurMm},
                  {"apex", point(v.apex)},
                  {"dents_primaires", primaires},
                  {"dents_subsidiaires", static_cast<int>(v.dents.size()) - primaires},
                  {"dents", dents},
                  {"lobes", lobes},
                  {"limbe",
                   {{"aire_cm2", v.aireCm2},
                    {"perimetre_cm", v.perimetreCm},
                    {"perimetre_interne_cm", v.perimetreInterneCm},
                    {"aire_interne_cm2", v.aireInterneCm2},
                    {"aire_dents_cm2", v.aireDentsCm2},
                    {"feret_cm", v.feretCm},
                    {"feret_min_cm", v.feretMinCm},
                    {"longueur_coupee_cm", v.longueurCoupeeCm}}}};
        if (v.petiole)
            f["petiole"] = {{"insertion", json::array({point(v.insertion[0]), point(v.insertion[1])})},
                            {"largeur_cm", v.largeurPetioleCm},
                            {"aire_cm2", v.airePetioleCm2}};
        else
            f["petiole"] = nullptr;
        if (avecContours) {
            // The outline at about one point per pixel, blade first.
            json contour = json::array();
            const auto& p = v.contour.points;
            double reste = 0.0;
            int finLimbe = 0;
            for (size_t i = 0; i < p.size(); ++i) {
                // reste is the path length since the last point written. With steps of 0.4 pixel
                // every third point is kept, at 1.2; the 1.0 for the first point gets it written
                // at once.
                reste += i ? cv::norm(p[i] - p[i - 1]) : 1.0;
                // The first point and the end of the blade are kept whatever the spacing, so the
                // thinned outline still separates blade and petiole at an exact point.
                const bool cle = i == 0 || static_cast<int>(i) == v.contour.finLimbe;
                if (reste < 1.0 && !cle) continue;
                reste = 0.0;
                // Taken before the push, so it is the index that this point is about to receive in
                // the thinned list.
                if (static_cast<int>(i) == v.contour.finLimbe) finLimbe = static_cast<int>(contour.size());
                contour.push_back(point(p[i]));
            }
            f["contour"] = contour;
            f["contour_fin_limbe"] = finLimbe;
        }
        feuilles.push_back(f);
    }
    json objets = json::array();
    for (const ObjetVrai& o : planche.objets) objets.push_back({{"genre", o.genre}, {"cadre", cadre(o.cadre)}});
    return json{{"format", "crenalyse-feuilles-generees/1"},
                {"dpi", planche.dpi},
                {"largeur", planche.image.cols},
                {"hauteur", planche.image.rows},
                {"fond", planche.fond},
                {"feuilles", feuilles},
                {"objets", objets}};
}

// Encodes as PNG for ".png" and as JPEG for any other extension, then writes the resolution into
// the bytes directly. Returns an empty vector when the encoder fails or the JPEG header is not
// laid out as expected.
std::vector<unsigned char> encodeWithDensity(const cv::Mat& image, const std::string& extension, double dpi,
                                             int qualiteJpeg) {
    std::vector<unsigned char> octets;
    const bool png = extension == ".png";
    try {
        if (!cv::imencode(png ? ".png" : ".jpg", image, octets,
                          png ? std::vector<int>{cv::IMWRITE_PNG_COMPRESSION, 3}
                              : std::vector<int>{cv::IMWRITE_JPEG_QUALITY, qualiteJpeg}))
            return {};
    } catch (const cv::Exception&) {
        return {};
    }
    const long d = std::lround(dpi);
    if (!png) {
        // The encoder writes a JFIF APP0 segment first: SOI, FFE0, length,
        // "JFIF\0", version, units, X density, Y density.
        if (octets.size() < 18 || octets[2] != 0xFF || octets[3] != 0xE0 || std::string(octets.begin() + 6, octets.begin() + 11) != std::string("JFIF\0", 5))
            return {};
        octets[13] = 1;  // dots per inch
        // Two-byte fields, high byte first: 600 is stored as 2 and 88. The limit of 2400 dpi in
        // checkSheetParams fits easily.
        for (int k : {14, 16}) {
            octets[k] = static_cast<unsigned char>(d >> 8);
            octets[k + 1] = static_cast<unsigned char>(d & 0xFF);
        }
        return octets;
    }
    // A pHYs chunk right after IHDR (signature 8 bytes, IHDR 25 bytes).
    const uint32_t parMetre = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    std::vector<unsigned char> morceau;
    // A chunk's length covers its data alone, here 4 + 4 + 1 bytes, without the type and the
    // checksum.
    putBigEndian(morceau, 9);
    for (char ch : std::string("pHYs")) morceau.push_back(static_cast<unsigned char>(ch));
    putBigEndian(morceau, parMetre);
    putBigEndian(morceau, parMetre);
    morceau.push_back(1);  // per metre
    // The checksum covers type and data, 4 + 9 = 13 bytes after the length field. The exclusive or
    // is the final inversion that crc32 leaves out.
    putBigEndian(morceau, crc32(morceau.data() + 4, 13) ^ 0xFFFFFFFFu);
    // Offset 33 is 8 + 25, the end of IHDR; pHYs has to come before the image data.
    octets.insert(octets.begin() + 33, morceau.begin(), morceau.end());
    return octets;
}

// Writes the image first, then the truth if a path was given. A false result can leave an image on
// disk without its truth file.
bool writeSheet(const PlancheGeneree& planche, const std::string& cheminImage, int qualiteJpeg,
                const std::string& cheminVerite, bool avecContours) {
    if (planche.image.empty()) return false;
    const std::string e = lowerExtension(cheminImage);
    // Refused before encoding, as encodeWithDensity would turn an unknown extension into a JPEG.
    if (e != ".png" && e != ".jpg" && e != ".jpeg") return false;
    const std::vector<unsigned char> octets = encodeWithDensity(planche.image, e, planche.dpi, qualiteJpeg);
    if (octets.empty()) return false;
    {
        std::ofstream sortie(cheminImage, std::ios::binary);
        sortie.write(reinterpret_cast<const char*>(octets.data()), static_cast<std::streamsize>(octets.size()));
        if (!sortie) return false;
    }
    // An empty path means that no truth was asked for, which is a success.
    if (cheminVerite.empty()) return true;
    std::ofstream sortie(cheminVerite, std::ios::binary);
    sortie << truthJson(planche, avecContours).dump(1) << '\n';
    return static_cast<bool>(sortie);
}

}  // namespace leafgen
