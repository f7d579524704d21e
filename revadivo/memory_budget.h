#pragma once
/// How much memory a run will need, and how much the machine can still give
/// this process: compared before segmenting, so that a picture too large for
/// the machine ends the run with a clear line instead of an abort deep inside
/// the segmentation.

#include <cstdint>
#include <optional>
#include <string>

namespace revadivo {

/// Bytes a whole run takes beyond the process's own start-up for a picture
/// of `largeur` x `hauteur` pixels (its peak, reached while segmenting).
uint64_t estimateRunMemory(int largeur, int hauteur);

/// The limits on what this process may still take, in bytes; each is absent
/// when it is not set or cannot be read.
struct LimitesMemoire {
    std::optional<uint64_t> disponible;      ///< MemAvailable of /proc/meminfo
    std::optional<uint64_t> groupe;          ///< the cgroup's limit minus its current use
    std::optional<uint64_t> espaceAdresses;  ///< the address-space limit (ulimit -v) minus the current virtual size

    /// The tightest of the three; absent when none is known.
    std::optional<uint64_t> plusPetite() const;
};

/// Reads the limits of this process from /proc and /sys/fs/cgroup, below
/// `racine` ("" for the real ones).
LimitesMemoire readMemoryLimits(const std::string& racine = "");

// The readers' pieces, apart for the tests.

/// "MemAvailable:" of a /proc/meminfo text, in bytes.
std::optional<uint64_t> parseMemAvailable(const std::string& meminfo);

/// The soft "Max address space" of a /proc/self/limits text, in bytes;
/// absent when "unlimited".
std::optional<uint64_t> parseAddressSpaceLimit(const std::string& limits);

/// "VmSize:" of a /proc/self/status text, in bytes.
std::optional<uint64_t> parseVmSize(const std::string& status);

/// The process's cgroup v2 path ("0::/path" line) in a /proc/self/cgroup text.
std::optional<std::string> parseCgroupV2Path(const std::string& cgroupSelf);

/// The path of the v1 memory controller ("n:...memory...:/path" line).
std::optional<std::string> parseCgroupV1MemoryPath(const std::string& cgroupSelf);

/// A limit file's value in bytes: memory.max ("max" for none) or
/// memory.limit_in_bytes (a value near 2^63 for none); also reads the
/// usage files (memory.current, memory.usage_in_bytes).
std::optional<uint64_t> parseCgroupBytes(const std::string& contenu);

}  // namespace revadivo
