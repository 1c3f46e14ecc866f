#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

// A save-file dialog. The filter is written as description|pattern pairs ("Текстовые (*.txt)|*.txt").
// No question is asked when the chosen file exists.
struct SaveDialogSpec {
    SaveDialogSpec() = default;
    SaveDialogSpec(QString title, QString filter, QString defaultExt, int filterIndex)
        : Title(std::move(title)), Filter(std::move(filter)), DefaultExt(std::move(defaultExt)),
          FilterIndex(filterIndex) {}

    QString Title;
    QString Filter;
    QString DefaultExt;  // without the dot; used when the name has no extension and no filter gives one
    int FilterIndex = 1; // 1-based; the dialog stores the operator's last choice back here
    QString InitialPath; // the folder and name the dialog opens with; empty: the dialog's own choice
    // The kind of file ("results", "pictures", ...): the dialog opens in the folder last used for that
    // kind, else in the folder of InitialPath, else in the user's documents folder, never in the
    // station's working folder by chance; empty: InitialPath as it stands.
    QString Kind;
};
// Full path of the chosen file with the system's separators, or nullopt when cancelled. A name typed
// without an extension gets the extension of the selected filter (or DefaultExt).
std::optional<QString> RunSaveDialog(QWidget* parent, SaveDialogSpec& request);

// The common colour dialog; colours in 0x00BBGGRR form.
std::optional<std::uint32_t> RunColorDialog(QWidget* parent, std::uint32_t initial);

// Where the folders last used for each kind of file are kept (the station keeps them between runs).
struct DialogFolderMemory {
    std::function<QString(const QString& kind)> Folder;
    std::function<void(const QString& kind, const QString& folder)> Remember;
};
void SetDialogFolderMemory(DialogFolderMemory memory);
// The folder and name a dialog of the request's kind opens with (the rule under Kind).
QString DialogStartPath(const SaveDialogSpec& request);

using SaveDialogHandler = std::function<std::optional<QString>(SaveDialogSpec& request)>;
using ColorDialogHandler = std::function<std::optional<std::uint32_t>(std::uint32_t initial)>;
// Test seams: installed handlers replace the real dialogs; an empty handler restores them.
SaveDialogHandler SetSaveDialogHandler(SaveDialogHandler handler);
ColorDialogHandler SetColorDialogHandler(ColorDialogHandler handler);
