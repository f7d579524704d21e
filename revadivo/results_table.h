#pragma once
/// The results table "results.csv", for spreadsheets set to French
/// conventions: ";" between cells, decimal comma, CRLF line ends, UTF-8
/// without a byte-order mark.

#include "contract.h"
#include "run_state.h"

#include <array>
#include <string>

namespace revadivo {

/// The resolution of every length of a run, in dots per inch: a picture of
/// another one is resampled to it first (scale.h).
constexpr int resolutionDpi = contrat::resolutionParDefaut;
/// One pixel of a scan at 1200 dots per inch, in millimetres (25.4 / 1200).
constexpr double mmParPixel = 0.021166666666666667;
/// Radians to degrees as radToDeg does it: 180 / 3.14159265359.
constexpr double degresParRadian = 57.29577951307855;

/// The ten measurement series of the table, in column order: tooth widths and
/// heights, sinus widths and heights, height/width ratios, tooth, sinus and
/// apical angles, symmetries about the base centre and about the
/// perpendicular to the base.
using ColonnesResultats = std::array<Serie, 10>;

/// The ten series of the run, in column order.
ColonnesResultats collectResultColumns(const EtatAnalyse& etat);

/// The factor that takes column `colonne` (0 to 9) of ColonnesResultats to
/// the table's unit, before rounding.
double columnFactor(std::size_t colonne);

/// The complete text of "results.csv": the header, one line per entry of
/// the first column (a cell stays empty where a shorter series has no entry,
/// so every line keeps its eleven cells), an empty line, the five statistics
/// lines (empty cells for a series without a valid value) and the
/// "Profondeur max :;" line with profondeurMax (pixels) in mm.
std::string buildResultsTable(const ColonnesResultats& colonnes, double profondeurMax);

/// Writes "results.csv" through the run's sink from the ten series and
/// profondeurMax, replacing any earlier table. A failed write throws
/// EcritureImpossible (output.h), an earlier table staying as it was.
BilanEtape writeResults(EtatAnalyse& etat);

}  // namespace revadivo
