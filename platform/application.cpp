#include "platform/application.h"

#include "platform/messagebox.h"

#include <QLibraryInfo>
#include <QTranslator>

StationApplication::StationApplication(int& argc, char** argv) : QApplication(argc, argv) {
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
