// The operator's side of the results file: the file chosen in a dialog, and the question before a start
// that would replace readings.
#include "link/devicestate.h"
#include "platform/cp1251.h"
#include "platform/dialogs.h"
#include "platform/linelistview.h"
#include "platform/messagebox.h"
#include "platform/reentryguard.h"
#include "results/resultsfile.h"

#include <QFileInfo>

#include <optional>

void ResultsFile::Choose(QWidget* dialogParent, LineListView* list) {
    const ReentryGuard choosing(choosing_);
    if (!choosing.Entered()) return;

    SaveDialogSpec request;
    request.Title = QStringLiteral("Выбор файла для сохранения результатов");
    request.Filter = QStringLiteral("Текстовые (*.txt)|*.txt");
    request.DefaultExt = QStringLiteral("txt");
    request.Kind = QStringLiteral("results");
    std::optional<QString> chosen;
    const bool duringTest = DevState.Telemetry.TestRunning || DevState.Telemetry.DevMode == 5;
    bool keep = false;
    // A refusal is shown before the dialog opens again.
    const auto refuse = [this](const QString& text) { Tell({text, QString(), true}); };
    for (;;) {
        chosen = RunSaveDialog(dialogParent, request);
        if (!chosen) break;
        // The name goes to the settings file in code page 1251; a character it cannot hold would come
        // back as a different, wrong path at the next start.
        if (!Cp1251CanEncode(*chosen)) {
            refuse(ResultsPathUnencodableMessage);
            return;
        }
        if (IsStationOwnFile(*chosen)) {
            refuse(OwnFileRefusedMessage(*chosen));
            continue;
        }
        // A file another station writes is not taken: back to the choice.
        if (Lock(*chosen) == FileLock::Result::HeldByAnother) {
            refuse(ResultsFileBusyMessage(*chosen));
            continue;
        }
        // A file that holds readings is emptied only when the operator says so; a no goes back to the
        // choice. During a test nothing is emptied: the readings that wait go on after those in the file
        // (the test's own file chosen again after a restart, typically).
        const qsizetype readings = CountReadingsInFile(*chosen);
        if (readings == 0) break;
        if (duringTest ? AskQuestion(ContinueResultsQuestion(*chosen, readings))
                       : AskQuestion(ReplaceResultsQuestion(*chosen, readings))) {
            keep = duringTest;
            break;
        }
    }
    DevState.Files.SelfRezFileName = chosen.value_or(QString());
    KeepLock();
    if (DevState.Files.SelfRezFileName.isEmpty()) return;
    if (keep) {
        Load(list);
        return;
    }
    ResetResultsList(list);
    // Armed before the save: a failure box runs an event loop in which telemetry keeps arriving, and
    // an idle instrument would otherwise drop the name just chosen.
    DevState.Files.FileArmed = true;
    Save(list);
}

bool ConfirmTestStart(const LineListView* list) {
    if (DevState.Files.SelfRezFileName.isEmpty()) return true;
    const qsizetype readings = CountReadings(list->Store());
    return readings == 0 || AskQuestion(StartOverResultsQuestion(readings));
}

QString ReplaceResultsQuestion(const QString& path, qsizetype readings) {
    return QStringLiteral("  Файл «%1» уже содержит показания (%2). Заменить его содержимое новыми "
                          "результатами?")
        .arg(QFileInfo(path).fileName())
        .arg(readings);
}

QString ContinueResultsQuestion(const QString& path, qsizetype readings) {
    return QStringLiteral("  Файл «%1» уже содержит показания (%2). Дописать к ним показания идущего "
                          "испытания?")
        .arg(QFileInfo(path).fileName())
        .arg(readings);
}

QString StartOverResultsQuestion(qsizetype readings) {
    return QStringLiteral("  В файле результатов уже есть показания (%1). Новое испытание заменит их. "
                          "Начать испытание?")
        .arg(readings);
}
