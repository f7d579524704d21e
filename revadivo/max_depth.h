#pragma once
/// The deepest sinus of the margin, below any pair of teeth enclosing it.

#include "measurement.h"
#include "run_state.h"

#include <opencv2/core.hpp>

namespace revadivo {

/// Length of the perpendicular drawn from a sinus to find its foot.
constexpr double longueurPerpendiculaireProfondeur = 500.0;

/// Calls f(entreDents, profondeur) for every candidate of the depth search,
/// in its order: every pair of teeth k < m (k also below
/// sinus.size() - decalage), then every sinus between them, sinus[n +
/// decalage] for n = k..m-1; entreDents joins the two teeth and profondeur
/// runs from the sinus to the foot of its perpendicular on it. A candidate
/// whose sinus index passes the end of `sinus` (lists that do not alternate)
/// is left out, with the later ones of its pair; the result says whether
/// any was.
template <typename F>
bool forEachDepthCandidate(const ListePoints& pointsMarge, const ListeIndices& dents, const ListeIndices& sinus,
                           int decalage, F&& f) {
    bool sinusManquant = false;
    const int nombreDents = static_cast<int>(dents.size());
    const int nombreSinus = static_cast<int>(sinus.size());
    for (int k = 0; k + 1 < nombreDents && k < nombreSinus - decalage; ++k) {
        for (int m = k + 1; m < nombreDents; ++m) {
            const Segment entreDents(pointsMarge[dents[k]], pointsMarge[dents[m]]);
            for (int n = k; n < m; ++n) {
                if (n + decalage >= nombreSinus) {
                    sinusManquant = true;
                    break;  // every later n is past the end too
                }
                const cv::Point s = pointsMarge[sinus[n + decalage]];
                f(entreDents, heightSegment(entreDents, s, longueurPerpendiculaireProfondeur));
            }
        }
    }
    return sinusManquant;
}

/// The deepest accepted sinus: the longest depth segment (sinus point to the
/// foot of its perpendicular on the line joining two teeth that enclose it)
/// crossing fewer than 4 leaf pixels.
struct ProfondeurMax {
    double profondeur = 0.0;          ///< 0.0 when no candidate is accepted
    Segment segmentProfondeur;        ///< (-1, -1) ends when none
    Segment segmentEntreDents;        ///< (-1, -1) ends when none
    bool sinusManquant = false;       ///< a candidate named a sinus past the end of the list
};

/// Searches every pair of teeth k < m and every sinus between them
/// (sinus[n + decalage], n = k..m-1) in that order; ties keep the first.
/// A candidate whose sinus index passes the end of `sinus` (lists that do
/// not alternate) is skipped.
ProfondeurMax findMaxDepth(const ListePoints& pointsMarge, const ListeIndices& dents, const ListeIndices& sinus,
                           int decalage, const cv::Mat& imageFeuille);

/// Fills profondeurMax, segmentProfondeurMax and segmentEntreDents. Always
/// goes on.
BilanEtape searchMaxDepth(EtatAnalyse& etat);

/// Draws the two segments of the maximum on dessin and rewrites
/// "drawing4.jpg". Always goes on.
BilanEtape drawMaxDepth(EtatAnalyse& etat);

}  // namespace revadivo
