// The turn of a tooth half (rotatePartial) repeats, on the small region
// that can hold the half, what the library's warpAffine does on the whole
// picture: the same inverted matrix, the same fixed-point source coordinates
// (abBits, interBits below) and the same rounding of the bilinear weights.
// Those are internals of the library, copied on purpose so that every pixel
// stays the one the full-size turn gives. An upgrade of the image library
// that changes its warp (its fixed-point layout, its rounding or its
// interpolation tables) is the change that breaks this file;
// RotatePartial.SameRegionPixelsAsTheFullSizeTurn (tests/symmetry_test.cpp)
// compares it with the library's own full-size turn on random halves and
// angles and fails first, before MeasureToothSymmetry's tests.

#include "symmetry.h"

#include "contract.h"
#include "geometry.h"
#include "measurement.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace revadivo {

namespace {

constexpr double longueurPerpendiculaire = 1000.0;

// Fixed-point layout of the library's affine warp with bilinear
// interpolation: source coordinates in 1/1024 steps, rounded to 1/32 pixel.
constexpr int abBits = 10;
constexpr int abScale = 1 << abBits;
constexpr int interBits = 5;
constexpr int interTabSize = 1 << interBits;
constexpr int roundDelta = abScale / interTabSize / 2;

/// First row and first column holding a 255, and the number of 255 pixels.
struct Coins {
    int top = 0, left = 0, nombre = 0;
};

Coins findCorners(const ImagePartielle& image) {
    Coins c;
    int top = std::numeric_limits<int>::max(), left = std::numeric_limits<int>::max();
    for (int y = 0; y < image.pixels.rows; ++y) {
        const uchar* ligne = image.pixels.ptr<uchar>(y);
        for (int x = 0; x < image.pixels.cols; ++x) {
            if (ligne[x] != 255) continue;
            ++c.nombre;
            top = std::min(top, y);
            left = std::min(left, x);
        }
    }
    if (c.nombre > 0) {
        c.top = image.zone.y + top;
        c.left = image.zone.x + left;
    }
    return c;
}

}  // namespace

cv::Mat rotateImage(cv::Point centre, const cv::Mat& image, double angle) {
    const cv::Mat matrice = cv::getRotationMatrix2D(cv::Point2f(centre), angle, 1.0);
    cv::Mat tournee;
    cv::warpAffine(image, tournee, matrice, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return tournee;
}

cv::Mat ImagePartielle::toFullSize() const {
    cv::Mat complete = cv::Mat::zeros(taille, CV_8UC1);
    if (!zone.empty()) pixels.copyTo(complete(zone));
    return complete;
}

uchar ImagePartielle::at(int x, int y) const {
    if (!zone.contains(cv::Point(x, y))) return 0;
    return pixels.at<uchar>(y - zone.y, x - zone.x);
}

ImagePartielle paintPolygon(const ListePoints& polygone, cv::Size taille) {
    ImagePartielle image;
    image.taille = taille;
    image.pixels = cv::Mat(0, 0, CV_8UC1);
    if (polygone.empty()) return image;
    int64_t x0 = polygone[0].x, x1 = x0, y0 = polygone[0].y, y1 = y0;
    for (const cv::Point& p : polygone) {
        x0 = std::min<int64_t>(x0, p.x);
        x1 = std::max<int64_t>(x1, p.x);
        y0 = std::min<int64_t>(y0, p.y);
        y1 = std::max<int64_t>(y1, p.y);
    }
    const std::vector<ListePoints> contours{polygone};
    if (x0 >= 0 && y0 >= 0 && x1 < taille.width && y1 < taille.height) {
        // Nothing is clipped: painting is the same, shifted, on a picture
        // that just holds the polygon's bounding box.
        image.zone = cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0 + 1),
                              static_cast<int>(y1 - y0 + 1));
        image.pixels = cv::Mat::zeros(image.zone.size(), CV_8UC1);
        cv::fillPoly(image.pixels, contours, cv::Scalar(255, 255, 255, 0), cv::LINE_8, 0, -image.zone.tl());
        return image;
    }
    // A vertex outside the picture: its edges are clipped at the picture's
    // borders, which a smaller picture would not reproduce, so paint at full
    // size (rare: only a base foot outside the picture).
    cv::Mat complete = cv::Mat::zeros(taille, CV_8UC1);
    cv::fillPoly(complete, contours, cv::Scalar(255, 255, 255, 0), cv::LINE_8, 0, cv::Point(0, 0));
    image.zone = cv::boundingRect(complete);
    image.pixels = complete(image.zone).clone();
    return image;
}

ImagePartielle rotatePartial(cv::Point centre, const ImagePartielle& image, double angle) {
    ImagePartielle tournee;
    tournee.taille = image.taille;
    tournee.pixels = cv::Mat(0, 0, CV_8UC1);
    if (image.zone.empty()) return tournee;

    // The forward matrix, and its inverse computed exactly as the warp does.
    const cv::Mat matrice = cv::getRotationMatrix2D(cv::Point2f(centre), angle, 1.0);
    double f[6], m[6];
    for (int i = 0; i < 6; ++i) f[i] = m[i] = matrice.at<double>(i / 3, i % 3);
    {
        double d = m[0] * m[4] - m[1] * m[3];
        d = d != 0 ? 1. / d : 0;
        const double a11 = m[4] * d, a22 = m[0] * d;
        m[0] = a11;
        m[1] *= -d;
        m[3] *= -d;
        m[4] = a22;
        const double b1 = -m[0] * m[2] - m[1] * m[5];
        const double b2 = -m[3] * m[2] - m[4] * m[5];
        m[2] = b1;
        m[5] = b2;
    }

    // Where the source region lands: its box widened by 2 px (a bilinear
    // sample reaches one pixel beyond), turned, widened by 2 px again for
    // rounding, clipped to the picture.
    const double sx0 = image.zone.x - 2.0, sx1 = image.zone.x + image.zone.width + 1.0;
    const double sy0 = image.zone.y - 2.0, sy1 = image.zone.y + image.zone.height + 1.0;
    double dx0 = std::numeric_limits<double>::max(), dx1 = -dx0, dy0 = dx0, dy1 = -dx0;
    for (const double sx : {sx0, sx1})
        for (const double sy : {sy0, sy1}) {
            const double x = f[0] * sx + f[1] * sy + f[2];
            const double y = f[3] * sx + f[4] * sy + f[5];
            dx0 = std::min(dx0, x);
            dx1 = std::max(dx1, x);
            dy0 = std::min(dy0, y);
            dy1 = std::max(dy1, y);
        }
    const int zx0 = std::max(0, static_cast<int>(std::floor(dx0)) - 2);
    const int zy0 = std::max(0, static_cast<int>(std::floor(dy0)) - 2);
    const int zx1 = std::min(image.taille.width - 1, static_cast<int>(std::ceil(dx1)) + 2);
    const int zy1 = std::min(image.taille.height - 1, static_cast<int>(std::ceil(dy1)) + 2);
    if (zx0 > zx1 || zy0 > zy1) return tournee;
    tournee.zone = cv::Rect(zx0, zy0, zx1 - zx0 + 1, zy1 - zy0 + 1);

    // The warp's own sampling positions for these destination pixels (the
    // same fixed-point sums, per row and per column of the whole picture),
    // shifted into the source region; the interpolation itself is the
    // library's, on the same maps.
    const int largeur = tournee.zone.width, hauteur = tournee.zone.height;
    std::vector<int> adelta(static_cast<size_t>(largeur)), bdelta(static_cast<size_t>(largeur));
    for (int i = 0; i < largeur; ++i) {
        const int x = zx0 + i;
        adelta[i] = cv::saturate_cast<int>(m[0] * x * abScale);
        bdelta[i] = cv::saturate_cast<int>(m[3] * x * abScale);
    }
    cv::Mat xy(hauteur, largeur, CV_16SC2), alpha(hauteur, largeur, CV_16UC1);
    for (int j = 0; j < hauteur; ++j) {
        const int y = zy0 + j;
        const int64_t x0 = static_cast<int64_t>(cv::saturate_cast<int>((m[1] * y + m[2]) * abScale)) + roundDelta;
        const int64_t y0 = static_cast<int64_t>(cv::saturate_cast<int>((m[4] * y + m[5]) * abScale)) + roundDelta;
        short* ligneXY = xy.ptr<short>(j);
        ushort* ligneA = alpha.ptr<ushort>(j);
        for (int i = 0; i < largeur; ++i) {
            const int64_t X = (x0 + adelta[i]) >> (abBits - interBits);
            const int64_t Y = (y0 + bdelta[i]) >> (abBits - interBits);
            const int xs = cv::saturate_cast<short>(X >> interBits) - image.zone.x;
            const int ys = cv::saturate_cast<short>(Y >> interBits) - image.zone.y;
            ligneXY[2 * i] = cv::saturate_cast<short>(xs);
            ligneXY[2 * i + 1] = cv::saturate_cast<short>(ys);
            ligneA[i] = static_cast<ushort>((Y & (interTabSize - 1)) * interTabSize + (X & (interTabSize - 1)));
        }
    }
    cv::remap(image.pixels, tournee.pixels, xy, alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    return tournee;
}

ImagePartielle flipPartial(const ImagePartielle& image) {
    ImagePartielle miroir;
    miroir.taille = image.taille;
    miroir.zone = image.zone;
    miroir.pixels = cv::Mat(0, 0, CV_8UC1);
    if (image.zone.empty()) return miroir;
    miroir.zone.x = image.taille.width - image.zone.x - image.zone.width;
    cv::flip(image.pixels, miroir.pixels, 1);
    return miroir;
}

ComparaisonMoities compareHalves(const ImagePartielle& gauche, const ImagePartielle& droite) {
    ComparaisonMoities c;
    const Coins g = findCorners(gauche), d = findCorners(droite);
    c.topG = g.top;
    c.leftG = g.left;
    c.nbGauche = g.nombre;
    c.topD = d.top;
    c.leftD = d.left;
    c.nbDroite = d.nombre;
    const int largeur = gauche.taille.width, hauteur = gauche.taille.height;
    const int dx = c.leftG - c.leftD, dy = c.topG - c.topD;

    // The comparison window: rows y from topD while y + dy < H, columns x
    // from leftD while x + dx < W, inside the picture; the left half is read
    // at (x + dx, y + dy). Only painted pixels can count, so walk those.
    auto dansFenetre = [&](int x, int y) {
        return y >= c.topD && y + dy < hauteur && x >= c.leftD && x + dx < largeur && x >= 0 && y >= 0 &&
               x <= largeur - 1 && y <= hauteur - 1;
    };
    for (int j = 0; j < gauche.pixels.rows; ++j) {
        const uchar* ligne = gauche.pixels.ptr<uchar>(j);
        for (int i = 0; i < gauche.pixels.cols; ++i) {
            if (ligne[i] != 255) continue;
            const int x = gauche.zone.x + i - dx, y = gauche.zone.y + j - dy;
            if (dansFenetre(x, y) && droite.at(x, y) == 0) ++c.enPlusAGauche;
        }
    }
    for (int j = 0; j < droite.pixels.rows; ++j) {
        const uchar* ligne = droite.pixels.ptr<uchar>(j);
        for (int i = 0; i < droite.pixels.cols; ++i) {
            if (ligne[i] != 255) continue;
            const int x = droite.zone.x + i, y = droite.zone.y + j;
            if (dansFenetre(x, y) && gauche.at(x + dx, y + dy) == 0) ++c.enPlusADroite;
        }
    }
    return c;
}

double symmetryPercent(const ComparaisonMoities& c) {
    const int somme = c.nbGauche + c.nbDroite;
    const int semblables = somme - c.enPlusAGauche - c.enPlusADroite;
    return semblables * 100.0 / somme;
}

PasseSymetrie measureToothSymmetry(const ListePoints& pointsMarge, int iSinusAvant, int iPointe,
                                   int iSinusApres, int passe, cv::Size taille) {
    const cv::Point pointe = pointsMarge[iPointe];
    const Segment base(pointsMarge[iSinusAvant], pointsMarge[iSinusApres]);
    const cv::Point pointReference =
        passe == 1 ? base.middle() : heightSegment(base, pointe, longueurPerpendiculaire).p2;

    ListePoints polygoneGauche, polygoneDroite;
    if (iSinusAvant <= iPointe)
        polygoneGauche.assign(pointsMarge.begin() + iSinusAvant, pointsMarge.begin() + iPointe + 1);
    polygoneGauche.push_back(pointReference);
    if (iPointe <= iSinusApres)
        polygoneDroite.assign(pointsMarge.begin() + iPointe, pointsMarge.begin() + iSinusApres + 1);
    polygoneDroite.push_back(pointReference);

    const double angle = radToDeg(Segment(pointReference, pointe).angle()) + 90.0;
    PasseSymetrie passeSym;
    passeSym.gauche = rotatePartial(pointe, paintPolygon(polygoneGauche, taille), angle);
    passeSym.droite = flipPartial(rotatePartial(pointe, paintPolygon(polygoneDroite, taille), angle));
    passeSym.comptes = compareHalves(passeSym.gauche, passeSym.droite);
    passeSym.symetrie = symmetryPercent(passeSym.comptes);
    return passeSym;
}

BilanEtape measureSymmetry(EtatAnalyse& etat) {
    Sortie& sortie = *etat.sortie;
    const cv::Size taille = etat.image.size();
    // The tooth d = 1 (second of the list without a sinus first, third with
    // one) shows its halves and counts.
    int d = 1 - etat.decalage;
    for (const DentMesuree& dent : measuredTeeth(etat.dents, etat.sinus, etat.decalage)) {
        for (int passe = 1; passe <= 2; ++passe) {
            const PasseSymetrie r =
                measureToothSymmetry(etat.pointsMarge, dent.sinusAvant, dent.pointe, dent.sinusApres, passe, taille);
            if (d == 1) {
                sortie.writePicture("gauche.jpg", r.gauche.toFullSize());
                sortie.writePicture("droite.jpg", r.droite.toFullSize());
                sortie.printLine(contrat::enPlusAGauche.texte, r.comptes.enPlusAGauche, "enPlusADroite",
                                 r.comptes.enPlusADroite, "nbGauche+nbDroite", r.comptes.nbGauche + r.comptes.nbDroite);
            }
            (passe == 1 ? etat.symetriesCentre : etat.symetriesPerpendiculaire).push_back(r.symetrie);
        }
        ++d;
    }
    return BilanEtape::proceed();
}

}  // namespace revadivo
