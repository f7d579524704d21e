#pragma once
/// What the window makes of the analysis program's output: how far the run
/// has got, which stage it is in, its last words, its counts, and the one
/// line that sums up how it ended. Plain text in, plain text out, so that it
/// is tested without a window.

#include "platform/process.h"

#include <optional>
#include <string>

class SuiviAnalyse {
public:
    /// Pieces of standard output and of standard error as they arrive; a
    /// line may be split between pieces.
    void readOutput(const std::string& morceau);
    void readErrors(const std::string& morceau);
    /// The program has ended: a last line without its end of line counts too.
    void finish();

    /// How far the run has got, in thousandths; it never goes back.
    int progression() const { return progression_; }
    /// True while the run is in a stretch whose progress is not told yet:
    /// segmentation before its first progress line.
    bool progressionInconnue() const { return inconnue_; }
    /// The stage the run is in, for the user ("Segmentation de la feuille").
    const std::string& etape() const { return etape_; }
    /// The last line the program wrote on either stream, progress lines
    /// left out; empty when it wrote none.
    const std::string& derniereLigne() const { return derniereLigne_; }
    /// The count printed with "teeth found : ", when it was printed.
    std::optional<int> dentsTrouvees() const { return dentsTrouvees_; }

private:
    void readLine(std::string ligne, bool surErreurs);
    void advance(int pourMille, const char* etape, bool inconnue = false);

    std::string resteSortie_;
    std::string resteErreurs_;
    int progression_ = 0;
    bool inconnue_ = false;
    std::string etape_ = "Démarrage";
    std::string derniereLigne_;
    std::optional<int> dentsTrouvees_;
};

/// Number of tooth lines of a results table (the numbered lines before the
/// blank line that opens the statistics).
int countMeasuredTeeth(const std::string& tableau);

/// How a run ended, all the window needs to say so.
struct IssueAnalyse {
    platform::FinProgramme fin;
    bool arreteeParUtilisateur = false;
    std::string derniereLigne;
    std::optional<int> dentsTrouvees;
    /// Tooth lines of the table this run wrote; nullopt when it wrote none.
    std::optional<int> dentsMesurees;
    /// A whole-scan run: it writes a table per leaf, and sums up its leaves on its last line.
    bool feuilles = false;
};

/// "0 dent trouvée", "1 dent trouvée", "8 dents trouvées".
std::string describeCount(int n, const char* nom, const char* participe);

/// `texte` in French guillemets, held to it by no-break spaces.
std::string quote(const std::string& texte);

/// "dernière ligne : « bb »", or "aucune ligne écrite" for an empty line.
std::string quoteLastLine(const std::string& ligne);

/// True when the program ran to its end with status 0 and was not stopped.
bool isComplete(const IssueAnalyse& issue);

/// The closing line: "Analyse terminée : 8 dents trouvées, 6 dents
/// mesurées." after a complete run (a whole-scan run's own last line,
/// "Analyse terminée : Feuilles trouvées : 3 ; mesurées : 3."), otherwise "Analyse interrompue" with the
/// reason and the program's last line.
std::string describeOutcome(const IssueAnalyse& issue);
