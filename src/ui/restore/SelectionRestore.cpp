/*
 * Restores chosen files from archives, one request at a time. For each request, restoreOne decides
 * where each file goes: the original place worked out from the roots, or the same stored path
 * below a chosen folder. It asks about files already at those places. It writes the wanted entry
 * names to a list file in a temporary work folder and runs the extractor into a staging folder
 * inside it, with a progress dialog. It then moves each extracted file into place with
 * moveIntoPlace. The window's password and a "for all" conflict answer are shared across the
 * requests of one run.
 */
#include "ui/restore/SelectionRestore.h"

#include "core/MessageTable.h"
#include "core/TextFiles.h"
#include "platform/Prompts.h"
#include "ui/restore/ArchiveExtraction.h"
#include "ui/restore/ConflictDialog.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace stowline::ui {

using backup::ConflictOutcome;

// A nested event loop keeps the caller waiting until the extraction reports finished. The dialog
// shows a busy bar with range 0..0 until the first progress report that has a total.
int extractWithProgress(const RestoreServices& services, QWidget& parent, const QString& archive,
                        const QString& folder, const QString& password, bool replaceExisting,
                        const QString& listFile, QString& report) {
    ArchiveExtraction extraction(services.extractor);
    QProgressDialog progress(
        core::formatMessage(services.messages.text(u"restoring"), {QFileInfo(archive).fileName()}),
        services.messages.text(u"restorecancel"), 0, 0, &parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    QEventLoop loop;
    int exitCode = -1;
    // finished may fire inside start() itself. Then quit() has already run before exec(), so this
    // flag lets the wait be skipped instead of blocking forever.
    bool done = false;
    QObject::connect(&extraction, &ArchiveExtraction::progress, &progress,
                     [&progress](qint64 done, qint64 total) {
                         // A zero or unknown total keeps the busy bar and avoids dividing by zero.
                         if (total <= 0)
                             return;
                         progress.setMaximum(100);
                         // The product is taken in 64 bits before dividing; for example, done 512
                         // of total 2048 gives 25.
                         progress.setValue(static_cast<int>(done * 100 / total));
                     });
    QObject::connect(&extraction, &ArchiveExtraction::finished, &loop, [&](int code) {
        exitCode = code;
        done = true;
        loop.quit();
    });
    // Cancelling only asks the extraction to stop; the loop still ends on its finished signal, so
    // exitCode is the archiver's.
    QObject::connect(&progress, &QProgressDialog::canceled, &extraction,
                     &ArchiveExtraction::cancel);
    extraction.start(archive, folder, password, replaceExisting, listFile);
    progress.show();
    if (!done)
        loop.exec();
    report = extraction.report();
    // Error output follows the report, with a newline between them only when the report has text.
    if (!extraction.errors().isEmpty())
        report += (report.isEmpty() ? QString() : QStringLiteral("\n")) + extraction.errors();
    return exitCode;
}

SelectionRestore::SelectionRestore(const RestoreServices& services, QWidget& window,
                                   QString& password)
    : s_(services), window_(window), password_(password) {}

// Returns nothing when the question is cancelled. Once an answer carries applyToAll, it is
// returned for every later conflict of the run without asking.
std::optional<backup::ConflictAnswer> SelectionRestore::ask(const QString& path, qint64 existing,
                                                            qint64 restored) {
    if (forAll_)
        return forAll_;
    std::optional<backup::ConflictAnswer> answer;
    if (s_.askConflict) {
        answer = s_.askConflict(path, existing, restored);
    } else {
        ConflictDialog dialog(path, existing, restored, &window_);
        dialog.exec();
        answer = dialog.answer();
    }
    if (answer && answer->applyToAll)
        forAll_ = answer;
    return answer;
}

RestoreCounts SelectionRestore::run(const QList<RestoreRequest>& requests) {
    RestoreCounts counts;
    // A "for all" answer from an earlier run must not decide this one.
    forAll_.reset();
    for (const RestoreRequest& request : requests)
        if (!restoreOne(request, counts)) {
            counts.cancelled = true;
            break;
        }
    if (s_.log) {
        s_.log(QStringLiteral("Restore: %1 restored, %2 skipped, %3 failed%4")
                   .arg(counts.restored)
                   .arg(counts.skipped)
                   .arg(counts.failed)
                   .arg(counts.cancelled ? QStringLiteral(" (cancelled)") : QString()));
    }
    return counts;
}

// Returns false only when a conflict question or the password prompt is cancelled. Every other
// failure is counted and the run goes on.
bool SelectionRestore::restoreOne(const RestoreRequest& request, RestoreCounts& counts) {
    struct Planned {
        backup::ArchiveItem item;
        QString target;
        ConflictOutcome outcome = ConflictOutcome::Replace;
    };
    QList<Planned> planned;
    for (const backup::ArchiveItem& item : request.files) {
        // Only files are extracted; their folders are made later by moveIntoPlace.
        if (item.folder)
            continue;
        Planned file{item, {}, ConflictOutcome::Replace};
        if (request.folder.isEmpty()) {
            file.target = backup::originalPath(request.roots, item.path).value_or(QString());
        } else {
            QString folder = request.folder;
            // Trailing slashes are trimmed, so "/home/a//" with entry "docs/x.txt" gives
            // "/home/a/docs/x.txt".
            while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            file.target = folder + QLatin1Char('/') + item.path;
        }
        if (file.target.isEmpty()) {
            ++counts.failed;
            counts.errors << item.path + QStringLiteral(": the original folder is not known");
            continue;
        }
        const QFileInfo existing(file.target);
        // isSymLink also catches a dangling link, for which exists() is false.
        if (existing.exists() || existing.isSymLink()) {
            const std::optional<backup::ConflictAnswer> answer =
                ask(file.target, existing.lastModified().toSecsSinceEpoch(), item.modified);
            if (!answer)
                return false;
            // The outcome may depend on both modification times as well as the choice. A skipped
            // file is counted and never extracted.
            file.outcome = backup::conflictOutcome(
                answer->choice, existing.lastModified().toSecsSinceEpoch(), item.modified);
            if (file.outcome == ConflictOutcome::Skip) {
                ++counts.skipped;
                continue;
            }
        }
        planned << file;
    }
    // When every file was skipped or failed, the archiver is not run at all.
    if (planned.isEmpty())
        return true;

    QDir().mkpath(s_.dataFolder);
    // The work folder and anything left in staging are removed when `work` goes out of scope at
    // the end of this function.
    QTemporaryDir work(s_.dataFolder + QStringLiteral("/restore-XXXXXX"));
    const QString listFile = work.filePath(QStringLiteral("names.txt"));
    const QString staging = work.filePath(QStringLiteral("files"));
    QStringList names;
    for (const Planned& file : std::as_const(planned))
        names << file.item.path;
    // If the work area cannot be made, all planned files count as failed. The result is still
    // true, so later requests are tried.
    if (!work.isValid() || !QDir().mkpath(staging) ||
        !core::writeTextLinesAtomically(listFile, names)) {
        counts.failed += static_cast<int>(planned.size());
        counts.errors << QStringLiteral("no work folder in ") + s_.dataFolder;
        return true;
    }
    QString report;
    int exitCode = extractWithProgress(s_, window_, request.archive, staging, password_, true,
                                       listFile, report);
    // Runs again after each wrong password. A cancelled or empty answer ends the whole run. The
    // new password is written into the window's field, so later restores reuse it.
    while (exitCode == ArchiveExtraction::kWrongPassword) {
        QString answer;
        if (!s_.prompts.askText(s_.messages.text(u"restorepassword"),
                                core::formatMessage(s_.messages.text(u"restorepasswordfor"),
                                                    {QFileInfo(request.archive).fileName()}),
                                answer, true) ||
            answer.isEmpty())
            return false;
        password_ = answer;
        exitCode = extractWithProgress(s_, window_, request.archive, staging, password_, true,
                                       listFile, report);
    }
    // A warning counts as success, so its report is not added to the errors.
    if (exitCode != ArchiveExtraction::kSuccess && exitCode != ArchiveExtraction::kWarning &&
        !report.isEmpty())
        counts.errors << report;
    for (const Planned& file : std::as_const(planned)) {
        const QString extracted = staging + QLatin1Char('/') + file.item.path;
        // Whatever the exit code was, each file that did not reach staging counts as one failure.
        if (!QFileInfo(extracted).isFile()) {
            ++counts.failed;
            continue;
        }
        // The kept-both name is picked only now, so names already used by earlier files of this
        // loop count as taken.
        const QString target =
            file.outcome == ConflictOutcome::KeepBoth
                ? backup::keptBothName(file.target,
                                       [](const QString& path) { return QFileInfo::exists(path); })
                : file.target;
        QString error;
        if (moveIntoPlace(extracted, target, error)) {
            ++counts.restored;
        } else {
            ++counts.failed;
            counts.errors << target + QStringLiteral(": ") + error;
        }
    }
    return true;
}

bool SelectionRestore::moveIntoPlace(const QString& extracted, const QString& target,
                                     QString& error) const {
    const QFileInfo place(target);
    // A symbolic link to a folder may be replaced; a real folder is refused.
    if (place.isDir() && !place.isSymLink()) {
        error = QStringLiteral("a folder is in the way");
        return false;
    }
    if (!QDir().mkpath(place.absolutePath())) {
        error = QStringLiteral("the folder cannot be made");
        return false;
    }
    // rename() replaces the file in one step; it works only on one file system.
    if (::rename(QFile::encodeName(extracted).constData(), QFile::encodeName(target).constData()) ==
        0)
        return true;
    // The hidden temporary name sits beside the target, e.g. "/d/a.txt" becomes
    // "/d/.a.txt.1a2b3c4d.part", so the final rename stays on one file system.
    const QString partial = place.absolutePath() + QStringLiteral("/.") + place.fileName() +
                            QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(8) +
                            QStringLiteral(".part");
    QFile source(extracted);
    if (!source.copy(partial)) {
        error = source.errorString();
        QFile::remove(partial);
        return false;
    }
    QFile copy(partial);
    // The extracted file's modification time is set on the copy, which is then synced before the
    // rename. If the copy cannot be opened, this step is skipped and the move still goes on.
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(QFileInfo(extracted).lastModified(), QFileDevice::FileModificationTime);
        copy.flush();
        ::fsync(copy.handle());
        copy.close();
    }
    // A failed rename leaves the target as it was and removes the temporary copy.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) !=
        0) {
        error = QString::fromLocal8Bit(::strerror(errno));
        QFile::remove(partial);
        return false;
    }
    return true;
}

} // namespace stowline::ui
