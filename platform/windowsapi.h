#pragma once

#include <QString>

#include <string>

// Helpers shared by the Windows implementations in platform/; nothing outside platform/ includes this,
// and windows.h stays out of every header.

// A path in the form the wide Windows calls take: backslashes, any script (a Cyrillic folder name
// survives, as it would not through the ANSI code page).
std::wstring WidePath(const QString& path);
// A Win32 error code (GetLastError) in the system's words.
QString WindowsErrorText(unsigned long code);
