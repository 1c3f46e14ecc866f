#pragma once

#include <QObject>

#include <functional>

class QChar;
class QEvent;
class QLineEdit;

// Keeps out of a line edit what the operator brings in against its rules, by typing, pasting, dropping
// or an input method: a character that `allowed` refuses. Only what an input event changes is judged,
// never what the edit held before, so the odd characters of a text the program sets let no others in.
// An event that would bring in a refused character changes nothing.
class TypedInputFilter : public QObject {
    Q_OBJECT
public:
    using CharFilter = std::function<bool(QChar)>;
    // The filter belongs to the edit.
    static void Install(QLineEdit* edit, CharFilter allowed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TypedInputFilter(QLineEdit* edit, CharFilter allowed);

    CharFilter allowed_;
};
