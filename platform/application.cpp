#include "platform/application.h"

#include "platform/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The window is laid out for the Liberation fonts. Where the system has none of them (Windows), the
// installer puts them in fonts/ beside the program, and they serve this program alone, unregistered with
// the system; a Linux system has them installed and no such folder.
void LoadFontsBesideProgram() {
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
}

} // namespace

StationApplication::StationApplication(int& argc, char** argv) : QApplication(argc, argv) {
    LoadFontsBesideProgram();
    // The window speaks Russian whatever the system's language, and so do Qt's own texts: the standard
    // buttons and the file and colour dialogs. Without the translation file they stay English.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
}

bool StationApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowUnknownException();
    }
    return false;
}

void ShowException(const std::exception& e) {
    ShowMessage(QString::fromUtf8(e.what()));
}

void ShowUnknownException() {
    ShowMessage(QString());
}
