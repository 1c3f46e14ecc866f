/*
 * Draws a LineStore as a scrolling list whose vertical bar counts lines, not pixels, so its value
 * is the index of the first line in view. Changes of the lines end in Changed, which checks the
 * selection, resets the scroll ranges, repaints and emits LinesChanged. Clicks, drags and the
 * movement keys go through MoveCurrent: anchor_ is the fixed end of the selection, current_ the
 * moving one, and both are -1 when nothing is selected. Painting and LineAt use the same scroll
 * value and line height, so a click finds the line drawn under it.
 */
#include "platform/linelistview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int TextMargin = 2;
}

LineListView::LineListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    UpdateScrollBars();
}

void LineListView::Clear() {
    store_.Clear();
    anchor_ = current_ = -1;
    Changed(true);
}

void LineListView::Add(const QString& line) {
    // Asked before Changed widens the range: afterwards the old end is no longer the maximum, and
    // the view would stop following.
    const bool wasAtEnd = AtEnd();
    store_.Add(line);
    Changed(wasAtEnd);
}

void LineListView::SetLines(const QStringList& lines) {
    store_.SetLines(lines);
    // The old indexes would select unrelated lines of the new list.
    anchor_ = current_ = -1;
    Changed(true);
}

void LineListView::SetFileText(QByteArrayView bytes) {
    store_.SetFileText(bytes);
    anchor_ = current_ = -1;
    Changed(true);
}

void LineListView::SetStore(LineStore&& store) {
    store_ = std::move(store);
    anchor_ = current_ = -1;
    Changed(true);
}

qsizetype LineListView::SelectionFirst() const {
    // A selection dragged upwards has its anchor below: anchor 7 and current 3 give first 3 here
    // and last 7 in SelectionLast.
    return current_ < 0 ? -1 : std::min(anchor_, current_);
}

qsizetype LineListView::SelectionLast() const {
    return current_ < 0 ? -1 : std::max(anchor_, current_);
}

void LineListView::SelectAll() {
    if (store_.IsEmpty()) return;
    anchor_ = 0;
    current_ = store_.Count() - 1;
    viewport()->update();
}

void LineListView::CopySelection() const {
    if (current_ < 0) return;
    QString text;
    for (qsizetype i = SelectionFirst(); i <= SelectionLast(); ++i) {
        if (i > SelectionFirst()) text += QLatin1Char('\n');
        text += store_.Line(i);
    }
    QGuiApplication::clipboard()->setText(text);
}

qsizetype LineListView::FirstVisibleLine() const {
    return verticalScrollBar()->value();
}

int LineListView::VisibleLineCount() const {
    // Whole lines only: 100 pixels at 16 a line give 6. At least 1, so that Page Up and Page Down
    // move even in a tiny view.
    return std::max(1, viewport()->height() / LineHeight());
}

int LineListView::LineHeight() const {
    // Never 0, as other methods divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

qsizetype LineListView::LineAt(int y) const {
    if (store_.IsEmpty()) return -1;
    // During a drag y can lie outside the viewport. Above it, the line before the first one in
    // view is taken, so MoveCurrent scrolls up; plain division would round -5 / 16 to 0 and stay
    // put.
    const qsizetype line = FirstVisibleLine() + (y < 0 ? -1 : y / LineHeight());
    return std::clamp<qsizetype>(line, 0, store_.Count() - 1);
}

bool LineListView::AtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    // A list that fits the view has the range 0 to 0 and so counts as being at its end.
    return bar->value() >= bar->maximum();
}

void LineListView::UpdateScrollBars() {
    const int visible = VisibleLineCount();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, int(std::max<qsizetype>(0, store_.Count() - visible)));
    vertical->setPageStep(visible);
    // One character cell per byte: the list's font is fixed-pitch.
    const int contentWidth =
        int(std::min<qsizetype>(store_.LongestLine() * fontMetrics().horizontalAdvance(u'0'), 1 << 24)) +
        2 * TextMargin;
    // This bar counts pixels, unlike the vertical one. The text width is capped before the cast so
    // that a very long line still fits an int.
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(fontMetrics().horizontalAdvance(u'0'));
}

void LineListView::Changed(bool wasAtEnd) {
    if (current_ >= store_.Count()) anchor_ = current_ = -1;
    UpdateScrollBars();
    // Only after UpdateScrollBars, since the bar cuts a value down to its current range.
    if (wasAtEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    emit LinesChanged();
}

void LineListView::MoveCurrent(qsizetype line, bool extend) {
    if (store_.IsEmpty()) return;
    line = std::clamp<qsizetype>(line, 0, store_.Count() - 1);
    // Without extending, both ends meet on the new line. Extending with nothing selected starts
    // the selection there.
    if (!extend || anchor_ < 0) anchor_ = line;
    current_ = line;
    // Keep the current line in view.
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value())
        bar->setValue(int(line));
    else if (line >= bar->value() + VisibleLineCount())
        bar->setValue(int(line - VisibleLineCount() + 1));
    viewport()->update();
}

void LineListView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int height = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int x = TextMargin - horizontalScrollBar()->value();
    const qsizetype first = FirstVisibleLine();
    // One line more than fits whole, so that a line cut by the lower edge is drawn too.
    const qsizetype last = std::min(store_.Count() - 1, first + viewport()->height() / height);
    const qsizetype selectedFirst = SelectionFirst();
    const qsizetype selectedLast = SelectionLast();
    const QPalette& colours = palette();
    for (qsizetype i = first; i <= last; ++i) {
        const int top = int(i - first) * height;
        const bool selected = i >= selectedFirst && i <= selectedLast && selectedFirst >= 0;
        if (selected)
            painter.fillRect(0, top, viewport()->width(), height, colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(x, top + ascent, store_.Line(i));
    }
}

void LineListView::resizeEvent(QResizeEvent* event) {
    // The new height changes the maximum, so the question comes first: going from 6 visible lines
    // to 4 moves it from 94 to 96.
    const bool wasAtEnd = AtEnd();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    if (wasAtEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LineListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy) ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ControlModifier)) {
        CopySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // With nothing selected the keys count from the first line in view; Down then selects that
    // line itself, not the one after it.
    const qsizetype at = current_ < 0 ? FirstVisibleLine() : current_;
    switch (event->key()) {
    case Qt::Key_Up:
        MoveCurrent(at - 1, extend);
        return;
    case Qt::Key_Down:
        MoveCurrent(current_ < 0 ? at : at + 1, extend);
        return;
    case Qt::Key_PageUp:
        MoveCurrent(at - VisibleLineCount(), extend);
        return;
    case Qt::Key_PageDown:
        MoveCurrent(at + VisibleLineCount(), extend);
        return;
    case Qt::Key_Home:
        MoveCurrent(0, extend);
        return;
    case Qt::Key_End:
        MoveCurrent(store_.Count() - 1, extend);
        return;
    default:
        // Nothing typed reaches the list.
        event->ignore();
    }
}

void LineListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const qsizetype line = LineAt(int(event->position().y()));
    if (line >= 0) MoveCurrent(line, event->modifiers() & Qt::ShiftModifier);
}

void LineListView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const qsizetype line = LineAt(int(event->position().y()));
    if (line >= 0) MoveCurrent(line, true);
}

void LineListView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(QStringLiteral("Копировать"), this, &LineListView::CopySelection);
    // Shown beside the entry; the key itself is handled in keyPressEvent, as the menu exists only
    // while it is open.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(current_ >= 0);
    QAction* all = menu.addAction(QStringLiteral("Выделить всё"), this, &LineListView::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!store_.IsEmpty());
    if (menuExtender_) {
        menu.addSeparator();
        menuExtender_(menu);
    }
    menu.exec(event->globalPos());
}

void LineListView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Both ranges are worked out from the font's line height and digit width.
    if (event->type() == QEvent::FontChange) UpdateScrollBars();
}
