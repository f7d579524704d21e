// File services and starting a program in a folder.

#include "platform/files.h"
#include "platform/process.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shebang line lets the kernel execute the file directly, and the mode is replaced by 0750
// because a freshly written file has no execute bit. Tests that start a program depend on both.
void writeScript(const fs::path& fichier, const std::string& corps) {
    writeFile(fichier, "#!/bin/sh\n" + corps);
    fs::permissions(fichier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

}  // namespace

// Qt Test calls the private slots in declaration order on one object, so they all share one folder
// and files left by a slot are still there for the next. Names such as "absent" and "nulle-part"
// must therefore never be created by any slot, while "f" and "un-dossier" are reused.
class PlatformTest : public QObject {
    Q_OBJECT

private:
    // Deleted with its contents when the test object is destroyed, so slots do no cleanup of their
    // own.
    QTemporaryDir dossier_;
    fs::path dir() const { return dossier_.path().toStdString(); }

private slots:
    void copyReplacesAnExistingTarget() {
        writeFile(dir() / "a", "nouveau");
        // The old content is 24 bytes and the new one 7: a copy that overwrote without truncating
        // would leave a tail and fail the comparison.
        writeFile(dir() / "b", "ancien contenu plus long");
        QVERIFY(platform::copyFile(dir() / "a", dir() / "b"));
        QCOMPARE(readFile(dir() / "b"), std::string("nouveau"));
        QVERIFY(platform::copyFile(dir() / "a", dir() / "c"));
        QCOMPARE(readFile(dir() / "c"), std::string("nouveau"));
    }

    void failedCopiesLeaveTheTargetAlone() {
        writeFile(dir() / "cible", "garde");
        // A missing source has to be noticed before the target is opened for writing, or "garde"
        // would already be lost.
        QVERIFY(!platform::copyFile(dir() / "absent", dir() / "cible"));
        QCOMPARE(readFile(dir() / "cible"), std::string("garde"));
        // Copying a file onto itself must not truncate it.
        QVERIFY(!platform::copyFile(dir() / "cible", dir() / "cible"));
        QCOMPARE(readFile(dir() / "cible"), std::string("garde"));
        fs::create_directory(dir() / "dossier");
        QVERIFY(!platform::copyFile(dir() / "cible", dir() / "dossier"));
        QVERIFY(fs::is_directory(dir() / "dossier"));
        // The parent folder is missing, and a copy is expected to fail rather than create it.
        QVERIFY(!platform::copyFile(dir() / "cible", dir() / "nulle-part" / "x"));
    }

    void failedCopyTellsWhy() {
        writeFile(dir() / "source", "x");
        // The second target is in procfs, which refuses new files even to root, so the case also
        // holds when the tests run with full privileges.
        const std::vector<fs::path> cibles = {dir() / "nulle-part" / "x", "/proc/crenalyse-essai.jpg"};
        for (const fs::path& cible : cibles) {
            std::string raison;
            QVERIFY2(!platform::copyFile(dir() / "source", cible, &raison), cible.c_str());
            QVERIFY2(!raison.empty(), cible.c_str());
        }
        // The preset text acts as a marker: a successful copy must not touch the reason, not even
        // to clear it.
        std::string raison = "inchangée";
        QVERIFY(platform::copyFile(dir() / "source", dir() / "copie", &raison));
        QCOMPARE(raison, std::string("inchangée"));
    }

    void failedWritesTellWhyInFrench() {
        // Passing errno values straight in covers a full disk or an exceeded quota without having
        // to provoke one.
        const std::vector<std::pair<int, std::string>> raisons = {
            {EROFS, "système de fichiers en lecture seule"}, {EACCES, "permission refusée"},
            {ENOENT, "fichier ou dossier introuvable"},     {ENOSPC, "plus de place sur le disque"},
            {EISDIR, "c'est un dossier"},                   {EDQUOT, "quota de disque dépassé"}};
        for (const auto& [numero, texte] : raisons) QCOMPARE(platform::describeSystemError(numero), texte);

        // create_directory returns false without throwing when the folder already exists, so
        // another slot can create the same name again.
        fs::create_directory(dir() / "un-dossier");
        const std::vector<std::pair<fs::path, std::string>> cas = {
            {dir() / "nulle-part" / "x.json", "fichier ou dossier introuvable"},
            {dir() / "un-dossier", "c'est un dossier"}};
        for (const auto& [cible, texte] : cas) {
            std::string raison;
            QVERIFY2(!platform::writeFile(cible, "{}", &raison), cible.c_str());
            QCOMPARE(raison, texte);
        }
        QVERIFY(platform::writeFile(dir() / "ecrit.json", "{}"));
        QCOMPARE(readFile(dir() / "ecrit.json"), std::string("{}"));
        QVERIFY(platform::isWritableFolder(dir()));
        // An existing, writable regular file still has to be refused, so testing write permission
        // alone is not enough.
        QVERIFY(!platform::isWritableFolder(dir() / "ecrit.json"));
        QVERIFY(!platform::isWritableFolder(dir() / "nulle-part"));
    }

    void stampTellsOneWriteFromAnother() {
        // The result is empty for a missing path and also for a folder; only then may the later
        // checks dereference it.
        QVERIFY(!platform::stampOf(dir() / "absent"));
        fs::create_directory(dir() / "un-dossier");
        QVERIFY(!platform::stampOf(dir() / "un-dossier"));

        writeFile(dir() / "f", "premier");
        const auto premier = platform::stampOf(dir() / "f");
        QVERIFY(premier);
        QCOMPARE(premier->taille, 7LL);
        QCOMPARE(*platform::stampOf(dir() / "f"), *premier);
        // Rewritten in place with another length, or replaced by another file.
        writeFile(dir() / "f", "second texte");
        const auto second = platform::stampOf(dir() / "f");
        // The length goes from 7 to 12 bytes, so the stamps differ even if both writes fall within
        // one tick of the file clock.
        QVERIFY(second && *second != *premier);
        // Same 12 bytes as "f", so size cannot tell them apart. Both files exist at once and thus
        // have different inodes, and the rename carries that of "g" over to "f".
        writeFile(dir() / "g", "second texte");
        fs::rename(dir() / "g", dir() / "f");
        QVERIFY(*platform::stampOf(dir() / "f") != *second);
    }

    void deleteRemovesFilesOnly() {
        writeFile(dir() / "f", "x");
        QVERIFY(platform::deleteFile(dir() / "f"));
        QVERIFY(!fs::exists(dir() / "f"));
        QVERIFY(!platform::deleteFile(dir() / "f"));
        fs::create_directory(dir() / "vide");
        // The folder is empty on purpose: std::filesystem::remove would delete it, so deleteFile
        // has to check the type first.
        QVERIFY(!platform::deleteFile(dir() / "vide"));
        QVERIFY(fs::is_directory(dir() / "vide"));
    }

    void sameFileFollowsLinks() {
        writeFile(dir() / "s1", "x");
        // Equal content in a second file shows that identity is compared, not bytes.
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
        // The relative redirection puts trace.txt in the working folder, so finding it there
        // already proves where the program ran; $# adds the argument count.
        writeScript(dir() / "prog", "pwd > trace.txt\necho $# >> trace.txt\n");
        std::vector<long long> pids;
        // The braces fill the callbacks in order: start, output, errors. The last two stay empty,
        // so runAndWatch must cope with callbacks that are not set.
        const platform::FinProgramme fin =
            platform::runAndWatch(dir() / "prog", dir() / "travail", {[&](long long pid) { pids.push_back(pid); }, {}, {}});
        QVERIFY(fin.demarre);
        QCOMPARE(pids.size(), size_t(1));
        QVERIFY(pids[0] > 0);
        // The path is resolved because the shell may print the physical folder when the temporary
        // path goes through a symbolic link.
        const std::string attendu = fs::canonical(dir() / "travail").string() + "\n0\n";
        QCOMPARE(readFile(dir() / "travail" / "trace.txt"), attendu);
    }

    void outputArrivesWhileTheProgramRuns() {
        // The program waits for a file that only the output callback creates:
        // it can end only if its first line was handed over before its end.
        writeScript(dir() / "bavard",
                    "echo 'première ligne'\n"
                    "i=0; while [ ! -e suite ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                    "echo 'segmentation 1/8' >&2\n"
                    "[ -e suite ] && echo 'seconde ligne'\n");
        std::string sortie;
        std::string erreurs;
        platform::SuiviProgramme suivi;
        suivi.surSortie = [&](const std::string& s) {
            // Output may arrive in pieces that split a line, so the search runs on the accumulated
            // text rather than on the latest piece.
            sortie += s;
            if (sortie.find("première ligne\n") != std::string::npos) writeFile(dir() / "suite", "");
        };
        suivi.surErreurs = [&](const std::string& s) { erreurs += s; };
        // If the first line were held back until the end, the script would give up after 600 waits
        // of 0.05 s, about 30 s, and skip its second line: the test then fails instead of hanging.
        QVERIFY(platform::runAndWatch(dir() / "bavard", dir(), suivi).demarre);
        // The two streams stay apart.
        QCOMPARE(sortie, std::string("première ligne\nseconde ligne\n"));
        QCOMPARE(erreurs, std::string("segmentation 1/8\n"));
    }

    // Qt Test runs this first, then calls the slot of the same name once per row. "statut" holds
    // the exit code when "signale" is false and the signal number when it is true.
    void endTellsTheStatusOrTheSignal_data() {
        QTest::addColumn<QString>("corps");
        QTest::addColumn<bool>("signale");
        QTest::addColumn<int>("statut");
        QTest::newRow("complete") << "exit 0" << false << 0;
        QTest::newRow("no margin") << "exit 1" << false << 1;
        // An exit status keeps only its low 8 bits, so a program returning -1 is seen as 255.
        QTest::newRow("unreadable picture, -1") << "exit 255" << false << 255;
        // $$ is the shell's own id, so the watched process itself dies from the signal, not a
        // child of it.
        QTest::newRow("crash") << "kill -SEGV $$" << true << int(SIGSEGV);
    }
    void endTellsTheStatusOrTheSignal() {
        QFETCH(QString, corps);
        QFETCH(bool, signale);
        QFETCH(int, statut);
        // The line printed before the end must be delivered in every row, including the one that
        // crashes.
        writeScript(dir() / "fin", "echo avant\n" + corps.toStdString() + "\n");
        std::string sortie;
        const platform::FinProgramme fin =
            platform::runAndWatch(dir() / "fin", dir(), {{}, [&](const std::string& s) { sortie += s; }, {}});
        QVERIFY(fin.demarre);
        QCOMPARE(fin.signale, signale);
        QCOMPARE(fin.statut, statut);
        QCOMPARE(sortie, std::string("avant\n"));
    }

    void stopEndsTheProgramByItsId() {
        // A program that would run for a minute, stopped once it has spoken.
        writeScript(dir() / "long", "echo pret\nexec sleep 60\n");
        long long pid = 0;
        bool arrete = false;
        platform::SuiviProgramme suivi;
        // The start callback must run before any output callback, since the latter needs the id
        // stored here; with pid still 0 the stop would be refused.
        suivi.surDemarrage = [&](long long p) { pid = p; };
        suivi.surSortie = [&](const std::string&) { arrete = platform::stopProgram(pid); };
        QElapsedTimer chrono;
        chrono.start();
        // The script uses exec, so sleep takes over the shell's id and the kill reaches it. A
        // separate child would survive and could keep the output pipe open.
        const platform::FinProgramme fin = platform::runAndWatch(dir() / "long", dir(), suivi);
        QVERIFY(arrete);
        QVERIFY(fin.signale);
        QCOMPARE(fin.statut, int(SIGKILL));
        // Half of the 60 s sleep: a run that simply waited for the natural end cannot pass.
        QVERIFY(chrono.elapsed() < 30000);
        // No process left to stop, and never a whole process group.
        QVERIFY(!platform::stopProgram(pid));
        // For kill(), 0 addresses the caller's own process group and -1 every process it may
        // signal, so these values must be rejected before the system call.
        QVERIFY(!platform::stopProgram(0));
        QVERIFY(!platform::stopProgram(-1));
    }

    void blockingWaitReturnsAfterTheEnd() {
        // The delay makes an early return visible: fini.txt would not exist yet when it is read.
        writeScript(dir() / "lent", "sleep 0.3\necho fin > fini.txt\n");
        QVERIFY(platform::startAndWait(dir() / "lent", dir()));
        QCOMPARE(readFile(dir() / "fini.txt"), std::string("fin\n"));
    }

    void programThatCannotStartGivesFalse() {
        // One counter serves the three callbacks, since none of them may fire when the start
        // fails.
        int appels = 0;
        platform::SuiviProgramme suivi;
        suivi.surDemarrage = [&](long long) { ++appels; };
        suivi.surSortie = [&](const std::string&) { ++appels; };
        suivi.surErreurs = [&](const std::string&) { ++appels; };
        // Written without an execute bit, so it has a valid shebang but cannot be executed.
        writeFile(dir() / "pas-executable", "#!/bin/sh\necho x\n");
        writeScript(dir() / "ok", "echo x\n");
        const std::vector<std::pair<fs::path, fs::path>> cas = {
            {dir() / "absent", dir()},
            {dir() / "pas-executable", dir()},
            {dir() / "ok", dir() / "dossier-absent"},
        };
        // The last pair has a runnable program and only its folder is missing; that must count as
        // a failed start too, not as a run in some other folder.
        for (const auto& [programme, dossier] : cas) {
            const platform::FinProgramme fin = platform::runAndWatch(programme, dossier, suivi);
            QVERIFY(!fin.demarre);
            QVERIFY2(!fin.erreur.empty(), programme.c_str());
        }
        QVERIFY(!platform::startAndWait(dir() / "absent", dir()));
        QCOMPARE(appels, 0);
    }
};

// Provides a main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(PlatformTest)
#include "platform_test.moc"
