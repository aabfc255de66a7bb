/*
 * Runs S3 delivery end to end against a local S3Server: each test sets up a NetRun with a fake
 * archiver and the server's endpoint, runs the preset, then checks the exact log lines, the
 * objects and unfinished multipart uploads the server holds, and the preset's .hst and .lgo files.
 * s3Settings shrinks the part size and the listing page, so kilobyte-sized archives still go
 * through multipart uploads and paged listings. Parameterised suites cover upload sizes, in-flight
 * corruption and refusals. Two plain tests cover an abort in the middle of a part and the cleaner.
 */
#include "NetFixture.h"

#include "QtPrinters.h"

#include <QCryptographicHash>
#include <QTimer>

#include <gtest/gtest.h>

namespace stowline::net::testing {
namespace {

using protocols::test::S3Server;

// 64 KiB parts. The upload cases are sized around this: 40 KiB fits in one part, 160 KiB needs
// three (64 + 64 + 32), and exactly 64 KiB still goes as one.
constexpr qint64 kPartBytes = 64 * 1024;

// The names the fake archiver gives three volumes of backup-1, in order. The expected log, object
// keys and histories are all built from this list.
const QStringList kThreeFiles{"backup-1.part1.zip", "backup-1.part2.zip", "backup-1.part3.zip"};

// Test settings with small S3 parts, two-key listing pages and a 3 s abort grace period, so every
// test can work with archives of a few kilobytes.
DeliverySettings s3Settings() {
    DeliverySettings settings = testSettings();
    settings.s3PartBytes = kPartBytes;
    settings.s3ListPageKeys = 2; // the cleaner's listing needs several pages
    settings.abortGracePeriod = std::chrono::milliseconds(3000);
    return settings;
}

// Points the preset at the fake server, or at its proxy endpoint, which the corruption and stall
// tests use. The nightly/ prefix is what every object key and .hst URL below carries.
void useS3(NetRun& f, const S3Server& server, bool throughProxy = false) {
    f.preset.s3t = true;
    f.preset.s3e = throughProxy ? server.proxyEndpoint() : server.endpoint();
    f.preset.s3b = server.bucket();
    f.preset.s3k = QStringLiteral("nightly/");
    f.preset.s3a = server.accessKey();
    f.preset.s3s = server.secretKey();
    f.preset.s3p = true;
}

// Hex MD5 in the form the server records for each object, so a stored object can be compared with
// the file the archiver made.
QByteArray md5Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Counts the lines that begin with a prefix. The checks use it where a message ends in a variable
// reason after the file name.
int countOf(const QStringList& lines, const QString& start) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(start); }));
}

// One upload size: the bytes of the fake archives and the check wording expected in the match
// line, "MD5" for one part or "MD5 of 3 parts".
struct UploadCase {
    const char* name;
    int bytes;
    const char* check;
};

// Lets gtest print a parameter as its case name rather than as raw bytes.
void PrintTo(const UploadCase& c, std::ostream* out) {
    *out << c.name;
}

class S3Upload : public ::testing::TestWithParam<UploadCase> {};

// Single-part and multipart uploads arrive byte-identical, are checked against the
// stored ETag and recorded in the delivery and cleaner histories.
TEST_P(S3Upload, EveryArchiveArrivesByteIdenticalAndIsRecorded) {
    const UploadCase& c = GetParam();
    S3Server server;
    ASSERT_TRUE(server.started());
    NetRun f(s3Settings());
    f.useFakeArchiver(FakeArchives{.bytes = c.bytes, .volumes = 3});
    useS3(f, server);

    // runPreset returns the run's log lines. The comparison below is exact, so any extra or
    // reordered message fails the test.
    const QStringList lines = f.runPreset();

    // The fake server's bucket is backups, the same name the refusal cases use. base is the prefix
    // every log line and history line uses.
    const QString base = server.endpoint() + "/backups/nightly/";
    QStringList expected{"Docs: S3 - Uploading to " + base + "."};
    for (const QString& name : kThreeFiles)
        expected << "Docs: S3 - Trying to upload \"" + name + "\"."
                 << "Docs: S3 - The stored object \"" + name + "\" matches what was sent (" +
                        c.check + ")."
                 << "Docs: S3 - Successfully uploaded \"" + name + "\".";
    expected << "Docs: S3 - Delivery finished."
             << "Docs: Done.";
    EXPECT_EQ(lines, expected);
    const auto objects = server.objects();
    EXPECT_EQ(objects.size(), kThreeFiles.size());
    for (const QString& name : kThreeFiles)
        EXPECT_EQ(objects.value("nightly/" + name).md5, md5Of(f.madeFile(name)))
            << name.toStdString();
    // No multipart upload may stay open, even after the three parts of the multipart case.
    EXPECT_TRUE(server.unfinishedUploads().isEmpty());
    QStringList history;
    // .hst lists uploads newest first, so the loop walks the files backwards (part3, part2,
    // part1), each tagged 5-S3 MD5.
    for (qsizetype i = kThreeFiles.size() - 1; i >= 0; --i)
        history << f.stamp() + "\t5-S3 MD5\t" + base + kThreeFiles[i];
    EXPECT_EQ(f.presetFile(".hst"), history);
    // .lgo holds one block per run: the run's stamp, the uploaded names, then an empty line. The
    // cleaner test writes the same layout.
    EXPECT_EQ(f.presetFile(".lgo"), QStringList{f.stamp()} + kThreeFiles + QStringList{""});
    EXPECT_TRUE(f.leftInTemp().isEmpty()) << "run folder left behind";
}

// The last argument names each instance after its case, such as single_part or multipart, instead
// of a number.
INSTANTIATE_TEST_SUITE_P(Sizes, S3Upload,
                         ::testing::Values(UploadCase{"single_part", 40 * 1024, "MD5"},
                                           // 2.5 parts: the last part is shorter.
                                           UploadCase{"multipart", 160 * 1024, "MD5 of 3 parts"},
                                           UploadCase{"exactly_one_part",
                                                      static_cast<int>(kPartBytes), "MD5"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server closes every connection after its answer, so an offset counts within one
// request: the headers and at most one part.
struct CorruptionCase {
    const char* name;
    int bytes;
    int corruptAt; // of the first connection the proxy sees that gets that far
};

void PrintTo(const CorruptionCase& c, std::ostream* out) {
    *out << c.name;
}

class S3Corruption : public ::testing::TestWithParam<CorruptionCase> {};

// A byte flipped on the way is caught by the ETag check: the attempt fails, nothing
// damaged stays in the bucket, and the retry stores the right bytes.
TEST_P(S3Corruption, FlippedByteFailsTheAttemptAndTheRetryDelivers) {
    const CorruptionCase& c = GetParam();
    // The proxy flips one byte at corruptAt within a single request. 30000 lands in the 40 KiB
    // single-part body, and 40000 lands inside a 64 KiB part of the 200 KiB upload (parts 64, 64,
    // 64, 8).
    S3Server server({.corruptAt = c.corruptAt});
    ASSERT_TRUE(server.started());
    NetRun f(s3Settings());
    f.useFakeArchiver(FakeArchives{.bytes = c.bytes});
    // The byte is flipped by the proxy, so this case must send through it.
    useS3(f, server, true);
    f.options.fre = true;

    const QStringList lines = f.runPreset();

    EXPECT_EQ(countOf(lines, "Docs: S3 - Unable to upload \"backup-1.zip\""), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(countOf(lines, "Docs: S3 - Trying again in 1 seconds"), 1);
    EXPECT_TRUE(lines.contains("Docs: S3 - Successfully uploaded \"backup-1.zip\"."));
    // The failed attempt still counts as one error in the final line, even though the retry
    // delivered.
    EXPECT_EQ(lines.last(), "Docs: Finished with 1 error(s). [!]");
    const auto objects = server.objects();
    // Only the good object is left under its key; no damaged copy stays in the bucket.
    EXPECT_EQ(objects.keys(), QStringList{"nightly/backup-1.zip"});
    EXPECT_EQ(objects.value("nightly/backup-1.zip").md5, md5Of(f.madeFile("backup-1.zip")));
    EXPECT_TRUE(server.unfinishedUploads().isEmpty());
    // One history entry: the failed attempt is not recorded.
    EXPECT_EQ(f.presetFile(".hst").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, S3Corruption,
                         ::testing::Values(CorruptionCase{"single_part", 40 * 1024, 30000},
                                           CorruptionCase{"multipart", 200 * 1024, 40000}),
                         [](const auto& info) { return std::string(info.param.name); });

// One refusal from the server: a secret with an extra leading character or a bucket the server
// lacks, plus the HTTP status and code expected in the failure line.
struct RefusalCase {
    const char* name;
    bool wrongSecret;
    const char* bucket;
    const char* error;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class S3Refusal : public ::testing::TestWithParam<RefusalCase> {};

// A refused signature and a missing bucket stay that way: no retry, the archive is not
// recorded as delivered.
TEST_P(S3Refusal, EndsTheDeliveryWithoutRetry) {
    const RefusalCase& c = GetParam();
    S3Server server;
    ASSERT_TRUE(server.started());
    NetRun f(s3Settings());
    f.useFakeArchiver(FakeArchives{});
    useS3(f, server);
    f.preset.s3b = QString::fromLatin1(c.bucket);
    if (c.wrongSecret)
        f.preset.s3s = "x" + server.secretKey();
    f.options.fre = true;

    const QStringList lines = f.runPreset();

    EXPECT_EQ(countOf(lines, "Docs: S3 - Unable to upload \"backup-1.zip\": " +
                                 QString::fromLatin1(c.error)),
              1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(
        "Docs: S3 - All S3 tasks have been canceled (no more retries allowed). [!]"));
    // No retry line of any kind, unlike the corruption case.
    EXPECT_EQ(countOf(lines, "Docs: S3 - Trying again"), 0);
    EXPECT_TRUE(f.presetFile(".hst").isEmpty());
    EXPECT_TRUE(server.objects().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, S3Refusal,
                         ::testing::Values(RefusalCase{"wrong_secret", true, "backups",
                                                       "HTTP 403 SignatureDoesNotMatch"},
                                           RefusalCase{"missing_bucket", false, "nothere",
                                                       "HTTP 404 NoSuchBucket"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An abort in the middle of a part leaves no unfinished multipart upload behind.
TEST(S3Delivery, AbortMidPartRemovesTheUnfinishedUpload) {
    // The server stalls once 300 KiB of a request have arrived. With 1 MiB parts that is inside
    // the first part of the 3 MiB archive, so the multipart upload is open but never completes.
    S3Server server({.stallAt = 300 * 1024});
    ASSERT_TRUE(server.started());
    DeliverySettings settings = s3Settings();
    settings.s3PartBytes = 1024 * 1024; // the first part's request stalls
    NetRun f(settings);
    f.useFakeArchiver(FakeArchives{.bytes = 3 * 1024 * 1024});
    useS3(f, server, true);
    bool sawUpload = false;
    // Polls every 500 ms while runPreset runs. The first time the server shows an open multipart
    // upload, it requests the abort once, so the abort comes while that part is stalled.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!sawUpload && !server.unfinishedUploads().isEmpty()) {
            sawUpload = true;
            f.flags.AbortRequested = true;
        }
    });
    poll.start(500);

    const QStringList lines = f.runPreset();
    poll.stop();

    // If the abort was never requested, the checks below would say nothing about aborting
    // mid-part.
    ASSERT_TRUE(sawUpload) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "Aborted. [!]");
    // The abort has to remove the open upload on the server, not only stop sending.
    EXPECT_TRUE(server.unfinishedUploads().isEmpty());
    EXPECT_TRUE(server.objects().isEmpty());
    EXPECT_TRUE(f.presetFile(".hst").isEmpty());
}

// The cleaner deletes the old uploads its history names that the listing (several pages)
// shows, notes the ones already gone, and leaves every object it did not upload alone.
TEST(S3Delivery, CleanerDeletesOnlyOldUploadsItRecorded) {
    S3Server server;
    ASSERT_TRUE(server.started());
    // old-1 and old-2 are named by old runs under nightly/. old-3 is named but stored under
    // other/, so the nightly/ listing does not show it. foreign is named by no run, and kept
    // belongs to a run that is still kept.
    for (const char* key : {"nightly/old-1.zip", "nightly/old-2.zip", "nightly/foreign.zip",
                            "other/old-3.zip", "nightly/kept.zip"})
        server.putObject(QString::fromLatin1(key));
    NetRun f(s3Settings());
    f.useFakeArchiver(FakeArchives{});
    useS3(f, server);
    f.preset.s3o = true;
    f.preset.s3m = 0; // keep the newest two runs' uploads
    f.preset.s3v = 2;
    // Three earlier runs, newest first. Counting this run, the 5- and 9-day-old blocks fall
    // outside the two runs kept.
    f.writePresetFile(".lgo", {f.stampDaysAgo(1), "kept.zip", "", f.stampDaysAgo(5), "old-1.zip",
                               "old-3.zip", "", f.stampDaysAgo(9), "old-2.zip", ""});

    const QStringList lines = f.runPreset();

    EXPECT_TRUE(lines.contains("Docs: S3 - Cleaner successfully deleted old-1.zip."))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Docs: S3 - Cleaner successfully deleted old-2.zip."));
    // old-3 is named in the history but missing from the listing, so it is only reported, and
    // other/old-3.zip stays.
    EXPECT_TRUE(lines.contains("Docs: S3 - Cleaner: old-3.zip is no longer in the bucket."));
    EXPECT_EQ(lines.last(), "Docs: Done.");
    EXPECT_EQ(server.objects().keys(), (QStringList{"nightly/backup-1.zip", "nightly/foreign.zip",
                                                    "nightly/kept.zip", "other/old-3.zip"}));
    // The cleaned runs are dropped from .lgo, leaving this run's block first and then the
    // one-day-old run.
    EXPECT_EQ(f.presetFile(".lgo"),
              (QStringList{f.stamp(), "backup-1.zip", "", f.stampDaysAgo(1), "kept.zip", ""}));
}

} // namespace
} // namespace stowline::net::testing
