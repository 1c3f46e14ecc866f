#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line edit used as a list of lines. The lines are kept alongside the document so that
// reading them back (5 ms ticks, 10^5 lines) costs no document walk; an edit by the operator marks
// the copy stale and the next read takes the document's text again.
class LineMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LineMemo(QWidget* parent = nullptr);

    void Clear();
    void Add(const QString& line);
    void SetLines(const QStringList& lines);
    const QStringList& Lines() const;
    int Count() const { return static_cast<int>(Lines().size()); }
    const QString& Line(int index) const { return Lines().at(index); }

private:
    void OnContentsChange(int position, int removed, int added);

    mutable QStringList lines_;
    mutable bool stale_ = false;
    bool ownChange_ = false;
};
