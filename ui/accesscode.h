#pragma once

#include <QString>

// The code that unlocks manual control: the first line of "AccessCode.bin" in the working folder,
// exactly four decimal digits. It is read once, the first time it is asked for after the working folder
// is known; without a well-formed file nothing matches and manual control stays locked.
class AccessCode {
public:
    // Whole-text equality; an empty text never matches.
    bool Matches(const QString& text);

private:
    void LoadOnce();

    bool loaded_ = false;
    QString code_;
};
