/*
 * Carries text between Qt strings and the wide strings of Win32 calls: paths going in, error
 * messages coming out.
 */
#include "platform/windowsapi.h"

#include <QDir>

std::wstring WidePath(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString WindowsErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer, so
    // LocalFree must follow the copy into result.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString result = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed()
                                : QStringLiteral("error %1").arg(code);
    if (text) LocalFree(text);
    return result;
}
