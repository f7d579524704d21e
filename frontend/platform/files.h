#pragma once
/// File services of the window program. Each reports success, and the window
/// is free to ignore it.

#include <string>

namespace platform {

/// Copies `source` onto `cible`, replacing a file already there without
/// asking. False when nothing could be copied: no such source, a folder at
/// either end, the same file at both ends, an unwritable target.
bool copyFile(const std::string& source, const std::string& cible);

/// Deletes the file `fichier` (a folder is left alone). False when there was
/// none or it could not be deleted.
bool deleteFile(const std::string& fichier);

/// True when both paths name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

/// The folder part of `chemin`, without a trailing separator ("/a/b/c" gives "/a/b").
std::string folderOf(const std::string& chemin);

/// Full path of the running program's executable (needs the application object).
std::string executablePath();

}  // namespace platform
