#pragma once

#include <QObject>

#include <functional>

class QChar;
class QEvent;
class QLineEdit;

// Keeps out of a line edit what the operator brings in against its rules, by typing, pasting, dropping
// or an input method: a character that `allowed` refuses, or more characters than `typedLimit` (0: no
// limit). Only what an input event changes is judged, never what the edit held before, so a text the
// program sets stays whole however long or odd it is, and its odd characters let no others in. An event
// that would bring in a refused character changes nothing; an insertion longer than the room the limit
// leaves is cut to that room, as a maximum length cuts it. The context menu's entries are judged too.
class TypedInputFilter : public QObject {
    Q_OBJECT
public:
    using CharFilter = std::function<bool(QChar)>;
    // The filter belongs to the edit.
    static void Install(QLineEdit* edit, CharFilter allowed, int typedLimit = 0);

    // Where the cursor and the selection stood before an input.
    struct Caret {
        int Position;
        int SelectionStart;
        int SelectionLength;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TypedInputFilter(QLineEdit* edit, CharFilter allowed, int typedLimit);
    // Puts `before` back if the change since brought in a refused character; cuts what it brought in to
    // the room the limit leaves.
    void Judge(QLineEdit& edit, const QString& before, const Caret& caret) const;

    CharFilter allowed_;
    int typedLimit_;
};
