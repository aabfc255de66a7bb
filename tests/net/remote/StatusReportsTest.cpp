/*
 * Checks how presetFacts turns one preset's next-run text, last-run text, delivery history and
 * optional run outcome into PresetFacts, and how statusJson and metricsText render a whole
 * ProgramStatus. History lines are "time \t step \t target" strings, newest first, and only the
 * COPY lines name local files whose size can be read. sampleStatus builds one status with a
 * delivered preset, a failed preset whose name needs escaping and a preset that never ran. Both
 * rendering tests read that same status, so changing it moves the expectations in each.
 */
#include "net/remote/StatusReports.h"
#include "QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace stowline::remote {
namespace {

// Builds a local time in one fixed month so expectations read as day and clock time; at(18, 2, 1,
// 30) is day 18 at 02:01:30.
QDateTime at(int day, int hour, int minute = 0, int second = 0) {
    return QDateTime(QDate(2016, 3, day), QTime(hour, minute, second));
}

TEST(PresetFactsTest, TheLastRunIsJudgedByItsDeliveries) {
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("Docs.rar"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The archive gets exactly 1234 bytes so the expected lastArchiveBytes of 1234 matches the
    // file on disk.
    file.write(QByteArray(1234, 'x'));
    file.close();
    // Never created, so one COPY line in the history names a file that does not exist.
    const QString missing = dir.filePath(QStringLiteral("gone.rar"));
    const QStringList history{
        QStringLiteral("2016.03.18 02:01:30 \t4-COPY\t") + archive,
        QStringLiteral("2016.03.18 02:01:10 \t3-FTP\tftp://host/Docs.rar"),
        QStringLiteral("2016.03.18 02:01:05 \t4-COPY\t") + missing,
        QStringLiteral("2016.03.17 02:00:40 \t4-COPY\t") + archive,
    };
    struct Case {
        const char* name;
        QString lastRun;
        std::optional<bool> succeeded;
        std::optional<qint64> bytes;
        std::optional<qint64> duration;
    };
    // Traced through the history: a run starting on day 18 at 02:00:00 is followed by the copy at
    // 02:01:30, giving success, 1234 bytes and 90 seconds (02:01:30 minus 02:00:00); a run on day
    // 19 has no delivery after it, so it failed with no size or duration; an empty last-run text
    // leaves all three unknown.
    const Case cases[] = {
        {"delivered", QStringLiteral("2016.03.18 02:00:00 "), true, 1234, 90},
        {"nothing delivered since", QStringLiteral("2016.03.19 02:00:00 "), false, {}, {}},
        {"never ran", QString(), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PresetFacts facts = presetFacts(QStringLiteral("Docs"), {}, c.lastRun, history);
        EXPECT_EQ(facts.lastRunSucceeded, c.succeeded);
        EXPECT_EQ(facts.lastArchiveBytes, c.bytes);
        EXPECT_EQ(facts.lastDurationSeconds, c.duration);
        // The last success comes from the newest COPY line whatever the last run is, so it stays
        // day 18 at 02:01:30 even in the case that never ran.
        EXPECT_EQ(facts.lastSuccess, at(18, 2, 1, 30));
    }
}

TEST(PresetFactsTest, TheRunsOwnResultWinsOverItsDeliveries) {
    const QStringList history{QStringLiteral("2016.03.18 02:01:30 \t4-COPY\t/gone.rar")};
    // The copy went out but the upload failed: the run failed, and the last success is
    // the run before, not the copy.
    const backup::RunOutcome failed{backup::RunResult::Failed, at(18, 2, 2), at(17, 2, 3), 2,
                                    QStringLiteral("Docs: FTP - Can't connect. [!]")};
    // With an outcome passed, lastSuccess is taken from it (day 17, 02:03) rather than from the
    // day-18 copy in the history, and the next-run text is parsed into nextRun at day 19, 02:00.
    const PresetFacts facts =
        presetFacts(QStringLiteral("Docs"), QStringLiteral("2016.03.19 02:00:00 "),
                    QStringLiteral("2016.03.18 02:00:00 "), history, failed);
    EXPECT_EQ(facts.lastResult, backup::RunResult::Failed);
    EXPECT_EQ(facts.lastRunSucceeded, false);
    EXPECT_EQ(facts.lastSuccess, at(17, 2, 3));
    EXPECT_EQ(facts.nextRun, at(19, 2));
    // No archive size is reported for the failed run, even though the history holds a COPY line.
    EXPECT_FALSE(facts.lastArchiveBytes);

    // An empty outcome with empty texts gives RunResult::None and an invalid nextRun rather than a
    // guessed time.
    const PresetFacts never = presetFacts(QStringLiteral("New"), {}, {}, {}, backup::RunOutcome{});
    EXPECT_EQ(never.lastResult, backup::RunResult::None);
    EXPECT_FALSE(never.nextRun.isValid());
}

// Three presets cover the rendering cases: Docs with every fact set, a failed preset whose name
// needs escaping, and Fresh with only a name.
ProgramStatus sampleStatus() {
    ProgramStatus status;
    status.now = at(18, 9);
    status.schedulerOn = true;
    status.busy = true;
    status.runningPreset = QStringLiteral("Docs");
    status.progress = QStringLiteral("40%");
    status.errorLinesSinceStart = 3;
    PresetFacts docs;
    docs.name = QStringLiteral("Docs");
    docs.nextRunText = QStringLiteral("2016.03.19 02:00:00 ");
    docs.lastRun = at(18, 2);
    docs.lastSuccess = at(18, 2, 1, 30);
    docs.lastRunSucceeded = true;
    docs.lastArchiveBytes = 1234;
    docs.lastDurationSeconds = 90;
    PresetFacts odd;
    // The C++ escapes make this Say "hi"\now: a real backslash followed by n, not a newline, so
    // label escaping of both quote and backslash is exercised.
    odd.name = QStringLiteral("Say \"hi\"\\now");
    odd.lastRun = at(17, 1);
    odd.lastRunSucceeded = false;
    odd.lastResult = backup::RunResult::Failed;
    // Setting these after odd is built changes nothing, since docs is copied into presets only at
    // the end.
    docs.lastResult = backup::RunResult::Succeeded;
    docs.nextRun = at(19, 2);
    PresetFacts fresh;
    fresh.name = QStringLiteral("Fresh");
    status.presets = {docs, odd, fresh};
    return status;
}

// JSON carries two result fields with different wording, lastResult as success or failure and
// result as a run result such as failed; a preset with nothing known gives null.
TEST(StatusReportsTest, JsonNamesStateRunAndPresets) {
    const QJsonObject root = QJsonDocument::fromJson(statusJson(sampleStatus())).object();
    EXPECT_TRUE(root[QLatin1String("scheduler")].toBool());
    EXPECT_EQ(root[QLatin1String("running")][QLatin1String("progress")].toString(),
              QStringLiteral("40%"));
    const QJsonObject docs = root[QLatin1String("presets")].toArray().at(0).toObject();
    EXPECT_EQ(docs[QLatin1String("lastResult")].toString(), QStringLiteral("success"));
    // The trailing space of the next-run text is trimmed in JSON.
    EXPECT_EQ(docs[QLatin1String("nextRun")].toString(), QStringLiteral("2016.03.19 02:00:00"));
    EXPECT_EQ(docs[QLatin1String("lastArchiveBytes")].toInt(), 1234);
    const QJsonObject odd = root[QLatin1String("presets")].toArray().at(1).toObject();
    EXPECT_EQ(odd[QLatin1String("lastResult")].toString(), QStringLiteral("failure"));
    // On a const QJsonObject a missing key reads as undefined, not null, so isNull proves the key
    // is written with a null value.
    EXPECT_TRUE(odd[QLatin1String("lastArchiveBytes")].isNull());
    EXPECT_EQ(odd[QLatin1String("result")].toString(), QStringLiteral("failed"));
    const QJsonObject fresh = root[QLatin1String("presets")].toArray().at(2).toObject();
    EXPECT_EQ(fresh[QLatin1String("name")].toString(), QStringLiteral("Fresh"));
    EXPECT_TRUE(fresh[QLatin1String("result")].isNull());
}

TEST(StatusReportsTest, MetricsCarryEveryKnownNumberWithEscapedLabels) {
    const QByteArray text = metricsText(sampleStatus());
    // Docs' last run (day 18, 02:00) in Unix seconds, as the timestamp series carry it; each
    // result label gets its own line, 1 for the current result and 0 for the others.
    const qint64 start = at(18, 2).toSecsSinceEpoch();
    for (const QByteArray& line :
         {QByteArray("stowline_up 1\n"), QByteArray("stowline_error_lines_total 3\n"),
          "stowline_preset_last_run_timestamp_seconds{preset=\"Docs\"} " +
              QByteArray::number(start) + '\n',
          QByteArray("stowline_preset_last_result{preset=\"Docs\",result=\"succeeded\"} 1\n"),
          QByteArray("stowline_preset_last_result{preset=\"Docs\",result=\"failed\"} 0\n"),
          "stowline_preset_next_run_timestamp_seconds{preset=\"Docs\"} " +
              QByteArray::number(at(19, 2).toSecsSinceEpoch()) + '\n',
          QByteArray("stowline_preset_stale{preset=\"Docs\"} 0\n"),
          // A preset that never ran is listed all the same, with zero times, so that an
          // alert on its last success fires instead of finding no series.
          QByteArray("stowline_preset_last_success_timestamp_seconds{preset=\"Fresh\"} 0\n"),
          QByteArray("stowline_preset_last_run_timestamp_seconds{preset=\"Fresh\"} 0\n"),
          QByteArray("stowline_preset_last_result{preset=\"Fresh\",result=\"none\"} 1\n"),
          QByteArray("stowline_preset_last_archive_bytes{preset=\"Docs\"} 1234\n"),
          QByteArray("stowline_preset_last_duration_seconds{preset=\"Docs\"} 90\n")})
        EXPECT_TRUE(text.contains(line)) << line.constData() << text.constData();
    // In the metrics text the name appears as Say \"hi\"\\now: each quote and the backslash gain a
    // backslash.
    EXPECT_TRUE(text.contains(
        "stowline_preset_last_result{preset=\"Say \\\"hi\\\"\\\\now\",result=\"failed\"} 1\n"))
        << text.constData();
    // Fresh has no next run, so no next-run series is written for it, unlike its zeroed last-run
    // times.
    EXPECT_FALSE(text.contains("stowline_preset_next_run_timestamp_seconds{preset=\"Fresh\"}"));
    EXPECT_FALSE(text.contains("stowline_preset_last_archive_bytes{preset=\"Say"))
        << "a failed run has no size";
}

} // namespace
} // namespace stowline::remote
