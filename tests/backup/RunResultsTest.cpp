/*
 * Tests how run outcomes are recorded and reported. It covers the one-line text form of an outcome
 * and its parsing, and the results file that keeps one line per current preset. It also covers the
 * model's last-result column and its sorting, the finished-run summary, the choice of desktop
 * notification, and RunNotices, which sends notices and routes their actions back. The helpers
 * below build outcomes in field order: result, finish time, last success, error line count, first
 * error.
 */
#include "backup/RunResults.h"
#include "backup/PresetListModel.h"
#include "backup/RunNotification.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/TextFiles.h"
#include "platform/fakes/RecordingNotifier.h"

#include "QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

// Two fixed finish times, kYesterday the earlier, so a kept last success can be told apart from a
// new one.
const QDateTime kMorning(QDate(2026, 12, 13), QTime(5, 0, 12));
const QDateTime kYesterday(QDate(2026, 12, 12), QTime(5, 0, 3));

RunOutcome failedAt(const QDateTime& time, const QString& firstError, int lines = 2) {
    // A failure carries no last success of its own; the file keeps the earlier one.
    return RunOutcome{RunResult::Failed, time, {}, lines, firstError};
}

RunOutcome succeededAt(const QDateTime& time) {
    // A success counts as its own last success.
    return RunOutcome{RunResult::Succeeded, time, time, 0, {}};
}

TEST(RunResultsFile, LinesSurviveNamesAndErrorsThatLookLikeTagsOrBreakLines) {
    const struct {
        const char* name;
        const char* firstError;
    } cases[] = {
        {"Docs", "Docs: FTP - Can't connect to server. [!]"},
        {"a<P>b</P>&amp;", "x </E><E> & < > [!]"},
        {"Mail", ""},
    };
    for (const auto& c : cases) {
        const RunOutcome outcome = failedAt(kMorning, QString::fromUtf8(c.firstError), 3);
        const QString line = formatRunOutcomeLine(QString::fromUtf8(c.name), outcome);
        // Gives an optional pair of the preset name and its outcome.
        const auto parsed = parseRunOutcomeLine(line);
        ASSERT_TRUE(parsed) << line.toStdString();
        EXPECT_EQ(parsed->first, QString::fromUtf8(c.name));
        EXPECT_EQ(parsed->second.result, RunResult::Failed);
        EXPECT_EQ(parsed->second.finished, kMorning);
        // The failure's empty last success stays invalid through the round trip.
        EXPECT_FALSE(parsed->second.lastSuccess.isValid());
        EXPECT_EQ(parsed->second.errorLines, 3);
        EXPECT_EQ(parsed->second.firstError, QString::fromUtf8(c.firstError));
    }
    // A line break in an error line must not split the stored line.
    const QString broken = formatRunOutcomeLine("Docs", failedAt(kMorning, "one\r\ntwo"));
    // CR and LF are encoded inside the stored line, so one outcome stays one line.
    EXPECT_FALSE(broken.contains(QLatin1Char('\n')));
    // A line without a name part is rejected.
    EXPECT_FALSE(parseRunOutcomeLine(QStringLiteral("<R>failed</R>")));
    // An unknown result word still parses, as RunResult::None.
    EXPECT_EQ(parseRunOutcomeLine(QStringLiteral("<P>Docs</P><R>exploded</R>"))->second.result,
              RunResult::None);
}

TEST(RunResultsFile, KeepsTheLastSuccessThroughFailuresAndForgetsDeletedPresets) {
    QTemporaryDir dir;
    const RunResultsFile file(dir.filePath(QStringLiteral("swl.res")));
    // A file that does not exist yet reads as empty.
    EXPECT_TRUE(file.read().isEmpty());
    const QStringList names = {"Docs", "Mail", "Old"};

    QString error;
    file.record("Docs", succeededAt(kYesterday), names, &error);
    file.record("Old", failedAt(kYesterday, "old [!]"), names, &error);
    // "docs" matches the Docs line, so this failure keeps the previous success time.
    const RunOutcome stored = file.record("docs", failedAt(kMorning, "ftp [!]"), names, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(stored.lastSuccess, kYesterday) << "a failure keeps the last success";

    // "Old" was deleted meanwhile: its line goes with the next save.
    file.record("Mail", succeededAt(kMorning), {"Docs", "Mail"}, &error);
    const QHash<QString, RunOutcome> read = file.read();
    EXPECT_EQ(read.keys().size(), 2);
    // Keys of the map read back are lower case.
    EXPECT_EQ(read.value("docs").result, RunResult::Failed);
    EXPECT_EQ(read.value("docs").firstError, QStringLiteral("ftp [!]"));
    EXPECT_EQ(read.value("docs").lastSuccess, kYesterday);
    EXPECT_EQ(read.value("mail").lastSuccess, kMorning);
    EXPECT_FALSE(read.contains("old"));
    const QStringList lines = core::readTextLines(file.path()).value();
    // The line keeps the spelling "Docs", though the last record for it used "docs".
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("<P>Docs</P><R>failed</R>")))
        << lines.first().toStdString();
}

TEST(RunResultsFile, AFileThatCannotBeWrittenIsSaidAndTheOutcomeStillComesBack) {
    QTemporaryDir dir;
    // The parent folder is missing, so the write fails.
    const RunResultsFile file(dir.filePath(QStringLiteral("missing/swl.res")));
    QString error;
    const RunOutcome stored = file.record("Docs", failedAt(kMorning, "x [!]"), {"Docs"}, &error);
    // The failure is reported through error, yet the outcome is still returned.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(stored.result, RunResult::Failed);
}

class ResultColumnTest : public ::testing::Test {
protected:
    ResultColumnTest() {
        model.setMessages(&messages);
        QList<PresetEntry> entries;
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"})
            entries.append(PresetEntry{QString::fromLatin1(name), {}, {}, {}, {}});
        // Four entries with no outcomes, in alphabetical row order.
        model.replaceEntries(entries);
    }
    QStringList column(int column) const {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.index(row, column).data().toString();
        return texts;
    }

    core::MessageTable messages;
    PresetListModel model;
    // Checks the model's signals and row bookkeeping on every change, and aborts the test on the
    // first breach.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ResultColumnTest, ShowsWordToolTipAndSortsBySeverity) {
    // recordRunOutcome finds the preset by name ignoring case, while setOutcome takes a model
    // index.
    model.recordRunOutcome("beta", failedAt(kMorning, "Beta: FTP - Can't connect. [!]"));
    model.setOutcome(model.findPreset("Gamma"), succeededAt(kYesterday));
    model.setOutcome(model.findPreset("Delta"),
                     RunOutcome{RunResult::SucceededWithWarnings, kMorning, kMorning, 0, {}});

    // Alpha has no outcome, so its cell is empty.
    EXPECT_EQ(column(PresetListModel::LastResultColumn),
              QStringList({"", "Failed", "Succeeded", "Succeeded with warnings"}));
    const QModelIndex beta = model.index(1, PresetListModel::LastResultColumn);
    // The tooltip holds the result word and finish time, then the error count line, then the first
    // error.
    EXPECT_EQ(beta.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Failed, 2026.12.13 05:00:12\nFinished with 2 error(s).\n"
                             "Beta: FTP - Can't connect. [!]"));
    // ResultRole on column 0 gives the result as an int, for sorting and styling.
    EXPECT_EQ(model.index(1, 0).data(PresetListModel::ResultRole).toInt(),
              static_cast<int>(RunResult::Failed));
    // No outcome means no tooltip.
    EXPECT_FALSE(model.index(0, PresetListModel::LastResultColumn).data(Qt::ToolTipRole).isValid());

    core::topt options;
    options.lvc = 1;
    model.sortByHeaderClick(PresetListModel::LastResultColumn, options);
    // The first click sorts ascending by severity: no result, succeeded, with warnings, failed.
    EXPECT_EQ(column(0), QStringList({"Alpha", "Gamma", "Delta", "Beta"}));
    model.sortByHeaderClick(PresetListModel::LastResultColumn, options);
    // A second click on the same heading reverses the order.
    EXPECT_EQ(column(0), QStringList({"Beta", "Delta", "Gamma", "Alpha"}));
    // The result column is not one the options store, so lvc keeps its earlier value.
    EXPECT_EQ(options.lvc, 1) << "the stored sort column stays one the options know";

    // Only failures need attention; warnings do not.
    EXPECT_EQ(presetsNeedingAttention(model.entries()), QStringList({"Beta"}));
    model.recordRunOutcome("Beta", succeededAt(kMorning));
    // A later success clears the attention.
    EXPECT_TRUE(presetsNeedingAttention(model.entries()).isEmpty());
}

TEST(FinishedRunSummary, NamesPresetResultErrorsAndTime) {
    const core::MessageTable messages;
    // The error count appears only for a failure.
    EXPECT_EQ(finishedRunSummary("Docs", failedAt(kMorning, "x [!]", 2), messages),
              QStringLiteral("Last run: Docs - Failed (2 error(s)), 2026.12.13 05:00:12"));
    EXPECT_EQ(finishedRunSummary("Docs", succeededAt(kMorning), messages),
              QStringLiteral("Last run: Docs - Succeeded, 2026.12.13 05:00:12"));
}

TEST(RunNotification, FailuresByDefaultEveryRunOrNoneAsChosen) {
    const core::MessageTable messages;
    const RunOutcome failed = failedAt(kMorning, "Docs: FTP - <host> & co [!]", 2);
    const RunOutcome aborted{RunResult::Aborted, kMorning, {}, 1, "Aborted. [!]"};
    const RunOutcome good = succeededAt(kMorning);
    using C = RunNotificationChoice;
    const struct {
        C choice;
        RunOutcome outcome;
        bool sent;
        bool critical;
    } cases[] = {
        {C::FailuresOnly, failed, true, true},     {C::FailuresOnly, aborted, true, true},
        {C::FailuresOnly, good, false, false},     {C::EveryRun, good, true, false},
        {C::EveryRun, failed, true, true},         {C::None, failed, false, false},
        {C::EveryRun, RunOutcome{}, false, false},
    };
    for (const auto& c : cases) {
        const auto sent = runNotification("Docs", c.outcome, c.choice, messages);
        ASSERT_EQ(sent.has_value(), c.sent) << int(c.choice) << int(c.outcome.result);
        if (sent)
            EXPECT_EQ(sent->critical, c.critical);
    }
    const RunNotification text = *runNotification("Docs", failed, C::FailuresOnly, messages);
    EXPECT_EQ(text.summary, QStringLiteral("Docs: Failed"));
    // The body escapes <, > and & as markup.
    EXPECT_EQ(text.body, QStringLiteral("Finished with 2 error(s).\nDocs: FTP - &lt;host&gt; &amp; "
                                        "co [!]"));
}

// The stored setting decides at each run's end; the actions come back with the preset.
TEST(RunNotices, FollowTheStoredSettingAndHandBackTheChosenAction) {
    const core::MessageTable messages;
    core::topt options;
    platform::RecordingNotifier notifier;
    QStringList shown;
    QStringList again;
    // The callbacks get the preset name when a notice's first or second action is chosen.
    RunNotices notices(
        notifier, options, messages, [&](const QString& name) { shown << name; },
        [&](const QString& name) { again << name; });
    const RunOutcome failed = failedAt(kMorning, "Docs: FTP [!]", 1);
    const RunOutcome good = succeededAt(kMorning);
    using Urgency = platform::DesktopNotifier::Urgency;
    const struct {
        int stored;
        QList<Urgency> sent; // for a failed, then a good run
    } cases[] = {
        {1, {Urgency::Critical}},
        {2, {Urgency::Critical, Urgency::Normal}},
        {0, {}},
        {7, {Urgency::Critical}}, // a damaged value: the default
    };
    for (const auto& c : cases) {
        notifier.sent.clear();
        options.nfy = c.stored;
        notices.runFinished("Docs", failed);
        // One failed and one good run, so each case sees at most two notices.
        notices.runFinished("Docs", good);
        QList<Urgency> urgencies;
        for (const auto& sent : notifier.sent)
            urgencies << sent.urgency;
        EXPECT_EQ(urgencies, c.sent) << c.stored;
    }
    options.nfy = 1;
    notifier.sent.clear();
    notices.runFinished("Docs", failed);
    ASSERT_EQ(notifier.sent.size(), 1);
    ASSERT_EQ(notifier.sent.first().actions.size(), 2);
    EXPECT_EQ(notifier.sent.first().actions.at(0).label, QStringLiteral("Show log"));
    // Choosing each action key calls its callback once with the preset name.
    notifier.choose(notifier.sent.first().actions.at(0).key);
    notifier.choose(notifier.sent.first().actions.at(1).key);
    EXPECT_EQ(shown, QStringList{"Docs"});
    EXPECT_EQ(again, QStringList{"Docs"});

    // A preset gone stale is critical, whichever runs are told; none tells nothing.
    notifier.sent.clear();
    // Stored values 2 and 1 each send a stale notice, and 0 sends none, giving two.
    for (const int stored : {2, 1, 0}) {
        options.nfy = stored;
        notices.presetStale("Docs", 3);
    }
    ASSERT_EQ(notifier.sent.size(), 2);
    EXPECT_EQ(notifier.sent.first().summary, QStringLiteral("Docs: no success for 3 day(s)"));
    EXPECT_EQ(notifier.sent.first().body,
              QStringLiteral("Docs: no successful run for more than 3 day(s)."));
    // A stale preset is always critical.
    EXPECT_EQ(notifier.sent.first().urgency, Urgency::Critical);
}

} // namespace
} // namespace stowline::backup
