// Benchmark of a whole analysis run on generated leaves of three sizes.
//
// For each leaf it times every stage of the run in-process, in the order of
// the run driver, over several runs (median), counts the full-size pictures
// each stage allocates, measures the peak resident memory of each stage in
// a fresh process, and times each fast routine beside its literal reference
// form on the same input. It prints Markdown tables (and writes them to a
// file with --markdown).
//
// Usage: crenalyse_bench [--sizes small,medium,large] [--runs N]
//                        [--literal-budget SECONDS] [--markdown FILE] [--keep]

#include "bench_leaves.h"
#include "bench_support.h"

#include "apical_angle.h"
#include "contour_walk.h"
#include "leaf_generator.h"
#include "margin_profile.h"
#include "max_depth.h"
#include "measure_literal.h"
#include "measurement.h"
#include "output.h"
#include "run.h"
#include "run_state.h"
#include "symmetry.h"
#include "walk_literal.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <stdlib.h>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace revadivo;
using banc::chronometrer;

// ---------------------------------------------------------------- options

struct Options {
    std::vector<std::string> tailles{"small", "medium", "large"};
    int runs = 0;                     ///< 0: the default of each size
    double budgetLitteralMs = 20000;  ///< time allowed to each literal form per leaf
    std::string markdown;
    bool garder = false;
};

/// Runs of the whole pipeline per size: grabCut takes most of a run, about
/// 4 s per megapixel, so the large leaf gets fewer.
int defaultRuns(const std::string& taille) {
    if (taille == "small") return 5;
    if (taille == "medium") return 3;
    return 2;
}

// ------------------------------------------------------------- measures

/// Named series of per-run values, in the order first seen.
class Releves {
public:
    void ajouter(const std::string& nom, double valeur) {
        if (!valeurs_.count(nom)) ordre_.push_back(nom);
        valeurs_[nom].push_back(valeur);
    }
    void fixerGrandes(const std::string& nom, long n) { grandes_[nom] = n; }
    void ajouterFautes(const std::string& nom, long n) { fautes_[nom].push_back(static_cast<double>(n)); }
    /// Median of the minor page faults of the stage per run; NaN when not counted.
    double fautes(const std::string& nom) const {
        const auto it = fautes_.find(nom);
        return it == fautes_.end() ? NAN : banc::mediane(it->second);
    }
    double mediane(const std::string& nom) const {
        const auto it = valeurs_.find(nom);
        return it == valeurs_.end() ? NAN : banc::mediane(it->second);
    }
    /// Full-size pictures the stage allocated in the last run; -1 when not counted.
    long grandes(const std::string& nom) const {
        const auto it = grandes_.find(nom);
        return it == grandes_.end() ? -1 : it->second;
    }
    const std::vector<std::string>& ordre() const { return ordre_; }

private:
    std::vector<std::string> ordre_;
    std::map<std::string, std::vector<double>> valeurs_;
    std::map<std::string, long> grandes_;
    std::map<std::string, std::vector<double>> fautes_;
};

/// Minor page faults of the process so far: memory the kernel had to map
/// and clear on first touch.
long fautesDePage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

std::vector<DentMesuree> measuredTeeth(const EtatAnalyse& e) { return revadivo::measuredTeeth(e.dents, e.sinus, e.decalage); }

/// The names of the stages after segmentation, in the order they run.
std::vector<std::string> stagesAfterSegmentation() {
    std::vector<std::string> noms;
    for (const Etape& e : stages())
        if (std::string(e.nom) != "segmentation") noms.push_back(e.nom);
    return noms;
}

/// Every depth segment of the maximum-depth search, in its order.
std::vector<Segment> depthCandidates(const EtatAnalyse& e) {
    std::vector<Segment> candidats;
    forEachDepthCandidate(e.pointsMarge, e.dents, e.sinus, e.decalage,
                          [&](const Segment&, const Segment& profondeur) { candidats.push_back(profondeur); });
    return candidats;
}

const char* const kGrabCut = "  grabCut";
const char* const kApicales = "  apical angle searches (timed apart)";
const char* const kApres = "everything after segmentation";
const char* const kApresEcritures = "  of which picture writes";
const char* const kApresCalcul = "  of which computing";
const char* const kPourcent = "after segmentation / segmentation (%)";
const char* const kNbApicales = "drawing77.jpg writes per run";
const char* const kEcritures = "  picture writes";
const char* const kCalcul = "  computing";

/// One run of the pipeline on the leaf in `dossier`, stage by stage from the
/// run's table, each stage timed with the pictures it writes, and each write
/// and grabCut call timed as it happens inside the stage (the run's sink and
/// its grabCut seam note them in the journal).
bool timeOneRun(Releves& r, Releves& ecritures, EtatAnalyse& etat, banc::SortieChronometree& sortie,
                const fs::path& dossier, banc::CompteurImages& compteur, std::string& erreur) {
    etat.grabCut = sortie.timedGrabCut(etat.grabCut);
    std::map<std::string, double> ce;  // this run
    auto noter = [&](const std::string& nom, double v) {
        ce[nom] = v;
        r.ajouter(nom, v);
    };
    long ecrituresApicales = 0;
    // Times the stage; below it, its picture writes and the rest.
    auto etape = [&](const std::string& nom, const std::function<void()>& f) {
        compteur.remettreAZero();
        sortie.journal.effacer();
        const long fautes = fautesDePage();
        noter(nom, chronometrer(f));
        r.ajouterFautes(nom, fautesDePage() - fautes);
        r.fixerGrandes(nom, compteur.grandes());
        const banc::Journal j = sortie.journal;
        double total = 0;
        std::map<std::string, std::pair<double, int>> parFichier;
        for (const auto& e : j.ecritures) {
            total += e.ms;
            parFichier[e.fichier].first += e.ms;
            parFichier[e.fichier].second += 1;
            if (e.fichier == "drawing77.jpg") ++ecrituresApicales;
        }
        for (const auto& [fichier, t] : parFichier)
            ecritures.ajouter(fichier + " (" + nom + (t.second > 1 ? ", mean of " + std::to_string(t.second) : "") + ")",
                              t.first / t.second);
        if (!j.ecritures.empty() || j.grabCutMs > 0) {
            if (j.grabCutMs > 0) noter(nom + kGrabCut, j.grabCutMs);
            noter(nom + kEcritures, total);
            noter(nom + kCalcul, ce[nom] - total - j.grabCutMs);
        }
    };
    etape("reading", [&] { etat.image = cv::imread((dossier / "leaflet.jpg").string(), cv::IMREAD_COLOR); });
    if (etat.image.empty()) {
        erreur = "leaflet.jpg unreadable";
        return false;
    }
    for (const Etape& e : stages()) {
        bool suite = true;
        etape(e.nom, [&] { suite = !e.run(etat).arret; });
        if (!suite) {
            erreur = std::string(e.nom) + " stopped the run";
            return false;
        }
        if (std::string(e.nom) != "per-tooth pass") continue;
        noter(kNbApicales, static_cast<double>(ecrituresApicales));
        // The apical searches alone, as the pass makes them (without a
        // write), on a 1-pixel drawing; not counted in the run's total.
        banc::SortieChronometree muette;
        cv::Mat minuscule(1, 1, CV_8UC3, cv::Scalar::all(0));
        noter(std::string("per-tooth pass") + kApicales, chronometrer([&] {
                  for (const DentMesuree& d : measuredTeeth(etat))
                      measureApicalAngle(etat.pointsMarge[d.pointe], etat.pointsMarge[d.sinusAvant],
                                         etat.pointsMarge[d.sinusApres], etat.pointsMarge, minuscule, muette);
              }));
    }

    // Every stage after segmentation, each with its own picture writes.
    double apres = 0, ecrituresApres = 0;
    for (const std::string& nom : stagesAfterSegmentation()) {
        apres += ce[nom];
        if (ce.count(nom + kEcritures)) ecrituresApres += ce[nom + kEcritures];
    }
    noter(kApres, apres);
    noter(kApresEcritures, ecrituresApres);
    noter(kApresCalcul, apres - ecrituresApres);
    noter(kPourcent, 100.0 * apres / ce["segmentation"]);
    return true;
}

/// grabCut seeds its colour models from the library's per-thread random
/// generator, whose state carries over from one call to the next in a
/// process: without a reset, a second run in the same process segments a
/// little differently from the first. A fresh process starts from the
/// default state.
void startAsAFreshProcess() { cv::theRNG() = cv::RNG(); }

std::string lireFichier(const std::string& nom) {
    std::ifstream f(nom, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

// ---------------------------------------------------------------- memory

/// Run in a fresh process, in the leaf's folder: the pipeline once, printing
/// for "reading + segmentation" the peak resident size since the process
/// began, then for each later stage the peak during that stage alone (the
/// peak is reset before it), in kB, one "name<TAB>kB" line each.
int memoryChild() {
    std::FILE* rapport = stdout;
    SortieConsole dossier;
    banc::SortieChronometree sortie(&dossier);  // the report owns standard output
    EtatAnalyse etat(sortie);
    std::fprintf(rapport, "start\t%ld\n", banc::statutKo("VmHWM"));
    etat.image = cv::imread("leaflet.jpg", cv::IMREAD_COLOR);
    if (etat.image.empty() || runStages(etat, "segmentation", "segmentation").arret) return 1;
    std::fprintf(rapport, "reading + segmentation\t%ld\n", banc::statutKo("VmHWM"));
    bool remis = true;
    for (const Etape& e : stages()) {
        if (std::string(e.nom) == "segmentation") continue;
        remis = banc::remettreCreteAZero() && remis;
        const bool suite = !e.run(etat).arret;
        std::fprintf(rapport, "%s\t%ld\n", e.nom, banc::statutKo("VmHWM"));
        if (!suite) return 1;
    }
    std::fprintf(rapport, "peak reset\t%d\n", remis ? 1 : 0);
    return 0;
}

/// Peak resident sizes (kB) by stage name, from a fresh process run in
/// `dossier`; empty when it failed.
std::vector<std::pair<std::string, long>> measureMemory(const fs::path& moi, const fs::path& dossier) {
    std::vector<std::pair<std::string, long>> r;
    const std::string commande = "cd '" + dossier.string() + "' && exec '" + moi.string() + "' --memory-child";
    std::FILE* f = ::popen(commande.c_str(), "r");
    if (!f) return r;
    char ligne[512];
    while (std::fgets(ligne, sizeof ligne, f)) {
        std::string l(ligne);
        const size_t tab = l.find('\t');
        if (tab == std::string::npos) continue;
        r.emplace_back(l.substr(0, tab), std::atol(l.c_str() + tab + 1));
    }
    if (::pclose(f) != 0) r.clear();
    return r;
}

// ------------------------------------------------------ fast vs literal

struct Comparaison {
    std::string routine;
    std::string unite;             ///< what one unit of work is
    std::string pluriel;           ///< several of them
    size_t unites = 0;             ///< units in the run
    size_t unitesLitterales = 0;   ///< units the literal form was timed on
    double rapideMs = 0;           ///< fast form, all units (median of runs)
    double litteralMs = 0;         ///< literal form, all units (scaled up from a sample when sampled)
    int runsRapide = 0, runsLitteral = 0;
    bool memes = true;             ///< same points, counts, results on every unit compared
};

/// Times `f` again and again until `budgetMs` is spent or `maxi` runs are
/// done (at least `mini`); the time of each run. (The routines compared
/// write their pictures to a sink that drops them.)
std::vector<double> repeter(const std::function<void()>& f, double budgetMs, int mini, int maxi) {
    std::vector<double> temps;
    double total = 0;
    while (static_cast<int>(temps.size()) < mini ||
           (static_cast<int>(temps.size()) < maxi && total < budgetMs)) {
        temps.push_back(chronometrer(f));
        total += temps.back();
    }
    return temps;
}

/// An evenly spread sample of k among n indices (all of them when k >= n).
std::vector<size_t> echantillon(size_t n, size_t k) {
    std::vector<size_t> v;
    if (k >= n) k = n;
    for (size_t i = 0; i < k; ++i) v.push_back(i * n / k);
    return v;
}

/// Times the literal form on as many units as `budgetMs` allows (all of
/// them when it can): a probe on the first few units gives the cost of one,
/// then an evenly spread sample is timed once, repeated while the budget
/// lasts, and scaled up to all units. `comparer(i)` runs the literal form on
/// unit i and says whether it gave what the fast form gives.
void timeLiteral(Comparaison& c, double budgetMs, const std::function<bool(size_t)>& comparer,
                 const std::function<void(size_t)>& litteral) {
    const size_t n = c.unites;
    if (n == 0) return;
    const size_t sonde = std::min<size_t>(n, 3);
    const double parUnite = chronometrer([&] {
                                for (size_t i = 0; i < sonde; ++i) litteral(i);
                            }) /
                            sonde;
    const size_t k = std::max<size_t>(1, std::min<size_t>(n, static_cast<size_t>(budgetMs / std::max(parUnite, 1e-6))));
    const std::vector<size_t> indices = echantillon(n, k);
    for (size_t i : indices) c.memes = comparer(i) && c.memes;
    const std::vector<double> temps = repeter(
        [&] {
            for (size_t i : indices) litteral(i);
        },
        budgetMs, 1, 5);
    c.unitesLitterales = indices.size();
    c.runsLitteral = static_cast<int>(temps.size());
    c.litteralMs = banc::mediane(temps) * static_cast<double>(n) / static_cast<double>(indices.size());
}

bool memeNombre(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool memesComptes(const ComparaisonMoities& a, const ComparaisonMoities& b) {
    return a.topG == b.topG && a.leftG == b.leftG && a.topD == b.topD && a.leftD == b.leftD &&
           a.nbGauche == b.nbGauche && a.nbDroite == b.nbDroite && a.enPlusAGauche == b.enPlusAGauche &&
           a.enPlusADroite == b.enPlusADroite;
}

bool memesImages(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

/// Each fast routine of the run beside its literal form, on the run's own
/// data (the state left by the last timed run).
std::vector<Comparaison> compareFastAndLiteral(const EtatAnalyse& e, double budgetMs) {
    banc::SortieChronometree muette;  // both forms emit their diagnostics and drawings
    std::vector<Comparaison> r;
    const cv::Size taille = e.imageFeuille.size();
    const double budgetRapide = 2000;
    volatile size_t puits = 0;  // keeps results alive

    {  // The walk: both walks of the stage, every piece.
        std::vector<Segment> pieces;
        for (size_t k = 1; k < e.contourSansBord.size(); ++k)
            pieces.emplace_back(e.contourSansBord[k - 1], e.contourSansBord[k]);
        const ListePoints lisse = smoothContour(e.pointsMarge, 35);
        for (size_t k = 1; k < lisse.size(); ++k) pieces.emplace_back(lisse[k - 1], lisse[k]);
        Comparaison c;
        c.routine = "getPointsOfSegment, both walks of the stage";
        c.unite = "segment";
        c.pluriel = "segments";
        c.unites = pieces.size();
        const auto t = repeter(
            [&] {
                for (const Segment& s : pieces) puits = puits + getPointsOfSegment(s, taille).size();
            },
            budgetRapide, 3, 50);
        c.rapideMs = banc::mediane(t);
        c.runsRapide = static_cast<int>(t.size());
        timeLiteral(
            c, budgetMs,
            [&](size_t i) { return getPointsOfSegment(pieces[i], taille) == literal::pointsOfSegment(pieces[i], taille); },
            [&](size_t i) { puits = puits + literal::pointsOfSegment(pieces[i], taille).size(); });
        r.push_back(c);
    }

    {  // Side of every margin point: a segment lookup on the smoothed margin each.
        Comparaison c;
        c.routine = "findCurveSegment, in computeMarginSides";
        c.unite = "margin point";
        c.pluriel = "margin points";
        c.unites = e.pointsMarge.size();
        std::vector<bool> rapide;
        const auto t = repeter(
            [&] {
                const CourbeIndexee courbe(e.pointsMargeLisses);
                rapide = computeMarginSides(e.pointsMarge, courbe);
            },
            budgetRapide, 3, 50);
        c.rapideMs = banc::mediane(t);
        c.runsRapide = static_cast<int>(t.size());
        std::vector<bool> lent;
        const auto tl = repeter([&] { lent = literal::marginSides(e.pointsMarge, e.pointsMargeLisses); }, budgetMs, 1, 5);
        c.litteralMs = banc::mediane(tl);
        c.runsLitteral = static_cast<int>(tl.size());
        c.unitesLitterales = c.unites;
        c.memes = rapide == lent;
        const CourbeIndexee courbe(e.pointsMargeLisses);
        for (const cv::Point& p : e.pointsMarge)
            c.memes = c.memes && findCurveSegment(courbe, p.x) == literal::findCurveSegment(e.pointsMargeLisses, p.x);
        r.push_back(c);
    }

    const std::vector<Segment> candidats = depthCandidates(e);
    Comparaison parCandidat;
    {  // Leaf pixels under each depth segment.
        Comparaison& c = parCandidat;
        c.routine = "countPixelsInMask, every depth candidate";
        c.unite = "candidate";
        c.pluriel = "candidates";
        c.unites = candidats.size();
        const auto t = repeter(
            [&] {
                for (const Segment& s : candidats) puits = puits + s.countPixelsInMask(e.imageFeuille);
            },
            budgetRapide, 3, 50);
        c.rapideMs = banc::mediane(t);
        c.runsRapide = static_cast<int>(t.size());
        timeLiteral(
            c, budgetMs,
            [&](size_t i) {
                return candidats[i].countPixelsInMask(e.imageFeuille) ==
                       literal::countPixelsInMask(candidats[i], e.imageFeuille);
            },
            [&](size_t i) { puits = puits + literal::countPixelsInMask(candidats[i], e.imageFeuille); });
        r.push_back(c);
    }

    {  // The whole depth search.
        Comparaison c;
        c.routine = "findMaxDepth, the whole search";
        c.unite = "search";
        c.pluriel = "searches";
        c.unites = 1;
        ProfondeurMax rapide;
        const auto t = repeter([&] { rapide = findMaxDepth(e.pointsMarge, e.dents, e.sinus, e.decalage, e.imageFeuille); },
                               budgetRapide, 3, 50);
        c.rapideMs = banc::mediane(t);
        c.runsRapide = static_cast<int>(t.size());
        // Run the literal search only when it fits the budget; otherwise it
        // is one literal count per candidate, as timed above.
        const double estime = parCandidat.unites ? parCandidat.litteralMs : 0.0;
        if (estime <= budgetMs) {
            literal::Profondeur lent;
            const auto tl = repeter(
                [&] { lent = literal::maxDepth(e.pointsMarge, e.dents, e.sinus, e.decalage, e.imageFeuille); },
                budgetMs, 1, 3);
            c.litteralMs = banc::mediane(tl);
            c.runsLitteral = static_cast<int>(tl.size());
            c.unitesLitterales = 1;
            c.memes = memeNombre(rapide.profondeur, lent.profondeur) &&
                      rapide.segmentProfondeur.p1 == lent.segmentProfondeur.p1 &&
                      rapide.segmentProfondeur.p2 == lent.segmentProfondeur.p2 &&
                      rapide.segmentEntreDents.p1 == lent.segmentEntreDents.p1 &&
                      rapide.segmentEntreDents.p2 == lent.segmentEntreDents.p2;
        } else {
            c.litteralMs = estime;
            c.unitesLitterales = 0;  // estimated from the per-candidate figure
            c.memes = parCandidat.memes;
        }
        r.push_back(c);
    }

    const std::vector<DentMesuree> dents = measuredTeeth(e);
    {  // Symmetry: every measured tooth, both passes.
        Comparaison c;
        c.routine = "measureToothSymmetry, every tooth and pass";
        c.unite = "tooth pass";
        c.pluriel = "tooth passes";
        c.unites = 2 * dents.size();
        const auto t = repeter(
            [&] {
                for (size_t i = 0; i < c.unites; ++i) {
                    const DentMesuree& d = dents[i / 2];
                    puits = puits + measureToothSymmetry(e.pointsMarge, d.sinusAvant, d.pointe, d.sinusApres,
                                                         static_cast<int>(i % 2) + 1, e.image.size())
                                        .comptes.nbGauche;
                }
            },
            budgetRapide, 3, 50);
        c.rapideMs = banc::mediane(t);
        c.runsRapide = static_cast<int>(t.size());
        timeLiteral(
            c, budgetMs,
            [&](size_t i) {
                const DentMesuree& d = dents[i / 2];
                const int passe = static_cast<int>(i % 2) + 1;
                const PasseSymetrie f =
                    measureToothSymmetry(e.pointsMarge, d.sinusAvant, d.pointe, d.sinusApres, passe, e.image.size());
                const literal::Symetrie l =
                    literal::toothSymmetry(e.pointsMarge, d.sinusAvant, d.pointe, d.sinusApres, passe, e.image.size());
                return memesComptes(f.comptes, l.comptes) && memeNombre(f.symetrie, l.symetrie) &&
                       memesImages(f.gauche.toFullSize(), l.gauche) && memesImages(f.droite.toFullSize(), l.droite);
            },
            [&](size_t i) {
                const DentMesuree& d = dents[i / 2];
                puits = puits + literal::toothSymmetry(e.pointsMarge, d.sinusAvant, d.pointe, d.sinusApres,
                                                       static_cast<int>(i % 2) + 1, e.image.size())
                                    .comptes.nbGauche;
            });
        r.push_back(c);
    }

    {  // Apical angle: every measured tooth, drawn on a 1-pixel picture.
        Comparaison c;
        c.routine = "measureApicalAngle, every tooth";
        c.unite = "tooth";
        c.pluriel = "teeth";
        c.unites = dents.size();
        auto appel = [&](size_t i, bool lent) {
            cv::Mat minuscule(1, 1, CV_8UC3, cv::Scalar::all(0));
            const cv::Point t = e.pointsMarge[dents[i].pointe], s1 = e.pointsMarge[dents[i].sinusAvant],
                            s2 = e.pointsMarge[dents[i].sinusApres];
            muette.journal.effacer();
            return lent ? literal::apicalAngle(t, s1, s2, e.pointsMarge, minuscule, "apical-bench.bmp", muette)
                        : measureApicalAngle(t, s1, s2, e.pointsMarge, minuscule, muette);
        };
        const auto t = repeter(
            [&] {
                for (size_t i = 0; i < c.unites; ++i) puits = puits + appel(i, false).sommet.x;
            },
            budgetRapide, 3, 50);
        c.rapideMs = banc::mediane(t);
        c.runsRapide = static_cast<int>(t.size());
        timeLiteral(
            c, budgetMs,
            [&](size_t i) {
                const AngleApical f = appel(i, false), l = appel(i, true);
                return f.sommet == l.sommet && f.pointGauche == l.pointGauche && f.pointDroite == l.pointDroite &&
                       f.axe.p1 == l.axe.p1 && f.axe.p2 == l.axe.p2 && memeNombre(f.angle, l.angle) && f.bug == l.bug;
            },
            [&](size_t i) { puits = puits + appel(i, true).sommet.x; });
        r.push_back(c);
    }
    return r;
}


// ---------------------------------------------------------------- report

struct ResultatFeuille {
    banc::FeuilleDeBanc feuille;
    int runs = 0;
    Releves releves;
    Releves ecritures;  ///< ms per write, by file and stage
    std::vector<std::pair<std::string, long>> memoire;
    std::vector<Comparaison> comparaisons;
    std::string tableDuPremier;   ///< results.csv of the first timed run
    bool runsIdentiques = true;   ///< every timed run wrote that same table
    size_t pointsContour = 0, pointsMarge = 0, pointsLisses = 0, dents = 0, sinus = 0, dentsMesurees = 0,
           candidats = 0;
    std::string erreur;

    double megapixels() const { return feuille.parametres.largeur * double(feuille.parametres.hauteur) / 1e6; }
    long memoireDe(const std::string& nom) const {
        for (const auto& m : memoire)
            if (m.first == nom) return m.second;
        return -1;
    }
};

std::string fixe(double v, int decimales) {
    if (std::isnan(v)) return "–";
    std::ostringstream o;
    o << std::fixed << std::setprecision(decimales) << v;
    return o.str();
}

/// Milliseconds with a precision that suits their size.
std::string ms(double v) {
    if (std::isnan(v)) return "–";
    const double a = std::fabs(v);
    return fixe(v, a < 1 ? 3 : a < 10 ? 2 : a < 100 ? 1 : 0);
}

std::string mo(long ko) { return ko < 0 ? "–" : fixe(ko / 1024.0, 0); }

/// The Markdown report of every leaf measured.
std::string report(const std::vector<ResultatFeuille>& feuilles, const Options& options) {
    std::ostringstream o;
    const unsigned coeurs = std::thread::hardware_concurrency();
    o << "## Crenalyse benchmark\n\n";
    o << "Machine: " << coeurs << " cores (nproc), OpenCV " << CV_VERSION << " using " << cv::getNumThreads()
      << " threads, build " << CRENALYSE_BUILD_TYPE << ". Each stage is timed in-process on a run state, in the "
      << "order of the run driver, writing its files in a temporary folder; figures are medians over the runs "
         "shown. Stage times include the pictures the stage writes; the writes and grabCut are also timed "
         "where they happen inside the stage (through the run's output sink and its grabCut seam).\n\n";

    auto colonnes = [&](const std::string& titre) {
        o << "| " << titre;
        for (const ResultatFeuille& f : feuilles) o << " | " << f.feuille.nom;
        o << " |\n|---";
        for (size_t i = 0; i < feuilles.size(); ++i) o << "|---:";
        o << "|\n";
    };
    // A part of a stage ("stage  part") shows as an indented row.
    auto affiche = [](const std::string& cle) {
        const size_t p = cle.find("  ");
        return p == std::string::npos ? cle : "↳ " + cle.substr(p + 2);
    };
    auto ligne = [&](const std::string& nom, const std::function<std::string(const ResultatFeuille&)>& valeur) {
        o << "| " << affiche(nom);
        for (const ResultatFeuille& f : feuilles) o << " | " << valeur(f);
        o << " |\n";
    };

    o << "### Leaves\n\n";
    colonnes("");
    ligne("picture", [](const ResultatFeuille& f) {
        return std::to_string(f.feuille.parametres.largeur) + " × " + std::to_string(f.feuille.parametres.hauteur) +
               " (" + fixe(f.megapixels(), 2) + " MP)";
    });
    ligne("teeth generated", [](const ResultatFeuille& f) {
        std::string s = std::to_string(f.feuille.parametres.nombreDents);
        if (f.feuille.parametres.sousDents > 0)
            s += ", doubly serrate (" + std::to_string(f.feuille.parametres.sousDents) + " per tooth)";
        return s;
    });
    ligne("outline points walked", [](const ResultatFeuille& f) { return std::to_string(f.pointsContour); });
    ligne("margin pixels (pointsMarge)", [](const ResultatFeuille& f) { return std::to_string(f.pointsMarge); });
    ligne("smoothed margin pixels", [](const ResultatFeuille& f) { return std::to_string(f.pointsLisses); });
    ligne("teeth / sinuses found", [](const ResultatFeuille& f) {
        return std::to_string(f.dents) + " / " + std::to_string(f.sinus);
    });
    ligne("teeth measured", [](const ResultatFeuille& f) { return std::to_string(f.dentsMesurees); });
    ligne("depth candidates", [](const ResultatFeuille& f) { return std::to_string(f.candidats); });
    ligne(kNbApicales, [](const ResultatFeuille& f) { return fixe(f.releves.mediane(kNbApicales), 0); });
    ligne("runs timed", [](const ResultatFeuille& f) { return std::to_string(f.runs); });
    ligne("every run wrote the same results.csv",
          [](const ResultatFeuille& f) { return std::string(f.runsIdentiques ? "yes" : "**NO**"); });
    for (const ResultatFeuille& f : feuilles)
        if (!f.erreur.empty()) o << "\n**" << f.feuille.nom << ": " << f.erreur << "**\n";

    o << "\n### Stage times (median, ms)\n\n";
    std::vector<std::string> ordre;
    for (const ResultatFeuille& f : feuilles)
        for (const std::string& n : f.releves.ordre())
            if (std::find(ordre.begin(), ordre.end(), n) == ordre.end()) ordre.push_back(n);
    colonnes("stage");
    for (const std::string& n : ordre) {
        if (n == kNbApicales) continue;  // in the leaves' table
        if (n == kPourcent) {
            o << "| **" << n << "**";
            for (const ResultatFeuille& f : feuilles) o << " | **" << fixe(f.releves.mediane(n), 1) << "**";
            o << " |\n";
            continue;
        }
        ligne(n, [&](const ResultatFeuille& f) { return ms(f.releves.mediane(n)); });
    }

    o << "\n### Each picture write (median ms per write)\n\n";
    std::vector<std::string> fichiers;
    for (const ResultatFeuille& f : feuilles)
        for (const std::string& n : f.ecritures.ordre())
            if (std::find(fichiers.begin(), fichiers.end(), n) == fichiers.end()) fichiers.push_back(n);
    colonnes("file (stage)");
    for (const std::string& n : fichiers) ligne(n, [&](const ResultatFeuille& f) { return ms(f.ecritures.mediane(n)); });

    o << "\n### Full-size pictures allocated per run, by stage\n\n"
         "Pictures of at least one full-size gray picture's bytes, counted through the library's allocator.\n\n";
    colonnes("stage");
    for (const std::string& n : ordre) {
        bool compte = false;
        for (const ResultatFeuille& f : feuilles) compte = compte || f.releves.grandes(n) >= 0;
        if (!compte) continue;
        ligne(n, [&](const ResultatFeuille& f) {
            const long g = f.releves.grandes(n);
            return g < 0 ? std::string("–") : std::to_string(g);
        });
    }

    o << "\n### Minor page faults per run, by stage (thousands)\n\n"
         "Pages the kernel mapped and cleared on first touch: a fresh full-size picture costs one fault per "
         "4 kB page when the allocator cannot reuse freed memory.\n\n";
    colonnes("stage");
    for (const std::string& n : ordre) {
        bool compte = false;
        for (const ResultatFeuille& f : feuilles) compte = compte || !std::isnan(f.releves.fautes(n));
        if (!compte) continue;
        ligne(n, [&](const ResultatFeuille& f) { return fixe(f.releves.fautes(n) / 1000.0, 1); });
    }

    o << "\n### Growth from the smallest leaf (time ratio beside the area and margin ratios)\n\n";
    if (feuilles.size() >= 2) {
        const ResultatFeuille& base = feuilles.front();
        colonnes("stage (ratio to " + base.feuille.nom + ")");
        ligne("picture area", [&](const ResultatFeuille& f) { return fixe(f.megapixels() / base.megapixels(), 2); });
        ligne("margin length", [&](const ResultatFeuille& f) {
            return fixe(double(f.pointsMarge) / std::max<size_t>(1, base.pointsMarge), 2);
        });
        ligne("teeth measured", [&](const ResultatFeuille& f) {
            return fixe(double(f.dentsMesurees) / std::max<size_t>(1, base.dentsMesurees), 2);
        });
        ligne("depth candidates", [&](const ResultatFeuille& f) {
            return fixe(double(f.candidats) / std::max<size_t>(1, base.candidats), 2);
        });
        for (const std::string& n : ordre) {
            if (n == kNbApicales || n == kPourcent || n == "reading" || n.rfind("segmentation", 0) == 0) continue;
            ligne(n, [&](const ResultatFeuille& f) { return fixe(f.releves.mediane(n) / base.releves.mediane(n), 2); });
        }
    }

    o << "\n### Peak resident memory (MB), one fresh process per leaf\n\n"
         "\"reading + segmentation\" is the peak from the process's start to the end of segmentation; each later "
         "row is the peak while that stage alone runs (the peak is reset before it), everything still held "
         "included.\n\n";
    colonnes("");
    std::vector<std::string> nomsMemoire;
    for (const ResultatFeuille& f : feuilles)
        for (const auto& m : f.memoire)
            if (m.first != "start" && m.first != "peak reset" &&
                std::find(nomsMemoire.begin(), nomsMemoire.end(), m.first) == nomsMemoire.end())
                nomsMemoire.push_back(m.first);
    for (const std::string& n : nomsMemoire) ligne(n, [&](const ResultatFeuille& f) { return mo(f.memoireDe(n)); });
    auto pic = [](const ResultatFeuille& f) {
        long p = -1;
        for (const auto& m : f.memoire)
            if (m.first != "start" && m.first != "peak reset") p = std::max(p, m.second);
        return p;
    };
    ligne("**whole run (peak)**", [&](const ResultatFeuille& f) { return "**" + mo(pic(f)) + "**"; });
    ligne("**whole run / segmentation**", [&](const ResultatFeuille& f) {
        const long s = f.memoireDe("reading + segmentation");
        return s > 0 ? "**" + fixe(double(pic(f)) / s, 2) + "**" : std::string("–");
    });
    for (const ResultatFeuille& f : feuilles)
        if (f.memoireDe("peak reset") == 0)
            o << "\n**" << f.feuille.nom << ": the kernel refused to reset the peak; its stage rows are peaks "
                 "since the process began.**\n\n";

    o << "\n### Fast routines beside their literal forms (same input, same run)\n\n"
         "The literal form is timed on every unit when the budget (" << fixe(options.budgetLitteralMs / 1000, 0)
      << " s per routine and leaf) allows, else on an evenly spread sample, scaled up to all units.\n\n"
         "| routine | leaf | units | fast (ms) | literal (ms) | fast / literal | literal timed on | same results |\n"
         "|---|---|---:|---:|---:|---:|---|---|\n";
    for (const ResultatFeuille& f : feuilles)
        for (const Comparaison& c : f.comparaisons) {
            std::string sur;
            if (c.unitesLitterales == 0)
                sur = "estimated from the per-candidate figure";
            else if (c.unitesLitterales == c.unites)
                sur = "all, " + std::to_string(c.runsLitteral) + " run(s)";
            else
                sur = std::to_string(c.unitesLitterales) + " " + (c.unitesLitterales == 1 ? c.unite : c.pluriel) +
                      ", scaled";
            o << "| " << c.routine << " | " << f.feuille.nom << " | " << c.unites << " "
              << (c.unites == 1 ? c.unite : c.pluriel) << " | " << ms(c.rapideMs) << " | " << ms(c.litteralMs) << " | "
              << (c.litteralMs > 0 ? fixe(c.rapideMs / c.litteralMs, 5) : std::string("–")) << " (× "
              << (c.rapideMs > 0 ? fixe(c.litteralMs / c.rapideMs, 0) : std::string("–")) << " faster) | " << sur
              << " | " << (c.memes ? "yes" : "**NO**") << " |\n";
        }

    // Targets, on the medium leaf when it was measured.
    const ResultatFeuille* cible = nullptr;
    for (const ResultatFeuille& f : feuilles)
        if (f.feuille.nom == "medium") cible = &f;
    if (!cible && !feuilles.empty()) cible = &feuilles.front();
    if (cible && cible->erreur.empty()) {
        const Releves& r = cible->releves;
        o << "\n### Targets (" << cible->feuille.nom << " leaf)\n\n";
        const double pct = r.mediane(kPourcent);
        o << "- Everything after segmentation, picture writes included: " << ms(r.mediane(kApres)) << " ms = "
          << fixe(pct, 1) << " % of segmentation's " << ms(r.mediane("segmentation")) << " ms (target < 10 %): "
          << (pct < 10 ? "**met**" : "**missed**") << ". Picture writes: " << ms(r.mediane(kApresEcritures))
          << " ms, computing: " << ms(r.mediane(kApresCalcul)) << " ms.\n";
        const long seg = cible->memoireDe("reading + segmentation");
        const long tout = pic(*cible);
        if (seg > 0)
            o << "- Peak memory: " << mo(tout) << " MB for the whole run, " << mo(seg)
              << " MB for reading and segmentation alone, ratio " << fixe(double(tout) / seg, 2)
              << " (target < 2): " << (tout < 2 * seg ? "**met**" : "**missed**") << ".\n";
        if (feuilles.size() >= 2) {
            const ResultatFeuille& a = feuilles.front();
            const ResultatFeuille& b = feuilles.back();
            const double borne = std::max(b.megapixels() / a.megapixels(), double(b.pointsMarge) / a.pointsMarge);
            o << "- Growth from " << a.feuille.nom << " to " << b.feuille.nom << " (area × "
              << fixe(b.megapixels() / a.megapixels(), 2) << ", margin × " << fixe(double(b.pointsMarge) / a.pointsMarge, 2)
              << "), stages after segmentation whose time grew more than 1.25 × the larger of the two:";
            bool aucune = true;
            for (const std::string& n : stagesAfterSegmentation()) {
                const double g = b.releves.mediane(n) / a.releves.mediane(n);
                if (g > 1.25 * borne) {
                    o << " " << n << " (× " << fixe(g, 2) << ")";
                    aucune = false;
                }
            }
            o << (aucune ? " none: **met**.\n" : ": see the growth table.\n");
            o << "- Full-size pictures per run, by stage after segmentation, " << a.feuille.nom << " → "
              << b.feuille.nom << ":";
            bool constant = true;
            for (const std::string& n : stagesAfterSegmentation()) {
                o << " " << n << " " << a.releves.grandes(n) << " → " << b.releves.grandes(n) << ";";
                constant = constant && a.releves.grandes(n) == b.releves.grandes(n);
            }
            o << (constant ? " the same whatever the number of segments, candidates and teeth: **met**.\n"
                           : " some counts grow with the leaf: see the allocation table.\n");
        }
    }
    return o.str();
}

// ------------------------------------------------------------------ run

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto valeur = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--sizes") {
            o.tailles.clear();
            std::stringstream ss(valeur());
            for (std::string t; std::getline(ss, t, ',');)
                if (!t.empty()) o.tailles.push_back(t);
        } else if (a == "--runs") {
            o.runs = std::atoi(valeur().c_str());
        } else if (a == "--literal-budget") {
            o.budgetLitteralMs = 1000.0 * std::atof(valeur().c_str());
        } else if (a == "--markdown") {
            o.markdown = valeur();
        } else if (a == "--keep") {
            o.garder = true;
        } else {
            std::cerr << "usage: crenalyse_bench [--sizes small,medium,large] [--runs N] [--literal-budget SECONDS]"
                         " [--markdown FILE] [--keep]\n";
            return false;
        }
    }
    return !o.tailles.empty() && o.runs >= 0 && o.budgetLitteralMs > 0;
}

ResultatFeuille benchLeaf(const banc::FeuilleDeBanc& feuille, const Options& options, const fs::path& moi) {
    ResultatFeuille r;
    r.feuille = feuille;
    r.runs = options.runs > 0 ? options.runs : defaultRuns(feuille.nom);

    std::string modele = (fs::temp_directory_path() / ("crenalyse-bench-" + feuille.nom + "-XXXXXX")).string();
    if (!::mkdtemp(modele.data())) {
        r.erreur = "no temporary folder";
        return r;
    }
    const fs::path dossier = modele;
    std::cerr << feuille.nom << ": generating the leaf in " << dossier << std::endl;
    {
        const leafgen::FeuilleGeneree g = leafgen::generateLeaf(feuille.parametres);
        if (g.image.empty() || !leafgen::writeLeaf(g, (dossier / "leaflet.jpg").string(), 92)) {
            r.erreur = "leaf not generated: " + g.erreur;
            return r;
        }
    }

    std::cerr << feuille.nom << ": peak memory in a fresh process" << std::endl;
    r.memoire = measureMemory(moi, dossier);
    if (r.memoire.empty()) std::cerr << feuille.nom << ": the memory run failed" << std::endl;

    banc::CompteurImages compteur;
    compteur.fixerSeuil(size_t(feuille.parametres.largeur) * size_t(feuille.parametres.hauteur));
    compteur.installer();
    SortieConsole dansLeDossier(dossier.string());
    banc::SortieChronometree sortie(&dansLeDossier);
    EtatAnalyse dernier(sortie);
    for (int k = 0; k < r.runs; ++k) {
        std::cerr << feuille.nom << ": timed run " << k + 1 << "/" << r.runs << std::endl;
        EtatAnalyse etat(sortie);
        startAsAFreshProcess();
        if (!timeOneRun(r.releves, r.ecritures, etat, sortie, dossier, compteur, r.erreur)) break;
        // Every run must be the program's own run, the same each time.
        const std::string table = lireFichier((dossier / "results.csv").string());
        if (k == 0) r.tableDuPremier = table;
        r.runsIdentiques = r.runsIdentiques && !table.empty() && table == r.tableDuPremier;
        dernier = std::move(etat);
    }
    compteur.desinstaller();
    if (!r.erreur.empty()) return r;

    r.pointsContour = dernier.contourSansBord.size();
    r.pointsMarge = dernier.pointsMarge.size();
    r.pointsLisses = dernier.pointsMargeLisses.size();
    r.dents = dernier.dents.size();
    r.sinus = dernier.sinus.size();
    r.dentsMesurees = measuredTeeth(dernier).size();
    r.candidats = depthCandidates(dernier).size();

    std::cerr << feuille.nom << ": fast routines beside their literal forms" << std::endl;
    r.comparaisons = compareFastAndLiteral(dernier, options.budgetLitteralMs);
    if (!options.garder) {
        std::error_code e;
        fs::remove_all(dossier, e);
    } else {
        std::cerr << feuille.nom << ": outputs kept in " << dossier << std::endl;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--memory-child") == 0) return memoryChild();
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    const fs::path moi = fs::read_symlink("/proc/self/exe");

    std::vector<ResultatFeuille> resultats;
    const std::vector<banc::FeuilleDeBanc> feuilles = banc::benchmarkLeaves();
    for (const std::string& nom : options.tailles) {
        const auto it = std::find_if(feuilles.begin(), feuilles.end(),
                                     [&](const banc::FeuilleDeBanc& f) { return f.nom == nom; });
        if (it == feuilles.end()) {
            std::cerr << "unknown size: " << nom << " (small, medium, large)" << std::endl;
            return 2;
        }
        resultats.push_back(benchLeaf(*it, options, moi));
    }

    const std::string texte = report(resultats, options);
    std::cout << texte << std::flush;
    if (!options.markdown.empty()) {
        std::ofstream f(options.markdown);
        f << texte;
        if (!f) {
            std::cerr << "cannot write " << options.markdown << std::endl;
            return 1;
        }
    }
    for (const ResultatFeuille& r : resultats)
        if (!r.erreur.empty()) return 1;
    return 0;
}
