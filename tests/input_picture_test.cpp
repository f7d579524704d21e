// The input picture: what the library would read wrongly is refused, what it
// reads rightly is read exactly as before.

#include "input_picture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using namespace revadivo;
using testsupport::DossierTemporaire;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Encodes in memory, so a case can cut or patch the bytes before they reach a file. A failed
// encoding is recorded by a non-fatal check and the function still returns what the vector holds,
// so the calling test goes on.
std::string encode(const std::string& extension, const cv::Mat& image, const std::vector<int>& parametres = {}) {
    std::vector<uchar> octets;
    EXPECT_TRUE(cv::imencode(extension, image, octets, parametres));
    return std::string(octets.begin(), octets.end());
}

// The Mat constructor takes rows first, hence height before width. The upper bound of randu is
// exclusive, so 256 lets a channel reach 255. Noise hardly compresses: 200 x 150 pixels make 90000
// raw bytes, which keeps the fixed cuts at 20000 and 30000 bytes well inside the encoded files.
cv::Mat patterned(int largeur, int hauteur) {
    cv::Mat image(hauteur, largeur, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

/// `octets` with the 16-bit big-endian height and width of its first SOF0 or
/// SOF2 segment replaced.
std::string withJpegSize(std::string octets, int largeur, int hauteur) {
    // Starts after the two-byte start marker. The bound i + 9 < size keeps the furthest byte
    // written, i + 8, inside the string.
    for (size_t i = 2; i + 9 < octets.size(); ++i) {
        const unsigned char m = static_cast<unsigned char>(octets[i + 1]);
        if (static_cast<unsigned char>(octets[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
            // After the two marker bytes come a two-byte length and a one-byte precision, so
            // height sits at i + 5 and width at i + 7, high byte first. 60000 is 0xEA60 and is
            // stored as 0xEA, 0x60.
            octets[i + 5] = static_cast<char>(hauteur >> 8);
            octets[i + 6] = static_cast<char>(hauteur & 0xFF);
            octets[i + 7] = static_cast<char>(largeur >> 8);
            octets[i + 8] = static_cast<char>(largeur & 0xFF);
            return octets;
        }
    }
    // Records a failure without stopping the caller, which gets the bytes back unpatched.
    ADD_FAILURE() << "no SOF segment";
    return octets;
}

/// `octets` (a BMP) with the width and height of its header replaced.
std::string withBmpSize(std::string octets, int32_t largeur, int32_t hauteur) {
    // The 14-byte file header and the 4-byte size of the next header put the width at offset 18,
    // with the height right after it at 22. The pixel data is left alone, so the header claims
    // more than the file holds.
    std::memcpy(&octets[18], &largeur, 4);  // little-endian, as this machine
    std::memcpy(&octets[22], &hauteur, 4);
    return octets;
}

}  // namespace

TEST(IsJpegComplete, TruncatedDataIsToldFromAWholeFile) {
    const std::string entier = readFile(testsupport::sampleLeaf());
    // Needed by the "end marker missing" case: dropping two bytes removes exactly the end marker
    // only if the sample ends with it.
    ASSERT_EQ(entier.substr(entier.size() - 2), "\xFF\xD9");
    // A progressive file spreads the picture over several scans, so a cut one can still hold whole
    // early scans. It must be told as incomplete all the same.
    const std::string progressif = encode(".jpg", patterned(640, 480), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const struct {
        const char* nom;
        std::string octets;
        bool complet;
    } cas[] = {
        {"whole", entier, true},
        {"trailing garbage after the end marker", entier + "garbage after the end\n" + std::string(300, '\0'), true},
        {"cut at 60 %", entier.substr(0, entier.size() * 60 / 100), false},
        {"cut at 80 %", entier.substr(0, entier.size() * 80 / 100), false},
        {"cut at 95 %", entier.substr(0, entier.size() * 95 / 100), false},
        {"end marker missing", entier.substr(0, entier.size() - 2), false},
        {"progressive, whole", progressif, true},
        {"progressive, cut at 70 %", progressif.substr(0, progressif.size() * 70 / 100), false},
        {"headers only", entier.substr(0, 20), false},
        // Not for this check to judge: the reader says these cannot be read.
        {"not a JPEG", encode(".png", patterned(40, 30)), true},
        {"empty", "", true},
    };
    // The checks are non-fatal and print the case's name, so one failing row doesn't hide the
    // others.
    for (const auto& c : cas) EXPECT_EQ(isJpegComplete(c.octets), c.complet) << c.nom;
}

TEST(ReadInputPicture, RefusesWhatTheLibraryWouldReadWrongly) {
    DossierTemporaire dossier;
    const std::string echantillon = readFile(testsupport::sampleLeaf());
    // These real 32 x 24 pictures get false sizes in the table. 60000 x 60000 is 3.6 billion
    // pixels, whereas 2000000 x 1 is few pixels in all and is too large by its width alone.
    const std::string petitJpeg = encode(".jpg", patterned(32, 24));
    const std::string petitBmp = encode(".bmp", patterned(32, 24));
    // No process writes to this FIFO, so a plain blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((dossier / "fifo.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(dossier / "dossier.jpg");
    // A relative target is resolved from the link's own folder, so the link reaches the FIFO made
    // above.
    std::filesystem::create_symlink("fifo.jpg", dossier / "lien.jpg");
    writeFile(dossier / "cible.jpg", echantillon);
    std::filesystem::create_symlink("cible.jpg", dossier / "lien-entier.jpg");
    // Written here because the loop takes empty bytes in the table to mean "write nothing".
    writeFile(dossier / "vide.jpg", "");
    const struct {
        const char* nom;
        std::string chemin;
        std::string octets;  ///< written at `chemin` unless empty
        LectureImage attendu;
    } cas[] = {
        {"whole JPEG", "entier.jpg", echantillon, LectureImage::lue},
        {"JPEG with trailing garbage", "queue.jpg", echantillon + "xyz", LectureImage::lue},
        {"truncated JPEG", "tronque.jpg", echantillon.substr(0, echantillon.size() * 80 / 100),
         LectureImage::incomplete},
        // The other formats' readers give nothing for a truncated file.
        {"truncated PNG", "tronque.png", encode(".png", patterned(200, 150)).substr(0, 20000),
         LectureImage::illisible},
        {"truncated BMP", "tronque.bmp", petitBmp.substr(0, petitBmp.size() * 80 / 100), LectureImage::illisible},
        {"truncated TIFF", "tronque.tif", encode(".tif", patterned(200, 150)).substr(0, 30000),
         LectureImage::illisible},
        {"missing", "absent.jpg", "", LectureImage::illisible},
        {"FIFO", "fifo.jpg", "", LectureImage::pasUnFichier},
        {"folder", "dossier.jpg", "", LectureImage::pasUnFichier},
        {"device", "/dev/null", "", LectureImage::pasUnFichier},
        {"endless device", "/dev/zero", "", LectureImage::pasUnFichier},
        {"link to a FIFO", "lien.jpg", "", LectureImage::pasUnFichier},
        {"link to a whole JPEG", "lien-entier.jpg", "", LectureImage::lue},
        {"empty file", "vide.jpg", "", LectureImage::illisible},
        {"JPEG claiming 60000 x 60000", "grand.jpg", withJpegSize(petitJpeg, 60000, 60000), LectureImage::tropGrande},
        {"BMP claiming 60000 x 60000", "grand.bmp", withBmpSize(petitBmp, 60000, 60000), LectureImage::tropGrande},
        {"BMP wider than the library's limit", "large.bmp", withBmpSize(petitBmp, 2000000, 1),
         LectureImage::tropGrande},
    };
    for (const auto& c : cas) {
        const std::string chemin = c.chemin[0] == '/' ? c.chemin : (dossier / c.chemin).string();
        // Skipping the empty ones leaves the FIFO, folder, devices and links as set up, and keeps
        // the missing file missing. Writing to the FIFO would block for want of a reader.
        if (!c.octets.empty()) writeFile(chemin, c.octets);
        cv::Mat image(2, 2, CV_8UC3);  // whatever was there goes
        EXPECT_EQ(readInputPicture(chemin, image), c.attendu) << c.nom;
        // A picture that was read must match the library's own reading of the same path; a refused
        // one must leave the Mat empty, although it came in as 2 x 2.
        if (c.attendu == LectureImage::lue) {
            EXPECT_TRUE(testsupport::samePixels(image, cv::imread(chemin, cv::IMREAD_COLOR))) << c.nom;
        } else {
            EXPECT_TRUE(image.empty()) << c.nom;
        }
    }
}

// A file larger than the bound is refused before anything is read into
// memory, even when it is mostly a hole on the disk.
TEST(ReadPictureFile, ALargerFileThanTheBoundIsRefused) {
    DossierTemporaire dossier;
    const std::string chemin = (dossier / "lourde.jpg").string();
    writeFile(chemin, readFile(testsupport::sampleLeaf()));
    // Lengthens the file to one byte past the bound, the smallest size that must be refused. The
    // added part is a hole and takes no real disk space.
    ASSERT_EQ(::truncate(chemin.c_str(), static_cast<off_t>(tailleMaxImage) + 1), 0);
    // Starts non-empty so that the check for emptiness proves the refusal cleared it.
    std::string octets = "avant";
    EXPECT_EQ(readPictureFile(chemin, octets), LectureImage::tropLourde);
    EXPECT_TRUE(octets.empty());
    // 1000 bytes are only the start of the JPEG, yet the result is `lue`: this step doesn't judge
    // whether the picture is complete.
    ASSERT_EQ(::truncate(chemin.c_str(), 1000), 0);
    EXPECT_EQ(readPictureFile(chemin, octets), LectureImage::lue);
    EXPECT_EQ(octets.size(), 1000u);
}

// Decoding the bytes in memory gives the pixels the library's reader gives
// for the file, in every format a scan comes in and with a JPEG's EXIF
// orientation applied.
TEST(DecodePicture, SamePixelsAsTheLibraryReadingTheFile) {
    DossierTemporaire dossier;
    const cv::Mat image = patterned(64, 40);
    // The last two rows are one-channel and 16-bit pictures, which IMREAD_COLOR turns into three
    // 8-bit channels; decoding from memory has to convert them the same way.
    std::vector<std::pair<std::string, std::string>> cas = {
        {"leaflet.jpg", readFile(testsupport::sampleLeaf())},
        {"a.png", encode(".png", image)},
        {"a.bmp", encode(".bmp", image)},
        {"a.tif", encode(".tif", image)},
        {"a.webp", encode(".webp", image)},
        {"a.ppm", encode(".ppm", image)},
        {"gris.png", encode(".png", cv::Mat(30, 50, CV_8UC1, cv::Scalar(90)))},
        {"seize.png", encode(".png", cv::Mat(30, 50, CV_16UC3, cv::Scalar(900, 30000, 65000)))},
    };
    for (const auto& [nom, octets] : cas) {
        SCOPED_TRACE(nom);
        writeFile(dossier / nom, octets);
        cv::Mat decodee;
        // Fatal, since comparing pixels means nothing without a decoded picture. It ends the whole
        // test, so later formats aren't tried.
        ASSERT_EQ(decodePicture(octets, decodee), LectureImage::lue);
        // The reference is imread on the same bytes, not `image`: the JPEG has no source picture
        // here, and the 16-bit one changes in conversion.
        EXPECT_TRUE(testsupport::samePixels(decodee, cv::imread((dossier / nom).string(), cv::IMREAD_COLOR)));
    }
}
