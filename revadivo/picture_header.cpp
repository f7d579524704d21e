/*
 * Recognises a picture format from its first bytes and takes width and height from fixed offsets
 * or a short walk through its header, without decoding pixels. readPictureSize picks the reader;
 * binary formats go through OctetsEnTete with offsets from the start of the file, while the text
 * ones scan a copy of the first 4096 bytes. A failed read yields no size, except inside an EXIF
 * block, where it only means orientation 1. Sizes leave through declareSize, so a returned one has
 * no zero side.
 */
#include "picture_header.h"

#include "header_bytes.h"

#include <cctype>
#include <cstdlib>

namespace revadivo {

namespace {

// Also catches a value never found: readTiffSize leaves a missing or unusable tag at 0 and relies
// on this test.
std::optional<TailleDeclaree> declareSize(uint64_t largeur, uint64_t hauteur) {
    if (largeur == 0 || hauteur == 0) return std::nullopt;
    return TailleDeclaree{largeur, hauteur};
}

/// The Orientation tag (0x0112) of the first directory of the TIFF structure
/// at `debut` (an EXIF block); 1 (as stored) when absent.
uint32_t readTiffOrientation(const OctetsEnTete& l, uint64_t debut) {
    std::string o;
    if (!l.read(debut, 8, o)) return 1;
    const bool petit = o.compare(0, 4, std::string("II*\0", 4)) == 0;
    if (!petit && o.compare(0, 4, std::string("MM\0*", 4)) != 0) return 1;
    // Offsets inside a TIFF structure count from its own start, hence `debut` is added; in a JPEG
    // that start lies within the EXIF segment.
    const uint64_t repertoire = debut + readEndian(o, 4, 4, petit);
    if (!l.read(repertoire, 2, o)) return 1;
    const uint32_t n = readEndian(o, 0, 2, petit);
    for (uint32_t k = 0; k < n; ++k) {
        std::string e;
        if (!l.read(repertoire + 2 + 12 * k, 12, e)) return 1;
        // A SHORT fills the first two of the four value bytes in either byte order. Reading all
        // four in a big-endian block would turn 6 into 0x00060000.
        if (readEndian(e, 0, 2, petit) == 0x0112 && readEndian(e, 2, 2, petit) == 3) return readEndian(e, 8, 2, petit);
    }
    return 1;
}

/// The first frame header (SOF0..SOF15 but DHT, JPG and DAC) of a JPEG.
std::optional<TailleDeclaree> readJpegSize(const OctetsEnTete& l) {
    // Kept until the frame header is met, so only an EXIF block placed before that header can swap
    // the sides.
    uint32_t orientation = 1;
    bool exifLu = false;
    uint64_t position = 2;
    std::string o;
    while (l.read(position, 4, o) && static_cast<unsigned char>(o[0]) == 0xFF) {
        const unsigned marqueur = static_cast<unsigned char>(o[1]);
        // Moving one byte lets the second FF open the marker: FF FF C0 is read again as FF C0.
        if (marqueur == 0xFF) {  // fill byte before a marker
            ++position;
            continue;
        }
        if (marqueur == 0xDA || marqueur == 0xD9) break;
        const uint32_t longueur = readBigEndian(o, 2, 2);
        // The length counts its own two bytes but not the marker's. A segment of length 16 at
        // position 2 is thus followed by one at 2 + 2 + 16 = 20.
        if (longueur < 2) break;
        const bool cadre = marqueur >= 0xC0 && marqueur <= 0xCF && marqueur != 0xC4 && marqueur != 0xC8 &&
                           marqueur != 0xCC;
        std::string segment;
        if (cadre) {
            // After the length come one byte of sample precision, then height, then width, two
            // bytes each.
            if (!l.read(position + 4, 5, segment)) return std::nullopt;
            const uint64_t hauteur = readBigEndian(segment, 1, 2), largeur = readBigEndian(segment, 3, 2);
            // Orientations 5 to 8 turn the picture a quarter.
            if (orientation >= 5 && orientation <= 8) return declareSize(hauteur, largeur);
            return declareSize(largeur, hauteur);
        }
        // 16 is the least that holds the length (2), the "Exif" identifier (6) and a TIFF header
        // (8); that header starts at position + 4 + 6.
        if (marqueur == 0xE1 && !exifLu && longueur >= 16 && l.read(position + 4, 6, segment) &&
            segment == std::string("Exif\0\0", 6)) {
            exifLu = true;
            orientation = readTiffOrientation(l, position + 10);
        }
        position += 2 + longueur;
    }
    return std::nullopt;
}

std::optional<TailleDeclaree> readTiffSize(const OctetsEnTete& l) {
    std::string o;
    if (!l.read(0, 8, o)) return std::nullopt;
    // The caller has already matched one of the two signatures, so anything but "II" is big-endian
    // here.
    const bool petit = o.compare(0, 4, std::string("II*\0", 4)) == 0;
    const uint64_t repertoire = readEndian(o, 4, 4, petit);
    if (!l.read(repertoire, 2, o)) return std::nullopt;
    const uint32_t n = readEndian(o, 0, 2, petit);
    uint64_t largeur = 0, hauteur = 0;
    for (uint32_t k = 0; k < n; ++k) {
        std::string e;
        if (!l.read(repertoire + 2 + 12 * k, 12, e)) return std::nullopt;
        const uint32_t etiquette = readEndian(e, 0, 2, petit), type = readEndian(e, 2, 2, petit);
        if (etiquette != 0x0100 && etiquette != 0x0101) continue;  // ImageWidth, ImageLength
        // Type 3 is a 16-bit value and type 4 a 32-bit one; another type gives 0, which ends as no
        // size.
        const uint64_t valeur = type == 3 ? readEndian(e, 8, 2, petit) : type == 4 ? readEndian(e, 8, 4, petit) : 0;
        (etiquette == 0x0100 ? largeur : hauteur) = valeur;
    }
    return declareSize(largeur, hauteur);
}

std::optional<TailleDeclaree> readBmpSize(const OctetsEnTete& l) {
    std::string o;
    if (!l.read(14, 4, o)) return std::nullopt;
    // The size of the information header, at offset 14, tells which layout follows: 12 means two
    // unsigned 16-bit sides, other values are read as signed 32-bit sides.
    const uint32_t entete = readEndian(o, 0, 4, true);
    if (entete == 12) {  // OS/2 1.x: 16-bit sizes
        if (!l.read(18, 4, o)) return std::nullopt;
        return declareSize(readEndian(o, 0, 2, true), readEndian(o, 2, 2, true));
    }
    if (!l.read(18, 8, o)) return std::nullopt;
    const int32_t largeur = static_cast<int32_t>(readEndian(o, 0, 4, true));
    const int32_t hauteur = static_cast<int32_t>(readEndian(o, 4, 4, true));  // negative: rows top down
    // INT32_MIN has no positive counterpart in 32 bits, so it must go before the negation below.
    if (largeur <= 0 || hauteur == INT32_MIN) return std::nullopt;
    return declareSize(static_cast<uint64_t>(largeur), static_cast<uint64_t>(hauteur < 0 ? -hauteur : hauteur));
}

std::optional<TailleDeclaree> readWebpSize(const OctetsEnTete& l) {
    std::string o;
    if (!l.read(12, 4, o)) return std::nullopt;
    std::string d;
    if (o == "VP8 ") {
        if (!l.read(26, 4, d)) return std::nullopt;
        // The low 14 bits are the side; the top two hold a scaling hint and are masked off.
        return declareSize(readEndian(d, 0, 2, true) & 0x3FFF, readEndian(d, 2, 2, true) & 0x3FFF);
    }
    if (o == "VP8L") {
        if (!l.read(21, 4, d)) return std::nullopt;
        const uint32_t bits = readEndian(d, 0, 4, true);
        // Both sides are stored less one, 14 bits each, after a signature byte: 639 in the low
        // bits and 479 above them give 640 x 480.
        return declareSize((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (o == "VP8X") {
        if (!l.read(24, 6, d)) return std::nullopt;
        // Here the sides, again less one, take 24 bits each, after four bytes of flags.
        return declareSize(uint64_t(readEndian(d, 0, 3, true)) + 1, uint64_t(readEndian(d, 3, 3, true)) + 1);
    }
    return std::nullopt;
}

/// The next decimal number of a text header, after blanks and "#" comments.
std::optional<uint64_t> readTextNumber(const std::string& texte, size_t& i) {
    // Repeats because a comment may be followed by more blanks or another comment; `i` stays where
    // the number ends, ready for the next call.
    for (;;) {
        while (i < texte.size() && std::isspace(static_cast<unsigned char>(texte[i]))) ++i;
        if (i < texte.size() && texte[i] == '#') {
            while (i < texte.size() && texte[i] != '\n' && texte[i] != '\r') ++i;
            continue;
        }
        break;
    }
    const size_t debut = i;
    uint64_t valeur = 0;
    // Twelve digits at most keep the value below 10^12, far from overflowing 64 bits.
    while (i < texte.size() && std::isdigit(static_cast<unsigned char>(texte[i])) && i - debut < 12)
        valeur = valeur * 10 + static_cast<uint64_t>(texte[i++] - '0');
    if (i == debut) return std::nullopt;
    return valeur;
}

/// P1..P6 and PF/Pf: width then height; P7 (PAM): WIDTH and HEIGHT lines.
std::optional<TailleDeclaree> readPortableSize(const std::string& entete) {
    if (entete[1] == '7') {
        uint64_t largeur = 0, hauteur = 0;
        // The leading newline ties each key to the start of a line, and searching from the top
        // lets the two lines come in either order.
        for (const char* cle : {"\nWIDTH ", "\nHEIGHT "}) {
            const size_t p = entete.find(cle);
            if (p == std::string::npos) return std::nullopt;
            size_t i = p + std::char_traits<char>::length(cle);
            const auto v = readTextNumber(entete, i);
            if (!v) return std::nullopt;
            (cle[1] == 'W' ? largeur : hauteur) = *v;
        }
        return declareSize(largeur, hauteur);
    }
    size_t i = 2;
    const auto largeur = readTextNumber(entete, i);
    const auto hauteur = largeur ? readTextNumber(entete, i) : std::nullopt;
    if (!hauteur) return std::nullopt;
    return declareSize(*largeur, *hauteur);
}

/// Radiance HDR: after the header's empty line, "-Y h +X w" (or another
/// order of its axes).
std::optional<TailleDeclaree> readHdrSize(const std::string& entete) {
    const size_t fin = entete.find("\n\n");
    if (fin == std::string::npos) return std::nullopt;
    size_t i = fin + 2;
    if (i + 3 > entete.size()) return std::nullopt;
    // `i` is on the sign and the axis letter follows. "-Y 480 +X 640" gives premier = 480 and
    // second = 640, returned as 640 x 480.
    const bool yDAbord = entete[i + 1] == 'Y';
    i += 2;
    const auto premier = readTextNumber(entete, i);
    if (!premier) return std::nullopt;
    while (i < entete.size() && entete[i] == ' ') ++i;
    // This may step past the end of the text; readTextNumber checks `i` before each access and
    // then finds no number.
    i += 2;  // "+X"
    const auto second = readTextNumber(entete, i);
    if (!second) return std::nullopt;
    return yDAbord ? declareSize(*second, *premier) : declareSize(*premier, *second);
}

/// A JPEG 2000 codestream's SIZ marker, right after its SOC.
std::optional<TailleDeclaree> readJ2kSize(const OctetsEnTete& l, uint64_t debut) {
    std::string o;
    if (!l.read(debut, 20, o) || o.compare(0, 4, "\xFF\x4F\xFF\x51") != 0) return std::nullopt;
    const uint64_t x1 = readBigEndian(o, 8, 4), y1 = readBigEndian(o, 12, 4);
    const uint64_t x0 = readBigEndian(o, 16, 4);
    std::string y;
    if (!l.read(debut + 20, 4, y)) return std::nullopt;
    const uint64_t y0 = readBigEndian(y, 0, 4);
    // Tested before subtracting, since unsigned values would wrap. The picture is the grid's
    // extent less its offset: 1000 with an offset of 200 gives 800.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return declareSize(x1 - x0, y1 - y0);
}

/// A JP2 file: the boxes up to "jp2h", whose "ihdr" gives height then width.
std::optional<TailleDeclaree> readJp2Size(const OctetsEnTete& l) {
    uint64_t position = 0;
    std::string o;
    for (int boites = 0; boites < 64 && l.read(position, 8, o); ++boites) {
        const uint64_t longueur = readBigEndian(o, 0, 4);
        const std::string type = o.substr(4, 4);
        if (type == "jp2h") {
            std::string h;
            // "ihdr" must be the first box inside "jp2h": its own 8-byte header comes first, then
            // height at 8 and width at 12.
            if (!l.read(position + 8, 16, h) || h.compare(4, 4, "ihdr") != 0) return std::nullopt;
            return declareSize(readBigEndian(h, 12, 4), readBigEndian(h, 8, 4));
        }
        if (type == "jp2c") return readJ2kSize(l, position + 8);
        // A box counts its 8-byte header in its length, so smaller values, including the special 0
        // and 1, cannot be stepped over; each step also moves forward.
        if (longueur < 8) return std::nullopt;
        position += longueur;
    }
    return std::nullopt;
}

}  // namespace

std::optional<TailleDeclaree> readPictureSize(const std::string& octets) {
    const OctetsEnTete l(octets);
    std::string d;
    // From here `d` may hold as few as two bytes, but then it starts with 'P'.
    if (!l.read(0, 12, d)) {
        // A few portable formats fit in fewer bytes.
        if (octets.size() >= 2 && octets[0] == 'P') d = octets;
        else return std::nullopt;
    }
    if (d.compare(0, 3, "\xFF\xD8\xFF") == 0) return readJpegSize(l);
    if (d.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) {
        std::string ihdr;
        if (!l.read(12, 12, ihdr) || ihdr.compare(0, 4, "IHDR") != 0) return std::nullopt;
        return declareSize(readBigEndian(ihdr, 4, 4), readBigEndian(ihdr, 8, 4));
    }
    if (d.compare(0, 2, "BM") == 0) return readBmpSize(l);
    if (d.compare(0, 4, std::string("II*\0", 4)) == 0 || d.compare(0, 4, std::string("MM\0*", 4)) == 0)
        return readTiffSize(l);
    // The order matters: compare at offset 8 would throw on a shorter `d`, and the "RIFF" test has
    // already turned away those starting with 'P'.
    if (d.compare(0, 4, "RIFF") == 0 && d.compare(8, 4, "WEBP") == 0) return readWebpSize(l);
    if (d.compare(0, 4, "\x59\xA6\x6A\x95") == 0) {  // Sun raster
        std::string s;
        if (!l.read(4, 8, s)) return std::nullopt;
        return declareSize(readBigEndian(s, 0, 4), readBigEndian(s, 4, 4));
    }
    if (d.compare(0, 4, "\xFF\x4F\xFF\x51") == 0) return readJ2kSize(l, 0);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    if (d.compare(0, 12, std::string("\0\0\0\x0CjP  \r\n\x87\n", 12)) == 0) return readJp2Size(l);
    const std::string entete = octets.substr(0, 4096);
    if (d[0] == 'P' && ((d[1] >= '1' && d[1] <= '7') || d[1] == 'F' || d[1] == 'f')) return readPortableSize(entete);
    if (entete.compare(0, 2, "#?") == 0) return readHdrSize(entete);
    return std::nullopt;
}

}  // namespace revadivo
