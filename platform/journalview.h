#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPlainTextEdit;

// The event journal read in the station: its recent lines, newest last, read-only, with the journal's
// path, so that the operator need not look for the file. "Обновить" reads it again.
class JournalView : public QDialog {
    Q_OBJECT
public:
    // The lines shown: the end of the file, at most this many.
    static constexpr int ShownLines = 500;

    // `flush` writes what the journal still holds before each reading.
    JournalView(QWidget* parent, QString path, std::function<void()> flush);
    void Refresh();
    QString Text() const;

    // The last `count` lines of a file's text, and the line that tells how many came before them.
    static QString RecentLines(const QByteArray& bytes, int count);

private:
    QString path_;
    std::function<void()> flush_;
    QPlainTextEdit* text_;
};
