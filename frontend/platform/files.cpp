#include "files.h"

#include <QCoreApplication>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

/// The reason of a failed file operation in the window's language, for the
/// usual ones; the system's own words otherwise.
std::string describeError(const std::error_code& erreur) {
    if (!erreur) return "rien n'a été copié";
    if (erreur.category() == std::generic_category() || erreur.category() == std::system_category()) {
        if (erreur.value() == EEXIST) return "la source et la cible sont le même fichier";  // the only way here
        return describeSystemError(erreur.value());
    }
    return erreur.message();
}

}  // namespace

std::string describeSystemError(int numero) {
    {
        switch (numero) {
        case ENOENT: return "fichier ou dossier introuvable";
        case EACCES:
        case EPERM: return "permission refusée";
        case EROFS: return "système de fichiers en lecture seule";
        case ENOSPC: return "plus de place sur le disque";
        case EISDIR: return "c'est un dossier";
        case ENOTDIR: return "un élément du chemin n'est pas un dossier";
        case EEXIST: return "le fichier existe déjà";
        case EDQUOT: return "quota de disque dépassé";
        case EIO: return "erreur d'entrée-sortie";
        case ENAMETOOLONG: return "nom de fichier trop long";
        case EBUSY: return "fichier ou périphérique occupé";
        default: break;
        }
    }
    return std::generic_category().message(numero);
}

bool writeFile(const std::string& fichier, const std::string& texte, std::string* raison) {
    errno = 0;
    std::ofstream sortie(fichier, std::ios::binary | std::ios::trunc);
    if (sortie) sortie << texte;
    if (sortie && sortie.flush()) return true;
    if (raison) *raison = errno ? describeSystemError(errno) : std::string("écriture impossible");
    return false;
}

bool isWritableFolder(const std::string& dossier) {
    struct stat etat {};
    return !dossier.empty() && ::stat(dossier.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode) &&
           ::access(dossier.c_str(), W_OK) == 0;
}

bool copyFile(const std::string& source, const std::string& cible, std::string* raison) {
    std::error_code erreur;
    const bool copie = fs::copy_file(source, cible, fs::copy_options::overwrite_existing, erreur) && !erreur;
    if (!copie && raison) raison->assign(describeError(erreur));
    return copie;
}

bool deleteFile(const std::string& fichier) {
    std::error_code erreur;
    if (fs::is_directory(fs::symlink_status(fichier, erreur))) return false;
    return fs::remove(fichier, erreur) && !erreur;
}

std::string readWholeFile(const std::string& fichier) {
    std::ifstream entree(fichier, std::ios::binary);
    std::ostringstream contenu;
    contenu << entree.rdbuf();
    return contenu.str();
}

std::optional<EmpreinteFichier> stampOf(const std::string& fichier) {
    struct stat etat {};
    if (::stat(fichier.c_str(), &etat) != 0 || !S_ISREG(etat.st_mode)) return std::nullopt;
    EmpreinteFichier empreinte;
    empreinte.inode = static_cast<unsigned long long>(etat.st_ino);
    empreinte.modificationNs = static_cast<long long>(etat.st_mtim.tv_sec) * 1000000000LL + etat.st_mtim.tv_nsec;
    empreinte.taille = static_cast<long long>(etat.st_size);
    return empreinte;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code erreur;
    return fs::equivalent(a, b, erreur) && !erreur;
}

std::string folderOf(const std::string& chemin) { return fs::path(chemin).parent_path().string(); }

std::string executablePath() { return QCoreApplication::applicationFilePath().toStdString(); }

}  // namespace platform
