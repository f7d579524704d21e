#include "apical_angle.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

namespace revadivo {

namespace {

constexpr int yLoin = -5000;        // row of the far points of the flank lines
constexpr double longueurTrait = 70.0;  // length of the drawn flank lines

/// Means of every window of `taille` + 1 consecutive points: entry a is the
/// mean of points a to a + taille, coordinates summed as ints and divided
/// with truncation. The windows of the search are exactly these, so they are
/// summed once instead of once per window pair.
std::vector<cv::Point> windowMeans(const ListePoints& flanc, int taille) {
    std::vector<cv::Point> moyennes;
    const int n = static_cast<int>(flanc.size());
    const int compte = taille + 1;
    if (n < compte) return moyennes;
    moyennes.reserve(static_cast<size_t>(n - taille));
    int sx = 0, sy = 0;
    for (int i = 0; i < compte; ++i) {
        sx += flanc[i].x;
        sy += flanc[i].y;
    }
    for (int a = 0;; ++a) {
        moyennes.emplace_back(sx / compte, sy / compte);
        if (a + compte >= n) break;
        sx += flanc[a + compte].x - flanc[a].x;
        sy += flanc[a + compte].y - flanc[a].y;
    }
    return moyennes;
}

bool isHorizontal(const Line& ligne) { return !(std::fabs(radToDeg(ligne.angle())) > 0); }

/// The point of a non-horizontal line at the far row.
cv::Point farPoint(const Line& ligne) { return cv::Point(ligne.xAt(yLoin), yLoin); }

/// End of a drawn flank line: 70 px from the tip along the line's direction,
/// turned towards the sinus on that side.
cv::Point flankEnd(const Line& ligne, cv::Point pointe, cv::Point sinus) {
    const double a = ligne.angle();
    const double sx = (sinus.x - pointe.x) > 0 ? 1.0 : -1.0;
    const double sy = (sinus.y - pointe.y) > 0 ? 1.0 : -1.0;
    return cv::Point(truncateTowardZero((sx * std::fabs(std::cos(a))) * longueurTrait + pointe.x),
                     truncateTowardZero((sy * std::fabs(std::sin(a))) * longueurTrait + pointe.y));
}

/// "nom[x, y]", a piece of a diagnostic line.
std::string describePoint(const char* nom, cv::Point p) {
    std::ostringstream flux;
    flux << nom << "[" << p.x << ", " << p.y << "]";
    return flux.str();
}

}  // namespace

int flankWindowSize(int n) {
    if (n >= 200) return 40;
    if (n >= 100) return 20;
    if (n >= 50) return 10;
    if (n >= 25) return 5;
    return 3;
}

AngleApical getApicalAngle(cv::Point pointe, cv::Point sinusAvant, cv::Point sinusApres,
                           const ListePoints& pointsMarge, cv::Mat dessinApical,
                           const std::string& nomFichier, Sortie& sortie) {
    const AngleApical resultat =
        measureApicalAngle(pointe, sinusAvant, sinusApres, pointsMarge, dessinApical, sortie);
    if (!std::isnan(resultat.angle)) sortie.writePicture(nomFichier, dessinApical);
    return resultat;
}

AngleApical measureApicalAngle(cv::Point pointe, cv::Point sinusAvant, cv::Point sinusApres,
                               const ListePoints& pointsMarge, cv::Mat dessinApical, Sortie& sortie) {
    // Last occurrence of each point: the margin may come back over itself.
    int posAvant = -1, posApres = -1, posPointe = -1;
    for (int i = 0; i < static_cast<int>(pointsMarge.size()); ++i) {
        const cv::Point& p = pointsMarge[i];
        if (p == sinusAvant) posAvant = i;
        if (p == sinusApres) posApres = i;
        if (p == pointe) posPointe = i;
    }
    if (posAvant < 0 || posApres < 0 || posPointe < 0) {
        sortie.emitLine("impossible de déterminer l'angle apical : point absent de la marge !");
        return AngleApical();
    }

    ListePoints contourGauche, contourDroite;
    if (posAvant <= posPointe)
        contourGauche.assign(pointsMarge.begin() + posAvant, pointsMarge.begin() + posPointe + 1);
    if (posPointe <= posApres)
        contourDroite.assign(pointsMarge.begin() + posPointe, pointsMarge.begin() + posApres + 1);
    const int nG = static_cast<int>(contourGauche.size());
    const int nD = static_cast<int>(contourDroite.size());

    const int deltaG = flankWindowSize(nG);
    const int deltaD = flankWindowSize(nD);
    const double deltaPointe = static_cast<double>((deltaG + deltaD) / 2);
    sortie.printLine("deltaG", deltaG, "deltaD", deltaD, "deltaPointe", deltaPointe);

    if (nG < 5 * deltaG || nD < 5 * deltaD) {
        sortie.emitLine("impossible de déterminer l'angle apical 1 !");
        return AngleApical();
    }
    sortie.printLine("contourGauche.size()", nG, "contourDroite.size()", nD);

    // The lines of each flank depend on one window position only, so they
    // (and their far points) are made once; horizontal lines never qualify
    // and get no far point (their x at the far row would divide by zero).
    const std::vector<cv::Point> moyennesG = windowMeans(contourGauche, deltaG);
    const std::vector<cv::Point> moyennesD = windowMeans(contourDroite, deltaD);

    struct Flanc {
        Line ligne;
        bool horizontale;
        cv::Point loin;
    };
    std::vector<Flanc> lignesG, lignesD;
    for (int m = deltaG; m < nG - 2 * deltaG; ++m) {
        Flanc f{Line(moyennesG[m - deltaG], moyennesG[m]), false, aucunPoint()};
        f.horizontale = isHorizontal(f.ligne);
        if (!f.horizontale) f.loin = farPoint(f.ligne);
        lignesG.push_back(f);
    }
    const int jDebut = 2 * deltaD;
    for (int j = jDebut; j < nD - deltaD; ++j) {
        Flanc f{Line(moyennesD[j - deltaD], moyennesD[j]), false, aucunPoint()};
        f.horizontale = isHorizontal(f.ligne);
        if (!f.horizontale) f.loin = farPoint(f.ligne);
        lignesD.push_back(f);
    }

    double best = 0.0;
    bool trouve = false;
    Line ligneGauche, ligneDroite;
    cv::Point sommet = aucunPoint(), loinG = aucunPoint(), loinD = aucunPoint();
    Segment axe;
    for (const Flanc& g : lignesG) {
        for (size_t k = 0; k < lignesD.size(); ++k) {
            const int j = jDebut + static_cast<int>(k);
            if (moyennesD[j].x == 0 || moyennesD[j - deltaD].x == 0) {
                AngleApical arret;
                arret.bug = true;
                return arret;
            }
            const Flanc& d = lignesD[k];
            if (g.horizontale || d.horizontale) continue;
            const cv::Point apex = g.ligne.intersection(d.ligne);
            if (apex == g.loin || apex == d.loin) {
                // The angle is not a number and is never kept; computing it
                // still prints its diagnostic line.
                angle3Points(apex, g.loin, d.loin, sortie);
                continue;
            }
            if (!(distance(apex, pointe) < deltaPointe)) continue;
            const double candidat = std::fabs(angle3Points(apex, g.loin, d.loin, sortie));
            if (candidat > best) {
                best = candidat;
                trouve = true;
                ligneGauche = g.ligne;
                ligneDroite = d.ligne;
                sommet = apex;
                loinG = g.loin;
                loinD = d.loin;
                const int64_t milieu = (static_cast<int64_t>(loinG.x) + loinD.x) / 2;
                axe = Segment(cv::Point(static_cast<int>(milieu), yLoin), sommet);
            }
        }
    }

    if (!trouve) {
        sortie.emitLine("impossible de déterminer l'angle apical 2 !");
        return AngleApical();
    }

    sortie.emitLine(describePoint("Dg", ligneDroite.p1) + describePoint("DD", ligneDroite.p2));
    ligneDroite.print(sortie);
    sortie.emitLine(describePoint("G", loinG) + describePoint("D", loinD));

    cv::Point pointGauche = flankEnd(ligneGauche, pointe, sinusAvant);
    cv::Point pointDroite = flankEnd(ligneDroite, pointe, sinusApres);
    if (radToDeg(angle3Points(sommet, pointGauche, pointDroite, sortie)) < 10.0) {
        pointGauche = sinusAvant;
        pointDroite = sinusApres;
    }

    Segment(pointGauche, sommet).draw(dessinApical, 2);
    Segment(pointDroite, sommet).draw(dessinApical, 2);

    AngleApical resultat;
    resultat.sommet = sommet;
    resultat.pointGauche = pointGauche;
    resultat.pointDroite = pointDroite;
    resultat.axe = axe;
    resultat.angle = best;
    return resultat;
}

}  // namespace revadivo
