#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace stowline::ui {

// How the restore windows hand an archive or a folder to the desktop.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Opens an archive with the desktop's archive manager when one is registered for its
    // type, else with `archiver` when that is a program with a window of its own, else
    // (the bundled archiver and the RAR command lines only work on command lines) opens
    // the folder that holds it. False when nothing could be opened.
    virtual bool openArchive(const QString& path, const QString& archiver) = 0;
    virtual bool openFolder(const QString& path) = 0;
};

// Whether `archiver` is a command-line archiver (the bundled stowarc, rar, unrar), which
// shows nothing when it is started with an archive alone.
bool isCommandLineArchiver(const QString& archiver);

// The desktop's default applications (xdg-mime, xdg-open), else the archiver program,
// else the archive's folder.
class XdgDesktopOpener final : public DesktopOpener {
public:
    // What the opener does on the desktop; tests replace them.
    struct Actions {
        std::function<QString(const QString& path)> applicationFor;
        std::function<bool(const QUrl& url)> openUrl;
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    };
    // Told the archive and its folder when the folder was opened in place of the archive.
    using FolderReport = std::function<void(const QString& archive, const QString& folder)>;
    explicit XdgDesktopOpener(FolderReport report = {}, Actions actions = {});

    bool openArchive(const QString& path, const QString& archiver) override;
    bool openFolder(const QString& path) override;

    // The desktop file of the application registered for the type of `path`; empty
    // when there is none (or xdg-mime is missing).
    static QString defaultApplicationFor(const QString& path);

private:
    FolderReport report_;
    Actions actions_;
};

} // namespace stowline::ui
