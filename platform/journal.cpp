#include "platform/journal.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Never follows a link and never waits: a pipe put in the journal's place would block an open for
// writing until someone reads it.
int OpenForAppend(const QByteArray& path) {
    return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0666);
}

} // namespace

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
    const QByteArray name = QFile::encodeName(path_);
    int fd = OpenForAppend(name);
    if (fd < 0) {
        why = ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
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
    qint64 size = info.st_size;
    bool ok = true;
    while (ok && !waiting_.isEmpty()) {
        if (size > 0 && size + waiting_.front().size() > maxBytes_) {
            ::close(fd);
            fd = -1;
            if (!Rotate(why)) return false;
            fd = OpenForAppend(name);
            if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                why = fd < 0 ? ErrorText(errno) : QStringLiteral("это не обычный файл");
                if (fd >= 0) ::close(fd);
                return false;
            }
            size = info.st_size;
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
            const ssize_t n = ::write(fd, chunk.constData() + done, std::size_t(chunk.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                why = n < 0 ? ErrorText(errno) : QStringLiteral("файл не принимает данные");
                // No line is left cut in the middle: the file goes back to its last whole line.
                if (done > 0) {
                    [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(size));
                }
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
    ::close(fd);
    return ok;
}

bool EventJournal::Rotate(QString& why) {
    // The oldest is replaced by the next older one, and so on; one that is missing is no failure.
    for (int n = KeptOldFiles; n >= 2; --n)
        ::rename(QFile::encodeName(OldFilePath(n - 1)).constData(),
                 QFile::encodeName(OldFilePath(n)).constData());
    if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(OldFilePath(1)).constData()) != 0) {
        why = ErrorText(errno);
        return false;
    }
    return true;
}
