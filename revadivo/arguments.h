#pragma once
/// Zeridori's command line: [PICTURE] [--dents FILE] [--resolution N|fichier] [--feuilles]
/// [--detecteur etapes|contour],
/// options before or after the picture, read strictly: an argument Zeridori
/// does not know would otherwise change nothing and leave wrong figures
/// with a success.

#include "contract.h"
#include "scale.h"

#include <string>
#include <vector>

namespace revadivo {

struct Arguments {
    std::string nomImage = contrat::imageParDefaut;
    std::string fichierCorrections;  ///< the teeth file given with --dents; empty when none
    DemandeResolution resolution;    ///< what --resolution asks for; nothing without it
    bool feuilles = false;           ///< --feuilles: a whole scan, every leaf in it
    std::string detecteur = contrat::detecteurEtapes;  ///< what --detecteur names
    std::string erreur;              ///< the line that says what is wrong; empty when nothing is
};

/// Reads the arguments after the program's name, left to right; the first
/// fault ends the reading, its line in `erreur`.
///
/// An option is a word of the table in arguments.cpp: an option with a value
/// takes the next argument as it is ("--dents FILE") or what follows "="
/// ("--dents=FILE"); a flag is its word alone. Any other argument that
/// starts with '-' (but "-" itself) is refused as unknown, and so is an
/// option given twice. "--" ends the options: what follows names the
/// picture. The one argument that is no option names the picture (used as
/// it is); a second one is refused.
///
/// "--dents" with no file or an empty one is an error; "--resolution" takes
/// a decimal number above 0 (a point for the decimal mark) or "fichier" for
/// the picture's own density; any other value, or none, is an error.
/// "--feuilles" is a flag; "--detecteur" takes "etapes" or "contour".
Arguments parseArguments(const std::vector<std::string>& arguments);

/// "Zeridori [image] [--dents fichier] ...": every option of the table,
/// for the line refusing an unknown one.
std::string describeUsage();

/// `argument` between « », its control characters written as \n, \t or
/// \xHH so that the line naming it stays one line.
std::string quoteArgument(const std::string& argument);

}  // namespace revadivo
