#pragma once

#include "platform/linestore.h"

#include <QAbstractScrollArea>

#include <functional>

class QMenu;

// A read-only list of lines on screen: it draws only the lines in view, so its cost does not grow with
// the list. Whole lines are selected with the mouse (click, Shift+click, drag) or the keyboard (arrows,
// Page Up/Down, Home/End with Shift, Ctrl+A) and copied with Ctrl+C or the context menu. While the
// view shows the last line, it follows the lines added at the end.
class LineListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LineListView(QWidget* parent = nullptr);

    const LineStore& Store() const { return store_; }
    qsizetype Count() const { return store_.Count(); }
    QString Line(qsizetype index) const { return store_.Line(index); }
    QStringList Lines() const { return store_.Lines(); }
    std::uint64_t Revision() const { return store_.Revision(); }

    void Clear();
    void Add(const QString& line);
    void SetLines(const QStringList& lines);
    void SetFileText(QByteArrayView bytes);
    void SetStore(LineStore&& store);

    // The selected lines, first and last (both -1 when none).
    qsizetype SelectionFirst() const;
    qsizetype SelectionLast() const;
    void SelectAll();
    // The selected lines joined by line breaks, on the clipboard.
    void CopySelection() const;
    // The first line in view.
    qsizetype FirstVisibleLine() const;
    int VisibleLineCount() const;
    // Adds entries of the window's own to the context menu, below the list's; null: none.
    void SetContextMenuExtender(std::function<void(QMenu&)> extender) { menuExtender_ = std::move(extender); }

signals:
    // Any change of the lines.
    void LinesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int LineHeight() const;
    qsizetype LineAt(int y) const;
    void UpdateScrollBars();
    void MoveCurrent(qsizetype line, bool extend);
    void Changed(bool wasAtEnd);
    bool AtEnd() const;

    LineStore store_;
    qsizetype anchor_ = -1;
    qsizetype current_ = -1;
    std::function<void(QMenu&)> menuExtender_;
};
