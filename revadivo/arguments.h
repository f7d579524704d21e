#pragma once
/// Zeridori's command line: [PICTURE] [--dents FILE] [--resolution N|fichier],
/// in any order.

#include "contract.h"
#include "scale.h"

#include <string>
#include <vector>

namespace revadivo {

struct Arguments {
    std::string nomImage = contrat::imageParDefaut;
    std::string fichierCorrections;  ///< the teeth file given with --dents; empty when none
    DemandeResolution resolution;    ///< what --resolution asks for; nothing without it
    std::string erreur;              ///< the line that says what is wrong; empty when nothing is
};

/// Reads the arguments after the program's name. The first argument that is
/// neither an option nor an option's value names the picture (used as it
/// is); further arguments are ignored, as is a second --dents or
/// --resolution. "--dents FILE" and "--dents=FILE" name the corrections
/// file; --dents without a file is an error. "--resolution N" and
/// "--resolution=N" give the scan's dots per inch, a decimal number above 0
/// (a point for the decimal mark), or "fichier" for the picture's own
/// density; any other value, or none, is an error, in an ignored occurrence
/// too.
Arguments parseArguments(const std::vector<std::string>& arguments);

}  // namespace revadivo
