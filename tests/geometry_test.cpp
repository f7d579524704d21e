/*
 * Pins the exact results of the line, segment, angle and rounding helpers, degenerate input
 * included. Real coordinates become whole pixels by dropping the fraction toward zero, so many
 * expected values are chosen just where flooring or rounding would give another pixel. Doubles are
 * mostly compared with exact equality, so even a reordered formula can fail here. Text output is
 * captured in a local SortieMemoire, and the tests share no state.
 */
#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace revadivo;
using cv::Point;

TEST(Line, VerticalLine) {
    const Line l(Point(5, 1), Point(5, 9));
    EXPECT_TRUE(l.vertical);
    EXPECT_EQ(l.xVertical, 5);
    EXPECT_EQ(l.angle(), 1.570796326795);
    EXPECT_EQ(l.distanceTo(Point(8, 0)), 3.0);
    // A vertical line has no single y for an x, so yAt answers 0 whatever it is given; check
    // `vertical` before using it or the slope.
    EXPECT_EQ(l.yAt(123.0), 0.0);
    EXPECT_EQ(l.xAt(-77), 5);
    SortieMemoire sortie;
    l.print(sortie);
    EXPECT_EQ(sortie.console(), "pente : 1e+07 y0 : 0\n");
}

TEST(Line, EqualPointsGiveAVerticalLine) {
    const Line l(Point(3, 3), Point(3, 3));
    EXPECT_TRUE(l.vertical);
    EXPECT_EQ(l.xVertical, 3);
}

TEST(Line, SlopeInterceptAndTruncation) {
    const Line l(Point(0, 0), Point(10, 5));
    EXPECT_FALSE(l.vertical);
    EXPECT_EQ(l.pente, 0.5);
    EXPECT_EQ(l.y0, 0.0);
    // (3 - 0) / 0.5 = 6.
    EXPECT_EQ(l.xAt(3), 6);
    EXPECT_DOUBLE_EQ(l.distanceTo(Point(0, 5)), 5 / std::sqrt(1.25));
    const Line m(Point(0, 1), Point(3, 0));  // y = -x/3 + 1
    EXPECT_EQ(m.xAt(0), 3);
    EXPECT_EQ(m.xAt(2), -3);  // -3.0 exactly
    const Line n(Point(0, 0), Point(2, 5));  // x = 0.4 y
    EXPECT_EQ(n.xAt(-7), -2);                // -2.8 truncated toward zero, not floored
    SortieMemoire sortie;
    l.print(sortie);
    EXPECT_EQ(sortie.console(), "pente : 0.5 y0 : 0\n");
}

TEST(Line, DefaultHoldsNoPoint) {
    const Line l;
    EXPECT_EQ(l.p1, Point(-1, -1));
    EXPECT_EQ(l.p2, Point(-1, -1));
}

TEST(Line, Intersections) {
    struct Cas {
        Line a, b;
        Point attendu;
    };
    const Cas cas[] = {
        {Line(Point(0, 0), Point(10, 10)), Line(Point(0, 10), Point(10, 0)), Point(5, 5)},
        {Line(Point(4, 0), Point(4, 9)), Line(Point(1, 1), Point(11, 6)), Point(4, 2)},
        {Line(Point(1, 1), Point(11, 6)), Line(Point(4, 0), Point(4, 9)), Point(4, 2)},
        {Line(Point(4, 0), Point(4, 9)), Line(Point(4, 0), Point(4, 9)), Point(-1, -1)},
        {Line(Point(4, 0), Point(4, 9)), Line(Point(7, 0), Point(7, 9)), Point(-1, -1)},
        {Line(Point(0, 0), Point(2, 1)), Line(Point(0, 5), Point(2, 6)), Point(-1, -1)},
        {Line(Point(0, 0), Point(2, 1)), Line(Point(0, 0), Point(2, 1)), Point(-1, -1)},
        // y from the unrounded x: lines y = x/3 and y = -x/3 + 2 meet at (3, 1).
        {Line(Point(0, 0), Point(3, 1)), Line(Point(0, 2), Point(3, 1)), Point(3, 1)},
        // (-3.33, -1.67) truncated toward zero, not floored.
        {Line(Point(0, 0), Point(2, 1)), Line(Point(0, 5), Point(1, 7)), Point(-3, -1)},
    };
    // The vertical pair is tried in both orders because each operand can be the vertical one: at x
    // = 4, y = 0.5 * 4 + 0.5 = 2.5, cut to 2. Parallel and identical lines both answer (-1, -1),
    // the value that also marks a default line.
    for (const auto& c : cas) EXPECT_EQ(c.a.intersection(c.b), c.attendu);
}

TEST(Segment, ConstructorsAndMiddle) {
    EXPECT_EQ(Segment(Point(4, 4), Point(7, 9)).middle(), Point(5, 6));
    // -1.5 becomes -1 on both axes; flooring would give -2.
    EXPECT_EQ(Segment(Point(-3, 0), Point(0, -3)).middle(), Point(-1, -1));
    const Segment s(Point(10, 10), 0.0, 5.0);
    // Half the length goes each way from the centre: 10 - 2.5 = 7.5 gives 7, and 10 + 2.5 = 12.5
    // gives 12.
    EXPECT_EQ(s.p1, Point(7, 10));
    EXPECT_EQ(s.p2, Point(12, 10));
    const Segment vide;
    EXPECT_EQ(vide.p1, Point(-1, -1));
    EXPECT_EQ(vide.p2, Point(-1, -1));
    // Angle pi/2 (decimal): cos is slightly negative, so the ends of a
    // "vertical" segment land one column apart after truncation.
    const Segment v(Point(10, 10), PI_SUR_2, 100.0);
    EXPECT_EQ(v.p1, Point(10, -40));
    EXPECT_EQ(v.p2, Point(9, 60));
    EXPECT_EQ(Segment(Point(0, 0), Point(3, 4)).length(), 5.0);
    EXPECT_EQ(Segment(Point(0, 0), Point(0, 4)).angle(), PI_SUR_2);
}

TEST(Geometry, DistanceAndAngles) {
    SortieMemoire sortie;
    EXPECT_EQ(distance(Point(1, 1), Point(4, 5)), 5.0);
    // The first point is the centre. This right angle has full double precision, unlike the
    // shorter decimal constant that Line and Segment return.
    EXPECT_EQ(angle3Points(Point(0, 0), Point(1, 0), Point(0, 1), sortie), 1.5707963267948966);
    EXPECT_EQ(angle3Points(Point(0, 0), Point(1, 0), Point(-1, 0), sortie), std::acos(-1.0));
    EXPECT_EQ(angle3Points(Point(0, 0), Point(3, 0), Point(7, 0), sortie), 0.0);
    EXPECT_TRUE(sortie.lignes.empty());  // a real angle has no diagnostic
    EXPECT_EQ(degToRad(180), 180 * 3.14159265359 / 180.0);
    // Multiplying by 180 before dividing lands one double above the constant, so simplifying the
    // expression would change the result.
    EXPECT_EQ(degToRad(180), std::nextafter(3.14159265359, 4.0));
    EXPECT_DOUBLE_EQ(radToDeg(3.14159265359), 180.0);
    EXPECT_EQ(radToDeg(PI_SUR_2), 1.570796326795 * 180.0 / 3.14159265359);
}

TEST(Geometry, AngleWithAPointOnTheCentreIsNaNWithADiagnostic) {
    SortieMemoire sortie;
    // The arm to the first point has length 0, so the cosine is 0 / (0 * 5), which is NaN.
    const double a = angle3Points(Point(2, 3), Point(2, 3), Point(5, 7), sortie);
    EXPECT_TRUE(std::isnan(a));
    EXPECT_EQ(sortie.console(),
              "erreur angle 3 points ! center : [2, 3] A : [2, 3] B : [5, 7] temp : -nan"
              "X1X3*X1X3+Y1Y3*Y1Y3" "0" "X2X3*X2X3+Y2Y3*Y2Y3" "25"
              "(sqrt(X1X3*X1X3+Y1Y3*Y1Y3)*sqrt(X2X3*X2X3+Y2Y3*Y2Y3))" "0\n");
}

TEST(Geometry, TruncationOutsideTheIntRangeIsDefined) {
    EXPECT_EQ(truncateTowardZero(2.9), 2);
    EXPECT_EQ(truncateTowardZero(-2.9), -2);
    // Too large, too small and NaN all give INT_MIN; large positive values do not saturate at
    // INT_MAX.
    EXPECT_EQ(truncateTowardZero(1e300), INT_MIN);
    EXPECT_EQ(truncateTowardZero(-1e300), INT_MIN);
    EXPECT_EQ(truncateTowardZero(std::nan("")), INT_MIN);
    // The fraction is dropped before the range matters, so this value still fits.
    EXPECT_EQ(truncateTowardZero(2147483647.5), 2147483647);
    // A horizontal line has no x for another row; the call stays defined.
    EXPECT_EQ(Line(Point(0, 4), Point(9, 4)).xAt(-5000), INT_MIN);
}
