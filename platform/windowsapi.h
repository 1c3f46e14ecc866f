#pragma once

// The one way the Windows sources of platform/ take in the Win32 API, and helpers they share; nothing
// outside platform/ includes this, and no other header includes windows.h. NOMINMAX keeps windows.h's
// min and max macros from breaking std::min and Qt; WIN32_LEAN_AND_MEAN leaves out the old winsock.h,
// so a source may include winsock2.h after this.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QString>

#include <string>

// A path in the form the wide Windows calls take: backslashes, any script (a Cyrillic folder name
// survives, as it would not through the ANSI code page).
std::wstring WidePath(const QString& path);
// A Win32 error code (GetLastError) in the system's words.
QString WindowsErrorText(unsigned long code);
