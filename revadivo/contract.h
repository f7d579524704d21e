#pragma once
/// What the callers of Zeridori (the window, the batch workflow, the tests)
/// know of it, each item once: its argument, the lines that tell where a run
/// is, its progress lines, its last lines and statuses, its files, the header
/// of its table and its memory model. The page docs/contract.md says the same
/// in words; workflow/contract.json is this file as
/// the workflow reads it (build/bin/zeridori-contract writes it), and
/// contract_test fails when any of them drifts from here.
///
/// Free of the image library: the window includes it too.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace revadivo::contrat {

// --- Argument -------------------------------------------------------------

/// The picture read, in the working folder, when no argument names one.
inline constexpr const char* imageParDefaut = "leaflet.jpg";
/// Followed by a teeth file (or joined to it by "="): its teeth and sinuses
/// replace those the run finds.
inline constexpr const char* optionCorrections = "--dents";
/// Followed by the scan's resolution in dots per inch (a number above 0) or
/// by `resolutionDuFichier` (or joined to either by "="); without it every
/// length assumes `resolutionParDefaut`.
inline constexpr const char* optionResolution = "--resolution";
/// The value of the resolution option that takes the density the picture
/// file declares.
inline constexpr const char* resolutionDuFichier = "fichier";
inline constexpr int resolutionParDefaut = 1200;
/// Ends the options: the argument after it is the picture, even when it
/// starts with '-'.
inline constexpr const char* finOptions = "--";

/// Where the resolution of a run comes from, as the teeth file names it
/// ("resolution_source"): no option, a number given, the picture's density,
/// or the picture's density asked for but absent (the default kept).
inline constexpr const char* sourceDefaut = "défaut";
inline constexpr const char* sourceOption = "option";
inline constexpr const char* sourceFichier = "fichier";
inline constexpr const char* sourceAbsente = "absente du fichier";
inline constexpr const char* sourcesResolution[] = {sourceDefaut, sourceOption, sourceFichier, sourceAbsente};
/// Added to a picture's file name, beside it, for the corrections of its
/// teeth that the batch applies and the window saves and offers again.
inline constexpr const char* suffixeCorrections = ".dents.json";

// --- Standard output: the milestones of a run ------------------------------

/// A line of standard output that tells where the run is.
struct Jalon {
    const char* texte;
    bool prefixe;        ///< the line starts with `texte` and goes on with a value; else it is `texte`
    int pourMille;       ///< how much of a complete run lies before it, in thousandths
    const char* etape;   ///< what the run does next, as the window tells it
};

inline constexpr Jalon versionOpencv{"opencv version : ", true, 10, "Lecture de l'image"};
inline constexpr Jalon aa{"aa", false, 20, "Segmentation de la feuille"};
/// Segmentation, nearly all of a run, lies between "bb" and "cc"; its
/// progress lines on standard error fill that stretch in.
inline constexpr Jalon bb{"bb", false, 30, "Segmentation de la feuille"};
inline constexpr Jalon cc{"cc", false, 950, "Orientation de la feuille"};
inline constexpr Jalon dd{"dd", false, 955, "Contour de la feuille"};
inline constexpr Jalon ee{"ee", false, 960, "Contour de la feuille"};
inline constexpr Jalon ff{"ff", false, 965, "Parcours de la marge"};
inline constexpr Jalon gg{"gg", false, 970, "Recherche des dents et des sinus"};
inline constexpr Jalon sinusTrouves{"sinuses found : ", true, 975, "Recherche des dents et des sinus"};
inline constexpr Jalon dentsTrouvees{"teeth found : ", true, 975, "Recherche des dents et des sinus"};
inline constexpr Jalon yyyy{"yyyy", false, 980, "Mesure des dents"};
/// Only when a second tooth is measured, once per symmetry pass.
inline constexpr Jalon enPlusAGauche{"enPlusAGauche", true, 990, "Symétrie des dents"};

/// Every milestone, in the order of a complete run; a run that stops early
/// prints a beginning of this list. Other lines come between them (further
/// step markers, diagnostics): no caller relies on those.
inline constexpr const Jalon* jalons[] = {&versionOpencv, &aa, &bb, &cc, &dd, &ee, &ff, &gg,
                                          &sinusTrouves, &dentsTrouvees, &yyyy, &enPlusAGauche};

/// True when `ligne` is the milestone `j`.
inline bool matches(const Jalon& j, const std::string& ligne) {
    return j.prefixe ? ligne.rfind(j.texte, 0) == 0 : ligne == j.texte;
}

/// How many milestones, from the first, `lignes` (a run's standard output)
/// go through in their order; every one for a complete run of a leaf with
/// at least two measured teeth.
inline std::size_t countMilestonesReached(const std::vector<std::string>& lignes) {
    std::size_t atteints = 0;
    for (const std::string& ligne : lignes)
        if (atteints < std::size(jalons) && matches(*jalons[atteints], ligne)) ++atteints;
    return atteints;
}

/// The one line, after the version line, of a run asked to take the
/// picture's density when the file declares none; the run goes on at
/// `resolutionParDefaut`.
inline constexpr const char* resolutionAbsente = "Résolution absente du fichier image : 1200 dpi gardés.";
/// Instead of it when the file declares two densities, across and down
/// (pixels that are not square): followed by "X x Y dpi ; 1200 dpi gardés.".
inline constexpr const char* resolutionInegale = "Résolution inégale en largeur et en hauteur dans le fichier image : ";

/// In every line where a stage gives up on finding or measuring teeth ("aucune
/// dent mesurable : ...", "... : aucune dent trouvée"); the batch quotes the
/// first such line as the reason a leaf has no measured tooth.
inline constexpr const char* motifSansDent = "aucune dent";

// --- Standard error: segmentation's progress --------------------------------

/// "segmentation k/N" after round k of N of the segmentation (k = 1..N),
/// apart from standard output so that the log stays the same.
inline constexpr const char* prefixeSegmentation = "segmentation ";

inline std::string describeSegmentationStep(int k, int n) {
    return prefixeSegmentation + std::to_string(k) + "/" + std::to_string(n);
}

/// On standard error when standard output could not be written (a full
/// disk, a file-size limit): the run's lines are lost, and a run that
/// would have ended with 0 ends with `statutEchec`.
inline constexpr const char* consoleImpossible = "Impossible d'écrire sur la sortie standard.";

// --- Exit statuses and the last lines that explain them ---------------------

inline constexpr int statutComplet = 0;    ///< a complete run (its table is written)
inline constexpr int statutEchec = 1;      ///< the picture holds no measurable margin, or the run failed
inline constexpr int statutIllisible = -1; ///< the picture cannot be read; 255 to the shell

/// A line after which a run ends with a failure: its last line.
struct LigneFinale {
    const char* texte;
    bool prefixe;    ///< followed by details (a name, figures, a message)
    int statut;
    bool parLImage;  ///< the picture itself may cause it; else the machine or the program is at fault
};

inline constexpr LigneFinale imageIllisible{"Cannot read the image: ", true, statutIllisible, true};
inline constexpr LigneFinale sansFeuille{"Aucune feuille ne se distingue du fond de l'image.", false, statutEchec,
                                         true};
inline constexpr LigneFinale memoireInsuffisante{"Mémoire insuffisante pour analyser cette image de ", true,
                                                 statutEchec, true};
inline constexpr LigneFinale imageTropPetite{"Erreur : image trop petite (", true, statutEchec, true};
inline constexpr LigneFinale sansCentre{"ERROR ! NO CONTOUR TO COMPUTE CONTOUR CENTER !", false, statutEchec, true};
inline constexpr LigneFinale contourVide{"Erreur à getAllPointsOfContour : contour.size()=0", false, statutEchec,
                                         true};
inline constexpr LigneFinale margePonctuelle{"Erreur : la marge se réduit à un seul point, rien à parcourir.", false,
                                             statutEchec, true};
inline constexpr LigneFinale bug{"bug !", false, statutEchec, true};
/// A picture refused before decoding or after it: not a regular file, too
/// large for the image library, or decoded only in part (a truncated file).
inline constexpr LigneFinale imageRefusee{"Image refusée : ", true, statutIllisible, true};
/// The teeth file given with the corrections option cannot be used.
inline constexpr LigneFinale correctionsRefusees{"Corrections refusées : ", true, statutEchec, false};
inline constexpr LigneFinale optionSansFichier{
    "Option --dents sans nom de fichier : Zeridori [image] [--dents fichier]", false, statutEchec, false};
/// The resolution option without a value, or with one that is neither a
/// number above 0 nor `resolutionDuFichier`: what was given and what is
/// expected follow.
inline constexpr LigneFinale resolutionRefusee{"Option --resolution refusée : ", true, statutEchec, false};
/// An argument starting with '-' (before `finOptions`) that is no option
/// Zeridori knows, given as it was, then the usage.
inline constexpr LigneFinale optionInconnue{"Option inconnue : ", true, statutEchec, false};
/// An option given a second time: its name follows.
inline constexpr LigneFinale optionRepetee{"Option répétée : ", true, statutEchec, false};
/// A second argument that would name the picture: that argument follows.
inline constexpr LigneFinale argumentEnTrop{"Argument en trop : ", true, statutEchec, false};
/// The detector option with a value that is neither detector: what was given follows.
inline constexpr LigneFinale detecteurRefuse{"Option --detecteur refusée : ", true, statutEchec, false};
/// A whole-leaf run found no leaf in the picture.
inline constexpr LigneFinale aucuneFeuille{"Aucune feuille trouvée dans l'image.", false, statutEchec, true};
/// Another run holds the working folder; nothing was written.
inline constexpr LigneFinale dossierOccupe{"Dossier occupé : une autre analyse est en cours dans ce dossier.", false,
                                           statutEchec, false};
/// A file could not be written (a full disk, no right): its name and the reason follow.
inline constexpr LigneFinale ecritureImpossible{"Impossible d'écrire le fichier ", true, statutEchec, false};
inline constexpr LigneFinale memoireEpuisee{"Mémoire insuffisante : l'analyse s'arrête faute de mémoire.", false,
                                            statutEchec, false};
inline constexpr LigneFinale erreurBibliotheque{"Erreur de la bibliothèque d'images : ", true, statutEchec, false};
inline constexpr LigneFinale erreurInterne{"Erreur interne : ", true, statutEchec, false};
inline constexpr LigneFinale erreurInconnue{"Erreur interne inconnue.", false, statutEchec, false};

inline constexpr const LigneFinale* lignesFinales[] = {
    &imageIllisible, &sansFeuille,  &memoireInsuffisante, &imageTropPetite, &sansCentre,
    &contourVide,    &margePonctuelle, &bug,              &imageRefusee,    &correctionsRefusees,
    &optionSansFichier, &resolutionRefusee, &optionInconnue, &optionRepetee, &argumentEnTrop,
    &detecteurRefuse, &aucuneFeuille,
    &dossierOccupe,  &ecritureImpossible, &memoireEpuisee, &erreurBibliotheque, &erreurInterne,
    &erreurInconnue};

inline bool matches(const LigneFinale& f, const std::string& ligne) {
    return f.prefixe ? ligne.rfind(f.texte, 0) == 0 : ligne == f.texte;
}

// --- Files, in the working folder -------------------------------------------

inline constexpr const char* fichierGris = "gray.bmp";            ///< the picture as decoded, in gray levels
inline constexpr const char* fichierDents = "drawing4.jpg";       ///< sinuses and teeth, then the deepest sinus
inline constexpr const char* fichierApical = "drawing77.jpg";     ///< the flank lines of the apical angles
inline constexpr const char* fichierResultats = "results.csv";    ///< the table, written last
inline constexpr const char* fichierListeDents = "dents.json";    ///< the margin, the teeth and sinuses, the measures

// --- The table "results.csv" ------------------------------------------------

/// Its first line, without its CRLF.
inline constexpr const char* enteteTableau =
    "Dent;"
    "\"largeur dents (mm)\";"
    "\"hauteur dents (mm)\";"
    "\"largeur sinus (mm)\";"
    "\"hauteur sinus (mm)\";"
    "\"rapport hauteur/largeur dents (%)\";"
    "\"angles dents (°)\";"
    "\"angles sinus (°)\";"
    "\"angles apicaux (°)\";"
    "\"symétries des dents par rapport au centre de la base (%)\";"
    "\"symétries des dents par rapport à la perpendiculaire à la base (%)\";";

/// First cells of the five statistics lines after the tooth lines, and of
/// the last line.
inline constexpr const char* libelleMoyenne = "Moyenne";
inline constexpr const char* libellesStatistiques[] = {"Minimum", "Maximum", libelleMoyenne,
                                                       "Ecart max à la moyenne", "Ecart-type"};
inline constexpr const char* libelleProfondeur = "Profondeur max :";

// --- Whole leaves (--feuilles) ----------------------------------------------

/// Makes the run take a whole scan: every leaf in it, its teeth all round
/// and its blade, each leaf in a folder of its own.
inline constexpr const char* optionFeuilles = "--feuilles";
/// Followed by the teeth detector: `detecteurEtapes`, the margin stages (the
/// only one without the option), or `detecteurContour`.
inline constexpr const char* optionDetecteur = "--detecteur";
inline constexpr const char* detecteurEtapes = "etapes";
inline constexpr const char* detecteurContour = "contour";
/// One line per leaf as it is done: "Feuille K/N : " then what was found
/// ("12 dents, limbe mesuré", "touchante, non mesurée", ...).
inline constexpr const char* prefixeFeuille = "Feuille ";
/// The last line of a whole-leaf run that found leaves: "Feuilles trouvées :
/// N ; mesurées : M." Status 0 when M is 1 or more, else 1.
inline constexpr const char* bilanFeuilles = "Feuilles trouvées : ";

/// Its files: the table of the leaves, the scan with every leaf numbered, and
/// one folder per leaf K, `dossierFeuille` followed by K, holding the leaf's
/// fichierListeDents and fichierResultats.
inline constexpr const char* fichierFeuilles = "feuilles.csv";
inline constexpr const char* dessinFeuilles = "feuilles.jpg";
inline constexpr const char* dossierFeuille = "feuille-";
/// What the teeth file of a leaf names its detector.
inline constexpr const char* nomsDetecteurs[] = {detecteurEtapes, detecteurContour};

/// A resolution outside these bounds, or one that makes every leaf shorter
/// than the first length or longer than the second, is doubtful: flagged in
/// every output of the run, the run going on.
inline constexpr double resolutionPlausibleMin = 100;
inline constexpr double resolutionPlausibleMax = 4800;
inline constexpr double longueurFeuillePlausibleMinMm = 5;
inline constexpr double longueurFeuillePlausibleMaxMm = 600;

/// Its memory: the scan is never resampled whole. The leaves are found at
/// the scan's own resolution and only one stretch of one leaf's outline at a
/// time is drawn at 1200 dpi (at most 40 mm of outline, about 2000 x 1250
/// pixels). A run peaks at about `feuillesBaseMo` + `feuillesOctetsParPixel`
/// bytes per pixel of the scan as read (measured: 266 MB for a 4250 x 2800
/// scan, 114 MB for 2125 x 1400; these figures keep some room above).
inline constexpr uint64_t feuillesBaseMo = 150;
inline constexpr uint64_t feuillesOctetsParPixel = 20;

/// The first line of "feuilles.csv", without its CRLF; the table follows the
/// conventions of "results.csv".
inline constexpr const char* enteteFeuilles =
    "Feuille;"
    "\"point intérieur x (px)\";"
    "\"point intérieur y (px)\";"
    "\"aire (cm²)\";"
    "\"périmètre (cm)\";"
    "\"périmètre interne (cm)\";"
    "\"aire interne (cm²)\";"
    "\"aire des dents (cm²)\";"
    "\"Feret (cm)\";"
    "\"Feret minimal (cm)\";"
    "\"longueur coupée (cm)\";"
    "\"marge entière\";"
    "\"dents primaires\";"
    "\"dents subsidiaires\";"
    "\"dents mesurées\";"
    "\"longueur de marge (mm)\";"
    "\"longueur de marge interne (mm)\";"
    "\"aire des dents mesurées (mm²)\";"
    "\"aire moyenne d'une dent (mm²)\";"
    "\"dents par cm\";"
    "\"rapport des périmètres\";"
    "\"aire des dents par périmètre interne (mm²/cm)\";"
    "\"résolution (dpi)\";"
    "\"source de la résolution\";"
    "\"résolution douteuse\";"
    "\"coupée par le bord\";"
    "\"touchante\";"
    "\"dents incomplètes\";"
    "\"marge corrigée\";";
/// How "feuilles.csv" writes a yes or a no.
inline constexpr const char* oui = "oui";
inline constexpr const char* non = "non";

// --- Memory -----------------------------------------------------------------

/// What Zeridori demands before segmenting, beyond what it holds then; it
/// ends with status 1 when the machine offers less. Whole runs peak at
/// about 65 MB + 94 bytes per pixel (segmentation's graph on the pixel grid
/// is 88 of them); these figures keep some room above.
inline constexpr uint64_t besoinBaseMo = 64;
inline constexpr uint64_t besoinOctetsParPixel = 100;

/// What a run already holds when it checks, which a cgroup counts too: the
/// libraries and its own data (58 MB measured), the picture and its gray,
/// Otsu and label copies (6 bytes per pixel), the files read and written so
/// far in the page cache; with some room.
inline constexpr uint64_t tenuBaseMo = 64;
inline constexpr uint64_t tenuOctetsParPixel = 10;

/// What the batch asks for one run (SLURM's --mem, Snakemake's mem_mb), in
/// MB of 2^20 bytes: max(plancher, base + width x height x bytes per pixel /
/// 2^20). All of the process, so that Zeridori never refuses inside its own
/// job; never below the floor, which an unreadable picture gets.
inline constexpr uint64_t demandeBaseMo = besoinBaseMo + tenuBaseMo;
inline constexpr uint64_t demandeOctetsParPixel = besoinOctetsParPixel + tenuOctetsParPixel;
inline constexpr uint64_t demandePlancherMo = 500;

/// The whole contract as workflow/contract.json holds it.
std::string describeContract();

}  // namespace revadivo::contrat
