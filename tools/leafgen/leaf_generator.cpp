#include "leaf_generator.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace leafgen {

namespace {

const double kDeuxPi = 6.28318530718;

// Colours of a fresh green leaf and of the dark scanner lid, BGR.
const cv::Scalar kCouleurFeuille(40, 160, 60);
const double kNiveauFond = 5.0;

// Margin in "profile" coordinates: x is the picture column, p the distance
// below the margin's mean line (positive away from the leaf). Tilt and wave
// are added only when the curve is placed in the picture, so the teeth keep
// their shape and their apexes are found in this frame.
struct Coin {
    cv::Point2d p;
    int pointe = -1;  ///< index of the primary tooth whose tip this is
    int sinus = -1;   ///< index of the primary sinus this is
};

struct Marge {
    std::vector<cv::Point2d> courbe;  ///< dense margin in picture coordinates, left to right
    std::vector<cv::Point2d> pointes;  ///< exact apexes, picture coordinates
    std::vector<cv::Point2d> sinus;
};

double ligneMoyenne(const ParametresFeuille& par, double phase, double x) {
    return par.niveauMarge * par.hauteur + par.inclinaison * (x - (par.largeur - 1) / 2.0) +
           par.ondulation * std::sin(kDeuxPi * x / par.largeur + phase);
}

// Sawtooth of `nombre` small teeth along the straight flank a -> b, on the
// part of it between fractions u0 and u1, each leaning towards the fraction
// `penche` of its slot and standing `hauteurSous` out of the flank.
void addSecondaryTeeth(std::vector<Coin>& coins, cv::Point2d a, cv::Point2d b, int nombre,
                       double hauteurSous, double u0, double u1, double penche) {
    if (nombre <= 0 || hauteurSous <= 0.0) return;
    const cv::Point2d d = b - a;
    const double longueur = std::hypot(d.x, d.y);
    if (longueur <= 0.0) return;
    const cv::Point2d normale(-d.y / longueur, d.x / longueur);  // away from the leaf
    for (int j = 0; j <= nombre; ++j) {
        const double u = u0 + (u1 - u0) * j / nombre;
        Coin q;
        q.p = a + d * u;
        coins.push_back(q);
        if (j == nombre) break;
        const double us = u + (u1 - u0) / nombre * penche;
        Coin s;
        s.p = a + d * us + normale * hauteurSous;
        coins.push_back(s);
    }
}

cv::Point2d bezier(cv::Point2d a, cv::Point2d c, cv::Point2d b, double t) {
    const double v = 1.0 - t;
    return a * (v * v) + c * (2.0 * t * v) + b * (t * t);
}

// Lays out the teeth, rounds every corner with a quadratic arc and returns
// the dense margin and the exact apexes. Draws from `rng` in a fixed order.
Marge buildMargin(const ParametresFeuille& par, cv::RNG& rng) {
    Marge marge;
    const double phase = rng.uniform(0.0, kDeuxPi);
    const int n = par.nombreDents;
    const double h = par.hauteurDent;
    std::vector<Coin> coins;

    if (h <= 0.0) {
        // Entire margin: the mean line alone, a little beyond both edges.
        for (int i = 0; i < 2; ++i) coins.push_back(Coin{cv::Point2d(i == 0 ? -8.0 : par.largeur + 7.0, 0.0)});
    } else {
        const double f = 0.5 + 0.45 * std::clamp(par.asymetrie, -1.0, 1.0);
        // The left edge crosses the flank between the partial tooth's tip and
        // the first sinus, the right edge the flank between the last sinus
        // and the next tip: partial tips stay outside the picture even once
        // rounded (the rounding moves an apex by at most an eighth of a pitch).
        const double bordGauche = rng.uniform(0.2, 0.8) * (1.0 - f);
        const double bordDroit = rng.uniform(0.2, 0.8) * f;
        const double pas = (par.largeur - 1) / (n + bordGauche + bordDroit);
        std::vector<double> xs(n + 3);  // sinuses -1 .. n+1
        for (int k = 0; k <= n; ++k) xs[k + 1] = pas * (bordGauche + k);
        for (int k = 1; k < n; ++k) xs[k + 1] += pas * rng.uniform(-0.08, 0.08);
        xs[0] = xs[1] - pas;
        xs[n + 2] = xs[n + 1] + pas;
        std::vector<double> ps(n + 3), pt(n + 2);
        for (int k = 0; k < n + 3; ++k) ps[k] = -h / 2.0 + h * rng.uniform(-0.04, 0.04);
        for (int k = 0; k < n + 2; ++k) pt[k] = h / 2.0 + h * rng.uniform(-0.06, 0.06);

        const int sous = par.sousDents;
        for (int k = 0; k < n + 2; ++k) {  // tooth k-1 between sinuses k-1 and k
            Coin s;
            s.p = cv::Point2d(xs[k], ps[k]);
            s.sinus = (k >= 1 && k <= n + 1) ? k - 1 : -1;
            coins.push_back(s);
            Coin t;
            t.p = cv::Point2d(xs[k] + f * (xs[k + 1] - xs[k]), pt[k]);
            t.pointe = (k >= 1 && k <= n) ? k - 1 : -1;
            const cv::Point2d suivant(xs[k + 1], ps[k + 1]);
            // Secondary teeth share out between the flanks by length and sit
            // on their sinus side, away from the tip's rounding.
            const double gauche = cv::norm(t.p - s.p), droite = cv::norm(suivant - t.p);
            const int surGauche = static_cast<int>(std::lround(sous * gauche / (gauche + droite)));
            addSecondaryTeeth(coins, s.p, t.p, surGauche, par.hauteurSousDent, 0.15, 0.7, 0.7);
            coins.push_back(t);
            addSecondaryTeeth(coins, t.p, suivant, sous - surGauche, par.hauteurSousDent, 0.3, 0.85, 0.3);
        }
        Coin fin;
        fin.p = cv::Point2d(xs[n + 2], ps[n + 2]);
        coins.push_back(fin);
    }

    // Each corner is replaced by a quadratic arc from `lambda` of the way
    // along its incoming side to `lambda` of the way along its outgoing one;
    // lambda <= 1/2 keeps neighbouring arcs apart.
    const double lambda = 0.5 * std::clamp(par.arrondi, 0.0, 1.0);
    const double pasEchantillon = 0.5;
    std::vector<cv::Point2d> profil;
    marge.pointes.assign(n > 0 && h > 0.0 ? n : 0, cv::Point2d());
    marge.sinus.assign(n > 0 && h > 0.0 ? n + 1 : 0, cv::Point2d());
    auto ajouterSegment = [&](cv::Point2d a, cv::Point2d b) {
        const int m = std::max(1, static_cast<int>(std::ceil(cv::norm(b - a) / pasEchantillon)));
        for (int i = 1; i <= m; ++i) profil.push_back(a + (b - a) * (static_cast<double>(i) / m));
    };
    auto ajouterArc = [&](cv::Point2d a, cv::Point2d c, cv::Point2d b, double t0, double t1) {
        const double longueur = (cv::norm(c - a) + cv::norm(b - c)) * (t1 - t0);
        const int m = std::max(1, static_cast<int>(std::ceil(longueur / pasEchantillon)));
        for (int i = 1; i <= m; ++i) profil.push_back(bezier(a, c, b, t0 + (t1 - t0) * i / m));
    };
    profil.push_back(coins.front().p);
    for (size_t i = 1; i + 1 < coins.size(); ++i) {
        const cv::Point2d c = coins[i].p;
        const cv::Point2d a = c + (coins[i - 1].p - c) * lambda;
        const cv::Point2d b = c + (coins[i + 1].p - c) * lambda;
        ajouterSegment(profil.back(), a);
        cv::Point2d apex = c;
        if (lambda > 0.0) {
            // The arc's extreme in p, where dp/dt = 0.
            const double denominateur = 2.0 * c.y - a.y - b.y;
            double tApex = denominateur != 0.0 ? (c.y - a.y) / denominateur : 0.5;
            tApex = std::clamp(tApex, 0.0, 1.0);
            apex = bezier(a, c, b, tApex);
            ajouterArc(a, c, b, 0.0, tApex);
            profil.back() = apex;
            ajouterArc(a, c, b, tApex, 1.0);
        } else {
            profil.push_back(c);
        }
        if (coins[i].pointe >= 0) marge.pointes[coins[i].pointe] = apex;
        if (coins[i].sinus >= 0) marge.sinus[coins[i].sinus] = apex;
    }
    ajouterSegment(profil.back(), coins.back().p);

    auto placer = [&](cv::Point2d q) { return cv::Point2d(q.x, ligneMoyenne(par, phase, q.x) + q.y); };
    marge.courbe.reserve(profil.size());
    for (const cv::Point2d& q : profil) marge.courbe.push_back(placer(q));
    for (cv::Point2d& q : marge.pointes) q = placer(q);
    for (cv::Point2d& q : marge.sinus) q = placer(q);
    return marge;
}

std::string checkValues(const ParametresFeuille& p) {
    if (p.largeur < 64 || p.largeur > 10000) return "largeur hors de [64, 10000] : " + std::to_string(p.largeur);
    if (p.hauteur < 64 || p.hauteur > 10000) return "hauteur hors de [64, 10000] : " + std::to_string(p.hauteur);
    if (p.nombreDents < 1 || p.nombreDents > 400 || p.nombreDents * 8 > p.largeur)
        return "nombre de dents hors de [1, min(400, largeur/8)] : " + std::to_string(p.nombreDents);
    auto fini = [](double v) { return std::isfinite(v); };
    if (!fini(p.hauteurDent) || p.hauteurDent < 0.0) return "hauteur de dent négative ou invalide";
    if (!fini(p.asymetrie) || p.asymetrie < -1.0 || p.asymetrie > 1.0) return "asymétrie hors de [-1, 1]";
    if (!fini(p.arrondi) || p.arrondi < 0.0 || p.arrondi > 1.0) return "arrondi hors de [0, 1]";
    if (p.sousDents < 0 || p.sousDents > 20) return "nombre de sous-dents hors de [0, 20]";
    if (!fini(p.hauteurSousDent) || p.hauteurSousDent < 0.0 || p.hauteurSousDent > p.hauteurDent)
        return "hauteur de sous-dent hors de [0, hauteur de dent]";
    if (!fini(p.niveauMarge) || p.niveauMarge <= 0.0 || p.niveauMarge >= 1.0) return "niveau de marge hors de ]0, 1[";
    if (!fini(p.inclinaison) || std::abs(p.inclinaison) > 10.0) return "inclinaison invalide";
    if (!fini(p.ondulation) || std::abs(p.ondulation) > p.hauteur) return "ondulation invalide";
    if (!fini(p.bruit) || p.bruit < 0.0 || p.bruit > 60.0) return "bruit hors de [0, 60]";
    return "";
}

// The analysis needs the leaf on one side only: the margin must cross the
// picture without reaching its top or bottom rows.
std::string checkMarginInside(const ParametresFeuille& p, const Marge& marge) {
    for (const cv::Point2d& q : marge.courbe) {
        if (q.x < 0.0 || q.x > p.largeur - 1.0) continue;
        if (q.y < 4.0 || q.y > p.hauteur - 5.0) return "la marge sort de l'image : baisser les dents, l'inclinaison ou l'ondulation, ou changer le niveau";
    }
    return "";
}

// Independent uniform values in [-1, 1] on a coarse grid; upsampling them
// makes the smooth blotches of the texture.
cv::Mat randomGrid(cv::Size grille, cv::RNG& rng) {
    cv::Mat champ(grille, CV_32F);
    rng.fill(champ, cv::RNG::UNIFORM, -1.0, 1.0);
    return champ;
}

}  // namespace

std::string checkParams(const ParametresFeuille& parametres) {
    const std::string erreur = checkValues(parametres);
    if (!erreur.empty()) return erreur;
    cv::RNG rng(parametres.graine);
    return checkMarginInside(parametres, buildMargin(parametres, rng));
}

FeuilleGeneree generateLeaf(const ParametresFeuille& par) {
    FeuilleGeneree feuille;
    feuille.erreur = checkValues(par);
    if (!feuille.erreur.empty()) return feuille;
    cv::RNG rng(par.graine);
    const Marge marge = buildMargin(par, rng);
    feuille.erreur = checkMarginInside(par, marge);
    if (!feuille.erreur.empty()) return feuille;
    const int W = par.largeur, H = par.hauteur;

    // Coverage of each pixel by the leaf: antialiased fill at 1/16 pixel,
    // then a slight blur for the scanner's optics.
    const int decalage = 4;
    const double echelle = 1 << decalage;
    std::vector<cv::Point> polygone;
    polygone.reserve(marge.courbe.size() + 2);
    for (const cv::Point2d& q : marge.courbe)
        polygone.emplace_back(static_cast<int>(std::lround(q.x * echelle)), static_cast<int>(std::lround(q.y * echelle)));
    const int hautHors = static_cast<int>(-8 * echelle);
    polygone.emplace_back(polygone.back().x, hautHors);
    polygone.emplace_back(polygone.front().x, hautHors);
    cv::Mat couverture = cv::Mat::zeros(H, W, CV_8U);
    cv::fillPoly(couverture, std::vector<std::vector<cv::Point>>{polygone}, cv::Scalar(255), cv::LINE_AA, decalage);
    cv::GaussianBlur(couverture, couverture, cv::Size(5, 5), 0.8);

    // Leaf colour: blotches of two sizes (about 240 and 24 pixels) moving
    // the brightness, and a slow drift of hue.
    const cv::Size grilleFine(W / 24 + 4, H / 24 + 4);
    const cv::Size grilleLarge(W / 240 + 3, H / 240 + 3);
    cv::Mat large, teinte;
    cv::resize(randomGrid(grilleLarge, rng), large, grilleFine, 0, 0, cv::INTER_LINEAR);
    cv::Mat fine = randomGrid(grilleFine, rng);
    cv::resize(randomGrid(grilleLarge, rng), teinte, grilleFine, 0, 0, cv::INTER_LINEAR);
    const cv::Mat clarte = 0.6 * large + 0.4 * fine;
    const double b = par.bruit;
    std::vector<cv::Mat> canaux(3);
    canaux[0] = kCouleurFeuille[0] + b * (0.5 * clarte - 0.3 * teinte);
    canaux[1] = kCouleurFeuille[1] + b * (1.5 * clarte);
    canaux[2] = kCouleurFeuille[2] + b * (0.8 * clarte + 0.6 * teinte);
    cv::Mat couleurPetite, couleurPetite8, couleur;
    cv::merge(canaux, couleurPetite);
    couleurPetite.convertTo(couleurPetite8, CV_8UC3);
    cv::resize(couleurPetite8, couleur, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);

    // Sensor noise: full on the leaf, a third of it on the dark background.
    cv::Mat bruitPixel(H, W, CV_8SC3);
    rng.fill(bruitPixel, cv::RNG::NORMAL, 0.0, 0.5 * b);
    cv::Mat leaf, fond;
    cv::add(couleur, bruitPixel, leaf, cv::noArray(), CV_8U);
    bruitPixel.convertTo(fond, CV_8U, 0.35, kNiveauFond);

    cv::Mat alpha, inverse;
    cv::cvtColor(couverture, alpha, cv::COLOR_GRAY2BGR);
    cv::bitwise_not(alpha, inverse);
    cv::multiply(leaf, alpha, leaf, 1.0 / 255.0);
    cv::multiply(fond, inverse, fond, 1.0 / 255.0);
    cv::add(leaf, fond, feuille.image);

    auto pixel = [](cv::Point2d q) {
        return cv::Point(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)));
    };
    for (const cv::Point2d& q : marge.pointes) feuille.verite.pointes.push_back(pixel(q));
    for (const cv::Point2d& q : marge.sinus) feuille.verite.sinus.push_back(pixel(q));

    if (par.feuilleEnBas) {
        cv::rotate(feuille.image, feuille.image, cv::ROTATE_180);
        for (auto* liste : {&feuille.verite.pointes, &feuille.verite.sinus}) {
            for (cv::Point& q : *liste) q = cv::Point(W - 1 - q.x, H - 1 - q.y);
            std::reverse(liste->begin(), liste->end());
        }
    }
    return feuille;
}

bool writeLeaf(const FeuilleGeneree& feuille, const std::string& cheminJpeg, int qualiteJpeg,
               const std::string& cheminVerite) {
    if (feuille.image.empty()) return false;
    try {
        if (!cv::imwrite(cheminJpeg, feuille.image, {cv::IMWRITE_JPEG_QUALITY, qualiteJpeg})) return false;
    } catch (const cv::Exception&) {
        return false;
    }
    if (cheminVerite.empty()) return true;
    std::ostringstream texte;
    const auto& s = feuille.verite.sinus;
    const auto& t = feuille.verite.pointes;
    for (size_t i = 0; i < std::max(s.size(), t.size()); ++i) {
        if (i < s.size()) texte << "sinus " << s[i].x << ' ' << s[i].y << '\n';
        if (i < t.size()) texte << "tip " << t[i].x << ' ' << t[i].y << '\n';
    }
    std::ofstream sortie(cheminVerite, std::ios::binary);
    sortie << texte.str();
    sortie.close();
    return static_cast<bool>(sortie);
}

}  // namespace leafgen
