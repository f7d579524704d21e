// What the scan's resolution does to the measures. Generated leaves are
// rendered at 1200 dpi and reduced to 600 and 300 dpi by area averaging, as a
// scanner set lower would see them; each reduced picture is measured two
// ways:
//   (a) as it is, lengths converted with its true scale (1200 / dpi times the
//       pixel lengths of the 1200-dpi unit);
//   (b) first resampled to 1200 dpi (linear interpolation), so that the
//       detector's pixel rules see teeth of the size they were made for.
// For each way and resolution it prints the share of true teeth found and
// measured, the mean error of widths, heights and tooth angles against the
// generator's teeth and against the 1200-dpi run of the same leaf (and of
// apical angles against that run), the time of a run, and the peak resident
// memory of a whole run in a fresh process.
//
// Usage: scale_bench [leaves per kind (2)]

#include "leaf_generator.h"
#include "leaf_matching.h"
#include "measurement.h"
#include "results_table.h"
#include "run.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace revadivo;

namespace {

using banc::Genre;
using banc::rayonAppariement;

/// How a picture of `dpi` is measured.
enum class Voie { telle, reechantillonnee };

struct Cas {
    int dpi;
    Voie voie;
    const char* nom() const {
        if (dpi == 1200) return "1200 dpi (reference)";
        if (dpi == 600) return voie == Voie::telle ? "600 dpi, (a) as it is" : "600 dpi, (b) resampled to 1200";
        return voie == Voie::telle ? "300 dpi, (a) as it is" : "300 dpi, (b) resampled to 1200";
    }
};

const std::vector<Cas> cas = {{1200, Voie::telle}, {600, Voie::telle},           {600, Voie::reechantillonnee},
                              {300, Voie::telle},  {300, Voie::reechantillonnee}};

leafgen::ParametresFeuille leafParameters(const Genre& g, int graine) {
    leafgen::ParametresFeuille p;
    p.largeur = 1600;
    p.hauteur = 1200;
    p.graine = 200 + graine;
    g.regler(p);
    return p;
}

/// The picture of a 1200-dpi leaf as the run of `c` gets it, and the factor
/// that takes its pixels to 1200-dpi pixels.
cv::Mat pictureFor(const cv::Mat& image1200, const Cas& c, double& facteur) {
    facteur = 1.0;
    if (c.dpi == 1200) return image1200;
    cv::Mat reduite;
    cv::resize(image1200, reduite, cv::Size(), c.dpi / 1200.0, c.dpi / 1200.0, cv::INTER_AREA);
    if (c.voie == Voie::telle) {
        facteur = 1200.0 / c.dpi;
        return reduite;
    }
    cv::Mat agrandie;
    cv::resize(reduite, agrandie, image1200.size(), 0, 0, cv::INTER_LINEAR);
    return agrandie;
}

/// One measured tooth, in 1200-dpi pixels and radians.
struct Mesure {
    bool trouvee = false, mesuree = false;
    double largeur = 0, hauteur = 0, angle = 0, apical = NAN;
};

/// What the run of `c` measured of each true tooth of the leaf.
std::vector<Mesure> measureLeaf(const leafgen::FeuilleGeneree& f, const Cas& c, double& ms) {
    std::vector<Mesure> r(f.verite.pointes.size());
    double facteur;
    SortieMemoire sortie;
    EtatAnalyse etat(sortie);
    etat.image = pictureFor(f.image, c, facteur);
    const auto debut = std::chrono::steady_clock::now();
    runStages(etat, nullptr, "symmetry");
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
    const std::vector<DentMesuree> mesurees = measuredTeeth(etat.dents, etat.sinus, etat.decalage);
    std::vector<int> pointes;
    for (size_t k = 0; k < mesurees.size() && k < etat.largeursDents.size(); ++k) pointes.push_back(mesurees[k].pointe);
    for (size_t i = 0; i < r.size(); ++i) {
        const cv::Point2d t = f.verite.pointes[i];
        r[i].trouvee = banc::nearestTip(etat, etat.dents, t, rayonAppariement, facteur) >= 0;
        const int k = banc::nearestTip(etat, pointes, t, rayonAppariement, facteur);
        if (k < 0) continue;
        r[i].mesuree = true;
        r[i].largeur = etat.largeursDents[k] * facteur;
        r[i].hauteur = etat.hauteursDents[k] * facteur;
        r[i].angle = etat.anglesDents[k];
        r[i].apical = k < static_cast<int>(etat.anglesApicaux.size()) ? etat.anglesApicaux[k] : NAN;
    }
    return r;
}

/// The generator's tooth i: width and height in pixels, angle at the tip.
Mesure trueTooth(const leafgen::VeriteFeuille& v, size_t i) {
    const cv::Point2d s1 = v.sinus[i], s2 = v.sinus[i + 1], t = v.pointes[i];
    const cv::Point2d base = s2 - s1, a = s1 - t, b = s2 - t;
    Mesure m;
    m.largeur = std::hypot(base.x, base.y);
    m.hauteur = std::fabs(base.x * (t.y - s1.y) - base.y * (t.x - s1.x)) / m.largeur;
    m.angle = std::acos((a.x * b.x + a.y * b.y) / (cv::norm(a) * cv::norm(b)));
    return m;
}

/// Sums of absolute differences, and how many.
struct Ecart {
    double somme = 0;
    int n = 0;
    void add(double a, double b) {
        if (std::isnan(a) || std::isnan(b)) return;
        somme += std::fabs(a - b);
        ++n;
    }
    double mean(double unite) const { return n ? somme / n * unite : NAN; }
};

struct Ligne {
    int vraies = 0, trouvees = 0, mesurees = 0;
    Ecart largeurV, hauteurV, angleV, largeurR, hauteurR, angleR, apicalR;
    double ms = 0;
    int runs = 0;
};

/// Peak resident memory (MB) and time (ms) of a whole run of `c` on the
/// first plain leaf, in a child process so that nothing else counts.
void measureWholeRun(const Cas& c, double& mo, double& ms) {
    const auto debut = std::chrono::steady_clock::now();
    const pid_t enfant = fork();
    if (enfant == 0) {
        const leafgen::FeuilleGeneree f = leafgen::generateLeaf(leafParameters(banc::leafKinds()[0], 0));
        double facteur;
        SortieMemoire sortie;
        EtatAnalyse etat(sortie);
        etat.image = pictureFor(f.image, c, facteur);
        runStages(etat);
        std::_Exit(0);
    }
    int statut = 0;
    struct rusage usage {};
    wait4(enfant, &statut, 0, &usage);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
    mo = usage.ru_maxrss / 1024.0;
}

std::string cell(double v, const char* format) {
    if (std::isnan(v)) return "–";
    char t[32];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int parGenre = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;

    // Memory first, while this process holds nothing the children would inherit.
    std::vector<double> memoire(cas.size()), tempsEntier(cas.size());
    for (size_t c = 0; c < cas.size(); ++c) measureWholeRun(cas[c], memoire[c], tempsEntier[c]);

    std::vector<Ligne> lignes(cas.size());
    for (const Genre& g : banc::leafKinds()) {
        for (int s = 0; s < parGenre; ++s) {
            const leafgen::FeuilleGeneree f = leafgen::generateLeaf(leafParameters(g, s));
            std::vector<std::vector<Mesure>> mesures(cas.size());
            for (size_t c = 0; c < cas.size(); ++c) {
                double ms;
                mesures[c] = measureLeaf(f, cas[c], ms);
                lignes[c].ms += ms;
                ++lignes[c].runs;
            }
            for (size_t c = 0; c < cas.size(); ++c) {
                Ligne& l = lignes[c];
                for (size_t i = 0; i < mesures[c].size(); ++i) {
                    const Mesure& m = mesures[c][i];
                    ++l.vraies;
                    l.trouvees += m.trouvee;
                    if (!m.mesuree) continue;
                    ++l.mesurees;
                    const Mesure v = trueTooth(f.verite, i);
                    l.largeurV.add(m.largeur, v.largeur);
                    l.hauteurV.add(m.hauteur, v.hauteur);
                    l.angleV.add(m.angle, v.angle);
                    const Mesure& r = mesures[0][i];
                    if (!r.mesuree) continue;
                    l.largeurR.add(m.largeur, r.largeur);
                    l.hauteurR.add(m.hauteur, r.hauteur);
                    l.angleR.add(m.angle, r.angle);
                    l.apicalR.add(m.apical, r.apical);
                }
            }
        }
    }

    std::printf("Generated leaves 1600 x 1200 at 1200 dpi, %zu kinds, %d per kind, reduced by area averaging.\n"
                "A tip within %.0f px (at 1200 dpi) of a true tip is that tooth. Errors: mean |measured - x|, "
                "in mm and degrees.\n\n",
                banc::leafKinds().size(), parGenre, rayonAppariement);
    std::printf("| run | true teeth | found | measured | vs truth: width / height (mm) | vs truth: tooth angle (°) "
                "| vs 1200 dpi: width / height (mm) | vs 1200 dpi: tooth / apical angle (°) | time per run (ms) "
                "| peak memory of a run (MB) |\n|---|---:|---:|---:|---|---:|---|---|---:|---:|\n");
    for (size_t c = 0; c < cas.size(); ++c) {
        const Ligne& l = lignes[c];
        const double pc = 100.0 / std::max(1, l.vraies);
        std::printf("| %s | %d | %.1f %% | %.1f %% | %s / %s | %s | %s / %s | %s / %s | %.0f | %.0f |\n", cas[c].nom(),
                    l.vraies, l.trouvees * pc, l.mesurees * pc, cell(l.largeurV.mean(mmParPixel), "%.3f").c_str(),
                    cell(l.hauteurV.mean(mmParPixel), "%.3f").c_str(),
                    cell(l.angleV.mean(degresParRadian), "%.2f").c_str(),
                    cell(l.largeurR.mean(mmParPixel), "%.3f").c_str(), cell(l.hauteurR.mean(mmParPixel), "%.3f").c_str(),
                    cell(l.angleR.mean(degresParRadian), "%.2f").c_str(),
                    cell(l.apicalR.mean(degresParRadian), "%.2f").c_str(), l.ms / std::max(1, l.runs), memoire[c]);
    }
    std::printf("\nTime per run: the stages up to the symmetry pass, in this process, mean over the leaves (the "
                "resampling included in (b)). Peak memory: a whole run of the first plain leaf in a fresh process "
                "(generation included), whole-run times there:");
    for (size_t c = 0; c < cas.size(); ++c) std::printf(" %s %.0f ms;", cas[c].nom(), tempsEntier[c]);
    std::printf("\n");
    return 0;
}
