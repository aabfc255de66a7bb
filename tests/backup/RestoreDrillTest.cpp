/*
 * Tests how the restore drill picks what to read back. From a newest-first delivery history,
 * drillTargets keeps, for each readable delivery kind in a fixed order, the volumes of the newest
 * run. drillTestPath then gives the file the archiver should test for a target. Every record
 * shares one finish time, so only the kind text and the location tell them apart.
 */
#include "backup/RestoreDrill.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

// Builds a record with a shared finish time and the given kind text and location.
DeliveryRecord record(const char* kindText, const QString& location) {
    return {QStringLiteral("2016.03.14 18:00:00 "), QString::fromLatin1(kindText), location};
}

// The newest delivery of each kind that can be read back, volumes and all, and nothing of
// an older run or another place.
TEST(RestoreDrillTargets, TakeTheNewestRunOfEachKindWithAllItsVolumes) {
    struct Case {
        const char* name;
        // Newest first, as the code expects; targets keep this order for their volumes.
        QList<DeliveryRecord> history; // newest first
        QList<DrillTarget> targets;
    };
    const DeliveryRecord copyNew = record("4-COPY SIZE", "/dest/Docs2.zip");
    const DeliveryRecord copyOld = record("4-COPY SIZE", "/dest/Docs1.zip");
    const DeliveryRecord ftp3 = record("3-FTP SHA-256", "h:21/up/Docs.zip.003");
    const DeliveryRecord ftp2 = record("3-FTP SHA-256", "h:21/up/Docs.zip.002");
    const DeliveryRecord ftp1 = record("3-FTP SHA-256", "h:21/up/Docs.zip.001");
    const DeliveryRecord disc = record("1-CD READBACK", "stdio:/d.iso:/Docs.zip");
    const DeliveryRecord mail = record("2-SMTP", "a@b/Docs.zip");
    // Mail deliveries never give a target. Disc, FTP and copy targets come in that order whatever
    // the history order. A repeated volume name or a change of folder ends the newest run's set.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"only mail", {mail}, {}},
        {"newest copy only", {copyNew, copyOld}, {{kCopyKind, {copyNew}}}},
        {"kinds interleaved, in their fixed order",
         {copyNew, mail, ftp3, disc, ftp2, ftp1, copyOld},
         {{kDiscKind, {disc}}, {kFtpKind, {ftp3, ftp2, ftp1}}, {kCopyKind, {copyNew}}}},
        {"the same volumes of an older run end the set",
         {ftp2, ftp1, ftp2, ftp1},
         {{kFtpKind, {ftp2, ftp1}}}},
        {"another folder ends the set",
         {ftp2, record("3-FTP SIZE", "h:21/old/Docs.zip.001")},
         {{kFtpKind, {ftp2}}}},
        {"RAR volumes",
         {record("4-COPY", "/d/x.part2.rar"), record("4-COPY", "/d/x.part1.rar"),
          record("4-COPY", "/d/y.rar")},
         {{kCopyKind, {record("4-COPY", "/d/x.part2.rar"), record("4-COPY", "/d/x.part1.rar")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole targets are compared, kind and volume list alike.
        EXPECT_EQ(drillTargets(c.history), c.targets);
    }
}

TEST(RestoreDrillTargets, TheArchiverTestsZipVolumesByTheSetNameAndOthersByTheFirstFile) {
    const DrillTarget zip{
        kFtpKind,
        {record("3-FTP", "h:21/up/Docs.zip.002"), record("3-FTP", "h:21/up/Docs.zip.001")}};
    // Zip volumes are tested through the set name, without the numbered extension, placed in the
    // given folder.
    EXPECT_EQ(drillTestPath(QStringLiteral("/w/1"), zip), QStringLiteral("/w/1/Docs.zip"));
    const DrillTarget rar{kCopyKind,
                          {record("4-COPY", "/d/x.part2.rar"), record("4-COPY", "/d/x.part1.rar")}};
    // A RAR set is tested through its first part, even though the newest volume is listed first.
    EXPECT_EQ(drillTestPath(QStringLiteral("/d"), rar), QStringLiteral("/d/x.part1.rar"));
    const DrillTarget single{kCopyKind, {record("4-COPY", "/d/Docs.7z")}};
    EXPECT_EQ(drillTestPath(QStringLiteral("/d"), single), QStringLiteral("/d/Docs.7z"));
}

} // namespace
} // namespace stowline::backup
