/*
 * Turns the lines of a delivery history into records and cuts a record's location into the parts
 * that each kind of delivery needs. It also puts into words how a delivery was verified.
 * deliveryRecords runs every line through parseDeliveryRecord and counts records per kind, so that
 * it can keep only the first three of each. Disc rows are found on this machine by reading the
 * mount table with parseMountTable and passing its pairs to mountedDiscFile. Upload rows go
 * through uploadedFileName and listingHolds against a server listing. The functions are free and
 * keep no state between calls.
 */
#include "backup/DeliveryHistory.h"

#include <QHash>

namespace stowline::backup {

namespace {
// The cap that deliveryRecords applies to each kind when onlyThreeOfEachKind is set.
constexpr int kShownPerKind = 3;

// "\040" and the other octal escapes the kernel writes for blanks, tabs, newlines and
// backslashes in mount table fields.
QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash is decoded only when three more bytes follow it, so "a\040b" becomes "a b",
        // while a backslash near the end of the field is copied as it stands.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            // A non-octal sequence makes toInt fail, and a value over 255 such as "\777" is
            // refused. In both cases the backslash is kept and the bytes after it are copied one
            // at a time.
            if (ok && digits.size() == 3 && value < 256) {
                out += static_cast<char>(value);
                // Skips the three digits; together with the loop's ++i this moves past the whole
                // escape.
                i += 3;
                continue;
            }
        }
        out += c;
    }
    // The field is decoded as UTF-8 once, after every escape has been replaced by its byte.
    return QString::fromUtf8(out);
}
} // namespace

QString DeliveryRecord::check() const {
    // The check is the kind text after its first blank, trimmed: "4-COPY SIZE" gives "SIZE", and
    // "4-COPY" with no blank gives an empty check.
    const qsizetype blank = kindText.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : kindText.mid(blank + 1).trimmed();
}

QString deliveryCheckDescription(const QString& check) {
    if (check.isEmpty())
        return QStringLiteral("Recorded before deliveries were verified");
    if (check == QLatin1String("SIZE"))
        return QStringLiteral("Verified by its size only");
    if (check == QLatin1String("READBACK"))
        return QStringLiteral("Verified: read back and compared");
    if (check == QLatin1String("RCLONE-CHECK"))
        return QStringLiteral(
            "Verified by rclone check: the hashes both sides have, else the size");
    if (check == QLatin1String("UNVERIFIED"))
        return QStringLiteral("Not verified: the destination offered no check");
    // Any other check name is taken as the name of a hash: "SHA-256" gives "Verified: the SHA-256
    // of the delivered copy matched".
    return QStringLiteral("Verified: the %1 of the delivered copy matched").arg(check);
}

std::optional<DeliveryRecord> parseDeliveryRecord(const QString& line) {
    const qsizetype firstTab = line.indexOf(QLatin1Char('\t'));
    if (firstTab < 0)
        return std::nullopt;
    // Only the first two TABs split the line, so the location keeps any further TABs: "s\tk\tl\tx"
    // gives the location "l\tx".
    const qsizetype secondTab = line.indexOf(QLatin1Char('\t'), firstTab + 1);
    if (secondTab < 0)
        return std::nullopt;
    // For "s\tk\tl", firstTab is 1 and secondTab is 3, so the kind is mid(2, 1), which is "k".
    return DeliveryRecord{line.left(firstTab), line.mid(firstTab + 1, secondTab - firstTab - 1),
                          line.mid(secondTab + 1)};
}

QList<DeliveryRecord> deliveryRecords(const QStringList& lines, bool onlyThreeOfEachKind) {
    QList<DeliveryRecord> records;
    QHash<QChar, int> seen;
    for (const QString& line : lines) {
        std::optional<DeliveryRecord> record = parseDeliveryRecord(line);
        if (!record)
            continue;
        // The count goes up before the cap is tested, and lines with empty kind text are all
        // counted under the null QChar.
        const int count = ++seen[record->kind()];
        // With the flag off, every line that parses is kept.
        if (onlyThreeOfEachKind && count > kShownPerKind)
            continue;
        records << std::move(*record);
    }
    return records;
}

FtpLocation splitFtpLocation(const QString& location) {
    // "host:21/a/b/f.zip" gives server "host:21", folder "a/b" and file "f.zip". A location with
    // no slash is all server, with an empty file.
    const qsizetype first = location.indexOf(QLatin1Char('/'));
    if (first < 0)
        return {location, {}, {}};
    const qsizetype last = location.lastIndexOf(QLatin1Char('/'));
    FtpLocation split{location.left(first), {}, location.mid(last + 1)};
    // With exactly one slash, first equals last, so the folder stays empty: "host:21/f.zip".
    if (last > first)
        split.folder = location.mid(first + 1, last - first - 1);
    return split;
}

QString uploadedFileName(const QString& location) {
    const qsizetype last = location.lastIndexOf(QLatin1Char('/'));
    return last < 0 ? QStringLiteral("*") : location.mid(last + 1);
}

bool listingHolds(const QStringList& listing, const QString& fileName) {
    // Each listing line must equal the name as a whole apart from letter case; no blanks are
    // trimmed and no path is stripped.
    return listing.contains(fileName, Qt::CaseInsensitive);
}

MailRecordParts mailRecordParts(const DeliveryRecord& record) {
    MailRecordParts parts;
    // The location is split at its first slash: "x@y/f.zip" gives recipient "x@y" and file
    // "f.zip". Without a slash, the recipient is the whole location and the file is empty.
    const qsizetype slash = record.location.indexOf(QLatin1Char('/'));
    parts.recipient = slash < 0 ? record.location : record.location.left(slash);
    parts.fileName = slash < 0 ? QString() : record.location.mid(slash + 1);
    const qsizetype blank = record.stamp.indexOf(QLatin1Char(' '));
    parts.day = blank < 0 ? record.stamp : record.stamp.left(blank);
    return parts;
}

std::optional<QString> mountedDiscFile(const QString& location,
                                       const QList<std::pair<QString, QString>>& mounts) {
    // The last ":/" is the one taken, so "stdio:/tmp/disc.iso:/Docs.zip" gives the device
    // "stdio:/tmp/disc.iso" and the name "Docs.zip". A result of 0 or less means there is no
    // separator or the device is empty.
    const qsizetype split = location.lastIndexOf(QLatin1String(":/"));
    if (split <= 0)
        return std::nullopt;
    QString device = location.left(split);
    if (device.startsWith(QLatin1String("stdio:")))
        device = device.mid(6);
    const QString name = location.mid(split + 2);
    if (name.isEmpty())
        return std::nullopt;
    // The first pair whose device matches exactly wins, and the later pairs are not looked at.
    for (const auto& [mounted, folder] : mounts) {
        // A slash is added only when the folder lacks one, so a disc mounted on "/" gives
        // "/Docs.zip".
        if (mounted == device)
            return folder.endsWith(QLatin1Char('/')) ? folder + name
                                                     : folder + QLatin1Char('/') + name;
    }
    return std::nullopt;
}

QList<std::pair<QString, QString>> parseMountTable(const QByteArray& table) {
    QList<std::pair<QString, QString>> mounts;
    for (const QByteArray& line : table.split('\n')) {
        // simplified collapses runs of blanks and tabs, so the fields split on single blanks.
        // Blanks inside a field arrive as "\040", so they never split it.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Blank lines and lines with fewer than two fields are skipped. Only the device and the
        // mount point are kept.
        if (fields.size() < 2 || fields[0].isEmpty() || fields[1].isEmpty())
            continue;
        mounts.append({unescapeMountField(fields[0]), unescapeMountField(fields[1])});
    }
    return mounts;
}

} // namespace stowline::backup
