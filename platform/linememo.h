#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <cstdint>

// A multi-line edit used as a list of lines. The lines are kept alongside the document so that
// reading them back (once a record, 10^5 lines) costs no document walk; an edit by the operator marks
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
    // Changes with every change of the lines other than Add at the end, and is never the same for two
    // memos: a revision seen once stands for one list whose first lines stay as they were while it
    // lasts, so a reader can take only the lines added since (the file bytes, the chart points).
    std::uint64_t Revision() const { return revision_; }

private:
    void OnContentsChange(int position, int removed, int added);
    void NewRevision();

    mutable QStringList lines_;
    mutable bool stale_ = false;
    // Our own edits are running: they are not the operator's, and keep the copy of the lines current.
    bool ownChange_ = false;
    std::uint64_t revision_ = 0;
};
