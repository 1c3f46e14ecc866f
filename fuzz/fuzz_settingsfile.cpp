// Arbitrary bytes as Settings.bin, loaded by the real window. After each load the twelve values the
// window holds must be those the file gives (the lines before a bad one applied, the rest untouched,
// a rewritten file with the values in force after a failure); then a save and a second load from
// other values must give the same twelve values again, without a message.
#include "cp1251.h"
#include "devicestate.h"
#include "heldsettings.h"
#include "messagebox.h"
#include "settingsfile.h"
#include "tmf.h"
#include "ui_tmf.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Two sets of values that differ in every line, so a line that is not applied shows.
const QStringList First = {"10.0.0.7",          "1", "2", "12,5", "30", "2", "1", "255", "65535", "16711680",
                           "/data/results.txt", "2"};
const QStringList Second = {"", "0", "-1", "1", "1", "-1", "0", "0", "8421504", "65280", "", "0"};

QByteArray FileBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += EncodeCp1251(line) + "\r\n";
    return bytes;
}

// The loader takes the current folder as the settings folder; the fuzzer's own paths (corpus,
// artifacts) are relative to the folder it was started in, so that is given back at once.
class InFolder {
public:
    explicit InFolder(const QString& path) : previous_(QDir::currentPath()) { Check(QDir::setCurrent(path)); }
    ~InFolder() { Check(QDir::setCurrent(previous_)); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    QString previous_;
};

struct Harness {
    QTemporaryDir dir;
    int argc = 1;
    char name[16] = "settingsfile";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
    QStringList messages;
    std::optional<TMF> window;

    Harness() {
        Check(dir.isValid());
        SetMessageHandler([this](const QString& text) { messages.append(text); });
        {
            const InFolder folder(dir.path());
            window.emplace();
        }
        // Nothing here runs an event loop, but a timer must never get the chance to dial an address
        // taken from a fuzzed file.
        for (QTimer* timer :
             {window->Timer_100Hz, window->TimerRdr, window->TimerDTest, window->TimerConnect})
            timer->stop();
    }

    QString Path() const { return SettingsFilePath(dir.path()); }

    void Write(const QByteArray& bytes) const {
        QFile file(Path());
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }

    QByteArray Read() const {
        QFile file(Path());
        Check(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QStringList Load(const QByteArray& bytes) {
        Write(bytes);
        messages.clear();
        {
            const InFolder folder(dir.path());
            window->LoadSettings();
        }
        Check(DevState.Files.WorkDir == dir.path());
        return HeldSettingsLines(*window);
    }

    // Puts the twelve values straight into the controls and variables (a load per input would double
    // the cost of every run).
    void Set(const QStringList& values) const {
        Ui::TMF& ui = *window->ui;
        ui.Edit_Server_IP->setText(values[0]);
        ui.CheckBoxAutoConnect->setChecked(values[1] == u"1");
        ui.ComboBoxURange->setCurrentIndex(values[2].toInt());
        ui.EditDCHSelfEndU->setText(values[3]);
        ui.EditDCHSelfEndT->setText(values[4]);
        ui.ComboBoxDCHSelfEndT->setCurrentIndex(values[5].toInt());
        ui.CheckBoxChartCHDCHPoins->setChecked(values[6] == u"1");
        DevState.Appearance.ChartBackColor = static_cast<std::uint32_t>(values[7].toInt());
        DevState.Appearance.ChartGridColor = static_cast<std::uint32_t>(values[8].toInt());
        DevState.Appearance.ChartLineColor = static_cast<std::uint32_t>(values[9].toInt());
        DevState.Files.SelfRezFileName = values[10];
        ui.PageControl->setCurrentIndex(values[11].toInt());
        Check(HeldSettingsLines(*window) == values);
    }
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

// The file's lines as the loader is to see them: cut at CR LF, CR or LF, at most twelve, and of a
// file longer than the read limit only the lines that end within it.
QStringList ExpectedLines(QByteArray bytes) {
    const bool unfinished = bytes.size() > SettingsReadLimit;
    if (unfinished) bytes.truncate(SettingsReadLimit);
    QStringList lines;
    QByteArray line;
    bool pending = false;
    for (qsizetype i = 0; i < bytes.size() && lines.size() < SettingsLineCount; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            lines.append(DecodeCp1251(line));
            line.clear();
            pending = false;
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        } else {
            line += c;
            pending = true;
        }
    }
    if (pending && !unfinished && lines.size() < SettingsLineCount) lines.append(DecodeCp1251(line));
    return lines;
}

// A signed decimal integer of 32 bits and nothing else.
std::optional<int> ExpectedInt(const QString& text) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) i = 1;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > (std::int64_t{1} << 31)) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

// What the window must hold after loading `lines` over the values `before`, and whether every line
// was applied. A line edit holds no more characters than its length limit lets it.
std::pair<QStringList, bool> Expected(const QStringList& before, const QStringList& lines,
                                      const Ui::TMF& ui) {
    QStringList held = before;
    auto index = [](int n, int count) { return n >= 0 && n < count ? n : -1; };
    for (int i = 0; i < SettingsLineCount; ++i) {
        if (i >= lines.size()) return {held, false};
        const QString& line = lines[i];
        std::optional<int> n;
        if (!IsSettingsTextLine(i)) {
            n = ExpectedInt(line);
            if (!n) return {held, false};
        }
        switch (i) {
        case 0:
            held[i] = line.left(ui.Edit_Server_IP->maxLength());
            break;
        case 3:
            held[i] = line.left(ui.EditDCHSelfEndU->maxLength());
            break;
        case 4:
            held[i] = line.left(ui.EditDCHSelfEndT->maxLength());
            break;
        case 10:
            held[i] = line;
            break;
        case 1:
        case 6:
            held[i] = *n != 0 ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case 2:
            held[i] = QString::number(index(*n, ui.ComboBoxURange->count()));
            break;
        case 5:
            // No unit selected is no state the window keeps: the "ч" it then shows is selected.
            held[i] = QString::number(index(*n, ui.ComboBoxDCHSelfEndT->count()) >= 0 ? *n : 2);
            break;
        case 11:
            if (index(*n, ui.PageControl->count()) >= 0) held[i] = QString::number(*n);
            break;
        default: // colours: any 32-bit value
            held[i] = QString::number(*n);
            break;
        }
    }
    return {held, true};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = TheHarness();
    const Ui::TMF& ui = *h.window->ui;
    DevState = DeviceState{};

    h.Set(First);
    const QStringList& before = First;

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = ExpectedLines(input);
    const auto [expected, whole] = Expected(before, lines, ui);
    const QStringList held = h.Load(input);
    Check(held == expected);
    if (whole) {
        Check(h.messages.isEmpty());
        Check(ui.Memo_Settings->Lines() == lines);
        Check(h.Read() == input);
    } else {
        // The file is kept under another name, the values in force are written back, and the memo holds
        // what was written.
        const QStringList aside = QDir(h.dir.path()).entryList({QStringLiteral("Settings.bin.unreadable-*")});
        Check(aside.size() == 1);
        Check(h.messages == QStringList{SettingsReadFailedMessage() + SettingsKeptAsideText(aside.front())});
        Check(QFile::remove(QDir(h.dir.path()).filePath(aside.front())));
        Check(ui.Memo_Settings->Lines() == held);
        Check(h.Read() == FileBytes(held));
    }

    // A loaded file saves without a complaint (every byte decodes to a character the code page holds
    // again) and loads back to the same values from a window that held others.
    h.messages.clear();
    h.window->SaveSettings();
    Check(h.messages.isEmpty());
    const QByteArray saved = h.Read();
    Check(saved == FileBytes(held));
    h.Set(Second);
    Check(h.Load(saved) == held);
    Check(h.messages.isEmpty());
    // What the widgets posted to themselves is delivered as the station's event loop would, so it
    // neither piles up over a run nor goes untried.
    QCoreApplication::sendPostedEvents();
    return 0;
}
