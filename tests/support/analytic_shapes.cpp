#include "analytic_shapes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace testsupport {

PolygoneMm circleMm(const cv::Point2d& centre, double rayon, int cotes) { return ellipseMm(centre, rayon, rayon, 0.0, cotes); }

PolygoneMm ellipseMm(const cv::Point2d& centre, double a, double b, double angleDeg, int cotes) {
    PolygoneMm p;
    const double c = std::cos(angleDeg * CV_PI / 180.0), s = std::sin(angleDeg * CV_PI / 180.0);
    for (int k = 0; k < cotes; ++k) {
        const double t = 2.0 * CV_PI * k / cotes;
        const double x = a * std::cos(t), y = b * std::sin(t);
        p.push_back(centre + cv::Point2d(x * c - y * s, x * s + y * c));
    }
    return p;
}

PolygoneMm toothedDiskMm(const cv::Point2d& centre, double rayonSinus, double rayonPointe, int dents) {
    PolygoneMm p;
    for (int k = 0; k < 2 * dents; ++k) {
        const double t = CV_PI * (k - 1) / dents;  // vertex 1 (the first tip) at angle 0
        const double r = k % 2 ? rayonPointe : rayonSinus;
        p.push_back(centre + cv::Point2d(r * std::cos(t), r * std::sin(t)));
    }
    return p;
}

double perimeterOf(const PolygoneMm& p) {
    double l = 0.0;
    for (size_t i = 0; i < p.size(); ++i) l += cv::norm(p[(i + 1) % p.size()] - p[i]);
    return l;
}

double areaOf(const PolygoneMm& p) {
    double s = 0.0;
    for (size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return std::abs(0.5 * s);
}

cv::Point2d toScanPixels(const cv::Point2d& mm, double dpi) { return mm * (dpi / 25.4) - cv::Point2d(0.5, 0.5); }

cv::Mat coverageOf(const PolygoneMm& forme, double dpi, const cv::Size2d& tailleMm, const PolygoneMm& trou) {
    constexpr int S = 16;      // samples per pixel side
    constexpr int bande = 64;  // rows of pixels drawn at a time, to stay small at 1200 dpi
    const double ppmm = dpi / 25.4;
    const cv::Size taille(static_cast<int>(std::lround(tailleMm.width * ppmm)),
                          static_cast<int>(std::lround(tailleMm.height * ppmm)));
    cv::Mat couverture(taille, CV_32F);
    // Sample centres of the fine grid at (k + 0.5) / S of a pixel; fillPoly
    // fills the samples whose centres are inside, with 8 bits of sub-sample
    // precision.
    const auto fin = [&](const PolygoneMm& p, int y0) {
        std::vector<cv::Point> q;
        for (const cv::Point2d& m : p)
            q.emplace_back(static_cast<int>(std::lround((m.x * ppmm * S - 0.5) * 256.0)),
                           static_cast<int>(std::lround((m.y * ppmm * S - 0.5 - y0 * S) * 256.0)));
        return q;
    };
    for (int y0 = 0; y0 < taille.height; y0 += bande) {
        const int h = std::min(bande, taille.height - y0);
        cv::Mat echantillons = cv::Mat::zeros(h * S, taille.width * S, CV_8U);
        cv::fillPoly(echantillons, std::vector<std::vector<cv::Point>>{fin(forme, y0)}, cv::Scalar(255), cv::LINE_8, 8);
        if (!trou.empty())
            cv::fillPoly(echantillons, std::vector<std::vector<cv::Point>>{fin(trou, y0)}, cv::Scalar(0), cv::LINE_8, 8);
        cv::Mat part;
        cv::resize(echantillons, part, cv::Size(taille.width, h), 0, 0, cv::INTER_AREA);
        part.convertTo(couverture(cv::Rect(0, y0, taille.width, h)), CV_32F, 1.0 / 255.0);
    }
    return couverture;
}

cv::Mat drawCoverage(const PolygoneMm& forme, double dpi, const cv::Size2d& tailleMm, const cv::Scalar& fond,
                     const cv::Scalar& feuille, const PolygoneMm& trou) {
    const cv::Mat couverture = coverageOf(forme, dpi, tailleMm, trou);
    const cv::Size taille = couverture.size();
    cv::Mat image(taille, CV_8UC3);
    for (int y = 0; y < taille.height; ++y) {
        const float* c = couverture.ptr<float>(y);
        cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < taille.width; ++x)
            for (int k = 0; k < 3; ++k) p[x][k] = cv::saturate_cast<uint8_t>(fond[k] + c[x] * (feuille[k] - fond[k]));
    }
    return image;
}

cv::Mat drawOverBackground(const PolygoneMm& forme, double dpi, const cv::Mat& fond, const cv::Scalar& feuille) {
    const double ppmm = dpi / 25.4;
    const cv::Mat couverture = coverageOf(forme, dpi, cv::Size2d(fond.cols / ppmm, fond.rows / ppmm), {});
    cv::Mat image = fond.clone();
    for (int y = 0; y < image.rows && y < couverture.rows; ++y) {
        const float* c = couverture.ptr<float>(y);
        cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.cols && x < couverture.cols; ++x)
            for (int k = 0; k < 3; ++k) p[x][k] = cv::saturate_cast<uint8_t>(p[x][k] + c[x] * (feuille[k] - p[x][k]));
    }
    return image;
}

}  // namespace testsupport
