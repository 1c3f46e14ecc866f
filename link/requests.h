#pragma once

#include <QChar>

// Key filter of the numeric edits: digits, "." and "," and backspace pass; anything else is replaced by
// the null character, so the edit ignores the key. Turning the text into a number is the refresh's job.
void Edit_KeyPress_Point(QChar& key);
