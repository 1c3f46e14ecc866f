#include "platform/linememo.h"

#include "platform/reentryguard.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Characters that QTextCursor::insertText turns into a block break: a line holding one of them
// becomes several lines in the document.
bool BreaksBlock(QStringView text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) return true;
    }
    return false;
}

std::uint64_t lastRevision = 0;

} // namespace

LineMemo::LineMemo(QWidget* parent) : QPlainTextEdit(parent) {
    NewRevision();
    // The station appends results while the operator may have the memo focused; an undo would take
    // a stored reading out of the list (and out of the file at its next save).
    setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &LineMemo::OnContentsChange);
}

void LineMemo::Clear() {
    {
        const ReentryGuard own(ownChange_);
        clear();
    }
    lines_.clear();
    stale_ = false;
    NewRevision();
}

void LineMemo::Add(const QString& line) {
    const bool empty = Lines().isEmpty();
    {
        const ReentryGuard own(ownChange_);
        if (!empty && document()->isEmpty()) {
            // The list holds one empty line, which the document cannot tell from no line at all.
            QTextCursor cursor(document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertBlock();
            cursor.insertText(line);
        } else {
            // Keeps the view on the newest line when it was showing the end.
            appendPlainText(line);
        }
    }
    lines_.append(line);
    if (BreaksBlock(line)) {
        // The document splits it: what Lines() reads back is no longer the old lines plus this one.
        stale_ = true;
        NewRevision();
    }
}

void LineMemo::SetLines(const QStringList& lines) {
    // A memo not shown yet learns its width at the first show, and a new width lays out every line
    // again, giving each a text layout of its own (some 29 MB at 10^5 lines). With the width known
    // before the lines go in, only the lines on screen are ever laid out.
    // The viewport's own first resize counts: the memo takes it for its own.
    ensurePolished();
    for (QWidget* widget : {static_cast<QWidget*>(this), viewport()}) {
        if (!widget->testAttribute(Qt::WA_PendingResizeEvent)) continue;
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
    }
    {
        const ReentryGuard own(ownChange_);
        setPlainText(lines.join(u'\n'));
    }
    lines_ = lines;
    stale_ = false;
    for (const QString& line : lines) {
        if (BreaksBlock(line)) {
            stale_ = true;
            break;
        }
    }
    NewRevision();
}

const QStringList& LineMemo::Lines() const {
    if (stale_) {
        // Raw text: plain text would turn no-break spaces into blanks.
        const QString text = document()->toRawText();
        lines_ = text.isEmpty() ? QStringList() : text.split(QChar::ParagraphSeparator);
        // A text ending in a line break has no empty last line, as the operator sees it.
        if (lines_.size() > 1 && lines_.constLast().isEmpty()) lines_.removeLast();
        stale_ = false;
    }
    return lines_;
}

void LineMemo::OnContentsChange(int, int, int) {
    if (ownChange_) return;
    stale_ = true;
    NewRevision();
}

void LineMemo::NewRevision() {
    revision_ = ++lastRevision;
}
