#pragma once
/// Starting another program, waiting for its end, stopping it.

#include <functional>
#include <string>
#include <vector>

namespace platform {

/// Starts the program file `programme` with no arguments, the inherited
/// environment, standard input empty and `dossierTravail` as its working
/// folder; it writes to this process's own output and the calling thread
/// blocks without time limit until it ends. `arguments` reach it as they
/// are, each one whole. Its exit status is not looked
/// at. Returns false at once when it cannot be started.
bool startAndWait(const std::string& programme, const std::string& dossierTravail,
                  const std::vector<std::string>& arguments = {});

/// What a watched program does, as it happens. Each callback may be empty.
struct SuiviProgramme {
    /// Called once the program runs, with its process id.
    std::function<void(long long pid)> surDemarrage;
    /// Pieces of its standard output and of its standard error, as they
    /// arrive (a line, or a UTF-8 character, may be split between two calls).
    std::function<void(const std::string&)> surSortie;
    std::function<void(const std::string&)> surErreurs;
};

/// How a watched program ended.
struct FinProgramme {
    bool demarre = false;  ///< false: it never ran, and `erreur` says why
    bool signale = false;  ///< ended by a signal (a crash, or stopProgram)
    int statut = 0;        ///< exit status 0..255, or the signal's number when `signale`
    std::string erreur;
};

/// Starts `programme` as startAndWait does, but with its two output streams
/// handed to `suivi` apart, while a local event loop keeps windows painting
/// and reacting; the caller keeps unwanted input away (a modal window).
/// Returns once the program has ended and all its output was handed over.
FinProgramme runAndWatch(const std::string& programme, const std::string& dossierTravail,
                         const SuiviProgramme& suivi, const std::vector<std::string>& arguments = {});

/// Ends the process `pid` at once (it gets no chance to ignore it). False
/// when there is no such process or it may not be signalled.
bool stopProgram(long long pid);

}  // namespace platform
