#pragma once
/// Starting another program and waiting for its end.

#include <functional>
#include <string>

namespace platform {

/// Starts the program file `programme` with no arguments, the inherited
/// environment, standard input empty and `dossierTravail` as its working
/// folder, then waits without time limit for its end; its exit status is not
/// looked at. Returns false at once when it cannot be started.
///
/// Without `surSortie`, the program writes to this process's own output and
/// the calling thread just blocks. With it, the program's output and errors
/// are merged and handed over piece by piece as they arrive, while a local
/// event loop keeps windows painting; the caller keeps user input away (a
/// modal window). `surDemarrage`, when given, is called once it has started.
bool startAndWait(const std::string& programme, const std::string& dossierTravail,
                  const std::function<void(const std::string&)>& surSortie = {},
                  const std::function<void()>& surDemarrage = {});

}  // namespace platform
