#include "max_depth.h"

#include "measurement.h"

#include <opencv2/imgcodecs.hpp>

#include <iostream>

namespace revadivo {

namespace {

constexpr double longueurPerpendiculaire = 500.0;
constexpr int pixelsFeuilleRefuses = 4;  // a depth segment over this many leaf pixels runs over the leaf

}  // namespace

ProfondeurMax findMaxDepth(const ListePoints& pointsMarge, const ListeIndices& dents, const ListeIndices& sinus,
                           int decalage, const cv::Mat& imageFeuille) {
    ProfondeurMax resultat;
    const int nombreDents = static_cast<int>(dents.size());
    const int nombreSinus = static_cast<int>(sinus.size());
    for (int k = 0; k + 1 < nombreDents && k < nombreSinus - decalage; ++k) {
        for (int m = k + 1; m < nombreDents; ++m) {
            const Segment entreDents(pointsMarge[dents[k]], pointsMarge[dents[m]]);
            for (int n = k; n < m; ++n) {
                if (n + decalage >= nombreSinus) {
                    resultat.sinusManquant = true;
                    break;  // every later n is past the end too
                }
                const cv::Point s = pointsMarge[sinus[n + decalage]];
                const Segment profondeur = heightSegment(entreDents, s, longueurPerpendiculaire);
                // Only a longer segment can become the maximum, so the leaf
                // pixels are counted for those alone: same winner, same ties.
                const double longueur = profondeur.length();
                if (!(longueur > resultat.profondeur)) continue;
                if (profondeur.countPixelsInMask(imageFeuille) >= pixelsFeuilleRefuses) continue;
                resultat.profondeur = longueur;
                resultat.segmentProfondeur = profondeur;
                resultat.segmentEntreDents = entreDents;
            }
        }
    }
    return resultat;
}

void searchMaxDepth(RunState& etat) {
    const ProfondeurMax r = findMaxDepth(etat.pointsMarge, etat.dents, etat.sinus, etat.decalage, etat.imageFeuille);
    if (r.sinusManquant)
        std::cout << "profondeur maximale : dents et sinus non alternés, paires sans sinus ignorées" << std::endl;
    etat.profondeurMax = r.profondeur;
    etat.segmentProfondeurMax = r.segmentProfondeur;
    etat.segmentEntreDents = r.segmentEntreDents;
}

void drawMaxDepth(RunState& etat) {
    etat.segmentProfondeurMax.draw(etat.dessin, 3, cv::Scalar(255, 0, 255, 0));
    etat.segmentEntreDents.draw(etat.dessin, 3, cv::Scalar(0, 255, 255, 0));
    cv::imwrite("drawing4.jpg", etat.dessin);
}

}  // namespace revadivo
