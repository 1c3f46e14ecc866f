/*
 * Keeps the station's choices as texts in an INI file through QSettings, or in a table in memory
 * when the path cannot be used. The constructor picks which of the two it starts with. SetText
 * checks the path again before each change and may move from file to memory, never back, since the
 * file object is made only in the constructor. Complaints pass through Tell to the handler, or
 * wait for one.
 */
#include "app/stationoptions.h"

#include "platform/smallfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

StationOptions::StationOptions(const QString& folder) : path_(QDir(folder).filePath(FileName())) {
    QByteArray ignored;
    // Only the verdict is used, as QSettings reads the file again itself; any outcome but the two
    // below goes on to it.
    const SmallFileRead read = ReadSmallFile(path_, MaxBytes, ignored);
    if (read == SmallFileRead::NotRegular || read == SmallFileRead::TooLarge) {
        const std::optional<QString> aside = SetFileAside(path_);
        Tell(aside ? QStringLiteral(
                         "Файл «%1» не прочитан (не обычный файл или слишком велик) и переименован в «%2»")
                         .arg(Shown(path_), QFileInfo(*aside).fileName())
                   : QStringLiteral("Файл «%1» не прочитан (не обычный файл или слишком велик); выбор "
                                    "оператора будет помниться до закрытия станции")
                         .arg(Shown(path_)));
        // With file_ left empty, Text and SetText work on memory_ alone for the rest of this
        // object's life.
        if (!aside) return;
    }
    file_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
}

QString StationOptions::Text(const QString& key) const {
    return file_ ? file_->value(key).toString() : memory_.value(key);
}

bool StationOptions::Flag(const QString& key) const {
    // As a QVariant reads a text: anything but nothing, "0" and "false" is true.
    const QString text = Text(key);
    // A key never set reads as empty and so as false; "FALSE" is false too, while "no" is true.
    return !text.isEmpty() && text != u"0" && text.compare(u"false", Qt::CaseInsensitive) != 0;
}

bool StationOptions::SetText(const QString& key, const QString& value) {
    // Nothing new, nothing written: a station whose operator never uses the additions leaves no file.
    if (Text(key) == value) return !failing_;
    if (file_ && !Usable()) {
        // Before anything is changed in it: Qt saves a changed file when the object goes, through the link.
        const QStringList keys = file_->allKeys();
        for (const QString& k : keys)
            memory_.insert(k, file_->value(k).toString());
        file_.reset();
    }
    // No Tell here: the constructor or Usable has already reported why there is no file.
    if (!file_) {
        memory_.insert(key, value);
        failing_ = true;
        return false;
    }
    file_->setValue(key, value);
    // Left to itself Qt would write later, from the event loop, and the status could not yet
    // answer for this change.
    file_->sync();
    const bool written = file_->status() == QSettings::NoError;
    // Told on a turn only: three failed writes in a row give one line.
    if (!written && !failing_) Tell(QStringLiteral("Файл «%1» не удалось записать").arg(Shown(path_)));
    if (written && failing_) Tell(QStringLiteral("Файл «%1» снова записывается").arg(Shown(path_)));
    failing_ = !written;
    return written;
}

bool StationOptions::SetFlag(const QString& key, bool value) {
    return SetText(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QString StationOptions::Path() const {
    return path_;
}

void StationOptions::SetOnTrouble(std::function<void(const QString& text)> handler) {
    onTrouble_ = std::move(handler);
    // Emptied as it is handed over, so a handler set later does not get the same complaint again.
    if (onTrouble_ && !untold_.isEmpty()) onTrouble_(std::exchange(untold_, QString()));
}

bool StationOptions::Usable() {
    // Qt's own save would write through a link to whatever it names: the link goes aside first.
    if (!IsForeignEntry(path_)) return true;
    const std::optional<QString> aside = SetFileAside(path_);
    Tell(aside
             ? QStringLiteral("На месте файла «%1» была ссылка или не обычный файл: переименован в «%2»")
                   .arg(Shown(path_), QFileInfo(*aside).fileName())
             : QStringLiteral("На месте файла «%1» ссылка или не обычный файл, убрать его не удалось; выбор "
                              "оператора будет помниться до закрытия станции")
                   .arg(Shown(path_)));
    return aside.has_value();
}

void StationOptions::Tell(const QString& text) {
    if (onTrouble_)
        onTrouble_(text);
    else
        untold_ = text;
}
