#include "test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int essai = 0; essai < 100; ++essai) {
        fs::path candidat = base / ("crenalyse-test-" + std::to_string(rd()));
        if (fs::create_directory(candidat)) {
            chemin_ = candidat;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(chemin_, ec);
}

ScopedCwd::ScopedCwd(const fs::path& dossier) : ancien_(fs::current_path()) {
    fs::current_path(dossier);
}

ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    fs::current_path(ancien_, ec);
}

std::vector<std::string> ProcessResult::lignes() const {
    std::vector<std::string> out;
    std::istringstream in(sortie);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

ProcessResult runProcess(const std::string& programme, const std::vector<std::string>& arguments,
                         const fs::path& dossier) {
    int tube[2];
    if (pipe(tube) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(tube[1], STDOUT_FILENO);
        close(tube[0]);
        close(tube[1]);
        const int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0) dup2(nul, STDIN_FILENO);
        if (chdir(dossier.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(programme.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(programme.c_str(), argv.data());
        _exit(127);
    }
    close(tube[1]);
    ProcessResult r;
    char tampon[65536];
    ssize_t n;
    while ((n = read(tube[0], tampon, sizeof tampon)) > 0) r.sortie.append(tampon, static_cast<size_t>(n));
    close(tube[0]);
    int statut = 0;
    waitpid(pid, &statut, 0);
    if (WIFEXITED(statut)) r.exitCode = WEXITSTATUS(statut);
    if (WIFSIGNALED(statut)) r.signal = WTERMSIG(statut);
    return r;
}

std::string zeridoriPath() { return ZERIDORI_PATH; }

ProcessResult runZeridori(const fs::path& dossier, const std::vector<std::string>& arguments) {
    return runProcess(zeridoriPath(), arguments, dossier);
}

fs::path realLeavesDir() { return REAL_LEAVES_DIR; }

fs::path sampleLeaf() { return SAMPLE_LEAF; }

std::vector<std::string> listFiles(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.is_regular_file()) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
}

std::string readFile(const fs::path& fichier) {
    std::ifstream in(fichier, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
