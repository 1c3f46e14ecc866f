#include "resultsfile.h"

#include "cp1251.h"
#include "devicestate.h"
#include "dialogs.h"
#include "linememo.h"
#include "messagebox.h"
#include "savefile.h"

#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Set while a box opened by this file is on screen: its event loop keeps delivering timer events, so
// the record path and the button can run again before the box is closed.
bool saveFailureShown = false;
bool choosingFile = false;

class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

bool IsAscii(const QString& line) {
    for (const QChar c : line)
        if (c.unicode() >= 0x80) return false;
    return true;
}

} // namespace

void AppendResultsFileBytes(QByteArray& bytes, const QStringList& lines, qsizetype from) {
    // Record lines are plain ASCII, which code page 1251 holds as it is: they are copied straight into
    // the buffer, and only the few others (the header) go through the code page.
    std::vector<std::pair<qsizetype, QByteArray>> encoded;
    qsizetype added = 0;
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (IsAscii(lines[i])) {
            added += lines[i].size() + 2;
        } else {
            encoded.emplace_back(i, EncodeCp1251(lines[i]));
            added += encoded.back().second.size() + 2;
        }
    }
    const qsizetype start = bytes.size();
    // Room ahead, so that a line added at a time does not copy the whole buffer every time.
    if (bytes.capacity() < start + added) bytes.reserve(start == 0 ? added : (start + added) * 3 / 2);
    bytes.resize(start + added);
    char* out = bytes.data() + start;
    auto next = encoded.cbegin();
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (next != encoded.cend() && next->first == i) {
            out = std::copy(next->second.cbegin(), next->second.cend(), out);
            ++next;
        } else {
            for (const QChar c : lines[i])
                *out++ = static_cast<char>(c.unicode());
        }
        *out++ = '\r';
        *out++ = '\n';
    }
}

QByteArray ResultsFileBytes(const QStringList& lines) {
    QByteArray bytes;
    AppendResultsFileBytes(bytes, lines, 0);
    return bytes;
}

QStringList ResultsFileLines(QByteArrayView bytes) {
    const QString text = DecodeCp1251(bytes);
    const QStringView view(text);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = view.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = view[i];
        if (c != u'\r' && c != u'\n') continue;
        lines.append(view.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < size && view[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < size) lines.append(view.sliced(start).toString());
    return lines;
}

bool WriteResultsFile(const QString& path, const QStringList& lines) {
    return WriteResultsBytes(path, ResultsFileBytes(lines));
}

bool WriteResultsBytes(const QString& path, const QByteArray& bytes) {
    // A file its owner made read-only is not replaced, whoever runs the station (the rename would
    // pass over the mark, and for root nothing else stops it).
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & QFileDevice::WriteOwner)) return false;
    return ReplaceFileContents(path, bytes) == SaveOutcome::Saved;
}

namespace {

// The bytes of the list as last saved: after a record only its line is encoded.
struct EncodedList {
    std::uint64_t Revision = 0;
    qsizetype Count = 0;
    QByteArray Bytes;
};
EncodedList encoded;

void EncodeList(const LineMemo* memo) {
    const QStringList& lines = memo->Lines();
    if (encoded.Revision != memo->Revision() || encoded.Count > lines.size()) {
        encoded.Bytes.clear();
        encoded.Count = 0;
    }
    AppendResultsFileBytes(encoded.Bytes, lines, encoded.Count);
    encoded.Revision = memo->Revision();
    encoded.Count = lines.size();
}

QString WaitingMessage(RecordWait reason) {
    return reason == RecordWait::NoFile ? ResultsNoFileMessage : ResultsSaveFailedMessage;
}

// A record that could not be kept: the operator hears of it once, when the cause appears or changes,
// not again for every time the instrument sends the record anew.
void RecordMustWait(RecordWait reason) {
    if (DevState.RecordWaitReason == reason) return;
    DevState.RecordWaitReason = reason;
    if (saveFailureShown) return;
    FlagGuard shown(saveFailureShown);
    ShowMessage(WaitingMessage(reason));
}

// The data lines of a results file's text: every non-empty line but a first one that is the header.
qsizetype CountReadings(const QStringList& lines) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty() && !(i == 0 && lines[i] == ResultsHeader)) ++count;
    return count;
}

} // namespace

void ResetResultsList(LineMemo* memo) {
    memo->Clear();
    memo->Add(ResultsHeader);
    // The file will hold this new list: a record equal to the old list's last line is a new one.
    DevState.LastStoredLine.clear();
}

bool SaveResultsFile(const LineMemo* memo) {
    if (DevState.SelfRezFileName.isEmpty()) return true;
    EncodeList(memo);
    if (WriteResultsBytes(DevState.SelfRezFileName, encoded.Bytes)) return true;
    if (saveFailureShown) return false;
    FlagGuard shown(saveFailureShown);
    ShowMessage(ResultsSaveFailedMessage);
    return false;
}

bool StoreRecordLine(LineMemo* memo, const QString& line) {
    const QString& name = DevState.SelfRezFileName;
    if (name.isEmpty()) {
        RecordMustWait(RecordWait::NoFile);
        return false;
    }
    // A file newly chosen is tried at once.
    static QElapsedTimer sinceFailure;
    static QString failedName;
    if (DevState.RecordWaitReason == RecordWait::SaveFailed && name == failedName && sinceFailure.isValid() &&
        sinceFailure.elapsed() < RecordRetryPauseMs)
        return false;
    // A list left empty (its file was missing at start-up) gets its header first, so the file is a
    // results file and the chart does not take the first reading for the header.
    const bool withHeader = memo->Count() == 0;
    EncodeList(memo);
    const qsizetype before = encoded.Bytes.size();
    QStringList added;
    if (withHeader) added.append(ResultsHeader);
    added.append(line);
    AppendResultsFileBytes(encoded.Bytes, added, 0);
    RemoveSaveLeftovers(name);
    if (!WriteResultsBytes(name, encoded.Bytes)) {
        // The list stays as the file is; the record stays in the instrument and comes again.
        encoded.Bytes.truncate(before);
        sinceFailure.start();
        failedName = name;
        RecordMustWait(RecordWait::SaveFailed);
        return false;
    }
    for (const QString& text : std::as_const(added))
        memo->Add(text);
    encoded.Revision = memo->Revision();
    encoded.Count = memo->Count();
    DevState.RecordWaitReason = RecordWait::None;
    return true;
}

void LoadResultsFile(LineMemo* memo) {
    const QString& name = DevState.SelfRezFileName;
    if (name.isEmpty()) return;
    RemoveSaveLeftovers(name);
    const QFileInfo info(name);
    if (!info.exists() && !info.isSymLink()) {
        // Nothing there to lose: the name stays, and the first record makes the file anew.
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    // Only a regular file: a pipe or a device named in the settings would block or never end.
    QFile file(name);
    bool loaded = info.isFile() && file.open(QIODevice::ReadOnly) && file.size() <= ResultsFileMaxBytes;
    QStringList lines;
    if (loaded) {
        const QByteArray bytes = file.read(ResultsFileMaxBytes + 1);
        loaded = file.error() == QFileDevice::NoError && bytes.size() <= ResultsFileMaxBytes;
        if (loaded) {
            lines = ResultsFileLines(bytes);
            for (const QString& line : std::as_const(lines))
                loaded = loaded && line.size() <= ResultsLineMaxChars;
        }
    }
    if (!loaded) {
        // A file that is there but not in the list is not ours to overwrite: with the name kept, the
        // next record would replace all of it by a list that never held its lines. Records wait in
        // the instrument until the operator chooses a file.
        DevState.SelfRezFileName.clear();
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    memo->SetLines(lines);
    DevState.LastStoredLine = lines.size() > 1 && CountReadings(lines) > 0 ? lines.constLast() : QString();
}

qsizetype CountReadingsInFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return CountReadings(ResultsFileLines(file.read(ResultsFileMaxBytes)));
}

void ChooseResultsFile(QWidget* dialogParent, LineMemo* memo) {
    if (choosingFile) return;
    FlagGuard choosing(choosingFile);

    SaveDialogSpec request;
    request.Title = QStringLiteral("Выбор файла для сохранения результатов");
    request.Filter = QStringLiteral("Текстовые (*.txt)|*.txt");
    request.DefaultExt = QStringLiteral("txt");
    std::optional<QString> chosen;
    for (;;) {
        chosen = RunSaveDialog(dialogParent, request);
        if (!chosen) break;
        // The name goes to the settings file in code page 1251; a character it cannot hold would come
        // back as a different, wrong path at the next start.
        if (!Cp1251CanEncode(*chosen)) {
            ShowMessage(ResultsPathUnencodableMessage);
            return;
        }
        // A file that holds readings is emptied only when the operator says so; a no goes back to the
        // choice.
        const qsizetype readings = CountReadingsInFile(*chosen);
        if (readings == 0 || AskQuestion(ReplaceResultsQuestion(*chosen, readings))) break;
    }
    DevState.SelfRezFileName = chosen.value_or(QString());
    if (DevState.SelfRezFileName.isEmpty()) return;
    ResetResultsList(memo);
    // Armed before the save: a failure box runs an event loop in which telemetry keeps arriving, and
    // an idle instrument would otherwise drop the name just chosen.
    DevState.FileArmed = true;
    SaveResultsFile(memo);
}

QString ReplaceResultsQuestion(const QString& path, qsizetype readings) {
    return QStringLiteral("  Файл «%1» уже содержит показания (%2). Заменить его содержимое новыми "
                          "результатами?")
        .arg(QFileInfo(path).fileName())
        .arg(readings);
}

QString StartOverResultsQuestion(qsizetype readings) {
    return QStringLiteral("  В файле результатов уже есть показания (%1). Новое испытание заменит их. "
                          "Начать испытание?")
        .arg(readings);
}

bool ConfirmTestStart(const LineMemo* memo) {
    if (DevState.SelfRezFileName.isEmpty()) return true;
    const qsizetype readings = CountReadings(memo->Lines());
    return readings == 0 || AskQuestion(StartOverResultsQuestion(readings));
}
