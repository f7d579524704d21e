#pragma once
/// The teeth file "dents.json": what the run found along the margin, in the
/// coordinates of the picture as it was read, for a front end to show and
/// correct and for a later run to take back (corrections.h).

#include "run_state.h"

#include <string>

namespace revadivo {

/// The whole text of the teeth file: the picture, the margin, the teeth and
/// sinuses, and, `avecMesures`, one entry per line of the results table with
/// its values unrounded in the table's units and the deepest sinus. UTF-8
/// JSON, numbers in their shortest exact form; not-a-number or infinite
/// values are null.
std::string buildTeethFile(const EtatAnalyse& etat, bool avecMesures);

/// Writes the teeth file without measures, once the teeth and sinuses are
/// known, so that a run stopped later leaves what it knew. All or nothing:
/// on failure one line names the file and the run stops with status 1.
BilanEtape writeTeethFile(EtatAnalyse& etat);

/// Rewrites the teeth file with the measures, after the results table.
BilanEtape writeMeasuredTeethFile(EtatAnalyse& etat);

}  // namespace revadivo
