/*
 * Keeps a list of lines as one block of code page 1251 bytes, each line followed by CR LF, with
 * starts_ holding the offset where each begins. Add and SetFileText both leave this form, so
 * LineBytes finds a line from two neighbouring offsets without a search, and text is decoded only
 * when a line is asked for. Revisions come from one counter shared by the stores.
 */
#include "platform/linestore.h"

#include "platform/cp1251.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint64_t lastRevision = 0;

bool IsAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool IsAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

} // namespace

LineStore::LineStore() {
    NewRevision();
}

QByteArrayView LineStore::LineBytes(qsizetype index) const {
    const std::size_t i = static_cast<std::size_t>(index);
    const qsizetype start = starts_[i];
    const qsizetype end = (i + 1 < starts_.size() ? qsizetype(starts_[i + 1]) : bytes_.size()) - 2;
    return QByteArrayView(bytes_.constData() + start, end - start);
}

QString LineStore::Line(qsizetype index) const {
    const QByteArrayView bytes = LineBytes(index);
    // Record lines are plain ASCII, which code page 1251 holds as it is.
    return IsAscii(bytes) ? QString::fromLatin1(bytes) : DecodeCp1251(bytes);
}

QStringList LineStore::Lines() const {
    QStringList lines;
    lines.reserve(Count());
    for (qsizetype i = 0; i < Count(); ++i)
        lines.append(Line(i));
    return lines;
}

void LineStore::Clear() {
    bytes_.clear();
    starts_.clear();
    longest_ = 0;
    NewRevision();
}

// Takes no new revision, since the lines already there stay as they were.
void LineStore::Add(const QString& line) {
    if (IsAscii(line))
        AppendText(line.toLatin1());
    else
        AppendText(EncodeCp1251(line));
}

void LineStore::SetLines(const QStringList& lines) {
    Clear();
    for (const QString& line : lines)
        Add(line);
    NewRevision();
}

void LineStore::SetFileText(QByteArrayView bytes) {
    Clear();
    // Room for single-byte breaks that grow to CR LF: 160 bytes reserve 172. Shorter lines may
    // need more, and append then grows the block.
    bytes_.reserve(bytes.size() + bytes.size() / 16 + 2);
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    const char* data = bytes.data();
    while (start < size) {
        // The next line end: CR or LF, whichever comes first.
        const char* cr = static_cast<const char*>(std::memchr(data + start, '\r', std::size_t(size - start)));
        const char* lf = static_cast<const char*>(std::memchr(data + start, '\n', std::size_t(size - start)));
        const char* end = !cr ? lf : !lf ? cr : std::min(cr, lf);
        const qsizetype stop = end ? end - data : size;
        starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        bytes_.append(data + start, stop - start);
        bytes_.append("\r\n", 2);
        longest_ = std::max(longest_, stop - start);
        if (!end) break;
        start = stop + 1;
        // CR LF is one break: in "a\r\nb" the CR at 1 moves start to 2, and the LF there moves it
        // to 3.
        if (*end == '\r' && start < size && data[start] == '\n') ++start;
    }
    NewRevision();
}

void LineStore::SetFileText(QByteArray&& bytes) {
    // Kept form: no CR or LF but in CR LF pairs, and the text ends with one (or is empty).
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    // The ending is checked first, so the search for LF in the loop always finds one.
    bool kept = size == 0 || (size >= 2 && data[size - 2] == '\r' && data[size - 1] == '\n');
    std::vector<std::uint32_t> starts;
    qsizetype longest = 0;
    qsizetype start = 0;
    while (kept && start < size) {
        const char* lf = static_cast<const char*>(std::memchr(data + start, '\n', std::size_t(size - start)));
        const qsizetype stop = lf - data - 1; // the CR before it
        // An LF right at the line's start puts stop before start; testing that first keeps
        // data[stop] from reading ahead of the line.
        if (stop < start || data[stop] != '\r' ||
            std::memchr(data + start, '\r', std::size_t(stop - start)) != nullptr) {
            kept = false;
            break;
        }
        starts.push_back(static_cast<std::uint32_t>(start));
        longest = std::max(longest, stop - start);
        start = stop + 2;
    }
    if (!kept) {
        // Nothing has been moved or stored yet, so the copying overload starts from the whole
        // text.
        SetFileText(QByteArrayView(bytes));
        return;
    }
    bytes_ = std::move(bytes);
    starts_ = std::move(starts);
    longest_ = longest;
    NewRevision();
}

// Adds one line for each part between breaks: "a\r\nb" gives two, "a\n" one, and an empty text one
// empty line.
void LineStore::AppendText(QByteArrayView bytes) {
    qsizetype start = 0;
    for (;;) {
        qsizetype stop = start;
        while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n')
            ++stop;
        // Grows by about half, so adding lines singly does not copy the block each time: 1000
        // bytes ask for 1596.
        if (bytes_.capacity() < bytes_.size() + (stop - start) + 2)
            bytes_.reserve((bytes_.size() + 64) * 3 / 2);
        starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
        bytes_.append(bytes.data() + start, stop - start);
        bytes_.append("\r\n", 2);
        longest_ = std::max(longest_, stop - start);
        if (stop >= bytes.size()) return;
        start = stop + 1;
        if (bytes[stop] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
        // A break at the very end ends the last part; it does not start an empty line.
        if (start >= bytes.size()) return;
    }
}

void LineStore::NewRevision() {
    revision_ = ++lastRevision;
}
