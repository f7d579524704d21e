// The size a picture file declares, read from its header before decoding:
// the size the decoder gives for every format it writes, the claims of
// small files with huge headers, and nothing for a header cut short.

#include "input_picture.h"
#include "picture_header.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <string>
#include <vector>

using namespace revadivo;

namespace {

// Uses EXPECT because ASSERT cannot return from a function that has a result; a failed encoding
// marks the test as failed and the function still returns.
std::string encode(const std::string& extension, const cv::Mat& image, const std::vector<int>& parametres = {}) {
    std::vector<uchar> octets;
    EXPECT_TRUE(cv::imencode(extension, image, octets, parametres)) << extension;
    return std::string(octets.begin(), octets.end());
}

// Takes width then height, whereas cv::Mat takes rows then columns. Values are random, from 0 up
// to but not including 200, in each channel.
cv::Mat patterned(int largeur, int hauteur, int type = CV_8UC3) {
    cv::Mat image(hauteur, largeur, type);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(200));
    return image;
}

// The low `n` bytes of `v`, most significant first: bigEndian(30000, 2) gives 75 30.
std::string bigEndian(uint32_t v, int n) {
    std::string o;
    for (int k = n - 1; k >= 0; --k) o += static_cast<char>(v >> (8 * k) & 0xFF);
    return o;
}

/// A JPEG with an EXIF block whose first directory holds Orientation,
/// inserted right after the start marker.
std::string withExifOrientation(const std::string& jpeg, int orientation) {
    std::string tiff = std::string("MM\0*", 4) + bigEndian(8, 4) + bigEndian(1, 2);
    // Orientation is a 16-bit value, so it takes the first two bytes of the 4-byte value field and
    // zeros fill the rest.
    tiff += bigEndian(0x0112, 2) + bigEndian(3, 2) + bigEndian(1, 4) + bigEndian(orientation, 2) + bigEndian(0, 2);
    tiff += bigEndian(0, 4);
    const std::string contenu = std::string("Exif\0\0", 6) + tiff;
    // The first two bytes are the start marker, after which the new segment goes ahead of the
    // encoder's own. The contents are 6 + 26 = 32 bytes, declared as 34 because the length counts
    // itself.
    return jpeg.substr(0, 2) + "\xFF\xE1" + bigEndian(contenu.size() + 2, 2) + contenu + jpeg.substr(2);
}

/// `octets` with the height and width of the first frame header replaced.
std::string withJpegSize(std::string octets, int largeur, int hauteur) {
    // FF C0 marks a baseline frame, so `octets` must come from a baseline encoding; a progressive
    // one uses another marker.
    const size_t sof = octets.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    // Marker (2), length (2) and sample precision (1) put the size at offset 5. JPEG stores the
    // height first, in 16 bits each, so neither side can exceed 65535.
    octets.replace(sof + 5, 4, bigEndian(hauteur, 2) + bigEndian(largeur, 2));
    return octets;
}

/// A PNG with the width and height of its IHDR replaced (its CRC left
/// wrong: the header is all that is read).
std::string withPngSize(std::string octets, uint32_t largeur, uint32_t hauteur) {
    // Offset 16 follows the signature (8), the chunk length (4) and the type (4). PNG stores the
    // width first, in 32 bits each.
    octets.replace(16, 8, bigEndian(largeur, 4) + bigEndian(hauteur, 4));
    return octets;
}

}  // namespace

TEST(ReadPictureSize, TheSizeTheDecoderGivesInEveryFormatItWrites) {
    // Unequal sides, so that exchanging width and height cannot pass unnoticed.
    const cv::Mat couleur = patterned(61, 37);
    // No size is written here: the decoded image supplies it. That matters for the EXIF cases,
    // where orientations 5 and 6 involve a quarter turn that exchanges the sides and 3 does not;
    // the header reader has to agree with the decoder on each.
    const std::vector<std::pair<std::string, std::string>> cas = {
        {"JPEG", encode(".jpg", couleur)},
        {"progressive JPEG", encode(".jpg", couleur, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
        {"the sample", testsupport::readFile(testsupport::sampleLeaf())},
        {"PNG", encode(".png", couleur)},
        {"16-bit gray PNG", encode(".png", patterned(61, 37, CV_16UC1))},
        {"BMP", encode(".bmp", couleur)},
        {"gray BMP", encode(".bmp", patterned(61, 37, CV_8UC1))},
        {"TIFF", encode(".tif", couleur)},
        {"lossy WebP", encode(".webp", couleur, {cv::IMWRITE_WEBP_QUALITY, 80})},
        {"lossless WebP", encode(".webp", couleur, {cv::IMWRITE_WEBP_QUALITY, 101})},
        {"PPM", encode(".ppm", couleur)},
        {"PGM", encode(".pgm", patterned(61, 37, CV_8UC1))},
        {"PBM", encode(".pbm", patterned(61, 37, CV_8UC1))},
        {"PAM", encode(".pam", couleur)},
        {"PFM", encode(".pfm", patterned(61, 37, CV_32FC3))},
        {"Sun raster", encode(".ras", couleur)},
        {"JPEG 2000", encode(".jp2", couleur)},
        {"Radiance HDR", encode(".hdr", patterned(61, 37, CV_32FC3))},
        {"JPEG turned a quarter by EXIF", withExifOrientation(encode(".jpg", couleur), 6)},
        {"JPEG turned a half by EXIF", withExifOrientation(encode(".jpg", couleur), 3)},
        {"JPEG mirrored and turned by EXIF", withExifOrientation(encode(".jpg", couleur), 5)},
    };
    for (const auto& [nom, octets] : cas) {
        SCOPED_TRACE(nom);
        cv::Mat image;
        // Must succeed before the comparison, since `image` provides the expected size.
        ASSERT_EQ(decodePicture(octets, image), LectureImage::lue);
        const auto taille = readPictureSize(octets);
        ASSERT_TRUE(taille.has_value());
        EXPECT_EQ(taille->largeur, static_cast<uint64_t>(image.cols));
        EXPECT_EQ(taille->hauteur, static_cast<uint64_t>(image.rows));
    }
}

TEST(ReadPictureSize, SmallFilesClaimingHugeSizesAndDamagedHeaders) {
    const std::string jpeg = encode(".jpg", patterned(16, 8));
    const std::string png = encode(".png", patterned(16, 8));
    std::string bmpHautEnBas = encode(".bmp", patterned(16, 8));
    // Offset 22 is the height: 14 bytes of file header, then 4 for the info header's size and 4
    // for the width. The sign only tells the row order, so the expected size stays 16 x 8.
    bmpHautEnBas.replace(22, 4, std::string("\xF8\xFF\xFF\xFF", 4));  // height -8: rows top down
    // `taille` is width then height; empty means that no size may be reported.
    struct Cas {
        const char* nom;
        std::string octets;
        std::optional<std::pair<uint64_t, uint64_t>> taille;
    };
    // The huge claims sit on 16 x 8 files, and 2^31 does not fit a signed 32-bit integer, so sizes
    // are compared in 64 bits. A zero side counts as no size. The PNG cut at 20 bytes still has
    // its width, at 16 to 19, but has lost its height: half a size is none. The PPM case has a
    // comment, a leading space and a tab between its numbers, all to be skipped.
    const std::vector<Cas> cas = {
        {"JPEG claiming 30000 x 30000", withJpegSize(jpeg, 30000, 30000), std::make_pair(30000u, 30000u)},
        {"PNG claiming 40000 x 26000", withPngSize(png, 40000, 26000), std::make_pair(40000u, 26000u)},
        {"PNG claiming 2^31 x 2^31", withPngSize(png, 1u << 31, 1u << 31),
         std::make_pair(uint64_t(1) << 31, uint64_t(1) << 31)},
        {"BMP stored top down", bmpHautEnBas, std::make_pair(16u, 8u)},
        {"PPM with a comment", "P6\n# scanner\n 600\t400\n255\n" + std::string(10, 'x'), std::make_pair(600u, 400u)},
        {"JPEG cut before its frame header", jpeg.substr(0, jpeg.find("\xFF\xC0")), std::nullopt},
        {"PNG cut in its IHDR", png.substr(0, 20), std::nullopt},
        {"JPEG of size 0", withJpegSize(jpeg, 0, 8), std::nullopt},
        {"PPM without height", "P6\n600", std::nullopt},
        {"text", "a picture, it is not", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Only the header is read: these files are not passed to the decoder, which would have to
        // allocate what they claim.
        const auto taille = readPictureSize(c.octets);
        // Ends the test on a mismatch, so `c.taille` holds a value whenever it is read below.
        ASSERT_EQ(taille.has_value(), c.taille.has_value());
        if (taille) {
            EXPECT_EQ(taille->largeur, c.taille->first);
            EXPECT_EQ(taille->hauteur, c.taille->second);
        }
    }
}
