#include "process.h"

#include <QEventLoop>
#include <QProcess>

namespace platform {

bool startAndWait(const std::string& programme, const std::string& dossierTravail,
                  const std::function<void(const std::string&)>& surSortie,
                  const std::function<void()>& surDemarrage) {
    QProcess processus;
    processus.setProgram(QString::fromStdString(programme));
    processus.setWorkingDirectory(QString::fromStdString(dossierTravail));
    processus.setStandardInputFile(QProcess::nullDevice());
    processus.setProcessChannelMode(surSortie ? QProcess::MergedChannels : QProcess::ForwardedChannels);

    auto transmettre = [&] {
        const QByteArray morceau = processus.readAllStandardOutput();
        if (!morceau.isEmpty()) surSortie(morceau.toStdString());
    };
    QEventLoop boucle;
    bool fini = false;
    if (surSortie) {
        QObject::connect(&processus, &QProcess::readyReadStandardOutput, &boucle, transmettre);
        QObject::connect(&processus, &QProcess::finished, &boucle, [&] {
            fini = true;
            boucle.quit();
        });
    }

    processus.start();
    if (!processus.waitForStarted(-1)) return false;
    if (surDemarrage) surDemarrage();

    if (!surSortie) {
        processus.waitForFinished(-1);
        return true;
    }
    // The end is only noticed while events are processed, so it cannot slip in before exec().
    if (!fini) boucle.exec();
    transmettre();
    return true;
}

}  // namespace platform
