#include "app/stationoptions.h"

#include <QDir>

StationOptions::StationOptions(const QString& folder)
    : file_(std::make_unique<QSettings>(QDir(folder).filePath(FileName()), QSettings::IniFormat)) {}

QString StationOptions::Text(const QString& key) const {
    return file_->value(key).toString();
}

bool StationOptions::Flag(const QString& key) const {
    return file_->value(key, false).toBool();
}

bool StationOptions::SetText(const QString& key, const QString& value) {
    // Nothing new, nothing written: a station whose operator never uses the additions leaves no file.
    if (file_->value(key).toString() == value) return file_->status() == QSettings::NoError;
    file_->setValue(key, value);
    file_->sync();
    return file_->status() == QSettings::NoError;
}

bool StationOptions::SetFlag(const QString& key, bool value) {
    return SetText(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QString StationOptions::Path() const {
    return file_->fileName();
}
