#pragma once
/// Whole toothed leaves drawn exactly, for the tests of the whole-leaf part:
/// an elliptic blade with teeth along its margin, its closed outline sampled
/// about every pixel, and where its true tips and sinuses are.

#include "outline_teeth.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace testsupport {

struct FeuilleDessinee {
    feuilles::ContourFerme contour;   ///< positive shoelace sum, as the whole-leaf part expects
    std::vector<cv::Point2d> pointes; ///< true tips
    std::vector<cv::Point2d> creux;   ///< true sinuses
};

/// An elliptic blade centred at `centre`, `longueur` x `largeur` pixels, its
/// length turned `angleDeg` degrees from the picture's rows, with
/// `dentsParCote` saw teeth `hauteur` pixels high on each side (the tip
/// `avanceSommet` of the way along each tooth), none within `bordsLisses` of
/// the length's two ends (radians of the ellipse's parameter).
inline FeuilleDessinee drawToothedLeaf(cv::Point2d centre, double longueur, double largeur, double angleDeg,
                                       int dentsParCote, double hauteur, double avanceSommet = 0.65,
                                       double bordsLisses = 0.35) {
    const double a = longueur / 2, b = largeur / 2, pi = 3.14159265358979323846;
    const double c = std::cos(angleDeg * pi / 180), s = std::sin(angleDeg * pi / 180);
    // The toothed parameter ranges, one per side, away from the two ends.
    const double t0 = bordsLisses, t1 = pi - bordsLisses;
    auto dent = [&](double t, double& phase) {
        double u = -1;
        if (t > t0 && t < t1) u = (t - t0) / (t1 - t0);
        else if (t > pi + t0 && t < 2 * pi - t0 + 1e-12 && t < pi + t1) u = (t - pi - t0) / (t1 - t0);
        if (u < 0) return 0.0;
        phase = u * dentsParCote - std::floor(u * dentsParCote);
        return phase < avanceSommet ? phase / avanceSommet : (1 - phase) / (1 - avanceSommet);
    };
    FeuilleDessinee f;
    const int pas = static_cast<int>(std::ceil(2 * pi * std::max(a, b) * 1.5 + 8 * dentsParCote * hauteur));
    auto point = [&](double t, double h) {
        const double ex = a * std::cos(t), ey = b * std::sin(t);
        // Outward normal of the ellipse at t.
        double nx = b * std::cos(t), ny = a * std::sin(t);
        const double nn = std::hypot(nx, ny);
        nx /= nn;
        ny /= nn;
        const double x = ex + h * nx, y = ey + h * ny;
        return cv::Point2d(centre.x + c * x - s * y, centre.y + s * x + c * y);
    };
    for (int k = 0; k < pas; ++k) {
        const double t = 2 * pi * k / pas;
        double phase = 0;
        f.contour.push_back(point(t, hauteur * dent(t, phase)));
    }
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < dentsParCote; ++k) {
            const double base = side * pi + t0;
            f.pointes.push_back(point(base + (t1 - t0) * (k + avanceSommet) / dentsParCote, hauteur));
            if (k > 0) f.creux.push_back(point(base + (t1 - t0) * k / dentsParCote, 0));
        }
    return f;
}

/// The outline filled in 255 on a black picture of `taille` (sub-pixel).
inline cv::Mat fillOutline(const feuilles::ContourFerme& contour, cv::Size taille) {
    std::vector<cv::Point> points;
    for (const cv::Point2d& p : contour)
        points.emplace_back(static_cast<int>(std::lround(p.x * 256)), static_cast<int>(std::lround(p.y * 256)));
    cv::Mat masque = cv::Mat::zeros(taille, CV_8UC1);
    cv::fillPoly(masque, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255), cv::LINE_8, 8);
    return masque;
}

/// A flatbed scan of `taille` on light paper: each outline filled in leaf
/// green, and with `etiquette` a printed label card beside them.
inline cv::Mat paintScan(cv::Size taille, const std::vector<feuilles::ContourFerme>& feuilles, bool etiquette) {
    cv::Mat scan(taille, CV_8UC3, cv::Scalar(236, 240, 242));
    for (const feuilles::ContourFerme& c : feuilles) {
        const cv::Mat masque = fillOutline(c, taille);
        scan.setTo(cv::Scalar(40, 120, 60), masque);
    }
    if (etiquette) {
        const cv::Rect carte(taille.width / 20, taille.height - taille.height / 6, taille.width / 4, taille.height / 10);
        cv::rectangle(scan, carte, cv::Scalar(255, 255, 255), cv::FILLED);
        cv::rectangle(scan, carte, cv::Scalar(30, 30, 30), 3);
        cv::putText(scan, "Quercus 12/3", carte.tl() + cv::Point(carte.width / 10, carte.height / 2),
                    cv::FONT_HERSHEY_SIMPLEX, carte.height / 60.0, cv::Scalar(20, 20, 20), 3);
    }
    cv::GaussianBlur(scan, scan, cv::Size(3, 3), 0);
    return scan;
}

}  // namespace testsupport
