#include "measurement.h"

#include "apical_angle.h"
#include "geometry.h"
#include "pruning.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <iostream>

namespace revadivo {

namespace {

constexpr double longueurPerpendiculaire = 100.0;

/// Appends the five tooth series for tip T between sinuses S1 and S2 and
/// draws its apical lines on dessinApical, setting `dessine` when it does.
/// Returns false when the apical search asked for the run to stop.
bool measureTooth(RunState& etat, cv::Point t, cv::Point s1, cv::Point s2, bool& dessine) {
    const Segment base(s1, s2);
    etat.largeursDents.push_back(base.length());
    const Segment hauteur = heightSegment(base, t, longueurPerpendiculaire);
    etat.hauteursDents.push_back(hauteur.length());
    etat.rapportsHauteurLargeur.push_back(hauteur.length() / base.length());
    etat.anglesDents.push_back(angle3Points(t, s1, s2));
    const AngleApical apical = measureApicalAngle(t, s1, s2, etat.pointsMarge, etat.dessinApical);
    if (apical.bug) return false;
    if (!std::isnan(apical.angle)) dessine = true;
    etat.anglesApicaux.push_back(apical.angle);
    return true;
}

/// Appends the three sinus series for sinus S between tips T1 and T2.
void measureSinus(RunState& etat, cv::Point s, cv::Point t1, cv::Point t2) {
    const Segment base(t1, t2);
    etat.largeursSinus.push_back(base.length());
    etat.hauteursSinus.push_back(heightSegment(base, s, longueurPerpendiculaire).length());
    etat.anglesSinus.push_back(angle3Points(s, t1, t2));
}

}  // namespace

Segment heightSegment(const Segment& base, cv::Point sommet, double longueurPerpendiculaire) {
    const Segment perpendiculaire(sommet, base.angle() + PI_SUR_2, longueurPerpendiculaire);
    const cv::Point pied = base.toLine().intersection(perpendiculaire.toLine());
    return Segment(sommet, pied);
}

bool startsWithSinus(const ListeIndices& dents, const ListeIndices& sinus, const ListePoints& pointsMarge) {
    if (dents.empty() || sinus.empty()) return false;
    return firstPosition(sinus, pointsMarge) < firstPosition(dents, pointsMarge);
}

StageStatus measureTeeth(RunState& etat) {
    std::cout << "yyyy" << std::endl;
    const ListeIndices& dents = etat.dents;
    const ListeIndices& sinus = etat.sinus;
    if (dents.empty() || sinus.empty())
        std::cout << "aucune dent mesurable : liste des dents ou des sinus vide" << std::endl;
    etat.decalage = startsWithSinus(dents, sinus, etat.pointsMarge) ? 1 : 0;
    const int decalage = etat.decalage;
    std::cout << "pp" << std::endl;
    etat.dessinApical = etat.image.clone();

    const ListePoints& p = etat.pointsMarge;
    const int nombreDents = static_cast<int>(dents.size());
    const int nombreSinus = static_cast<int>(sinus.size());

    // "drawing77.jpg" is rewritten after every tooth whose apical lines are
    // drawn and only the last write stays. Each write encodes the whole
    // picture, so writing the drawing once, when the pass ends or stops,
    // leaves the same file and costs one write instead of one per tooth.
    bool dessine = false;
    auto ecrireDessinApical = [&] {
        if (dessine) cv::imwrite("drawing77.jpg", etat.dessinApical);
    };
    auto arretBug = [&] {
        ecrireDessinApical();
        std::cout << "bug !" << std::endl;
        return StageStatus::arreter(1);
    };

    if (decalage == 1 && nombreSinus >= 2) {
        if (!measureTooth(etat, p[dents[0]], p[sinus[0]], p[sinus[1]], dessine)) return arretBug();
    }
    for (int i = 0; i + 1 < nombreDents; ++i) {
        std::cout << "i=" << i << std::endl;
        if (i < nombreSinus - decalage) {
            measureSinus(etat, p[sinus[i + decalage]], p[dents[i]], p[dents[i + 1]]);
            if (i < nombreSinus - decalage - 1) {
                if (!measureTooth(etat, p[dents[i + 1]], p[sinus[i + decalage]], p[sinus[i + decalage + 1]],
                                  dessine))
                    return arretBug();
            }
        }
    }
    ecrireDessinApical();
    return StageStatus::continuer();
}

}  // namespace revadivo
