#pragma once

#include <QString>

#include <functional>

class QLabel;

// A path made to fit `width` pixels in the font of `measureLabel` (the hidden `LabelTstFName`, whose
// caption is left at the last text measured).
QString ShortenPathForLabel(QLabel* measureLabel, const QString& path, int width);

// The same, measuring with `textWidth` (pixels of a text). The folders between the root and the file
// name give way to " ...\" (" .../" in a path written with "/"); if that is still too wide, the text
// is cut at its end, one character at a time, and closed with "...". A width too small even for "..."
// gives "...".
using TextWidthFunction = std::function<int(const QString& text)>;
QString ShortenPath(const QString& path, int width, const TextWidthFunction& textWidth);
