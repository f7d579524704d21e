// The density a picture file declares: JFIF, EXIF and TIFF directories in
// either byte order, PNG's pHYs; units turned into dots per inch, and every
// header without an absolute density read as none.

#include "picture_density.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using revadivo::readPictureDensity;
using namespace testsupport;

namespace {

// Keeps the low `n` bytes of `v`, most significant first, so higher bits are dropped without
// notice: bigEndian(300, 2) gives 01 2C. `n` must not exceed 4, since shifting a 32-bit value by
// 32 or more is undefined.
std::string bigEndian(uint32_t v, int n) {
    std::string o;
    for (int k = n - 1; k >= 0; --k) o += static_cast<char>(v >> (8 * k) & 0xFF);
    return o;
}

// Same bytes in the reverse order, least significant first: littleEndian(300, 2) gives 2C 01.
std::string littleEndian(uint32_t v, int n) {
    std::string o;
    for (int k = 0; k < n; ++k) o += static_cast<char>(v >> (8 * k) & 0xFF);
    return o;
}

/// A TIFF structure whose first directory holds XResolution = num / den and,
/// when `unite` > 0, ResolutionUnit; offsets from its first byte.
std::string tiff(bool petit, uint32_t num, uint32_t den, int unite) {
    // Each number below goes through `e`, so one layout serves both byte orders.
    auto e = [petit](uint32_t v, int n) { return petit ? littleEndian(v, n) : bigEndian(v, n); };
    const int n = unite > 0 ? 2 : 1;
    // The lengths are explicit because both signatures hold a zero byte, at which a string built
    // from a bare literal would stop.
    std::string o = petit ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    o += e(8, 4) + e(n, 2);
    // Offset of the rational: 8 bytes of header, 2 for the entry count, 12 per entry, 4 for the
    // next directory's offset. That makes 26 with one entry and 38 with two; it must change with
    // whatever is written before the rational.
    const uint32_t rationnel = 8 + 2 + 12 * n + 4;
    o += e(0x011A, 2) + e(5, 2) + e(1, 4) + e(rationnel, 4);
    // A 16-bit value fills the first two bytes of its 4-byte field in either byte order, hence two
    // bytes of value and two of padding. Writing e(unite, 4) would put it in the wrong half in the
    // big-endian case.
    if (unite > 0) o += e(0x0128, 2) + e(3, 2) + e(1, 4) + e(unite, 2) + e(0, 2);
    // A next-directory offset of 0 ends the list; the numerator and denominator then land exactly
    // at `rationnel`.
    return o + e(0, 4) + e(num, 4) + e(den, 4);
}

// The length counts its own two bytes but not the marker: "comment", 7 bytes, is declared as 9.
// Contents must stay within 65533 bytes to fit.
std::string jpegSegment(unsigned marqueur, const std::string& contenu) {
    return std::string("\xFF") + static_cast<char>(marqueur) + bigEndian(contenu.size() + 2, 2) + contenu;
}

// A negative `densiteY` repeats the horizontal density, which leaves 0 free to be written as a
// real vertical density. The last two bytes declare an empty thumbnail.
std::string jfif(int unite, int densite, int densiteY = -1) {
    return jpegSegment(0xE0, std::string("JFIF\0\x01\x02", 7) + static_cast<char>(unite) + bigEndian(densite, 2) +
                                 bigEndian(densiteY < 0 ? densite : densiteY, 2) + std::string(2, '\0'));
}

// `segments` sit between the start marker and the start of scan, where a header reader looks for
// them. There is no frame header, so the result serves for reading densities, not for decoding.
std::string jpeg(const std::string& segments) {
    return std::string("\xFF\xD8") + segments + jpegSegment(0xDA, std::string(10, '\0')) + "\xFF\xD9";
}

// The length covers the contents alone, not the type or the checksum. The checksum is four zero
// bytes rather than a computed one, so the cases that expect a density need a reader that does not
// verify it.
std::string pngChunk(const std::string& type, const std::string& contenu) {
    return bigEndian(contenu.size(), 4) + type + contenu + std::string(4, '\0');
}

// `chunks` go between IHDR and IDAT, the place where pHYs has to be to count.
std::string png(const std::string& chunks) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", std::string(13, '\0')) + chunks +
           pngChunk("IDAT", "x") + pngChunk("IEND", "");
}

// Unit 1 means per metre, 0 no absolute unit. Here 0 for `parMetreY` means "same as across", so
// unlike jfif() this cannot write a vertical density of 0.
std::string phys(uint32_t parMetre, int unite, uint32_t parMetreY = 0) {
    return pngChunk("pHYs", bigEndian(parMetre, 4) + bigEndian(parMetreY ? parMetreY : parMetre, 4) +
                                static_cast<char>(unite));
}

/// A little-endian TIFF structure whose first directory holds XResolution
/// and YResolution (inches).
std::string tiffXY(uint32_t x, uint32_t y) {
    auto e = littleEndian;
    std::string o = std::string("II*\0", 4) + e(8, 4) + e(2, 2);
    // The two rationals start at 38 and, 8 bytes further, at 46. No ResolutionUnit is written, and
    // TIFF then takes inches.
    const uint32_t rationnels = 8 + 2 + 12 * 2 + 4;
    o += e(0x011A, 2) + e(5, 2) + e(1, 4) + e(rationnels, 4);
    o += e(0x011B, 2) + e(5, 2) + e(1, 4) + e(rationnels + 8, 4);
    return o + e(0, 4) + e(x, 4) + e(1, 4) + e(y, 4) + e(1, 4);
}

// An empty `dpi` means that the file must be read as declaring no density.
struct Cas {
    const char* nom;
    std::string octets;
    std::optional<double> dpi;
};

}  // namespace

TEST(PictureDensity, HeadersOfEachFormat) {
    const std::string exif600 = jpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff(false, 600, 1, 2));
    // The JPEG cases fix the precedence: a JFIF density with a unit wins over EXIF (1200, not
    // 600), while one without a unit lets EXIF answer. The cuts fall just short of the data: 12
    // bytes of JPEG end before the unit byte at offset 13, and 30 bytes of TIFF keep the
    // XResolution entry but not the rational it points to at 38. Conversions multiply by 2.54 or
    // 0.0254: 1181 / 10 per cm gives 299.974 dpi.
    const std::vector<Cas> cas = {
        {"JFIF, dots per inch", jpeg(jfif(1, 300)), 300},
        {"JFIF, dots per cm", jpeg(jfif(2, 118)), 118 * 2.54},
        {"JFIF without unit", jpeg(jfif(0, 1)), std::nullopt},
        {"JFIF without unit, then EXIF", jpeg(jfif(0, 1) + exif600), 600},
        {"JFIF with a unit before EXIF", jpeg(jfif(1, 1200) + exif600), 1200},
        {"EXIF after another segment", jpeg(jpegSegment(0xFE, "comment") + exif600), 600},
        {"EXIF in centimetres, little-endian",
         jpeg(jpegSegment(0xE1, std::string("Exif\0\0", 6) + tiff(true, 236, 2, 3))), 118 * 2.54},
        {"JFIF density 0", jpeg(jfif(1, 0)), std::nullopt},
        {"JPEG without density", jpeg(jpegSegment(0xFE, "comment")), std::nullopt},
        {"JPEG cut in its header", jpeg(jfif(1, 300)).substr(0, 12), std::nullopt},
        {"TIFF, little-endian, unit absent (inches)", tiff(true, 2400, 2, 0), 1200},
        {"TIFF, big-endian, centimetres", tiff(false, 1181, 10, 3), 118.1 * 2.54},
        {"TIFF without absolute unit", tiff(true, 300, 1, 1), std::nullopt},
        {"TIFF with a zero denominator", tiff(true, 300, 0, 2), std::nullopt},
        {"TIFF cut before its rational", tiff(true, 300, 1, 2).substr(0, 30), std::nullopt},
        {"PNG pHYs in metres", png(phys(23622, 1)), 23622 * 0.0254},
        {"PNG pHYs after another chunk", png(pngChunk("tEXt", "a\0b") + phys(11811, 1)), 11811 * 0.0254},
        {"PNG pHYs without unit", png(phys(1, 0)), std::nullopt},
        {"PNG without pHYs", png(""), std::nullopt},
        {"PNG pHYs after the data", std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IDAT", "x") + phys(11811, 1),
         std::nullopt},
        {"BMP", "BM" + std::string(60, '\0'), std::nullopt},
        {"empty file", "", std::nullopt},
    };
    DossierTemporaire dossier;
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // The name has no extension, so the format can only be told from the bytes.
        writeFile(dossier / "image", c.octets);
        const std::optional<double> dpi = readPictureDensity((dossier / "image").string());
        // Stops the test on a mismatch, so that `*c.dpi` below is read only when it holds a value.
        ASSERT_EQ(dpi.has_value(), c.dpi.has_value());
        if (dpi) {
            EXPECT_NEAR(*dpi, *c.dpi, 1e-9);
        }
    }
    // A file that does not exist gives no density, just as an unreadable header does.
    EXPECT_FALSE(readPictureDensity((dossier / "absent.jpg").string()));
}

TEST(PictureDensity, JpegWrittenByTheImageLibrary) {
    // The library writes a JFIF header without a unit: no density. The same
    // file with its unit and density set, as a scanner writes it, has one.
    const cv::Mat image(40, 60, CV_8UC3, cv::Scalar(90, 160, 60));
    std::vector<uchar> octets;
    ASSERT_TRUE(cv::imencode(".jpg", image, octets, {cv::IMWRITE_JPEG_QUALITY, 95}));
    DossierTemporaire dossier;
    writeFile(dossier / "a.jpg", std::string(octets.begin(), octets.end()));
    EXPECT_FALSE(readPictureDensity((dossier / "a.jpg").string()));
    writeFile(dossier / "b.jpg", jpegAtDensity(image, 600));
    // Exact comparison: an empty result is unequal to 600.0 and fails too.
    EXPECT_EQ(readPictureDensity((dossier / "b.jpg").string()), 600.0);
    // Setting the density must leave the file decodable; imread returns an empty image when it
    // cannot decode.
    EXPECT_FALSE(cv::imread((dossier / "b.jpg").string()).empty());
}

// Two densities, across and down (pixels that are not square): no single
// density, and both are told so that the run can say why it keeps 1200 dpi.
TEST(PictureDensity, UnequalDensitiesAreNoDensity) {
    // `inegale` holds the densities across, then down, in dots per inch. A case expects `dpi`,
    // `inegale` or neither, not both.
    struct CasInegal {
        const char* nom;
        std::string octets;
        std::optional<double> dpi;
        std::optional<std::pair<double, double>> inegale;
    };
    // A pair is reported only when both densities are absolute and nonzero: 600 x 0 and the
    // unitless 1 x 2 give neither result. A missing YResolution is not a disagreement, so
    // XResolution alone gives 300. Pairs are converted like single densities: 100 x 200 per cm
    // becomes 254 x 508.
    const std::vector<CasInegal> cas = {
        {"JFIF 600 x 300 dpi", jpeg(jfif(1, 600, 300)), std::nullopt, std::make_pair(600.0, 300.0)},
        {"JFIF 600 x 600 dpi", jpeg(jfif(1, 600, 600)), 600, std::nullopt},
        {"JFIF 100 x 200 dots per cm", jpeg(jfif(2, 100, 200)), std::nullopt, std::make_pair(254.0, 508.0)},
        {"JFIF x 600, y 0", jpeg(jfif(1, 600, 0)), std::nullopt, std::nullopt},
        {"JFIF without unit, 1 x 2", jpeg(jfif(0, 1, 2)), std::nullopt, std::nullopt},
        {"TIFF 300 x 600", tiffXY(300, 600), std::nullopt, std::make_pair(300.0, 600.0)},
        {"TIFF 300 x 300", tiffXY(300, 300), 300, std::nullopt},
        {"TIFF without YResolution", tiff(true, 300, 1, 2), 300, std::nullopt},
        {"EXIF 300 x 600", jpeg(jpegSegment(0xE1, std::string("Exif\0\0", 6) + tiffXY(300, 600))), std::nullopt,
         std::make_pair(300.0, 600.0)},
        {"PNG 23622 x 11811 per metre", png(phys(23622, 1, 11811)), std::nullopt,
         std::make_pair(23622 * 0.0254, 11811 * 0.0254)},
    };
    DossierTemporaire dossier;
    for (const CasInegal& c : cas) {
        SCOPED_TRACE(c.nom);
        const revadivo::DensiteDeclaree d = revadivo::parsePictureDensity(c.octets);
        // Compares the optionals themselves, so two empty ones are equal.
        EXPECT_EQ(d.dpi, c.dpi);
        ASSERT_EQ(d.inegale.has_value(), c.inegale.has_value());
        if (d.inegale) {
            EXPECT_NEAR(d.inegale->first, c.inegale->first, 1e-9);
            EXPECT_NEAR(d.inegale->second, c.inegale->second, 1e-9);
        }
        // Read from the file, the same.
        writeFile(dossier / "image", c.octets);
        // This call returns a single optional density, so an unequal pair comes back as none.
        EXPECT_EQ(readPictureDensity((dossier / "image").string()), c.dpi);
    }
}
