#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// A list of text lines kept in the form of a results file: every line in code page 1251 followed by CR
// LF, one block of bytes, with the offset of each line's start beside it. A year of readings (10^6
// lines) costs its 20 MB of bytes and 4 MB of offsets, nothing per line; the file's bytes are the
// bytes kept, so saving is writing them, and a line added is the bytes appended.
class LineStore {
public:
    LineStore();

    qsizetype Count() const { return static_cast<qsizetype>(starts_.size()); }
    bool IsEmpty() const { return starts_.empty(); }
    // A line's bytes, without its line end.
    QByteArrayView LineBytes(qsizetype index) const;
    QString Line(qsizetype index) const;
    QString LastLine() const { return IsEmpty() ? QString() : Line(Count() - 1); }
    // Every line, each followed by CR LF: the results file's content.
    const QByteArray& FileBytes() const { return bytes_; }
    // The most characters a line has (one byte a character in code page 1251).
    qsizetype LongestLine() const { return longest_; }
    // A copy of all lines; for tests and small lists.
    QStringList Lines() const;

    void Clear();
    // A text holding line breaks adds a line for each part, as loading the saved file would.
    void Add(const QString& line);
    void SetLines(const QStringList& lines);
    // The lines of a file's bytes as they stand: CR, LF and CR LF each end a line, and a last line
    // without an end is still a line.
    void SetFileText(QByteArrayView bytes);
    // The same, taking the bytes over when they are in the form kept already (every line ended by CR LF),
    // so that a long file is not held twice.
    void SetFileText(QByteArray&& bytes);

    // Changes with every change of the lines other than lines added at the end, and is never the same for
    // two stores: a revision seen once stands for one list whose first lines stay as they were while it
    // lasts, so a reader can take only the lines added since (the chart's points, the file's tail).
    std::uint64_t Revision() const { return revision_; }

private:
    void AppendText(QByteArrayView bytes);
    void NewRevision();

    QByteArray bytes_;
    std::vector<std::uint32_t> starts_;
    qsizetype longest_ = 0;
    std::uint64_t revision_ = 0;
};
