#pragma once
/// Measuring tools of the benchmark: a clock, medians, a run sink that times
/// the picture writes and grabCut, a picture allocator that counts full-size
/// pictures, and the process's peak resident memory.

#include "output.h"
#include "run_state.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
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

/// The picture writes and grabCut calls since the last effacer(), each
/// timed as it happened.
struct Journal {
    std::vector<Ecriture> ecritures;
    double grabCutMs = 0;
    void effacer() {
        ecritures.clear();
        grabCutMs = 0;
    }
};

/// The sink of a timed run. Console lines are dropped, so that the figures
/// do not depend on the terminal; pictures and texts go on to `suivante`
/// (the leaf's folder) when there is one and are dropped otherwise; each
/// picture write is timed in the journal where it happens inside a stage.
class SortieChronometree : public revadivo::Sortie {
public:
    explicit SortieChronometree(revadivo::Sortie* suivante = nullptr) : suivante_(suivante) {}

    Journal journal;

    void emitLine(const std::string&) override {}
    void emitProgress(const std::string&) override {}
    void writePicture(const std::string& nomFichier, const cv::Mat& image) override {
        const double ms = chronometrer([&] {
            if (suivante_) suivante_->writePicture(nomFichier, image);
        });
        journal.ecritures.push_back({nomFichier, ms});
    }
    void writeText(const std::string& nomFichier, const std::string& texte) override {
        if (suivante_) suivante_->writeText(nomFichier, texte);
    }

    /// `grabCut` (in practice the run state's own) through the run state's
    /// seam, its time noted in the journal (even when it throws: the stage
    /// catches that).
    revadivo::FonctionGrabCut timedGrabCut(revadivo::FonctionGrabCut grabCut) {
        return [this, grabCut](const cv::Mat& image, cv::Mat& masque, cv::Mat& modeleFond, cv::Mat& modeleFeuille,
                               int iterations, const revadivo::SuiviIterations& aChaqueIteration) {
            struct Note {
                Journal& journal;
                Horloge::time_point debut;
                ~Note() { journal.grabCutMs += millisecondes(Horloge::now() - debut); }
            } note{journal, Horloge::now()};
            grabCut(image, masque, modeleFond, modeleFeuille, iterations, aChaqueIteration);
        };
    }

private:
    revadivo::Sortie* suivante_;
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
