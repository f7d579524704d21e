#include "margin_pipeline_fuzz.h"

#include "contour_walk.h"
#include "margin_profile.h"
#include "max_depth.h"
#include "measurement.h"
#include "results_table.h"
#include "run_state.h"
#include "symmetry.h"
#include "teeth_stage.h"

// The literal, slow forms: here they check the fast forms on every fuzzed
// case too.
#include "measure_literal.h"
#include "walk_literal.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>

namespace crenalysefuzz {

namespace {

using revadivo::ListeIndices;
using revadivo::ListePoints;

/// Reads the input a byte at a time; past its end every byte reads 0, so
/// every input, however short, is a valid case.
class Lecteur {
public:
    Lecteur(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    int octet() { return i_ < n_ ? d_[i_++] : 0; }
    /// A value in [0, borne) from two bytes.
    int sous(int borne) { return ((octet() << 8) | octet()) % borne; }
    bool fini() const { return i_ >= n_; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

std::string where(const char* quoi, size_t i, cv::Point p) {
    std::ostringstream s;
    s << quoi << " at " << i << " (" << p.x << ", " << p.y << ")";
    return s.str();
}

/// A walk of distinct 8-connected pixels inside the picture.
std::string checkWalk(const ListePoints& marche, cv::Size taille, const char* nom) {
    for (size_t i = 0; i < marche.size(); ++i) {
        const cv::Point p = marche[i];
        if (p.x < 0 || p.y < 0 || p.x >= taille.width || p.y >= taille.height)
            return where(nom, i, p) + ": outside the picture";
        if (i == 0) continue;
        const cv::Point q = marche[i - 1];
        if (p == q) return where(nom, i, p) + ": repeated point";
        if (std::abs(p.x - q.x) > 1 || std::abs(p.y - q.y) > 1) return where(nom, i, p) + ": gap in the walk";
    }
    return {};
}

/// Same value, or both not a number.
bool sameValue(double a, double b) { return (a == b) || (std::isnan(a) && std::isnan(b)); }

std::string compareSeries(const revadivo::Serie& rapide, const revadivo::Serie& litterale, const char* nom) {
    if (rapide.size() != litterale.size())
        return std::string(nom) + ": " + std::to_string(rapide.size()) + " values, the literal form gives " +
               std::to_string(litterale.size());
    for (size_t i = 0; i < rapide.size(); ++i)
        if (!sameValue(rapide[i], litterale[i])) {
            std::ostringstream s;
            s.precision(17);
            s << nom << "[" << i << "] = " << rapide[i] << ", the literal form gives " << litterale[i];
            return s.str();
        }
    return {};
}

bool sameSegment(const revadivo::Segment& a, const revadivo::Segment& b) { return a.p1 == b.p1 && a.p2 == b.p2; }

std::string checkIndices(const ListeIndices& liste, int debut, int fin, const char* nom) {
    for (size_t i = 0; i < liste.size(); ++i) {
        if (liste[i] < debut || liste[i] > fin)
            return std::string(nom) + "[" + std::to_string(i) + "] = " + std::to_string(liste[i]) + " outside [" +
                   std::to_string(debut) + ", " + std::to_string(fin) + "]";
        if (i > 0 && liste[i] <= liste[i - 1]) return std::string(nom) + " not increasing at " + std::to_string(i);
    }
    return {};
}

/// Increasing indices in [0, n), as many as the input asks (up to 15).
ListeIndices freeIndices(Lecteur& l, int n) {
    ListeIndices liste;
    const int nombre = l.octet() % 16;
    int i = -1;
    for (int k = 0; k < nombre; ++k) {
        i += 1 + l.sous(std::max(1, n / 4));
        if (i >= n) break;
        liste.push_back(i);
    }
    return liste;
}

}  // namespace

std::string checkMarginPipeline(const uint8_t* donnees, size_t taille) {
    Lecteur l(donnees, taille);
    const int options = l.octet();
    const bool listesLibres = options & 1;       // teeth and sinuses from the input, not from margin analysis
    const bool lissageLibre = options & 2;       // another smoothing half-width than the run's 35
    const bool feuilleEnDessous = options & 4;   // leaf mask below the margin instead of above it
    const bool margeEnTravers = options & 8;     // points from left to right, as a real margin runs
    const int largeur = 12 + l.octet() % 229;
    const int hauteur = 12 + l.octet() % 229;
    const cv::Size dimensions(largeur, hauteur);

    // The outline: points anywhere inside the picture, or stepping to the
    // right at a height read from the input.
    ListePoints contour;
    const int nombrePoints = l.octet() % 65;
    int x = l.octet() % largeur;
    for (int k = 0; k < nombrePoints && !l.fini(); ++k) {
        if (margeEnTravers) {
            x += 1 + l.octet() % 24;
            if (x >= largeur) break;
            contour.emplace_back(x, l.sous(hauteur));
        } else {
            contour.emplace_back(l.sous(largeur), l.sous(hauteur));
        }
    }
    const int demiLargeur = lissageLibre ? l.octet() % 81 : 35;

    // Walk.
    const std::optional<ListePoints> marche = revadivo::getAllPointsOfContour(contour, dimensions);
    if (contour.empty()) return marche ? "a walk of an empty outline" : "";
    if (!marche) return "no walk for an outline of " + std::to_string(contour.size()) + " points";
    if (*marche != literal::allPointsOfContour(contour, dimensions))
        return "the walk differs from the literal walk (a full picture per segment)";
    ListePoints pointsMarge = revadivo::removeConsecutiveDuplicates(*marche);
    if (std::string e = checkWalk(pointsMarge, dimensions, "pointsMarge"); !e.empty()) return e;
    if (pointsMarge.size() < 2) return {};  // the run stops there
    const ListePoints lisse = revadivo::smoothContour(pointsMarge, demiLargeur);
    if (lisse.size() != pointsMarge.size()) return "smoothContour changed the length";
    const std::optional<ListePoints> marcheLisse = revadivo::getAllPointsOfContour(lisse, dimensions);
    ListePoints pointsMargeLisses = revadivo::removeConsecutiveDuplicates(marcheLisse.value_or(ListePoints{}));
    if (std::string e = checkWalk(pointsMargeLisses, dimensions, "pointsMargeLisses"); !e.empty()) return e;
    if (pointsMargeLisses.size() >= 2 &&
        revadivo::computeMarginSides(pointsMarge, revadivo::CourbeIndexee(pointsMargeLisses)) !=
            literal::marginSides(pointsMarge, pointsMargeLisses))
        return "computeMarginSides differs from the scan from the start of the curve";

    // Margin analysis. Lines and pictures stay in memory; the literal forms
    // get their own sink, so that both can be compared.
    revadivo::SortieMemoire sortie, sortieLitterale;
    revadivo::EtatAnalyse etat(sortie);
    etat.image = cv::Mat(dimensions, CV_8UC3, cv::Scalar(40, 160, 60));
    etat.dessin = etat.image.clone();
    const int n = static_cast<int>(pointsMarge.size());
    if (listesLibres) {
        etat.dents = freeIndices(l, n);
        etat.sinus = freeIndices(l, n);
    } else {
        revadivo::DentsEtSinus r =
            revadivo::findTeethAndSinuses(pointsMarge, pointsMargeLisses, etat.dessin, sortie);
        if (std::string e = checkIndices(r.dents, 32, n - 31, "dents"); !e.empty()) return e;
        if (std::string e = checkIndices(r.sinus, 32, n - 31, "sinus"); !e.empty()) return e;
        etat.dents = std::move(r.dents);
        etat.sinus = std::move(r.sinus);
    }

    // Measurement on a leaf mask bounded by the margin.
    etat.imageFeuille = cv::Mat::zeros(dimensions, CV_8UC1);
    ListePoints feuille = pointsMarge;
    const int bord = feuilleEnDessous ? hauteur - 1 : 0;
    feuille.emplace_back(pointsMarge.back().x, bord);
    feuille.emplace_back(pointsMarge.front().x, bord);
    cv::fillPoly(etat.imageFeuille, std::vector<ListePoints>{feuille}, cv::Scalar(255));
    etat.pointsMarge = pointsMarge;
    etat.pointsMargeLisses = pointsMargeLisses;
    revadivo::EtatAnalyse litteral = etat;
    litteral.sortie = &sortieLitterale;
    litteral.dessin = etat.dessin.clone();
    const bool arret = revadivo::measureTeeth(etat).arret;
    if (arret == literal::measureTeeth(litteral)) return "the measuring pass and its literal form stop differently";
    for (const auto& [rapide, lente, nom] :
         {std::tuple{&etat.largeursDents, &litteral.largeursDents, "largeursDents"},
          std::tuple{&etat.hauteursDents, &litteral.hauteursDents, "hauteursDents"},
          std::tuple{&etat.rapportsHauteurLargeur, &litteral.rapportsHauteurLargeur, "rapportsHauteurLargeur"},
          std::tuple{&etat.anglesDents, &litteral.anglesDents, "anglesDents"},
          std::tuple{&etat.anglesApicaux, &litteral.anglesApicaux, "anglesApicaux"},
          std::tuple{&etat.largeursSinus, &litteral.largeursSinus, "largeursSinus"},
          std::tuple{&etat.hauteursSinus, &litteral.hauteursSinus, "hauteursSinus"},
          std::tuple{&etat.anglesSinus, &litteral.anglesSinus, "anglesSinus"}})
        if (std::string e = compareSeries(*rapide, *lente, nom); !e.empty()) return e;
    if (arret) return {};  // the run stops there, after its own line
    if (litteral.decalage != etat.decalage) return "decalage differs from the literal pass";

    revadivo::searchMaxDepth(etat);
    const literal::Profondeur profondeur =
        literal::maxDepth(etat.pointsMarge, etat.dents, etat.sinus, etat.decalage, etat.imageFeuille);
    if (!sameValue(profondeur.profondeur, etat.profondeurMax) ||
        !sameSegment(profondeur.segmentProfondeur, etat.segmentProfondeurMax) ||
        !sameSegment(profondeur.segmentEntreDents, etat.segmentEntreDents))
        return "the depth search differs from its literal form";
    revadivo::measureSymmetry(etat);
    literal::measureSymmetry(litteral);
    if (std::string e = compareSeries(etat.symetriesCentre, litteral.symetriesCentre, "symetriesCentre"); !e.empty())
        return e;
    if (std::string e = compareSeries(etat.symetriesPerpendiculaire, litteral.symetriesPerpendiculaire,
                                      "symetriesPerpendiculaire");
        !e.empty())
        return e;
    revadivo::drawMaxDepth(etat);

    const size_t dents = etat.largeursDents.size(), sinus = etat.largeursSinus.size();
    for (const revadivo::Serie* s : {&etat.hauteursDents, &etat.rapportsHauteurLargeur, &etat.anglesDents,
                                     &etat.anglesApicaux, &etat.symetriesCentre, &etat.symetriesPerpendiculaire})
        if (s->size() != dents) return "a tooth series of another length than largeursDents";
    if (etat.hauteursSinus.size() != sinus || etat.anglesSinus.size() != sinus)
        return "sinus series of different lengths";
    if (!(etat.profondeurMax >= 0.0)) return "profondeurMax negative or not a number";

    const std::string table =
        revadivo::buildResultsTable(revadivo::collectResultColumns(etat), etat.profondeurMax);
    if (table.find('.') != std::string::npos) return "a '.' in the results table";
    if (static_cast<size_t>(std::count(table.begin(), table.end(), '\n')) != dents + 8)
        return "results table of " + std::to_string(std::count(table.begin(), table.end(), '\n')) + " lines for " +
               std::to_string(dents) + " teeth";
    return {};
}

}  // namespace crenalysefuzz
