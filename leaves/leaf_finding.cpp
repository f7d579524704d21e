#include "leaf_finding.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace feuilles {

namespace {

// The rules' sizes, in millimetres.
constexpr double aireMinimaleMm2 = 20.0;     // below: dust or a fragment
constexpr double longueurMinimaleMm = 5.0;   // below: a speck, however wide
constexpr double rayonInscritMinimalMm = 1.5; // narrower: a strand, a line, a stalk alone
constexpr double partMinimale = 0.02;        // of the largest leaf: a fragment beside it
constexpr double rayonOuvertureMm = 0.25;    // removes grid lines and printed strokes
constexpr double rayonOuvertureEncreMm = 0.6; // removes the lines of a printed grid
constexpr double rayonFermetureMm = 0.15;    // closes the gaps of pale veins at the edge
constexpr double trouMinimalMm2 = 1.0;       // smaller holes are pale spots, not holes
constexpr double chromaMinimale = 12.0;      // a leaf is green or brown, never grey
constexpr double rectangulariteMaximale = 0.93;  // hull over enclosing rectangle: a card, a label, a ruler

cv::Mat disk(int rayon) {
    const int r = std::max(rayon, 1);
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
}

}  // namespace

namespace {

// Every pas-th pixel of every pas-th row, about 250 000 of them, in
// OpenCV's 8-bit CIELAB: enough for the background's statistics without
// converting the whole scan.
cv::Mat sampleLab(const cv::Mat& imageBgr) {
    const int pas = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(imageBgr.total()) / 250000.0)));
    cv::Mat echantillon((imageBgr.rows + pas - 1) / pas, (imageBgr.cols + pas - 1) / pas, CV_8UC3);
    for (int y = 0; y < echantillon.rows; ++y) {
        const cv::Vec3b* ligne = imageBgr.ptr<cv::Vec3b>(y * pas);
        cv::Vec3b* sortie = echantillon.ptr<cv::Vec3b>(y);
        for (int x = 0; x < echantillon.cols; ++x) sortie[x] = ligne[x * pas];
    }
    cv::cvtColor(echantillon, echantillon, cv::COLOR_BGR2Lab);
    return echantillon;
}

// The commonest colour of `lab`: a coarse histogram, then the mean of the
// pixels in its fullest cell. (The scan's border is not trusted: a
// photographed sheet has a dark surround.)
cv::Vec3f estimateBackground(const cv::Mat& lab) {
    std::vector<int> compte(16 * 16 * 16, 0);
    const auto cellule = [](const cv::Vec3b& p) { return (p[0] >> 4) * 256 + (p[1] >> 4) * 16 + (p[2] >> 4); };
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3b* ligne = lab.ptr<cv::Vec3b>(y);
        for (int x = 0; x < lab.cols; ++x) ++compte[cellule(ligne[x])];
    }
    const int mode = static_cast<int>(std::max_element(compte.begin(), compte.end()) - compte.begin());
    cv::Vec3d somme(0, 0, 0);
    double n = 0;
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3b* ligne = lab.ptr<cv::Vec3b>(y);
        for (int x = 0; x < lab.cols; ++x)
            if (cellule(ligne[x]) == mode) {
                somme += cv::Vec3d(ligne[x][0], ligne[x][1], ligne[x][2]);
                ++n;
            }
    }
    return cv::Vec3f(static_cast<float>(somme[0] / n), static_cast<float>(somme[1] / n),
                     static_cast<float>(somme[2] / n));
}

}  // namespace

namespace {

// A point of OpenCV's 8-bit CIELAB with L brought to 0-100.
cv::Vec3d labPoint(const cv::Vec3b& p) { return cv::Vec3d(p[0] * (100.0 / 255.0), p[1], p[2]); }

}  // namespace

FondDuScan describeBackground(const cv::Mat& imageBgr) {
    FondDuScan fond;
    const cv::Mat lab = sampleLab(imageBgr);
    const cv::Vec3f mode = estimateBackground(lab);
    fond.couleur = cv::Vec3d(mode[0] * (100.0 / 255.0), mode[1], mode[2]);
    // The paper's own ink (a printed grid) varies the background along one
    // colour direction: the principal axis of the pixels near the
    // background colour, when it dominates the others.
    std::vector<cv::Vec3d> proches;
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3b* ligne = lab.ptr<cv::Vec3b>(y);
        for (int x = 0; x < lab.cols; ++x) {
            const cv::Vec3d d = labPoint(ligne[x]) - fond.couleur;
            if (cv::norm(d) < 25.0) proches.push_back(d);
        }
    }
    if (proches.size() < 100) return fond;
    cv::Matx33d covariance = cv::Matx33d::zeros();
    for (const cv::Vec3d& d : proches) covariance += d * d.t();
    covariance *= 1.0 / static_cast<double>(proches.size());
    cv::Mat valeurs, vecteurs;
    cv::eigen(cv::Mat(covariance), valeurs, vecteurs);
    const double l1 = valeurs.at<double>(0), l2 = valeurs.at<double>(1);
    cv::Vec3d axe(vecteurs.at<double>(0, 0), vecteurs.at<double>(0, 1), vecteurs.at<double>(0, 2));
    // Only a coloured ink: a grey axis is the light's falloff or shadows,
    // along which a dark leaf differs too.
    const double chromaAxe = std::hypot(axe[1], axe[2]);
    if (l1 < 16.0 || l1 < 4.0 * std::max(l2, 0.25) || chromaAxe < 0.3) return fond;
    // Oriented towards the ink: the side where the pixels reach farthest.
    std::vector<double> projections;
    for (const cv::Vec3d& d : proches) projections.push_back(d.dot(axe));
    std::sort(projections.begin(), projections.end());
    const double bas = projections[projections.size() / 200];
    const double haut = projections[projections.size() - 1 - projections.size() / 200];
    if (-bas > haut) axe = -axe;
    fond.encre = axe;
    fond.etendueEncre = 2.0 * std::max(-bas, haut);
    return fond;
}

cv::Mat contrastToBackground(const cv::Mat& imageBgr, const FondDuScan& fond) {
    // Distance to the background in CIELAB, or to the segment from it to
    // its ink when it has one; rounded to 8 bits, the scan converted a band
    // of rows at a time, to keep a large scan small.
    cv::Mat contraste(imageBgr.size(), CV_8U);
    const bool encre = fond.etendueEncre > 0.0;
    constexpr int bande = 128;
    cv::Mat lab;
    for (int y0 = 0; y0 < imageBgr.rows; y0 += bande) {
        const int h = std::min(bande, imageBgr.rows - y0);
        cv::cvtColor(imageBgr.rowRange(y0, y0 + h), lab, cv::COLOR_BGR2Lab);
        for (int y = 0; y < h; ++y) {
            const cv::Vec3b* ligne = lab.ptr<cv::Vec3b>(y);
            uint8_t* sortie = contraste.ptr<uint8_t>(y0 + y);
            for (int x = 0; x < lab.cols; ++x) {
                cv::Vec3d d = labPoint(ligne[x]) - fond.couleur;
                if (encre) d -= std::clamp(d.dot(fond.encre), 0.0, fond.etendueEncre) * fond.encre;
                sortie[x] = cv::saturate_cast<uint8_t>(std::sqrt(d.dot(d)));
            }
        }
    }
    return contraste;
}

double contrastThreshold(const cv::Mat& contraste) {
    // Otsu's threshold over the contrast, kept between the paper's own
    // texture (a grid, JPEG noise) and a pale leaf.
    cv::Mat bidon;
    const double otsu = cv::threshold(contraste, bidon, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    return std::clamp(otsu, 20.0, 45.0);
}

namespace {

// The pixels contrasting with the background.
cv::Mat contrastingPixels(const cv::Mat& imageBgr, const FondDuScan& fond) {
    cv::Mat objets;
    cv::Mat contraste = contrastToBackground(imageBgr, fond);
    // The scanner's noise would fray pale edges.
    cv::medianBlur(contraste, contraste, 3);
    cv::threshold(contraste, objets, contrastThreshold(contraste), 255, cv::THRESH_BINARY);
    return objets;
}

// The pixels contrasting with the background, opened by a disk of `rayon`.
cv::Mat contrastingObjects(const cv::Mat& imageBgr, const FondDuScan& fond, int rayon) {
    cv::Mat objets = contrastingPixels(imageBgr, fond);
    cv::morphologyEx(objets, objets, cv::MORPH_OPEN, disk(rayon));
    return objets;
}

// The opening that keeps printed strokes off the leaves also takes away a
// leaf's own parts thinner than its disk: a drip tip, a slender petiole, a
// long narrow tooth. Each piece of `contrastes` outside every object that
// touches exactly one object, and neither another object nor the scan's
// edge, ends free on that object, as a tip or a stalk does; it is given back
// to it (labels, area, box and centroid). A stroke, a grid line or a thread
// reaching from a leaf to anything else stays away. Pieces are read one at
// a time in their own boxes: the scan holds few of them near an object.
// `contrastes` is used up.
void restoreFreeEnds(cv::Mat& etiquettes, cv::Mat& stats, cv::Mat& centres, cv::Mat& contrastes) {
    // What the objects left of the contrasting pixels, in place.
    for (int y = 0; y < contrastes.rows; ++y) {
        uint8_t* c = contrastes.ptr<uint8_t>(y);
        const int* e = etiquettes.ptr<int>(y);
        for (int x = 0; x < contrastes.cols; ++x) c[x] = (c[x] && !e[x]) ? 255 : 0;
    }
    std::vector<std::vector<cv::Point>> pieces;
    cv::findContours(contrastes, pieces, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    std::vector<cv::Rect> boites;
    for (int i = 1; i < stats.rows; ++i)
        boites.emplace_back(stats.at<int>(i, cv::CC_STAT_LEFT) - 1, stats.at<int>(i, cv::CC_STAT_TOP) - 1,
                            stats.at<int>(i, cv::CC_STAT_WIDTH) + 2, stats.at<int>(i, cv::CC_STAT_HEIGHT) + 2);
    const cv::Rect scan(1, 1, etiquettes.cols - 2, etiquettes.rows - 2);
    const cv::Mat croix = cv::getStructuringElement(cv::MORPH_RECT, {3, 3});
    for (const std::vector<cv::Point>& contour : pieces) {
        const cv::Rect r = cv::boundingRect(contour);
        if ((r & scan) != r) continue;  // on the scan's edge
        if (std::none_of(boites.begin(), boites.end(), [&](const cv::Rect& b) { return (b & r).area() > 0; }))
            continue;
        const cv::Rect autour(r.x - 1, r.y - 1, r.width + 2, r.height + 2);
        cv::Mat piece = cv::Mat::zeros(autour.size(), CV_8U);
        cv::drawContours(piece, std::vector<std::vector<cv::Point>>{contour}, 0, cv::Scalar(255), cv::FILLED,
                         cv::LINE_8, cv::noArray(), INT_MAX, -autour.tl());
        piece &= contrastes(autour);
        cv::Mat bord;
        cv::dilate(piece, bord, croix);
        bord &= ~piece;
        int objet = 0;
        bool plusieurs = false;
        for (int y = 0; y < bord.rows && !plusieurs; ++y) {
            const uint8_t* b = bord.ptr<uint8_t>(y);
            const int* e = etiquettes.ptr<int>(autour.y + y) + autour.x;
            for (int x = 0; x < bord.cols; ++x) {
                if (!b[x] || e[x] == 0 || e[x] == objet) continue;
                if (objet != 0) {
                    plusieurs = true;
                    break;
                }
                objet = e[x];
            }
        }
        if (objet == 0 || plusieurs) continue;
        double sx = 0.0, sy = 0.0;
        int compte = 0;
        for (int y = 0; y < piece.rows; ++y) {
            const uint8_t* p = piece.ptr<uint8_t>(y);
            int* e = etiquettes.ptr<int>(autour.y + y) + autour.x;
            uint8_t* c = contrastes.ptr<uint8_t>(autour.y + y) + autour.x;
            for (int x = 0; x < piece.cols; ++x)
                if (p[x]) {
                    e[x] = objet;
                    c[x] = 0;
                    sx += autour.x + x;
                    sy += autour.y + y;
                    ++compte;
                }
        }
        if (compte == 0) continue;
        int* st = stats.ptr<int>(objet);
        const double aire = st[cv::CC_STAT_AREA];
        double* c = centres.ptr<double>(objet);
        c[0] = (c[0] * aire + sx) / (aire + compte);
        c[1] = (c[1] * aire + sy) / (aire + compte);
        const cv::Rect boite = cv::Rect(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH],
                                        st[cv::CC_STAT_HEIGHT]) | (r & autour);
        st[cv::CC_STAT_AREA] += compte;
        st[cv::CC_STAT_LEFT] = boite.x;
        st[cv::CC_STAT_TOP] = boite.y;
        st[cv::CC_STAT_WIDTH] = boite.width;
        st[cv::CC_STAT_HEIGHT] = boite.height;
        boites[static_cast<size_t>(objet - 1)] = cv::Rect(boite.x - 1, boite.y - 1, boite.width + 2, boite.height + 2);
    }
}

struct Objet {
    cv::Rect cadre;
    cv::Mat masque;
    std::vector<cv::Point> contour;
    cv::Point2d centroide;
    double aire = 0.0;
};

// A point well inside the mask, the top of its distance transform, and the
// radius of the greatest disk inscribed there.
cv::Point2d innerPoint(const cv::Mat& masque, const cv::Rect& cadre, double& rayon) {
    cv::Mat distance;
    cv::distanceTransform(masque, distance, cv::DIST_L2, 5);
    cv::Point sommet;
    cv::minMaxLoc(distance, nullptr, &rayon, nullptr, &sommet);
    return cv::Point2d(sommet.x + cadre.x, sommet.y + cadre.y);
}

// Several leaves touching make one object with two or more broad cores
// joined by a neck: the parts of the object deeper than half its greatest
// inscribed radius that each hold an inscribed disk of at least 3/4 of that
// radius. One leaf, toothed or lobed, has one such core; its petiole and
// lobes are narrower.
bool looksLikeSeveralLeaves(const cv::Mat& masque) {
    cv::Mat distance;
    cv::distanceTransform(masque, distance, cv::DIST_L2, 5);
    double rayonMax = 0.0;
    cv::minMaxLoc(distance, nullptr, &rayonMax);
    if (rayonMax < 2.0) return false;
    cv::Mat coeurs = distance > 0.5 * rayonMax;
    cv::Mat etiquettes;
    const int n = cv::connectedComponents(coeurs, etiquettes, 8, CV_32S);
    std::vector<float> profondeur(n, 0.0f);
    for (int y = 0; y < distance.rows; ++y) {
        const int* e = etiquettes.ptr<int>(y);
        const float* d = distance.ptr<float>(y);
        for (int x = 0; x < distance.cols; ++x)
            if (e[x] > 0) profondeur[e[x]] = std::max(profondeur[e[x]], d[x]);
    }
    int larges = 0;
    for (int i = 1; i < n; ++i)
        if (profondeur[i] >= 0.75 * rayonMax) ++larges;
    return larges >= 2;
}

// A card, a label or a ruler: its convex hull fills its smallest enclosing
// rectangle (an ellipse fills pi/4 of it, an oblong leaf under 0.9), whatever
// its ticks, print or a ragged pale edge take out of its own area.
bool looksLikeRectangle(const std::vector<cv::Point>& contour) {
    const cv::RotatedRect rectangle = cv::minAreaRect(contour);
    const double aireRectangle = static_cast<double>(rectangle.size.area());
    if (aireRectangle <= 0.0) return false;
    std::vector<cv::Point> enveloppe;
    cv::convexHull(contour, enveloppe);
    return cv::contourArea(enveloppe) / aireRectangle > rectangulariteMaximale;
}

// The mean chroma of the object's pixels (CIELAB, a and b about 128 in
// OpenCV's 8-bit form).
double meanChroma(const cv::Mat& imageBgr, const cv::Mat& masque, const cv::Rect& cadre) {
    cv::Mat lab;
    cv::cvtColor(imageBgr(cadre), lab, cv::COLOR_BGR2Lab);
    double somme = 0.0;
    double n = 0.0;
    for (int y = 0; y < cadre.height; ++y) {
        const uint8_t* m = masque.ptr<uint8_t>(y);
        const cv::Vec3b* p = lab.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cadre.width; ++x) {
            if (!m[x]) continue;
            const double a = p[x][1] - 128.0;
            const double b = p[x][2] - 128.0;
            somme += std::sqrt(a * a + b * b);
            ++n;
        }
    }
    return n > 0 ? somme / n : 0.0;
}

// Fills the holes of `masque` smaller than `aireMax` pixels.
void fillSmallHoles(cv::Mat& masque, double aireMax) {
    cv::Mat fond;
    cv::bitwise_not(masque, fond);
    cv::Mat etiquettes, stats, centres;
    const int n = cv::connectedComponentsWithStats(fond, etiquettes, stats, centres, 4, CV_32S);
    for (int i = 1; i < n; ++i) {
        const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const bool auBord = x == 0 || y == 0 || x + w == masque.cols || y + h == masque.rows;
        if (auBord || stats.at<int>(i, cv::CC_STAT_AREA) >= aireMax) continue;
        masque.setTo(255, etiquettes == i);
    }
}

}  // namespace

void numberInRows(std::vector<FeuilleTrouvee>& feuilles) {
    if (feuilles.empty()) return;
    std::vector<double> hauteurs;
    for (const FeuilleTrouvee& f : feuilles) hauteurs.push_back(f.cadre.height);
    std::nth_element(hauteurs.begin(), hauteurs.begin() + hauteurs.size() / 2, hauteurs.end());
    const double demiHauteur = 0.5 * hauteurs[hauteurs.size() / 2];
    std::stable_sort(feuilles.begin(), feuilles.end(), [](const FeuilleTrouvee& a, const FeuilleTrouvee& b) {
        return a.centroide.y < b.centroide.y;
    });
    // A new row starts at a centroid lower than the row's first by more
    // than half the median leaf height; within a row, left to right.
    std::vector<int> rang(feuilles.size(), 0);
    double debutRang = feuilles[0].centroide.y;
    for (size_t i = 1; i < feuilles.size(); ++i) {
        rang[i] = rang[i - 1];
        if (feuilles[i].centroide.y - debutRang > demiHauteur) {
            ++rang[i];
            debutRang = feuilles[i].centroide.y;
        }
    }
    std::vector<size_t> ordre(feuilles.size());
    std::iota(ordre.begin(), ordre.end(), 0);
    std::stable_sort(ordre.begin(), ordre.end(), [&](size_t a, size_t b) {
        if (rang[a] != rang[b]) return rang[a] < rang[b];
        return feuilles[a].centroide.x < feuilles[b].centroide.x;
    });
    std::vector<FeuilleTrouvee> triees;
    triees.reserve(feuilles.size());
    for (size_t i : ordre) triees.push_back(std::move(feuilles[i]));
    feuilles = std::move(triees);
    for (size_t i = 0; i < feuilles.size(); ++i) feuilles[i].numero = static_cast<int>(i) + 1;
}

FeuillesDuScan findLeaves(const cv::Mat& imageBgr, double dpi) {
    FeuillesDuScan resultat;
    if (imageBgr.empty() || imageBgr.type() != CV_8UC3 || !(dpi > 0.0)) return resultat;
    const double pixelsParMm = dpi / 25.4;
    const double mm2 = pixelsParMm * pixelsParMm;

    const FondDuScan fond = describeBackground(imageBgr);
    const int rayonOuverture = static_cast<int>(std::lround(rayonOuvertureMm * pixelsParMm));
    // The pixels contrasting with the paper and its ink, opened so that a
    // pen stroke or thread touching a leaf does not join it; the ink's lines
    // drop out of them, and of what the free ends are given back from.
    cv::Mat contrastes = contrastingPixels(imageBgr, fond), objets;
    cv::morphologyEx(contrastes, objets, cv::MORPH_OPEN, disk(rayonOuverture));
    if (fond.etendueEncre > 0.0) {
        FondDuScan papierSeul = fond;
        papierSeul.etendueEncre = 0.0;
        cv::Mat colores = contrastingObjects(imageBgr, papierSeul, rayonOuverture);
        // A leaf's parts coloured like the paper's ink (a reddish petiole on
        // a red grid) are kept where they are broad; the ink's lines are not.
        cv::morphologyEx(colores, colores, cv::MORPH_OPEN,
                         disk(static_cast<int>(std::lround(rayonOuvertureEncreMm * pixelsParMm))));
        objets |= colores;
    }
    cv::morphologyEx(objets, objets, cv::MORPH_CLOSE, disk(static_cast<int>(std::lround(rayonFermetureMm * pixelsParMm))));

    cv::Mat etiquettes, stats, centres;
    const int n = cv::connectedComponentsWithStats(objets, etiquettes, stats, centres, 8, CV_32S);
    objets.release();
    // The opening's thin losses that end free are given back, on plain and
    // on printed paper alike: a cream label or ruler is enough to give the
    // paper an ink axis, and a drip tip is not to be lost for it. What is
    // left of a printed grid's lines runs on to the scan's edges and to
    // every leaf, and never ends free.
    restoreFreeEnds(etiquettes, stats, centres, contrastes);
    contrastes.release();
    const cv::Rect scan(0, 0, imageBgr.cols, imageBgr.rows);
    std::vector<FeuilleTrouvee> feuilles;
    std::vector<double> aires;
    for (int i = 1; i < n; ++i) {
        const double aire = stats.at<int>(i, cv::CC_STAT_AREA);
        const cv::Rect cadre(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                             stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        if (aire < aireMinimaleMm2 * mm2 || std::max(cadre.width, cadre.height) < longueurMinimaleMm * pixelsParMm) {
            ++resultat.objetsEcartes;
            continue;
        }
        FeuilleTrouvee f;
        f.cadre = cadre;
        f.masque = etiquettes(cadre) == i;
        fillSmallHoles(f.masque, trouMinimalMm2 * mm2);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(f.masque.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE, cadre.tl());
        if (contours.empty()) continue;
        f.contour = *std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
            return a.size() < b.size();
        });
        if (looksLikeRectangle(f.contour) || meanChroma(imageBgr, f.masque, cadre) < chromaMinimale) {
            ++resultat.objetsEcartes;
            continue;
        }
        double rayon = 0.0;
        f.pointInterieur = innerPoint(f.masque, cadre, rayon);
        if (rayon < rayonInscritMinimalMm * pixelsParMm) {
            ++resultat.objetsEcartes;
            continue;
        }
        f.centroide = cv::Point2d(centres.at<double>(i, 0), centres.at<double>(i, 1));
        f.coupeeParLeBord = cadre.x == 0 || cadre.y == 0 || cadre.br().x == scan.width || cadre.br().y == scan.height;
        f.touchante = looksLikeSeveralLeaves(f.masque);
        aires.push_back(aire);
        feuilles.push_back(std::move(f));
    }
    // Fragments: pieces far smaller than the largest leaf beside them.
    const double plusGrande = aires.empty() ? 0.0 : *std::max_element(aires.begin(), aires.end());
    std::vector<FeuilleTrouvee> gardees;
    for (size_t k = 0; k < feuilles.size(); ++k) {
        if (aires[k] < partMinimale * plusGrande)
            ++resultat.objetsEcartes;
        else
            gardees.push_back(std::move(feuilles[k]));
    }
    feuilles = std::move(gardees);
    numberInRows(feuilles);
    resultat.feuilles = std::move(feuilles);
    return resultat;
}

}  // namespace feuilles
