#include "segmentation.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <iostream>

namespace revadivo {

StageStatus segmentLeaf(RunState& etat) {
    cv::cvtColor(etat.image, etat.imageGris, cv::COLOR_BGR2GRAY);
    cv::imwrite("gray.bmp", etat.imageGris);

    cv::threshold(etat.imageGris, etat.imageNB, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::imwrite("bw.jpg", etat.imageNB);
    std::cout << "aa" << std::endl;

    const int lignes = etat.imageNB.rows;
    const int colonnes = etat.imageNB.cols;
    etat.masque = etat.imageNB.clone();
    for (int y = 0; y < lignes; ++y) {
        const uchar* nb = etat.imageNB.ptr<uchar>(y);
        uchar* m = etat.masque.ptr<uchar>(y);
        for (int x = 0; x < colonnes; ++x) m[x] = nb[x] == 255 ? cv::GC_PR_FGD : cv::GC_PR_BGD;
    }
    std::cout << "bb" << std::endl;

    // With a single Otsu class grabCut has no samples to model the other one
    // and the library throws; no leaf can be told from its background then.
    const int premierPlan = cv::countNonZero(etat.imageNB);
    if (premierPlan == 0 || premierPlan == lignes * colonnes) {
        std::cout << "Aucune feuille ne se distingue du fond de l'image." << std::endl;
        return StageStatus::arreter(1);
    }
    try {
        cv::Mat modeleFond, modeleFeuille;
        cv::grabCut(etat.image, etat.masque, cv::Rect(0, 0, 0, 0), modeleFond, modeleFeuille, 8,
                    cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception&) {
        std::cout << "Aucune feuille ne se distingue du fond de l'image." << std::endl;
        return StageStatus::arreter(1);
    }

    etat.imageFeuille = etat.imageNB.clone();
    for (int y = 0; y < lignes; ++y) {
        const uchar* m = etat.masque.ptr<uchar>(y);
        uchar* f = etat.imageFeuille.ptr<uchar>(y);
        for (int x = 0; x < colonnes; ++x)
            f[x] = (m[x] == cv::GC_FGD || m[x] == cv::GC_PR_FGD) ? 255 : 0;
    }
    std::cout << "cc" << std::endl;
    cv::imwrite("grabcut.jpg", etat.imageFeuille);
    return StageStatus::continuer();
}

}  // namespace revadivo
