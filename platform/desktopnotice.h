#pragma once

#include <QString>

#include <functional>

class QWidget;

// A notice on the desktop that asks nothing of the operator and blocks nothing: a message of the
// system tray where the desktop has one, otherwise nothing (the caller keeps its own record, the
// journal). Tests replace the handler to record notices.
void ShowDesktopNotice(const QString& title, const QString& text);

using DesktopNoticeHandler = std::function<void(const QString& title, const QString& text)>;
// Installs a handler (an empty one restores the tray message) and returns the previous one.
DesktopNoticeHandler SetDesktopNoticeHandler(DesktopNoticeHandler handler);

// The window whose icon the tray shows and which a click on the tray icon or its message brings to
// the front; the tray icon goes with it.
void SetDesktopNoticeWindow(QWidget* window);
