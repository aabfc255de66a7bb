#pragma once

#include <QObject>
#include <QString>

class QMenu;

namespace stowline::ui {

// The program's icon in the notification area. Without a notification area the calls
// do nothing and the program goes on without it.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // Adds the icon to the notification area, or removes it.
    virtual void setShown(bool shown) = 0;
    // Whether the desktop has a notification area to show the icon in; without one a
    // window hidden to the tray could not be brought back from it.
    virtual bool available() const { return true; }
    // The running picture while a backup runs, the program's icon otherwise.
    virtual void setRunning(bool running) = 0;
    // The warning picture while a preset's last run failed or was aborted.
    virtual void setWarning(bool warning) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void showBalloon(const QString& title, const QString& text, int milliseconds) = 0;
    // The menu of a right click; the icon does not own it.
    virtual void setMenu(QMenu* menu) = 0;

signals:
    // A left click.
    void clicked();
    void doubleClicked();
};

} // namespace stowline::ui
