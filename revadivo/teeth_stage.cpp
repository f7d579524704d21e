#include "teeth_stage.h"

#include "contract.h"
#include "corrections.h"
#include "extremes.h"
#include "margin_profile.h"
#include "pruning.h"

#include <opencv2/imgproc.hpp>

namespace revadivo {

namespace {

/// The first reason met for a margin without (more) teeth, said once: the
/// later ones only follow from it.
class Signalement {
public:
    explicit Signalement(Sortie& sortie) : sortie_(sortie) {}
    void signaler(const char* ligne) {
        if (fait_) return;
        sortie_.emitLine(ligne);
        fait_ = true;
    }

private:
    Sortie& sortie_;
    bool fait_ = false;
};

constexpr const char* MARGE_LISSEE_COURTE = "Marge lissée de moins de 2 points : aucune dent cherchée";
constexpr const char* PEU_DE_CROISEMENTS = "Moins de 2 croisements avec la marge lissée : aucune dent trouvée";
constexpr const char* LISTE_VIDE =
    "Liste de dents ou de sinus vide : la marge est comptée comme commençant par une dent";

/// Sinus-first flag of the lists at hand; an empty list has no first entry
/// to compare, which is said once.
bool testSinusFirst(const ListeIndices& dents, const ListeIndices& sinus, const ListePoints& pointsMarge,
                    Signalement& signalement) {
    if (dents.empty() || sinus.empty()) signalement.signaler(LISTE_VIDE);
    return sinusFirst(dents, sinus, pointsMarge);
}

/// What the detector found, with the sinus-first flag it printed.
struct Detection {
    DentsEtSinus listes;
    bool commenceParSinus;
};

/// The detection steps with their markers, up to the last sinus-first test.
Detection detectTeethAndSinuses(const ListePoints& pointsMarge, const ListePoints& pointsMargeLisses,
                                Sortie& sortie) {
    auto marquer = [&](const char* texte) { sortie.emitLine(texte); };
    Signalement signalement(sortie);
    const CourbeIndexee courbe(pointsMargeLisses);

    marquer(contrat::gg.texte);
    std::vector<bool> enDessous;
    // Without a segment to measure against, no point has a side: no
    // crossing, hence no candidate, follows.
    if (courbe.utilisable())
        enDessous = computeMarginSides(pointsMarge, courbe);
    else
        signalement.signaler(MARGE_LISSEE_COURTE);
    marquer("okok");

    marquer("hh");
    const std::vector<double> anglesMarge = computeMarginAngles(pointsMarge, sortie);

    marquer("jj");
    const ListeIndices croisements = findCrossings(enDessous);
    bool premier = false;
    if (croisements.size() >= 2)
        premier = premierEnDessous(croisements, enDessous);
    else
        signalement.signaler(PEU_DE_CROISEMENTS);

    marquer("kk");
    Candidats candidats = findExtremes(croisements, premier, anglesMarge);
    ListeIndices& dents = candidats.dents;
    ListeIndices& sinus = candidats.sinus;

    marquer("ll");
    GardeListes gardeProches(dents.size(), sinus.size());
    marquer("mm");
    markClosePairs(gardeProches, dents, sinus, pointsMarge);
    marquer("nn");
    gardeProches.rebuild(dents, sinus);

    marquer("oo");
    const bool sinusPremierPasse1 = testSinusFirst(dents, sinus, pointsMarge, signalement);
    marquer("pp");
    pruneFlatPairs(dents, sinus, sinusPremierPasse1, premierePassePlate, pointsMarge, courbe, sortie);

    marquer("qq");
    marquer("rr");
    const bool sinusPremierPasse2 = testSinusFirst(dents, sinus, pointsMarge, signalement);
    GardeListes gardePasse2(dents.size(), sinus.size());
    markFlatPairs(gardePasse2, dents, sinus, sinusPremierPasse2, secondePassePlate, pointsMarge, courbe, sortie);

    marquer("ss");
    trimEnds(gardePasse2);
    gardePasse2.rebuild(dents, sinus);

    marquer("rr");
    const bool commenceParSinus = testSinusFirst(dents, sinus, pointsMarge, signalement);
    if (commenceParSinus) pruneNarrowTeeth(dents, sinus, pointsMarge, sortie);
    return {{std::move(dents), std::move(sinus)}, commenceParSinus};
}

/// The three summary lines, the marks on dessin and "drawing4.jpg".
void reportTeethAndSinuses(const Detection& d, const ListePoints& pointsMarge, cv::Mat& dessin, Sortie& sortie) {
    sortie.printLine("commence par sinus : ", d.commenceParSinus ? 1 : 0);
    sortie.printLine(contrat::sinusTrouves.texte, d.listes.sinus.size());
    sortie.printLine(contrat::dentsTrouvees.texte, d.listes.dents.size());

    drawTeethAndSinuses(dessin, pointsMarge, d.listes.dents, d.listes.sinus);
    if (!dessin.empty()) sortie.writePicture(contrat::fichierDents, dessin);
}

}  // namespace

DentsEtSinus findTeethAndSinuses(const ListePoints& pointsMarge, const ListePoints& pointsMargeLisses,
                                 cv::Mat& dessin, Sortie& sortie) {
    Detection d = detectTeethAndSinuses(pointsMarge, pointsMargeLisses, sortie);
    reportTeethAndSinuses(d, pointsMarge, dessin, sortie);
    return std::move(d.listes);
}

void drawTeethAndSinuses(cv::Mat& dessin, const ListePoints& pointsMarge, const ListeIndices& dents,
                         const ListeIndices& sinus) {
    if (dessin.empty()) return;
    // Teeth last, so a tooth on a sinus's spot shows as a tooth.
    for (int i : sinus) cv::circle(dessin, pointsMarge[i], 3, cv::Scalar(0, 255, 255), cv::FILLED, cv::LINE_8, 0);
    for (int i : dents) cv::circle(dessin, pointsMarge[i], 3, cv::Scalar(0, 255, 0), cv::FILLED, cv::LINE_8, 0);
}

BilanEtape analyzeMargin(EtatAnalyse& etat) {
    Detection d = detectTeethAndSinuses(etat.pointsMarge, etat.pointsMargeLisses, *etat.sortie);
    if (etat.corrections) {
        // The user's lists are final: reported and drawn as the detector's
        // would be, with no pruning of their own.
        d.listes = *etat.corrections;
        d.commenceParSinus = sinusFirst(d.listes.dents, d.listes.sinus, etat.pointsMarge);
        etat.sortie->emitLine(etat.detecteurCorrections.empty()
                                  ? correctionsLine(etat.fichierCorrections, d.listes)
                                  : otherDetectorLine(etat.detecteurCorrections, d.listes, etat.dentsSubsidiaires));
    }
    reportTeethAndSinuses(d, etat.pointsMarge, etat.dessin, *etat.sortie);
    etat.dents = std::move(d.listes.dents);
    etat.sinus = std::move(d.listes.sinus);
    return BilanEtape::proceed();
}

}  // namespace revadivo
