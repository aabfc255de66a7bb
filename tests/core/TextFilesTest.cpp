/*
 * Exercises the text-file helpers against real files in a temporary folder. It checks capped line
 * reading, which shortens over-long lines with a marker and counts them. It checks that every
 * reader refuses FIFOs, folders, missing and oversized files with a reason, and that tail reading
 * drops the partial first line. It also checks that appends and atomic writes leave the old
 * content untouched when space runs out, and that atomic writes give the file the requested mode.
 * Table-driven tests rewrite one file with Truncate for each case, so no case sees the previous
 * case's bytes.
 */
#include "core/TextFiles.h"

#include "FileSizeLimit.h"
#include "QtPrinters.h"
#include "SmallFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace stowline::core;

namespace {

// A line of exactly 4 bytes is kept whole, while "abcde" becomes "abcd" plus the "~" marker. Both
// CR LF and bare LF end a line, and a last line without an ending is still returned. In the
// multi-byte case, "abc" plus the two-byte character would need 5 bytes, so the whole character
// and the "z" after it are dropped, giving "abc~".
TEST(TextFiles, CappedReadCutsOnlyLinesBeyondTheLimitAtACharacterBoundary) {
    // Limit 4 bytes; "é" is two bytes in UTF-8 and must never be split.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList expected;
        // Expected number of lines the reader shortened: 0 when every line fits the limit.
        int cut;
    } cases[] = {
        {"fits, CR LF", "abcd\r\nab\r\n", {"abcd", "ab"}, 0},
        {"fits, LF, no final line end", "abcd\nxy", {"abcd", "xy"}, 0},
        {"one byte over", "abcde\r\nz\r\n", {"abcd~", "z"}, 1},
        {"CR at the buffer's end", "abcdef\r\nz", {"abcd~", "z"}, 1},
        {"far over, last line", QByteArray(100000, 'q'), {"qqqq~"}, 1},
        {"multi-byte character at the cut", "abc\xc3\xa9z\r\n", {"abc~"}, 1},
        {"empty lines stay", "\r\n\r\nab", {"", "", "ab"}, 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        // Starts at -1 so that a reader that never writes the count fails even the cases that
        // expect 0.
        int cut = -1;
        const std::optional<QStringList> lines =
            readCappedTextLines(path, 4, QStringLiteral("~"), &cut);
        ASSERT_TRUE(lines);
        EXPECT_EQ(*lines, c.expected);
        EXPECT_EQ(cut, c.cut);
    }
}

// Each reader must return nothing and fill in a non-empty error for a FIFO, a folder and a missing
// path, yet accept a small ordinary file.
TEST(TextFiles, EveryReaderRefusesWhatIsNotASmallRegularFileWithAReason) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // A named pipe with no writer; the assertion stops the test if it cannot be made.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString large = dir.filePath(QStringLiteral("large"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxTextFileBytes + 1)); // sparse: costs no disk
    }
    const QString small = dir.filePath(QStringLiteral("small"));
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("one\r\ntwo\n");
    }
    using Reader = std::function<bool(const QString& path, QString* error)>;
    const struct {
        const char* name;
        Reader read;
    } readers[] = {
        {"whole lines",
         [](const QString& path, QString* error) { return bool(readTextLines(path, error)); }},
        {"bytes",
         [](const QString& path, QString* error) {
             return bool(readFileBytes(path, kMaxTextFileBytes, error));
         }},
        {"capped lines",
         [](const QString& path, QString* error) {
             // An empty marker and a null cut pointer must both be accepted; only the error
             // out-parameter is used here.
             return bool(readCappedTextLines(path, 100, {}, nullptr, error));
         }},
        {"last lines",
         [](const QString& path, QString* error) {
             // Asks for up to 10 lines taken from at most the last 4096 bytes.
             return bool(readLastTextLines(path, 10, 4096, error));
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        // Opening a FIFO without a writer for reading would block for ever.
        for (const QString& refused : {fifo, dir.path(), dir.filePath(QStringLiteral("missing"))}) {
            SCOPED_TRACE(refused.toStdString());
            QString error;
            // Every refused path must yield both a false result and a non-empty reason.
            EXPECT_FALSE(reader.read(refused, &error));
            EXPECT_FALSE(error.isEmpty());
        }
        QString error;
        // The small file mixes CR LF and LF endings; its success shows that the refusals above
        // depend on the kind of path.
        EXPECT_TRUE(reader.read(small, &error)) << error.toStdString();
    }
    // The whole-file readers refuse a file beyond the bound without reading it.
    QString error;
    EXPECT_FALSE(readTextLines(large, &error));
    // The reason must quote the byte bound so the user sees which limit was hit.
    EXPECT_TRUE(error.contains(QString::number(kMaxTextFileBytes))) << error.toStdString();
    // "one\r\ntwo\n" is 9 bytes, so a 5-byte limit refuses it.
    EXPECT_FALSE(readFileBytes(small, 5, &error));
    // With a 10-byte limit the 9 bytes come back unchanged, and the error pointer can be left out.
    EXPECT_EQ(readFileBytes(small, 10), QByteArray("one\r\ntwo\n"));
}

// The tail bound decides where reading starts, and a line cut by that start is dropped rather than
// returned in part.
TEST(TextFiles, LastLinesComeFromTheEndOnly) {
    const struct {
        const char* name;
        QByteArray bytes;
        // Upper bound on the number of lines returned, counted back from the end.
        qsizetype maxLines;
        // How many bytes from the end are read at most.
        qint64 tailBytes;
        QStringList expected;
    } cases[] = {
        {"short file, all lines", "a\r\nb\r\n", 10, 100, {"a", "b"}},
        {"last two of four", "a\r\nb\r\nc\r\nd", 2, 100, {"c", "d"}},
        // Only "5\r\nxy\r\n" is read: the line it starts in the middle of is left out.
        {"line cut by the tail bound", "012345\r\nxy\r\n", 10, 7, {"xy"}},
        {"tail within one long line", QByteArray(50, 'q'), 10, 7, {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        // With 50 'q' bytes and a 7-byte tail, the window holds no line start, so the result is
        // empty rather than a fragment.
        EXPECT_EQ(readLastTextLines(path, c.maxLines, c.tailBytes), c.expected);
    }
}

// A failed append must not leave part of a line behind: the file stays byte-for-byte as it was
// before the call.
TEST(TextFiles, AnAppendThatFillsTheDiskLeavesNoTornLine) {
    // Mounting needs root, so the test is skipped for ordinary users instead of failing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    QTemporaryDir folder;
    const QString mountPoint = folder.filePath(QStringLiteral("full"));
    // A file system of 4096 bytes mounted under the temporary folder, so that filling it is quick
    // and has no effect on the real disk.
    stowline::testing::SmallFileSystem disk(mountPoint, 4096);
    ASSERT_TRUE(disk.mounted());
    const QString path = mountPoint + QStringLiteral("/log.txt");
    // Whole lines up to a few bytes short of the file system's only page.
    ASSERT_TRUE(appendTextLine(path, QString(4096 - 2 - 10, QLatin1Char('a'))));
    // Snapshot of the file after the first append, to compare against once the failing append has
    // run.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QString error;
    // 100 more characters cannot fit, so the append must fail and give a reason.
    EXPECT_FALSE(appendTextLine(path, QString(100, QLatin1Char('b')), &error));
    EXPECT_FALSE(error.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// A write that runs out of space must fail with a reason, keep the previous content, and leave no
// temporary file next to it.
TEST(TextFiles, AnAtomicWriteThatFillsTheDiskKeepsTheOldFileAndSaysWhy) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("file"));
    const QByteArray old = "old\r\n";
    // The content every failed write below must leave in place.
    ASSERT_TRUE(writeFileAtomically(path, old));
    const struct {
        const char* name;
        std::function<bool(QString*)> write;
    } cases[] = {
        {"bytes",
         [&](QString* error) { return writeFileAtomically(path, QByteArray(4096, 'x'), error); }},
        {"lines",
         [&](QString* error) {
             // 500 lines of "line" are 2000 characters before line endings, well over the
             // 1024-byte bound.
             return writeTextLinesAtomically(path, QStringList(500, QStringLiteral("line")), error);
         }},
        {"executable",
         [&](QString* error) {
             return writeFileAtomically(path, QByteArray(4096, 'x'), error, FileMode::Executable);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        bool written = true;
        {
            // Scoped to this block so that the bound is gone again before the checks below read
            // the file.
            stowline::testing::FileSizeLimit disk(1024);
            ASSERT_TRUE(disk.applied());
            written = c.write(&error);
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        // Hidden entries are listed too, so a temporary file left by the failed write would show
        // up here.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
    }
}

// Replacing an existing file must take on the mode passed in, not keep the mode of the old file.
TEST(TextFiles, AnAtomicWriteReplacesTheFileWithTheModeAsked) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("entry"));
    ASSERT_TRUE(writeFileAtomically(path, "one"));
    // By default the file is written without the owner's execute bit.
    EXPECT_FALSE(QFile::permissions(path) & QFile::ExeOwner);
    ASSERT_TRUE(writeFileAtomically(path, "two", nullptr, FileMode::Executable));
    EXPECT_TRUE(QFile::permissions(path) & QFile::ExeOwner);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "two");

    QString error;
    // The parent folder does not exist, so the write must fail and say why.
    EXPECT_FALSE(writeFileAtomically(folder.filePath(QStringLiteral("missing/file")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
