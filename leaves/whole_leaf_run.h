#pragma once
/// The whole-leaf run (Zeridori PICTURE --feuilles): every leaf of a scan
/// found at the scan's own resolution, its blade measured on its sub-pixel
/// outline and its teeth found all round by the margin stages, stretch by
/// stretch; a table of the leaves, the scan drawn with every leaf and tooth
/// numbered, and a folder per leaf.

#include "scan_leaves.h"

#include "output.h"
#include "scale.h"

#include <string>

namespace feuilles {

/// The resolution of a whole-leaf run: the one given, else the density the
/// picture declares, else 1200 dpi, flagged doubtful; one outside
/// 100-4800 dpi is doubtful too.
ResolutionScan chooseScanResolution(const revadivo::DemandeResolution& demande, const std::string& nomImage);

/// Whether the leaves' lengths (Feret diameters in cm, of the measured
/// leaves) make the resolution doubtful: every one shorter than 5 mm or every
/// one longer than 60 cm.
bool leavesMakeResolutionDoubtful(const std::vector<double>& feretsCm);

/// The run, everything through `sortie`; `fichierCorrections` a scan's
/// corrections file (leaf_corrections.h) or empty. Returns the process's
/// status: 0 when a leaf's blade was measured, 1 with one line when no leaf
/// was found (or none could be measured, or the run failed), -1 when the
/// picture cannot be read.
int runWholeLeaves(const std::string& nomImage, revadivo::Sortie& sortie, const std::string& fichierCorrections,
                   const revadivo::DemandeResolution& demande);

/// runWholeLeaves with the console and the working folder (Zeridori).
int runWholeLeaves(const std::string& nomImage, const std::string& fichierCorrections,
                   const revadivo::DemandeResolution& demande);

}  // namespace feuilles
