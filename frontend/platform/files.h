#pragma once
/// File services of the window program. Each reports success.

#include <optional>
#include <string>

namespace platform {

/// Copies `source` onto `cible`, replacing a file already there without
/// asking. False when nothing could be copied: no such source, a folder at
/// either end, the same file at both ends, an unwritable target; then
/// `raison`, when given, receives the system's reason.
bool copyFile(const std::string& source, const std::string& cible, std::string* raison = nullptr);

/// The reason a system call failed with `numero` (an errno value), in French
/// ("système de fichiers en lecture seule"); the system's own text for rare ones.
std::string describeSystemError(int numero);

/// Writes `texte` as the whole of `fichier`. False when it could not; then
/// `raison`, when given, receives the reason in French.
bool writeFile(const std::string& fichier, const std::string& texte, std::string* raison = nullptr);

/// True when `dossier` is an existing folder this program may write in.
bool isWritableFolder(const std::string& dossier);

/// Deletes the file `fichier` (a folder is left alone). False when there was
/// none or it could not be deleted.
bool deleteFile(const std::string& fichier);

/// What tells one write of a file from another: where it lives, when it was
/// last changed, how long it is.
struct EmpreinteFichier {
    unsigned long long inode = 0;
    long long modificationNs = 0;
    long long taille = 0;
    bool operator==(const EmpreinteFichier& autre) const {
        return inode == autre.inode && modificationNs == autre.modificationNs && taille == autre.taille;
    }
    bool operator!=(const EmpreinteFichier& autre) const { return !(*this == autre); }
};

/// The whole content of `fichier`; empty when it cannot be read.
std::string readWholeFile(const std::string& fichier);

/// The stamp of the regular file `fichier`, or nullopt when there is none.
std::optional<EmpreinteFichier> stampOf(const std::string& fichier);

/// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

/// The folder part of `chemin`, without a trailing separator ("/a/b/c" gives "/a/b").
std::string folderOf(const std::string& chemin);

/// Full path of the running program's executable (needs the application object).
std::string executablePath();

}  // namespace platform
