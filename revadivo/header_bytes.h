#pragma once
/// Reading the headers of picture files from their bytes in memory: pieces
/// at given offsets, which a damaged or short file simply lacks, and the
/// integers of either byte order.

#include <cstddef>
#include <cstdint>
#include <string>

namespace revadivo {

class OctetsEnTete {
public:
    explicit OctetsEnTete(const std::string& octets) : octets_(octets) {}

    std::size_t size() const { return octets_.size(); }

    /// The `n` bytes at `position` into `morceau`; false, and nothing read,
    /// past the end.
    bool read(uint64_t position, std::size_t n, std::string& morceau) const {
        if (position > octets_.size() || n > octets_.size() - position) return false;
        morceau.assign(octets_, static_cast<std::size_t>(position), n);
        return true;
    }

private:
    const std::string& octets_;
};

/// The unsigned integer of `n` bytes (1 to 4) at `i` of `o`, most significant first.
inline uint32_t readBigEndian(const std::string& o, std::size_t i, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | static_cast<unsigned char>(o[i + k]);
    return v;
}

/// The same, least significant first when `petit`.
inline uint32_t readEndian(const std::string& o, std::size_t i, int n, bool petit) {
    if (!petit) return readBigEndian(o, i, n);
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(o[i + k]);
    return v;
}

}  // namespace revadivo
