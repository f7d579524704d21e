#pragma once
/// Zeridori's command line: [PICTURE] [--dents FILE], in either order.

#include <string>
#include <vector>

namespace revadivo {

struct Arguments {
    std::string nomImage = "leaflet.jpg";
    std::string fichierCorrections;  ///< the teeth file given with --dents; empty when none
    std::string erreur;              ///< the line that says what is wrong; empty when nothing is
};

/// Reads the arguments after the program's name. The first argument that is
/// neither --dents nor its file names the picture (used as it is); further
/// arguments are ignored, as is a --dents after the first. "--dents FILE"
/// and "--dents=FILE" name the corrections file; --dents without a file is
/// an error.
Arguments parseArguments(const std::vector<std::string>& arguments);

}  // namespace revadivo
