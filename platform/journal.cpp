#include "platform/journal.h"

#include "platform/nativefile.h"

#include <QDir>

#include <cstdio>
#include <optional>

EventJournal::EventJournal(const QString& folder, qint64 maxBytes, QObject* parent)
    : QObject(parent), maxBytes_(maxBytes) {
    if (!folder.isEmpty()) path_ = QDir(folder).filePath(FileName());
    OnFailure = [](const QString& why) {
        std::fprintf(stderr, "kvr7-station: %s\n", why.toLocal8Bit().constData());
    };
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushDelayMs);
    connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
}

EventJournal::~EventJournal() {
    Flush();
}

QString EventJournal::OldFilePath(int n) const {
    return path_ + QLatin1Char('.') + QString::number(n);
}

QByteArray EventJournal::FormatLine(const QDateTime& at, const QString& text) {
    QString oneLine = text;
    for (QChar& c : oneLine)
        if (c == u'\n' || c == u'\r' || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = u' ';
    return (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + oneLine +
            QLatin1Char('\n'))
        .toUtf8();
}

void EventJournal::Add(const QString& text) {
    const QByteArray line = FormatLine(Clock(), text);
    waiting_.append(line);
    waitingBytes_ += line.size();
    // A file that cannot take its lines does not make the station's memory grow: the oldest go.
    while (waitingBytes_ > MaxWaitingBytes && waiting_.size() > 1) {
        waitingBytes_ -= waiting_.front().size();
        waiting_.removeFirst();
        ++lostLines_;
    }
    if (!flushTimer_.isActive()) flushTimer_.start();
}

bool EventJournal::Flush() {
    flushTimer_.stop();
    if (waiting_.isEmpty()) return true;
    QString why;
    if (!WriteWaiting(why)) {
        Failed(why);
        return false;
    }
    failing_ = false;
    return true;
}

void EventJournal::Failed(const QString& why) {
    if (failing_) return;
    failing_ = true;
    if (OnFailure) OnFailure(QStringLiteral("журнал событий %1 не записывается: %2").arg(path_, why));
}

bool EventJournal::WriteWaiting(QString& why) {
    if (path_.isEmpty()) {
        why = QStringLiteral("рабочей папки нет");
        return false;
    }
    // Never follows a link and never waits: a pipe put in the journal's place would block an open for
    // writing until someone reads it.
    AppendingFile file;
    if (!file.Open(path_, true)) {
        why = file.ErrorText();
        return false;
    }
    std::optional<FileStamp> info = file.Stamp();
    if (!info || !info->Regular) {
        why = QStringLiteral("это не обычный файл");
        return false;
    }
    if (lostLines_ > 0) {
        const QByteArray note = FormatLine(
            Clock(), QStringLiteral("Журнал: %1 записей о событиях до этой строки потеряно, пока файл не "
                                    "записывался")
                         .arg(lostLines_));
        waiting_.prepend(note);
        waitingBytes_ += note.size();
        lostLines_ = 0;
    }
    qint64 size = info->Size;
    bool ok = true;
    while (ok && !waiting_.isEmpty()) {
        if (size > 0 && size + waiting_.front().size() > maxBytes_) {
            file.Close();
            if (!Rotate(why)) return false;
            const bool opened = file.Open(path_, true);
            info = opened ? file.Stamp() : std::nullopt;
            if (!info || !info->Regular) {
                why = !opened ? file.ErrorText() : QStringLiteral("это не обычный файл");
                return false;
            }
            size = info->Size;
        }
        // As many whole lines as the file has room for, in one write; a first line longer than the
        // limit goes alone into a file of its own.
        QByteArray chunk;
        qsizetype lines = 0;
        while (lines < waiting_.size() &&
               (lines == 0 || size + chunk.size() + waiting_[lines].size() <= maxBytes_)) {
            chunk += waiting_[lines];
            ++lines;
        }
        qsizetype done = 0;
        while (done < chunk.size()) {
            const qint64 n = file.Append(chunk.constData() + done, chunk.size() - done);
            if (n <= 0) {
                why = n < 0 ? file.ErrorText() : QStringLiteral("файл не принимает данные");
                // No line is left cut in the middle: the file goes back to its last whole line.
                if (done > 0) file.Truncate(size);
                ok = false;
                break;
            }
            done += n;
        }
        if (!ok) break;
        size += chunk.size();
        waitingBytes_ -= chunk.size();
        waiting_.remove(0, lines);
    }
    return ok;
}

bool EventJournal::Rotate(QString& why) {
    // The oldest is replaced by the next older one, and so on; one that is missing is no failure.
    QString ignored;
    for (int n = KeptOldFiles; n >= 2; --n)
        RenameReplacing(OldFilePath(n - 1), OldFilePath(n), ignored);
    return RenameReplacing(path_, OldFilePath(1), why);
}
