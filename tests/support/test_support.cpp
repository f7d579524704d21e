/*
 * Runs a program as a child process and captures what it prints, and supplies the folders, files,
 * leaf settings and exact comparisons that tests build on. runZeridori goes through runProcess,
 * which forks, reads both pipes until they end or time runs out, and only then collects the
 * child's status. A failed pipe or fork throws in the parent, while a child that cannot enter its
 * folder or start the program exits with 127.
 */
#include "test_support.h"

#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testsupport {

DossierTemporaire::DossierTemporaire() {
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (int essai = 0; essai < 100; ++essai) {
        fs::path candidat = base / ("crenalyse-test-" + std::to_string(rd()));
        // create_directory returns false when the name is already taken, so an existing folder is
        // never adopted and the loop draws another number. Other failures throw.
        if (fs::create_directory(candidat)) {
            chemin_ = candidat;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

DossierTemporaire::~DossierTemporaire() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor, which would
    // end the whole test program.
    fs::remove_all(chemin_, ec);
}

// A final newline adds no empty entry: "a\nb\n" gives two lines, "a\n\nb" gives three, and empty
// output gives none.
std::vector<std::string> ResultatProcessus::lignes() const {
    std::vector<std::string> out;
    std::istringstream in(sortie);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

ResultatProcessus runProcess(const std::string& programme, const std::vector<std::string>& arguments,
                         const fs::path& dossier, int delaiSecondes) {
    int tubeSortie[2], tubeErreurs[2];
    if (pipe(tubeSortie) != 0 || pipe(tubeErreurs) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(tubeSortie[1], STDOUT_FILENO);
        dup2(tubeErreurs[1], STDERR_FILENO);
        for (int fd : {tubeSortie[0], tubeSortie[1], tubeErreurs[0], tubeErreurs[1]}) close(fd);
        // A program that reads its standard input gets an end of file at once instead of waiting
        // on the terminal.
        const int nul = open("/dev/null", O_RDONLY);
        if (nul >= 0) dup2(nul, STDIN_FILENO);
        // _exit skips the exit handlers and the buffered output inherited from the test process,
        // which exit would run and flush a second time.
        if (chdir(dossier.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(programme.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, and a relative `programme` is resolved from `dossier`, since
        // chdir has already happened.
        execv(programme.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its own write ends, or the pipes would never report an end of file and
    // the loop below would not finish.
    close(tubeSortie[1]);
    close(tubeErreurs[1]);

    // Both pipes are drained together, so a chatty standard error never
    // blocks the program while the test waits on its standard output.
    ResultatProcessus r;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(delaiSecondes);
    pollfd fds[2] = {{tubeSortie[0], POLLIN, 0}, {tubeErreurs[0], POLLIN, 0}};
    std::string* cibles[2] = {&r.sortie, &r.erreurs};
    int ouverts = 2;
    char tampon[65536];
    while (ouverts > 0) {
        int attente = -1;
        if (delaiSecondes > 0) {
            const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   limite - std::chrono::steady_clock::now())
                                   .count();
            // After the kill, waitpid below still collects the child: `signal` becomes SIGKILL and
            // `exitCode` keeps its -1000, unless the child had already ended by itself.
            if (reste <= 0) {
                r.horsDelai = true;
                kill(pid, SIGKILL);
                break;
            }
            attente = static_cast<int>(std::min<long long>(reste, 1000));
        }
        // A signal can interrupt poll; `revents` is then not usable, so the loop starts again and
        // rechecks the time limit.
        if (poll(fds, 2, attente) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll ignores negative descriptors, so a finished stream keeps its slot. A hang-up
            // may come without POLLIN and still needs a read to reach the end of file.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, tampon, sizeof tampon);
            if (n > 0) {
                cibles[i]->append(tampon, static_cast<size_t>(n));
            } else {
                // Zero bytes means that every write end is closed; a read error ends the stream in
                // the same way.
                close(fds[i].fd);
                fds[i].fd = -1;
                --ouverts;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int statut = 0;
    waitpid(pid, &statut, 0);
    if (WIFEXITED(statut)) r.exitCode = WEXITSTATUS(statut);
    if (WIFSIGNALED(statut)) r.signal = WTERMSIG(statut);
    return r;
}

leafgen::ParametresFeuille toothedLeaf(bool enBas) {
    leafgen::ParametresFeuille p;
    p.largeur = 900;
    p.hauteur = 600;
    p.nombreDents = 8;
    p.hauteurDent = 60.0;
    p.asymetrie = 0.3;
    p.feuilleEnBas = enBas;
    p.graine = enBas ? 21 : 20;
    return p;
}

std::string zeridoriPath() { return ZERIDORI_PATH; }

ResultatProcessus runZeridori(const fs::path& dossier, const std::vector<std::string>& arguments,
                          int delaiSecondes) {
    return runProcess(zeridoriPath(), arguments, dossier, delaiSecondes);
}


fs::path sampleLeaf() { return SAMPLE_LEAF; }

void writeFile(const fs::path& fichier, const std::string& octets) {
    if (fichier.has_parent_path()) fs::create_directories(fichier.parent_path());
    std::ofstream out(fichier, std::ios::binary);
    out << octets;
}

std::string jpegAtDensity(const cv::Mat& image, int dpi, int qualite) {
    std::vector<uchar> octets;
    // Bytes 6 to 10 hold the JFIF tag, and 18 bytes are needed because the last one patched is at
    // index 17. The explicit length 5 keeps the tag's zero byte in the comparison.
    if (!cv::imencode(".jpg", image, octets, {cv::IMWRITE_JPEG_QUALITY, qualite}) || octets.size() < 18 ||
        std::string(octets.begin() + 6, octets.begin() + 11) != std::string("JFIF\0", 5))
        throw std::runtime_error("the image library wrote no JFIF header");
    // After "JFIF\0" and the version: the unit (1, dots per inch), then the
    // horizontal and vertical densities, big-endian.
    const unsigned char densite[] = {1, static_cast<unsigned char>(dpi >> 8), static_cast<unsigned char>(dpi & 0xFF),
                                     static_cast<unsigned char>(dpi >> 8), static_cast<unsigned char>(dpi & 0xFF)};
    // Overwrites bytes 13 to 17: 300 dpi becomes 1, 1, 44, 1, 44, as 300 = 1 x 256 + 44. A density
    // above 65535 does not fit in the two bytes.
    std::copy(std::begin(densite), std::end(densite), octets.begin() + 13);
    return std::string(octets.begin(), octets.end());
}

fs::path realLeavesDir() { return REAL_LEAVES_DIR; }

std::vector<std::string> listFiles(const fs::path& dossier) {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier))
        if (e.is_regular_file()) noms.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(noms.begin(), noms.end());
    return noms;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const fs::path& fichier) {
    std::ifstream in(fichier, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void keepOtsuLabels(const cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&, int, const revadivo::SuiviIterations&) {}

leafgen::ParametresFeuille doublySerrateLeaf() {
    leafgen::ParametresFeuille p;
    p.largeur = 1000;
    p.hauteur = 650;
    p.nombreDents = 6;
    p.hauteurDent = 80;
    p.sousDents = 2;
    p.hauteurSousDent = 15;
    p.graine = 5;
    return p;
}

// Size and type come first because cv::norm rejects mismatched images. The infinity norm is the
// largest difference, so zero means that no channel differs.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0.0);
}

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The lengths must be compared first: this form of std::equal reads as many values from `b` as `a`
// holds.
bool sameSeries(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameValue);
}

}  // namespace testsupport
