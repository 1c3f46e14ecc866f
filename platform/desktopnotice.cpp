/*
 * Hands a notice to the installed handler if there is one, otherwise to a tray icon made on first
 * use and owned by the notice window. Handler, window and icon are function-local statics shared
 * by the functions here. Window and icon are held by QPointer, so one destroyed elsewhere reads as
 * null. A window has to be set before a notice can reach the tray.
 */
#include "platform/desktopnotice.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

DesktopNoticeHandler& InstalledHandler() {
    static DesktopNoticeHandler handler;
    return handler;
}

QPointer<QWidget>& NoticeWindow() {
    static QPointer<QWidget> window;
    return window;
}

QPointer<QSystemTrayIcon>& TrayIcon() {
    static QPointer<QSystemTrayIcon> icon;
    return icon;
}

void BringWindowForward() {
    QWidget* window = NoticeWindow();
    if (!window) return;
    window->showNormal();
    window->raise();
    window->activateWindow();
}

// The icon appears with the first notice, not at start-up: a station that has nothing to tell adds
// nothing to the desktop.
QSystemTrayIcon* TrayIconForNotices() {
    QPointer<QSystemTrayIcon>& icon = TrayIcon();
    if (icon) return icon;
    QWidget* window = NoticeWindow();
    // Nothing is remembered about a failure here, so the next notice tries again.
    if (!window || !qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        !QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    icon = new QSystemTrayIcon(window);
    QIcon picture = window->windowIcon();
    if (picture.isNull()) picture = window->style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon->setIcon(picture);
    icon->setToolTip(QGuiApplication::applicationName());
    QObject::connect(icon, &QSystemTrayIcon::activated, icon, [] { BringWindowForward(); });
    QObject::connect(icon, &QSystemTrayIcon::messageClicked, icon, [] { BringWindowForward(); });
    icon->show();
    return icon;
}

} // namespace

void ShowDesktopNotice(const QString& title, const QString& text) {
    // A copy, so a handler that installs another one while it runs does not destroy itself.
    const DesktopNoticeHandler handler = InstalledHandler();
    if (handler) {
        handler(title, text);
        return;
    }
    if (QSystemTrayIcon* icon = TrayIconForNotices())
        icon->showMessage(title, text, QSystemTrayIcon::Information);
}

DesktopNoticeHandler SetDesktopNoticeHandler(DesktopNoticeHandler handler) {
    DesktopNoticeHandler previous = std::move(InstalledHandler());
    InstalledHandler() = std::move(handler);
    return previous;
}

void SetDesktopNoticeWindow(QWidget* window) {
    // Setting the same window again keeps the icon. For another one the QPointer turns null on
    // deletion, and the next notice builds an icon with the new parent and picture.
    if (NoticeWindow() != window) delete TrayIcon().data();
    NoticeWindow() = window;
}
