#pragma once
/// Reading a file the run is given (the picture, a teeth file) whole into
/// memory, once: only a regular file, and only up to a size. A FIFO would
/// block the run for ever, a device such as /dev/zero would fill the memory,
/// and a file read twice may change between the two reads.

#include <cstdint>
#include <string>

namespace revadivo {

enum class LectureFichier {
    lu,            ///< the whole file is in `octets`
    illisible,     ///< missing or unreadable: `erreur` holds the errno
    pasUnFichier,  ///< a folder, a FIFO, a device, a socket
    tropGros,      ///< larger than the bound given
};

struct FichierLu {
    LectureFichier issue = LectureFichier::illisible;
    std::string octets;  ///< empty unless `lu`
    int erreur = 0;
};

/// Reads the file at `chemin` (links followed) when it is a regular file of
/// at most `tailleMax` bytes. It is opened without waiting (a FIFO put there
/// after the check does not block), checked on the opened file, and read at
/// most one byte past the bound (a file that grows is still refused).
FichierLu readRegularFile(const std::string& chemin, uint64_t tailleMax);

/// "64 Mo": a bound in the words of the refusal lines (mebibytes).
std::string describeFileBound(uint64_t tailleMax);

}  // namespace revadivo
