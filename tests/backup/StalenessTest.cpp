/*
 * Checks how a preset's last successful run is judged against a day limit, first as a pure
 * function and then through a watch that marks the preset list model and reports each stale
 * episode. The first test runs the check on fixed outcomes. The second drives a watch over a
 * two-entry model with a manual clock, a lookup of limits and a handler that records every report.
 * It checks when the model's stale mark, the error line and the handler call appear, and when they
 * stop.
 */
#include "backup/Staleness.h"
#include "backup/PresetListModel.h"

#include "QtPrinters.h"
#include "RunFixture.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

// Fixed "now" for every case, so that day offsets such as -2 or -3 give exact ages.
const QDateTime kNow(QDate(2026, 12, 13), QTime(5, 0, 0));

// Builds an outcome whose last run was one day before kNow, with only the result and the last
// success chosen by the caller.
RunOutcome outcome(RunResult result, const QDateTime& lastSuccess) {
    return RunOutcome{result, kNow.addDays(-1), lastSuccess, 0, {}};
}

// Traced cases: a last success exactly 3 days old is still within a limit of 3, and one second
// older is stale. A run with no success at all is stale, and an outcome that never ran is not. A
// limit of 0 or below never makes an entry stale, even 400 days on.
TEST(Staleness, LimitAgainstTheLastSuccess) {
    const struct {
        RunOutcome outcome;
        int days;
        bool stale;
    } cases[] = {
        {outcome(RunResult::Succeeded, kNow.addDays(-2)), 3, false},
        {outcome(RunResult::Succeeded, kNow.addDays(-3)), 3, false}, // exactly the limit
        {outcome(RunResult::Failed, kNow.addDays(-3).addSecs(-1)), 3, true},
        {outcome(RunResult::Failed, {}), 3, true}, // ran, never succeeded
        {RunOutcome{}, 3, false},                  // never ran: nothing to judge by
        {outcome(RunResult::Failed, kNow.addDays(-400)), 0, false},
        {outcome(RunResult::Failed, kNow.addDays(-400)), -2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isStale(c.outcome, c.days, kNow), c.stale)
            << c.days << " " << c.outcome.lastSuccess.toString().toStdString();
}

// The tick marks the list, and tells each episode once: as an error line and to the
// handler; a good run ends the episode, and the next one is told again.
TEST(Staleness, EachEpisodeIsToldOnceOnTheTick) {
    testing::RunEnvironment env;
    env.clock.set(kNow);
    PresetListModel model;
    model.setMessages(&env.messages);
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    model.replaceEntries({PresetEntry{.name = "Docs"}, PresetEntry{.name = "Mail"}});
    model.setOutcome(0, outcome(RunResult::Succeeded, kNow.addDays(-2)));
    model.setOutcome(1, outcome(RunResult::Failed, kNow.addDays(-30)));
    // Only Docs has a limit; QHash::value returns 0 for Mail, and the first check below shows that
    // 0 means no staleness.
    QHash<QString, int> limits{{"Docs", 3}};
    QStringList told;
    StalenessWatch watch(
        model, env.log, env.messages, [&](const QString& name) { return limits.value(name); },
        [&](const QString& name, int days) { told << name + QString::number(days); });

    // At kNow, Docs last succeeded 2 days ago, under its 3-day limit, so nothing is reported.
    watch.check(kNow);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(model.entries().at(0).stale);
    EXPECT_FALSE(model.entries().at(1).stale) << "no limit, no staleness";

    // One day and one second later, Docs's last success is 3 days and 1 second old, so it has just
    // become stale.
    QDateTime now = kNow.addDays(1).addSecs(1);
    watch.check(now);
    // Further checks inside the same episode must not report it again, so the handler sees "Docs3"
    // once.
    watch.check(now.addSecs(1));
    watch.check(now.addSecs(3600));
    EXPECT_EQ(told, QStringList{"Docs3"});
    EXPECT_EQ(env.logMessages(),
              QStringList{"Docs: no successful run for more than 3 day(s). [!]"});
    EXPECT_TRUE(model.entries().at(0).stale);
    // While stale, the last-result column shows the stale mark before the run's own result.
    EXPECT_EQ(model.index(0, PresetListModel::LastResultColumn).data().toString(),
              "Stale, Succeeded");
    EXPECT_EQ(stalePresets(model.entries()), QStringList{"Docs"});

    // A success at now ends the episode at the next check, and the mark and the column text return
    // to normal.
    model.setOutcome(0, outcome(RunResult::Succeeded, now));
    watch.check(now.addSecs(3700));
    EXPECT_FALSE(model.entries().at(0).stale);
    EXPECT_EQ(model.index(0, PresetListModel::LastResultColumn).data().toString(), "Succeeded");

    // Four days after that success the limit is passed again, which starts a new episode, and it
    // is reported again.
    now = now.addDays(4);
    watch.check(now);
    EXPECT_EQ(told, QStringList({"Docs3", "Docs3"}));

    // A larger limit is read at the next reading of the limits and ends the episode.
    limits["Docs"] = 10;
    // The watch still uses the old limit of 3 here, so the entry stays stale until refresh() reads
    // the limits again.
    watch.check(now.addSecs(10));
    EXPECT_TRUE(model.entries().at(0).stale) << "limits are read once a minute";
    watch.refresh();
    watch.check(now.addSecs(11));
    EXPECT_FALSE(model.entries().at(0).stale);
    // Ending an episode because the limit grew reports nothing; the count stays at the two earlier
    // reports.
    EXPECT_EQ(told.size(), 2);
}

} // namespace
} // namespace stowline::backup
