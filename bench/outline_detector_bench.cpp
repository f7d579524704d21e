// Recall and precision of the outline detector's primary and subsidiary
// teeth on whole leaves drawn from formulas (tests/support/analytic_leaves),
// per kind of margin and per scan density, for the kinds the detector was
// built on and for shapes beyond them; with the time per leaf.
//
// Then the same on the whole-leaf generator's shapes (tools/leafgen, a
// generator written apart from the detector): each kind's exact outline
// placed at a random angle, sampled every pixel of a 300, 600 or 1200 dpi
// frame with 0.1 pixel of edge noise, the petiole cut at its insertion.
//
//   outline_detector_bench [leaves per case, default 6] [generes: only the second table [KIND: that kind only]]

#include "analytic_leaves.h"
#include "outline_detector.h"
#include "whole_leaf_shape.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using analytique::Appariement;
using analytique::Description;
using analytique::Profil;

// Scores findOutlineTeeth on synthetic leaves whose true tips are known and prints the results as
// Markdown rows. Each leaf is built from a seed, its outline goes through the detector, and the
// found tips are split into primary and subsidiary before being matched to the true ones. The
// results add up over the leaves of a case, and the rates are taken only when its row is printed.
// main does this for the list in kinds(), then hands over to tableOfGeneratedKinds, which repeats
// it on the generator's shapes. Seeds depend only on the leaf's index, so a rerun with the same
// arguments asks for the same leaves.
struct Genre {
    const char* nom;
    Description d;
    bool auDela;  ///< a shape the detector was not built on
};

// One Description is reused for the whole list, so each entry starts with d = {}; without that
// reset, a setting such as lobes or petiole would carry over into the next kind. The order here is
// the order of the table's rows.
std::vector<Genre> kinds() {
    std::vector<Genre> g;
    // Takes d by value, so changing it afterwards leaves the stored kind alone. Only the name's
    // pointer is kept, which holds because the names are string literals.
    const auto add = [&](const char* nom, Description d, bool auDela = false) { g.push_back({nom, d, auDela}); };
    Description d;
    add("serrate", d);
    d = {}; d.hauteurMm = 0.9; d.largeurMm = 2.6; d.variation = 0.25; add("flat serrate (h/w 0.25-0.45)", d);
    d = {}; d.profil = Profil::crenele; d.hauteurMm = 0.8; add("crenate", d);
    d = {}; d.profil = Profil::arrondi; d.hauteurMm = 0.8; d.largeurMm = 2.5; add("rounded", d);
    d = {}; d.profil = Profil::scieDouble; d.hauteurMm = 1.6; d.largeurMm = 4.0; d.hauteurSubMm = 0.5; add("doubly serrate", d);
    d = {}; d.pointe = 0.8; d.biais = 0.2; d.ovale = 0.2; add("asymmetric", d);
    d = {}; d.hauteurMm = 0.3; d.largeurMm = 1.2; d.variation = 0.0; add("low teeth 0.3 mm", d);
    // A height of 0.25 mm varied by a fifth runs from 0.20 to 0.30 mm, the range in the label.
    d = {}; d.hauteurMm = 0.25; d.largeurMm = 1.2; d.variation = 0.2; add("low teeth 0.2-0.3 mm", d);
    d = {}; d.hauteurMm = 0.35; d.largeurMm = 1.3; d.demiLargeurMm = 12; add("serrulate", d);
    d = {}; d.lobes = 5; d.profondeurLobes = 0.35; d.petiole = true; d.demiLongueurMm = 45; add("lobed, toothed", d);
    // The same lobes as the kind before but without teeth: a lobe tip reported as a tooth shows up
    // here as a false find.
    d = {}; d.lobes = 5; d.profondeurLobes = 0.35; d.petiole = true; d.profil = Profil::aucun; d.demiLongueurMm = 45; add("lobed, entire", d);
    d = {}; d.hauteurMm = 0.8; d.largeurMm = 2.5; d.bruitPx = 0.4; d.rugositeMm = 0.04; add("noisy edges", d);
    d = {}; d.profil = Profil::aucun; add("entire", d);
    d = {}; d.profil = Profil::aucun; d.ovale = 0.25; d.bruitPx = 0.4; d.rugositeMm = 0.04; d.petiole = true; add("entire, noisy, petiole", d);
    d = {}; d.petiole = true; d.profil = Profil::crenele; add("crenate, petiole", d);
    // Beyond what the detector was built on.
    d = {}; d.profil = Profil::crochu; d.hauteurMm = 1.0; d.pointe = 0.75; add("hooked", d, true);
    d = {}; d.variation = 0.45; add("irregular size and spacing", d, true);
    d = {}; d.pointe = 0.3; add("tips pointing back", d, true);
    d = {}; d.hauteurMm = 2.5; d.largeurMm = 7.0; d.demiLongueurMm = 50; d.demiLargeurMm = 28; add("coarse teeth", d, true);
    d = {}; d.profil = Profil::scieDouble; d.hauteurMm = 1.6; d.largeurMm = 4.0; d.partSub = 0.5; d.hauteurSubMm = 0.6; add("doubly serrate, half the flanks", d, true);
    d = {}; d.ovale = 0.45; d.demiLargeurMm = 9; d.profil = Profil::arrondi; d.hauteurMm = 0.5; d.largeurMm = 2.0; d.bruitPx = 0.3; add("narrow ovate, rounded", d, true);
    d = {}; d.profil = Profil::crenele; d.hauteurMm = 0.4; d.largeurMm = 2.6; d.rugositeMm = 0.05; d.bruitPx = 0.5; add("low crenate, rough", d, true);
    return g;
}

// Running totals for one kind at one density. Rates come from these totals, not from an average of
// per-leaf rates, so a leaf with many teeth weighs more: 10 of 10 and 20 of 40 give 30 of 50, or
// 60 %, not 75 %.
struct Ligne {
    Appariement primaires, subsidiaires;
    int feuilles = 0, etatJuste = 0, lobesJustes = 0;
    double ms = 0.0;
};

// An empty seul runs every kind; a name that matches none leaves just the table's heading.
void tableOfGeneratedKinds(int parCas, const std::string& seul) {
    std::printf("\n| generated kind | dpi | leaves | primary recall (true) | primary recall, teeth >= 0.3 mm (true) | primary precision (found) | subsidiary recall (true) | subsidiary recall, teeth >= 0.3 mm (true) | subsidiary precision (found) | margin state right | lobe count right |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& genre : leafgen::wholeLeafKinds()) {
        if (!seul.empty() && genre != seul) continue;
        for (double dpi : {300.0, 600.0, 1200.0}) {
            Appariement p, p03, s, s03;
            int etat = 0, lobes = 0;
            for (int k = 0; k < parCas; ++k) {
                // Leaf k has the same seed for each kind and density (k = 2 gives 7062), so the
                // rows compare like with like.
                const analytique::Feuille g = analytique::sampleWholeLeafShape(genre, dpi, 7000 + 31 * k);
                const double mm = 25.4 / dpi;
                // The frame's density is also the native one here, so both pixel sizes are the
                // same: 25.4 / 600, about 0.042 mm, at 600 dpi.
                const feuilles::DetectionContour r = feuilles::findOutlineTeeth(g.contour, mm, mm, g.petiole);
                std::vector<cv::Point2d> fp, fs;
                // sommet is an index into the outline given to the detector, so the tip must be
                // read from that same g.contour.
                for (const feuilles::DentContour& d : r.dents)
                    (d.genre == feuilles::GenreDent::primaire ? fp : fs).push_back(g.contour[d.sommet]);
                p += analytique::matchTips(g.sommetsPrimaires, fp, 0.5, mm);
                s += analytique::matchTips(g.sommetsSubsidiaires, fs, 0.5, mm);
                // The true tips at least 0.3 mm high, matched to the found ones
                // of their kind (what they find, not what else is found).
                const auto hautes = [&](const std::vector<cv::Point2d>& vrais, const std::vector<double>& hauteurs,
                                        const std::vector<cv::Point2d>& trouves) {
                    std::vector<cv::Point2d> retenus;
                    // vrais and hauteurs run in parallel: entry i of each describes the same
                    // tooth. A tooth of exactly 0.3 mm is kept.
                    for (size_t i = 0; i < vrais.size(); ++i)
                        if (hauteurs[i] >= 0.3) retenus.push_back(vrais[i]);
                    Appariement h = analytique::matchTips(retenus, trouves, 0.5, mm);
                    // A tip found on a 0.2 mm tooth is a right answer, yet its true tip is no
                    // longer in the list and it would count as a false find. With the found count
                    // cleared, only the recall of this result has a meaning.
                    h.trouves = 0;
                    return h;
                };
                p03 += hautes(g.sommetsPrimaires, g.hauteursPrimairesMm, fp);
                s03 += hautes(g.sommetsSubsidiaires, g.hauteursSubsidiairesMm, fs);
                // Adds 1 when the detector and the truth agree on whether the margin has teeth at
                // all, so an entire leaf scores by being called untoothed.
                etat += r.margeDentee == !g.sommetsPrimaires.empty();
                int l = 0;
                for (const auto& e : r.ecartees) l += e.raison == feuilles::kRaisonLobe;
                // The count must be exact: four lobes set aside on a five-lobed leaf add nothing.
                lobes += l == g.lobes;
            }
            const auto pc = [](double x) { return 100.0 * x; };
            // These texts stay when there is nothing to divide by, so a kind without subsidiary
            // teeth shows a dash instead of a rate.
            char sub[64] = "– (0)", sub03[64] = "– (0)", subp[64] = "– (0)";
            if (s.vrais) std::snprintf(sub, sizeof sub, "%.1f %% (%d)", pc(s.rappel()), s.vrais);
            if (s03.vrais) std::snprintf(sub03, sizeof sub03, "%.1f %% (%d)", pc(s03.rappel()), s03.vrais);
            if (s.trouves) std::snprintf(subp, sizeof subp, "%.1f %% (%d)", pc(s.precision()), s.trouves);
            std::printf("| %s | %.0f | %d | %.1f %% (%d) | %.1f %% (%d) | %.1f %% (%d) | %s | %s | %s | %d/%d | %d/%d |\n",
                        genre.c_str(), dpi, parCas, pc(p.rappel()), p.vrais, pc(p03.rappel()), p03.vrais,
                        pc(p.precision()), p.trouves, sub, sub03, subp, etat, parCas, lobes, parCas);
            // Shows each row as soon as it is ready, even when the output goes to a file or a
            // pipe.
            std::fflush(stdout);
        }
    }
}

}  // namespace

// The count must come first, since the mode is read from the second argument and the kind from the
// third.
int main(int argc, char** argv) {
    const int parCas = argc > 1 ? std::atoi(argv[1]) : 6;
    if (argc > 2 && std::string(argv[2]) == "generes") {
        tableOfGeneratedKinds(parCas, argc > 3 ? argv[3] : "");
        return 0;
    }
    // frame is the density the outline is expressed in, natif that of its source. In the last case
    // a pixel of the frame is 25.4 / 1200, about 0.021 mm, and a native one about 0.085 mm, four
    // times as wide.
    struct Densite { double frame, natif; const char* nom; };
    const Densite densites[] = {{300, 300, "300"}, {600, 600, "600"}, {1200, 1200, "1200"}, {1200, 300, "300 as 1200"}};
    std::printf("| kind | dpi | leaves | primary recall (true) | primary precision (found) | subsidiary recall (true) | subsidiary precision (found) | margin state right | lobe count right | ms/leaf |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Genre& g : kinds()) {
        for (const Densite& dn : densites) {
            Ligne l;
            for (int k = 0; k < parCas; ++k) {
                Description d = g.d;
                d.dpi = dn.frame;
                d.dpiNatif = dn.natif;
                d.graine = 1000 + 17 * k;
                const analytique::Feuille f = analytique::makeAnalyticLeaf(d);
                // The clock covers the detector alone; building the leaf and matching its tips
                // stay outside ms/leaf.
                const auto t0 = std::chrono::steady_clock::now();
                const feuilles::DetectionContour r =
                    feuilles::findOutlineTeeth(f.contour, f.mmParPixel, f.mmParPixelNatif, f.petiole);
                l.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                std::vector<cv::Point2d> p, s;
                for (const feuilles::DentContour& dent : r.dents)
                    (dent.genre == feuilles::GenreDent::primaire ? p : s).push_back(f.contour[dent.sommet]);
                l.primaires += analytique::matchTips(f.sommetsPrimaires, p, 0.5, f.mmParPixel);
                l.subsidiaires += analytique::matchTips(f.sommetsSubsidiaires, s, 0.5, f.mmParPixel);
                ++l.feuilles;
                l.etatJuste += r.margeDentee == !f.sommetsPrimaires.empty();
                int lobes = 0;
                for (const auto& e : r.ecartees) lobes += e.raison == feuilles::kRaisonLobe;
                l.lobesJustes += lobes == f.lobes;
            }
            const auto pc = [](double x) { return 100.0 * x; };
            char sub[64] = "– (0)", subp[64] = "– (0)";
            if (l.subsidiaires.vrais) std::snprintf(sub, sizeof sub, "%.1f %% (%d)", pc(l.subsidiaires.rappel()), l.subsidiaires.vrais);
            if (l.subsidiaires.trouves)
                std::snprintf(subp, sizeof subp, "%.1f %% (%d)", pc(l.subsidiaires.precision()), l.subsidiaires.trouves);
            // The star after a name refers to the note printed below the table. The last column is
            // a mean over the leaves, not a median.
            std::printf("| %s%s | %s | %d | %.1f %% (%d) | %.1f %% (%d) | %s | %s | %d/%d | %d/%d | %.0f |\n", g.nom,
                        g.auDela ? " *" : "", dn.nom, l.feuilles, pc(l.primaires.rappel()), l.primaires.vrais,
                        pc(l.primaires.precision()), l.primaires.trouves, sub, subp, l.etatJuste, l.feuilles,
                        l.lobesJustes, l.feuilles, l.ms / l.feuilles);
            std::fflush(stdout);
        }
    }
    std::printf("\n* a shape beyond those the detector was built on.\n");
    tableOfGeneratedKinds(parCas, "");
    return 0;
}
