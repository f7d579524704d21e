#include "subpixel_outline.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace feuilles {

namespace {

constexpr double niveau = 0.5;          // half way from the background to the leaf
constexpr double rayonOuvertureMm = 0.25;  // what finding the leaves may have trimmed off the mask
/// A pixel this far from the leaf's colour towards the background's is
/// background for sure: no pale vein is that dark.
constexpr float fondCertain = 0.25f;

// The median of each channel of the pixels of `image` under `masque`.
cv::Vec3d medianColour(const cv::Mat& image, const cv::Mat& masque) {
    std::vector<uint8_t> canaux[3];
    for (int y = 0; y < image.rows; ++y) {
        const cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
        const uint8_t* m = masque.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            if (m[x])
                for (int c = 0; c < 3; ++c) canaux[c].push_back(p[x][c]);
    }
    cv::Vec3d mediane(0, 0, 0);
    for (int c = 0; c < 3; ++c) {
        if (canaux[c].empty()) continue;
        auto milieu = canaux[c].begin() + canaux[c].size() / 2;
        std::nth_element(canaux[c].begin(), milieu, canaux[c].end());
        mediane[c] = *milieu;
    }
    return mediane;
}

// The colour direction along which the background around the leaf varies
// strongly, a printed ink's (a grid): a principal axis with a standard
// deviation over 6 levels, four times the next; zero otherwise.
cv::Vec3d inkDirection(const cv::Mat& image, const cv::Mat& masque, const cv::Vec3d& fond) {
    cv::Matx33d covariance = cv::Matx33d::zeros();
    double n = 0.0;
    for (int y = 0; y < image.rows; ++y) {
        const cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
        const uint8_t* m = masque.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            if (m[x]) {
                const cv::Vec3d d = cv::Vec3d(p[x][0], p[x][1], p[x][2]) - fond;
                covariance += d * d.t();
                ++n;
            }
    }
    if (n < 100.0) return cv::Vec3d(0, 0, 0);
    covariance *= 1.0 / n;
    cv::Mat valeurs, vecteurs;
    cv::eigen(cv::Mat(covariance), valeurs, vecteurs);
    const double l1 = valeurs.at<double>(0), l2 = valeurs.at<double>(1);
    if (l1 < 36.0 || l1 < 4.0 * l2) return cv::Vec3d(0, 0, 0);
    cv::Vec3d axe(vecteurs.at<double>(0, 0), vecteurs.at<double>(0, 1), vecteurs.at<double>(0, 2));
    // Towards the ink: the lines are the few pixels far off the paper, on
    // the side the distribution's skew points to.
    double moment3 = 0.0;
    for (int y = 0; y < image.rows; ++y) {
        const cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
        const uint8_t* m = masque.ptr<uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            if (m[x]) {
                const double t = (cv::Vec3d(p[x][0], p[x][1], p[x][2]) - fond).dot(axe);
                moment3 += t * t * t;
            }
    }
    return moment3 < 0.0 ? -axe : axe;
}

cv::Mat disk(int rayon) {
    const int r = std::max(rayon, 1);
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
}

}  // namespace

std::vector<ContourFerme> isoLines(const cv::Mat& valeurs, double seuil, const cv::Point2d& origine, float dehors) {
    CV_Assert(dehors <= seuil);
    CV_Assert(valeurs.type() == CV_32F);
    // Marching squares on a grid padded with one cell of `dehors`, so that
    // every line closes (along the grid's outer edge when it
    // reaches it). Each crossing is an edge between two grid points; within
    // a cell a segment runs from the edge where the cell's clockwise walk
    // leaves the inside to the edge where it comes back in, so that the
    // segments chain into loops, each edge being left by one cell and
    // entered by its neighbour.
    const int largeur = valeurs.cols + 2, hauteur = valeurs.rows + 2;
    cv::Mat g(hauteur, largeur, CV_32F, cv::Scalar(dehors));
    valeurs.copyTo(g(cv::Rect(1, 1, valeurs.cols, valeurs.rows)));
    const auto idHorizontal = [&](int i, int j) { return 2 * (static_cast<int64_t>(j) * largeur + i); };
    const auto idVertical = [&](int i, int j) { return 2 * (static_cast<int64_t>(j) * largeur + i) + 1; };
    struct Passage {
        int64_t suivant;
        cv::Point2d point;
    };
    std::unordered_map<int64_t, Passage> sorties;
    for (int j = 0; j + 1 < hauteur; ++j) {
        const float* haut = g.ptr<float>(j);
        const float* bas = g.ptr<float>(j + 1);
        for (int i = 0; i + 1 < largeur; ++i) {
            const float v[4] = {haut[i], haut[i + 1], bas[i + 1], bas[i]};
            const bool dedans[4] = {v[0] > seuil, v[1] > seuil, v[2] > seuil, v[3] > seuil};
            if (dedans[0] == dedans[1] && dedans[1] == dedans[2] && dedans[2] == dedans[3]) continue;
            const cv::Point2d coin[4] = {{double(i), double(j)}, {double(i + 1), double(j)},
                                         {double(i + 1), double(j + 1)}, {double(i), double(j + 1)}};
            const int64_t id[4] = {idHorizontal(i, j), idVertical(i + 1, j), idHorizontal(i, j + 1), idVertical(i, j)};
            const auto croisement = [&](int k) {
                const int l = (k + 1) % 4;
                const double t = (seuil - v[k]) / (static_cast<double>(v[l]) - v[k]);
                return coin[k] + t * (coin[l] - coin[k]);
            };
            int sortiesCellule[2], entreesCellule[2], ns = 0, ne = 0;
            for (int k = 0; k < 4; ++k) {
                const int l = (k + 1) % 4;
                if (dedans[k] && !dedans[l]) sortiesCellule[ns++] = k;
                if (!dedans[k] && dedans[l]) entreesCellule[ne++] = k;
            }
            if (ns == 1) {
                sorties[id[sortiesCellule[0]]] = {id[entreesCellule[0]], croisement(sortiesCellule[0])};
            } else {
                // A saddle: the mean of the corners says whether the centre
                // joins the two inside corners or the two outside ones.
                const bool centreDedans = (v[0] + v[1] + v[2] + v[3]) / 4.0 > seuil;
                for (int s = 0; s < 2; ++s) {
                    const int k = sortiesCellule[s];
                    const int e = centreDedans ? (k + 1) % 4 : (k + 3) % 4;
                    sorties[id[k]] = {id[e], croisement(k)};
                }
            }
        }
    }
    std::vector<ContourFerme> lignes;
    std::unordered_set<int64_t> vus;
    for (const auto& depart : sorties) {
        if (vus.count(depart.first)) continue;
        ContourFerme ligne;
        int64_t e = depart.first;
        while (!vus.count(e)) {
            vus.insert(e);
            const auto trouve = sorties.find(e);
            if (trouve == sorties.end()) break;
            const cv::Point2d p = trouve->second.point + origine - cv::Point2d(1.0, 1.0);
            if (ligne.empty() || p != ligne.back()) ligne.push_back(p);
            e = trouve->second.suivant;
        }
        while (ligne.size() > 1 && ligne.front() == ligne.back()) ligne.pop_back();
        if (ligne.size() >= 3) lignes.push_back(std::move(ligne));
    }
    return lignes;
}

double shoelaceArea(const ContourFerme& contour) {
    double somme = 0.0;
    for (size_t i = 0, n = contour.size(); i < n; ++i) {
        const cv::Point2d& a = contour[i];
        const cv::Point2d& b = contour[(i + 1) % n];
        somme += a.x * b.y - b.x * a.y;
    }
    return 0.5 * somme;
}

ContourFerme subpixelOutline(const cv::Mat& imageBgr, const FeuilleTrouvee& feuille, double dpi) {
    if (imageBgr.empty() || imageBgr.type() != CV_8UC3 || feuille.masque.empty()) return {};
    const double pixelsParMm = dpi > 0.0 ? dpi / 25.4 : 1200.0 / 25.4;
    // How far the true edge may lie beyond the mask: the opening of finding
    // the leaves rounds sharp tips by up to its radius.
    const int rogne = static_cast<int>(std::ceil(rayonOuvertureMm * pixelsParMm)) + 2;
    const int marge = rogne + 8;
    const cv::Rect scan(0, 0, imageBgr.cols, imageBgr.rows);
    const cv::Rect cadre = cv::Rect(feuille.cadre.x - marge, feuille.cadre.y - marge, feuille.cadre.width + 2 * marge,
                                    feuille.cadre.height + 2 * marge) & scan;
    cv::Mat masque = cv::Mat::zeros(cadre.size(), CV_8U);
    feuille.masque.copyTo(masque(feuille.cadre - cadre.tl()));
    // The outline is the outer one: holes are filled here.
    {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(masque.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
        masque.setTo(0);
        cv::drawContours(masque, contours, -1, cv::Scalar(255), cv::FILLED);
    }
    const cv::Mat image = imageBgr(cadre);
    cv::Mat autour, bord, interieur, coeur;
    cv::dilate(masque, autour, disk(rogne + 6));
    cv::dilate(masque, bord, disk(rogne + 2));
    cv::erode(masque, interieur, disk(2));
    cv::erode(masque, coeur, disk(5));
    const cv::Vec3d fond = medianColour(image, autour & ~bord);
    const cv::Vec3d limbe = medianColour(image, interieur & ~coeur);
    // Each pixel's place between the background's colour (0) and the
    // blade's near its edge (1): for an edge pixel, the share of it the leaf
    // covers, as the scanner mixes them. Projecting the three channels on
    // that one axis averages their noise; no smoothing, which would round
    // tooth tips off (a Gaussian of 0.8 pixel loses 1.7 % more of a toothed
    // outline's length at 300 dpi).
    const cv::Vec3d axe = limbe - fond;
    const double norme2 = std::max(axe.dot(axe), 1e-9);
    // On paper printed with a grid, a pixel showing ink is read as a mix of
    // three colours, paper, leaf and ink, and the leaf's share taken from
    // that (the grid's lines touching the leaf would otherwise draw spurs on
    // the outline). Only there: elsewhere the plain share, since a JPEG
    // scan's blurred chroma makes the three-colour reading less sharp.
    const cv::Vec3d encre = inkDirection(image, autour & ~bord, fond);
    const double ae = axe.dot(encre);
    const double determinant = norme2 - ae * ae;  // of the Gram matrix of axe and the unit ink
    const bool avecEncre = encre.dot(encre) > 0.0 && determinant > 0.05 * norme2;
    constexpr double encreVisible = 25.0;  // levels of ink in a pixel
    cv::Mat part(cadre.size(), CV_32F);
    for (int y = 0; y < cadre.height; ++y) {
        const cv::Vec3b* p = image.ptr<cv::Vec3b>(y);
        float* s = part.ptr<float>(y);
        for (int x = 0; x < cadre.width; ++x) {
            const cv::Vec3d d = cv::Vec3d(p[x][0], p[x][1], p[x][2]) - fond;
            const double b1 = d.dot(axe);
            double share = b1 / norme2;
            if (avecEncre) {
                const double b2 = d.dot(encre);
                const double quantiteEncre = (norme2 * b2 - ae * b1) / determinant;
                if (quantiteEncre > encreVisible) share = (b1 - ae * b2) / determinant;
            }
            s[x] = static_cast<float>(share);
        }
    }
    // What the three-colour reading leaves of the lines (a real grid's
    // lines are not all of one ink) is a thin fringe, opened away on such
    // paper by a disk of 2 pixels (which rounds sharp tooth tips a little:
    // 1.0 % of the length of a disk with 16 sharp teeth at 300 dpi, 0.3 %
    // at 600 dpi).
    if (avecEncre) cv::morphologyEx(part, part, cv::MORPH_OPEN, disk(2));
    // Away from the mask's edge the answer is known: this keeps neighbours,
    // grid lines and pale veins from shaping the outline.
    part.setTo(0.0f, ~bord);
    cv::erode(masque, interieur, disk(3));
    // Closing the mask (for pale veins at the edge) also fills a sinus
    // narrower than the closing, under a hooked tooth or as a slit: there,
    // pixels that are plainly background and open onto the background
    // outside (and their neighbours, the sinus's walls) keep their own
    // share, so that the outline runs into the sinus as the scan shows it. A
    // dark spot inside the blade is not open onto the outside and stays leaf.
    cv::Mat fondVu;
    {
        const cv::Mat clair = part < fondCertain;
        cv::Mat etiquettes;
        const int n = cv::connectedComponents(clair, etiquettes, 8, CV_32S);
        std::vector<uint8_t> ouvert(static_cast<size_t>(n), 0);
        for (int y = 0; y < etiquettes.rows; ++y) {
            const int* e = etiquettes.ptr<int>(y);
            const uint8_t* m = masque.ptr<uint8_t>(y);
            for (int x = 0; x < etiquettes.cols; ++x)
                if (e[x] > 0 && m[x] == 0) ouvert[static_cast<size_t>(e[x])] = 1;
        }
        fondVu = cv::Mat::zeros(part.size(), CV_8U);
        for (int y = 0; y < etiquettes.rows; ++y) {
            const int* e = etiquettes.ptr<int>(y);
            uint8_t* f = fondVu.ptr<uint8_t>(y);
            const uint8_t* i = interieur.ptr<uint8_t>(y);
            for (int x = 0; x < etiquettes.cols; ++x) f[x] = (i[x] && ouvert[static_cast<size_t>(e[x])]) ? 255 : 0;
        }
        cv::dilate(fondVu, fondVu, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    }
    part.setTo(1.0f, interieur & ~fondVu);
    const std::vector<ContourFerme> lignes = isoLines(part, niveau, cv::Point2d(cadre.x, cadre.y), 0.0f);
    ContourFerme contour;
    double plusGrande = 0.0;
    for (const ContourFerme& l : lignes) {
        const double aire = std::abs(shoelaceArea(l));
        if (aire > plusGrande) {
            plusGrande = aire;
            contour = l;
        }
    }
    if (shoelaceArea(contour) < 0.0) std::reverse(contour.begin(), contour.end());
    return contour;
}

}  // namespace feuilles
