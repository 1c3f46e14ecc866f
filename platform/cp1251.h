#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Text in code page 1251, the encoding of the settings file and the results file.
QString DecodeCp1251(QByteArrayView bytes);
// Characters that code page 1251 cannot hold come out as '?'; check with Cp1251CanEncode first
// wherever a silent replacement would store a different value.
QByteArray EncodeCp1251(QStringView text);
bool Cp1251CanEncode(QStringView text);
