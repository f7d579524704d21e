#pragma once
/// Plane geometry in picture coordinates (x = column, y = row, y downwards).
/// Every real-to-integer conversion truncates toward zero; pi is the decimal
/// constant below, not the full double value, because every measurement of
/// the program has always been made with these exact figures.

#include "output.h"

#include <opencv2/core.hpp>

#include <climits>
#include <cmath>

namespace revadivo {

constexpr double PI = 3.14159265359;
constexpr double PI_SUR_2 = 1.570796326795;
constexpr double DEUX_PI = 6.28318530718;

/// The "no point" value of every routine that may have no answer.
inline cv::Point aucunPoint() { return cv::Point(-1, -1); }

/// Truncation toward zero. A value outside the int range (or NaN) gives
/// INT_MIN, the value the processor's own conversion yields, instead of
/// undefined behaviour.
inline int truncateTowardZero(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
    return static_cast<int>(v);
}

double degToRad(double d);
double radToDeg(double r);

/// Euclidean distance; differences taken on integers first.
double distance(cv::Point a, cv::Point b);

/// Angle at `centre` between the rays to a and b, in [0, pi]. When a or b is
/// the centre itself it emits a diagnostic line on `sortie` and returns NaN.
double angle3Points(cv::Point centre, cv::Point a, cv::Point b, Sortie& sortie);

/// Straight line through two points. Vertical lines keep their x apart
/// because they have no slope.
class Line {
public:
    int xVertical = 0;
    cv::Point p1;
    cv::Point p2;
    double pente = 0.0;
    double y0 = 0.0;
    bool vertical = false;

    Line();
    Line(cv::Point a, cv::Point b);

    /// In (-pi/2, pi/2]; a vertical line gives the decimal pi/2.
    double angle() const;
    double distanceTo(cv::Point p) const;
    /// x at row y, truncated. Undefined for a horizontal line: callers must
    /// not rely on it (it yields INT_MIN there, see truncateTowardZero).
    int xAt(int y) const;
    /// y at x; a vertical line answers 0.0.
    double yAt(double x) const;
    /// Single crossing point, or (-1, -1) for parallel or two vertical lines.
    cv::Point intersection(const Line& other) const;
    /// Emits "pente : <slope> y0 : <y0>" (1e+07 as the slope when vertical).
    void print(Sortie& sortie) const;
};

/// Ordered segment from p1 to p2.
class Segment {
public:
    cv::Point p1;
    cv::Point p2;

    Segment();
    Segment(cv::Point a, cv::Point b);
    /// Centred segment of the given angle (radians) and length.
    Segment(cv::Point centre, double angle, double length);

    double angle() const;
    cv::Point middle() const;
    double length() const;
    Line toLine() const;

    /// Draws the segment (1-pixel steps, LINE_8) in white on `image`.
    void draw(cv::Mat image, int thickness) const;
    void draw(cv::Mat image, int thickness, const cv::Scalar& couleur) const;

    /// Number of pixels of this segment (as the drawing call sets them,
    /// clipped to the picture) that are 255 in `mask`.
    int countPixelsInMask(const cv::Mat& mask) const;
};

}  // namespace revadivo
