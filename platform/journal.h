#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The operator's event journal: a plain UTF-8 text file, one line per event, the local date and time
// first ("2025-03-14 09:26:53 Связь с прибором 192.168.0.10 установлена"). Lines are kept in memory
// and written a moment later by a timer, so whoever adds a line (the receive loop among them) never
// waits for the disk; nothing is flushed to the disk by force. When the file would grow past its
// limit it is renamed to "<name>.1" (the older ".1" to ".2", and so on) and a new one begun.
//
// A journal that cannot be written never stops the station: its failure is told once (OnFailure),
// the lines wait in memory up to a bound, and once the file can be written again the first line
// says how many were lost. Only a regular file is written: a link, a pipe or a device in its place
// is a failure, never followed or waited on.
class EventJournal : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;
    static constexpr int KeptOldFiles = 2;
    static constexpr int FlushDelayMs = 1000;
    // Lines waiting for a file that cannot be written are kept up to this much; older ones are dropped.
    static constexpr qint64 MaxWaitingBytes = 256 * 1024;

    // The journal file in `folder`. An empty folder (the working folder is gone) takes no file: every
    // line is lost, which is told once.
    explicit EventJournal(const QString& folder, qint64 maxBytes = DefaultMaxBytes,
                          QObject* parent = nullptr);
    // Writes what waits.
    ~EventJournal() override;

    static QString FileName() { return QStringLiteral("kvr7-journal.txt"); }
    QString FilePath() const { return path_; }
    // "<name>.<n>", the n-th older file.
    QString OldFilePath(int n) const;

    // One event; a line break in the text becomes a blank, so an event stays one line.
    void Add(const QString& text);
    // Writes every waiting line now. False when the file could not take them all.
    bool Flush();

    // Lines waiting to be written.
    qsizetype WaitingLines() const { return waiting_.size(); }
    bool Failing() const { return failing_; }

    // The clock of the time stamps; tests set their own.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    // Told once when writing starts failing (again after it has worked), with the path and the cause.
    // By default the station's standard error output.
    std::function<void(const QString& why)> OnFailure;

    // The line as written: the time stamp, one blank, the text, a line feed.
    static QByteArray FormatLine(const QDateTime& at, const QString& text);

private:
    bool WriteWaiting(QString& why);
    bool Rotate(QString& why);
    void Failed(const QString& why);

    QString path_;
    qint64 maxBytes_;
    QList<QByteArray> waiting_;
    qint64 waitingBytes_ = 0;
    qint64 lostLines_ = 0;
    bool failing_ = false;
    QTimer flushTimer_;
};
