#pragma once
// Whole-file reads and writes shared by the front end's tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline void writeFile(const std::filesystem::path& fichier, const std::string& contenu) {
    std::ofstream(fichier, std::ios::binary) << contenu;
}

inline std::string readFile(const std::filesystem::path& fichier) {
    std::ifstream in(fichier, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
