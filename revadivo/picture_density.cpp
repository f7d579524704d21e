#include "picture_density.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace revadivo {

namespace {

constexpr double millimetresParPouce = 25.4;

/// Reads pieces of a file at given offsets; a read past its end gives
/// nothing, so that a damaged header is simply a missing density.
class Lecteur {
public:
    explicit Lecteur(const std::string& chemin) : flux_(chemin, std::ios::binary) {}
    bool ouvert() const { return static_cast<bool>(flux_); }

    bool read(uint64_t position, size_t n, std::string& octets) {
        octets.assign(n, '\0');
        flux_.clear();
        flux_.seekg(static_cast<std::streamoff>(position));
        flux_.read(octets.data(), static_cast<std::streamsize>(n));
        return flux_.gcount() == static_cast<std::streamsize>(n);
    }

private:
    std::ifstream flux_;
};

uint32_t readBigEndian(const std::string& o, size_t i, int n) {
    uint32_t v = 0;
    for (int k = 0; k < n; ++k) v = v << 8 | static_cast<unsigned char>(o[i + k]);
    return v;
}

uint32_t readEndian(const std::string& o, size_t i, int n, bool petit) {
    if (!petit) return readBigEndian(o, i, n);
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(o[i + k]);
    return v;
}

std::optional<double> positive(double v) {
    if (v > 0) return v;
    return std::nullopt;
}

/// The XResolution and ResolutionUnit of the first directory of the TIFF
/// structure that starts at `debut` (a TIFF file, or an EXIF block).
std::optional<double> readTiffDensity(Lecteur& l, uint64_t debut) {
    std::string o;
    if (!l.read(debut, 8, o)) return std::nullopt;
    const bool petit = o.compare(0, 4, std::string("II*\0", 4)) == 0;
    if (!petit && o.compare(0, 4, std::string("MM\0*", 4)) != 0) return std::nullopt;
    const uint64_t repertoire = debut + readEndian(o, 4, 4, petit);
    if (!l.read(repertoire, 2, o)) return std::nullopt;
    const uint32_t n = readEndian(o, 0, 2, petit);
    std::string entrees;
    if (!l.read(repertoire + 2, 12 * n, entrees)) return std::nullopt;
    std::optional<double> densite;
    uint32_t unite = 2;  // inches when the tag is absent
    for (uint32_t k = 0; k < n; ++k) {
        const size_t e = 12 * k;
        const uint32_t etiquette = readEndian(entrees, e, 2, petit);
        const uint32_t type = readEndian(entrees, e + 2, 2, petit);
        if (etiquette == 0x011A && type == 5) {  // XResolution, a RATIONAL stored elsewhere
            std::string r;
            if (!l.read(debut + readEndian(entrees, e + 8, 4, petit), 8, r)) return std::nullopt;
            const uint32_t denominateur = readEndian(r, 4, 4, petit);
            if (denominateur) densite = static_cast<double>(readEndian(r, 0, 4, petit)) / denominateur;
        } else if (etiquette == 0x0128 && type == 3) {  // ResolutionUnit, a SHORT
            unite = readEndian(entrees, e + 8, 2, petit);
        }
    }
    if (!densite) return std::nullopt;
    if (unite == 2) return positive(*densite);
    if (unite == 3) return positive(*densite * millimetresParPouce / 10);
    return std::nullopt;  // 1: no absolute unit
}

/// The JFIF density when it has a unit, else the EXIF one; the markers are
/// walked up to the start of the scan.
std::optional<double> readJpegDensity(Lecteur& l) {
    std::optional<double> exif;
    uint64_t position = 2;
    std::string o;
    while (l.read(position, 4, o) && static_cast<unsigned char>(o[0]) == 0xFF) {
        const unsigned marqueur = static_cast<unsigned char>(o[1]);
        if (marqueur == 0xDA || marqueur == 0xD9) break;  // start of scan, end of picture
        const uint32_t longueur = readBigEndian(o, 2, 2);
        if (longueur < 2) break;
        std::string segment;
        if (marqueur == 0xE0 && longueur >= 16 && l.read(position + 4, 12, segment) &&
            segment.compare(0, 5, std::string("JFIF\0", 5)) == 0) {
            const unsigned unite = static_cast<unsigned char>(segment[7]);
            const double x = readBigEndian(segment, 8, 2);
            if (unite == 1) return positive(x);
            if (unite == 2) return positive(x * millimetresParPouce / 10);
        } else if (marqueur == 0xE1 && !exif && longueur >= 16 && l.read(position + 4, 6, segment) &&
                   segment == std::string("Exif\0\0", 6)) {
            exif = readTiffDensity(l, position + 10);
        }
        position += 2 + longueur;
    }
    return exif;
}

/// The pHYs chunk, which comes before the picture's data.
std::optional<double> readPngDensity(Lecteur& l) {
    uint64_t position = 8;
    std::string o;
    while (l.read(position, 8, o)) {
        const uint32_t longueur = readBigEndian(o, 0, 4);
        const std::string type = o.substr(4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "pHYs" && longueur == 9 && l.read(position + 8, 9, o)) {
            if (o[8] != 1) return std::nullopt;  // no unit: an aspect ratio only
            return positive(readBigEndian(o, 0, 4) * millimetresParPouce / 1000);
        }
        position += 12 + static_cast<uint64_t>(longueur);
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> readPictureDensity(const std::string& chemin) {
    Lecteur l(chemin);
    std::string debut;
    if (!l.ouvert() || !l.read(0, 8, debut)) return std::nullopt;
    if (debut.compare(0, 3, "\xFF\xD8\xFF") == 0) return readJpegDensity(l);
    if (debut == "\x89PNG\r\n\x1A\n") return readPngDensity(l);
    return readTiffDensity(l, 0);
}

}  // namespace revadivo
