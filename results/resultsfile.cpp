#include "resultsfile.h"

#include "cp1251.h"
#include "devicestate.h"
#include "dialogs.h"
#include "linememo.h"
#include "messagebox.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // The flush is ours: commit() in this Qt ignores a failure of the flush it does on closing and
    // would put a cut-off file (disk full) in place of the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void ResetResultsList(LineMemo* memo) {
    memo->Clear();
    memo->Add(ResultsHeader);
}

void SaveResultsFile(const LineMemo* memo) {
    if (DevState.SelfRezFileName.isEmpty()) return;
    // The bytes of the list as last saved: after a record only its line is encoded.
    static struct {
        std::uint64_t Revision = 0;
        qsizetype Count = 0;
        QByteArray Bytes;
    } encoded;
    const QStringList& lines = memo->Lines();
    if (encoded.Revision != memo->Revision() || encoded.Count > lines.size()) {
        encoded.Bytes.clear();
        encoded.Count = 0;
    }
    AppendResultsFileBytes(encoded.Bytes, lines, encoded.Count);
    encoded.Revision = memo->Revision();
    encoded.Count = lines.size();
    if (WriteResultsBytes(DevState.SelfRezFileName, encoded.Bytes)) return;
    if (saveFailureShown) return;
    FlagGuard shown(saveFailureShown);
    ShowMessage(ResultsSaveFailedMessage);
}

void LoadResultsFile(LineMemo* memo) {
    const QString& name = DevState.SelfRezFileName;
    if (name.isEmpty()) return;
    // Only a regular file: a pipe or a device named in the settings would block or never end.
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly)) {
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    bool refused = file.size() > ResultsFileMaxBytes;
    QStringList lines;
    if (!refused) {
        const QByteArray bytes = file.read(ResultsFileMaxBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            ShowMessage(ResultsLoadFailedMessage);
            return;
        }
        refused = bytes.size() > ResultsFileMaxBytes;
        if (!refused) {
            lines = ResultsFileLines(bytes);
            for (const QString& line : std::as_const(lines))
                refused = refused || line.size() > ResultsLineMaxChars;
        }
    }
    if (refused) {
        // The file is not ours to overwrite: with the name kept, the next record would replace all
        // of it by a list that never held its lines.
        DevState.SelfRezFileName.clear();
        ShowMessage(ResultsLoadFailedMessage);
        return;
    }
    memo->SetLines(lines);
}

void ChooseResultsFile(QWidget* dialogParent, LineMemo* memo) {
    if (choosingFile) return;
    FlagGuard choosing(choosingFile);

    SaveDialogSpec request;
    request.Title = QStringLiteral("Выбор файла для сохранения результатов");
    request.Filter = QStringLiteral("Текстовые (*.txt)|*.txt");
    request.DefaultExt = QStringLiteral("txt");
    const std::optional<QString> chosen = RunSaveDialog(dialogParent, request);

    // The name goes to the settings file in code page 1251; a character it cannot hold would come
    // back as a different, wrong path at the next start.
    if (chosen && !Cp1251CanEncode(*chosen)) {
        ShowMessage(ResultsPathUnencodableMessage);
        return;
    }
    DevState.SelfRezFileName = chosen.value_or(QString());
    if (DevState.SelfRezFileName.isEmpty()) return;
    ResetResultsList(memo);
    // Armed before the save: a failure box runs an event loop in which telemetry keeps arriving, and
    // an idle instrument would otherwise drop the name just chosen.
    DevState.FileArmed = true;
    SaveResultsFile(memo);
}
