/*
 * Checks the estimate of the memory a run needs and the reading of the limits that the machine
 * sets on it. The text parsers are first tried on strings, where a missing or unreadable value
 * must give nullopt and not 0. LimitesMemoire then has to pick the smallest of the limits that are
 * present. The later tests put it together: they write proc and sys files under a temporary folder
 * and pass that folder to readMemoryLimits as the root, so the result depends only on the files
 * written before the call. The last test alone reads the real machine.
 */
#include "memory_budget.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>
#include <string>

using revadivo::LimitesMemoire;
using testsupport::DossierTemporaire;

namespace {

namespace fs = std::filesystem;

// The four values differ, so a parser that takes a neighbouring field is caught.
const char* kMeminfo =
    "MemTotal:       24598500 kB\n"
    "MemFree:        20023104 kB\n"
    "MemAvailable:   21754332 kB\n"
    "Buffers:          101212 kB\n";

// VmSize stands between two other Vm fields, and a tab follows each colon, unlike the plain spaces
// of meminfo.
const char* kStatus =
    "Name:\tZeridori\n"
    "VmPeak:\t  812000 kB\n"
    "VmSize:\t  798720 kB\n"
    "VmRSS:\t   40000 kB\n";

}  // namespace

TEST(MemoryBudget, EstimateGrowsWithThePixelsAndKeepsAMargin) {
    // The fixed part of the estimate, with no pixels at all. Subtracting it below leaves the part
    // that grows with the picture.
    const uint64_t vide = revadivo::estimateRunMemory(0, 0);
    const uint64_t moyenne = revadivo::estimateRunMemory(3200, 2400);
    const uint64_t grande = revadivo::estimateRunMemory(7000, 5000);
    EXPECT_GT(vide, 0u);
    // The measured whole runs peak at 90 to 100 bytes per pixel: the
    // estimate must not fall below them, nor be far above.
    EXPECT_GE(grande - vide, 96u * 7000 * 5000);
    // The product is 3 850 000 000, which still fits a 32-bit unsigned; a larger picture or factor
    // here would wrap around unless widened first.
    EXPECT_LE(grande - vide, 110u * 7000 * 5000);
    // Compares bytes per pixel of the two sizes by cross-multiplying, which avoids a rounded
    // division. It holds only if the growth is strictly proportional to the pixels.
    EXPECT_EQ((grande - vide) * 3200 * 2400, (moyenne - vide) * uint64_t(7000) * 5000);
    // A negative side counts as no picture: -500 pixels turned into an unsigned number would be
    // enormous.
    EXPECT_EQ(revadivo::estimateRunMemory(-5, 100), vide);
}

TEST(MemoryBudget, ReadsKilobyteFields) {
    // A kB in these files is 1024 bytes. The result, 22 276 435 968, needs more than 32 bits,
    // hence the cast before the product.
    EXPECT_EQ(revadivo::parseMemAvailable(kMeminfo), uint64_t(21754332) * 1024);
    EXPECT_EQ(revadivo::parseVmSize(kStatus), uint64_t(798720) * 1024);
    EXPECT_EQ(revadivo::parseMemAvailable("MemTotal: 5 kB\n"), std::nullopt);
    // The field is there but holds no number: that is an unknown value, not zero bytes.
    EXPECT_EQ(revadivo::parseMemAvailable("MemAvailable: lots\n"), std::nullopt);
    EXPECT_EQ(revadivo::parseMemAvailable(""), std::nullopt);
    // An older kernel's meminfo has no MemAvailable; a field that only
    // starts the same way is another one.
    EXPECT_EQ(revadivo::parseVmSize("VmSizeMax: 3 kB\n"), std::nullopt);
}

TEST(MemoryBudget, FindsTheProcessGroupInEitherHierarchy) {
    EXPECT_EQ(revadivo::parseCgroupV2Path("0::/user.slice/session-3.scope\n"),
              std::string("/user.slice/session-3.scope"));
    // A process in the root group still has a path, which is not the same as having no version 2
    // line.
    EXPECT_EQ(revadivo::parseCgroupV2Path("0::/\n"), std::string("/"));
    // Version 1 gives one line per hierarchy, with its controllers between the colons; version 2
    // has a single line with number 0 and no controllers.
    const std::string v1 =
        "12:pids:/user.slice\n"
        "5:cpu,cpuacct:/\n"
        "4:memory:/docker/abc\n"
        "1:name=systemd:/init.scope\n";
    EXPECT_EQ(revadivo::parseCgroupV2Path(v1), std::nullopt);
    EXPECT_EQ(revadivo::parseCgroupV1MemoryPath(v1), std::string("/docker/abc"));
    // The controller can share its line with others, so the list is split at the commas and each
    // name compared whole. That is also why memory.pressure below does not match.
    EXPECT_EQ(revadivo::parseCgroupV1MemoryPath("7:hugetlb,memory:/a\n"), std::string("/a"));
    EXPECT_EQ(revadivo::parseCgroupV1MemoryPath("6:memory.pressure:/b\n0::/\n"), std::nullopt);
}

TEST(MemoryBudget, ReadsLimitFilesAndTheirWordsForNone) {
    struct Cas {
        const char* contenu;
        std::optional<uint64_t> attendu;
    };
    // "0" is a real limit and must stay apart from none. The 19-digit value is 2^63 - 4096: it
    // fits a uint64_t but means no limit. The longest one does not fit, and "12 34" is refused as
    // a whole rather than read as 12.
    for (const Cas& c : {Cas{"1073741824\n", uint64_t(1073741824)}, Cas{"0\n", uint64_t(0)},
                         Cas{"max\n", std::nullopt}, Cas{"9223372036854771712\n", std::nullopt},
                         Cas{"", std::nullopt}, Cas{"12 34\n", std::nullopt},
                         Cas{"99999999999999999999999\n", std::nullopt}}) {
        SCOPED_TRACE(c.contenu);
        EXPECT_EQ(revadivo::parseCgroupBytes(c.contenu), c.attendu);
    }
}

TEST(MemoryBudget, TheTightestLimitWins) {
    LimitesMemoire l;
    // Absent limits are skipped; taking them as 0 would make every run look too big.
    EXPECT_EQ(l.plusPetite(), std::nullopt);
    l.disponible = 8000;
    EXPECT_EQ(l.plusPetite(), uint64_t(8000));
    l.groupe = 3000;
    l.espaceAdresses = 5000;
    EXPECT_EQ(l.plusPetite(), uint64_t(3000));
    l.groupe = std::nullopt;
    EXPECT_EQ(l.plusPetite(), uint64_t(5000));
}

// The path in proc/self/cgroup is followed under sys/fs/cgroup and then upwards, since a parent's
// limit binds its children. What counts is the room left, limit minus current use: 2 000 000 000 -
// 1 500 000 000 = 500 000 000.
TEST(MemoryBudget, ReadsAFakeMachineWithAVersion2GroupLimitedAbove) {
    DossierTemporaire racine;
    testsupport::writeFile(racine / "proc/meminfo", kMeminfo);
    testsupport::writeFile(racine / "proc/self/status", kStatus);
    testsupport::writeFile(racine / "proc/self/cgroup", "0::/app.slice/run.scope\n");
    // The process's own group sets no limit; its parent does, and is
    // nearly full.
    testsupport::writeFile(racine / "sys/fs/cgroup/app.slice/run.scope/memory.max", "max\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/app.slice/run.scope/memory.current", "1000\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/app.slice/memory.max", "2000000000\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/app.slice/memory.current", "1500000000\n");
    const LimitesMemoire l = revadivo::readMemoryLimits(racine.path().string());
    EXPECT_EQ(l.disponible, uint64_t(21754332) * 1024);
    EXPECT_EQ(l.groupe, uint64_t(500000000));
    EXPECT_EQ(l.plusPetite(), uint64_t(500000000));
}

// Version 1 keeps its groups under a memory folder and names the files differently. The room left
// is 4 294 967 296 - 294 967 296 = 4 000 000 000, and the root group adds nothing because its
// value means no limit.
TEST(MemoryBudget, ReadsAFakeMachineWithAVersion1Group) {
    DossierTemporaire racine;
    testsupport::writeFile(racine / "proc/meminfo", kMeminfo);
    testsupport::writeFile(racine / "proc/self/cgroup", "4:memory:/docker/abc\n1:name=systemd:/\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "4294967296\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/memory/docker/abc/memory.usage_in_bytes", "294967296\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    testsupport::writeFile(racine / "sys/fs/cgroup/memory/memory.usage_in_bytes", "7000000000\n");
    const LimitesMemoire l = revadivo::readMemoryLimits(racine.path().string());
    EXPECT_EQ(l.groupe, uint64_t(4000000000));
}

TEST(MemoryBudget, ReadsTheSoftAddressSpaceLimit) {
    const std::string entete = "Limit                     Soft Limit           Hard Limit           Units     \n"
                               "Max data size             unlimited            unlimited            bytes     \n";
    // The soft and hard columns differ where both are numbers, so reading the wrong one shows. The
    // last case has the name of the limit but no columns after it.
    const std::pair<std::string, std::optional<uint64_t>> cas[] = {
        {entete + "Max address space         4000000000           8000000000           bytes     \n", 4000000000},
        {entete + "Max address space         unlimited            unlimited            bytes     \n", std::nullopt},
        {entete + "Max address space         1000                 unlimited            bytes     \n", 1000},
        {entete, std::nullopt},  // no such line
        {"Max address space\n", std::nullopt},
    };
    for (const auto& [texte, attendu] : cas) EXPECT_EQ(revadivo::parseAddressSpaceLimit(texte), attendu) << texte;
}

TEST(MemoryBudget, AddressSpaceLimitComesFromTheFakeProcessFiles) {
    // Whatever ulimit -v the test itself runs under: only the fake files count.
    DossierTemporaire racine;
    testsupport::writeFile(racine / "proc/meminfo", kMeminfo);
    testsupport::writeFile(racine / "proc/self/limits",
                           "Limit                     Soft Limit           Hard Limit           Units     \n"
                           "Max address space         2000000000           unlimited            bytes     \n");
    LimitesMemoire l = revadivo::readMemoryLimits(racine.path().string());
    EXPECT_EQ(l.espaceAdresses, uint64_t(2000000000));  // no status to read the size from: the limit itself
    // The limit covers the address space already in use, so once the size is known it is taken
    // off: 2 000 000 000 - 817 889 280 = 1 182 110 720. The files are read again on each call, so
    // the second result sees this one.
    testsupport::writeFile(racine / "proc/self/status", kStatus);
    l = revadivo::readMemoryLimits(racine.path().string());
    EXPECT_EQ(l.espaceAdresses, uint64_t(2000000000) - uint64_t(798720) * 1024);
    EXPECT_EQ(l.plusPetite(), l.espaceAdresses);
}

TEST(MemoryBudget, AMachineWithoutGroupsOrMeminfoHasNoSuchLimits) {
    DossierTemporaire racine;
    // The folder is empty, so every file fails to open; each limit stays unknown and none becomes
    // 0.
    const LimitesMemoire l = revadivo::readMemoryLimits(racine.path().string());
    EXPECT_EQ(l.disponible, std::nullopt);
    EXPECT_EQ(l.groupe, std::nullopt);
    EXPECT_EQ(l.espaceAdresses, std::nullopt);
}

TEST(MemoryBudget, TheRealMachineHasMemoryAvailable) {
    const LimitesMemoire l = revadivo::readMemoryLimits();
    // Must stop the test here when empty, since the next line dereferences the optional.
    ASSERT_TRUE(l.disponible.has_value());
    EXPECT_GT(*l.disponible, 0u);
}
