/*
 * Implements XdgDesktopOpener. The registered application is found with two xdg-mime queries,
 * first the file type and then the default application for that type. The three desktop actions
 * are replaceable function objects, and the constructor fills any unset one with Qt's desktop
 * services or detached process start. openArchive falls back from the desktop application to the
 * archiver program to the folder holding the archive, and reports that last case through report_.
 */
#include "ui/restore/DesktopOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>

namespace stowline::ui {

namespace {
constexpr int kQueryMilliseconds = 5000;

// A timeout after 5 seconds, a crash, a nonzero exit or a missing xdg-mime all give an empty
// string. kill and wait ensure no child is left running when process is destroyed.
QString query(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), arguments);
    if (!process.waitForFinished(kQueryMilliseconds) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

// Only the lowercased file name counts, so "/usr/bin/UnRAR" matches "unrar" while "stowarc-gui"
// does not.
bool isCommandLineArchiver(const QString& archiver) {
    const QString name = QFileInfo(archiver).fileName().toLower();
    return name == u"stowarc" || name == u"rar" || name == u"unrar";
}

// An empty file type skips the second query and yields empty.
QString XdgDesktopOpener::defaultApplicationFor(const QString& path) {
    const QString type = query({QStringLiteral("query"), QStringLiteral("filetype"), path});
    if (type.isEmpty())
        return {};
    return query({QStringLiteral("query"), QStringLiteral("default"), type});
}

XdgDesktopOpener::XdgDesktopOpener(FolderReport report, Actions actions)
    : report_(std::move(report)), actions_(std::move(actions)) {
    if (!actions_.applicationFor)
        actions_.applicationFor = defaultApplicationFor;
    if (!actions_.openUrl)
        actions_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!actions_.startDetached)
        actions_.startDetached = [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        };
}

bool XdgDesktopOpener::openArchive(const QString& path, const QString& archiver) {
    // The desktop route is tried only when an application is registered for the file's type, and
    // it counts only when openUrl also succeeds. Otherwise the archiver program or the folder is
    // tried.
    if (!actions_.applicationFor(path).isEmpty() && actions_.openUrl(QUrl::fromLocalFile(path)))
        return true;
    // An empty archiver falls through to opening the folder, just as a command-line archiver does.
    if (!archiver.isEmpty() && !isCommandLineArchiver(archiver))
        return actions_.startDetached(archiver, {path});
    // Started with the archive alone, a command-line archiver ends at once and shows
    // nothing: the folder holding the archive is the next best thing.
    const QString folder = QFileInfo(path).absolutePath();
    const bool opened = openFolder(folder);
    if (opened && report_)
        report_(path, folder);
    return opened;
}

bool XdgDesktopOpener::openFolder(const QString& path) {
    return actions_.openUrl(QUrl::fromLocalFile(path));
}

} // namespace stowline::ui
