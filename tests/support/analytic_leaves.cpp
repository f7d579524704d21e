#include "analytic_leaves.h"

#include "whole_leaf_shape.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

namespace analytique {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kEchantillons = 120000;  // the blade's base curve, before teeth

double distanceBetween(const cv::Point2d& a, const cv::Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }

/// One tooth laid along the margin: from `debut` over `largeur` mm of arc,
/// its shape as a profile in units of its height (u across it, 0 to 1).
struct Dent {
    double debut = 0.0, largeur = 0.0, hauteur = 0.0;
    double pointe = 0.5;  ///< tip position across it, toward the apex
    bool subAvant = false, subApres = false;
};

// Subsidiary teeth on a flank, in flank units from its sinus (0) to the
// primary tip (1): the tip at q1 lifted by a, the notch back on the flank at q2.
constexpr double kSubQ1 = 0.35, kSubQ2 = 0.6;

/// The profile of a tooth of `profil` at u (0..1), in units of its height,
/// with its subsidiary teeth' lift `a` (in units of its height) on flanks.
double profileAt(Profil profil, const Dent& t, double u, double a) {
    const double f = t.pointe;
    // g maps the tooth so that its tip sits at g = 0.5.
    const double g = u < f ? 0.5 * u / f : 0.5 + 0.5 * (u - f) / (1.0 - f);
    switch (profil) {
        case Profil::scie: return u < f ? u / f : (1.0 - u) / (1.0 - f);
        case Profil::crenele: return std::sqrt(std::max(0.0, std::sin(kPi * g)));
        case Profil::arrondi: return std::pow(std::sin(kPi * g), 2);
        case Profil::crochu: return u < f ? std::pow(u / f, 2.0) : std::pow((1.0 - u) / (1.0 - f), 0.6);
        case Profil::scieDouble: {
            // A flank coordinate q from its sinus (0) to the tip (1), and the
            // flank's polyline in q with a subsidiary tooth on it.
            const bool avant = u < f;
            const double q = avant ? u / f : (1.0 - u) / (1.0 - f);
            if (!(avant ? t.subAvant : t.subApres)) return q;
            if (q < kSubQ1) return q * (kSubQ1 + a) / kSubQ1;
            if (q < kSubQ2) return (kSubQ1 + a) + (q - kSubQ1) * (kSubQ2 - kSubQ1 - a) / (kSubQ2 - kSubQ1);
            return q;
        }
        case Profil::aucun: return 0.0;
    }
    return 0.0;
}

}  // namespace

Feuille makeAnalyticLeaf(const Description& d) {
    std::mt19937 alea(d.graine);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Feuille f;
    f.mmParPixel = 25.4 / d.dpi;
    f.mmParPixelNatif = 25.4 / (d.dpiNatif > 0 ? d.dpiNatif : d.dpi);
    f.lobes = d.lobes;

    // The base curve, positive shoelace sum, starting at the base (bottom,
    // +y) and running so that the apex (-y) is half-way round.
    std::vector<cv::Point2d> base(kEchantillons);
    std::vector<double> rayonLobe;
    for (int i = 0; i < kEchantillons; ++i) {
        const double t = kPi / 2 + 2 * kPi * i / kEchantillons;
        if (d.lobes > 0) {
            const double R = d.demiLongueurMm / (1.0 + d.profondeurLobes);
            const double r = R * (1.0 + d.profondeurLobes * std::cos(d.lobes * (t + kPi / 2)));
            base[i] = {r * std::cos(t), r * std::sin(t)};
        } else {
            const double x = d.demiLargeurMm * std::cos(t) * (1.0 + d.ovale * std::sin(t)) * (1.0 + d.biais * std::cos(t));
            base[i] = {x, d.demiLongueurMm * std::sin(t)};
        }
    }
    std::vector<double> s(kEchantillons + 1, 0.0);
    for (int i = 1; i <= kEchantillons; ++i) s[i] = s[i - 1] + distanceBetween(base[i - 1], base[i % kEchantillons]);
    const double L = s[kEchantillons];
    std::vector<cv::Point2d> normale(kEchantillons);
    for (int i = 0; i < kEchantillons; ++i) {
        const cv::Point2d t = base[(i + 1) % kEchantillons] - base[(i + kEchantillons - 1) % kEchantillons];
        const double n = std::hypot(t.x, t.y);
        normale[i] = {t.y / n, -t.x / n};  // outside, for a positive shoelace sum
    }
    const double sApex = s[kEchantillons / 2];

    // Where teeth may lie: away from the base, the apex and lobe sinuses.
    std::vector<std::pair<double, double>> exclus = {{0.0, d.zoneBase * L},
                                                     {L - d.zoneBase * L, L},
                                                     {sApex - d.zoneApex * L, sApex + d.zoneApex * L}};
    if (d.lobes > 0) {
        for (int k = 0; k < d.lobes; ++k) {
            // Sinuses where cos(lobes (t + pi/2)) = -1, t = pi/2 + 2 pi i / N.
            const double t = (2 * k + 1) * kPi / d.lobes - kPi / 2;
            double frac = (t - kPi / 2) / (2 * kPi);
            frac -= std::floor(frac);
            const double sk = s[static_cast<int>(frac * kEchantillons) % kEchantillons];
            exclus.push_back({sk - 0.03 * L, sk + 0.03 * L});
        }
    }
    std::sort(exclus.begin(), exclus.end());
    std::vector<std::pair<double, double>> libres;
    double curseur = 0.0;
    for (const auto& [a, b] : exclus) {
        if (a > curseur) libres.push_back({curseur, a});
        curseur = std::max(curseur, b);
    }

    std::vector<Dent> dents;
    if (d.profil != Profil::aucun) {
        for (const auto& [a, b] : libres) {
            std::vector<Dent> ici;
            double somme = 0.0;
            for (;;) {
                Dent t;
                t.largeur = d.largeurMm * (1.0 + d.variation * uni(alea));
                t.hauteur = d.hauteurMm * (1.0 + d.variation * uni(alea));
                t.subAvant = d.profil == Profil::scieDouble && (uni(alea) + 1.0) / 2.0 < d.partSub;
                t.subApres = d.profil == Profil::scieDouble && (uni(alea) + 1.0) / 2.0 < d.partSub;
                if (somme + t.largeur > b - a) break;
                t.debut = somme;
                somme += t.largeur;
                ici.push_back(t);
            }
            const double decalage = a + (b - a - somme) / 2.0;
            for (Dent& t : ici) {
                t.debut += decalage;
                // Teeth point toward the apex.
                t.pointe = t.debut + t.largeur / 2 < sApex ? d.pointe : 1.0 - d.pointe;
                dents.push_back(t);
            }
        }
    }
    const double lift = d.profil == Profil::scieDouble ? d.hauteurSubMm : 0.0;

    // The margin: the base curve pushed out along its normal by the teeth,
    // with its fine waviness.
    std::vector<double> phase(3);
    for (double& p : phase) p = kPi * uni(alea);
    std::vector<cv::Point2d> marge(kEchantillons);
    size_t k = 0;
    for (int i = 0; i < kEchantillons; ++i) {
        while (k < dents.size() && dents[k].debut + dents[k].largeur <= s[i]) ++k;
        double h = 0.0;
        if (k < dents.size() && s[i] >= dents[k].debut) {
            const Dent& t = dents[k];
            h = t.hauteur * profileAt(d.profil, t, (s[i] - t.debut) / t.largeur, lift / t.hauteur);
        }
        if (d.rugositeMm > 0) {
            const double onde[3] = {0.7, 1.3, 2.9};
            for (int j = 0; j < 3; ++j) h += d.rugositeMm / 3.0 * std::sin(2 * kPi * s[i] / onde[j] + phase[j]);
        }
        marge[i] = base[i] + h * normale[i];
    }
    const auto pointAt = [&](double sm, double hauteur) {
        const int i = static_cast<int>(std::lower_bound(s.begin(), s.end(), sm) - s.begin()) % kEchantillons;
        return base[i] + hauteur * normale[i];
    };
    double hMin = 1e9;
    std::vector<cv::Point2d> primairesMm, subsMm;
    for (const Dent& t : dents) {
        const double f0 = t.pointe;
        primairesMm.push_back(pointAt(t.debut + f0 * t.largeur, t.hauteur));
        hMin = std::min(hMin, t.hauteur);
        if (d.profil == Profil::scieDouble) {
            const double a = lift / t.hauteur;
            if (t.subAvant) {
                const double u = kSubQ1 * f0;
                subsMm.push_back(pointAt(t.debut + u * t.largeur, t.hauteur * (kSubQ1 + a)));
            }
            if (t.subApres) {
                const double u = 1.0 - kSubQ1 * (1.0 - f0);
                subsMm.push_back(pointAt(t.debut + u * t.largeur, t.hauteur * (kSubQ1 + a)));
            }
        }
    }
    f.hauteurMinPrimaireMm = dents.empty() ? 0.0 : hMin;

    // The scan: blurred by half its true pixel, sampled every frame pixel
    // along the edge, with noise drawn every true pixel.
    const double pasBase = L / kEchantillons;
    const double sigma = 0.5 * f.mmParPixelNatif / pasBase;
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> noyau(2 * r + 1);
    double total = 0.0;
    for (int j = -r; j <= r; ++j) total += noyau[j + r] = std::exp(-0.5 * j * j / (sigma * sigma));
    std::vector<cv::Point2d> floue(kEchantillons);
    for (int i = 0; i < kEchantillons; ++i) {
        cv::Point2d acc(0, 0);
        for (int j = -r; j <= r; ++j) acc += noyau[j + r] * marge[((i + j) % kEchantillons + kEchantillons) % kEchantillons];
        floue[i] = acc / total;
    }
    std::vector<double> sm(kEchantillons + 1, 0.0);
    for (int i = 1; i <= kEchantillons; ++i) sm[i] = sm[i - 1] + distanceBetween(floue[i - 1], floue[i % kEchantillons]);
    const double Lm = sm[kEchantillons];
    const int nNoeuds = static_cast<int>(Lm / f.mmParPixelNatif) + 2;
    std::vector<double> bruit(nNoeuds);
    for (double& b : bruit) b = d.bruitPx * f.mmParPixelNatif * gauss(alea);
    bruit.back() = bruit.front();
    std::vector<cv::Point2d> sommets;  // mm, from the base round
    const int nSommets = static_cast<int>(Lm / f.mmParPixel);
    size_t j = 0;
    for (int v = 0; v < nSommets; ++v) {
        const double cible = v * Lm / nSommets;
        while (j + 1 < sm.size() && sm[j + 1] <= cible) ++j;
        const int i = static_cast<int>(j % kEchantillons);
        const double x = cible / f.mmParPixelNatif * (nNoeuds - 1) / (Lm / f.mmParPixelNatif);
        const int b0 = std::min(static_cast<int>(x), nNoeuds - 2);
        const double e = bruit[b0] + (x - b0) * (bruit[b0 + 1] - bruit[b0]);
        sommets.push_back(floue[i] + e * normale[i]);
    }

    const cv::Point2d origine(d.demiLargeurMm * 2 + d.demiLongueurMm + 15.0, d.demiLongueurMm * 2 + 15.0);
    const auto enPixels = [&](const cv::Point2d& p) { return (p + origine) / f.mmParPixel; };
    for (const cv::Point2d& p : primairesMm) f.sommetsPrimaires.push_back(enPixels(p));
    for (const cv::Point2d& p : subsMm) f.sommetsSubsidiaires.push_back(enPixels(p));

    if (!d.petiole) {
        for (const cv::Point2d& p : sommets) f.contour.push_back(enPixels(p));
        return f;
    }
    // A petiole at the base: the blade from just after the base round to just
    // before it, then out along the petiole and back.
    const double demiPetiole = 0.6, longueurPetiole = 8.0;
    const int marge0 = static_cast<int>(std::ceil(demiPetiole / f.mmParPixel));
    const int debut = marge0, fin = static_cast<int>(sommets.size()) - 1 - marge0;
    for (int v = debut; v <= fin; ++v) f.contour.push_back(enPixels(sommets[v]));
    const cv::Point2d dehors = normale[0];
    const cv::Point2d A = sommets[fin], B = sommets[debut];
    const cv::Point2d A2 = A + longueurPetiole * dehors + 0.2 * (B - A), B2 = B + longueurPetiole * dehors + 0.2 * (A - B);
    const cv::Point2d trajet[4] = {A, A2, B2, B};
    for (int seg = 0; seg < 3; ++seg) {
        const double l = distanceBetween(trajet[seg], trajet[seg + 1]);
        const int pas = std::max(1, static_cast<int>(l / f.mmParPixel));
        for (int q = (seg == 0 ? 1 : 0); q < pas; ++q)
            f.contour.push_back(enPixels(trajet[seg] + (trajet[seg + 1] - trajet[seg]) * (double(q) / pas)));
    }
    f.petiole.debut = 0;
    f.petiole.fin = fin - debut;
    return f;
}

Feuille sampleWholeLeafShape(const std::string& genre, double dpi, unsigned graine) {
    cv::RNG rng(graine);
    const double longueur = rng.uniform(30.0, 110.0);
    const leafgen::FormeFeuille forme = leafgen::drawLeafShape(genre, longueur, rng);
    const double pxParMm = dpi / 25.4;
    const double angle = rng.uniform(0.0, 2 * kPi);
    const bool miroir = rng.uniform(0, 2) == 1;
    const leafgen::ContourExact exact =
        leafgen::placeOutline(leafgen::buildLeafOutline(forme), angle, miroir, pxParMm, {4000, 4000});
    std::mt19937 alea(graine);
    std::normal_distribution<double> bruit(0.0, 0.1);
    Feuille g;
    g.mmParPixel = g.mmParPixelNatif = 1.0 / pxParMm;
    const auto echantillonner = [&](int a, int b) {  // the edges from points a..b-1, every pixel
        double reste = 0.0;
        for (int i = a; i < b; ++i) {
            const cv::Point2d p = exact.points[i], q = exact.points[(i + 1) % exact.points.size()];
            const double l = distanceBetween(p, q);
            for (double t = reste; t < l; t += 1.0)
                g.contour.push_back(p + (q - p) * (t / l) + cv::Point2d(bruit(alea), bruit(alea)));
            reste = std::fmod(reste - l, 1.0);
            if (reste < 0) reste += 1.0;
        }
    };
    const int n = static_cast<int>(exact.points.size());
    const bool avecPetiole = exact.finLimbe < n - 1;
    echantillonner(0, avecPetiole ? exact.finLimbe : n);
    if (avecPetiole) {
        g.petiole.debut = 0;
        g.petiole.fin = static_cast<int>(g.contour.size()) - 1;
        echantillonner(exact.finLimbe, n);
    }
    for (const leafgen::SaillieExacte& d : exact.dents) {
        const cv::Point2d t = exact.points[d.sommet], a = exact.points[d.sinusAvant], b = exact.points[d.sinusApres];
        const cv::Point2d ab = b - a;
        const double hauteurMm = std::abs((t - a).x * ab.y - (t - a).y * ab.x) / std::hypot(ab.x, ab.y) / pxParMm;
        (d.subsidiaire ? g.sommetsSubsidiaires : g.sommetsPrimaires).push_back(t);
        (d.subsidiaire ? g.hauteursSubsidiairesMm : g.hauteursPrimairesMm).push_back(hauteurMm);
    }
    g.lobes = static_cast<int>(exact.lobes.size());
    return g;
}

Appariement matchTips(const std::vector<cv::Point2d>& vrais, const std::vector<cv::Point2d>& trouves,
                      double toleranceMm, double mmParPixel) {
    Appariement a;
    a.vrais = static_cast<int>(vrais.size());
    a.trouves = static_cast<int>(trouves.size());
    std::vector<std::tuple<double, int, int>> paires;
    for (size_t i = 0; i < vrais.size(); ++i)
        for (size_t j = 0; j < trouves.size(); ++j) {
            const double dmm = distanceBetween(vrais[i], trouves[j]) * mmParPixel;
            if (dmm <= toleranceMm) paires.emplace_back(dmm, static_cast<int>(i), static_cast<int>(j));
        }
    std::sort(paires.begin(), paires.end());
    std::vector<char> vPris(vrais.size(), 0), tPris(trouves.size(), 0);
    for (const auto& [dmm, i, j] : paires) {
        if (vPris[i] || tPris[j]) continue;
        vPris[i] = tPris[j] = 1;
        ++a.apparies;
    }
    return a;
}

}  // namespace analytique
