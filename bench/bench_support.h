#pragma once
/// Measuring tools of the benchmark: a clock, medians, a console that notes
/// when each line was printed, a picture allocator that counts full-size
/// pictures, and the process's peak resident memory.

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace banc {

using Horloge = std::chrono::steady_clock;

inline double millisecondes(Horloge::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

/// Milliseconds taken by one call of f.
template <class F>
double chronometrer(F&& f) {
    const auto debut = Horloge::now();
    f();
    return millisecondes(Horloge::now() - debut);
}

/// Median of the values (mean of the two middle ones for an even count); 0
/// for none.
inline double mediane(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

/// One picture written, and how long the write took.
struct Ecriture {
    std::string fichier;
    double ms;
};

/// The picture writes and grabCut calls of the process since the last
/// effacer(), each timed as it happened: bench/opencv_timing.cpp stands in
/// for the library's imwrite and grabCut and notes them here.
struct Journal {
    std::vector<Ecriture> ecritures;
    double grabCutMs = 0;
    void effacer() {
        ecritures.clear();
        grabCutMs = 0;
    }
};

Journal& journal();

/// Stands in for the console while stages run: what they print is dropped,
/// so that the figures do not depend on the terminal.
class ConsoleMuette : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// Sends std::cout to another buffer for its lifetime.
class RedirectionConsole {
public:
    explicit RedirectionConsole(std::streambuf* tampon) : ancien_(std::cout.rdbuf(tampon)) {}
    ~RedirectionConsole() { std::cout.rdbuf(ancien_); }
    RedirectionConsole(const RedirectionConsole&) = delete;
    RedirectionConsole& operator=(const RedirectionConsole&) = delete;

private:
    std::streambuf* ancien_;
};

/// Changes the working folder for its lifetime.
class DossierCourant {
public:
    explicit DossierCourant(const std::filesystem::path& dossier) : ancien_(std::filesystem::current_path()) {
        std::filesystem::current_path(dossier);
    }
    ~DossierCourant() {
        std::error_code e;
        std::filesystem::current_path(ancien_, e);
    }
    DossierCourant(const DossierCourant&) = delete;
    DossierCourant& operator=(const DossierCourant&) = delete;

private:
    std::filesystem::path ancien_;
};

/// The library's own picture allocator, counting on the way the pictures of
/// at least `seuil` bytes (set to one full-size gray picture): a stage that
/// allocated a full-size picture per segment, candidate or tooth would show
/// a count that grows with them.
class CompteurImages : public cv::MatAllocator {
public:
    CompteurImages() : base_(cv::Mat::getStdAllocator()) {}

    void installer() {
        precedent_ = cv::Mat::getDefaultAllocator();
        cv::Mat::setDefaultAllocator(this);
    }
    void desinstaller() { cv::Mat::setDefaultAllocator(precedent_); }
    void fixerSeuil(size_t octets) { seuil_ = octets; }
    void remettreAZero() { grandes_ = 0; }
    long grandes() const { return grandes_; }

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override {
        cv::UMatData* u = base_->allocate(dims, sizes, type, data, step, flags, usage);
        if (!data && u && u->size >= seuil_.load()) ++grandes_;
        return u;
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        return base_->allocate(u, flags, usage);
    }
    void deallocate(cv::UMatData* u) const override { base_->deallocate(u); }

private:
    const cv::MatAllocator* base_;
    cv::MatAllocator* precedent_ = nullptr;
    std::atomic<size_t> seuil_{~size_t{0}};
    mutable std::atomic<long> grandes_{0};
};

/// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when absent.
inline long statutKo(const std::string& cle) {
    std::ifstream f("/proc/self/status");
    std::string ligne;
    while (std::getline(f, ligne))
        if (ligne.compare(0, cle.size() + 1, cle + ":") == 0) return std::stol(ligne.substr(cle.size() + 1));
    return -1;
}

/// Resets the peak resident size (VmHWM) to the current one, so that the
/// next reading is the peak of what runs in between. False when the kernel
/// refuses.
inline bool remettreCreteAZero() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return static_cast<bool>(f);
}

}  // namespace banc
