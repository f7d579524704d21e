#include "files.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace platform {

bool copyFile(const std::string& source, const std::string& cible, std::string* raison) {
    std::error_code erreur;
    const bool copie = fs::copy_file(source, cible, fs::copy_options::overwrite_existing, erreur) && !erreur;
    if (!copie && raison) raison->assign(erreur ? erreur.message() : std::string("rien n'a été copié"));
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
