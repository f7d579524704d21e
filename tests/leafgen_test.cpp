/*
 * Holds the pictures drawn by the leaf generator against the truth it reports with them, the tips
 * of the teeth and the sinus bottoms between them. Parameters come from petite(), from the shapes
 * of formes() or from values set in the test; generateLeaf turns them into an image and a truth,
 * and estFeuille then probes pixels around the truth points. Later tests follow the result
 * outward, into files, through the leafgen program, against the bundled sample and into the
 * analysis program. With feuilleEnBas unset the leaf hangs from the top edge, so inside the leaf
 * means smaller y and a tip has a larger y than its sinuses.
 */
#include "leaf_generator.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using leafgen::FeuilleGeneree;
using leafgen::ParametresFeuille;
using testsupport::DossierTemporaire;

namespace {

// Leaf green is about 160 and the background below 15: half-way tells them apart.
const int kSeuilVert = 85;

// Channel 1 is green in OpenCV's BGR order, and at() takes the row first, hence (y, x). The image
// must be CV_8UC3 and the point inside it, as nothing is checked here.
bool estFeuille(const cv::Mat& image, int x, int y) { return image.at<cv::Vec3b>(y, x)[1] > kSeuilVert; }

// The shapes of formes() start from these values and keep the 800 x 600 size, which several tests
// write out as plain numbers. Another size here means changing those too.
ParametresFeuille petite() {
    ParametresFeuille p;
    p.largeur = 800;
    p.hauteur = 600;
    p.nombreDents = 6;
    p.hauteurDent = 80.0;
    return p;
}

/// The small leaf with a few parameters changed.
ParametresFeuille petite(const std::function<void(ParametresFeuille&)>& changer) {
    ParametresFeuille p = petite();
    changer(p);
    return p;
}

// The name only labels failures through SCOPED_TRACE; the tests pick shapes by loop or by index.
struct Forme {
    const char* nom;
    ParametresFeuille par;
};

// Shapes that stress the margin differently: sharp, very round, nearly
// vertical flanks, doubly serrate, tilted and wavy with strong noise, fine.
std::vector<Forme> formes() {
    // Order matters: tests take entries 0, 4 and 5 by index, so a new shape belongs at the end.
    return {
        {"dentee", petite()},
        {"pointue symetrique", petite([](ParametresFeuille& p) {
             p.asymetrie = 0.0;
             p.arrondi = 0.0;
             p.graine = 2;
         })},
        {"ronde", petite([](ParametresFeuille& p) {
             p.asymetrie = -0.6;
             p.arrondi = 0.9;
             p.graine = 3;
         })},
        {"raide", petite([](ParametresFeuille& p) {
             p.nombreDents = 4;
             p.hauteurDent = 120.0;
             p.asymetrie = 0.9;
             p.arrondi = 0.1;
             p.graine = 4;
         })},
        {"doublement dentee", petite([](ParametresFeuille& p) {
             p.nombreDents = 5;
             p.hauteurDent = 110.0;
             p.sousDents = 3;
             p.hauteurSousDent = 15.0;
             p.graine = 5;
         })},
        {"inclinee ondulee", petite([](ParametresFeuille& p) {
             p.nombreDents = 8;
             p.hauteurDent = 60.0;
             p.inclinaison = 0.08;
             p.ondulation = 25.0;
             p.bruit = 15.0;
             p.graine = 6;
         })},
        {"fine", petite([](ParametresFeuille& p) {
             p.nombreDents = 16;
             p.hauteurDent = 25.0;
             p.graine = 7;
         })},
    };
}

// First row from `y0`, stepping by `pas`, whose pixel on column x is not leaf.
int premiereLigneFond(const cv::Mat& image, int x, int y0, int pas) {
    // Returns y0 itself when the start is already background, and -1 when the scan leaves the
    // image while still on leaf. A negative `pas` scans upward; 0 would loop forever from a leaf
    // pixel.
    for (int y = y0; y >= 0 && y < image.rows; y += pas)
        if (!estFeuille(image, x, y)) return y;
    return -1;
}

std::string texteVerite(const leafgen::VeriteFeuille& v) {
    std::ostringstream s;
    // With n tips there are n + 1 sinuses, so the inner test drops the tip after the last sinus:
    // two teeth give sinus, tip, sinus, tip, sinus. The result is compared with truth files as
    // exact text, so spacing and line ends count.
    for (size_t i = 0; i < v.sinus.size(); ++i) {
        s << "sinus " << v.sinus[i].x << ' ' << v.sinus[i].y << '\n';
        if (i < v.pointes.size()) s << "tip " << v.pointes[i].x << ' ' << v.pointes[i].y << '\n';
    }
    return s.str();
}

}  // namespace

TEST(LeafGenerator, SameParametersSamePixelsOtherSeedOtherPixels) {
    // Entry 4 is the doubly serrate shape, so the sub-teeth have to be reproducible as well.
    const ParametresFeuille p = formes()[4].par;
    const FeuilleGeneree a = leafgen::generateLeaf(p);
    const FeuilleGeneree b = leafgen::generateLeaf(p);
    ASSERT_TRUE(a.erreur.empty()) << a.erreur;
    ASSERT_EQ(a.image.type(), CV_8UC3);
    EXPECT_EQ(a.image.size(), cv::Size(800, 600));
    EXPECT_TRUE(testsupport::samePixels(a.image, b.image));
    EXPECT_EQ(a.verite.pointes, b.verite.pointes);
    EXPECT_EQ(a.verite.sinus, b.verite.sinus);

    ParametresFeuille q = p;
    q.graine = p.graine + 1;
    const FeuilleGeneree c = leafgen::generateLeaf(q);
    EXPECT_FALSE(testsupport::samePixels(a.image, c.image));
    // The seed must move the outline itself, not just the colours of the pixels.
    EXPECT_NE(a.verite.pointes, c.verite.pointes);
}

TEST(LeafGenerator, TruthAlternatesAndCountsWholeTeethOnly) {
    for (const Forme& f : formes()) {
        SCOPED_TRACE(f.nom);
        const FeuilleGeneree g = leafgen::generateLeaf(f.par);
        ASSERT_TRUE(g.erreur.empty()) << g.erreur;
        const auto& t = g.verite.pointes;
        const auto& s = g.verite.sinus;
        ASSERT_EQ(static_cast<int>(t.size()), f.par.nombreDents);
        // One sinus more than tips is what makes s[k + 1] valid for the last tooth, so this has to
        // stop the test rather than let the loop run.
        ASSERT_EQ(s.size(), t.size() + 1);
        for (size_t k = 0; k < t.size(); ++k) {
            EXPECT_LT(s[k].x, t[k].x);
            EXPECT_LT(t[k].x, s[k + 1].x);
            // Tips lie farther from the leaf than both of their sinuses.
            EXPECT_GT(t[k].y, std::max(s[k].y, s[k + 1].y));
        }
        // Rect::contains leaves out the right and bottom edges: x = 799 passes, x = 800 does not.
        // The list holds pointers so that the two vectors aren't copied.
        for (const auto* liste : {&t, &s})
            for (const cv::Point& q : *liste) EXPECT_TRUE(cv::Rect(0, 0, 800, 600).contains(q)) << q;
    }
}

TEST(LeafGenerator, TruthLiesOnTheMargin) {
    // On the column of a tip or a sinus bottom the leaf ends there: leaf just
    // above, background just below. The scanner's blur fills the last pixel
    // or two of a sharp notch, so the change comes within two pixels.
    for (const Forme& f : formes()) {
        SCOPED_TRACE(f.nom);
        const FeuilleGeneree g = leafgen::generateLeaf(f.par);
        ASSERT_TRUE(g.erreur.empty()) << g.erreur;
        for (const auto* liste : {&g.verite.pointes, &g.verite.sinus}) {
            for (const cv::Point& q : *liste) {
                SCOPED_TRACE(testing::Message() << q);
                // Five pixels is well clear of the two that blur may fill, so these two probes
                // need no tolerance.
                EXPECT_TRUE(estFeuille(g.image, q.x, q.y - 5));
                EXPECT_FALSE(estFeuille(g.image, q.x, q.y + 5));
                // A truth point is the last leaf pixel of its column, so background is due one row
                // lower. For q.y = 300 the scan starts at 295 and may stop from 299 to 303.
                // Background at the start would give 295, and a column without background -1; both
                // fail.
                EXPECT_NEAR(premiereLigneFond(g.image, q.x, q.y - 5, 1), q.y + 1, 2);
            }
        }
    }
}

TEST(LeafGenerator, LeafRunsOffTopLeftAndRightButNotBottom) {
    for (const Forme& f : formes()) {
        SCOPED_TRACE(f.nom);
        const FeuilleGeneree g = leafgen::generateLeaf(f.par);
        ASSERT_TRUE(g.erreur.empty()) << g.erreur;
        const cv::Mat& im = g.image;
        const auto& s = g.verite.sinus;
        const auto& t = g.verite.pointes;
        for (int x = 0; x < im.cols; ++x) {
            EXPECT_TRUE(estFeuille(im, x, 0)) << x;
            EXPECT_FALSE(estFeuille(im, x, im.rows - 1)) << x;
        }
        // Each side edge crosses the margin near the outermost sinus and tip.
        const int bords[2] = {0, im.cols - 1};
        // Index 0 is the left edge and 1 the right, as in `bords`; front() and back() fit them
        // because the truth runs from left to right.
        const int plusHaut[2] = {std::min(s.front().y, t.front().y), std::min(s.back().y, t.back().y)};
        const int plusBas[2] = {std::max(s.front().y, t.front().y), std::max(s.back().y, t.back().y)};
        for (int i = 0; i < 2; ++i) {
            // Rows within 40 pixels of the outermost points are left unchecked, since the margin
            // crosses the edge somewhere among them. With a sinus at y = 280 and a tip at 360,
            // rows 0 to 239 must be leaf and rows 400 and below background.
            for (int y = 0; y < plusHaut[i] - 40; ++y) EXPECT_TRUE(estFeuille(im, bords[i], y)) << y;
            for (int y = plusBas[i] + 40; y < im.rows; ++y) EXPECT_FALSE(estFeuille(im, bords[i], y)) << y;
        }
    }
}

TEST(LeafGenerator, OtsuSplitsLeafFromBackground) {
    for (const Forme& f : formes()) {
        SCOPED_TRACE(f.nom);
        const FeuilleGeneree g = leafgen::generateLeaf(f.par);
        ASSERT_TRUE(g.erreur.empty()) << g.erreur;
        cv::Mat gris, nb;
        cv::cvtColor(g.image, gris, cv::COLOR_BGR2GRAY);
        // With THRESH_OTSU the threshold passed as 0 is ignored and computed from the histogram.
        // The leaf is the brighter side, so it comes out as 255.
        cv::threshold(gris, nb, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        // Starting from the opposite ends lets the first point replace both values. Sinuses alone
        // give the highest point and tips alone the lowest, because a tip lies below both of its
        // neighbours.
        int haut = nb.rows, bas = 0;
        for (const cv::Point& q : g.verite.sinus) haut = std::min(haut, q.y);
        for (const cv::Point& q : g.verite.pointes) bas = std::max(bas, q.y);
        // Partial teeth at the edges, tilt and wave move the margin a little
        // beyond the truth's extremes.
        const int marge = f.par.ondulation > 0 || f.par.inclinaison != 0 ? 60 : 40;
        // rowRange excludes its end row and shares the pixels of `nb`. With haut = 260 and marge =
        // 40, `dessus` is rows 0 to 219, or 176000 pixels, of which more than 175824 must be
        // white.
        const cv::Mat dessus = nb.rowRange(0, haut - marge), dessous = nb.rowRange(bas + marge, nb.rows);
        EXPECT_GT(cv::countNonZero(dessus), 0.999 * dessus.total());
        EXPECT_LT(cv::countNonZero(dessous), 0.001 * dessous.total());
    }
}

TEST(LeafGenerator, LeafAtTheBottomIsTheTopPictureTurnedHalfATurn) {
    // The list copies the two shapes, so `f` doesn't point into the vectors that formes() returns
    // and that are gone by then. Entry 5 is tilted, wavy and noisy, which tells a half turn from a
    // plain flip.
    for (const Forme& f : {formes()[0], formes()[5]}) {
        SCOPED_TRACE(f.nom);
        ParametresFeuille p = f.par;
        const FeuilleGeneree haut = leafgen::generateLeaf(p);
        p.feuilleEnBas = true;
        const FeuilleGeneree bas = leafgen::generateLeaf(p);
        ASSERT_TRUE(bas.erreur.empty()) << bas.erreur;
        cv::Mat tourne;
        cv::rotate(haut.image, tourne, cv::ROTATE_180);
        EXPECT_TRUE(testsupport::samePixels(tourne, bas.image));
        const int W = p.largeur, H = p.hauteur;
        // Takes the list by value, so the truth of `haut` stays as it was. In an 800 x 600 picture
        // (100, 350) becomes (699, 249). The turn also swaps left and right, hence the reverse to
        // get back to rising x.
        auto tourner = [&](std::vector<cv::Point> l) {
            for (cv::Point& q : l) q = cv::Point(W - 1 - q.x, H - 1 - q.y);
            std::reverse(l.begin(), l.end());
            return l;
        };
        EXPECT_EQ(bas.verite.pointes, tourner(haut.verite.pointes));
        EXPECT_EQ(bas.verite.sinus, tourner(haut.verite.sinus));
        // Without tips the loop below would check nothing and still pass.
        ASSERT_FALSE(bas.verite.pointes.empty());
        // Still left to right, and the leaf now lies below each truth point.
        EXPECT_LT(bas.verite.sinus.front().x, bas.verite.sinus.back().x);
        for (const cv::Point& q : bas.verite.pointes) {
            EXPECT_TRUE(estFeuille(bas.image, q.x, q.y + 5));
            EXPECT_FALSE(estFeuille(bas.image, q.x, q.y - 5));
        }
    }
}

TEST(LeafGenerator, EntireMarginHasNoTeeth) {
    ParametresFeuille p = petite();
    // The tooth count stays at 6; a height of zero alone must be enough to empty the truth.
    p.hauteurDent = 0.0;
    p.niveauMarge = 0.5;
    const FeuilleGeneree g = leafgen::generateLeaf(p);
    ASSERT_TRUE(g.erreur.empty()) << g.erreur;
    EXPECT_TRUE(g.verite.pointes.empty());
    EXPECT_TRUE(g.verite.sinus.empty());
    // Level 0.5 of 600 rows puts the first background row at 300. The scan starts 50 rows higher,
    // inside the leaf, on every seventh column.
    for (int x = 0; x < p.largeur; x += 7) EXPECT_NEAR(premiereLigneFond(g.image, x, 250, 1), 300, 1) << x;
}

TEST(LeafGenerator, RefusesParametersItCannotDraw) {
    // Starts from parameters known to be accepted, so a refusal comes from what the entry changes.
    // The last check of this test confirms that petite() itself passes.
    auto avec = [](auto changer) {
        ParametresFeuille p = petite();
        changer(p);
        return p;
    };
    // The tooth limit is tested just past its edge: 800 / 101 is about 7.92 pixels a tooth, while
    // 100 teeth would give exactly 8.
    const std::vector<ParametresFeuille> refuses = {
        avec([](ParametresFeuille& p) { p.largeur = 10; }),
        avec([](ParametresFeuille& p) { p.nombreDents = 0; }),
        avec([](ParametresFeuille& p) { p.nombreDents = 101; }),  // narrower than 8 pixels
        avec([](ParametresFeuille& p) { p.hauteurDent = -1.0; }),
        avec([](ParametresFeuille& p) { p.asymetrie = 1.5; }),
        avec([](ParametresFeuille& p) { p.arrondi = -0.1; }),
        avec([](ParametresFeuille& p) { p.niveauMarge = 1.0; }),
        avec([](ParametresFeuille& p) { p.bruit = std::nan(""); }),
        avec([](ParametresFeuille& p) { p.hauteurDent = 500.0; }),                     // tips past the bottom
        avec([](ParametresFeuille& p) { p.inclinaison = 0.8; }),                       // margin leaves the picture
        avec([](ParametresFeuille& p) {  // higher than the teeth
            // The comparison is with the 80 that petite() gives hauteurDent, so 90 is too high by
            // 10.
            p.sousDents = 2;
            p.hauteurSousDent = 90.0;
        }),
    };
    DossierTemporaire dossier;
    for (size_t i = 0; i < refuses.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string message = leafgen::checkParams(refuses[i]);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), std::string::npos);
        const FeuilleGeneree g = leafgen::generateLeaf(refuses[i]);
        // generateLeaf has to hand back the very text of checkParams, with an empty image and
        // truth, so a caller may test either one.
        EXPECT_EQ(g.erreur, message);
        EXPECT_TRUE(g.image.empty());
        EXPECT_TRUE(g.verite.pointes.empty());
        // Writing a refused result must fail and leave nothing behind; the listing after the loop
        // checks the second half.
        EXPECT_FALSE(leafgen::writeLeaf(g, (dossier / "jamais.jpg").string(), 92));
    }
    EXPECT_TRUE(testsupport::listFiles(dossier.path()).empty());
    EXPECT_EQ(leafgen::checkParams(petite()), "");
}

TEST(LeafGenerator, WritesJpegAtTheGivenQualityAndTheTruthText) {
    DossierTemporaire dossier;
    const FeuilleGeneree g = leafgen::generateLeaf(petite());
    ASSERT_TRUE(leafgen::writeLeaf(g, (dossier / "fine.jpg").string(), 95, (dossier / "v.txt").string()));
    ASSERT_TRUE(leafgen::writeLeaf(g, (dossier / "grossiere.jpg").string(), 30));
    EXPECT_LT(testsupport::readFile(dossier / "grossiere.jpg").size(), testsupport::readFile(dossier / "fine.jpg").size());
    const cv::Mat relu = cv::imread((dossier / "fine.jpg").string(), cv::IMREAD_COLOR);
    ASSERT_EQ(relu.size(), g.image.size());
    // NORM_L1 sums the differences over all three channels while total() counts pixels, hence the
    // extra division by 3. The mean must stay under 2 grey levels, here a sum below 2880000 over
    // 1440000 values.
    EXPECT_LT(cv::norm(relu, g.image, cv::NORM_L1) / relu.total() / 3, 2.0);
    EXPECT_EQ(testsupport::readFile(dossier / "v.txt"), texteVerite(g.verite));
    // An exact list, so a leftover temporary file would fail too. It has to come before the
    // failing writes below, as the last of them has a valid image path and may leave y.jpg.
    EXPECT_EQ(testsupport::listFiles(dossier.path()), (std::vector<std::string>{"fine.jpg", "grossiere.jpg", "v.txt"}));
    EXPECT_FALSE(leafgen::writeLeaf(g, (dossier / "absent" / "x.jpg").string(), 92));
    // The image can be written but the truth cannot, and that alone must make the call fail.
    EXPECT_FALSE(leafgen::writeLeaf(g, (dossier / "y.jpg").string(), 92, (dossier / "absent" / "v.txt").string()));
}

TEST(LeafGeneratorProgram, OptionsReachTheGenerator) {
    DossierTemporaire dossier;
    // The leafgen program is looked for in the folder of the zeridori program, so the build has to
    // put both in the same place.
    const std::string programme = (testsupport::fs::path(testsupport::zeridoriPath()).parent_path() / "leafgen").string();
    const auto r = testsupport::runProcess(
        programme,
        {"--width", "640", "--height", "480", "--teeth", "5", "--tooth-height", "60", "--asymmetry", "-0.2",
         "--rounding", "0.3", "--subteeth", "2", "--subtooth-height", "10", "--level", "0.55", "--tilt", "0.03",
         "--wave", "8", "--noise", "4", "--bottom", "--quality", "80", "--seed", "99", "--out", "f.jpg",
         "--truth", "f.txt"},
        dossier.path());
    ASSERT_EQ(r.exitCode, 0) << r.sortie;
    // Mirrors the command line above option by option; the two must be changed together. Quality
    // is the exception: it isn't a field and goes to writeLeaf as 80.
    ParametresFeuille p;
    p.largeur = 640;
    p.hauteur = 480;
    p.nombreDents = 5;
    p.hauteurDent = 60;
    p.asymetrie = -0.2;
    p.arrondi = 0.3;
    p.sousDents = 2;
    p.hauteurSousDent = 10;
    p.niveauMarge = 0.55;
    p.inclinaison = 0.03;
    p.ondulation = 8;
    p.bruit = 4;
    p.feuilleEnBas = true;
    p.graine = 99;
    ASSERT_TRUE(leafgen::writeLeaf(leafgen::generateLeaf(p), (dossier / "g.jpg").string(), 80,
                                   (dossier / "g.txt").string()));
    // Bytes can be compared here, with no tolerance for JPEG loss, because both files hold the
    // same pixels encoded at the same quality.
    EXPECT_EQ(testsupport::readFile(dossier / "f.jpg"), testsupport::readFile(dossier / "g.jpg"));
    EXPECT_EQ(testsupport::readFile(dossier / "f.txt"), testsupport::readFile(dossier / "g.txt"));

    // In order: no arguments, an option without its value, a value that isn't a number, an unknown
    // option, a quality out of range and parameters the generator refuses. The first entry spells
    // out its type because nested braces alone give the loop nothing to deduce it from.
    for (const std::vector<std::string>& mauvais :
         {std::vector<std::string>{}, {"--out"}, {"--out", "x.jpg", "--teeth", "six"}, {"--out", "x.jpg", "--color", "3"},
          {"--out", "x.jpg", "--quality", "0"}, {"--out", "x.jpg", "--teeth", "0"}}) {
        const auto e = testsupport::runProcess(programme, mauvais, dossier.path());
        EXPECT_EQ(e.exitCode, 2) << testing::PrintToString(mauvais);
    }
    // Four of the bad commands name x.jpg as output, so a program that wrote first and complained
    // afterwards would be caught here.
    EXPECT_FALSE(testsupport::fs::exists(dossier / "x.jpg"));
}

TEST(LeafGeneratorSample, BundledSampleComesFromItsRecordedCommand) {
    // samples/README.md gives the command; the same parameters must give the
    // same truth and, up to JPEG loss, the same pixels.
    ParametresFeuille p;
    // Fields not set here keep their defaults, so a changed default in ParametresFeuille can break
    // the match with the stored sample.
    p.largeur = 1600;
    p.hauteur = 1100;
    p.nombreDents = 10;
    p.hauteurDent = 90;
    p.asymetrie = 0.25;
    p.arrondi = 0.2;
    p.inclinaison = 0.02;
    p.ondulation = 15;
    p.graine = 12;
    const FeuilleGeneree g = leafgen::generateLeaf(p);
    const cv::Mat echantillon = cv::imread(testsupport::sampleLeaf().string(), cv::IMREAD_COLOR);
    // cv::norm needs equal sizes. A sample that can't be read gives an empty image and stops here
    // as well.
    ASSERT_EQ(echantillon.size(), g.image.size());
    EXPECT_LT(cv::norm(echantillon, g.image, cv::NORM_L1) / echantillon.total() / 3, 2.0);
    const auto verite = testsupport::sampleLeaf().parent_path() / "leaflet.truth.txt";
    // Unlike the pixels, the truth has no tolerance: a point moved by one pixel fails.
    EXPECT_EQ(testsupport::readFile(verite), texteVerite(g.verite));
}

TEST(LeafGeneratorWithAnalysis, GrabCutKeepsTheToothedMargin) {
    DossierTemporaire dossier;
    ParametresFeuille p = petite();
    p.asymetrie = 0.4;
    p.arrondi = 0.25;
    p.ondulation = 10;
    const FeuilleGeneree g = leafgen::generateLeaf(p);
    ASSERT_TRUE(leafgen::writeLeaf(g, (dossier / "leaflet.jpg").string(), 92));
    const auto r = testsupport::runZeridori(dossier.path());
    const auto lignes = r.lignes();
    // Must stop the test when it fails, since the next line reads the fourth line of output.
    ASSERT_GE(lignes.size(), 4u) << r.sortie;
    EXPECT_EQ(lignes[3], "cc");
    const cv::Mat feuille = cv::imread((dossier / "grabcut.jpg").string(), cv::IMREAD_GRAYSCALE);
    // Equal sizes let the truth points be used in the program's picture without scaling.
    ASSERT_EQ(feuille.size(), g.image.size());
    // Foreground down to each tip and sinus bottom, and no further.
    for (const auto* liste : {&g.verite.pointes, &g.verite.sinus}) {
        for (const cv::Point& q : *liste) {
            SCOPED_TRACE(testing::Message() << q);
            // Read as greyscale, the picture has one byte per pixel, as at<uchar> requires.
            // Foreground is the bright side, and 128 leaves room for JPEG noise around black and
            // white. For a tip at y = 350, row 347 must be bright and row 353 dark.
            EXPECT_GT(feuille.at<uchar>(q.y - 3, q.x), 128);
            EXPECT_LT(feuille.at<uchar>(q.y + 3, q.x), 128);
        }
    }
}
