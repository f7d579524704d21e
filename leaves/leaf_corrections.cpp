/*
 * Turns the hand corrections written beside a scan into outline indices that the tooth and petiole
 * code can use. The JSON text is first read into one record per leaf, still in scan pixels; each
 * leaf found is then matched to a record by a point inside its mask, and the record's points are
 * moved to the nearest points of that leaf's outline. Kinds are looked up after the teeth have
 * been placed, since placing sorts and merges them. Reading and placing report failure as a text
 * line, empty on success, and their other results count only when that line is empty.
 */
#include "leaf_corrections.h"

#include "contract.h"

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace feuilles {

namespace {

using Json = nlohmann::json;
namespace contrat = revadivo::contrat;

// Adds the final full stop itself, so a reason is passed without one.
std::string refusal(const std::string& nomFichier, const std::string& raison) {
    return contrat::correctionsRefusees.texte + nomFichier + " : " + raison + ".";
}

// Leaves `point` untouched on failure. Presence is tested before access because indexing a const
// JSON object by a missing key is undefined.
bool readPoint(const Json& p, cv::Point2d& point) {
    if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() || !p["y"].is_number())
        return false;
    point = {p["x"].get<double>(), p["y"].get<double>()};
    return true;
}

// Appends as it goes, so on false `points` still holds the points read before the bad one; the
// caller then refuses the file.
bool readPoints(const Json& liste, std::vector<cv::Point2d>& points) {
    if (!liste.is_array()) return false;
    for (const Json& p : liste) {
        cv::Point2d q;
        if (!readPoint(p, q)) return false;
        points.push_back(q);
    }
    return true;
}

/// Each tooth's `genre`, if it has one; false for one that is neither kind.
bool readKinds(const Json& liste, std::vector<std::optional<GenreDent>>& genres) {
    // Adds one entry per tooth, empty when no kind is set, so that genres[k] belongs to dents[k].
    // The parser calls this after readPoints has accepted the same list, hence each element is
    // known to be an object.
    for (const Json& p : liste) {
        if (!p.contains("genre")) {
            genres.emplace_back();
            continue;
        }
        const Json& g = p["genre"];
        // A value that is not a string, null included, equals neither text and is refused like an
        // unknown word.
        if (g == "primaire")
            genres.emplace_back(GenreDent::primaire);
        else if (g == "subsidiaire")
            genres.emplace_back(GenreDent::subsidiaire);
        else
            return false;
    }
    return true;
}

/// `petiole`: null, {"debut", "fin"} (other members, such as a leaf's
/// dents.json writes, ignored) or {"insertion"}; false for anything else.
bool readPetiole(const Json& p, CorrectionFeuille& c) {
    // An explicit null means no petiole, whereas a missing member never gets here and leaves the
    // default `trouve`.
    if (p.is_null()) {
        c.petiole = PetioleCorrige::aucun;
        return true;
    }
    if (!p.is_object()) return false;
    const bool coupe = p.contains("debut") || p.contains("fin");
    // Exactly one of the two forms must be present: {} and {"debut", "insertion"} both stop here,
    // while "debut" without "fin" passes and is refused below.
    if (coupe == p.contains("insertion")) return false;
    if (coupe) {
        c.petiole = PetioleCorrige::coupe;
        return p.contains("debut") && p.contains("fin") && readPoint(p["debut"], c.petioleDebut) &&
               readPoint(p["fin"], c.petioleFin);
    }
    c.petiole = PetioleCorrige::insertion;
    return readPoint(p["insertion"], c.petioleDebut);
}

/// The outline point nearest `q`, and its distance.
int nearestOutlinePoint(const ContourFerme& contour, const cv::Point2d& q, double& distance) {
    // An empty outline gives -1 and an infinite distance, so callers test the index too. The
    // strict comparison keeps the lowest index on a tie, which lets a second search for the same
    // point land on the same place.
    int meilleur = -1;
    double d2 = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < contour.size(); ++i) {
        const double dx = contour[i].x - q.x, dy = contour[i].y - q.y;
        if (dx * dx + dy * dy < d2) {
            d2 = dx * dx + dy * dy;
            meilleur = static_cast<int>(i);
        }
    }
    distance = std::sqrt(d2);
    return meilleur;
}

std::string pointText(const cv::Point2d& q) { return "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ")"; }

}  // namespace

LectureCorrectionsScan parseScanCorrections(const std::string& texte, const std::string& nomFichier) {
    LectureCorrectionsScan lecture;
    // With exceptions turned off, bad syntax comes back as a discarded value instead of being
    // thrown.
    const Json racine = Json::parse(texte, nullptr, false);
    if (racine.is_discarded() || !racine.is_object()) {
        lecture.erreur = refusal(nomFichier, "ce n'est pas un objet JSON");
        return lecture;
    }
    if (!racine.contains("feuilles") || !racine["feuilles"].is_array()) {
        lecture.erreur = refusal(nomFichier, "pas de liste « feuilles »");
        return lecture;
    }
    // The first fault ends the reading, but leaves already read stay in `lecture.feuilles`: test
    // `erreur` before using the list.
    for (const Json& f : racine["feuilles"]) {
        CorrectionFeuille c;
        const bool point = f.is_object() && f.contains("point_interieur") && f["point_interieur"].is_array() &&
                           f["point_interieur"].size() == 2 && f["point_interieur"][0].is_number() &&
                           f["point_interieur"][1].is_number();
        if (!point) {
            lecture.erreur = refusal(nomFichier, "une feuille sans « point_interieur » [x, y]");
            return lecture;
        }
        c.point = {f["point_interieur"][0].get<double>(), f["point_interieur"][1].get<double>()};
        // An empty list counts as given: "dents": [] says the leaf has no teeth, while leaving out
        // both lists keeps those found.
        c.dentsDonnees = f.contains("dents") || f.contains("sinus");
        // A missing list reads as empty, but one present as null is not an array and is refused.
        const Json dents = f.value("dents", Json::array());
        if (!readPoints(dents, c.dents) || !readPoints(f.value("sinus", Json::array()), c.sinus)) {
            lecture.erreur = refusal(nomFichier, "des dents ou des sinus sans « x » et « y » numériques");
            return lecture;
        }
        if (!readKinds(dents, c.genres)) {
            lecture.erreur = refusal(nomFichier, "un « genre » de dent autre que « primaire » ou « subsidiaire »");
            return lecture;
        }
        if (f.contains("marge_entiere")) {
            if (!f["marge_entiere"].is_boolean()) {
                lecture.erreur = refusal(nomFichier, "« marge_entiere » n'est ni true ni false");
                return lecture;
            }
            c.margeEntiere = f["marge_entiere"].get<bool>();
        }
        if (f.contains("petiole") && !readPetiole(f["petiole"], c)) {
            lecture.erreur = refusal(nomFichier,
                                     "« petiole » n'est ni null, ni {« debut », « fin »}, ni {« insertion »} en points "
                                     "{« x », « y »}");
            return lecture;
        }
        lecture.feuilles.push_back(std::move(c));
    }
    return lecture;
}

int matchLeafCorrection(const std::vector<CorrectionFeuille>& corrections, const FeuilleTrouvee& feuille) {
    for (size_t k = 0; k < corrections.size(); ++k) {
        // Brings the scan point into the mask's own frame: x = 120.6 with the frame at 100 gives
        // column 21. The bounds test must come before the pixel is read, as the point may belong
        // to another leaf far away.
        const cv::Point p(static_cast<int>(std::lround(corrections[k].point.x)) - feuille.cadre.x,
                          static_cast<int>(std::lround(corrections[k].point.y)) - feuille.cadre.y);
        if (p.x >= 0 && p.y >= 0 && p.x < feuille.masque.cols && p.y < feuille.masque.rows &&
            feuille.masque.at<uchar>(p) != 0)
            return static_cast<int>(k);
    }
    return -1;
}

std::string placeCorrections(const CorrectionFeuille& correction, const ContourFerme& contour, double distanceMax,
                             const std::string& nomFichier, CorrectionsContour& resultat) {
    // A refusal can leave lists partly filled and unsorted.
    resultat = {};
    for (bool dent : {true, false}) {
        std::vector<int>& liste = dent ? resultat.dents : resultat.sinus;
        for (const cv::Point2d& q : dent ? correction.dents : correction.sinus) {
            double distance = 0;
            const int meilleur = nearestOutlinePoint(contour, q, distance);
            if (meilleur < 0 || distance > distanceMax)
                return refusal(nomFichier, std::string(dent ? "la dent " : "le sinus ") + pointText(q) +
                                               " est loin du contour de sa feuille");
            liste.push_back(meilleur);
        }
        // Ascending indices are the outline's order. Points falling on 57, 12 and 57 become 12,
        // 57, so positions no longer match those in `correction.dents`.
        std::sort(liste.begin(), liste.end());
        liste.erase(std::unique(liste.begin(), liste.end()), liste.end());
    }
    return {};
}

std::vector<std::optional<GenreDent>> placedKinds(const CorrectionFeuille& correction, const ContourFerme& contour,
                                                  const std::vector<int>& dents) {
    std::vector<std::optional<GenreDent>> genres(dents.size());
    // Finds each tooth again by its nearest outline point, because sorting and merging lost its
    // position. `contour` must therefore be the one given to placeCorrections.
    for (size_t k = 0; k < correction.dents.size() && k < correction.genres.size(); ++k) {
        // A tooth with no kind does not erase one set by another tooth on the same point.
        if (!correction.genres[k]) continue;
        double distance = 0;
        const int i = nearestOutlinePoint(contour, correction.dents[k], distance);
        for (size_t j = 0; j < dents.size(); ++j)
            if (dents[j] == i) genres[j] = correction.genres[k];
    }
    return genres;
}

std::string placePetiole(const CorrectionFeuille& correction, const ContourFerme& contour, double distanceMax,
                         double mmParPixel, const std::string& nomFichier, CoupePetiole& resultat) {
    resultat = {};
    // `trouve` also returns no error and an absent cut, just like `aucun`; the caller has to tell
    // them apart by `correction.petiole`.
    if (correction.petiole == PetioleCorrige::aucun || correction.petiole == PetioleCorrige::trouve) return {};
    if (correction.petiole == PetioleCorrige::insertion) {
        resultat = cutPetioleAt(contour, correction.petioleDebut, distanceMax, mmParPixel);
        if (!resultat.presente())
            return refusal(nomFichier, "l'insertion du pétiole " + pointText(correction.petioleDebut) +
                                           " n'est au bord d'aucun pétiole de sa feuille");
        return {};
    }
    for (const bool debut : {true, false}) {
        const cv::Point2d& q = debut ? correction.petioleDebut : correction.petioleFin;
        double distance = 0;
        const int i = nearestOutlinePoint(contour, q, distance);
        if (i < 0 || distance > distanceMax)
            return refusal(nomFichier, std::string(debut ? "le début " : "la fin ") + "du pétiole " + pointText(q) +
                                           " est loin du contour de sa feuille");
        (debut ? resultat.debut : resultat.fin) = i;
    }
    // Equal ends would enclose no part at all, and the walk from start to end below would not take
    // a single step.
    if (resultat.debut == resultat.fin) {
        resultat = {};
        return refusal(nomFichier, "le début et la fin du pétiole tombent sur le même point du contour");
    }
    // The petiole is the smaller part, whichever way round its two points
    // were given: the blade runs from the cut's start to its end.
    const int n = static_cast<int>(contour.size());
    // Both sums are twice a signed area. On the square (0,0), (10,0), (10,10), (0,10), `tout` is
    // 200; a cut from index 0 to 1 gives `limbe` 0, under half, so the ends are swapped and the
    // blade runs 1, 2, 3, 0.
    double limbe = 0, tout = 0;
    for (int i = 0; i < n; ++i) {
        const cv::Point2d& a = contour[static_cast<size_t>(i)];
        const cv::Point2d& b = contour[static_cast<size_t>((i + 1) % n)];
        tout += a.x * b.y - b.x * a.y;
    }
    // The index wraps past the last point, since the start may have a higher index than the end.
    for (int i = resultat.debut; i != resultat.fin; i = (i + 1) % n) {
        const cv::Point2d& a = contour[static_cast<size_t>(i)];
        const cv::Point2d& b = contour[static_cast<size_t>((i + 1) % n)];
        limbe += a.x * b.y - b.x * a.y;
    }
    // The chord from end back to start closes the polygon; without it the sum would depend on
    // where the scan's origin lies.
    const cv::Point2d& f = contour[static_cast<size_t>(resultat.fin)];
    const cv::Point2d& d = contour[static_cast<size_t>(resultat.debut)];
    limbe += f.x * d.y - d.x * f.y;
    // Absolute values make the test independent of the direction in which the outline turns.
    if (std::abs(limbe) < std::abs(tout) / 2) std::swap(resultat.debut, resultat.fin);
    return {};
}

CoupePetiole cutPetioleAt(const ContourFerme& contour, const cv::Point2d& insertion, double tolerance,
                          double mmParPixel) {
    CoupePetiole coupe;
    const int n = static_cast<int>(contour.size());
    // Written as a negation so that a NaN scale is refused along with zero and negative ones.
    if (n < 4 || !(mmParPixel > 0.0)) return coupe;
    // A petiole is narrower than 3 mm: a chord across it has both ends this
    // close to a point at its edge.
    const double rayon = 3.0 / mmParPixel + tolerance;
    // At 0.1 mm per pixel and a tolerance of 5, the radius is 35 pixels. Indices are gathered in
    // ascending order, so i < j holds for each pair below, and the radius limits how many pairs
    // are tried.
    std::vector<int> proches;
    for (int i = 0; i < n; ++i)
        if (cv::norm(contour[static_cast<size_t>(i)] - insertion) <= rayon) proches.push_back(i);
    // Twice the area between the outline and its start, up to each point:
    // the area cut off by any chord in constant time.
    std::vector<double> cumul(static_cast<size_t>(n) + 1, 0.0);
    // The extra last entry holds the sum over the closed outline, from which the total area is
    // taken.
    for (int i = 0; i < n; ++i) {
        const cv::Point2d& a = contour[static_cast<size_t>(i)];
        const cv::Point2d& b = contour[static_cast<size_t>((i + 1) % n)];
        cumul[static_cast<size_t>(i) + 1] = cumul[static_cast<size_t>(i)] + a.x * b.y - b.x * a.y;
    }
    const double total = std::abs(cumul.back()) / 2;
    std::vector<cv::Point2f> polygone(contour.begin(), contour.end());
    double plusCourte = std::numeric_limits<double>::infinity();
    for (size_t u = 0; u < proches.size(); ++u) {
        for (size_t v = u + 1; v < proches.size(); ++v) {
            const int i = proches[u], j = proches[v];
            const cv::Point2d a = contour[static_cast<size_t>(i)], b = contour[static_cast<size_t>(j)];
            const double corde = cv::norm(b - a);
            // The cheapest test comes first and skips most of the work once a short chord is
            // known. Refusing zero length also protects the division by corde * corde below.
            if (corde >= plusCourte || corde <= 0.0) continue;
            // The chord passes near the point.
            const cv::Point2d ab = b - a;
            // Position along the chord of its point nearest the insertion, held between the ends:
            // from (0,0) to (10,0) with the insertion at (4,2), t is 0.4 and the distance 2.
            const double t = std::clamp((insertion - a).dot(ab) / (corde * corde), 0.0, 1.0);
            if (cv::norm(a + t * ab - insertion) > tolerance) continue;
            // The part from i to j in the outline's order, closed by the chord.
            const double partie = std::abs(cumul[static_cast<size_t>(j)] - cumul[static_cast<size_t>(i)] +
                                           b.x * a.y - a.x * b.y) / 2;
            const double petite = std::min(partie, total - partie);
            // A chord of 10 pixels must cut off at least 200 square pixels, as a strip 10 wide and
            // 20 long does. Without this, two neighbouring outline points would win as the
            // shortest chord.
            if (petite < 2.0 * corde * corde) continue;
            // The midpoint stands for the whole chord: one bridging a notch has it outside the
            // leaf and is dropped, while a midpoint on the outline itself is accepted.
            const cv::Point2d milieu = 0.5 * (a + b);
            if (cv::pointPolygonTest(polygone, cv::Point2f(static_cast<float>(milieu.x), static_cast<float>(milieu.y)),
                                     false) < 0)
                continue;
            // Updated only once every test has passed, so a rejected short chord cannot shut out a
            // longer valid one.
            plusCourte = corde;
            // The blade runs from the cut's start to its end in the outline's
            // order: beyond them, the smaller part.
            if (partie <= total - partie) {
                // With 100 points, i = 40 and j = 60, a smaller part between 40 and 60 gives a
                // blade running from 60 through 99 and 0 to 40.
                coupe.debut = j;
                coupe.fin = i;
            } else {
                coupe.debut = i;
                coupe.fin = j;
            }
        }
    }
    return coupe;
}

}  // namespace feuilles
