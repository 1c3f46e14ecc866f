#pragma once

#include <QChar>
#include <QValidator>

// Key filter of the numeric edits: digits, "." and "," and backspace pass; anything else is replaced by
// the null character, so the edit ignores the key. Turning the text into a number is the refresh's job.
void Edit_KeyPress_Point(QChar& key);

// The same filter as a validator, so that a pasted or dropped text with other characters does not get
// in either.
class PointKeyFilter : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
