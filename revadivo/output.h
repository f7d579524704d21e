#pragma once
/// Where a run's console lines and files go. Stages never print or write
/// themselves: they hand every line, picture and text to the sink their run
/// state holds, so that Zeridori sends them to the console and the working
/// folder, a test keeps them in memory and the benchmark times the writes.

#include <opencv2/core.hpp>

#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace revadivo {

/// A file of the run that could not be written. It ends the run at once:
/// the driver reports the file and the reason in one line, status 1, so that
/// no run goes on, or ends well, with a file missing.
class EcritureImpossible : public std::runtime_error {
public:
    /// `erreur` is the errno of the failed call (0 when there is none).
    EcritureImpossible(const std::string& nomFichier, int erreur);

    const std::string& nomFichier() const { return nomFichier_; }
    int erreur() const { return erreur_; }

private:
    std::string nomFichier_;
    int erreur_;
};

/// The reason of a failed file operation, in French like the program's
/// other lines ("plus de place sur le disque" for ENOSPC); 0, no system
/// error, is a picture the encoder refused.
std::string describeSystemError(int erreur);

class Sortie {
public:
    virtual ~Sortie() = default;

    /// One line of the run's log, without its line end (standard output for
    /// Zeridori).
    virtual void emitLine(const std::string& ligne) = 0;
    /// One line telling how far a long step has gone, apart from the log
    /// (standard error for Zeridori), so that the log stays the same.
    virtual void emitProgress(const std::string& ligne) = 0;
    /// A picture under its file name, encoded as the name's extension says.
    /// Throws EcritureImpossible when it cannot be written.
    virtual void writePicture(const std::string& nomFichier, const cv::Mat& image) = 0;
    /// A whole text file. Throws EcritureImpossible when it cannot be
    /// written.
    virtual void writeText(const std::string& nomFichier, const std::string& texte) = 0;
    /// Reserves the place the files go for this run, against another run
    /// writing there at the same time, until the sink is destroyed. False
    /// when another run holds it.
    virtual bool takeFolder() { return true; }

    /// emitLine of the pieces written one after the other as a standard
    /// stream writes them (default notation, "C" conventions).
    template <typename... Morceaux>
    void printLine(const Morceaux&... morceaux) {
        std::ostringstream flux;
        flux.imbue(std::locale::classic());
        (flux << ... << morceaux);
        emitLine(flux.str());
    }
};

/// Zeridori's sink: lines on standard output and progress on standard
/// error, each flushed at once (a window program following the run sees
/// every line as it comes); pictures and texts in the working folder, or
/// in `dossier` when one is given.
class SortieConsole : public Sortie {
public:
    SortieConsole() = default;
    explicit SortieConsole(std::string dossier) : dossier_(std::move(dossier)) {}

    ~SortieConsole() override;
    SortieConsole(const SortieConsole&) = delete;
    SortieConsole& operator=(const SortieConsole&) = delete;

    void emitLine(const std::string& ligne) override;
    void emitProgress(const std::string& ligne) override;
    /// False when a line of the log could not be written to standard output.
    bool isConsoleWhole() const;
    /// The library's encoder with its default parameters (JPEG quality 95),
    /// the same bytes as its writer, then written as texts are.
    void writePicture(const std::string& nomFichier, const cv::Mat& image) override;
    /// Written as nomFichier + ".tmp" and renamed over nomFichier: all or
    /// nothing, an earlier file of that name staying whole on failure. The
    /// temporary file is created anew (a leftover or a link of that name is
    /// removed, never followed) and synced to the disk before the rename;
    /// the folder is synced after it.
    void writeText(const std::string& nomFichier, const std::string& texte) override;
    /// An exclusive lock on the folder itself (no file of its own), which
    /// the system drops when the process ends, however it ends. Where the
    /// file system cannot lock, the run goes on unlocked.
    bool takeFolder() override;

private:
    std::string pathOf(const std::string& nomFichier) const;
    void writeBytes(const std::string& nomFichier, const char* octets, size_t taille);

    std::string dossier_;
    int verrou_ = -1;  ///< the folder, open while it is locked
};

/// Keeps everything in memory, for tests and checks that must not touch the
/// console or a folder.
class SortieMemoire : public Sortie {
public:
    std::vector<std::string> lignes;
    std::vector<std::string> progression;
    std::vector<std::string> ecritures;      ///< file names, in the order written (pictures and texts)
    std::map<std::string, cv::Mat> images;   ///< last picture of each name, a deep copy
    std::map<std::string, std::string> textes;
    std::set<std::string> textesRefuses;     ///< texts whose write fails, as on a full disk
    std::set<std::string> imagesRefusees;    ///< pictures whose write fails, as on a full disk
    bool dossierOccupe = false;              ///< takeFolder fails, as with another run there

    void emitLine(const std::string& ligne) override { lignes.push_back(ligne); }
    void emitProgress(const std::string& ligne) override { progression.push_back(ligne); }
    void writePicture(const std::string& nomFichier, const cv::Mat& image) override;
    void writeText(const std::string& nomFichier, const std::string& texte) override;
    bool takeFolder() override { return !dossierOccupe; }

    /// The lines as the console would show them, each ended by '\n'.
    std::string console() const;
    /// How many times the file was written.
    int writes(const std::string& nomFichier) const;
    /// Forgets everything kept so far; texts are taken again.
    void clear();
};

}  // namespace revadivo
