// How many true teeth a run finds and measures on generated leaves, and how
// close its widths and heights come to the truth, first with the detector's
// teeth and sinuses, then with corrections made from the generator's truth,
// as a user's clicks would make them (a teeth file given with --dents).
//
// Usage: teeth_recall [leaves per kind (3)]

#include "leaf_generator.h"
#include "leaf_matching.h"
#include "measurement.h"
#include "results_table.h"
#include "run.h"

#include <nlohmann/json.hpp>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace revadivo;

namespace {

using banc::Genre;
using banc::rayonAppariement;

/// The true width and height of tooth k: its two true sinuses' distance and
/// its tip's distance to the line through them.
struct DentVraie {
    // Pixels of the generated picture, the unit of the run's own measures, so assess() can
    // subtract the two without a scale.
    cv::Point2d pointe;
    double largeur, hauteur;
};

// Tooth k stands between sinus k and sinus k + 1, so the truth must hold at least one more sinus
// than tips.
std::vector<DentVraie> trueTeeth(const leafgen::VeriteFeuille& v) {
    std::vector<DentVraie> dents;
    for (size_t k = 0; k < v.pointes.size(); ++k) {
        const cv::Point2d s1 = v.sinus[k], s2 = v.sinus[k + 1], t = v.pointes[k];
        const cv::Point2d base = s2 - s1;
        const double largeur = std::hypot(base.x, base.y);
        // The cross product is the base length times the tip's distance to the base line, hence
        // the division; the two sinuses must differ. With s1 (0, 0), s2 (40, 0) and tip (10, -60):
        // |40 * -60 - 0 * 10| / 40 = 60.
        const double hauteur = std::fabs(base.x * (t.y - s1.y) - base.y * (t.x - s1.x)) / largeur;
        dents.push_back({t, largeur, hauteur});
    }
    return dents;
}

/// What one run gave for the true teeth.
struct Bilan {
    // Both count true teeth, not detected ones: near a detected tip, and near a tip that also has
    // a width.
    int trouvees = 0, mesurees = 0;
    double ecartLargeur = 0, ecartHauteur = 0;  ///< sums of |measured − true|, pixels
    double pireLargeur = 0, pireHauteur = 0;
    // Set in main when a corrected run stops; one such leaf marks the whole row.
    bool refus = false;

    // Adding sums and counts, not means, gives each measured tooth the same weight in the total.
    // Two teeth with a sum of 4 px and six with a sum of 4 px give 8 / 8 = 1 px. The worst errors
    // are merged by maximum.
    void add(const Bilan& b) {
        trouvees += b.trouvees;
        mesurees += b.mesurees;
        ecartLargeur += b.ecartLargeur;
        ecartHauteur += b.ecartHauteur;
        pireLargeur = std::max(pireLargeur, b.pireLargeur);
        pireHauteur = std::max(pireHauteur, b.pireHauteur);
        refus = refus || b.refus;
    }
};

Bilan assess(const EtatAnalyse& etat, const std::vector<DentVraie>& vraies) {
    Bilan b;
    const std::vector<DentMesuree> mesurees = measuredTeeth(etat.dents, etat.sinus, etat.decalage);
    std::vector<int> pointes;
    // Entry k of pointes must stay the tooth of largeursDents[k] and hauteursDents[k], since the
    // index matched below reads those arrays. Stopping at the shorter list keeps it within the
    // widths.
    for (size_t k = 0; k < mesurees.size() && k < etat.largeursDents.size(); ++k)
        pointes.push_back(mesurees[k].pointe);
    for (const DentVraie& v : vraies) {
        if (banc::nearestTip(etat, etat.dents, v.pointe, rayonAppariement) >= 0) ++b.trouvees;
        const int k = banc::nearestTip(etat, pointes, v.pointe, rayonAppariement);
        // A true tooth without a measured tip lowers the measured share but adds nothing to the
        // errors, so the means speak only of measured teeth.
        if (k < 0) continue;
        ++b.mesurees;
        const double el = std::fabs(etat.largeursDents[k] - v.largeur);
        const double eh = std::fabs(etat.hauteursDents[k] - v.hauteur);
        b.ecartLargeur += el;
        b.ecartHauteur += eh;
        b.pireLargeur = std::max(b.pireLargeur, el);
        b.pireHauteur = std::max(b.pireHauteur, eh);
    }
    return b;
}

// Gives {"dents": [{"x": .., "y": ..}, ..], "sinus": [..]}, with whole-pixel coordinates because
// cv::Point holds integers.
std::string correctionsFrom(const leafgen::VeriteFeuille& v) {
    nlohmann::json dents = nlohmann::json::array(), sinus = nlohmann::json::array();
    for (const cv::Point& p : v.pointes) dents.push_back({{"x", p.x}, {"y", p.y}});
    for (const cv::Point& p : v.sinus) sinus.push_back({{"x", p.x}, {"y", p.y}});
    return nlohmann::json{{"dents", dents}, {"sinus", sinus}}.dump();
}

// d is the detector's result and c the corrected one, both set against the same number of true
// teeth. With nothing to divide by, shares and means print as 0, so an error of 0.000 beside 0.0 %
// measured means no measure at all.
void printRow(const char* nom, int vraies, const Bilan& d, const Bilan& c) {
    auto pc = [&](int n) { return vraies ? 100.0 * n / vraies : 0.0; };
    auto mm = [](double somme, int n) { return n ? somme / n * mmParPixel : 0.0; };
    std::printf("| %s | %d | %.1f %% | %.1f %% | %.3f / %.3f | %.3f / %.3f | %.1f %%%s | %.3f / %.3f | %.3f / %.3f |\n",
                nom, vraies, pc(d.trouvees), pc(d.mesurees), mm(d.ecartLargeur, d.mesurees),
                d.pireLargeur * mmParPixel, mm(d.ecartHauteur, d.mesurees), d.pireHauteur * mmParPixel,
                pc(c.mesurees), c.refus ? " (a file refused)" : "", mm(c.ecartLargeur, c.mesurees),
                c.pireLargeur * mmParPixel, mm(c.ecartHauteur, c.mesurees), c.pireHauteur * mmParPixel);
}

}  // namespace

int main(int argc, char** argv) {
    // Zero, a negative number or text that is not a number becomes 1 leaf per kind.
    const int parGenre = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The process id keeps two benchmarks running at once from overwriting each other's
    // corrections.
    const std::filesystem::path fichier =
        std::filesystem::temp_directory_path() / ("teeth_recall_" + std::to_string(::getpid()) + ".json");

    std::printf("Generated leaves 900 x 600, 8 teeth each, %d per kind; a tip within %.0f px of a true tip is that tooth.\n"
                "Errors: mean / largest |measured - true| in mm.\n\n",
                parGenre, rayonAppariement);
    std::printf("| leaves | true teeth | detector: found | detector: measured | detector: width error | detector: "
                "height error | corrections: measured | corrections: width error | corrections: height error |\n"
                "|---|---:|---:|---:|---|---|---:|---|---|\n");
    int vraiesTotal = 0;
    Bilan detectionTotal, correctionTotal;
    for (const Genre& g : banc::leafKinds()) {
        int vraies = 0;
        Bilan detection, correction;
        for (int s = 0; s < parGenre; ++s) {
            leafgen::ParametresFeuille p;
            p.largeur = 900;
            p.hauteur = 600;
            p.nombreDents = 8;
            p.hauteurDent = 60;
            p.graine = 100 + s;
            // Called after the common settings, so whatever the kind sets itself takes precedence.
            g.regler(p);
            const leafgen::FeuilleGeneree feuille = leafgen::generateLeaf(p);
            const std::vector<DentVraie> dentsVraies = trueTeeth(feuille.verite);
            // Counted before any stage runs: a leaf whose run stops still weighs in the shares, as
            // teeth neither found nor measured.
            vraies += static_cast<int>(dentsVraies.size());

            SortieMemoire sortie;
            EtatAnalyse marche(sortie);
            marche.image = feuille.image;
            // The stages up to the walk are run once, and both passes below start from copies of
            // that state, so they differ only in the corrections.
            if (runStages(marche, nullptr, "walk").arret) continue;

            EtatAnalyse etat = marche;
            // Copying a cv::Mat shares its pixels; without the clone, what one pass draws would
            // show in the other's picture.
            etat.dessin = marche.dessin.clone();
            if (!runStages(etat, "corrections").arret) detection.add(assess(etat, dentsVraies));

            // The temporary stream closes at the end of this statement, so the file is complete
            // before the run below reads it. Each leaf replaces the last one's corrections.
            std::ofstream(fichier) << correctionsFrom(feuille.verite);
            EtatAnalyse corrige = marche;
            corrige.dessin = marche.dessin.clone();
            corrige.fichierCorrections = fichier.string();
            if (runStages(corrige, "corrections").arret) {
                correction.refus = true;
                // The last line the run wrote serves as the reason, so a stopped run must have
                // left at least one. It goes to stderr to keep the table on stdout whole.
                std::fprintf(stderr, "%s, seed %u: %s\n", g.nom, p.graine, sortie.lignes.back().c_str());
            } else {
                correction.add(assess(corrige, dentsVraies));
            }
        }
        printRow(g.nom, vraies, detection, correction);
        vraiesTotal += vraies;
        detectionTotal.add(detection);
        correctionTotal.add(correction);
    }
    printRow("**all**", vraiesTotal, detectionTotal, correctionTotal);
    // If no leaf got as far as the corrections there is no file, and remove() then simply returns
    // false.
    std::filesystem::remove(fichier);
    return 0;
}
