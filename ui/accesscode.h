#pragma once

#include <QString>

// The code that unlocks manual control: the first line of "AccessCode.bin" in the working folder,
// exactly four decimal digits. The file is read at every comparison with a typed text that could be a
// code, so a code that is created, changed or removed counts from the next pass, and the code is held
// only for the comparison. Without a well-formed file nothing matches and manual control stays locked.
// Whole-text equality; an empty text never matches.
bool AccessCodeMatches(const QString& text);
