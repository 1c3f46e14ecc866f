// Text-to-number conversion on arbitrary text in both decimal-separator settings: no crash, and every
// accepted text is a plain decimal number whose value the C library reads the same way.
#include "platform/numtext.h"

#include <QLocale>
#include <QString>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool comma = data[0] & 1;
    SetStationLocale(comma ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const auto value = ParseFloat(text);
    if (!value) return 0;
    std::string plain = text.trimmed().toStdString();
    for (char& c : plain) {
        if (c == ',' && comma)
            c = '.';
        else if ((c == ',' && !comma) || (c == '.' && comma) ||
                 !(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
                   c == 'e' || c == 'E'))
            std::abort(); // accepted something that is not a plain number in this setting
    }
    const double reference = std::strtod(plain.c_str(), nullptr);
    if (!(reference == *value || (std::isnan(reference) && std::isnan(*value)))) std::abort();
    return 0;
}
