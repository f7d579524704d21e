#include "output.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <unistd.h>

using namespace revadivo;
using testsupport::DossierTemporaire;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

const std::string ancienTableau = "Dent;ancien\r\n";
const std::string nouveauTableau = "Dent;nouveau\r\n1;2,50;\r\n";

/// The errno of the EcritureImpossible that `ecrire` throws, after checking
/// that it names `nom`; -1 when nothing is thrown.
int failedWrite(const std::function<void()>& ecrire, const std::string& nom) {
    try {
        ecrire();
    } catch (const EcritureImpossible& e) {
        EXPECT_EQ(e.nomFichier(), nom);
        return e.erreur();
    }
    return -1;
}

}  // namespace

TEST(PrintLine, PiecesAsAStandardStreamWritesThem) {
    SortieMemoire sortie;
    sortie.printLine("deltaG", 40, "deltaPointe", 30.0, " pente : ", 10000000.0, " y0 : ", -0.5);
    sortie.printLine("temp : ", std::numeric_limits<double>::quiet_NaN(), " n : ", size_t{7}, " r : ", 1.0 / 3.0);
    sortie.printLine("accents : é à °");
    EXPECT_EQ(sortie.lignes, (std::vector<std::string>{"deltaG40deltaPointe30 pente : 1e+07 y0 : -0.5",
                                                       "temp : nan n : 7 r : 0.333333", "accents : é à °"}));
    EXPECT_EQ(sortie.console(),
              "deltaG40deltaPointe30 pente : 1e+07 y0 : -0.5\ntemp : nan n : 7 r : 0.333333\naccents : é à °\n");
}

TEST(SortieMemoire, KeepsEachKindApartAndInOrder) {
    SortieMemoire sortie;
    cv::Mat image(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    sortie.emitLine("aa");
    sortie.emitProgress("segmentation 3/8");
    sortie.writePicture("bw.jpg", image);
    image.setTo(cv::Scalar(9, 9, 9));  // the sink kept a copy
    sortie.writePicture("bw.jpg", image);
    sortie.writeText("results.csv", nouveauTableau);
    EXPECT_EQ(sortie.lignes, std::vector<std::string>{"aa"});
    EXPECT_EQ(sortie.progression, std::vector<std::string>{"segmentation 3/8"});
    EXPECT_EQ(sortie.ecritures, (std::vector<std::string>{"bw.jpg", "bw.jpg", "results.csv"}));
    EXPECT_EQ(sortie.writes("bw.jpg"), 2);
    EXPECT_TRUE(testsupport::samePixels(sortie.images["bw.jpg"], image));
    EXPECT_EQ(sortie.textes["results.csv"], nouveauTableau);

    sortie.clear();
    EXPECT_TRUE(sortie.lignes.empty() && sortie.ecritures.empty() && sortie.images.empty());
    sortie.textesRefuses = {"results.csv"};
    EXPECT_EQ(failedWrite([&] { sortie.writeText("results.csv", nouveauTableau); }, "results.csv"), ENOSPC);
    sortie.imagesRefusees = {"bw.jpg"};
    EXPECT_EQ(failedWrite([&] { sortie.writePicture("bw.jpg", image); }, "bw.jpg"), ENOSPC);
    sortie.writePicture("gray.bmp", image);  // only the names refused fail
    EXPECT_TRUE(sortie.textes.empty());
    EXPECT_EQ(sortie.ecritures, std::vector<std::string>{"gray.bmp"});
    // Like the library's writer, it takes no empty picture.
    EXPECT_THROW(sortie.writePicture("vide.jpg", cv::Mat()), cv::Exception);
}

TEST(DescribeSystemError, OwnWordsForTheUsualReasons) {
    const std::pair<int, const char*> cas[] = {
        {ENOSPC, "plus de place sur le disque"},
        {EDQUOT, "quota de disque dépassé"},
        {EFBIG, "fichier trop grand pour le système"},
        {EACCES, "permission refusée"},
        {EROFS, "système de fichiers en lecture seule"},
        {EISDIR, "un dossier porte ce nom"},
        {ENOENT, "dossier introuvable"},
        {0, "l'encodage a échoué"},
        {EXDEV, "déplacement impossible d'un système de fichiers à un autre"},
        {EEXIST, "un autre fichier a pris ce nom pendant l'écriture"},
        {EPROTO, "erreur système n° 71"},  // any other: its number
    };
    for (const auto& [erreur, texte] : cas) EXPECT_EQ(describeSystemError(erreur), texte) << erreur;
}

TEST(SortieConsole, PicturesAreEncodedAsTheLibraryWritesThem) {
    DossierTemporaire dossier;
    SortieConsole sortie;
    cv::Mat image(60, 80, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    for (const char* nom : {"dessin.jpg", "gris.bmp"}) {
        const std::string chemin = (dossier / nom).string();
        const cv::Mat ecrite = std::string(nom).find(".bmp") != std::string::npos
                                   ? cv::Mat(image.size(), CV_8UC1, cv::Scalar(77))
                                   : image;
        sortie.writePicture(chemin, ecrite);
        std::vector<uchar> attendu;
        cv::imencode(fs::path(nom).extension().string(), ecrite, attendu);
        EXPECT_EQ(testsupport::readFile(chemin), std::string(attendu.begin(), attendu.end())) << nom;
    }
}

TEST(SortieConsole, TextReplacesAnEarlierFileWhole) {
    DossierTemporaire dossier;
    const fs::path chemin = dossier / "results.csv";
    writeFile(chemin, std::string(5000, 'x'));  // longer than the new table: truncation must show
    SortieConsole sortie;
    sortie.writeText(chemin.string(), nouveauTableau);
    EXPECT_EQ(testsupport::readFile(chemin), nouveauTableau);
    sortie.writeText(chemin.string(), "");
    EXPECT_EQ(testsupport::readFile(chemin), "");
    EXPECT_EQ(testsupport::listFiles(dossier.path()), std::vector<std::string>{"results.csv"});
}

/// Lowers this process's file-size limit for its lifetime, with SIGXFSZ
/// ignored as Zeridori ignores it: a write past the limit fails with EFBIG.
class LimiteTaille {
public:
    explicit LimiteTaille(rlim_t octets) {
        ::getrlimit(RLIMIT_FSIZE, &avant_);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = avant_;
        r.rlim_cur = octets;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~LimiteTaille() {
        ::setrlimit(RLIMIT_FSIZE, &avant_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit avant_{};
    void (*signal_)(int) = SIG_DFL;
};

TEST(SortieConsole, FailedWritesLeaveNothingHalfWrittenAndSayWhy) {
    enum class Obstacle { dossier, limiteTaille };
    struct Cas {
        const char* nom;
        bool ancien;           ///< an earlier file is there
        Obstacle obstacle;
        const char* ouObstacle;  ///< after the file's name
        int erreur;
    };
    const Cas cas[] = {
        // No file of that name can be made, even as root.
        {"folder in the file's place", false, Obstacle::dossier, "", EISDIR},
        {"folder in the temporary file's place", true, Obstacle::dossier, ".tmp", EISDIR},
        // A write past the file-size limit fails as on a full disk.
        {"file-size limit", true, Obstacle::limiteTaille, "", EFBIG},
        {"file-size limit, no earlier file", false, Obstacle::limiteTaille, "", EFBIG},
    };
    cv::Mat image(300, 400, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));  // no encoding brings it under the limit
    const std::string grandTableau = nouveauTableau + std::string(20000, 'x');
    for (const std::string fichier : {"results.csv", "gray.bmp", "drawing4.jpg"}) {
        const bool texte = fichier == "results.csv";
        const std::string ancien = texte ? ancienTableau : "ancienne image";
        for (const Cas& c : cas) {
            DossierTemporaire dossier;
            const fs::path chemin = dossier / fichier;
            const fs::path obstacle = dossier / (fichier + c.ouObstacle);
            if (c.ancien) writeFile(chemin, ancien);
            if (c.obstacle == Obstacle::dossier) fs::create_directory(obstacle);
            SortieConsole sortie(dossier.path().string());
            int erreur = 0;
            {
                std::optional<LimiteTaille> limite;
                if (c.obstacle == Obstacle::limiteTaille) limite.emplace(4096);
                erreur = failedWrite(
                    [&] { texte ? sortie.writeText(fichier, grandTableau) : sortie.writePicture(fichier, image); },
                    fichier);
            }
            EXPECT_EQ(erreur, c.erreur) << fichier << ", " << c.nom;
            // The earlier file whole, and no other file.
            if (c.ancien) {
                EXPECT_EQ(testsupport::readFile(chemin), ancien) << fichier << ", " << c.nom;
            }
            EXPECT_EQ(testsupport::listFiles(dossier.path()),
                      c.ancien ? std::vector<std::string>{fichier} : std::vector<std::string>{})
                << fichier << ", " << c.nom;
            // A folder in the way is not ours: left alone, still empty.
            if (c.obstacle == Obstacle::dossier) {
                EXPECT_TRUE(fs::is_empty(obstacle)) << fichier << ", " << c.nom;
            }
        }
    }
}

// Whatever holds the temporary file's name (a link planted to make the run
// write elsewhere, the leftover of a killed run, a FIFO) is replaced, never
// followed or opened: the file is written, what the link pointed to is left
// as it was, and no temporary file stays.
TEST(SortieConsole, TemporaryFilesAreCreatedAnewNeverThroughALink) {
    enum class Occupant { lienVersVictime, lienPendant, lienVersDevFull, resteDUnRun, fifo, lienVersDossier };
    const std::pair<Occupant, const char*> cas[] = {
        {Occupant::lienVersVictime, "link to a file of the user"},
        {Occupant::lienPendant, "dangling link"},
        {Occupant::lienVersDevFull, "link to /dev/full"},
        {Occupant::resteDUnRun, "leftover of a killed run"},
        {Occupant::fifo, "FIFO"},
        {Occupant::lienVersDossier, "link to a folder"},
    };
    const std::string victime = "ne pas toucher\n";
    for (const std::string fichier : {"results.csv", "gray.bmp"}) {
        for (const auto& [occupant, nom] : cas) {
            DossierTemporaire dehors, dossier;
            const fs::path cible = dehors / "victime";
            writeFile(cible, victime);
            const fs::path temporaire = dossier / (fichier + ".tmp");
            switch (occupant) {
            case Occupant::lienVersVictime: fs::create_symlink(cible, temporaire); break;
            case Occupant::lienPendant: fs::create_symlink(dehors / "absent", temporaire); break;
            case Occupant::lienVersDevFull: fs::create_symlink("/dev/full", temporaire); break;
            case Occupant::resteDUnRun: writeFile(temporaire, std::string(100000, 'r')); break;
            case Occupant::fifo: ASSERT_EQ(::mkfifo(temporaire.c_str(), 0600), 0); break;
            case Occupant::lienVersDossier: fs::create_directory_symlink(dehors.path(), temporaire); break;
            }
            SortieConsole sortie(dossier.path().string());
            if (fichier == "results.csv")
                sortie.writeText(fichier, nouveauTableau);
            else
                sortie.writePicture(fichier, cv::Mat(20, 30, CV_8UC1, cv::Scalar(7)));
            EXPECT_EQ(testsupport::listFiles(dossier.path()), std::vector<std::string>{fichier}) << fichier << ", " << nom;
            EXPECT_FALSE(fs::is_symlink(temporaire)) << fichier << ", " << nom;
            EXPECT_EQ(testsupport::readFile(cible), victime) << fichier << ", " << nom;
            EXPECT_EQ(testsupport::listFiles(dehors.path()), std::vector<std::string>{"victime"}) << nom;
            if (fichier == "results.csv") {
                EXPECT_EQ(testsupport::readFile(dossier / fichier), nouveauTableau) << nom;
            }
        }
    }
}

// Created as any file the user makes: 0666 less the umask.
TEST(SortieConsole, WrittenFilesTakeTheUmask) {
    for (const mode_t masque : {mode_t(022), mode_t(002), mode_t(077)}) {
        DossierTemporaire dossier;
        const mode_t avant = ::umask(masque);
        SortieConsole(dossier.path().string()).writeText("results.csv", nouveauTableau);
        ::umask(avant);
        struct stat etat {};
        ASSERT_EQ(::stat((dossier / "results.csv").c_str(), &etat), 0);
        EXPECT_EQ(etat.st_mode & 0777, 0666 & ~masque) << std::oct << masque;
    }
}

TEST(SortieConsole, OneRunAtATimeHoldsTheFolder) {
    DossierTemporaire dossier;
    {
        SortieConsole premiere(dossier.path().string());
        ASSERT_TRUE(premiere.takeFolder());
        EXPECT_TRUE(premiere.takeFolder());  // taking it again is no conflict
        SortieConsole seconde(dossier.path().string());
        EXPECT_FALSE(seconde.takeFolder());
        // Any other opening of the folder meets it, as another process does.
        const int d = ::open(dossier.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(d, 0);
        EXPECT_NE(::flock(d, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        ::close(d);
    }
    // Released with the sink, and no file left behind.
    SortieConsole apres(dossier.path().string());
    EXPECT_TRUE(apres.takeFolder());
    EXPECT_TRUE(fs::is_empty(dossier.path()));
    // A folder that cannot be opened is no reason to stop: its writes will tell.
    SortieConsole absente((dossier / "absent").string());
    EXPECT_TRUE(absente.takeFolder());
}
