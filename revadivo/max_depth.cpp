#include "max_depth.h"

#include "contract.h"

namespace revadivo {

namespace {

constexpr int pixelsFeuilleRefuses = 4;  // a depth segment over this many leaf pixels runs over the leaf

}  // namespace

ProfondeurMax findMaxDepth(const ListePoints& pointsMarge, const ListeIndices& dents, const ListeIndices& sinus,
                           int decalage, const cv::Mat& imageFeuille) {
    ProfondeurMax resultat;
    resultat.sinusManquant = forEachDepthCandidate(
        pointsMarge, dents, sinus, decalage, [&](const Segment& entreDents, const Segment& profondeur) {
            // Only a longer segment can become the maximum, so the leaf
            // pixels are counted for those alone: same winner, same ties.
            const double longueur = profondeur.length();
            if (!(longueur > resultat.profondeur)) return;
            if (profondeur.countPixelsInMask(imageFeuille) >= pixelsFeuilleRefuses) return;
            resultat.profondeur = longueur;
            resultat.segmentProfondeur = profondeur;
            resultat.segmentEntreDents = entreDents;
        });
    return resultat;
}

BilanEtape searchMaxDepth(EtatAnalyse& etat) {
    const ProfondeurMax r = findMaxDepth(etat.pointsMarge, etat.dents, etat.sinus, etat.decalage, etat.imageFeuille);
    if (r.sinusManquant)
        etat.sortie->emitLine("profondeur maximale : dents et sinus non alternés, paires sans sinus ignorées");
    etat.profondeurMax = r.profondeur;
    etat.segmentProfondeurMax = r.segmentProfondeur;
    etat.segmentEntreDents = r.segmentEntreDents;
    return BilanEtape::proceed();
}

BilanEtape drawMaxDepth(EtatAnalyse& etat) {
    etat.segmentProfondeurMax.draw(etat.dessin, 3, cv::Scalar(255, 0, 255, 0));
    etat.segmentEntreDents.draw(etat.dessin, 3, cv::Scalar(0, 255, 255, 0));
    etat.sortie->writePicture(contrat::fichierDents, etat.dessin);
    return BilanEtape::proceed();
}

}  // namespace revadivo
