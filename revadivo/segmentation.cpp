#include "segmentation.h"

#include <opencv2/imgproc.hpp>

namespace revadivo {

void libraryGrabCut(const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                    int iterations) {
    cv::grabCut(image, masque, cv::Rect(0, 0, 0, 0), modeleFond, modeleFeuille, iterations, cv::GC_INIT_WITH_MASK);
}

StageStatus segmentLeaf(RunState& etat) {
    Sortie& sortie = *etat.sortie;
    cv::cvtColor(etat.image, etat.imageGris, cv::COLOR_BGR2GRAY);
    sortie.writePicture("gray.bmp", etat.imageGris);

    cv::threshold(etat.imageGris, etat.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    sortie.writePicture("bw.jpg", etat.imageNB);
    sortie.emitLine("aa");

    const int lignes = etat.imageNB.rows;
    const int colonnes = etat.imageNB.cols;
    etat.masque = etat.imageNB.clone();
    for (int y = 0; y < lignes; ++y) {
        const uchar* nb = etat.imageNB.ptr<uchar>(y);
        uchar* m = etat.masque.ptr<uchar>(y);
        for (int x = 0; x < colonnes; ++x) m[x] = nb[x] == 255 ? cv::GC_PR_FGD : cv::GC_PR_BGD;
    }
    sortie.emitLine("bb");

    // With a single Otsu class grabCut has no samples to model the other one
    // and the library throws; no leaf can be told from its background then.
    const int premierPlan = cv::countNonZero(etat.imageNB);
    if (premierPlan == 0 || premierPlan == lignes * colonnes) {
        sortie.emitLine("Aucune feuille ne se distingue du fond de l'image.");
        return StageStatus::arreter(1);
    }
    try {
        cv::Mat modeleFond, modeleFeuille;
        etat.grabCut(etat.image, etat.masque, modeleFond, modeleFeuille, 8);
    } catch (const cv::Exception&) {
        sortie.emitLine("Aucune feuille ne se distingue du fond de l'image.");
        return StageStatus::arreter(1);
    }

    etat.imageFeuille = etat.imageNB.clone();
    for (int y = 0; y < lignes; ++y) {
        const uchar* m = etat.masque.ptr<uchar>(y);
        uchar* f = etat.imageFeuille.ptr<uchar>(y);
        for (int x = 0; x < colonnes; ++x)
            f[x] = (m[x] == cv::GC_FGD || m[x] == cv::GC_PR_FGD) ? 255 : 0;
    }
    sortie.emitLine("cc");
    sortie.writePicture("grabcut.jpg", etat.imageFeuille);
    return StageStatus::continuer();
}

}  // namespace revadivo
