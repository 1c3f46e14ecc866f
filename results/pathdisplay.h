#pragma once

#include <QString>

class QLabel;

// A path made to fit `width` pixels in the font of `measureLabel` (the hidden `LabelTstFName`, whose
// caption is left at the last text measured).
QString ShortenPathForLabel(QLabel* measureLabel, const QString& path, int width);
