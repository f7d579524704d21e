#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace revadivo {

FichierLu readRegularFile(const std::string& chemin, uint64_t tailleMax) {
    FichierLu lu;
    // Told by its name first, so that a device is not even opened (opening
    // some has effects); then on the opened file, which is what is read.
    struct stat etat {};
    if (::stat(chemin.c_str(), &etat) == 0 && !S_ISREG(etat.st_mode)) {
        lu.issue = LectureFichier::pasUnFichier;
        return lu;
    }
    const int fichier = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fichier < 0) {
        lu.erreur = errno;
        return lu;
    }
    struct Fermeture {
        int f;
        ~Fermeture() { ::close(f); }
    } fermeture{fichier};
    if (::fstat(fichier, &etat) != 0) {
        lu.erreur = errno;
        return lu;
    }
    if (!S_ISREG(etat.st_mode)) {
        lu.issue = LectureFichier::pasUnFichier;
        return lu;
    }
    if (static_cast<uint64_t>(etat.st_size) > tailleMax) {
        lu.issue = LectureFichier::tropGros;
        return lu;
    }
    std::string octets(static_cast<size_t>(etat.st_size), '\0');
    size_t lus = 0;
    for (;;) {
        if (lus == octets.size()) {
            // Past the size it had: it grew, or the system gave no size.
            if (lus > tailleMax) {
                lu.issue = LectureFichier::tropGros;
                return lu;
            }
            octets.resize(std::min<uint64_t>(std::max<size_t>(2 * lus, 65536), tailleMax + 1));
        }
        const ssize_t n = ::read(fichier, &octets[lus], octets.size() - lus);
        if (n < 0) {
            if (errno == EINTR) continue;
            lu.erreur = errno;
            return lu;
        }
        if (n == 0) break;
        lus += static_cast<size_t>(n);
    }
    if (lus > tailleMax) {
        lu.issue = LectureFichier::tropGros;
        return lu;
    }
    octets.resize(lus);
    lu.octets = std::move(octets);
    lu.issue = LectureFichier::lu;
    return lu;
}

std::string describeFileBound(uint64_t tailleMax) { return std::to_string(tailleMax >> 20) + " Mo"; }

}  // namespace revadivo
