#include "picture_density.h"

#include "header_bytes.h"
#include "input_picture.h"
#include "regular_file.h"

#include <cstdint>

namespace revadivo {

namespace {

constexpr double millimetresParPouce = 25.4;

/// Densities across and down in dots per inch, from the file's values and
/// a factor from its unit; none when either is not above 0.
DensiteDeclaree describeDensity(double x, double y, double facteur) {
    DensiteDeclaree d;
    if (!(x > 0) || !(y > 0)) return d;
    if (x == y)
        d.dpi = x * facteur;
    else
        d.inegale = std::make_pair(x * facteur, y * facteur);
    return d;
}

/// A RATIONAL stored at `position` (from `debut`); none for a zero
/// denominator or a short file.
std::optional<double> readRational(const OctetsEnTete& l, uint64_t position, bool petit) {
    std::string r;
    if (!l.read(position, 8, r)) return std::nullopt;
    const uint32_t denominateur = readEndian(r, 4, 4, petit);
    if (!denominateur) return std::nullopt;
    return static_cast<double>(readEndian(r, 0, 4, petit)) / denominateur;
}

/// The XResolution, YResolution and ResolutionUnit of the first directory
/// of the TIFF structure that starts at `debut` (a TIFF file, or an EXIF
/// block).
DensiteDeclaree readTiffDensity(const OctetsEnTete& l, uint64_t debut) {
    std::string o;
    if (!l.read(debut, 8, o)) return {};
    const bool petit = o.compare(0, 4, std::string("II*\0", 4)) == 0;
    if (!petit && o.compare(0, 4, std::string("MM\0*", 4)) != 0) return {};
    const uint64_t repertoire = debut + readEndian(o, 4, 4, petit);
    if (!l.read(repertoire, 2, o)) return {};
    const uint32_t n = readEndian(o, 0, 2, petit);
    std::string entrees;
    if (!l.read(repertoire + 2, 12 * n, entrees)) return {};
    std::optional<double> x, y;
    uint32_t unite = 2;  // inches when the tag is absent
    for (uint32_t k = 0; k < n; ++k) {
        const size_t e = 12 * k;
        const uint32_t etiquette = readEndian(entrees, e, 2, petit);
        const uint32_t type = readEndian(entrees, e + 2, 2, petit);
        if ((etiquette == 0x011A || etiquette == 0x011B) && type == 5) {  // X/YResolution, RATIONALs stored elsewhere
            const std::optional<double> valeur = readRational(l, debut + readEndian(entrees, e + 8, 4, petit), petit);
            if (!valeur) return {};
            (etiquette == 0x011A ? x : y) = valeur;
        } else if (etiquette == 0x0128 && type == 3) {  // ResolutionUnit, a SHORT
            unite = readEndian(entrees, e + 8, 2, petit);
        }
    }
    if (!x) return {};
    if (!y) y = x;
    if (unite == 2) return describeDensity(*x, *y, 1.0);
    if (unite == 3) return describeDensity(*x, *y, millimetresParPouce / 10);
    return {};  // 1: no absolute unit
}

/// The JFIF density when it has a unit, else the EXIF one; the markers are
/// walked up to the start of the scan.
DensiteDeclaree readJpegDensity(const OctetsEnTete& l) {
    std::optional<DensiteDeclaree> exif;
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
            const double x = readBigEndian(segment, 8, 2), y = readBigEndian(segment, 10, 2);
            if (unite == 1) return describeDensity(x, y, 1.0);
            if (unite == 2) return describeDensity(x, y, millimetresParPouce / 10);
        } else if (marqueur == 0xE1 && !exif && longueur >= 16 && l.read(position + 4, 6, segment) &&
                   segment == std::string("Exif\0\0", 6)) {
            exif = readTiffDensity(l, position + 10);
        }
        position += 2 + longueur;
    }
    return exif ? *exif : DensiteDeclaree{};
}

/// The pHYs chunk, which comes before the picture's data.
DensiteDeclaree readPngDensity(const OctetsEnTete& l) {
    uint64_t position = 8;
    std::string o;
    while (l.read(position, 8, o)) {
        const uint32_t longueur = readBigEndian(o, 0, 4);
        const std::string type = o.substr(4, 4);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "pHYs" && longueur == 9 && l.read(position + 8, 9, o)) {
            if (o[8] != 1) return {};  // no unit: an aspect ratio only
            return describeDensity(readBigEndian(o, 0, 4), readBigEndian(o, 4, 4), millimetresParPouce / 1000);
        }
        position += 12 + static_cast<uint64_t>(longueur);
    }
    return {};
}

}  // namespace

DensiteDeclaree parsePictureDensity(const std::string& octets) {
    const OctetsEnTete l(octets);
    std::string debut;
    if (!l.read(0, 8, debut)) return {};
    if (debut.compare(0, 3, "\xFF\xD8\xFF") == 0) return readJpegDensity(l);
    if (debut == "\x89PNG\r\n\x1A\n") return readPngDensity(l);
    return readTiffDensity(l, 0);
}

std::optional<double> readPictureDensity(const std::string& chemin) {
    const FichierLu fichier = readRegularFile(chemin, tailleMaxImage);
    if (fichier.issue != LectureFichier::lu) return std::nullopt;
    return parsePictureDensity(fichier.octets).dpi;
}

}  // namespace revadivo
