// Zeridori as a process: its command line, its first lines and statuses, and
// the files of the segmentation stage.

#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

using namespace testsupport;

namespace {

/// A small bright leaf with a zigzag margin on a dark background.
cv::Mat simpleLeaf(int largeur = 600, int hauteur = 400) {
    // The leaf fills the upper half from edge to edge and its teeth point down: at 600 x 400 the
    // margin runs between rows 200 and 240, so row 20 is leaf and row 380 is background whatever
    // the column.
    cv::Mat image(hauteur, largeur, CV_8UC3, cv::Scalar(8, 8, 8));
    std::vector<cv::Point> bord{{0, 0}, {largeur - 1, 0}, {largeur - 1, hauteur / 2}};
    // One margin point every 40 columns, from right to left, even k on the base line and odd k 40
    // rows lower: (599, 200), (559, 240), (519, 200) and so on. The left edge is closed
    // separately, since the loop stops before x = 0.
    for (int x = largeur - 1, k = 0; x > 0; x -= 40, ++k)
        bord.emplace_back(x, hauteur / 2 + (k % 2 ? 40 : 0));
    bord.emplace_back(0, hauteur / 2);
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{bord}, cv::Scalar(50, 170, 70));
    cv::Mat bruit(image.size(), CV_8UC3);
    // The upper bound is exclusive, so the noise adds 0 to 11 to a channel: the background stays
    // between 8 and 19, far below the leaf's green of 170 and more.
    cv::randu(bruit, 0, 12);
    image += bruit;
    return image;
}

void writeToothedLeaf(const fs::path& fichier) {
    // A failed ASSERT leaves this helper only; the calling test goes on and meets the absent
    // picture in its own checks.
    ASSERT_TRUE(cv::imwrite(fichier.string(), leafgen::generateLeaf(toothedLeaf()).image));
}

/// Every entry of a folder (symbolic links and folders too) with its content.
std::map<std::string, std::string> snapshot(const fs::path& dossier) {
    // Sorted by name, so two snapshots compare equal whatever order the folder is listed in.
    // Entries that are not regular files are recorded without being opened: reading a FIFO here
    // would block the test.
    std::map<std::string, std::string> contenu;
    for (const auto& e : fs::directory_iterator(dossier))
        contenu[e.path().filename().string()] = e.is_regular_file() ? readFile(e.path()) : "(not a file)";
    return contenu;
}

// The end of the message for a full disk, separator included. One test appends it to a file's
// name, another measures it to cut that name out of the line.
const char* const kDisquePlein = " : plus de place sur le disque.";

}  // namespace

TEST(Driver, MissingDefaultInputStopsWithMinusOneAndWritesNothing) {
    DossierTemporaire dossier;
    const ResultatProcessus r = runZeridori(dossier.path());
    EXPECT_EQ(r.signal, 0);
    // A process status keeps only eight bits, so -1 is seen by the parent as 255.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.sortie, "opencv version : 4.6\nCannot read the image: leaflet.jpg\n");
    EXPECT_TRUE(listFiles(dossier.path()).empty());
}

TEST(Driver, UndecodableInputsStopWithMinusOne) {
    // The fixed seed gives the same 5000 bytes on every run, so a failure can be reproduced.
    std::mt19937 alea(7);
    std::string hasard(5000, '\0');
    for (char& c : hasard) c = static_cast<char>(alea());
    // The truncated JPEG gives its length, 10, because its fifth byte is zero: built from the bare
    // literal, the string would end after four bytes.
    const struct {
        const char* nom;
        std::string octets;
    } cas[] = {
        {"random.jpg", hasard},
        {"empty.jpg", ""},
        {"truncated.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)},
    };
    for (const auto& c : cas) {
        DossierTemporaire dossier;
        testsupport::writeFile(dossier / c.nom, c.octets);
        const ResultatProcessus r = runZeridori(dossier.path(), {c.nom});
        EXPECT_EQ(r.exitCode, 255) << c.nom;
        EXPECT_EQ(r.sortie, std::string("opencv version : 4.6\nCannot read the image: ") + c.nom + "\n");
        // The input is the one file left, so not even an empty output was created before the
        // picture was refused.
        EXPECT_EQ(listFiles(dossier.path()), std::vector<std::string>{c.nom});
    }
}

TEST(Driver, OneArgumentNamesTheInputAndOutputsGoToTheWorkingFolder) {
    DossierTemporaire dossier;
    fs::create_directory(dossier / "scans");
    cv::imwrite((dossier / "scans" / "leaf.jpg").string(), simpleLeaf());

    const ResultatProcessus manquant = runZeridori(dossier.path(), {"absent.jpg"});
    EXPECT_EQ(manquant.exitCode, 255);
    EXPECT_EQ(manquant.lignes().back(), "Cannot read the image: absent.jpg");

    // A second picture is refused before anything is read or written.
    const ResultatProcessus deux = runZeridori(dossier.path(), {"scans/leaf.jpg", "absent.jpg"});
    // A wrong command line ends with 1, an unreadable picture with 255; the refusal also comes
    // before the OpenCV version line, absent from the expected output.
    EXPECT_EQ(deux.exitCode, 1);
    EXPECT_EQ(deux.sortie, "Argument en trop : « absent.jpg » ; une seule image par analyse.\n");
    // The scans folder exists, yet the expected list is empty: this counts on listFiles leaving
    // folders out. It covers the earlier run on absent.jpg as well.
    EXPECT_EQ(listFiles(dossier.path()), std::vector<std::string>{});

    const ResultatProcessus r = runZeridori(dossier.path(), {"scans/leaf.jpg"});
    EXPECT_EQ(r.signal, 0);
    const auto fichiers = listFiles(dossier.path());
    for (const char* nom : {"gray.bmp", "bw.jpg", "grabcut.jpg"})
        EXPECT_NE(std::find(fichiers.begin(), fichiers.end(), nom), fichiers.end()) << nom;
    EXPECT_EQ(listFiles(dossier / "scans"), std::vector<std::string>{"leaf.jpg"});
}

TEST(Driver, SegmentationWritesItsPicturesAndMarkersInOrder) {
    DossierTemporaire dossier;
    const cv::Mat feuille = simpleLeaf();
    cv::imwrite((dossier / "leaflet.jpg").string(), feuille);
    const ResultatProcessus r = runZeridori(dossier.path());
    ASSERT_EQ(r.signal, 0);
    const auto lignes = r.lignes();
    // Stops here if lines are lacking, since the checks below index the first four directly.
    ASSERT_GE(lignes.size(), 4u);
    EXPECT_EQ(lignes[0], "opencv version : 4.6");
    EXPECT_EQ(lignes[1], "aa");
    EXPECT_EQ(lignes[2], "bb");
    EXPECT_EQ(lignes[3], "cc");
    // One progress line per round of grabCut, on standard error only.
    std::string attendu;
    for (int k = 1; k <= 8; ++k) attendu += "segmentation " + std::to_string(k) + "/8\n";
    EXPECT_EQ(r.erreurs, attendu);

    // gray.bmp is lossless: exactly the gray conversion of the decoded input.
    const cv::Mat lue = cv::imread((dossier / "leaflet.jpg").string(), cv::IMREAD_COLOR);
    cv::Mat grisAttendu;
    cv::cvtColor(lue, grisAttendu, cv::COLOR_BGR2GRAY);
    // Read unchanged, so that the type check speaks of the file itself: a colour read would turn
    // one channel into three.
    const cv::Mat gris = cv::imread((dossier / "gray.bmp").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(gris.type(), CV_8UC1);
    // The infinity norm is the largest difference at a single pixel, so zero means that the two
    // pictures are identical.
    EXPECT_EQ(cv::norm(gris, grisAttendu, cv::NORM_INF), 0.0);

    // The leaf is the foreground of grabcut.jpg (lossy: compare loosely).
    const cv::Mat feuilleLue = cv::imread((dossier / "grabcut.jpg").string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(feuilleLue.empty());
    // at() takes the row first: (20, 300) lies in the leaf, (380, 300) well below the lowest tooth
    // at row 240.
    EXPECT_GT(feuilleLue.at<uchar>(20, 300), 200);
    EXPECT_LT(feuilleLue.at<uchar>(380, 300), 50);
    const cv::Mat nb = cv::imread((dossier / "bw.jpg").string(), cv::IMREAD_GRAYSCALE);
    EXPECT_GT(nb.at<uchar>(20, 300), 200);
}

TEST(Driver, PictureWithoutTwoClassesStopsWithOneClearLine) {
    // Black, white and one plain colour: a single tone leaves nothing to separate, however dark or
    // bright it is.
    for (const cv::Scalar& couleur : {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255), cv::Scalar(90, 30, 200)}) {
        DossierTemporaire dossier;
        cv::imwrite((dossier / "leaflet.jpg").string(), cv::Mat(120, 160, CV_8UC3, couleur));
        const ResultatProcessus r = runZeridori(dossier.path());
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.lignes().back(), "Aucune feuille ne se distingue du fond de l'image.");
        // The run stops between thresholding and segmentation: the two earlier pictures stay,
        // grabcut.jpg is not begun.
        EXPECT_TRUE(fs::exists(dossier / "gray.bmp"));
        EXPECT_TRUE(fs::exists(dossier / "bw.jpg"));
        EXPECT_FALSE(fs::exists(dossier / "grabcut.jpg"));
    }
}

// Under AddressSanitizer the address space cannot be limited: its shadow
// memory alone is larger than any limit.
#if defined(__SANITIZE_ADDRESS__)
#define CRENALYSE_AS_LIMIT_POSSIBLE 0
#else
// Tested by a plain if in the test rather than by the preprocessor, so the test's body is compiled
// in both cases.
#define CRENALYSE_AS_LIMIT_POSSIBLE 1
#endif

TEST(Driver, TooLittleMemoryEndsWithBothFiguresAndKeepsTheFilesWritten) {
    if (!CRENALYSE_AS_LIMIT_POSSIBLE) GTEST_SKIP() << "address space cannot be limited under AddressSanitizer";
    DossierTemporaire dossier;
    // 4000 x 3000 needs more than a gigabyte; the address space is held to
    // 700 MB, enough to read and threshold the picture.
    cv::imwrite((dossier / "leaflet.jpg").string(), simpleLeaf(4000, 3000));
    // The path follows the -c script and so becomes its $0. exec replaces the shell by the
    // program, which keeps the limit and gives its own status; ulimit -v counts in kilobytes.
    const ResultatProcessus r = runProcess("/bin/sh", {"-c", "ulimit -v 700000 && exec \"$0\"", zeridoriPath()},
                                       dossier.path(), 120);
    ASSERT_EQ(r.signal, 0) << r.erreurs;
    EXPECT_EQ(r.exitCode, 1) << r.sortie << r.erreurs;
    const auto lignes = r.lignes();
    ASSERT_FALSE(lignes.empty());
    // rfind from position 0 asks whether the line begins with this text. The two figures are left
    // out of the comparison because they depend on the machine.
    EXPECT_EQ(lignes.back().rfind("Mémoire insuffisante pour analyser cette image de 4000 x 3000 pixels : il faut environ ", 0),
              0u)
        << lignes.back();
    EXPECT_NE(lignes.back().find(" Mo, la machine n'en offre que "), std::string::npos);
    EXPECT_TRUE(fs::exists(dossier / "gray.bmp"));
    EXPECT_TRUE(fs::exists(dossier / "bw.jpg"));
    EXPECT_FALSE(fs::exists(dossier / "grabcut.jpg"));
}

TEST(Driver, RefusedPicturesStopWithMinusOneAndTheirOwnLine) {
    DossierTemporaire dossier;
    const std::string echantillon = readFile(sampleLeaf());
    // The first 80 % of the bytes keep the header whole, so the picture is recognised as a JPEG
    // and only its data ends too soon.
    writeFile(dossier / "coupee.jpg", echantillon.substr(0, echantillon.size() * 80 / 100));
    // A JPEG whose frame header claims 60000 x 60000 pixels.
    std::vector<uchar> petit;
    cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), petit);
    std::string grand(petit.begin(), petit.end());
    const size_t sof = grand.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After the marker come two bytes of length and one of precision, hence the offset 5; then
    // height and width, two bytes each, high byte first. 60000 is EA60 in hexadecimal.
    grand.replace(sof + 5, 4, "\xEA\x60\xEA\x60");
    writeFile(dossier / "grande.jpg", grand);
    ASSERT_EQ(::mkfifo((dossier / "fifo.jpg").c_str(), 0600), 0);
    fs::create_directory(dossier / "dossier.jpg");
    const std::pair<std::string, std::string> cas[] = {
        {"coupee.jpg", "Image refusée : coupee.jpg est incomplète (fichier tronqué)."},
        {"grande.jpg", "Image refusée : grande.jpg est trop grande pour la bibliothèque d'images."},
        // Opening a FIFO would wait for a writer for ever.
        {"fifo.jpg", "Image refusée : fifo.jpg n'est pas un fichier ordinaire."},
        {"dossier.jpg", "Image refusée : dossier.jpg n'est pas un fichier ordinaire."},
        {"/dev/null", "Image refusée : /dev/null n'est pas un fichier ordinaire."},
    };
    // One snapshot serves for all the cases: as no run may write anything, each one finds the
    // folder as the first did.
    const auto avant = snapshot(dossier.path());
    for (const auto& [image, ligne] : cas) {
        // A run that waited on the FIFO would be reported by horsDelai instead of hanging the
        // whole suite.
        const ResultatProcessus r = runZeridori(dossier.path(), {image}, 60);
        EXPECT_FALSE(r.horsDelai) << image;
        EXPECT_EQ(r.exitCode, 255) << image;
        EXPECT_EQ(r.sortie, "opencv version : 4.6\n" + ligne + "\n");
        EXPECT_EQ(snapshot(dossier.path()), avant) << image << ": nothing written";
    }
}

TEST(Driver, AFailedWriteMidRunEndsItNamingTheFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    DossierTemporaire dossier;
    writeToothedLeaf(dossier / "leaflet.jpg");
    // Every write to /dev/full fails for want of room, as on a full disk.
    fs::create_symlink("/dev/full", dossier / "drawing3.jpg.tmp");
    // The program writes drawing3.jpg under its temporary name first, so its write follows the
    // link planted there and fails at that picture, after the earlier ones have succeeded.
    const ResultatProcessus r = runZeridori(dossier.path(), {}, 120);
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    const auto lignes = r.lignes();
    ASSERT_GE(lignes.size(), 2u);
    EXPECT_EQ(lignes[lignes.size() - 2], "ff");  // the walk's marker: it stopped there, at once
    EXPECT_EQ(lignes.back(), std::string("Impossible d'écrire le fichier drawing3.jpg") + kDisquePlein);
    EXPECT_EQ(listFiles(dossier.path()),
              (std::vector<std::string>{"bw.jpg", "drawing2.jpg", "grabcut.jpg", "gray.bmp", "leaflet.jpg"}));
    // is_symlink looks at the link itself, not at its target: the temporary name must be gone,
    // even though /dev/full still exists.
    EXPECT_FALSE(fs::is_symlink(dossier / "drawing3.jpg.tmp"));
}

TEST(Driver, AnEarlyFailedWriteStopsAtOnceAndKeepsTheEarlierFileWhole) {
    DossierTemporaire dossier;
    writeToothedLeaf(dossier / "leaflet.jpg");
    writeFile(dossier / "gray.bmp", "gray.bmp of an earlier run");
    // Files held to 100 kB: gray.bmp (540 kB) cannot be written. The signal
    // that would end the process is ignored, so the write fails with EFBIG.
    const ResultatProcessus r = runProcess("/bin/bash", {"-c", "trap '' XFSZ; ulimit -f 100 && exec \"$0\"", zeridoriPath()},
                                       dossier.path(), 120);
    ASSERT_EQ(r.signal, 0) << r.erreurs;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.sortie,
              "opencv version : 4.6\nImpossible d'écrire le fichier gray.bmp : fichier trop grand pour le système.\n");
    // The failed write went to another name, so the earlier file keeps its content; the list below
    // shows that the partial one was removed.
    EXPECT_EQ(readFile(dossier / "gray.bmp"), "gray.bmp of an earlier run");
    EXPECT_EQ(listFiles(dossier.path()), (std::vector<std::string>{"gray.bmp", "leaflet.jpg"}));
}

TEST(Driver, AFullFileSystemEndsTheRunPartWayWithWholeFilesOnly) {
    DossierTemporaire dossier;
    writeToothedLeaf(dossier / "leaflet.jpg");
    const fs::path petit = dossier / "petit";
    fs::create_directory(petit);
    // 768 kB: room for the first pictures (gray.bmp alone is 540 kB), not
    // for all of them.
    if (::mount("tmpfs", petit.c_str(), "tmpfs", 0, "size=768k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << "; needs root)";
    // Unmounts on every way out, a failed ASSERT included. Declared after dossier, it is destroyed
    // first, so the mount is gone before the temporary folder is; MNT_DETACH works even if the
    // mount is still busy.
    struct Demontage {
        fs::path chemin;
        ~Demontage() { ::umount2(chemin.c_str(), MNT_DETACH); }
    } demontage{petit};

    // The input stays outside the small file system and is named by its full path, so the outputs
    // have the 768 kB to themselves.
    const ResultatProcessus r = runZeridori(petit, {(dossier / "leaflet.jpg").string()}, 120);
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.sortie;
    const std::string ligne = r.lignes().back();
    const std::string debut = "Impossible d'écrire le fichier ";
    ASSERT_EQ(ligne.rfind(debut, 0), 0u) << ligne;
    ASSERT_GT(ligne.size(), debut.size() + std::strlen(kDisquePlein));
    EXPECT_EQ(ligne.substr(ligne.size() - std::strlen(kDisquePlein)), kDisquePlein);
    // Which picture meets the full disk depends on their sizes, so its name is read from the
    // message: what remains between the fixed beginning and the fixed end. The length check above
    // keeps this from being empty.
    const std::string refuse = ligne.substr(debut.size(), ligne.size() - debut.size() - std::strlen(kDisquePlein));

    // Part-way: the first pictures are there, the one refused and the table are not.
    const auto fichiers = listFiles(petit);
    for (const char* nom : {"gray.bmp", "bw.jpg", "grabcut.jpg"})
        EXPECT_NE(std::find(fichiers.begin(), fichiers.end(), nom), fichiers.end()) << nom;
    EXPECT_EQ(std::find(fichiers.begin(), fichiers.end(), refuse), fichiers.end()) << refuse;
    EXPECT_EQ(std::find(fichiers.begin(), fichiers.end(), "results.csv"), fichiers.end());
    // Every file there is whole: it decodes, and no temporary file is left.
    for (const std::string& nom : fichiers) {
        EXPECT_EQ(nom.find(".tmp"), std::string::npos) << nom;
        EXPECT_FALSE(cv::imread((petit / nom).string(), cv::IMREAD_UNCHANGED).empty()) << nom;
    }
}

TEST(Driver, OneRunAtATimeInAFolder) {
    DossierTemporaire dossier;
    // An unreadable picture is enough: it makes the second run short, and its status 255 tells
    // that run from the refusal for a busy folder, which gives 1.
    writeFile(dossier / "leaflet.jpg", "not a picture");
    writeFile(dossier / "results.csv", "an earlier table");
    const auto avant = snapshot(dossier.path());
    // Held as another Zeridori holds it.
    const int verrou = ::open(dossier.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(verrou, 0);
    // The lock is on the folder itself, not on a file in it. It belongs to this opening of the
    // folder, so the program, opening it anew, is refused; LOCK_NB makes the test fail rather than
    // wait.
    ASSERT_EQ(::flock(verrou, LOCK_EX | LOCK_NB), 0);
    const ResultatProcessus occupe = runZeridori(dossier.path());
    EXPECT_EQ(occupe.exitCode, 1);
    EXPECT_EQ(occupe.sortie, "opencv version : 4.6\nDossier occupé : une autre analyse est en cours dans ce dossier.\n");
    EXPECT_EQ(snapshot(dossier.path()), avant);
    ::close(verrou);

    // Free again: the run goes on to the picture (unreadable here).
    const ResultatProcessus libre = runZeridori(dossier.path());
    EXPECT_EQ(libre.exitCode, 255);
    EXPECT_EQ(libre.lignes().back(), "Cannot read the image: leaflet.jpg");
    EXPECT_EQ(snapshot(dossier.path()), avant);  // the lock leaves no file behind
}
