#pragma once

#include <QHash>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>

// The settings of what the station does beyond its first window, in a file of their own beside
// Settings.bin, which keeps its twelve lines: the test's identity for the next test, the view the chart
// opens with, the folders the file dialogs last used. An INI file in UTF-8, written at each change; a
// file that cannot be written loses nothing but the memory of these choices.
//
// Only a regular file is read or written: a link in its place is never written through (it is set aside
// and a file of the station's own takes its name), a pipe or a device is never read, and a file larger
// than any the station writes is not read either. What cannot be set aside leaves the choices in memory.
class StationOptions {
public:
    static QString FileName() { return QStringLiteral("kvr7-station.ini"); }
    // Far more than the few lines the station writes.
    static constexpr qint64 MaxBytes = 256 * 1024;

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

    // What went wrong with the file, once each time it starts going wrong (a journal line); the
    // complaint about a file found unusable at start-up waits here until a handler is set.
    void SetOnTrouble(std::function<void(const QString& text)> handler);

private:
    bool Usable();
    void Tell(const QString& text);

    QString path_;
    std::unique_ptr<QSettings> file_;
    // The choices while the file is unusable.
    QHash<QString, QString> memory_;
    bool failing_ = false;
    QString untold_;
    std::function<void(const QString&)> onTrouble_;
};
