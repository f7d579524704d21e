// A stand-in for the analysis program, for the window's tests. It does what
// the file "scenario.txt" of its working folder says, one command a line:
//   out TEXT         writes TEXT and an end of line on standard output, flushed
//   err TEXT         the same on standard error
//   sleep MS         waits MS milliseconds
//   wait FILE        waits until FILE exists (at most a minute)
//   copy SRC DST     copies the file SRC to DST
//   write DST TEXT   writes TEXT (without end of line) as the file DST
//   args DST         writes the arguments it was given, one a line, as the file DST
//   exit N           ends with status N
//   crash            ends by a segmentation fault signal
// At the end of the scenario it ends with status 0; without a scenario it
// ends with status 3 and says so on standard error.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::ifstream scenario("scenario.txt");
    if (!scenario) {
        std::cerr << "fake_zeridori: no scenario.txt here" << std::endl;
        return 3;
    }
    std::string ligne;
    while (std::getline(scenario, ligne)) {
        const std::size_t espace = ligne.find(' ');
        const std::string commande = ligne.substr(0, espace);
        const std::string reste = espace == std::string::npos ? "" : ligne.substr(espace + 1);
        if (commande == "out") {
            std::cout << reste << std::endl;
        } else if (commande == "err") {
            std::cerr << reste << std::endl;
        } else if (commande == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(reste.c_str())));
        } else if (commande == "wait") {
            for (int i = 0; i < 6000 && !fs::exists(reste); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (commande == "copy") {
            const std::size_t milieu = reste.find(' ');
            std::error_code ignore;
            fs::copy_file(reste.substr(0, milieu), reste.substr(milieu + 1), fs::copy_options::overwrite_existing,
                          ignore);
        } else if (commande == "write") {
            const std::size_t milieu = reste.find(' ');
            std::ofstream(reste.substr(0, milieu), std::ios::binary)
                << (milieu == std::string::npos ? "" : reste.substr(milieu + 1));
        } else if (commande == "args") {
            std::ofstream arguments(reste, std::ios::binary);
            for (int i = 1; i < argc; ++i) arguments << argv[i] << '\n';
        } else if (commande == "exit") {
            return std::atoi(reste.c_str());
        } else if (commande == "crash") {
            std::signal(SIGSEGV, SIG_DFL);  // past any sanitizer's own handler
            std::raise(SIGSEGV);
        } else if (!commande.empty()) {
            std::cerr << "fake_zeridori: unknown command " << commande << std::endl;
            return 4;
        }
    }
    return 0;
}
