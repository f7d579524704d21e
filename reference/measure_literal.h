/*
 * Measures the teeth of a leaf margin from lists of margin points, with tooth tips and sinuses
 * held as indices into the list. measureTeeth goes first: it sets decalage, which pairs each tooth
 * with its sinuses, then fills the width, height and angle series of the shared EtatAnalyse,
 * calling apicalAngle for every tooth it measures. measureSymmetry reads that decalage, so it must
 * run after, and gets two percentages per tooth from toothSymmetry. maxDepth stands apart from
 * both passes: it takes decalage as a parameter and filters its candidates with countPixelsInMask.
 */
#pragma once
/// Reference forms of the tooth measurements, written the slow, literal way
/// (a full-size picture per candidate, per tooth and pass; every window pair
/// summed anew). The product's fast forms are proven equal to these by the
/// tests and the fuzz target; the benchmark times both. Console lines and
/// pictures leave through a sink, as the product's do.

#include "apical_angle.h"
#include "geometry.h"
#include "run_state.h"
#include "symmetry.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace literal {

using revadivo::AngleApical;
using revadivo::Line;
using revadivo::ListeIndices;
using revadivo::ListePoints;
using revadivo::Segment;

/// The segment drawn alone on a new black picture of the mask's size, then
/// its bounding box, clipped to the picture, scanned for pixels that are 255
/// in both.
inline int countPixelsInMask(const Segment& s, const cv::Mat& mask) {
    cv::Mat trait = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::line(trait, s.p1, s.p2, cv::Scalar(255, 255, 255, 0), 1, cv::LINE_8, 0);
    // The clamps keep the unchecked at<uchar> reads inside the picture. A segment wholly off one
    // side leaves x0 > x1 or y0 > y1, so the loops do not run and the count is 0.
    const int x0 = std::max(std::min(s.p1.x, s.p2.x), 0);
    const int x1 = std::min(std::max(s.p1.x, s.p2.x), mask.cols - 1);
    const int y0 = std::max(std::min(s.p1.y, s.p2.y), 0);
    const int y1 = std::min(std::max(s.p1.y, s.p2.y), mask.rows - 1);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (trait.at<uchar>(y, x) == 255 && mask.at<uchar>(y, x) == 255) ++n;
    return n;
}

// Both ends belong to the window, so fin must not be below debut. The division is on ints and
// truncates: x values 10, 11 and 13 sum to 34 and give 11.
inline cv::Point windowMean(const ListePoints& c, int debut, int fin) {
    int sx = 0, sy = 0;
    for (int i = debut; i <= fin; ++i) {
        sx += c[i].x;
        sy += c[i].y;
    }
    const int n = fin - debut + 1;
    return cv::Point(sx / n, sy / n);
}

/// The apical search step by step: every window pair summed anew, the angle
/// of every pair computed. Only the far points of horizontal lines are left
/// out (their x would divide by zero; such a pair is never kept).
inline AngleApical apicalAngle(cv::Point pointe, cv::Point sinusAvant, cv::Point sinusApres,
                               const ListePoints& pointsMarge, cv::Mat dessinApical, const std::string& nomFichier,
                               revadivo::Sortie& sortie) {
    using namespace revadivo;
    int posAvant = -1, posApres = -1, posPointe = -1;
    // No break on a match, so a point that occurs several times keeps its last position.
    for (int i = 0; i < static_cast<int>(pointsMarge.size()); ++i) {
        if (pointsMarge[i] == sinusAvant) posAvant = i;
        if (pointsMarge[i] == sinusApres) posApres = i;
        if (pointsMarge[i] == pointe) posPointe = i;
    }
    if (posAvant < 0 || posApres < 0 || posPointe < 0) {
        sortie.emitLine("impossible de déterminer l'angle apical : point absent de la marge !");
        return AngleApical();
    }
    ListePoints contourGauche, contourDroite;
    // A sinus placed on the wrong side of the tip gives an empty flank, which the length test
    // below turns away.
    for (int i = posAvant; i <= posPointe; ++i) contourGauche.push_back(pointsMarge[i]);
    for (int i = posPointe; i <= posApres; ++i) contourDroite.push_back(pointsMarge[i]);
    const int nG = static_cast<int>(contourGauche.size()), nD = static_cast<int>(contourDroite.size());
    // Each threshold is five times its window size (25 for 5, 200 for 40), so the 5 * delta test
    // below fails only for a flank of fewer than 15 points.
    auto taille = [](int n) { return n >= 200 ? 40 : n >= 100 ? 20 : n >= 50 ? 10 : n >= 25 ? 5 : 3; };
    const int deltaG = taille(nG), deltaD = taille(nD);
    // The halving is done on ints before the conversion: windows of 5 and 10 give 7, not 7.5.
    const double deltaPointe = (deltaG + deltaD) / 2;
    sortie.printLine("deltaG", deltaG, "deltaD", deltaD, "deltaPointe", deltaPointe);
    if (nG < 5 * deltaG || nD < 5 * deltaD) {
        sortie.emitLine("impossible de déterminer l'angle apical 1 !");
        return AngleApical();
    }
    sortie.printLine("contourGauche.size()", nG, "contourDroite.size()", nD);
    double best = 0.0;
    bool trouve = false;
    Line ligneG, ligneD;
    cv::Point sommet, loinG, loinD;
    Segment axe;
    // The bounds keep the last deltaG points, next to the tip, out of every left window. With nG =
    // 25 and deltaG = 5, m runs from 5 to 14 and the windows cover points 0 to 19. On the right
    // flank, j starts at 2 * deltaD to leave out the first deltaD points in the same way.
    for (int m = deltaG; m < nG - 2 * deltaG; ++m) {
        const Line ligneGauche(windowMean(contourGauche, m - deltaG, m), windowMean(contourGauche, m, m + deltaG));
        for (int j = 2 * deltaD; j < nD - deltaD; ++j) {
            const cv::Point d1 = windowMean(contourDroite, j - deltaD, j);
            const cv::Point d2 = windowMean(contourDroite, j, j + deltaD);
            // A mean at x = 0 ends the whole search, dropping any pair already kept. The bug flag
            // makes measureTeeth stop too, unlike the plain failures, which return a default
            // AngleApical.
            if (d2.x == 0 || d1.x == 0) {
                AngleApical arret;
                arret.bug = true;
                return arret;
            }
            const Line ligneDroite(d1, d2);
            const cv::Point apex = ligneGauche.intersection(ligneDroite);
            // Written as "not above 0" so that a NaN angle would count as horizontal as well.
            const bool horizG = !(std::fabs(radToDeg(ligneGauche.angle())) > 0);
            const bool horizD = !(std::fabs(radToDeg(ligneDroite.angle())) > 0);
            if (horizG || horizD) continue;
            const cv::Point fg(ligneGauche.xAt(-5000), -5000), fd(ligneDroite.xAt(-5000), -5000);
            const double a = angle3Points(apex, fg, fd, sortie);
            // The widest angle wins among the pairs whose apex falls less than deltaPointe from
            // the tip. The strict comparison keeps the first of equal angles, and a NaN angle
            // fails it.
            if (std::fabs(a) > best && distance(apex, pointe) < deltaPointe) {
                best = std::fabs(a);
                trouve = true;
                ligneG = ligneGauche;
                ligneD = ligneDroite;
                sommet = apex;
                loinG = fg;
                loinD = fd;
                // The axis runs from midway between the two far points to the apex. The sum is
                // made in 64 bits because a nearly horizontal line can have a very large x at row
                // -5000, and two of these could overflow an int.
                axe = Segment(cv::Point(static_cast<int>((static_cast<int64_t>(fg.x) + fd.x) / 2), -5000), apex);
            }
        }
    }
    if (!trouve) {
        sortie.emitLine("impossible de déterminer l'angle apical 2 !");
        return AngleApical();
    }
    sortie.printLine("Dg[", ligneD.p1.x, ", ", ligneD.p1.y, "]DD[", ligneD.p2.x, ", ", ligneD.p2.y, "]");
    ligneD.print(sortie);
    sortie.printLine("G[", loinG.x, ", ", loinG.y, "]D[", loinD.x, ", ", loinD.y, "]");
    // The absolute cosine and sine drop the line's own direction, and the signs come from where
    // the sinus lies. For a 45 degree line, tip (100, 200) and a sinus at smaller x and larger y,
    // the end is (50, 249) after truncation. A sinus level with the tip on an axis takes the -1
    // side.
    auto bout = [&](const Line& l, cv::Point s) {
        const double a = l.angle();
        const double sx = (s.x - pointe.x) > 0 ? 1 : -1, sy = (s.y - pointe.y) > 0 ? 1 : -1;
        return cv::Point(truncateTowardZero((sx * std::fabs(std::cos(a))) * 70.0 + pointe.x),
                         truncateTowardZero((sy * std::fabs(std::sin(a))) * 70.0 + pointe.y));
    };
    cv::Point pg = bout(ligneG, sinusAvant), pd = bout(ligneD, sinusApres);
    // Drawn ends that make less than 10 degrees at the apex are replaced by the sinuses
    // themselves. Only the drawing and the returned end points change; the angle stays best.
    if (radToDeg(angle3Points(sommet, pg, pd, sortie)) < 10.0) {
        pg = sinusAvant;
        pd = sinusApres;
    }
    // Copying a cv::Mat shares its pixels, so these strokes land in the caller's picture and add
    // up from tooth to tooth.
    Segment(pg, sommet).draw(dessinApical, 2);
    Segment(pd, sommet).draw(dessinApical, 2);
    sortie.writePicture(nomFichier, dessinApical);
    AngleApical r;
    r.sommet = sommet;
    r.pointGauche = pg;
    r.pointDroite = pd;
    r.axe = axe;
    r.angle = best;
    return r;
}

// A depth of 0 with default segments means that no candidate was kept.
struct Profondeur {
    double profondeur = 0.0;
    Segment segmentProfondeur, segmentEntreDents;
};

/// The depth search with a full-size picture per candidate, every candidate
/// tested against the leaf (candidates naming a sinus past the list's end
/// are skipped).
inline Profondeur maxDepth(const ListePoints& p, const ListeIndices& dents, const ListeIndices& sinus, int decalage,
                           const cv::Mat& imageFeuille) {
    Profondeur r;
    const int nD = static_cast<int>(dents.size()), nS = static_cast<int>(sinus.size());
    for (int k = 0; k + 1 < nD; ++k) {
        // If sinus k + decalage is past the list's end, so are all the later ones, as n starts at
        // k.
        if (!(k < nS - decalage)) continue;
        for (int m = k + 1; m < nD; ++m) {
            const Segment entre(p[dents[k]], p[dents[m]]);
            // These are the sinuses lying between teeth k and m. With decalage 1, teeth 0 and 2
            // have sinuses 1 and 2 between them.
            for (int n = k; n <= m - 1; ++n) {
                if (n + decalage >= nS) continue;
                const cv::Point s = p[sinus[n + decalage]];
                const Segment perp(s, entre.angle() + revadivo::PI_SUR_2, 500.0);
                const cv::Point pied = entre.toLine().intersection(perp.toLine());
                const Segment prof(s, pied);
                // The path from the sinus to the line joining the teeth may touch up to three mask
                // pixels; a fourth drops the candidate.
                if (countPixelsInMask(prof, imageFeuille) >= 4) continue;
                if (prof.length() > r.profondeur) {
                    r.profondeur = prof.length();
                    r.segmentProfondeur = prof;
                    r.segmentEntreDents = entre;
                }
            }
        }
    }
    return r;
}

struct Symetrie {
    cv::Mat gauche, droite;  ///< full-size turned halves, the right one mirrored
    revadivo::ComparaisonMoities comptes;
    double symetrie = 0.0;
};

/// One symmetry pass on full-size pictures, every scan over the whole picture.
inline Symetrie toothSymmetry(const ListePoints& p, int iAvant, int iPointe, int iApres, int passe, cv::Size taille) {
    using namespace revadivo;
    const int W = taille.width, H = taille.height;
    const cv::Point pointe = p[iPointe];
    const Segment base(p[iAvant], p[iApres]);
    const Segment perp(pointe, base.angle() + PI_SUR_2, 1000.0);
    cv::Point ref = base.toLine().intersection(perp.toLine());
    // Pass 1 splits the tooth along the line from the tip to the middle of the base; the other
    // pass uses the foot of the perpendicular from the tip.
    if (passe == 1) ref = base.middle();
    cv::Mat imageGauche = cv::Mat::zeros(H, W, CV_8UC1), imageDroite = cv::Mat::zeros(H, W, CV_8UC1);
    ListePoints pg, pd;
    // The tip and the reference point go into both polygons, so the halves share the edge between
    // them.
    for (int i = iAvant; i <= iPointe; ++i) pg.push_back(p[i]);
    pg.push_back(ref);
    for (int i = iPointe; i <= iApres; ++i) pd.push_back(p[i]);
    pd.push_back(ref);
    cv::fillPoly(imageGauche, std::vector<ListePoints>{pg}, cv::Scalar(255, 255, 255, 0), cv::LINE_8, 0,
                 cv::Point(0, 0));
    cv::fillPoly(imageDroite, std::vector<ListePoints>{pd}, cv::Scalar(255, 255, 255, 0), cv::LINE_8, 0,
                 cv::Point(0, 0));
    const double a = Segment(ref, pointe).angle();
    // Both halves turn by the same angle about the tip. The added 90 degrees brings the axis
    // upright (an axis at -90 needs no turn), which the left-right flip needs to make the halves
    // comparable.
    const double tour = radToDeg(a) + 90.0;
    imageGauche = rotateImage(pointe, imageGauche, tour);
    imageDroite = rotateImage(pointe, imageDroite, tour);
    cv::flip(imageDroite, imageDroite, 1);

    // Only pixels at exactly 255 count, here and in the two scans below. An empty half gives 0,
    // the same as one touching the border.
    auto haut = [&](const cv::Mat& im) {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (im.at<uchar>(y, x) == 255) return y;
        return 0;
    };
    auto gaucheCol = [&](const cv::Mat& im) {
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y)
                if (im.at<uchar>(y, x) == 255) return x;
        return 0;
    };
    auto compte = [&](const cv::Mat& im) {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (im.at<uchar>(y, x) == 255) ++n;
        return n;
    };
    Symetrie r;
    ComparaisonMoities& c = r.comptes;
    c.topG = haut(imageGauche);
    c.leftG = gaucheCol(imageGauche);
    c.topD = haut(imageDroite);
    c.leftD = gaucheCol(imageDroite);
    c.nbGauche = compte(imageGauche);
    c.nbDroite = compte(imageDroite);
    // The shift lays the top left corner of one half's bounding box on the other's. With topG = 40
    // and topD = 55, dy is -15 and row 55 on the right is compared with row 40 on the left.
    const int dx = c.leftG - c.leftD, dy = c.topG - c.topD;
    for (int y = c.topD; y + dy < H; ++y)
        for (int x = c.leftD; x + dx < W; ++x) {
            // A negative shift lets y or x run past the picture: with H = 100 and dy = -15, y
            // reaches 114. Such positions count for neither side.
            if (x > W - 1 || y > H - 1 || x < 0 || y < 0) continue;
            const uchar g = imageGauche.at<uchar>(y + dy, x + dx), d = imageDroite.at<uchar>(y, x);
            if (g == 255 && d == 0) ++c.enPlusAGauche;
            if (g == 0 && d == 255) ++c.enPlusADroite;
        }
    // The share of pixels that have a match: 500 and 480 pixels with 40 and 20 unmatched give 920
    // / 980, about 93.9. Identical halves give 100.
    r.symetrie = (c.nbGauche + c.nbDroite - c.enPlusAGauche - c.enPlusADroite) * 100.0 / (c.nbGauche + c.nbDroite);
    r.gauche = imageGauche;
    r.droite = imageDroite;
    return r;
}

/// The per-tooth pass with the literal apical search (same markers, same
/// series). Returns false after "bug !".
inline bool measureTeeth(revadivo::EtatAnalyse& etat) {
    using namespace revadivo;
    Sortie& sortie = *etat.sortie;
    sortie.emitLine("yyyy");
    const ListeIndices& dents = etat.dents;
    const ListeIndices& sinus = etat.sinus;
    const ListePoints& p = etat.pointsMarge;
    if (dents.empty() || sinus.empty())
        sortie.emitLine("aucune dent mesurable : liste des dents ou des sinus vide");
    int premierSinus = -1, premiereDent = -1;
    // Scanning backwards leaves the first occurrence of each point, where apicalAngle keeps the
    // last.
    for (int r = static_cast<int>(p.size()) - 1; r >= 0; --r) {
        if (!sinus.empty() && p[r] == p[sinus[0]]) premierSinus = r;
        if (!dents.empty() && p[r] == p[dents[0]]) premiereDent = r;
    }
    // decalage is 1 when the margin meets a sinus before its first tooth. Tooth d then lies
    // between sinuses d - 1 + decalage and d + decalage, the rule the loops here and in
    // measureSymmetry rest on.
    etat.decalage = (!dents.empty() && !sinus.empty() && premierSinus < premiereDent) ? 1 : 0;
    const int decalage = etat.decalage;
    sortie.emitLine("pp");
    // The clone has its own pixels, so the flank strokes do not mark etat.image.
    etat.dessinApical = etat.image.clone();
    auto hauteur = [](const Segment& base, cv::Point sommet) {
        const Segment perp(sommet, base.angle() + PI_SUR_2, 100.0);
        return Segment(sommet, base.toLine().intersection(perp.toLine())).length();
    };
    // The four base series are filled before the apical search, so a bug stop leaves anglesApicaux
    // one entry shorter. A search that merely finds nothing still pushes its default angle, which
    // keeps the series aligned.
    auto dent = [&](cv::Point t, cv::Point s1, cv::Point s2) {
        const Segment base(s1, s2);
        etat.largeursDents.push_back(base.length());
        etat.hauteursDents.push_back(hauteur(base, t));
        etat.rapportsHauteurLargeur.push_back(hauteur(base, t) / base.length());
        etat.anglesDents.push_back(angle3Points(t, s1, s2, sortie));
        const AngleApical a = apicalAngle(t, s1, s2, p, etat.dessinApical, "drawing77.jpg", sortie);
        if (a.bug) {
            sortie.emitLine("bug !");
            return false;
        }
        etat.anglesApicaux.push_back(a.angle);
        return true;
    };
    const int nD = static_cast<int>(dents.size()), nS = static_cast<int>(sinus.size());
    // The first tooth has a sinus before it only when decalage is 1, and it needs a second one
    // after it; the loop below starts at tooth 1.
    if (decalage == 1 && nS >= 2 && !dent(p[dents[0]], p[sinus[0]], p[sinus[1]])) return false;
    for (int i = 0; i + 1 < nD; ++i) {
        sortie.printLine("i=", i);
        if (i < nS - decalage) {
            const Segment base(p[dents[i]], p[dents[i + 1]]);
            etat.largeursSinus.push_back(base.length());
            etat.hauteursSinus.push_back(hauteur(base, p[sinus[i + decalage]]));
            etat.anglesSinus.push_back(angle3Points(p[sinus[i + decalage]], p[dents[i]], p[dents[i + 1]], sortie));
            // Tooth i + 1 is measured only if a sinus follows it. With decalage 0, three teeth and
            // two sinuses, tooth 1 is measured and tooth 2 is not, though both sinuses are.
            if (i < nS - decalage - 1 &&
                !dent(p[dents[i + 1]], p[sinus[i + decalage]], p[sinus[i + decalage + 1]]))
                return false;
        }
    }
    return true;
}

/// The symmetry pass on full-size pictures.
inline void measureSymmetry(revadivo::EtatAnalyse& etat) {
    const int decalage = etat.decalage;
    const int nD = static_cast<int>(etat.dents.size()), nS = static_cast<int>(etat.sinus.size());
    // The bounds select the teeth with a sinus on both sides, the same ones measureTeeth measures.
    for (int d = 1 - decalage; d < nS - decalage && d < nD; ++d)
        for (int passe = 1; passe <= 2; ++passe) {
            const Symetrie r = toothSymmetry(etat.pointsMarge, etat.sinus[d - 1 + decalage], etat.dents[d],
                                             etat.sinus[d + decalage], passe, etat.image.size());
            // Only the tooth of index 1 sends out its halves, once per pass under the same two
            // names.
            if (d == 1) {
                etat.sortie->writePicture("gauche.jpg", r.gauche);
                etat.sortie->writePicture("droite.jpg", r.droite);
                etat.sortie->printLine("enPlusAGauche", r.comptes.enPlusAGauche, "enPlusADroite",
                                       r.comptes.enPlusADroite, "nbGauche+nbDroite",
                                       r.comptes.nbGauche + r.comptes.nbDroite);
            }
            (passe == 1 ? etat.symetriesCentre : etat.symetriesPerpendiculaire).push_back(r.symetrie);
        }
}

}  // namespace literal
