#include "files.h"

#include <QCoreApplication>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

bool copyFile(const std::string& source, const std::string& cible) {
    std::error_code erreur;
    return fs::copy_file(source, cible, fs::copy_options::overwrite_existing, erreur) && !erreur;
}

bool deleteFile(const std::string& fichier) {
    std::error_code erreur;
    if (fs::is_directory(fs::symlink_status(fichier, erreur))) return false;
    return fs::remove(fichier, erreur) && !erreur;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code erreur;
    return fs::equivalent(a, b, erreur) && !erreur;
}

std::string folderOf(const std::string& chemin) { return fs::path(chemin).parent_path().string(); }

std::string executablePath() { return QCoreApplication::applicationFilePath().toStdString(); }

}  // namespace platform
