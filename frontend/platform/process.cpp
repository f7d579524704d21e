#include "process.h"

#include <QEventLoop>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

namespace platform {

namespace {

void prepare(QProcess& processus, const std::string& programme, const std::string& dossierTravail,
             const std::vector<std::string>& arguments) {
    processus.setProgram(QString::fromStdString(programme));
    QStringList liste;
    for (const std::string& a : arguments) liste << QString::fromStdString(a);
    processus.setArguments(liste);
    processus.setWorkingDirectory(QString::fromStdString(dossierTravail));
    processus.setStandardInputFile(QProcess::nullDevice());
}

}  // namespace

bool startAndWait(const std::string& programme, const std::string& dossierTravail,
                  const std::vector<std::string>& arguments) {
    QProcess processus;
    prepare(processus, programme, dossierTravail, arguments);
    processus.setProcessChannelMode(QProcess::ForwardedChannels);
    processus.start();
    if (!processus.waitForStarted(-1)) return false;
    processus.waitForFinished(-1);
    return true;
}

FinProgramme runAndWatch(const std::string& programme, const std::string& dossierTravail,
                         const SuiviProgramme& suivi, const std::vector<std::string>& arguments) {
    QProcess processus;
    prepare(processus, programme, dossierTravail, arguments);
    processus.setProcessChannelMode(QProcess::SeparateChannels);

    // Each stream is read when it has something, so that lines written on
    // both keep their order as far as the two pipes let it be seen.
    auto transmettreSortie = [&] {
        const QByteArray sortie = processus.readAllStandardOutput();
        if (!sortie.isEmpty() && suivi.surSortie) suivi.surSortie(sortie.toStdString());
    };
    auto transmettreErreurs = [&] {
        const QByteArray erreurs = processus.readAllStandardError();
        if (!erreurs.isEmpty() && suivi.surErreurs) suivi.surErreurs(erreurs.toStdString());
    };
    QEventLoop boucle;
    bool fini = false;
    QObject::connect(&processus, &QProcess::readyReadStandardOutput, &boucle, transmettreSortie);
    QObject::connect(&processus, &QProcess::readyReadStandardError, &boucle, transmettreErreurs);
    QObject::connect(&processus, &QProcess::finished, &boucle, [&] {
        fini = true;
        boucle.quit();
    });

    FinProgramme fin;
    processus.start();
    if (!processus.waitForStarted(-1)) {
        fin.erreur = processus.errorString().toStdString();
        return fin;
    }
    fin.demarre = true;
    if (suivi.surDemarrage) suivi.surDemarrage(processus.processId());

    // The end is only noticed while events are processed, so it cannot slip in before exec().
    if (!fini) boucle.exec();
    transmettreSortie();
    transmettreErreurs();
    fin.signale = processus.exitStatus() == QProcess::CrashExit;
    fin.statut = processus.exitCode();
    return fin;
}

bool stopProgram(long long pid) {
    if (pid <= 0) return false;  // 0 and -1 would reach whole process groups
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace platform
