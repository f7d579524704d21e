#pragma once
/// What the window knows of a run's teeth, and the user's corrections of
/// them: reading dents.json and results.csv, taking a click to the margin,
/// checking that teeth and sinuses alternate, counting and undoing changes,
/// and writing the lists back for `Zeridori --dents`. Free of widgets.

#include <optional>
#include <utility>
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
    Marque(double x_ = 0, double y_ = 0, int indice_ = -1, std::string genre_ = {})
        : x(x_), y(y_), indice(indice_), genre(std::move(genre_)) {}
    double x = 0;
    double y = 0;
    int indice = -1;
    /// A whole leaf's tooth: "primaire" or "subsidiaire"; empty for a mark
    /// of a stretch run, a sinus, or a tooth whose kind the run's rule decides.
    std::string genre;
    /// The kind was set by the user (a tooth's kind change), not read from a
    /// run: only such kinds are written back, so that the rule still decides the others.
    bool genreALaMain = false;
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

/// The detector's lists a corrections file written by the window keeps
/// under "detection" (teeth, then sinuses), or nullopt when it has none.
std::optional<std::pair<std::vector<Marque>, std::vector<Marque>>> readDetectedLists(const std::string& texte);

/// The rows of results.csv, cut at ';' (the empty cell after the last ';' left
/// out); empty lines are kept as empty rows, since the table shows them too.
std::vector<std::vector<std::string>> readResultsTable(const std::string& texte);

/// Where `(x, y)` meets the margin: the index of its nearest pixel (the first
/// along the margin among equals), or nullopt when none lies within `distanceMax`.
std::optional<int> snapToMargin(const std::vector<Pixel>& marge, double x, double y, double distanceMax);

/// Where teeth and sinuses stop alternating along the margin: what is wrong,
/// said for the user ("deux dents se suivent le long de la marge"), and the
/// two marks concerned, which the window shows rather than their coordinates.
struct Rupture {
    std::string texte;
    Marque premiere;
    Marque seconde;
};

/// The first place along the margin where teeth and sinuses do not
/// alternate, or nullopt when they do. Either kind may come first or last.
std::optional<Rupture> findAlternationBreak(const std::vector<Marque>& dents, const std::vector<Marque>& sinus);

enum class Genre { dent, sinus };

/// A mark of the lists: its kind and its place in its list.
struct Choix {
    Genre genre = Genre::dent;
    std::size_t rang = 0;
    bool operator==(const Choix& autre) const { return genre == autre.genre && rang == autre.rang; }
};

/// How many marks a correction adds and removes, against the detected lists.
struct Bilan {
    int dentsAjoutees = 0;
    int dentsRetirees = 0;
    int sinusAjoutes = 0;
    int sinusRetires = 0;
    /// Teeth kept whose kind (primary, subsidiary) was changed by hand.
    int genresChanges = 0;
    bool empty() const { return !dentsAjoutees && !dentsRetirees && !sinusAjoutes && !sinusRetires && !genresChanges; }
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

    /// One action of the user, undone as one: adds a mark of kind `genre` at
    /// the margin pixel nearest `(x, y)` and, where it would then follow a
    /// mark of its own kind, a mark of the other kind between them, at the
    /// margin pixel farthest from the line joining the two (the bottom of
    /// the notch between two teeth, the tip between two sinuses). A tooth
    /// with no mark beyond it on one side gets a sinus there too, at the
    /// bottom of the notch between it and that end of the margin, if the
    /// margin dips there (so that it is measured). False
    /// (nothing changed) when the margin is farther than `distanceMax`.
    bool addAlternating(Genre genre, double x, double y, double distanceMax);
    /// One action: removes the `choisies` marks and, wherever that leaves
    /// marks of one kind next to each other along the margin, keeps only the
    /// most marked of them (the deepest sinus, the tallest tooth, measured
    /// from the line joining the marks on either side), so that a tooth
    /// removed alone takes the shallower of its two sinuses with it. Marks
    /// that did not alternate before are left as they were. False when
    /// `choisies` is empty.
    bool removeAlternating(const std::vector<Choix>& choisies);
    /// One action: moves a mark to the margin pixel nearest `(x, y)`; false
    /// (nothing changed) when that is farther than `distanceMax`.
    bool moveMark(Choix marque, double x, double y, double distanceMax);
    /// One action: gives the tooth at `rang` the kind `genre` ("primaire" or
    /// "subsidiaire"); false when there is no such tooth or it has that kind already.
    bool setKind(std::size_t rang, const std::string& genre);
    /// The marks inside the rectangle from `(x0, y0)` to `(x1, y1)`, corners in any order.
    std::vector<Choix> marksInside(double x0, double y0, double x1, double y1) const;

    /// Takes back the last change; false when there is none.
    bool undo();
    /// Back to the detected lists (itself a change that can be undone).
    void backToDetected();

    const std::vector<Marque>& dents() const { return dents_; }
    const std::vector<Marque>& sinus() const { return sinus_; }
    /// The detector's teeth and sinuses, as "back to the detected teeth" restores them.
    std::pair<std::vector<Marque>, std::vector<Marque>> detected() const { return {detectees_.dents, detectees_.sinus}; }
    bool canUndo() const { return !historique_.empty(); }
    /// How many changes "Annuler" can take back: it grows with each change
    /// and falls with each undo, so that changes kept beside these lists can
    /// be undone in their turn among them.
    std::size_t undoDepth() const { return historique_.size(); }
    /// What the current lists add to and remove from the detected ones.
    Bilan changes() const;
    /// The current lists differ from those of the run they started from.
    bool changedSinceRun() const;
    /// The tooth at `dent` is in the current lists with the same marks on
    /// either side along the margin as in the run's: what the run measured of it still holds.
    bool unchangedSinceRun(const Marque& dent) const;

    /// The current lists as a teeth file `Zeridori --dents` reads, naming
    /// `image`; the detector's own lists go with them under "detection"
    /// (which the analysis ignores), so that a window re-opening the file
    /// can still go back to them.
    std::string describeAsTeethFile(const std::string& image, int largeur, int hauteur) const;
    /// Replaces the detector's lists (a run given corrections reports only those).
    void setDetected(std::vector<Marque> dents, std::vector<Marque> sinus);

private:
    struct Etat {
        std::vector<Marque> dents;
        std::vector<Marque> sinus;
    };
    void remember();
    struct Element {
        Genre genre;
        Marque marque;
    };
    /// Both lists merged in margin order.
    std::vector<Element> sequence() const;
    void setFromSequence(const std::vector<Element>& suite);
    /// The margin pixel strictly between indices `a` and `b` farthest from the line joining them, if any.
    std::optional<int> farthestBetween(const Marque& a, const Marque& b) const;

    std::vector<Pixel> marge_;
    std::vector<Marque> dents_, sinus_;
    Etat passage_, detectees_;
    std::vector<Etat> historique_;
};

}  // namespace correction
