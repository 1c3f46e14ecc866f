#include "ui/pathdisplay.h"

#include <QLabel>

namespace {

const QString Ellipsis = QStringLiteral("...");

// Removes the character before the closing ellipsis, both halves of it if it is a surrogate pair.
void CutBeforeEllipsis(QString& text) {
    text.chop(Ellipsis.size());
    const qsizetype size = text.size();
    const bool pair = size >= 2 && text[size - 1].isLowSurrogate() && text[size - 2].isHighSurrogate();
    text.chop(pair ? 2 : 1);
    text += Ellipsis;
}

} // namespace

QString ShortenPath(const QString& path, int width, const TextWidthFunction& textWidth) {
    if (path.isEmpty()) return path;
    if (textWidth(path) <= width) return path;

    // Paths from this system's dialogs are written with "/"; a backslash anywhere keeps the rules of
    // drive paths.
    const bool slashPath = !path.contains(u'\\') && path.contains(u'/');
    const QChar separator = slashPath ? u'/' : u'\\';

    // The last separator, never looking at the first character (index 0 stands for "none after it").
    qsizetype last = path.lastIndexOf(separator);
    if (last < 1) last = 0;
    const QString name = last == 0 ? path : path.sliced(last + 1);
    const QChar beforeLast = last == 0 ? path[0] : path[last - 1];
    // A file directly in a drive's root, or in "/" itself, keeps its form.
    const bool inRoot = beforeLast == u':' || (slashPath && last == 0);

    QString candidate;
    if (inRoot) {
        candidate = path;
    } else {
        const QString head = slashPath && path.startsWith(u'/') ? QStringLiteral("/") : path.left(3);
        candidate = head + (slashPath ? QStringLiteral(" .../") : QStringLiteral(" ...\\")) + name;
    }
    if (textWidth(candidate) <= width) return candidate;

    QString text = candidate + Ellipsis;
    while (textWidth(text) > width) {
        if (text.size() <= Ellipsis.size()) return Ellipsis;
        CutBeforeEllipsis(text);
    }
    return text;
}

QString ShortenPathForLabel(QLabel* measureLabel, const QString& path, int width) {
    if (path.isEmpty()) return path;
    // A path is never markup: "<" in a folder name must not switch the label to rich text.
    if (measureLabel->textFormat() != Qt::PlainText) measureLabel->setTextFormat(Qt::PlainText);

    // The status refresh asks five times a second, nearly always for the same path; a long file name
    // costs one measurement per character cut. The answer is also the last text measured for it.
    struct Answer {
        const QLabel* Label = nullptr;
        QFont Font;
        QString Path;
        int Width = 0;
        QString Text;
    };
    static Answer last;
    if (last.Label == measureLabel && last.Width == width && last.Path == path &&
        last.Font == measureLabel->font()) {
        if (measureLabel->text() != last.Text) measureLabel->setText(last.Text);
        return last.Text;
    }

    QString text = ShortenPath(path, width, [measureLabel](const QString& candidate) {
        measureLabel->setText(candidate);
        return measureLabel->sizeHint().width();
    });
    last = Answer{measureLabel, measureLabel->font(), path, width, text};
    return text;
}
