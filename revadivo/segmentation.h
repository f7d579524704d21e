#pragma once
/// First stage: separates the bright leaf from the dark background.

#include "run_state.h"

#include <string>

namespace revadivo {

/// From `image` makes imageGris, imageNB (Otsu), masque and imageFeuille
/// (the run state's grabCut, 8 iterations from the Otsu labels); writes
/// "gray.bmp", "bw.jpg" and "grabcut.jpg" and emits "aa", "bb", "cc". Stops
/// with status 1 when the picture holds no two classes for grabCut to learn
/// from, or when the machine cannot give the memory the run needs (one line
/// with both figures, after "bw.jpg"). Emits "segmentation k/8" as progress
/// after each round of grabCut.
BilanEtape segmentLeaf(EtatAnalyse& etat);

/// grabCut's starting labels from Otsu's split: probable leaf where
/// `imageNB` is 255, probable background elsewhere; no sure label.
cv::Mat otsuLabels(const cv::Mat& imageNB);

/// The line telling that a `largeur` x `hauteur` picture needs more memory
/// than `limites` leave, or "" when it fits (or nothing is known).
std::string memoryShortage(int largeur, int hauteur, const LimitesMemoire& limites);

}  // namespace revadivo
