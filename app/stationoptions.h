#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The settings of what the station does beyond its first window, in a file of their own beside
// Settings.bin, which keeps its twelve lines: the test's identity for the next test, the view the chart
// opens with, the folders the file dialogs last used. An INI file in UTF-8, written at each change; a
// file that cannot be written loses nothing but the memory of these choices.
class StationOptions {
public:
    static QString FileName() { return QStringLiteral("kvr7-station.ini"); }

    // Keys.
    static QString ObjectKey() { return QStringLiteral("identity/object"); }
    static QString NoteKey() { return QStringLiteral("identity/note"); }
    static QString ChartOpensWholeTestKey() { return QStringLiteral("chart/opens_whole_test"); }
    static QString FolderKey(const QString& kind) { return QStringLiteral("folders/") + kind; }

    explicit StationOptions(const QString& folder);

    QString Text(const QString& key) const;
    bool Flag(const QString& key) const;
    // False when the file could not be written.
    bool SetText(const QString& key, const QString& value);
    bool SetFlag(const QString& key, bool value);
    QString Path() const;

private:
    std::unique_ptr<QSettings> file_;
};
