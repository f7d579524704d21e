#include "application.h"

#include <QFont>
#include <QImageReader>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

namespace toolkit {

TApplication::TApplication(int& argc, char** argv) : application_(argc, argv) {}

void TApplication::Initialize() {
    auto* traduction = new QTranslator(&application_);
    if (traduction->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(traduction);
    // A 1200-dpi scan of a whole page is larger than Qt's default reading cap.
    QImageReader::setAllocationLimit(0);
    // Where the designer's narrow font is missing, a narrow one of the same
    // family look, so that the captions still fit their buttons.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans")});
}

int TApplication::Run() {
    if (formes_.empty()) return 0;
    // Designed for a large screen: on a smaller one (a 1366 x 768 laptop) the
    // main window takes what the screen offers, its frame and title bar included.
    TForm* principale = formes_.front().get();
    if (QScreen* ecran = principale->screen()) {
        const QSize place = ecran->availableGeometry().size() - QSize(16, 40);
        principale->resize(principale->size().boundedTo(place));
    }
    principale->show();
    return QApplication::exec();
}

}  // namespace toolkit
