/*
 * Filters a key in place; of digits, only ASCII ones pass.
 */
#include "link/requests.h"

void Edit_KeyPress_Point(QChar& key) {
    const char16_t c = key.unicode();
    const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u',' || c == 8;
    if (!allowed) key = QChar(0);
}
