#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace stowline::backup {

// One entry of an archive as its ZIP central directory describes it.
struct ArchiveItem {
    QString path; // as stored, "/"-separated, without a trailing "/" for folders
    qint64 size = 0;
    qint64 modified = 0; // seconds since the epoch
    quint32 crc = 0;
    bool folder = false;
    bool encrypted = false;
};

// What an archive holds, read from its central directory alone: nothing is extracted and
// no password is needed, even for encrypted entries.
struct ArchiveListing {
    QList<ArchiveItem> items;
    bool encrypted = false; // some entry needs a password
    QString error;          // empty when the directory was read
};

// The files the archive at `path` is stored in: the file itself, or its volumes
// path.001, path.002, ... (also when `path` names the first volume).
QStringList archiveParts(const QString& path);

// Reads the central directory of the archive at `path`, one file or a set of volumes.
ArchiveListing readArchiveListing(const QString& path);

using SharedListing = std::shared_ptr<const ArchiveListing>;

} // namespace stowline::backup
