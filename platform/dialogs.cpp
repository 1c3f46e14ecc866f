/*
 * Works out where a save dialog opens, takes the answer from an installed handler or a real Qt
 * dialog, and remembers the folder of an accepted path by its kind. The colour dialog makes the
 * same choice between handler and real dialog, without a folder. Handlers and folder memory are
 * function-local statics that the setters replace. Once termination is requested no real dialog is
 * opened, and the caller gets nullopt, as for a cancel.
 */
#include "platform/dialogs.h"

#include "platform/application.h"
#include "platform/tcolor.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>

namespace {

SaveDialogHandler& SaveHandler() {
    static SaveDialogHandler handler;
    return handler;
}

DialogFolderMemory& FolderMemory() {
    static DialogFolderMemory memory;
    return memory;
}

ColorDialogHandler& ColorHandler() {
    static ColorDialogHandler handler;
    return handler;
}

// Dialogs live on the heap, watched: their parent may be destroyed while they wait in exec().
template <typename T> class WatchedDialog {
public:
    explicit WatchedDialog(T* dialog) : dialog_(dialog) {}
    // The pointer is null if the parent has already deleted the dialog, so it is not deleted
    // twice.
    ~WatchedDialog() { delete dialog_.data(); }
    WatchedDialog(const WatchedDialog&) = delete;
    WatchedDialog& operator=(const WatchedDialog&) = delete;
    T* operator->() const { return dialog_.data(); }
    explicit operator bool() const { return !dialog_.isNull(); }

private:
    QPointer<T> dialog_;
};

struct NameFilter {
    QString Text;      // as the dialog lists it
    QString Extension; // of its first pattern, without the dot; empty for "*" or "*.*"
};

// "description|pattern|description|pattern" with patterns separated by ';'.
QList<NameFilter> ParseFilter(const QString& filter) {
    QList<NameFilter> out;
    const QStringList parts = filter.split(u'|');
    // A description with no pattern after it is left out: "A|*.a|B" gives one filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        const QString joined = patterns.join(u' ');
        NameFilter f;
        f.Text = parts[i].trimmed();
        // The description usually shows its patterns already ("Рисунок (*.bmp)"); the dialog takes
        // them from the parentheses at the end.
        if (!f.Text.endsWith(u'(' + joined + u')')) f.Text += QStringLiteral(" (") + joined + u')';
        // Only the first pattern counts: "*.txt;*.log" gives "txt". "*.*" and "*.t?t" give none,
        // since a wildcard cannot be appended to a name.
        if (!patterns.isEmpty() && patterns[0].startsWith(u"*.")) {
            const QString ext = patterns[0].mid(2);
            if (!ext.isEmpty() && !ext.contains(u'*') && !ext.contains(u'?')) f.Extension = ext;
        }
        out.append(f);
    }
    return out;
}

// Compares the text as the dialog lists it, so of two filters with equal text the first decides.
// The fallback serves both an unknown filter and one without an extension.
QString ExtensionFor(const QList<NameFilter>& filters, const QString& selected, const QString& fallback) {
    for (const NameFilter& f : filters)
        if (f.Text == selected) return f.Extension.isEmpty() ? fallback : f.Extension;
    return fallback;
}

// The extension follows the filter selected when the operator accepts, however it was chosen.
class SaveFileDialog : public QFileDialog {
public:
    SaveFileDialog(QWidget* parent, const QString& title, QList<NameFilter> filters, QString defaultExt)
        : QFileDialog(parent, title), filters_(std::move(filters)), defaultExt_(std::move(defaultExt)) {}

    QString Extension() const { return ExtensionFor(filters_, selectedNameFilter(), defaultExt_); }

    void accept() override {
        // Before the base call, which completes the typed name with the suffix set at that moment.
        setDefaultSuffix(Extension());
        QFileDialog::accept();
    }

private:
    QList<NameFilter> filters_;
    QString defaultExt_;
};

std::optional<QString> RunRealSaveDialog(QWidget* parent, SaveDialogSpec& request) {
    const QList<NameFilter> filters = ParseFilter(request.Filter);
    QStringList names;
    for (const NameFilter& f : filters)
        names.append(f.Text);

    const WatchedDialog dialog(new SaveFileDialog(parent, request.Title, filters, request.DefaultExt));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    if (!names.isEmpty()) {
        dialog->setNameFilters(names);
        // FilterIndex is 1-based and may be out of range: of three filters, 0 selects the first
        // and 7 the third.
        dialog->selectNameFilter(names.at(std::clamp(request.FilterIndex, 1, int(names.size())) - 1));
    }
    dialog->setDefaultSuffix(dialog->Extension());
    // DialogStartPath ends a folder without a name in "/": then only the folder is opened,
    // otherwise the name is filled in as well.
    if (request.InitialPath.endsWith(u'/'))
        dialog->setDirectory(request.InitialPath);
    else if (!request.InitialPath.isEmpty())
        dialog->selectFile(request.InitialPath);
    // exec() runs its own event loop, in which the parent may delete the dialog, so the pointer is
    // tested before the dialog is used again.
    if (dialog->exec() != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty())
        return std::nullopt;

    const qsizetype chosen = names.indexOf(dialog->selectedNameFilter());
    // Reached only after acceptance: a cancelled dialog leaves the caller's FilterIndex as it was.
    if (chosen >= 0) request.FilterIndex = static_cast<int>(chosen) + 1;
    QString path = QFileInfo(dialog->selectedFiles().constFirst()).absoluteFilePath();
    const QString ext = dialog->Extension();
    // With "txt" selected, "a" becomes "a.txt", "a.dat" keeps its own extension, and "a." stays as
    // typed.
    if (!ext.isEmpty() && QFileInfo(path).suffix().isEmpty() && !path.endsWith(u'.')) path += u'.' + ext;
    // Qt's dialog answers with "/" on every system; the path is kept and shown as the system writes it
    // ("C:\Данные\1.txt" on Windows), as a path read from the settings file is.
    return QDir::toNativeSeparators(path);
}

} // namespace

void SetDialogFolderMemory(DialogFolderMemory memory) {
    FolderMemory() = std::move(memory);
}

// The suggested name is kept even where its folder is not: with "/data" remembered and existing,
// "old/1.txt" becomes "/data/1.txt". Without a name the result ends in "/", which tells the real
// dialog to open a folder only.
QString DialogStartPath(const SaveDialogSpec& request) {
    if (request.Kind.isEmpty()) return request.InitialPath;
    const QFileInfo suggested(request.InitialPath);
    const QString name = request.InitialPath.isEmpty() ? QString() : suggested.fileName();
    // The memory's functions may be unset. A remembered folder that no longer exists is passed
    // over like an empty one.
    QString folder = FolderMemory().Folder ? FolderMemory().Folder(request.Kind) : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        // A bare name says nothing of where: the current folder is the station's working folder.
        folder =
            suggested.isAbsolute() && suggested.absoluteDir().exists() ? suggested.absolutePath() : QString();
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The system may name no documents folder, or one that was never created; the home folder
        // is the last resort.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    }
    return name.isEmpty() ? QDir(folder).absolutePath() + u'/' : QDir(folder).filePath(name);
}

std::optional<QString> RunSaveDialog(QWidget* parent, SaveDialogSpec& request) {
    // Written back into the request, so a handler sees the same path as the real dialog, and the
    // caller finds it there afterwards.
    request.InitialPath = DialogStartPath(request);
    std::optional<QString> chosen;
    // A handler is asked even after a termination request; only the real dialog is held back.
    if (const SaveDialogHandler handler = SaveHandler())
        chosen = handler(request);
    else if (!TerminationRequested())
        chosen = RunRealSaveDialog(parent, request);
    // A handler's answer is remembered too. The folder is stored, not the file, and a cancel or an
    // empty answer leaves the memory untouched.
    if (chosen && !chosen->isEmpty() && !request.Kind.isEmpty() && FolderMemory().Remember)
        FolderMemory().Remember(request.Kind, QFileInfo(*chosen).absolutePath());
    return chosen;
}

std::optional<std::uint32_t> RunColorDialog(QWidget* parent, std::uint32_t initial) {
    const ColorDialogHandler handler = ColorHandler();
    if (handler) return handler(initial);
    if (TerminationRequested()) return std::nullopt;
    const WatchedDialog dialog(new QColorDialog(ToQColor(initial), parent));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    if (dialog->exec() != QDialog::Accepted || !dialog) return std::nullopt;
    return FromQColor(dialog->selectedColor());
}

SaveDialogHandler SetSaveDialogHandler(SaveDialogHandler handler) {
    // A moved-from std::function holds an unspecified value, so the slot is assigned anew straight
    // after.
    SaveDialogHandler previous = std::move(SaveHandler());
    SaveHandler() = std::move(handler);
    return previous;
}

ColorDialogHandler SetColorDialogHandler(ColorDialogHandler handler) {
    ColorDialogHandler previous = std::move(ColorHandler());
    ColorHandler() = std::move(handler);
    return previous;
}
