#include "requests.h"

void Edit_KeyPress_Point(QChar& key) {
    const char16_t c = key.unicode();
    const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == 8;
    if (!allowed) key = QChar(0);
}

QValidator::State PointKeyFilter::validate(QString& input, int&) const {
    for (QChar c : input) {
        QChar key = c;
        Edit_KeyPress_Point(key);
        if (key.isNull() || c.unicode() == 8) return Invalid;
    }
    return Acceptable;
}
