#include "segmentation.h"

#include "contract.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace revadivo {

cv::Mat otsuLabels(const cv::Mat& imageNB) {
    cv::Mat masque = imageNB.clone();
    for (int y = 0; y < imageNB.rows; ++y) {
        const uchar* nb = imageNB.ptr<uchar>(y);
        uchar* m = masque.ptr<uchar>(y);
        for (int x = 0; x < imageNB.cols; ++x) m[x] = nb[x] == 255 ? cv::GC_PR_FGD : cv::GC_PR_BGD;
    }
    return masque;
}

std::string memoryShortage(int largeur, int hauteur, const LimitesMemoire& limites) {
    const std::optional<uint64_t> offerte = limites.plusPetite();
    const uint64_t besoin = estimateRunMemory(largeur, hauteur);
    if (!offerte || besoin <= *offerte) return {};
    constexpr uint64_t kMo = uint64_t(1) << 20;
    return contrat::memoireInsuffisante.texte + std::to_string(largeur) + " x " +
           std::to_string(hauteur) + " pixels : il faut environ " + std::to_string((besoin + kMo - 1) / kMo) +
           " Mo, la machine n'en offre que " + std::to_string(*offerte / kMo) + " Mo.";
}

BilanEtape segmentLeaf(EtatAnalyse& etat) {
    Sortie& sortie = *etat.sortie;
    cv::cvtColor(etat.image, etat.imageGris, cv::COLOR_BGR2GRAY);
    sortie.writePicture(contrat::fichierGris, etat.imageGris);

    cv::threshold(etat.imageGris, etat.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    sortie.writePicture("bw.jpg", etat.imageNB);
    sortie.emitLine(contrat::aa.texte);

    const int lignes = etat.imageNB.rows;
    const int colonnes = etat.imageNB.cols;
    etat.masque = otsuLabels(etat.imageNB);
    sortie.emitLine(contrat::bb.texte);

    // With a single Otsu class grabCut has no samples to model the other one
    // and the library throws; no leaf can be told from its background then.
    const int premierPlan = cv::countNonZero(etat.imageNB);
    if (premierPlan == 0 || premierPlan == lignes * colonnes) {
        sortie.emitLine(contrat::sansFeuille.texte);
        return BilanEtape::stop(1);
    }
    // Segmentation holds most of a run's memory: a picture too large for
    // the machine ends here with the figures rather than in an abort.
    const std::string manque = memoryShortage(colonnes, lignes, etat.limitesMemoire());
    if (!manque.empty()) {
        sortie.emitLine(manque);
        return BilanEtape::stop(1);
    }
    constexpr int kIterations = 8;
    try {
        cv::Mat modeleFond, modeleFeuille;
        etat.grabCut(etat.image, etat.masque, modeleFond, modeleFeuille, kIterations, [&](int iteration) {
            sortie.emitProgress(contrat::describeSegmentationStep(iteration, kIterations));
        });
    } catch (const cv::Exception& e) {
        // A failed allocation is not a picture without a leaf: the driver reports it.
        if (e.code == cv::Error::StsNoMem) throw;
        sortie.emitLine(contrat::sansFeuille.texte);
        return BilanEtape::stop(1);
    }

    etat.imageFeuille = etat.imageNB.clone();
    for (int y = 0; y < lignes; ++y) {
        const uchar* m = etat.masque.ptr<uchar>(y);
        uchar* f = etat.imageFeuille.ptr<uchar>(y);
        for (int x = 0; x < colonnes; ++x)
            f[x] = (m[x] == cv::GC_FGD || m[x] == cv::GC_PR_FGD) ? 255 : 0;
    }
    sortie.emitLine(contrat::cc.texte);
    sortie.writePicture("grabcut.jpg", etat.imageFeuille);
    return BilanEtape::proceed();
}

}  // namespace revadivo
