#pragma once
/// Where a run's console lines and files go. Stages never print or write
/// themselves: they hand every line, picture and text to the sink their run
/// state holds, so that Zeridori sends them to the console and the working
/// folder, a test keeps them in memory and the benchmark times the writes.

#include <opencv2/core.hpp>

#include <locale>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace revadivo {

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
    virtual void writePicture(const std::string& nomFichier, const cv::Mat& image) = 0;
    /// A whole text file, all or nothing: false when it could not be
    /// written, an earlier file of that name then staying as it was.
    virtual bool writeText(const std::string& nomFichier, const std::string& texte) = 0;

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

    void emitLine(const std::string& ligne) override;
    void emitProgress(const std::string& ligne) override;
    /// The library's writer with its default parameters (JPEG quality 95).
    void writePicture(const std::string& nomFichier, const cv::Mat& image) override;
    /// Written as nomFichier + ".tmp" and renamed over nomFichier.
    bool writeText(const std::string& nomFichier, const std::string& texte) override;

private:
    std::string pathOf(const std::string& nomFichier) const;

    std::string dossier_;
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
    bool refuserTextes = false;              ///< writeText fails, as on a full disk

    void emitLine(const std::string& ligne) override { lignes.push_back(ligne); }
    void emitProgress(const std::string& ligne) override { progression.push_back(ligne); }
    void writePicture(const std::string& nomFichier, const cv::Mat& image) override;
    bool writeText(const std::string& nomFichier, const std::string& texte) override;

    /// The lines as the console would show them, each ended by '\n'.
    std::string console() const;
    /// How many times the file was written.
    int writes(const std::string& nomFichier) const;
    /// Forgets everything kept so far; texts are taken again.
    void clear();
};

}  // namespace revadivo
