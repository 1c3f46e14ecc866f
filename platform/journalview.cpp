/*
 * Shows the tail of a journal file in a read-only dialog. The constructor builds the widgets and
 * ends with a first Refresh, which flushes the waiting lines, reads at most the last 256 KiB and
 * puts what RecentLines makes of them on screen. The refresh button takes the same path again;
 * nothing here watches the file in between.
 */
#include "platform/journalview.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A journal rotates at 1 MiB; its end is all that is read.
constexpr qint64 ReadTailBytes = 256 * 1024;

} // namespace

JournalView::JournalView(QWidget* parent, QString path, std::function<void()> flush)
    : QDialog(parent), path_(std::move(path)), flush_(std::move(flush)), text_(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Журнал событий"));
    auto* where = new QLabel(QStringLiteral("Файл журнала: %1").arg(QDir::toNativeSeparators(path_)), this);
    where->setObjectName(QStringLiteral("LabelJournalPath"));
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setWordWrap(true);
    text_->setObjectName(QStringLiteral("MemoJournal"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* refresh = new QPushButton(QStringLiteral("Обновить"), this);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    connect(refresh, &QPushButton::clicked, this, &JournalView::Refresh);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    close->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    resize(760, 420);
    Refresh();
}

QString JournalView::RecentLines(const QByteArray& bytes, int count) {
    QList<QByteArray> lines = bytes.split('\n');
    // A text ending in a line feed splits into one part too many: "a\nb\n" gives "a", "b" and an
    // empty part that is no line.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    const qsizetype skipped = std::max<qsizetype>(0, lines.size() - count);
    QStringList out;
    if (skipped > 0) out << QStringLiteral("… (ранее: строк %1)").arg(skipped);
    for (qsizetype k = skipped; k < lines.size(); ++k)
        out << QString::fromUtf8(lines[k]);
    return out.join(u'\n');
}

void JournalView::Refresh() {
    if (flush_) flush_();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        text_->setPlainText(QStringLiteral("Журнал пока не записан или не читается."));
        return;
    }
    const qint64 size = file.size();
    QByteArray bytes;
    if (size > ReadTailBytes) {
        // A 300 KiB file is read from 44 KiB on. If the tail holds no line feed, indexOf gives -1
        // and 0 bytes are removed, so the tail stays whole.
        file.seek(size - ReadTailBytes);
        bytes = file.readAll();
        // A line cut by the seek is not shown.
        bytes.remove(0, bytes.indexOf('\n') + 1);
    } else {
        bytes = file.readAll();
    }
    text_->setPlainText(RecentLines(bytes, ShownLines));
    // New text leaves the view at its top, while the newest lines are at the bottom.
    text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum());
}

QString JournalView::Text() const {
    return text_->toPlainText();
}
