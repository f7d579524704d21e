#include "whole_leaf_shape.h"

#include "lobe_limit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace leafgen {

namespace {

const double kPi = 3.14159265358979323846;

double uniform(cv::RNG& rng, double a, double b) { return rng.uniform(a, b); }

// ---------------------------------------------------------------------------
// The blade without teeth: two sides, each a dense polyline from the base
// (t = 0) to the apex (t = 1), parametrised by its arc length.

struct Cote {
    std::vector<cv::Point2d> p;  ///< dense points, base to apex
    std::vector<cv::Point2d> n;  ///< unit normal away from the blade at each point
    std::vector<double> s;       ///< arc length at each point
    std::vector<double> t;       ///< the profile's parameter at each point
    double longueur() const { return s.back(); }

    /// Index of the segment holding arc length `a`, and the fraction along it.
    void locate(double a, size_t& i, double& f) const {
        a = std::clamp(a, 0.0, s.back());
        i = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), a) - s.begin());
        i = std::clamp<size_t>(i, 1, s.size() - 1) - 1;
        const double d = s[i + 1] - s[i];
        f = d > 0.0 ? (a - s[i]) / d : 0.0;
    }
    cv::Point2d point(double a) const {
        size_t i;
        double f;
        locate(a, i, f);
        return p[i] + (p[i + 1] - p[i]) * f;
    }
    cv::Point2d normal(double a) const {
        size_t i;
        double f;
        locate(a, i, f);
        const cv::Point2d v = n[i] * (1.0 - f) + n[i + 1] * f;
        const double l = std::hypot(v.x, v.y);
        return l > 0.0 ? v / l : v;
    }
    double arcAt(double tCherche) const {
        const size_t i = static_cast<size_t>(std::lower_bound(t.begin(), t.end(), tCherche) - t.begin());
        if (i == 0) return 0.0;
        if (i >= t.size()) return s.back();
        const double f = (tCherche - t[i - 1]) / (t[i] - t[i - 1]);
        return s[i - 1] + f * (s[i] - s[i - 1]);
    }
};

struct Profil {
    const FormeFeuille& f;
    double k = 1.0;                 ///< normalises the width to 1 at its widest
    std::vector<double> sinusLobes; ///< t of each lobe sinus
    double sigmaLobe = 0.0;

    explicit Profil(const FormeFeuille& forme) : f(forme) {
        const double a = f.exposantBase, b = f.exposantApex;
        const double tMax = a / (a + b);
        k = 1.0 / (std::pow(tMax, a) * std::pow(1.0 - tMax, b));
        if (f.lobesParCote > 0) {
            const double t0 = 0.2, t1 = 0.85;
            const double pas = (t1 - t0) / f.lobesParCote;
            for (int i = 0; i <= f.lobesParCote; ++i) sinusLobes.push_back(t0 + pas * i);
            sigmaLobe = 0.22 * pas;
        }
    }
    /// Half-width of the blade at t, before the side's asymmetry.
    double demiLargeur(double t) const {
        if (t <= 0.0 || t >= 1.0) return 0.0;
        double w = 0.5 * f.largeurMm * k * std::pow(t, f.exposantBase) * std::pow(1.0 - t, f.exposantApex);
        double m = 1.0;
        for (double ts : sinusLobes) {
            const double u = (t - ts) / sigmaLobe;
            m -= f.profondeurLobes * std::exp(-u * u);
        }
        return w * std::max(m, 0.05);
    }
    double milieu(double t) const { return f.courbure * f.longueurMm * 4.0 * t * (1.0 - t); }
};

Cote buildSide(const Profil& profil, bool dessus) {
    const FormeFeuille& f = profil.f;
    const double signe = dessus ? 1.0 : -1.0;
    const double facteur = dessus ? 1.0 + f.asymetrieLimbe : 1.0 - f.asymetrieLimbe;
    // Cosine spacing of t puts samples where a round end turns fast; the
    // count keeps every step far below the outline's own step.
    const int m = 60000;
    Cote c;
    c.p.reserve(m + 1);
    for (int i = 0; i <= m; ++i) {
        const double t = 0.5 * (1.0 - std::cos(kPi * i / m));
        c.t.push_back(t);
        c.p.emplace_back(f.longueurMm * t, profil.milieu(t) + signe * facteur * profil.demiLargeur(t));
    }
    c.s.assign(c.p.size(), 0.0);
    for (size_t i = 1; i < c.p.size(); ++i) c.s[i] = c.s[i - 1] + cv::norm(c.p[i] - c.p[i - 1]);
    c.n.resize(c.p.size());
    for (size_t i = 0; i < c.p.size(); ++i) {
        const cv::Point2d d = c.p[std::min(i + 1, c.p.size() - 1)] - c.p[i == 0 ? 0 : i - 1];
        const double l = std::hypot(d.x, d.y);
        const cv::Point2d u = l > 0.0 ? d / l : cv::Point2d(1.0, 0.0);
        // Walking base to apex, the outside is on the left of the upper side
        // and on the right of the lower one.
        c.n[i] = dessus ? cv::Point2d(-u.y, u.x) : cv::Point2d(u.y, -u.x);
    }
    return c;
}

// ---------------------------------------------------------------------------
// Teeth along a side, in the side's own frame: a = arc length along the
// toothless side, b = distance out of it along its normal.

enum class Role { rien, sinus, pointe, sousSinus, sousPointe };

struct Coin {
    cv::Point2d q;
    double lambda = 0.0;  ///< rounding: the arc starts and ends this fraction of the way along the two sides
    Role role = Role::rien;
    int dent = -1;        ///< tooth (for tips) or the tooth after it (for sinuses), in the side's list
    int premier = -1, dernier = -1;  ///< dense indices of its arc, once sampled
};

struct DentCote {
    int sinusAvant, pointe, sinusApres;  ///< corner indices
    bool subsidiaire;
    int primaire;  ///< index in the side's list
};

// Small teeth on the straight flank from corner a to corner b, between
// fractions u0 and u1, each leaning towards fraction `penche` of its slot.
void addSubsidiaryTeeth(std::vector<Coin>& coins, std::vector<DentCote>& dents, int primaire, cv::Point2d a,
                        cv::Point2d b, int nombre, double hauteur, double u0, double u1, double penche,
                        double lambdaPointe, double lambdaSinus) {
    if (nombre <= 0 || hauteur <= 0.0) return;
    const cv::Point2d d = b - a;
    const double l = std::hypot(d.x, d.y);
    if (l <= 0.0) return;
    const cv::Point2d dehors(-d.y / l, d.x / l);
    for (int j = 0; j <= nombre; ++j) {
        const double u = u0 + (u1 - u0) * j / nombre;
        Coin s;
        s.q = a + d * u;
        s.role = Role::sousSinus;
        s.lambda = lambdaSinus;
        coins.push_back(s);
        if (j == nombre) break;
        Coin p;
        p.q = a + d * (u + (u1 - u0) / nombre * penche) + dehors * hauteur;
        p.role = Role::sousPointe;
        p.lambda = lambdaPointe;
        const int indice = static_cast<int>(coins.size());
        coins.push_back(p);
        dents.push_back({indice - 1, indice, indice + 1, true, primaire});
    }
}

cv::Point2d quadratic(cv::Point2d a, cv::Point2d c, cv::Point2d b, double t) {
    const double v = 1.0 - t;
    return a * (v * v) + c * (2.0 * t * v) + b * (t * t);
}

// A smooth random function of a: values on a grid `pas` apart, joined by
// Catmull-Rom cubics.
struct Bruit {
    std::vector<double> valeurs;
    double pas = 1.0;
    double operator()(double a) const {
        if (valeurs.size() < 4) return 0.0;
        const double x = a / pas;
        const int i = std::clamp(static_cast<int>(std::floor(x)), 1, static_cast<int>(valeurs.size()) - 3);
        const double u = x - i;
        const double p0 = valeurs[i - 1], p1 = valeurs[i], p2 = valeurs[i + 1], p3 = valeurs[i + 2];
        return 0.5 * ((2.0 * p1) + (-p0 + p2) * u + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * u * u +
                      (-p0 + 3.0 * p1 - 3.0 * p2 + p3) * u * u * u);
    }
};

struct CoteDentele {
    std::vector<cv::Point2d> points;  ///< dense outline of the side, base to apex, from aDebut
    std::vector<DentCote> dents;      ///< with dense indices in place of corner indices
    std::vector<std::array<int, 3>> lobes;  ///< sinus, tip, sinus: dense indices
};

/// Where segment a-b crosses segment c-d strictly (not at a shared end), in `x`.
bool segmentsCross(cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d d, cv::Point2d& x) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    const cv::Point2d r = b - a, q = d - c;
    const double den = r.x * q.y - r.y * q.x;
    if (den == 0.0) return false;
    const cv::Point2d ac = c - a;
    const double t = (ac.x * q.y - ac.y * q.x) / den, u = (ac.x * r.y - ac.y * r.x) / den;
    if (t <= 0.0 || t >= 1.0 || u <= 0.0 || u >= 1.0) return false;
    x = a + r * t;
    return true;
}

/// The side without the small loops where a flank crosses back over the
/// margin beside it (a tall, bulging or leaning tooth on a strongly curved
/// side): the scan shows the region the outline encloses, whose edge skips
/// such a loop, so the truth must skip it too. Each loop is cut at its
/// crossing (the farthest one within `fenetreMm` of arc); points inside it
/// go to the crossing point. A side without crossings is left as it is.
void removeLoops(CoteDentele& cote, double fenetreMm) {
    const std::vector<cv::Point2d>& p = cote.points;
    const int n = static_cast<int>(p.size());
    std::vector<int> nouvel(static_cast<size_t>(n), 0);
    std::vector<cv::Point2d> sortie;
    sortie.reserve(p.size());
    bool coupe = false;
    for (int i = 0; i < n;) {
        sortie.push_back(p[i]);
        nouvel[i] = static_cast<int>(sortie.size()) - 1;
        int dernier = -1;
        cv::Point2d croisement, x;
        double arc = 0.0;
        for (int j = i + 2; j + 1 < n; ++j) {
            arc += cv::norm(p[j] - p[j - 1]);
            if (arc > fenetreMm) break;
            if (segmentsCross(p[i], p[i + 1], p[j], p[j + 1], x)) dernier = j, croisement = x;
        }
        if (dernier < 0) {
            ++i;
            continue;
        }
        coupe = true;
        sortie.push_back(croisement);
        for (int k = i + 1; k <= dernier; ++k) nouvel[k] = static_cast<int>(sortie.size()) - 1;
        i = dernier + 1;
    }
    if (!coupe) return;
    cote.points = std::move(sortie);
    for (DentCote& d : cote.dents) {
        d.sinusAvant = nouvel[d.sinusAvant];
        d.pointe = nouvel[d.pointe];
        d.sinusApres = nouvel[d.sinusApres];
    }
    for (auto& l : cote.lobes)
        for (int& k : l)
            if (k >= 0) k = nouvel[k];
}

/// The highest a primary tooth between the sinuses at arcs `a0` and `a1`
/// may stand under `f.partIncisionMax` = p (infinite when 0): a sinus
/// incised h below its tips lies h / (h + d) of the way from there to a
/// midvein d away, so h <= p / (1 - p) d keeps it under p; or h under p of
/// the blade's half-width, which the field also asks of a lobe's sinus; never
/// under the kinds' 0.2 mm floor. The distance d is the sinuses' nearer one
/// to the midrib, curved or taken straight from base to apex as a scan's
/// reader takes it.
double heightCap(const FormeFeuille& f, const Profil& profil, const Cote& cote, double a0, double a1) {
    if (!(f.partIncisionMax > 0.0)) return std::numeric_limits<double>::infinity();
    double d = std::numeric_limits<double>::infinity();
    for (const double a : {a0, a1}) {
        const cv::Point2d q = cote.point(a);
        const double t = std::clamp(q.x / f.longueurMm, 0.0, 1.0);
        d = std::min({d, std::fabs(q.y), std::fabs(q.y - profil.milieu(t))});
    }
    const double p = f.partIncisionMax;
    return std::max({p / (1.0 - p) * d, p * 0.5 * f.largeurMm, 0.2});
}

CoteDentele buildToothedSide(const FormeFeuille& f, const Profil& profil, const Cote& cote, double aDebut,
                             cv::RNG& rng, double pasMm) {
    const double S = cote.longueur();
    std::vector<Coin> coins;
    std::vector<DentCote> dents;
    coins.push_back(Coin{cv::Point2d(aDebut, 0.0)});

    // The toothed stretches of the side: one, or one per lobe.
    std::vector<std::pair<double, double>> zones;
    std::vector<double> aSinusLobes;
    for (double ts : profil.sinusLobes) aSinusLobes.push_back(cote.arcAt(ts));
    if (aSinusLobes.empty()) {
        const double a0 = aDebut + f.zoneBase * (S - aDebut), a1 = S * (1.0 - f.zoneApex);
        if (a1 > a0) zones.emplace_back(a0, a1);
    } else {
        for (size_t k = 0; k + 1 < aSinusLobes.size(); ++k) {
            const double l = aSinusLobes[k + 1] - aSinusLobes[k];
            zones.emplace_back(aSinusLobes[k] + 0.28 * l, aSinusLobes[k + 1] - 0.28 * l);
        }
    }
    double total = 0.0;
    for (const auto& z : zones) total += z.second - z.first;
    const double lamP = 0.5 * std::clamp(f.arrondiPointe, 0.0, 1.0);
    const double lamS = 0.5 * std::clamp(f.arrondiSinus, 0.0, 1.0);

    int resteDents = f.dentsParCote;
    for (size_t z = 0; z < zones.size() && f.dentsParCote > 0; ++z) {
        const double a0 = zones[z].first, a1 = zones[z].second;
        int n = z + 1 == zones.size() ? resteDents
                                      : static_cast<int>(std::lround(f.dentsParCote * (a1 - a0) / total));
        n = std::min(std::max(n, zones.size() > 1 ? 1 : 0), resteDents);
        resteDents -= n;
        if (n <= 0) continue;
        const double w = (a1 - a0) / n;
        std::vector<double> xs(n + 1);
        for (int k = 0; k <= n; ++k) xs[k] = a0 + w * k;
        for (int k = 1; k < n; ++k) xs[k] += w * f.irregulariteEspacement * uniform(rng, -1.0, 1.0);
        for (int k = 0; k < n; ++k) {
            const double brut = f.hauteurDentMm * (1.0 + f.irregulariteHauteur * uniform(rng, -1.0, 1.0));
            const double H = std::min(brut, heightCap(f, profil, cote, xs[k], xs[k + 1]));
            // A capped tooth keeps its subsidiary teeth in proportion.
            const double hauteurSous = brut > 0.0 ? f.hauteurSousDentMm * (H / brut) : f.hauteurSousDentMm;
            const double largeur = xs[k + 1] - xs[k];
            Coin s;
            s.q = cv::Point2d(xs[k], 0.0);
            s.role = Role::sinus;
            s.lambda = lamS;
            // The first sinus of a stretch is new; the others end the tooth before.
            const int iSinus = static_cast<int>(coins.size()) - (k == 0 ? 0 : 1);
            if (k == 0) coins.push_back(s);
            const int iPrimaire = static_cast<int>(dents.size());
            dents.push_back({iSinus, -1, -1, false, -1});
            Coin p;
            p.q = cv::Point2d(xs[k] + f.positionPointe * largeur, H);
            p.role = Role::pointe;
            p.lambda = lamP;
            Coin suivant;
            suivant.q = cv::Point2d(xs[k + 1], 0.0);
            suivant.role = Role::sinus;
            suivant.lambda = lamS;
            const cv::Point2d debut = coins[iSinus].q;
            // Rising flank.
            const double gauche = cv::norm(p.q - debut), droite = cv::norm(suivant.q - p.q);
            const int surGauche = static_cast<int>(std::lround(f.sousDents * gauche / (gauche + droite)));
            auto bulge = [&](cv::Point2d a, cv::Point2d b) {
                if (f.bombement == 0.0 || f.sousDents > 0) return;
                const cv::Point2d d = b - a;
                const double l = std::hypot(d.x, d.y);
                Coin m;
                m.q = (a + b) * 0.5 + cv::Point2d(-d.y / l, d.x / l) * (f.bombement * H);
                m.lambda = 0.5;
                coins.push_back(m);
            };
            bulge(debut, p.q);
            addSubsidiaryTeeth(coins, dents, iPrimaire, debut, p.q, surGauche, hauteurSous, 0.15, 0.7, 0.7,
                               lamP, lamS);
            dents[iPrimaire].pointe = static_cast<int>(coins.size());
            coins.push_back(p);
            bulge(p.q, suivant.q);
            addSubsidiaryTeeth(coins, dents, iPrimaire, p.q, suivant.q, f.sousDents - surGauche, hauteurSous, 0.3,
                               0.85, 0.3, lamP, lamS);
            dents[iPrimaire].sinusApres = static_cast<int>(coins.size());
            coins.push_back(suivant);
        }
        // The next stretch (the next lobe) opens with a sinus of its own.
    }
    coins.push_back(Coin{cv::Point2d(S, 0.0)});

    // Round every corner with a quadratic arc and sample the polyline.
    std::vector<cv::Point2d> ab;
    ab.push_back(coins.front().q);
    auto segment = [&](cv::Point2d a, cv::Point2d b) {
        const int m = std::max(1, static_cast<int>(std::ceil(cv::norm(b - a) / pasMm)));
        for (int i = 1; i <= m; ++i) ab.push_back(a + (b - a) * (static_cast<double>(i) / m));
    };
    for (size_t i = 1; i + 1 < coins.size(); ++i) {
        Coin& c = coins[i];
        // The arc leaves both sides at the same distance from the corner, a
        // fraction of the shorter side: a sinus next to a long toothless
        // stretch is rounded like the others, and with lambda <= 1/2 the
        // arcs of two neighbouring corners never overlap.
        const cv::Point2d vA = coins[i - 1].q - c.q, vB = coins[i + 1].q - c.q;
        const double lA = std::hypot(vA.x, vA.y), lB = std::hypot(vB.x, vB.y);
        const double rayon = c.lambda * std::min(lA, lB);
        const cv::Point2d a = lA > 0.0 ? c.q + vA * (rayon / lA) : c.q;
        const cv::Point2d b = lB > 0.0 ? c.q + vB * (rayon / lB) : c.q;
        segment(ab.back(), a);
        c.premier = static_cast<int>(ab.size()) - 1;
        if (c.lambda > 0.0) {
            const double l = cv::norm(c.q - a) + cv::norm(b - c.q);
            const int m = std::max(2, static_cast<int>(std::ceil(l / pasMm)));
            for (int j = 1; j <= m; ++j) ab.push_back(quadratic(a, c.q, b, static_cast<double>(j) / m));
        } else {
            ab.push_back(c.q);
        }
        c.dernier = static_cast<int>(ab.size()) - 1;
    }
    segment(ab.back(), coins.back().q);

    // The bottom of each rounded notch: the point of its arc nearest the
    // sharp corner the rounding replaced.
    auto notch = [&](size_t i) {
        const Coin& c = coins[i];
        int meilleur = c.premier;
        double valeur = 1e300;
        for (int j = c.premier; j <= c.dernier; ++j) {
            const double d = cv::norm(ab[j] - c.q);
            if (d < valeur - 1e-12) {
                valeur = d;
                meilleur = j;
            }
        }
        return meilleur;
    };
    auto apexOf = [&](size_t i) {  // a tip: its arc's middle sample; the truth's tip is set later
        return (coins[i].premier + coins[i].dernier) / 2;
    };

    CoteDentele resultat;
    for (const DentCote& d : dents) {
        DentCote e = d;
        e.sinusAvant = notch(d.sinusAvant);
        e.pointe = apexOf(d.pointe);
        e.sinusApres = notch(d.sinusApres);
        resultat.dents.push_back(e);
    }

    // The fine wobble of a noisy edge, faded out near the base and the apex.
    Bruit bruit;
    if (f.bruitBordMm > 0.0) {
        bruit.pas = std::max(f.longueurBruitMm, 0.02);
        const int n = static_cast<int>(std::ceil(S / bruit.pas)) + 4;
        for (int i = 0; i < n; ++i) bruit.valeurs.push_back(f.bruitBordMm * uniform(rng, -1.0, 1.0));
    }
    resultat.points.reserve(ab.size());
    for (const cv::Point2d& q : ab) {
        double b = q.y;
        if (f.bruitBordMm > 0.0) {
            const double fondu = std::clamp(std::min(q.x - aDebut, S - q.x) / 1.0, 0.0, 1.0);
            b += bruit(q.x) * fondu;
        }
        resultat.points.push_back(cote.point(q.x) + cote.normal(q.x) * b);
    }

    // Lobes: tip and sinuses on the side at the lobe sinuses' arc lengths.
    auto nearestDense = [&](double a) {
        int meilleur = 0;
        double d = 1e300;
        for (size_t j = 0; j < ab.size(); ++j) {
            const double e = std::fabs(ab[j].x - a) + std::fabs(ab[j].y);
            if (e < d) {
                d = e;
                meilleur = static_cast<int>(j);
            }
        }
        return meilleur;
    };
    for (size_t k = 0; k + 1 < aSinusLobes.size(); ++k)
        resultat.lobes.push_back({nearestDense(aSinusLobes[k]), -1, nearestDense(aSinusLobes[k + 1])});
    // A loop spans a tooth or two at most.
    removeLoops(resultat, 4.0 * std::max(1.0, f.hauteurDentMm));
    return resultat;
}

/// Index in [debut, fin] (walking forward, wrapping) of the point farthest
/// from the line debut-fin.
int farthestFromChord(const std::vector<cv::Point2d>& p, int debut, int fin) {
    const int n = static_cast<int>(p.size());
    const cv::Point2d a = p[debut], u = p[fin] - a;
    const double l = std::hypot(u.x, u.y);
    int meilleur = debut;
    double valeur = -1.0;
    for (int i = debut;; i = (i + 1) % n) {
        const cv::Point2d r = p[i] - a;
        const double d = l > 0.0 ? std::fabs(u.x * r.y - u.y * r.x) / l : std::hypot(r.x, r.y);
        if (d > valeur) {
            valeur = d;
            meilleur = i;
        }
        if (i == fin) break;
    }
    return meilleur;
}

void sortProjections(std::vector<SaillieExacte>& dents) {
    std::vector<size_t> ordre(dents.size());
    std::iota(ordre.begin(), ordre.end(), 0);
    std::stable_sort(ordre.begin(), ordre.end(), [&](size_t i, size_t j) {
        if (dents[i].sinusAvant != dents[j].sinusAvant) return dents[i].sinusAvant < dents[j].sinusAvant;
        return !dents[i].subsidiaire && dents[j].subsidiaire;
    });
    std::vector<int> nouveau(dents.size());
    for (size_t k = 0; k < ordre.size(); ++k) nouveau[ordre[k]] = static_cast<int>(k);
    std::vector<SaillieExacte> tries;
    for (size_t k : ordre) {
        SaillieExacte d = dents[k];
        if (d.primaire >= 0) d.primaire = nouveau[d.primaire];
        tries.push_back(d);
    }
    dents = tries;
}

}  // namespace

const std::vector<std::string>& wholeLeafKinds() {
    static const std::vector<std::string> genres = {"plain",   "asymmetric", "rounded",     "flat-serrate",
                                                    "low-teeth", "doubly-serrate", "crenate", "lobed",
                                                    "noisy-edges", "entire",  "varied"};
    return genres;
}

FormeFeuille drawLeafShape(const std::string& genre, double longueurMm, cv::RNG& rng) {
    FormeFeuille f;
    f.genre = genre;
    f.longueurMm = longueurMm;
    // Ovate to elliptic: length 1.4 to 3 times the width, the widest part
    // at or below the middle; round or pointed ends.
    f.largeurMm = longueurMm / uniform(rng, 1.4, 3.0);
    f.exposantBase = uniform(rng, 0.45, 1.0);
    f.exposantApex = std::max(f.exposantBase, uniform(rng, 0.6, 1.6));
    f.asymetrieLimbe = uniform(rng, -0.08, 0.08);
    f.courbure = uniform(rng, -0.04, 0.04);
    f.zoneBase = uniform(rng, 0.1, 0.22);
    f.zoneApex = uniform(rng, 0.03, 0.08);
    f.longueurPetioleMm = std::max(4.0, longueurMm * uniform(rng, 0.08, 0.35));
    f.largeurPetioleMm = std::clamp(longueurMm * uniform(rng, 0.012, 0.022), 0.5, 2.5);
    f.courburePetiole = uniform(rng, -0.01, 0.01);
    f.graine = static_cast<uint32_t>(rng.next());

    // The toothed length of one side, roughly: the teeth's width follows.
    double cote = 1.1 * longueurMm * (1.0 - f.zoneBase - f.zoneApex);
    double rapport = uniform(rng, 0.5, 0.9);  // height over width
    double hauteur = uniform(rng, 0.5, 2.5);
    f.positionPointe = uniform(rng, 0.55, 0.7);
    f.arrondiPointe = uniform(rng, 0.05, 0.25);
    f.arrondiSinus = uniform(rng, 0.05, 0.25);
    if (genre == "asymmetric") {
        f.positionPointe = uniform(rng, 0.78, 0.92);
    } else if (genre == "rounded") {
        f.arrondiPointe = uniform(rng, 0.55, 0.9);
        f.arrondiSinus = uniform(rng, 0.4, 0.8);
    } else if (genre == "flat-serrate") {
        // Kept inside 0.25-0.45 once the spacing's jitter and the rounding
        // have moved each tooth a little.
        rapport = uniform(rng, 0.3, 0.42);
        hauteur = uniform(rng, 0.4, 1.5);
        f.irregulariteEspacement = 0.04;
        f.irregulariteHauteur = 0.03;
        f.arrondiPointe = uniform(rng, 0.05, 0.15);
        f.arrondiSinus = uniform(rng, 0.05, 0.15);
    } else if (genre == "low-teeth") {
        hauteur = uniform(rng, 0.2, 0.35);
        rapport = uniform(rng, 0.3, 0.6);
    } else if (genre == "doubly-serrate") {
        hauteur = uniform(rng, 1.2, 3.0);
        rapport = uniform(rng, 0.55, 0.9);
        f.sousDents = rng.uniform(1, 4);
        f.hauteurSousDentMm = hauteur * uniform(rng, 0.15, 0.28);
        f.arrondiPointe = uniform(rng, 0.05, 0.15);
        f.arrondiSinus = uniform(rng, 0.05, 0.15);
    } else if (genre == "crenate") {
        rapport = uniform(rng, 0.22, 0.4);
        f.positionPointe = uniform(rng, 0.45, 0.6);
        f.arrondiPointe = uniform(rng, 0.8, 1.0);
        f.arrondiSinus = uniform(rng, 0.0, 0.1);
        f.bombement = uniform(rng, 0.2, 0.35);
    } else if (genre == "lobed") {
        f.lobesParCote = rng.uniform(2, 5);
        f.profondeurLobes = uniform(rng, 0.3, 0.55);
        f.largeurMm = longueurMm / uniform(rng, 1.2, 1.8);
        // Teeth only on the lobes' middles, well below the lobes' size.
        cote = 0.3 * longueurMm;
        hauteur = std::min(uniform(rng, 0.4, 1.2), 0.02 * longueurMm);
        if (rng.uniform(0, 3) == 0) hauteur = 0.0;  // entire lobes now and then
    } else if (genre == "noisy-edges") {
        f.bruitBordMm = uniform(rng, 0.02, 0.05);
        f.longueurBruitMm = uniform(rng, 0.1, 0.3);
    } else if (genre == "entire") {
        hauteur = 0.0;
    } else if (genre == "varied") {
        rapport = uniform(rng, 0.2, 1.1);
        hauteur = uniform(rng, 0.25, 3.0);
        f.positionPointe = uniform(rng, 0.3, 0.92);
        f.arrondiPointe = uniform(rng, 0.0, 0.9);
        f.arrondiSinus = uniform(rng, 0.0, 0.6);
        f.bombement = uniform(rng, -0.2, 0.35);
        f.irregulariteEspacement = uniform(rng, 0.0, 0.25);
        f.irregulariteHauteur = uniform(rng, 0.0, 0.3);
        if (rng.uniform(0, 3) == 0) f.bruitBordMm = uniform(rng, 0.01, 0.03);
    } else if (genre != "plain") {
        f.genre.clear();
    }
    if (hauteur > 0.0) {
        const double largeur = hauteur / rapport;
        f.dentsParCote = std::clamp(static_cast<int>(std::lround(cote / largeur)), 5, 40);
        if (f.lobesParCote > 0) f.dentsParCote = std::max(f.dentsParCote, f.lobesParCote);
        // The count may have been clamped: keep the height within the
        // range and the ratio sensible for the width the teeth really get.
        const double largeurReelle = cote / f.dentsParCote;
        f.hauteurDentMm = std::clamp(std::min(hauteur, 1.1 * rapport * largeurReelle), 0.2, 3.0);
        if (genre == "low-teeth") f.hauteurDentMm = hauteur;
        if (genre == "flat-serrate") f.hauteurDentMm = std::clamp(rapport * largeurReelle, 0.2, 3.0);
        // Every tooth, its random change of height included, within 0.2-3 mm.
        f.hauteurDentMm = std::clamp(f.hauteurDentMm, 0.2 / (1.0 - f.irregulariteHauteur),
                                     3.0 / (1.0 + f.irregulariteHauteur));
        if (f.sousDents > 0) f.hauteurSousDentMm = f.hauteurDentMm * uniform(rng, 0.15, 0.28);
        // Bulging flanks and the blade's own curve between two sinuses make
        // a tooth stand higher above its sinus line than drawn, rounding
        // lower: measured, the heights are brought within 0.2-3 mm.
        for (int essai = 0; essai < 4; ++essai) {
            const ContourExact c = buildLeafOutline(f, 0.02);
            double plusBasse = 1e300, plusHaute = 0.0;
            for (const SaillieExacte& d : c.dents) {
                if (d.subsidiaire) continue;
                const cv::Point2d a = c.points[d.sinusAvant], u = c.points[d.sinusApres] - a, r = c.points[d.sommet] - a;
                const double h = std::fabs(u.x * r.y - u.y * r.x) / std::hypot(u.x, u.y);
                plusBasse = std::min(plusBasse, h);
                plusHaute = std::max(plusHaute, h);
            }
            double facteur = 1.0;
            if (plusHaute > 2.97) facteur = 2.95 / plusHaute;
            else if (plusBasse < 0.205) facteur = std::min(0.21 / plusBasse, 2.95 / plusHaute);
            if (facteur == 1.0) break;
            f.hauteurDentMm *= facteur;
            f.hauteurSousDentMm *= facteur;
        }
        // A toothed kind's teeth stay teeth by the field's definition of a
        // lobe: lowered where the blade is too narrow for them.
        keepTeethUnlobed(f);
    }
    return f;
}

ContourExact buildLeafOutline(const FormeFeuille& f, double pasMm) {
    cv::RNG rng(f.graine);
    const Profil profil(f);
    const Cote dessus = buildSide(profil, true), dessous = buildSide(profil, false);

    // Where the petiole enters: the first point of each side as wide, from
    // the midline, as half the petiole.
    double aDessus = 0.0, aDessous = 0.0;
    const bool petiole = f.longueurPetioleMm > 0.0 && f.largeurPetioleMm > 0.0;
    if (petiole) {
        for (const Cote* c : {&dessus, &dessous}) {
            size_t i = 0;
            while (i + 1 < c->p.size() && std::fabs(c->p[i].y - profil.milieu(c->t[i])) < 0.5 * f.largeurPetioleMm) ++i;
            (c == &dessus ? aDessus : aDessous) = c->s[i];
        }
    }
    const CoteDentele haut = buildToothedSide(f, profil, dessus, aDessus, rng, pasMm);
    const CoteDentele bas = buildToothedSide(f, profil, dessous, aDessous, rng, pasMm);

    ContourExact c;
    // The upper side base to apex, then the lower one apex to base (its apex
    // point is the upper side's).
    c.points = haut.points;
    c.apex = static_cast<int>(c.points.size()) - 1;
    const int nBas = static_cast<int>(bas.points.size());
    const int decalage = static_cast<int>(c.points.size());
    auto indexBas = [&](int j) { return decalage + (nBas - 2 - j); };
    for (int j = nBas - 2; j >= 0; --j) c.points.push_back(bas.points[j]);
    c.finLimbe = static_cast<int>(c.points.size()) - 1;
    if (!petiole) {
        // The base point of both sides is the same: keep it once.
        c.points.pop_back();
        c.finLimbe = static_cast<int>(c.points.size()) - 1;
    }

    auto addSide = [&](const CoteDentele& cd, bool inverse) {
        const size_t debut = c.dents.size();
        for (const DentCote& d : cd.dents) {
            SaillieExacte e;
            e.sinusAvant = inverse ? indexBas(d.sinusApres) : d.sinusAvant;
            e.sinusApres = inverse ? indexBas(d.sinusAvant) : d.sinusApres;
            e.subsidiaire = d.subsidiaire;
            e.primaire = d.primaire >= 0 ? static_cast<int>(debut) + d.primaire : -1;
            c.dents.push_back(e);
        }
        for (const auto& l : cd.lobes) {
            SaillieExacte e;
            e.sinusAvant = inverse ? indexBas(l[2]) : l[0];
            e.sinusApres = inverse ? indexBas(l[0]) : l[2];
            c.lobes.push_back(e);
        }
    };
    addSide(haut, false);
    addSide(bas, true);
    // The terminal lobe, between the highest lobe sinus of either side, has
    // a sinus on each side as every lobe has; the blade's base below the
    // lowest ones has not, and is no lobe.
    if (!haut.lobes.empty() && !bas.lobes.empty()) {
        SaillieExacte e;
        e.sinusAvant = haut.lobes.back()[2];
        e.sinusApres = indexBas(bas.lobes.back()[2]);
        c.lobes.push_back(e);
    }
    for (SaillieExacte& d : c.dents) d.sommet = farthestFromChord(c.points, d.sinusAvant, d.sinusApres);
    for (SaillieExacte& l : c.lobes) l.sommet = farthestFromChord(c.points, l.sinusAvant, l.sinusApres);
    sortProjections(c.dents);
    sortProjections(c.lobes);

    if (petiole) {
        // The petiole continues the midrib backwards from the base, narrowing
        // a little; its edges start exactly at the two insertion points.
        const cv::Point2d pu = c.points.front(), pl = c.points[c.finLimbe];
        const double pente = 4.0 * f.courbure;
        cv::Point2d d0(-1.0, -pente);
        d0 /= std::hypot(d0.x, d0.y);
        const cv::Point2d n0(d0.y, -d0.x);  // towards the upper side
        const double L = f.longueurPetioleMm, raccord = std::min(2.0, L / 3.0);
        auto bord = [&](double s, bool haut) {
            const double demi = 0.5 * f.largeurPetioleMm * (1.0 - 0.3 * s / L);
            const cv::Point2d centre = d0 * s + n0 * (f.courburePetiole * s * s);
            const cv::Point2d bordNominal = centre + n0 * (haut ? demi : -demi);
            const cv::Point2d depart = haut ? pu : pl;
            const cv::Point2d ecart = depart - (n0 * (haut ? 0.5 * f.largeurPetioleMm : -0.5 * f.largeurPetioleMm));
            const double poids = std::max(0.0, 1.0 - s / raccord);
            return bordNominal + ecart * (poids * poids * (3.0 - 2.0 * poids));
        };
        const int m = std::max(2, static_cast<int>(std::ceil(L / pasMm)));
        for (int i = 1; i <= m; ++i) c.points.push_back(bord(L * i / m, false));
        const cv::Point2d a = bord(L, false), b = bord(L, true);
        const int mb = std::max(2, static_cast<int>(std::ceil(cv::norm(b - a) / pasMm)));
        for (int i = 1; i < mb; ++i) c.points.push_back(a + (b - a) * (static_cast<double>(i) / mb));
        for (int i = m; i >= 1; --i) c.points.push_back(bord(L * i / m, true));
    }
    return c;
}

cv::Point2d placePoint(cv::Point2d p, double angle, bool miroir, double pixelsParMm, cv::Point2d centre) {
    // The shape's y goes up and the picture's rows down: y is flipped, then
    // the shape turned counter-clockwise on the screen.
    const double co = std::cos(angle), si = std::sin(angle);
    const double x = p.x, y = miroir ? p.y : -p.y;
    return centre + cv::Point2d(co * x + si * y, -si * x + co * y) * pixelsParMm;
}

ContourExact placeOutline(const ContourExact& source, double angle, bool miroir, double pixelsParMm,
                          cv::Point2d centre) {
    ContourExact c = source;
    for (cv::Point2d& p : c.points) p = placePoint(p, angle, miroir, pixelsParMm, centre);
    if (polygonArea(c.points) >= 0.0) return c;
    // Reverse the walk, keeping the blade first: index i becomes
    // (finLimbe - i) modulo the count.
    const int n = static_cast<int>(c.points.size());
    auto nouvel = [&](int i) { return ((c.finLimbe - i) % n + n) % n; };
    std::vector<cv::Point2d> points(n);
    for (int i = 0; i < n; ++i) points[nouvel(i)] = c.points[i];
    c.points = points;
    c.apex = nouvel(c.apex);
    for (auto* liste : {&c.dents, &c.lobes}) {
        for (SaillieExacte& d : *liste) {
            const int avant = nouvel(d.sinusApres), apres = nouvel(d.sinusAvant);
            d.sinusAvant = avant;
            d.sinusApres = apres;
            d.sommet = nouvel(d.sommet);
        }
        sortProjections(*liste);
    }
    return c;
}

double polygonArea(const std::vector<cv::Point2d>& p) {
    double somme = 0.0;
    for (size_t i = 0, n = p.size(); i < n; ++i) {
        const cv::Point2d& a = p[i];
        const cv::Point2d& b = p[(i + 1) % n];
        somme += a.x * b.y - b.x * a.y;
    }
    return 0.5 * somme;
}

double polygonPerimeter(const std::vector<cv::Point2d>& p) {
    double somme = 0.0;
    for (size_t i = 0, n = p.size(); i < n; ++i) somme += cv::norm(p[(i + 1) % n] - p[i]);
    return somme;
}

cv::Point2d polygonCentroid(const std::vector<cv::Point2d>& p) {
    double a = 0.0, cx = 0.0, cy = 0.0;
    // Relative to the first point, to keep the sums small.
    const cv::Point2d o = p.empty() ? cv::Point2d() : p[0];
    for (size_t i = 0, n = p.size(); i < n; ++i) {
        const cv::Point2d u = p[i] - o, v = p[(i + 1) % n] - o;
        const double c = u.x * v.y - v.x * u.y;
        a += c;
        cx += (u.x + v.x) * c;
        cy += (u.y + v.y) * c;
    }
    if (a == 0.0) return o;
    return o + cv::Point2d(cx / (3.0 * a), cy / (3.0 * a));
}

void feretDiameters(const std::vector<cv::Point2d>& polygone, double& feret, double& feretMin) {
    feret = feretMin = 0.0;
    std::vector<cv::Point2d> p = polygone;
    std::sort(p.begin(), p.end(), [](const cv::Point2d& a, const cv::Point2d& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 2) return;
    // Convex hull, monotone chain.
    auto cross = [](cv::Point2d o, cv::Point2d a, cv::Point2d b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<cv::Point2d> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    const size_t m = h.size();
    if (m < 3) {
        feret = cv::norm(h.back() - h.front());
        return;
    }
    // Rotating calipers: for each hull edge the farthest hull point; the
    // diameter is reached between antipodal points and the narrowest width
    // lies across one of the edges.
    feretMin = 1e300;
    size_t j = 1;
    for (size_t i = 0; i < m; ++i) {
        const cv::Point2d a = h[i], b = h[(i + 1) % m];
        while (cross(a, b, h[(j + 1) % m]) > cross(a, b, h[j])) j = (j + 1) % m;
        const double l = cv::norm(b - a);
        if (l > 0.0) feretMin = std::min(feretMin, cross(a, b, h[j]) / l);
        feret = std::max({feret, cv::norm(a - h[j]), cv::norm(b - h[j])});
    }
}

std::vector<cv::Point2d> clipToRectangle(const std::vector<cv::Point2d>& polygone, double x0, double y0, double x1,
                                         double y1, std::vector<bool>* surLeBord) {
    // Sutherland-Hodgman, one border at a time; each point remembers which
    // borders it was made on, so that an edge between two points of the same
    // border is known to run along it.
    struct Sommet {
        cv::Point2d p;
        int bords = 0;  ///< bit k: lies on border k
    };
    std::vector<Sommet> entree;
    for (const cv::Point2d& q : polygone) entree.push_back({q, 0});
    for (int bord = 0; bord < 4 && !entree.empty(); ++bord) {
        auto dedans = [&](const cv::Point2d& q) {
            switch (bord) {
                case 0: return q.x >= x0;
                case 1: return q.x <= x1;
                case 2: return q.y >= y0;
                default: return q.y <= y1;
            }
        };
        auto croisement = [&](const cv::Point2d& a, const cv::Point2d& b) {
            double t;
            cv::Point2d r;
            if (bord < 2) {
                const double x = bord == 0 ? x0 : x1;
                t = (x - a.x) / (b.x - a.x);
                r = cv::Point2d(x, a.y + t * (b.y - a.y));
            } else {
                const double y = bord == 2 ? y0 : y1;
                t = (y - a.y) / (b.y - a.y);
                r = cv::Point2d(a.x + t * (b.x - a.x), y);
            }
            return r;
        };
        std::vector<Sommet> sortie;
        for (size_t i = 0, n = entree.size(); i < n; ++i) {
            const Sommet& a = entree[i];
            const Sommet& b = entree[(i + 1) % n];
            const bool da = dedans(a.p), db = dedans(b.p);
            if (da && db) {
                sortie.push_back(b);
            } else if (da && !db) {
                sortie.push_back({croisement(a.p, b.p), 1 << bord});
            } else if (!da && db) {
                sortie.push_back({croisement(a.p, b.p), 1 << bord});
                sortie.push_back(b);
            }
        }
        entree = sortie;
    }
    std::vector<cv::Point2d> resultat;
    for (const Sommet& s : entree) resultat.push_back(s.p);
    if (surLeBord) {
        surLeBord->assign(entree.size(), false);
        for (size_t i = 0, n = entree.size(); i < n; ++i)
            (*surLeBord)[i] = (entree[i].bords & entree[(i + 1) % n].bords) != 0;
    }
    return resultat;
}

}  // namespace leafgen
