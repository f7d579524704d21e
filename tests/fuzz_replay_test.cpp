// Replays the kept fuzz inputs (fuzz/seeds and fuzz/regressions) through the
// same checks as the fuzz target, so that every finding fixed stays fixed in
// the normal and the sanitizer builds.

#include "margin_pipeline_fuzz.h"
#include "test_support.h"

#include <gtest/gtest.h>


using namespace testsupport;

namespace {

std::vector<fs::path> keptInputs() {
    std::vector<fs::path> fichiers;
    for (const char* sous : {"seeds", "regressions"}) {
        const fs::path dossier = fs::path(FUZZ_DIR) / sous;
        if (!fs::exists(dossier)) continue;
        for (const auto& nom : listFiles(dossier))
            if (nom != "README.md") fichiers.push_back(dossier / nom);
    }
    return fichiers;
}

}  // namespace

TEST(FuzzReplay, EveryKeptInputKeepsEveryPromise) {
    const auto fichiers = keptInputs();
    ASSERT_FALSE(fichiers.empty()) << "no kept fuzz input under " << FUZZ_DIR;
    for (const fs::path& f : fichiers) {
        const std::string octets = readFile(f);
        const std::string probleme =
            crenalysefuzz::checkMarginPipeline(reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
        EXPECT_EQ(probleme, "") << f.filename();
    }
}
