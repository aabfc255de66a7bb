/*
 * Declares the tray icon backed by the desktop's notification area. It keeps the last running and
 * warning flags so that setting one of them redraws the icon without losing the other.
 */
#pragma once

#include "ui/tray/TrayIcon.h"

#include <QSystemTrayIcon>

namespace stowline::ui {

// The tray icon through the desktop's notification area (QSystemTrayIcon).
class SystemTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit SystemTrayIcon(QObject* parent = nullptr);

    void setShown(bool shown) override;
    bool available() const override;
    void setRunning(bool running) override;
    void setWarning(bool warning) override;
    void setToolTip(const QString& text) override;
    void showBalloon(const QString& title, const QString& text, int milliseconds) override;
    void setMenu(QMenu* menu) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon icon_;
    // Set on the first refused show so the stderr notice is printed once.
    bool absenceReported_ = false;
    bool running_ = false;
    bool warning_ = false;
};

} // namespace stowline::ui
