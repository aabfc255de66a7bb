/*
 * Finds the files an archive is stored in and reads its ZIP central directory across them into a
 * flat list of entries. archiveParts turns a first-volume name back into the archive's base name,
 * asks findArchiveFiles for the parts, and falls back to the named file itself. readArchiveListing
 * feeds those parts to PartedInput and readZipDirectory, and converts each entry into an
 * ArchiveItem. A missing archive or an ArchiverError never throws out of it: the listing then
 * carries the error text and no items.
 */
#include "backup/ArchiveListing.h"

#include "archiver/ExitCode.h"
#include "archiver/Volumes.h"
#include "archiver/ZipDirectory.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace stowline::backup {

QStringList archiveParts(const QString& path) {
    QString base = path;
    // Matches ".1", ".01", ".001" and so on at the end, so "backup.zip.001" is looked up under the
    // base "backup.zip".
    static const QRegularExpression firstVolume(QStringLiteral("\\.0*1$"));
    const QRegularExpressionMatch match = firstVolume.match(path);
    if (match.hasMatch())
        base = path.left(match.capturedStart());
    QStringList parts;
    for (const std::string& part : archiver::findArchiveFiles(base.toStdString()))
        parts << QString::fromStdString(part);
    // "name.1" may be a whole archive of that name rather than a first volume.
    if (parts.isEmpty() && QFileInfo(path).isFile())
        parts << path;
    return parts;
}

ArchiveListing readArchiveListing(const QString& path) {
    ArchiveListing listing;
    const QStringList parts = archiveParts(path);
    if (parts.isEmpty()) {
        listing.error = QStringLiteral("the archive is not there");
        return listing;
    }
    std::vector<std::string> files;
    files.reserve(parts.size());
    for (const QString& part : parts)
        files.push_back(part.toStdString());
    try {
        const archiver::PartedInput input(files);
        const archiver::ZipDirectory directory = archiver::readZipDirectory(input);
        listing.items.reserve(static_cast<qsizetype>(directory.entries.size()));
        for (const archiver::ZipEntry& entry : directory.entries) {
            ArchiveItem item;
            item.folder = entry.isFolder();
            // A folder's stored name ends in "/", and one character is dropped, so "docs/" becomes
            // "docs".
            item.path =
                QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size() -
                                                                            (item.folder ? 1 : 0)));
            item.size = static_cast<qint64>(entry.size);
            item.modified = static_cast<qint64>(entry.modified);
            item.crc = entry.crc;
            item.encrypted = entry.isEncrypted();
            listing.encrypted = listing.encrypted || item.encrypted;
            // An entry whose path ends up empty is left out of the items, but its encryption still
            // counts toward the listing's flag.
            if (!item.path.isEmpty())
                listing.items << item;
        }
    } catch (const archiver::ArchiverError& error) {
        // Items read before the failure are dropped, so a listing with an error never holds a
        // partial list.
        listing.items.clear();
        listing.error = QString::fromStdString(error.what());
    }
    return listing;
}

} // namespace stowline::backup
