/*
 * Maps the TrayIcon interface onto one QSystemTrayIcon member. Setters forward to that member. The
 * running and warning flags are kept so that each change redraws the picture from both of them. Qt
 * activations are turned into the clicked and doubleClicked signals.
 */
#include "ui/tray/SystemTrayIcon.h"

#include "ui/tray/ProgramIcon.h"

#include <cstdio>

namespace stowline::ui {

SystemTrayIcon::SystemTrayIcon(QObject* parent) : TrayIcon(parent) {
    icon_.setIcon(programIcon(false));
    icon_.setToolTip(QStringLiteral("Stowline"));
    connect(&icon_, &QSystemTrayIcon::activated, this, &SystemTrayIcon::onActivated);
}

void SystemTrayIcon::setShown(bool shown) {
    // Only showing is refused when there is no notification area; hiding always reaches the icon.
    // absenceReported_ keeps the stderr notice to one per object, however often the icon is
    // toggled.
    if (shown && !QSystemTrayIcon::isSystemTrayAvailable()) {
        // Said once: the icon is added and removed again by commands such as /SHOWICON.
        if (!absenceReported_)
            std::fputs("stowline: no notification area on this desktop; running without a "
                       "tray icon\n",
                       stderr);
        absenceReported_ = true;
        return;
    }
    icon_.setVisible(shown);
}

bool SystemTrayIcon::available() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayIcon::setRunning(bool running) {
    running_ = running;
    icon_.setIcon(programIcon(running_, warning_));
}

void SystemTrayIcon::setWarning(bool warning) {
    warning_ = warning;
    icon_.setIcon(programIcon(running_, warning_));
}

void SystemTrayIcon::setToolTip(const QString& text) {
    icon_.setToolTip(text);
}

void SystemTrayIcon::showBalloon(const QString& title, const QString& text, int milliseconds) {
    icon_.showMessage(title, text, QSystemTrayIcon::Information, milliseconds);
}

void SystemTrayIcon::setMenu(QMenu* menu) {
    icon_.setContextMenu(menu);
}

void SystemTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // Only a single click and a double click are passed on; other reasons, such as a context-menu
    // request, emit nothing.
    if (reason == QSystemTrayIcon::Trigger)
        emit clicked();
    else if (reason == QSystemTrayIcon::DoubleClick)
        emit doubleClicked();
}

} // namespace stowline::ui
