// File services and starting a program in a folder.

#include "platform/files.h"
#include "platform/process.h"
#include "test_files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeScript(const fs::path& fichier, const std::string& corps) {
    writeFile(fichier, "#!/bin/sh\n" + corps);
    fs::permissions(fichier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dossier_;
    fs::path dir() const { return dossier_.path().toStdString(); }

private slots:
    void copyReplacesAnExistingTarget() {
        writeFile(dir() / "a", "nouveau");
        writeFile(dir() / "b", "ancien contenu plus long");
        QVERIFY(platform::copyFile(dir() / "a", dir() / "b"));
        QCOMPARE(readFile(dir() / "b"), std::string("nouveau"));
        QVERIFY(platform::copyFile(dir() / "a", dir() / "c"));
        QCOMPARE(readFile(dir() / "c"), std::string("nouveau"));
    }

    void failedCopiesLeaveTheTargetAlone() {
        writeFile(dir() / "cible", "garde");
        QVERIFY(!platform::copyFile(dir() / "absent", dir() / "cible"));
        QCOMPARE(readFile(dir() / "cible"), std::string("garde"));
        // Copying a file onto itself must not truncate it.
        QVERIFY(!platform::copyFile(dir() / "cible", dir() / "cible"));
        QCOMPARE(readFile(dir() / "cible"), std::string("garde"));
        fs::create_directory(dir() / "dossier");
        QVERIFY(!platform::copyFile(dir() / "cible", dir() / "dossier"));
        QVERIFY(fs::is_directory(dir() / "dossier"));
        QVERIFY(!platform::copyFile(dir() / "cible", dir() / "nulle-part" / "x"));
    }

    void deleteRemovesFilesOnly() {
        writeFile(dir() / "f", "x");
        QVERIFY(platform::deleteFile(dir() / "f"));
        QVERIFY(!fs::exists(dir() / "f"));
        QVERIFY(!platform::deleteFile(dir() / "f"));
        fs::create_directory(dir() / "vide");
        QVERIFY(!platform::deleteFile(dir() / "vide"));
        QVERIFY(fs::is_directory(dir() / "vide"));
    }

    void sameFileFollowsLinks() {
        writeFile(dir() / "s1", "x");
        writeFile(dir() / "s2", "x");
        fs::create_symlink(dir() / "s1", dir() / "lien");
        QVERIFY(platform::sameFile(dir() / "s1", dir() / "lien"));
        QVERIFY(platform::sameFile(dir() / "s1", (dir() / "." / "s1").string()));
        QVERIFY(!platform::sameFile(dir() / "s1", dir() / "s2"));
        QVERIFY(!platform::sameFile(dir() / "s1", dir() / "absent"));
    }

    void folderOfDropsTheLastComponent() {
        QCOMPARE(platform::folderOf("/opt/crenalyse/bin/Serrago"), std::string("/opt/crenalyse/bin"));
        QCOMPARE(platform::folderOf("Serrago"), std::string(""));
    }

    void programRunsInItsFolderWithoutArguments() {
        fs::create_directory(dir() / "travail");
        writeScript(dir() / "prog", "pwd > trace.txt\necho $# >> trace.txt\n");
        int demarrages = 0;
        std::string sortie;
        QVERIFY(platform::startAndWait(
            dir() / "prog", dir() / "travail", [&](const std::string& s) { sortie += s; },
            [&] { ++demarrages; }));
        QCOMPARE(demarrages, 1);
        const std::string attendu = fs::canonical(dir() / "travail").string() + "\n0\n";
        QCOMPARE(readFile(dir() / "travail" / "trace.txt"), attendu);
    }

    void outputArrivesWhileTheProgramRuns() {
        // The program waits for a file that only the output callback creates:
        // it can end only if its first line was handed over before its end.
        writeScript(dir() / "bavard",
                    "echo 'première ligne'\n"
                    "i=0; while [ ! -e suite ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "echo 'erreur' >&2\n"
                    "[ -e suite ] && echo 'seconde ligne'\n");
        std::vector<std::string> morceaux;
        std::string sortie;
        QVERIFY(platform::startAndWait(dir() / "bavard", dir(), [&](const std::string& s) {
            if (sortie.find("première ligne\n") == std::string::npos) morceaux.push_back(s);
            sortie += s;
            if (sortie.find("première ligne\n") != std::string::npos) writeFile(dir() / "suite", "");
        }));
        QCOMPARE(sortie, std::string("première ligne\nerreur\nseconde ligne\n"));
        QVERIFY(!morceaux.empty());
    }

    void blockingWaitReturnsAfterTheEnd() {
        writeScript(dir() / "lent", "sleep 0.3\necho fin > fini.txt\n");
        QVERIFY(platform::startAndWait(dir() / "lent", dir()));
        QCOMPARE(readFile(dir() / "fini.txt"), std::string("fin\n"));
    }

    void programThatCannotStartGivesFalse() {
        int demarrages = 0;
        int sorties = 0;
        auto surSortie = [&](const std::string&) { ++sorties; };
        auto surDemarrage = [&] { ++demarrages; };
        QVERIFY(!platform::startAndWait(dir() / "absent", dir(), surSortie, surDemarrage));
        writeFile(dir() / "pas-executable", "#!/bin/sh\necho x\n");
        QVERIFY(!platform::startAndWait(dir() / "pas-executable", dir(), surSortie, surDemarrage));
        writeScript(dir() / "ok", "echo x\n");
        QVERIFY(!platform::startAndWait(dir() / "ok", dir() / "dossier-absent", surSortie, surDemarrage));
        QVERIFY(!platform::startAndWait(dir() / "absent", dir()));
        QCOMPARE(demarrages, 0);
        QCOMPARE(sorties, 0);
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "platform_test.moc"
