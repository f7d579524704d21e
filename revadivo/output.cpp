#include "output.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace revadivo {

void SortieConsole::emitLine(const std::string& ligne) { std::cout << ligne << std::endl; }

void SortieConsole::emitProgress(const std::string& ligne) { std::cerr << ligne << std::endl; }

std::string SortieConsole::pathOf(const std::string& nomFichier) const {
    return dossier_.empty() ? nomFichier : (std::filesystem::path(dossier_) / nomFichier).string();
}

void SortieConsole::writePicture(const std::string& nomFichier, const cv::Mat& image) {
    cv::imwrite(pathOf(nomFichier), image);
}

bool SortieConsole::writeText(const std::string& nom, const std::string& texte) {
    // Through a temporary file renamed over the name, so that a failed write
    // (no room, no right, a folder in the way) leaves an earlier file whole
    // instead of a truncated one.
    namespace fs = std::filesystem;
    const std::string nomFichier = pathOf(nom);
    const std::string temporaire = nomFichier + ".tmp";
    std::ofstream fichier(temporaire, std::ios::binary | std::ios::trunc);  // binary: CRLF kept as is
    if (!fichier) return false;  // nothing of ours to clean up
    fichier.write(texte.data(), static_cast<std::streamsize>(texte.size()));
    fichier.close();
    std::error_code ec;
    if (!fichier.fail()) fs::rename(temporaire, nomFichier, ec);
    if (fichier.fail() || ec) {
        std::error_code ignore;
        fs::remove(temporaire, ignore);
        return false;
    }
    return true;
}

void SortieMemoire::writePicture(const std::string& nomFichier, const cv::Mat& image) {
    // The library's writer refuses an empty picture; so does this one.
    CV_Assert(!image.empty());
    ecritures.push_back(nomFichier);
    images[nomFichier] = image.clone();
}

bool SortieMemoire::writeText(const std::string& nomFichier, const std::string& texte) {
    if (refuserTextes) return false;
    ecritures.push_back(nomFichier);
    textes[nomFichier] = texte;
    return true;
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
