#include "output.h"

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

namespace revadivo {

EcritureImpossible::EcritureImpossible(const std::string& nomFichier, int erreur)
    : std::runtime_error("cannot write " + nomFichier), nomFichier_(nomFichier), erreur_(erreur) {}

std::string describeSystemError(int erreur) {
    // Our own words: the process runs in the "C" locale, where the system
    // would answer in English.
    switch (erreur) {
    case 0: return "l'encodage a échoué";
    case ENOSPC: return "plus de place sur le disque";
    case EDQUOT: return "quota de disque dépassé";
    case EFBIG: return "fichier trop grand pour le système";
    case EACCES:
    case EPERM: return "permission refusée";
    case EROFS: return "système de fichiers en lecture seule";
    case EISDIR: return "un dossier porte ce nom";
    case ENOENT: return "dossier introuvable";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case EIO: return "erreur d'entrée-sortie";
    case ENAMETOOLONG: return "nom trop long";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    default: return "erreur système n° " + std::to_string(erreur);
    }
}

void SortieConsole::emitLine(const std::string& ligne) { std::cout << ligne << std::endl; }

void SortieConsole::emitProgress(const std::string& ligne) { std::cerr << ligne << std::endl; }

SortieConsole::~SortieConsole() {
    if (verrou_ >= 0) ::close(verrou_);  // drops the lock
}

std::string SortieConsole::pathOf(const std::string& nomFichier) const {
    return dossier_.empty() ? nomFichier : (std::filesystem::path(dossier_) / nomFichier).string();
}

void SortieConsole::writePicture(const std::string& nomFichier, const cv::Mat& image) {
    // Encoded in memory rather than by the library's writer, which ignores a
    // failed write or close and removes what it wrote: this way the reason is
    // known and an earlier picture is never replaced by half of one.
    std::vector<uchar> octets;
    if (!cv::imencode(std::filesystem::path(nomFichier).extension().string(), image, octets))
        throw EcritureImpossible(nomFichier, 0);
    writeBytes(nomFichier, reinterpret_cast<const char*>(octets.data()), octets.size());
}

void SortieConsole::writeText(const std::string& nomFichier, const std::string& texte) {
    writeBytes(nomFichier, texte.data(), texte.size());  // as is: CRLF kept
}

void SortieConsole::writeBytes(const std::string& nom, const char* octets, size_t taille) {
    // Through a temporary file renamed over the name, so that a failed write
    // (no room, no right, a folder in the way) leaves an earlier file whole
    // instead of a truncated one.
    const std::string nomFichier = pathOf(nom);
    // A name with a folder (a whole-leaf run's "feuille-K/dents.json") gets it.
    const std::filesystem::path parent = std::filesystem::path(nom).parent_path();
    if (!parent.empty()) {
        std::error_code ignoree;  // a folder that cannot be made shows in the open below
        std::filesystem::create_directories(std::filesystem::path(pathOf(parent.string())), ignoree);
    }
    const std::string temporaire = nomFichier + ".tmp";
    const int fichier = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fichier < 0) throw EcritureImpossible(nom, errno);  // nothing of ours to clean up
    int erreur = 0;
    while (taille > 0) {
        const ssize_t ecrits = ::write(fichier, octets, taille);
        if (ecrits < 0) {
            if (errno == EINTR) continue;
            erreur = errno;
            break;
        }
        octets += ecrits;
        taille -= static_cast<size_t>(ecrits);
    }
    // Some file systems only tell at close that the data found no room.
    if (::close(fichier) != 0 && erreur == 0) erreur = errno;
    if (erreur == 0 && ::rename(temporaire.c_str(), nomFichier.c_str()) != 0) erreur = errno;
    if (erreur != 0) {
        ::unlink(temporaire.c_str());
        throw EcritureImpossible(nom, erreur);
    }
}

bool SortieConsole::takeFolder() {
    if (verrou_ >= 0) return true;
    const int dossier = ::open(dossier_.empty() ? "." : dossier_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0) return true;  // unreadable folder: its writes will tell
    if (::flock(dossier, LOCK_EX | LOCK_NB) != 0) {
        const int erreur = errno;
        ::close(dossier);
        return erreur != EWOULDBLOCK;  // a file system without locks does not stop the run
    }
    verrou_ = dossier;
    return true;
}

void SortieMemoire::writePicture(const std::string& nomFichier, const cv::Mat& image) {
    // The library's writer refuses an empty picture; so does this one.
    CV_Assert(!image.empty());
    if (imagesRefusees.count(nomFichier)) throw EcritureImpossible(nomFichier, ENOSPC);
    ecritures.push_back(nomFichier);
    images[nomFichier] = image.clone();
}

void SortieMemoire::writeText(const std::string& nomFichier, const std::string& texte) {
    if (textesRefuses.count(nomFichier)) throw EcritureImpossible(nomFichier, ENOSPC);
    ecritures.push_back(nomFichier);
    textes[nomFichier] = texte;
}

std::string SortieMemoire::console() const {
    std::string texte;
    for (const std::string& l : lignes) {
        texte += l;
        texte += '\n';
    }
    return texte;
}

int SortieMemoire::writes(const std::string& nomFichier) const {
    return static_cast<int>(std::count(ecritures.begin(), ecritures.end(), nomFichier));
}

void SortieMemoire::clear() { *this = SortieMemoire(); }

}  // namespace revadivo
