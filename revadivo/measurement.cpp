#include "measurement.h"

#include "apical_angle.h"
#include "contract.h"
#include "geometry.h"
#include "pruning.h"

#include <cmath>

namespace revadivo {

namespace {

constexpr double longueurPerpendiculaire = 100.0;

/// Appends the five tooth series for tip T between sinuses S1 and S2 and
/// draws its apical lines on dessinApical, setting `dessine` when it does.
/// Returns false when the apical search asked for the run to stop.
bool measureTooth(EtatAnalyse& etat, cv::Point t, cv::Point s1, cv::Point s2, bool& dessine) {
    const Segment base(s1, s2);
    etat.largeursDents.push_back(base.length());
    const Segment hauteur = heightSegment(base, t, longueurPerpendiculaire);
    etat.hauteursDents.push_back(hauteur.length());
    etat.rapportsHauteurLargeur.push_back(hauteur.length() / base.length());
    etat.anglesDents.push_back(angle3Points(t, s1, s2, *etat.sortie));
    const AngleApical apical = measureApicalAngle(t, s1, s2, etat.pointsMarge, etat.dessinApical, *etat.sortie);
    if (apical.bug) return false;
    if (!std::isnan(apical.angle)) dessine = true;
    etat.anglesApicaux.push_back(apical.angle);
    return true;
}

/// Appends the three sinus series for sinus S between tips T1 and T2.
void measureSinus(EtatAnalyse& etat, cv::Point s, cv::Point t1, cv::Point t2) {
    const Segment base(t1, t2);
    etat.largeursSinus.push_back(base.length());
    etat.hauteursSinus.push_back(heightSegment(base, s, longueurPerpendiculaire).length());
    etat.anglesSinus.push_back(angle3Points(s, t1, t2, *etat.sortie));
}

}  // namespace

Segment heightSegment(const Segment& base, cv::Point sommet, double longueurPerpendiculaire) {
    const Segment perpendiculaire(sommet, base.angle() + PI_SUR_2, longueurPerpendiculaire);
    const cv::Point pied = base.toLine().intersection(perpendiculaire.toLine());
    return Segment(sommet, pied);
}

std::vector<DentMesuree> measuredTeeth(const ListeIndices& dents, const ListeIndices& sinus, int decalage) {
    std::vector<DentMesuree> mesurees;
    const int nombreDents = static_cast<int>(dents.size());
    const int nombreSinus = static_cast<int>(sinus.size());
    for (int d = 1 - decalage; d < nombreSinus - decalage && d < nombreDents; ++d)
        mesurees.push_back({sinus[d - 1 + decalage], dents[d], sinus[d + decalage]});
    return mesurees;
}

BilanEtape measureTeeth(EtatAnalyse& etat) {
    Sortie& sortie = *etat.sortie;
    sortie.emitLine(contrat::yyyy.texte);
    const ListeIndices& dents = etat.dents;
    const ListeIndices& sinus = etat.sinus;
    if (dents.empty() || sinus.empty()) sortie.emitLine("aucune dent mesurable : liste des dents ou des sinus vide");
    etat.decalage = sinusFirst(dents, sinus, etat.pointsMarge) ? 1 : 0;
    const int decalage = etat.decalage;
    sortie.emitLine("pp");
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
        if (dessine) sortie.writePicture(contrat::fichierApical, etat.dessinApical);
    };
    auto arretBug = [&] {
        ecrireDessinApical();
        sortie.emitLine(contrat::bug.texte);
        return BilanEtape::stop(1);
    };

    // Tooth d of the list below is measured after the sinus before it, that
    // is at step i = d - 1 of the loop over sinuses; with a sinus first, the
    // tooth before the first step (d = 0) comes first.
    const std::vector<DentMesuree> mesurees = measuredTeeth(dents, sinus, decalage);
    auto mesurer = [&](size_t k) {
        const DentMesuree& t = mesurees[k];
        return measureTooth(etat, p[t.pointe], p[t.sinusAvant], p[t.sinusApres], dessine);
    };
    if (decalage == 1 && !mesurees.empty()) {
        if (!mesurer(0)) return arretBug();
    }
    for (int i = 0; i + 1 < nombreDents; ++i) {
        sortie.printLine("i=", i);
        if (i < nombreSinus - decalage) {
            measureSinus(etat, p[sinus[i + decalage]], p[dents[i]], p[dents[i + 1]]);
            const size_t k = static_cast<size_t>(i + decalage);
            if (k < mesurees.size() && !mesurer(k)) return arretBug();
        }
    }
    ecrireDessinApical();
    return BilanEtape::proceed();
}

}  // namespace revadivo
