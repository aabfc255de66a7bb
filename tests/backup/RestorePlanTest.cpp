/*
 * Tests the restore planning helpers. They cover the replace-if-older conflict rule and free names
 * for kept-both copies. They also map archived names back to their original paths for each
 * stored-path mode. The remaining helpers keep a per-archive index of those roots as text lines
 * and find the preset whose include list covers a path. The helpers are free functions fed plain
 * values, such as an exists callback or a preset list.
 */
#include "backup/RestorePlan.h"

#include "QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

namespace stowline::backup {
namespace {

TEST(RestorePlan, ReplaceOnlyIfOlderKeepsTheSameAgeAndNewer) {
    // Replace happens only when the first time is strictly smaller than the second; equal times
    // skip, like newer ones.
    EXPECT_EQ(conflictOutcome(ConflictChoice::ReplaceIfOlder, 100, 200), ConflictOutcome::Replace);
    EXPECT_EQ(conflictOutcome(ConflictChoice::ReplaceIfOlder, 200, 200), ConflictOutcome::Skip);
    EXPECT_EQ(conflictOutcome(ConflictChoice::ReplaceIfOlder, 300, 200), ConflictOutcome::Skip);
}

TEST(RestorePlan, KeptBothNamesAreFreeAndKeepTheSuffix) {
    // The first kept-both name is taken, so the helper moves on to a numbered suffix.
    QSet<QString> taken{QStringLiteral("/d/a (restored).txt")};
    const auto exists = [&taken](const QString& path) { return taken.contains(path); };
    EXPECT_EQ(keptBothName(QStringLiteral("/d/a.txt"), exists), "/d/a (restored 2).txt");
    // The suffix goes before the last extension only, so "tar" stays in the base.
    EXPECT_EQ(keptBothName(QStringLiteral("/d/b.tar.gz"), exists), "/d/b.tar (restored).gz");
    // A name whose only dot leads it has no extension, so the suffix goes at the end.
    EXPECT_EQ(keptBothName(QStringLiteral("/d/.profile"), exists), "/d/.profile (restored)");
    EXPECT_EQ(keptBothName(QStringLiteral("/d/README"), exists), "/d/README (restored)");
}

// Where a stored path came from, for each stored-path mode and kind of archived name.
TEST(RestorePlan, OriginalPathsForEveryStoredPathMode) {
    struct Case {
        const char* name;
        int mode;
        QStringList include;
        QString stored;
        std::optional<QString> expected;
    };
    const QStringList include{QStringLiteral("/home/ann/letters"), QStringLiteral("/srv/share/"),
                              QStringLiteral("/etc/*.conf")};
    // Mode 0 keeps no paths, so nothing can be traced. Mode 1 matches the first stored part
    // against the last part of a named folder; a folder named with a trailing slash stands for its
    // contents and takes names that match nothing else. A mask gives its folder. Modes 2 to 4 only
    // add a leading slash.
    const Case cases[] = {
        {"names only", 0, include, QStringLiteral("tuesday.txt"), std::nullopt},
        {"below a named folder", 1, include, QStringLiteral("letters/old/monday.txt"),
         QStringLiteral("/home/ann/letters/old/monday.txt")},
        {"the named folder's own name", 1, include, QStringLiteral("letters"),
         QStringLiteral("/home/ann/letters")},
        {"contents of a folder", 1, include, QStringLiteral("music/a.ogg"),
         QStringLiteral("/srv/share/music/a.ogg")},
        {"a prefix that only looks alike", 1, include, QStringLiteral("lettersX/a"),
         QStringLiteral("/srv/share/lettersX/a")},
        {"a mask",
         1,
         {QStringLiteral("/etc/*.conf")},
         QStringLiteral("fstab.conf"),
         QStringLiteral("/etc/fstab.conf")},
        {"no usable names",
         1,
         {QStringLiteral("relative/path")},
         QStringLiteral("x"),
         std::nullopt},
        {"full paths", 2, include, QStringLiteral("home/ann/letters/tuesday.txt"),
         QStringLiteral("/home/ann/letters/tuesday.txt")},
        {"full paths (3)", 3, include, QStringLiteral("etc/a.conf"), QStringLiteral("/etc/a.conf")},
        {"as given", 4, include, QStringLiteral("home/ann/x"), QStringLiteral("/home/ann/x")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(originalPath(storedRoots(c.mode, c.include), c.stored), c.expected) << c.name;
}

TEST(RestorePlan, TheIndexKeepsTheNewestRootsPerArchive) {
    const QList<StoredRoot> first{{QStringLiteral("letters"), QStringLiteral("/home/ann")}};
    const QList<StoredRoot> second{{QStringLiteral("letters"), QStringLiteral("/home/bob")},
                                   {QString(), QStringLiteral("/srv")}};
    // Each call returns a new index with the roots stored for every given archive name.
    QStringList index = withRoots({}, {QStringLiteral("Docs.zip")}, first);
    index =
        withRoots(index, {QStringLiteral("Other.zip.001"), QStringLiteral("Other.zip.002")}, first);
    // Recording Docs.zip again replaces its older roots.
    index = withRoots(index, {QStringLiteral("Docs.zip")}, second);
    EXPECT_EQ(rootsOf(index, QStringLiteral("Docs.zip")), second);
    // Each volume name of a multi-volume archive finds the roots recorded for the set.
    EXPECT_EQ(rootsOf(index, QStringLiteral("Other.zip.002")), first);
    EXPECT_TRUE(rootsOf(index, QStringLiteral("Unknown.zip")).isEmpty());
    // Damaged lines are passed over.
    EXPECT_EQ(rootsOf(QStringList{QStringLiteral("Docs.zip\tonly two")} + index,
                      QStringLiteral("Docs.zip")),
              second);
    // The optional last argument caps the index at two lines.
    EXPECT_EQ(withRoots(index, {QStringLiteral("New.zip")}, first, 2).size(), 2);
}

TEST(RestorePlan, TheFileManagerVerbFindsThePresetThatBacksThePathUp) {
    const QList<std::pair<QString, QStringList>> presets{
        {QStringLiteral("Home"), {QStringLiteral("/home/ann")}},
        {QStringLiteral("Letters"), {QStringLiteral("/srv"), QStringLiteral("/home/ann/letters/")}},
        {QStringLiteral("Conf"), {QStringLiteral("/etc/*.conf")}},
    };
    struct Case {
        const char* path;
        const char* preset;
    };
    // The deepest covering include wins: paths at or below the letters folder belong to Letters,
    // though Home covers them too. A name that only shares a prefix does not count, and a parent
    // of every include gives an empty name.
    const Case cases[] = {
        {"/home/ann/letters/tuesday.txt", "Letters"},
        {"/home/ann/letters", "Letters"},
        {"/home/ann/lettersX", "Home"},
        {"/home/ann", "Home"},
        {"/home", ""},
        {"/etc/fstab.conf", "Conf"},
        {"/var/log/x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(presetHolding(QString::fromUtf8(c.path), presets), c.preset) << c.path;
}

} // namespace
} // namespace stowline::backup
