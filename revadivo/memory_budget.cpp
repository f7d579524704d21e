#include "memory_budget.h"

#include "contract.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace revadivo {
namespace {

// The figures are the contract's (contract.h), where the batch's request
// per job comes from too: whole runs of Zeridori with our grabCut (peak
// resident size from /usr/bin/time, generated leaves of 1.9, 7.7, 17.3 and
// 35 megapixels: 245, 787, 1690 and 3357 MB) grow by 94 bytes per pixel over
// about 65 MB: the segmentation's graph (88 bytes per pixel) over the picture
// and its masks. With the address space limited (ulimit -v), the
// 7.7-megapixel run needs about 650 MB more than it holds when segmentation
// starts.
constexpr uint64_t kOctetsParPixel = contrat::besoinOctetsParPixel;
constexpr uint64_t kMarge = contrat::besoinBaseMo << 20;

// cgroup v1 writes a limit of about 2^63 for "none".
constexpr uint64_t kSansLimite = uint64_t(1) << 62;

std::optional<std::string> lire(const std::string& chemin) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

/// The number after `cle` at the start of a line of a "Key:   value kB" text, in bytes.
std::optional<uint64_t> champEnKo(const std::string& texte, const std::string& cle) {
    std::istringstream lignes(texte);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        if (ligne.compare(0, cle.size(), cle) != 0) continue;
        std::istringstream champ(ligne.substr(cle.size()));
        uint64_t valeur;
        std::string unite;
        if (!(champ >> valeur)) return std::nullopt;
        champ >> unite;
        if (unite == "kB") return valeur * 1024;
        if (unite.empty()) return valeur;
        return std::nullopt;
    }
    return std::nullopt;
}

void garderPlusPetite(std::optional<uint64_t>& actuelle, uint64_t valeur) {
    if (!actuelle || valeur < *actuelle) actuelle = valeur;
}

/// Room left under the limits of a cgroup and of every group above it, up to
/// `sommet` (the hierarchy's root folder).
std::optional<uint64_t> placeDansLeGroupe(const std::string& sommet, std::string chemin, const char* fichierLimite,
                                          const char* fichierUsage) {
    std::optional<uint64_t> place;
    for (;;) {
        const std::string dossier = sommet + chemin;
        const auto limite = lire(dossier + "/" + fichierLimite);
        const auto usage = lire(dossier + "/" + fichierUsage);
        if (limite && usage) {
            const auto l = parseCgroupBytes(*limite);
            const auto u = parseCgroupBytes(*usage);
            if (l && u) garderPlusPetite(place, *l > *u ? *l - *u : 0);
        }
        if (chemin.empty() || chemin == "/") break;
        const size_t barre = chemin.find_last_of('/');
        chemin = barre == std::string::npos ? std::string() : chemin.substr(0, barre);
    }
    return place;
}

}  // namespace

uint64_t estimateRunMemory(int largeur, int hauteur) {
    return kOctetsParPixel * uint64_t(std::max(largeur, 0)) * uint64_t(std::max(hauteur, 0)) + kMarge;
}

std::optional<uint64_t> LimitesMemoire::plusPetite() const {
    std::optional<uint64_t> p;
    for (const auto& limite : {disponible, groupe, espaceAdresses})
        if (limite) garderPlusPetite(p, *limite);
    return p;
}

std::optional<uint64_t> parseMemAvailable(const std::string& meminfo) { return champEnKo(meminfo, "MemAvailable:"); }

std::optional<uint64_t> parseVmSize(const std::string& status) { return champEnKo(status, "VmSize:"); }

std::optional<uint64_t> parseAddressSpaceLimit(const std::string& limits) {
    const std::string cle = "Max address space";
    std::istringstream lignes(limits);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        if (ligne.compare(0, cle.size(), cle) != 0) continue;
        // The soft limit, the one that fails an allocation: "unlimited" or bytes.
        std::istringstream champs(ligne.substr(cle.size()));
        std::string souple;
        champs >> souple;
        return parseCgroupBytes(souple);
    }
    return std::nullopt;
}

std::optional<std::string> parseCgroupV2Path(const std::string& cgroupSelf) {
    std::istringstream lignes(cgroupSelf);
    std::string ligne;
    while (std::getline(lignes, ligne))
        if (ligne.compare(0, 3, "0::") == 0) return ligne.substr(3);
    return std::nullopt;
}

std::optional<std::string> parseCgroupV1MemoryPath(const std::string& cgroupSelf) {
    std::istringstream lignes(cgroupSelf);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        // hierarchy-id:controller,controller:path
        const size_t a = ligne.find(':');
        const size_t b = a == std::string::npos ? a : ligne.find(':', a + 1);
        if (b == std::string::npos) continue;
        std::istringstream controleurs(ligne.substr(a + 1, b - a - 1));
        std::string c;
        while (std::getline(controleurs, c, ','))
            if (c == "memory") return ligne.substr(b + 1);
    }
    return std::nullopt;
}

std::optional<uint64_t> parseCgroupBytes(const std::string& contenu) {
    size_t debut = 0;
    while (debut < contenu.size() && std::isspace(static_cast<unsigned char>(contenu[debut]))) ++debut;
    size_t fin = debut;
    while (fin < contenu.size() && std::isdigit(static_cast<unsigned char>(contenu[fin]))) ++fin;
    if (fin == debut || fin - debut > 19) return std::nullopt;  // "max", empty, or beyond 64 bits
    for (size_t i = fin; i < contenu.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(contenu[i]))) return std::nullopt;
    const uint64_t valeur = std::stoull(contenu.substr(debut, fin - debut));
    if (valeur >= kSansLimite) return std::nullopt;
    return valeur;
}

LimitesMemoire readMemoryLimits(const std::string& racine) {
    LimitesMemoire limites;
    if (const auto meminfo = lire(racine + "/proc/meminfo")) limites.disponible = parseMemAvailable(*meminfo);

    if (const auto groupes = lire(racine + "/proc/self/cgroup")) {
        if (const auto v2 = parseCgroupV2Path(*groupes))
            limites.groupe = placeDansLeGroupe(racine + "/sys/fs/cgroup", *v2, "memory.max", "memory.current");
        if (!limites.groupe)
            if (const auto v1 = parseCgroupV1MemoryPath(*groupes))
                limites.groupe = placeDansLeGroupe(racine + "/sys/fs/cgroup/memory", *v1, "memory.limit_in_bytes",
                                                   "memory.usage_in_bytes");
    }

    // Read like the others, not from getrlimit, so that one fake folder
    // stands for the whole machine.
    const auto limitesProcessus = lire(racine + "/proc/self/limits");
    if (const auto l = limitesProcessus ? parseAddressSpaceLimit(*limitesProcessus) : std::nullopt) {
        const auto status = lire(racine + "/proc/self/status");
        const auto taille = status ? parseVmSize(*status) : std::nullopt;
        limites.espaceAdresses = taille ? (*l > *taille ? *l - *taille : 0) : *l;
    }
    return limites;
}

}  // namespace revadivo
