#pragma once
/// What the window knows of a run's teeth, and the user's corrections of
/// them: reading dents.json and results.csv, taking a click to the margin,
/// checking that teeth and sinuses alternate, counting and undoing changes,
/// and writing the lists back for `Zeridori --dents`. Free of widgets.

#include <optional>
#include <string>
#include <vector>

namespace correction {

/// A pixel of the margin, in the picture as read.
struct Pixel {
    int x = 0;
    int y = 0;
};

/// A tooth tip or a sinus bottom: its place and its position along the margin.
struct Marque {
    double x = 0;
    double y = 0;
    int indice = -1;
};

/// A measured tooth: its line in the results table and its tip.
struct DentMesuree {
    int ligne = 0;
    Marque dent;
};

/// The part of dents.json the window uses.
struct FichierDents {
    int largeur = 0;
    int hauteur = 0;
    /// The run's drawings are the picture turned half a turn.
    bool demiTour = false;
    /// "détection" or "corrections".
    std::string source;
    std::vector<Pixel> marge;
    std::vector<Marque> dents;
    std::vector<Marque> sinus;
    std::vector<DentMesuree> mesures;
    /// The scale of the run, in dots per inch, and where it came from; 0 and
    /// "" in a file that does not say.
    double resolutionDpi = 0;
    std::string sourceResolution;
};

/// Reads the text of a teeth file; nullopt with `raison` set when it is not one.
std::optional<FichierDents> readTeethFile(const std::string& texte, std::string* raison = nullptr);

/// The rows of results.csv, cut at ';' (the empty cell after the last ';' left
/// out); empty lines are kept as empty rows, since the table shows them too.
std::vector<std::vector<std::string>> readResultsTable(const std::string& texte);

/// Where `(x, y)` meets the margin: the index of its nearest pixel (the first
/// along the margin among equals), or nullopt when none lies within `distanceMax`.
std::optional<int> snapToMargin(const std::vector<Pixel>& marge, double x, double y, double distanceMax);

/// Where teeth and sinuses stop alternating along the margin, said for the
/// user ("deux dents se suivent le long de la marge, vers (x, y)"), or
/// nullopt when they alternate. Either kind may come first or last.
std::optional<std::string> findAlternationBreak(const std::vector<Marque>& dents, const std::vector<Marque>& sinus);

enum class Genre { dent, sinus };

/// How many marks a correction adds and removes, against the detected lists.
struct Bilan {
    int dentsAjoutees = 0;
    int dentsRetirees = 0;
    int sinusAjoutes = 0;
    int sinusRetires = 0;
    bool empty() const { return !dentsAjoutees && !dentsRetirees && !sinusAjoutes && !sinusRetires; }
};

/// "Correction : 1 dent ajoutée, 2 sinus retirés", or "Aucune correction".
std::string describeChanges(const Bilan& bilan);

/// The teeth and sinuses as the user corrects them, each change undoable.
class Correction {
public:
    /// Starts from the lists of a run's teeth file. `detectees` are the
    /// detector's own lists ("back to the detected teeth" returns to them).
    void start(const FichierDents& fichier, const FichierDents& detectees);

    /// Adds a mark of kind `genre` at the margin pixel nearest `(x, y)`;
    /// false (nothing changed) when the margin is farther than `distanceMax`.
    bool add(Genre genre, double x, double y, double distanceMax);
    /// Removes the mark nearest `(x, y)` within `rayon`; false when there is none.
    bool removeNear(double x, double y, double rayon);
    /// The mark nearest `(x, y)` within `rayon`, as its kind and place in its list.
    std::optional<std::pair<Genre, std::size_t>> markNear(double x, double y, double rayon) const;

    /// Takes back the last change; false when there is none.
    bool undo();
    /// Back to the detected lists (itself a change that can be undone).
    void backToDetected();

    const std::vector<Marque>& dents() const { return dents_; }
    const std::vector<Marque>& sinus() const { return sinus_; }
    bool canUndo() const { return !historique_.empty(); }
    /// What the current lists add to and remove from the detected ones.
    Bilan changes() const;
    /// The current lists differ from those of the run they started from.
    bool changedSinceRun() const;

    /// The current lists as a teeth file `Zeridori --dents` reads, naming `image`.
    std::string describeAsTeethFile(const std::string& image, int largeur, int hauteur) const;

private:
    struct Etat {
        std::vector<Marque> dents;
        std::vector<Marque> sinus;
    };
    void remember();

    std::vector<Pixel> marge_;
    std::vector<Marque> dents_, sinus_;
    Etat passage_, detectees_;
    std::vector<Etat> historique_;
};

}  // namespace correction
