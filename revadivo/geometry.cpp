/*
 * Provides the plane geometry of pixel points: distances, the angle at a point, infinite lines and
 * finite segments. A Line derives its slope form once, in its constructor, and its other methods
 * work from that; a Segment keeps only its two ends and builds a Line when it needs a direction.
 * Results that become pixels again pass through truncateTowardZero, so they are whole coordinates,
 * not exact ones.
 */
#include "geometry.h"

#include "segment_pixels.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace revadivo {

double degToRad(double d) { return d * PI / 180.0; }

double radToDeg(double r) { return r * 180.0 / PI; }

double distance(cv::Point a, cv::Point b) {
    // 64-bit differences: identical for every picture coordinate, and no
    // overflow for the far points of nearly horizontal lines.
    return std::hypot(static_cast<double>(static_cast<int64_t>(a.x) - b.x),
                      static_cast<double>(static_cast<int64_t>(a.y) - b.y));
}

// Angle at centre between the directions to a and b, in radians from 0 to PI, taken from the dot
// product over the product of the lengths. It has no sign, so swapping a and b changes nothing.
double angle3Points(cv::Point centre, cv::Point a, cv::Point b, Sortie& sortie) {
    const double dxA = static_cast<double>(static_cast<int64_t>(a.x) - centre.x);
    const double dyA = static_cast<double>(static_cast<int64_t>(a.y) - centre.y);
    const double dxB = static_cast<double>(static_cast<int64_t>(b.x) - centre.x);
    const double dyB = static_cast<double>(static_cast<int64_t>(b.y) - centre.y);
    const double nA = dxA * dxA + dyA * dyA;
    const double nB = dxB * dxB + dyB * dyB;
    const double den = std::sqrt(nA) * std::sqrt(nB);
    const double temp = (dxA * dxB + dyA * dyB) / den;
    const double r = std::acos(temp);
    if (!std::isnan(r)) return r;
    // Rounding can push the cosine of aligned points just past -1 or 1, where acos gives NaN. The
    // test for PI must come first, because a value below -1 would also pass the next test and come
    // out as 0. If a or b equals centre, temp is itself NaN, both tests fail, and the NaN is
    // returned after the message.
    if (temp + 1 <= 1e-07) return PI;
    if (temp - 1 <= 1e-07) return 0.0;
    sortie.printLine("erreur angle 3 points ! center : ", "[", centre.x, ", ", centre.y, "]", " A : ", "[", a.x,
                     ", ", a.y, "]", " B : ", "[", b.x, ", ", b.y, "]", " temp : ", temp, "X1X3*X1X3+Y1Y3*Y1Y3", nA,
                     "X2X3*X2X3+Y2Y3*Y2Y3", nB, "(sqrt(X1X3*X1X3+Y1Y3*Y1Y3)*sqrt(X2X3*X2X3+Y2Y3*Y2Y3))", den);
    return r;
}

Line::Line() : p1(aucunPoint()), p2(aucunPoint()) {}

Line::Line(cv::Point a, cv::Point b) : p1(a), p2(b) {
    // Two equal points also land here and count as a vertical line. The zeros stored for pente and
    // y0 are placeholders, so vertical has to be tested before they are used.
    if (a.x == b.x) {
        vertical = true;
        xVertical = a.x;
        pente = 0.0;
        y0 = 0.0;
    } else {
        vertical = false;
        xVertical = 0;
        pente = (static_cast<double>(a.y) - static_cast<double>(b.y)) /
                (static_cast<double>(a.x) - static_cast<double>(b.x));
        // Through (2, 3) and (4, 7), pente is 2 and y0 is 3 - 2 * 2 = -1.
        y0 = a.y - pente * a.x;
    }
}

double Line::angle() const { return vertical ? PI_SUR_2 : std::atan(pente); }

// Writes the line as a*x + b*y + c = 0 and measures to the infinite line, so p may be nearest to a
// place beyond p1 or p2.
double Line::distanceTo(cv::Point p) const {
    double a, b, c;
    if (vertical) {
        a = 1;
        b = 0;
        c = -static_cast<double>(xVertical);
    } else {
        a = -pente;
        b = 1;
        c = -y0;
    }
    return std::fabs(a * p.x + b * p.y + c) / std::sqrt(a * a + b * b);
}

int Line::xAt(int y) const {
    if (vertical) return xVertical;
    return truncateTowardZero((y - y0) / pente);
}

double Line::yAt(double x) const { return pente * x + y0; }

cv::Point Line::intersection(const Line& other) const {
    if (other.vertical) {
        if (vertical) return aucunPoint();
        const int x = other.xVertical;
        return cv::Point(x, truncateTowardZero(x * pente + y0));
    }
    if (vertical) {
        const int x = xVertical;
        return cv::Point(x, truncateTowardZero(x * other.pente + other.y0));
    }
    // Equal slopes give no point, even when both lines coincide.
    if (pente == other.pente) return aucunPoint();
    // For y = 2x - 1 and y = -x + 5, xr is -6 / -3 = 2 and y is 3. The y below uses xr before
    // truncation, so the loss on x does not carry into it.
    const double xr = (y0 - other.y0) / (other.pente - pente);
    return cv::Point(truncateTowardZero(xr), truncateTowardZero(pente * xr + y0));
}

void Line::print(Sortie& sortie) const {
    sortie.printLine("pente : ", vertical ? 10000000.0 : pente, " y0 : ", y0);
}

Segment::Segment() : p1(aucunPoint()), p2(aucunPoint()) {}

Segment::Segment(cv::Point a, cv::Point b) : p1(a), p2(b) {}

// The angle is in radians, and half the length goes to each side of centre. Both ends are
// truncated, so length() can differ slightly from the length asked for.
Segment::Segment(cv::Point centre, double angle, double length) {
    const double hx = std::cos(angle) * length * 0.5;
    const double hy = std::sin(angle) * length * 0.5;
    p1 = cv::Point(truncateTowardZero(centre.x - hx), truncateTowardZero(centre.y - hy));
    p2 = cv::Point(truncateTowardZero(centre.x + hx), truncateTowardZero(centre.y + hy));
}

double Segment::angle() const { return Line(p1, p2).angle(); }

cv::Point Segment::middle() const { return cv::Point((p1.x + p2.x) / 2, (p1.y + p2.y) / 2); }

double Segment::length() const { return distance(p1, p2); }

Line Segment::toLine() const { return Line(p1, p2); }

void Segment::draw(cv::Mat image, int thickness) const {
    draw(image, thickness, cv::Scalar(255, 255, 255, 0));
}

void Segment::draw(cv::Mat image, int thickness, const cv::Scalar& couleur) const {
    // A cv::Mat passed by value still shares its pixels, so this draws on the caller's picture.
    cv::line(image, p1, p2, couleur, thickness, cv::LINE_8, 0);
}

int Segment::countPixelsInMask(const cv::Mat& mask) const {
    // Only the segment's own pixels can be 255 on the drawn line, so testing
    // them against the mask counts the same pixels as drawing the line on a
    // full-size picture and scanning its bounding box.
    int n = 0;
    // The mask must hold single-channel 8-bit pixels, and only exactly 255 counts.
    for (const cv::Point& p : pixelsOfLine(p1, p2, mask.size()))
        if (mask.at<uchar>(p.y, p.x) == 255) ++n;
    return n;
}

}  // namespace revadivo
