// Writes the named collections of generated whole-leaf scans (pictures and
// truth files) that the whole-leaf and detector benchmarks run on, or the
// two-site collection, or a table of what each collection holds.
//
// Usage: whole_leaf_collections --list
//        whole_leaf_collections --summary [NAME...]
//        whole_leaf_collections OUT_DIR [NAME...]        (every collection when no name)
//        whole_leaf_collections --two-sites OUT_DIR [DPI]

#include "whole_leaf_collections.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keeps the order of the names given, and a name given twice is returned twice. An unknown name
// ends the program with status 2 before any scan is generated, since callers finish this call
// before their loops.
std::vector<banc::CollectionDeBanc> chosen(const std::vector<std::string>& noms) {
    // Only parameters are built here; the pictures are made later by generateSheet, one scan at a
    // time.
    std::vector<banc::CollectionDeBanc> toutes = banc::benchCollections(), choisies;
    if (noms.empty()) return toutes;
    for (const std::string& n : noms) {
        const auto c = std::find_if(toutes.begin(), toutes.end(), [&](const banc::CollectionDeBanc& x) { return x.nom == n; });
        if (c == toutes.end()) {
            std::fprintf(stderr, "unknown collection: %s (see --list)\n", n.c_str());
            std::exit(2);
        }
        choisies.push_back(*c);
    }
    return choisies;
}

// The counts come from the generated truth, so each scan is really generated, at the cost that
// brings, though nothing is written to disk.
void summarise(const std::vector<banc::CollectionDeBanc>& collections) {
    std::printf("| collection | scans | leaves | cut | primary teeth | subsidiary | height mm (min-max) | height/width (min-max) |\n"
                "|---|---:|---:|---:|---:|---:|---|---|\n");
    for (const banc::CollectionDeBanc& c : collections) {
        int feuilles = 0, coupees = 0, primaires = 0, subsidiaires = 0;
        // The minima start far above any tooth, so the first primary tooth replaces them.
        double hMin = 1e9, hMax = 0, rMin = 1e9, rMax = 0;
        for (const banc::ScanDeBanc& s : c.scans) {
            const leafgen::PlancheGeneree p = leafgen::generateSheet(s.parametres);
            for (const leafgen::VeriteFeuilleEntiere& f : p.feuilles) {
                ++feuilles;
                coupees += f.coupeeParLeBord;
                for (const leafgen::SaillieVraie& d : f.dents) {
                    // Subsidiary teeth are counted but kept out of the ranges, which describe
                    // primary teeth alone.
                    if (d.subsidiaire) {
                        ++subsidiaires;
                        continue;
                    }
                    ++primaires;
                    hMin = std::min(hMin, d.hauteurMm);
                    hMax = std::max(hMax, d.hauteurMm);
                    // Taken tooth by tooth: 1.5 mm high and 3 mm wide gives 0.5. The extreme
                    // ratios may belong to other teeth than the extreme heights.
                    rMin = std::min(rMin, d.hauteurMm / d.largeurMm);
                    rMax = std::max(rMax, d.hauteurMm / d.largeurMm);
                }
            }
        }
        // A collection without primary teeth, such as one of entire leaves, would otherwise print
        // the starting 1e9 as its minima.
        if (primaires == 0) hMin = rMin = 0.0;
        std::printf("| %s | %zu | %d | %d | %d | %d | %.2f-%.2f | %.2f-%.2f |\n", c.nom.c_str(), c.scans.size(), feuilles,
                    coupees, primaires, subsidiaires, hMin, hMax, rMin, rMax);
        // Shows each row as soon as it is ready, even when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fprintf(stderr, "usage: whole_leaf_collections --list | --summary [NAME...] | OUT_DIR [NAME...] | --two-sites OUT_DIR [DPI]\n");
        return 2;
    }
    if (args[0] == "--list") {
        for (const banc::CollectionDeBanc& c : banc::benchCollections())
            std::printf("%s\t%s\t%g dpi\t%zu scans\n", c.nom.c_str(), c.genre.c_str(), c.dpi, c.scans.size());
        return 0;
    }
    if (args[0] == "--summary") {
        summarise(chosen(std::vector<std::string>(args.begin() + 1, args.end())));
        return 0;
    }
    std::string erreur;
    // Must be tested before the last case, which takes any other first argument as the output
    // folder. Status 2 means wrong usage, 1 a failure to write.
    if (args[0] == "--two-sites") {
        if (args.size() < 2) return 2;
        const double dpi = args.size() > 2 ? std::atof(args[2].c_str()) : 300.0;
        const banc::CollectionDeuxSites c = banc::twoSiteCollection(dpi);
        if (!banc::writeTwoSiteCollection(c, args[1], erreur)) {
            std::fprintf(stderr, "%s\n", erreur.c_str());
            return 1;
        }
        // The share is a fraction: one entire morphotype of four is 0.25, printed as 25 %.
        for (const auto& [site, part] : c.partEntiers) std::printf("%s: %.0f %% entire morphotypes\n", site.c_str(), 100 * part);
        return 0;
    }
    for (const banc::CollectionDeBanc& c : chosen(std::vector<std::string>(args.begin() + 1, args.end()))) {
        // Each collection gets a folder of its own, as in OUT_DIR/plain@600/plain@600-1.jpg. The
        // first failure ends the program, and scans already written stay in place.
        if (!banc::writeCollection(c, std::filesystem::path(args[0]) / c.nom, erreur)) {
            std::fprintf(stderr, "%s\n", erreur.c_str());
            return 1;
        }
        std::printf("%s: %zu scans\n", c.nom.c_str(), c.scans.size());
        std::fflush(stdout);
    }
    return 0;
}
