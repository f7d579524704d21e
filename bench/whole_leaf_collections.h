#pragma once
/// Named collections of generated whole-leaf scans for the benchmarks:
/// every kind of leaf at 300, 600 and 1200 dpi ("plain@600", ...), a few
/// scans made for the targets on size and time, and a two-site collection of
/// toothed and entire morphotypes for the leaf-climate check. Every scan is
/// fixed by its parameters, seed included: the same name always gives the
/// same pictures and truth.

#include "whole_leaf_generator.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace banc {

struct ScanDeBanc {
    std::string nom;  ///< file stem, unique within its collection
    leafgen::ParametresPlanche parametres;
};

struct CollectionDeBanc {
    std::string nom;      ///< "<kind>@<dpi>" or a name of its own
    std::string genre;    ///< the leaves' kind, "mixed" when several
    double dpi = 0.0;
    std::vector<ScanDeBanc> scans;
};

inline const std::vector<double>& benchResolutions() {
    static const std::vector<double> r = {300.0, 600.0, 1200.0};
    return r;
}

/// One collection per kind and resolution, `scansParCollection` scans each of
/// two leaves (the second scan's first leaf cut by the edge), backgrounds
/// light, grey and dark in turn, each scan with its label, ruler and dust.
/// Leaves are 30-90 mm long (30-60 at 1200 dpi, to keep scans in memory).
inline std::vector<CollectionDeBanc> kindCollections(int scansParCollection = 3) {
    std::vector<CollectionDeBanc> collections;
    static const char* const kFonds[] = {"clair", "gris", "sombre"};
    const std::vector<std::string>& genres = leafgen::wholeLeafKinds();
    for (size_t g = 0; g < genres.size(); ++g) {
        for (double dpi : benchResolutions()) {
            CollectionDeBanc c;
            c.genre = genres[g];
            c.dpi = dpi;
            c.nom = genres[g] + "@" + std::to_string(static_cast<int>(dpi));
            for (int k = 0; k < scansParCollection; ++k) {
                leafgen::ParametresPlanche p;
                p.dpi = dpi;
                p.genres = {genres[g]};
                p.nombreFeuilles = 2;
                p.longueurMinMm = 30.0;
                p.longueurMaxMm = dpi > 1000.0 ? 60.0 : 90.0;
                p.fond = kFonds[k % 3];
                p.coupee = k % 3 == 1;
                p.graine = static_cast<uint32_t>(1000 * (g + 1) + 10 * k + static_cast<int>(dpi) / 300);
                c.scans.push_back({c.nom + "-" + std::to_string(k + 1), p});
            }
            collections.push_back(c);
        }
    }
    return collections;
}

/// Scans for the targets on size and time: an A4 scan at 300 dpi with six
/// leaves of mixed kinds and a colour card ("a4@300"), one 6 cm toothed leaf at 1200 dpi
/// ("leaf6cm@1200"), the same at 600 dpi ("leaf6cm@600"), and a scan of
/// four leaves two of which touch ("touching@600").
inline std::vector<CollectionDeBanc> targetCollections() {
    std::vector<CollectionDeBanc> c;
    {
        leafgen::ParametresPlanche p;
        p.dpi = 300.0;
        p.nombreFeuilles = 6;
        p.genres = {"mixed"};
        p.largeurMm = 210.0;
        p.hauteurMm = 297.0;
        p.longueurMaxMm = 85.0;
        p.fond = "clair";
        p.carteCouleurs = true;
        p.graine = 301;
        c.push_back({"a4@300", "mixed", 300.0, {{"a4-1", p}}});
    }
    for (double dpi : {1200.0, 600.0}) {
        leafgen::ParametresPlanche p;
        p.dpi = dpi;
        p.nombreFeuilles = 1;
        p.genres = {"plain"};
        p.longueurMinMm = p.longueurMaxMm = 60.0;
        p.fond = "clair";
        p.graine = 1206;
        const std::string nom = "leaf6cm@" + std::to_string(static_cast<int>(dpi));
        c.push_back({nom, "plain", dpi, {{"leaf6cm-1", p}}});
    }
    {
        leafgen::ParametresPlanche p;
        p.dpi = 600.0;
        p.nombreFeuilles = 4;
        p.genres = {"plain", "entire"};
        p.longueurMaxMm = 70.0;
        p.touchantes = true;
        p.fond = "gris";
        p.graine = 604;
        c.push_back({"touching@600", "mixed", 600.0, {{"touching-1", p}}});
    }
    return c;
}

/// Every named collection: the kinds', then the targets'.
inline std::vector<CollectionDeBanc> benchCollections(int scansParCollection = 3) {
    std::vector<CollectionDeBanc> c = kindCollections(scansParCollection);
    for (CollectionDeBanc& t : targetCollections()) c.push_back(t);
    return c;
}

/// Writes every scan of `c` as `<dossier>/<scan>.jpg` with `<scan>.json`
/// beside it (the truth, with outlines). False with the reason on failure.
inline bool writeCollection(const CollectionDeBanc& c, const std::filesystem::path& dossier, std::string& erreur,
                            const std::string& extension = ".jpg") {
    std::filesystem::create_directories(dossier);
    for (const ScanDeBanc& s : c.scans) {
        const leafgen::PlancheGeneree planche = leafgen::generateSheet(s.parametres);
        if (!planche.erreur.empty()) {
            erreur = s.nom + ": " + planche.erreur;
            return false;
        }
        const std::filesystem::path image = dossier / (s.nom + extension), verite = dossier / (s.nom + ".json");
        if (!leafgen::writeSheet(planche, image.string(), 92, verite.string())) {
            erreur = "cannot write " + image.string();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Two sites for the leaf-climate check.

struct SpecimenGenere {
    std::string site, morphotype, specimen;
    bool entier = false;               ///< the morphotype's margin
    std::string fichier;               ///< picture path under the collection's folder
    leafgen::ParametresPlanche parametres;  ///< one leaf per scan
};

struct CollectionDeuxSites {
    std::vector<SpecimenGenere> specimens;
    std::map<std::string, double> partEntiers;  ///< per site: the share of its morphotypes that are entire
};

/// Two sites of morphotypes with fixed shapes, each specimen a scan of one
/// leaf of its morphotype (size and details varying): site "Colline"
/// with four morphotypes of which one is entire (25 %), site "Marais" with
/// five of which three are entire (60 %); `parMorphotype` specimens each.
/// Toothed morphotypes are of the plain, doubly serrate, crenate and
/// asymmetric kinds.
inline CollectionDeuxSites twoSiteCollection(double dpi = 300.0, int parMorphotype = 3, uint32_t graine = 1) {
    struct Site {
        const char* nom;
        std::vector<std::string> genres;
    };
    const std::vector<Site> sites = {{"Colline", {"plain", "doubly-serrate", "crenate", "entire"}},
                                     {"Marais", {"entire", "asymmetric", "entire", "plain", "entire"}}};
    CollectionDeuxSites c;
    cv::RNG rng(graine);
    for (const Site& s : sites) {
        int entiers = 0;
        for (size_t m = 0; m < s.genres.size(); ++m) {
            const bool entier = s.genres[m] == "entire";
            entiers += entier;
            const leafgen::FormeFeuille type = leafgen::drawLeafShape(s.genres[m], rng.uniform(40.0, 90.0), rng);
            const std::string morphotype = std::string(s.nom).substr(0, 3) + "-M" + std::to_string(m + 1);
            for (int k = 0; k < parMorphotype; ++k) {
                // A specimen: its morphotype's shape at another size, with its
                // own small irregularities.
                leafgen::FormeFeuille f = type;
                const double echelle = rng.uniform(0.85, 1.15);
                f.longueurMm *= echelle;
                f.largeurMm *= echelle;
                f.longueurPetioleMm *= echelle;
                f.graine = static_cast<uint32_t>(rng.next());
                SpecimenGenere sp;
                sp.site = s.nom;
                sp.morphotype = morphotype;
                sp.specimen = morphotype + "-" + std::to_string(k + 1);
                sp.entier = entier;
                sp.fichier = std::string(s.nom) + "/" + sp.specimen + ".jpg";
                sp.parametres.dpi = dpi;
                sp.parametres.nombreFeuilles = 1;
                sp.parametres.formes = {f};
                sp.parametres.fond = "clair";
                sp.parametres.graine = static_cast<uint32_t>(rng.next());
                c.specimens.push_back(sp);
            }
        }
        c.partEntiers[s.nom] = static_cast<double>(entiers) / s.genres.size();
    }
    return c;
}

/// Writes the two sites' scans (`<site>/<specimen>.jpg` with their truth
/// `.json`) and `specimens.csv` naming each picture's site, morphotype and
/// specimen, under `dossier`.
inline bool writeTwoSiteCollection(const CollectionDeuxSites& c, const std::filesystem::path& dossier, std::string& erreur) {
    std::filesystem::create_directories(dossier);
    std::ofstream csv(dossier / "specimens.csv", std::ios::binary);
    if (!csv) {
        erreur = "cannot write " + (dossier / "specimens.csv").string();
        return false;
    }
    csv << "picture;site;morphotype;specimen\n";
    for (const SpecimenGenere& s : c.specimens) {
        const std::filesystem::path image = dossier / s.fichier;
        std::filesystem::create_directories(image.parent_path());
        const leafgen::PlancheGeneree planche = leafgen::generateSheet(s.parametres);
        if (!planche.erreur.empty() ||
            !leafgen::writeSheet(planche, image.string(), 92, std::filesystem::path(image).replace_extension(".json").string())) {
            erreur = "cannot make " + image.string() + (planche.erreur.empty() ? "" : ": " + planche.erreur);
            return false;
        }
        csv << s.fichier << ';' << s.site << ';' << s.morphotype << ';' << s.specimen << '\n';
    }
    return static_cast<bool>(csv);
}

}  // namespace banc
