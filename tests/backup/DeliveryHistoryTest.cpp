/*
 * Tests the free functions that read delivery history. They split a line into stamp, kind and
 * location; keep at most three lines of each kind when asked; and read the check word written
 * after the kind. They also split FTP locations, match upload listings, take mail records apart,
 * and map disc locations onto mounted folders through a parsed mount table. Most tests are
 * table-driven and stream the input into each failure message, so a failing case names its line.
 */
#include "backup/DeliveryHistory.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace stowline;
using backup::DeliveryRecord;

namespace {

// The UTF-8 parts are joined with tabs into a stamp, kind, location history line.
QString line(const char* stamp, const char* kind, const char* location) {
    return QString::fromUtf8(stamp) + QLatin1Char('\t') + QString::fromUtf8(kind) +
           QLatin1Char('\t') + QString::fromUtf8(location);
}

// Each record is rendered as kind text, a blank, then location, so one comparison checks both
// order and content.
QStringList kindsOf(const QList<DeliveryRecord>& records) {
    QStringList kinds;
    for (const DeliveryRecord& record : records)
        kinds << record.kindText + QLatin1Char(' ') + record.location;
    return kinds;
}

TEST(DeliveryHistoryTest, LineSplitsAtTheFirstTwoTabsOnly) {
    struct Case {
        const char* line;
        std::optional<DeliveryRecord> expected;
    };
    // Splitting stops after the second tab. Fewer than two tabs gives no record, and "\t\t" gives
    // three empty fields.
    const Case cases[] = {
        {"2016.03.03 10:00:00 \t4-COPY\t/backup/Docs.zip",
         DeliveryRecord{"2016.03.03 10:00:00 ", "4-COPY", "/backup/Docs.zip"}},
        // A TAB in the location belongs to the location.
        {"2016.03.03\t3-FTP\thost:21/a\tb.zip",
         DeliveryRecord{"2016.03.03", "3-FTP", "host:21/a\tb.zip"}},
        {"\t\t", DeliveryRecord{"", "", ""}},
        {"2016.03.03 10:00:00 \t4-COPY /backup/Docs.zip", std::nullopt},
        {"2016.03.03 10:00:00 4-COPY /backup/Docs.zip", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backup::parseDeliveryRecord(QString::fromUtf8(c.line)), c.expected) << c.line;
}

TEST(DeliveryHistoryTest, OnlyThreeOfEachKindKeepsTheNewestInTheFilesOrder) {
    QStringList lines;
    for (int i = 1; i <= 5; ++i)
        lines << line("2016.03.0%1 10:00:00 ", "4-COPY", "/b/c") + QString::number(i);
    lines.insert(1, line("2016.03.05 11:00:00 ", "3-FTP", "h:21/f1"));
    lines.insert(4, line("2016.03.02 11:00:00 ", "3-FTP", "h:21/f2"));
    // The list is now c1, f1, damaged, c2, c3, f2, c4, c5: five copy lines, two FTP lines and one
    // line with no tabs.
    lines.insert(2, QStringLiteral("damaged line without tabs"));

    // Without the limit, only the damaged line is dropped and the rest keep their file order.
    EXPECT_EQ(kindsOf(backup::deliveryRecords(lines, false)),
              (QStringList{"4-COPY /b/c1", "3-FTP h:21/f1", "4-COPY /b/c2", "4-COPY /b/c3",
                           "3-FTP h:21/f2", "4-COPY /b/c4", "4-COPY /b/c5"}));
    // With the limit, only the first three copy lines in the file (c1 to c3) survive, still
    // interleaved with both FTP lines.
    EXPECT_EQ(kindsOf(backup::deliveryRecords(lines, true)),
              (QStringList{"4-COPY /b/c1", "3-FTP h:21/f1", "4-COPY /b/c2", "4-COPY /b/c3",
                           "3-FTP h:21/f2"}));
}

// The check follows the kind after a blank: the kind still counts by its first character
// (a verified line is one of the three of its kind), and lines written before deliveries
// were verified have none.
TEST(DeliveryHistoryTest, TheCheckFollowsTheKindWithoutChangingIt) {
    // Four FTP lines go in; the limit drops the fourth, so the "SIZE" check never reaches the
    // results.
    const QStringList lines{line("2016.03.05 11:00:00 ", "3-FTP SHA-256", "h:21/f3"),
                            line("2016.03.04 11:00:00 ", "3-FTP UNVERIFIED", "h:21/f2"),
                            line("2016.03.03 11:00:00 ", "3-FTP", "h:21/f1"),
                            line("2016.03.02 11:00:00 ", "3-FTP SIZE", "h:21/f0")};
    const QList<DeliveryRecord> records = backup::deliveryRecords(lines, true);
    ASSERT_EQ(records.size(), 3);
    QStringList checks;
    for (const DeliveryRecord& record : records) {
        EXPECT_EQ(record.kind(), backup::kFtpKind);
        checks << record.check();
    }
    EXPECT_EQ(checks, (QStringList{"SHA-256", "UNVERIFIED", ""}));
    // A known check word has its own description, and an empty check reads as a line from before
    // verification.
    EXPECT_EQ(backup::deliveryCheckDescription(QStringLiteral("SHA-256")),
              "Verified: the SHA-256 of the delivered copy matched");
    EXPECT_EQ(backup::deliveryCheckDescription(QString()),
              "Recorded before deliveries were verified");
}

TEST(DeliveryHistoryTest, FtpLocationGivesServerFolderAndFile) {
    struct Case {
        const char* location;
        backup::FtpLocation expected;
        const char* listedAs;
    };
    // The server is the text before the first slash and the file the text after the last slash;
    // the folder lies between them. A doubled slash leaves a leading slash in the folder, and a
    // location without a file is listed as "*".
    const Case cases[] = {
        {"host:21/backup/Docs.rar", {"host:21", "backup", "Docs.rar"}, "Docs.rar"},
        {"host:21/Docs.rar", {"host:21", "", "Docs.rar"}, "Docs.rar"},
        {"host:21/a/b/c/Docs.rar", {"host:21", "a/b/c", "Docs.rar"}, "Docs.rar"},
        {"host:21//abs/Docs.rar", {"host:21", "/abs", "Docs.rar"}, "Docs.rar"},
        {"host:21", {"host:21", "", ""}, "*"},
        {"", {"", "", ""}, "*"},
    };
    for (const Case& c : cases) {
        const QString location = QString::fromUtf8(c.location);
        EXPECT_EQ(backup::splitFtpLocation(location), c.expected) << c.location;
        EXPECT_EQ(backup::uploadedFileName(location), QString::fromUtf8(c.listedAs)) << c.location;
    }
}

TEST(DeliveryHistoryTest, ListingMatchesNamesWithoutRegardToCase) {
    const QStringList listing{"docs.RAR", "Other.zip"};
    // Whole names must match, ignoring case. A prefix such as "Docs.ra" does not count, and an
    // empty listing holds nothing.
    EXPECT_TRUE(backup::listingHolds(listing, QStringLiteral("Docs.rar")));
    EXPECT_FALSE(backup::listingHolds(listing, QStringLiteral("Docs.ra")));
    EXPECT_FALSE(backup::listingHolds(listing, QStringLiteral("*")));
    EXPECT_FALSE(backup::listingHolds({}, QStringLiteral("Docs.rar")));
}

TEST(DeliveryHistoryTest, MailRecordNamesAccountFileAndDay) {
    // The recipient is the part of the location before the slash and the file name the part after
    // it. The day is the date taken from the stamp.
    const backup::MailRecordParts parts =
        backup::mailRecordParts({QStringLiteral("2016.03.03 10:20:30 "), QStringLiteral("2-SMTP"),
                                 QStringLiteral("ann@example.org/Docs.rar")});
    EXPECT_EQ(parts.recipient, "ann@example.org");
    EXPECT_EQ(parts.fileName, "Docs.rar");
    EXPECT_EQ(parts.day, "2016.03.03");
    // A run at midnight has no blank after the date.
    EXPECT_EQ(backup::mailRecordParts({QStringLiteral("2016.03.03"), {}, {}}).day, "2016.03.03");
}

TEST(DeliveryHistoryTest, DiscFileIsLookedUpWhereTheDiscIsMounted) {
    // Mount points are unescaped, so \040 becomes a blank in "/media/u/My Disc".
    const auto mounts = backup::parseMountTable("/dev/sda1 / ext4 rw 0 0\n"
                                                "/dev/sr0 /media/u/My\\040Disc iso9660 ro 0 0\n"
                                                "/tmp/disc.iso /mnt/image iso9660 ro 0 0\n");
    struct Case {
        const char* location;
        std::optional<QString> expected;
    };
    // A location is a device or "stdio:" plus image path, then a colon and the path on the disc.
    // An unmounted device, an empty file name, or a location without that shape gives no file.
    const Case cases[] = {
        {"/dev/sr0:/Docs.zip", QStringLiteral("/media/u/My Disc/Docs.zip")},
        {"stdio:/tmp/disc.iso:/Docs.zip", QStringLiteral("/mnt/image/Docs.zip")},
        {"/dev/sr1:/Docs.zip", std::nullopt},
        {"/dev/sr0:/", std::nullopt},
        {"E", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(backup::mountedDiscFile(QString::fromUtf8(c.location), mounts), c.expected)
            << c.location;
}

} // namespace
