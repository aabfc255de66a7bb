#pragma once

#include "backup/ArchiveListing.h"
#include "backup/RestorePlan.h"
#include "ui/restore/RestoreServices.h"

#include <QList>
#include <QString>

class QWidget;

namespace stowline::ui {

// Files of one archive to bring back, either below a chosen folder with their stored
// paths or, without a folder, where the roots say they came from.
struct RestoreRequest {
    QString archive;
    QList<backup::ArchiveItem> files;
    QList<backup::StoredRoot> roots;
    QString folder;
};

struct RestoreCounts {
    int restored = 0;
    int skipped = 0;
    int failed = 0;
    bool cancelled = false;
    QStringList errors;
};

// Runs the bundled archiver over an archive with a progress window; the archiver's exit
// code (-1 when it could not run) and what it said in `report`. Only the entries named
// in `listFile` when that is given.
int extractWithProgress(const RestoreServices& services, QWidget& parent, const QString& archive,
                        const QString& folder, const QString& password, bool replaceExisting,
                        const QString& listFile, QString& report);

// Restores files out of archives: conflicts are asked about (once for all when the answer
// says so), the wanted entries are extracted by the bundled archiver into a work folder in
// the data folder and then renamed into place, or copied beside their place under a
// temporary name and renamed when they are on another file system. A password is asked
// for when the archive needs one and kept in `password` for the next restore.
class SelectionRestore final {
public:
    SelectionRestore(const RestoreServices& services, QWidget& window, QString& password);

    RestoreCounts run(const QList<RestoreRequest>& requests);

private:
    bool restoreOne(const RestoreRequest& request, RestoreCounts& counts);
    bool moveIntoPlace(const QString& extracted, const QString& target, QString& error) const;
    std::optional<backup::ConflictAnswer> ask(const QString& path, qint64 existing,
                                              qint64 restored);

    const RestoreServices& s_;
    QWidget& window_;
    QString& password_;
    std::optional<backup::ConflictAnswer> forAll_;
};

} // namespace stowline::ui
