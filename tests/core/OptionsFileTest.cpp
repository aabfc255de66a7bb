/*
 * Checks loading and saving of the scrambled swl.opt options file against a fixed table of key
 * defaults and a fixed key order. Each test writes swl.opt into a fresh temporary data folder,
 * either from plain lines scrambled with EncodeStoredText or as raw bytes. It then reads the file
 * back through LoadOptions into a topt record and compares fields by key through the option field
 * table. Saves go through SaveOptions and are checked as decoded lines, as raw bytes, and by what
 * is left on disk when a write fails.
 */
#include "core/OptionsFile.h"
#include "core/MessageTable.h"
#include "core/OptionFields.h"
#include "core/StoredText.h"
#include "core/TextFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace stowline::core {
namespace {

// Every key with its default as the key table gives it, for a 1024x768 screen, the
// program folder "/prog" and the data folder "/data".
const std::pair<const char*, const char*> kExpectedDefaults[] = {
    {"son", "1"},
    {"des", "0"},
    {"dha", "0"},
    {"dac", ""},
    {"dus", ""},
    {"dpa", ""},
    {"dnr", "3"},
    {"dwc", "60"},
    {"rae", "0"},
    {"rap", "80"},
    {"rlo", ""},
    {"rpa", ""},
    {"pwi", ""},
    {"pte", ""},
    {"lsz", "1000"},
    {"lfs", "8"},
    {"pfs", "10"},
    {"sta", "0"},
    {"fre", "0"},
    {"fin", "5"},
    {"fti", "3"},
    {"twr", "0"},
    {"tft", "0"},
    {"tsm", "0"},
    {"shp", "1"},
    {"lat", "7"},
    {"dec", "0"},
    {"dtb", "0"},
    {"dit", "0"},
    {"acw", "1"},
    {"ser", "0"},
    {"cie", "0"},
    {"c1w", "150"},
    {"c2w", "150"},
    {"c3w", "150"},
    {"sps", "0"},
    {"sph", "0"},
    {"spa", "0"},
    {"spe", "0"},
    {"spm", "0"},
    {"cms", "1"},
    {"sgp", ""},
    {"lad", ""},
    {"ssr", ""},
    {"sss", "0"},
    {"sur", ""},
    {"spd", ""},
    {"sfm", ""},
    {"sto", ""},
    {"lvc", "0"},
    {"lt1", "1"},
    {"lt2", "1"},
    {"lt3", "1"},
    {"smz", "0"},
    {"hic", "0"},
    {"ske", "1"},
    {"soe", "1"},
    {"swf", "/prog/error.wav"},
    {"lng", "English (default).lng"},
    {"plh", "125"},
    {"px1", "202"},
    {"px2", "620"},
    {"py1", "164"},
    {"py2", "440"},
    {"obn", "1"},
    {"obc", "0"},
    {"obv", "0"},
    {"obt", "0"},
    {"obx", "0"},
    {"oby", "0"},
    {"obi", "90"},
    {"obf", "/data/SWL-BIN"},
    {"obp", ""},
    {"okp", ""},
    {"obr", "1"},
    {"obk", "1"},
    {"nfy", "1"},
    {"erp", "1"},
    {"mtf", ""},
};

// The order of the keys in swl.opt.
const char* const kFileOrder =
    "son des dha dac dus dpa dnr dwc rpa rlo rae rap pwi pte lsz lfs pfs sta fre fin fti twr "
    "tft tsm shp lat dec dtb dit acw ser cie c1w c2w c3w sps sph spa spe spm cms sgp lad ssr "
    "sss sur spd sfm sto lvc lt1 lt2 lt3 smz hic ske soe swf lng plh px1 px2 py1 py2 obn obc "
    "obv obt obx oby obi obf obp okp obr obk nfy erp mtf";

// Looks the key up in the option field table and renders the record's value as text, so booleans,
// numbers and texts compare alike. An unknown key records a test failure but returns an empty
// string, so the calling loop goes on.
QString valueOf(const topt& options, const char* key) {
    const OptionField* field = findOptionField(QString::fromLatin1(key));
    EXPECT_NE(field, nullptr) << key;
    return field ? optionValueText(options, *field) : QString();
}

class OptionsFileTest : public ::testing::Test {
protected:
    // The context has no screen size, which the defaults treat as 1024x768. The program folder is
    // the fixed text "/prog", while the data folder is the real temporary one.
    void SetUp() override {
        ASSERT_TRUE(dataDir.isValid());
        context = {QStringLiteral("/prog"), dataDir.path(), QSize()};
    }

    QString optPath() const { return optionsFilePath(dataDir.path()); }

    // Writes swl.opt from decoded lines, each scrambled as the program stores it.
    void writeDecoded(const QStringList& lines) {
        QStringList stored;
        for (const QString& line : lines)
            stored << EncodeStoredText(line);
        // Writing through writeTextLinesAtomically means each test's file replaces any earlier one
        // whole.
        writeRaw(stored);
    }
    void writeRaw(const QStringList& lines) {
        ASSERT_TRUE(writeTextLinesAtomically(optPath(), lines));
    }

    // Each call starts from a fresh record. Log lines from every load in a test pile up in logged,
    // so a test that loads twice sees the lines of both.
    topt load() {
        topt options;
        LoadOptions(options, context, messages, [this](const QString& m) { logged << m; });
        return options;
    }

    // A missing file reads as no lines, so the size checks fail instead of the test crashing.
    QStringList decodedFile() const {
        QStringList decoded;
        for (const QString& line : readTextLines(optPath()).value_or(QStringList()))
            decoded << DecodeStoredText(line);
        return decoded;
    }

    QTemporaryDir dataDir;
    OptionDefaultsContext context;
    MessageTable messages;
    QStringList logged;
};

// Swaps "/data" for the actual temporary data folder, because the obf default is built from it.
// Every other value is compared exactly as listed.
void expectDefaults(const topt& options, const QString& dataFolder) {
    for (const auto& [key, text] : kExpectedDefaults) {
        QString expected = QString::fromUtf8(text);
        expected.replace(QStringLiteral("/data"), dataFolder);
        EXPECT_EQ(valueOf(options, key), expected) << key;
    }
}

// With no swl.opt, every field takes its table default, and the single log line asks the user to
// review the settings.
TEST_F(OptionsFileTest, MissingFileGivesDefaultsAndAsksToCheckTheSettings) {
    const topt options = load();
    expectDefaults(options, dataDir.path());
    EXPECT_EQ(logged, QStringList{QStringLiteral("Please check the settings!")});
}

TEST_F(OptionsFileTest, VersionLineAloneGivesTheDefaultsOfAnOlderFile) {
    writeDecoded({QStringLiteral("ver 0")});
    topt options = load();
    EXPECT_TRUE(logged.isEmpty());
    // A data folder from before per-run reports keeps its reports per error line.
    EXPECT_FALSE(options.erp);
    // Set to the table value so that the comparison that follows covers every other key.
    options.erp = true;
    expectDefaults(options, dataDir.path());
    // Once saved with the key, the choice is read back as made.
    ASSERT_TRUE(SaveOptions(options, dataDir.path()));
    EXPECT_TRUE(load().erp);
}

// The expected numbers match (width - 620) / 2 and (height - 440) / 2, where 620 and 440 are the
// px2 and py2 defaults. For 1920x1080 that gives 650 and 320; for 600x400 it gives -10 and -20.
TEST_F(OptionsFileTest, WindowPositionDefaultsCentreOnTheScreen) {
    const struct {
        QSize screen;
        int px1;
        int py1;
    } cases[] = {
        {QSize(), 202, 164}, // no screen: 1024x768
        {QSize(1920, 1080), 650, 320},
        {QSize(1025, 769), 202, 164}, // integer division
        {QSize(600, 400), -10, -20},  // smaller than the window
    };
    for (const auto& c : cases) {
        // No file is written, so each load takes only the defaults for the screen just set.
        context.screen = c.screen;
        const topt options = load();
        EXPECT_EQ(options.px1, c.px1) << c.screen.width();
        EXPECT_EQ(options.py1, c.py1) << c.screen.height();
    }
}

// Booleans are off only for the exact text "0". Numbers keep their default when the text does not
// fully convert to a 32-bit value. Texts keep everything after the first space, spaces included.
TEST_F(OptionsFileTest, ValueRulesPerKind) {
    const struct {
        const char* line;
        const char* key;
        const char* expected;
    } cases[] = {
        {"son 0", "son", "0"},
        {"son 1", "son", "1"},
        {"son ", "son", "1"}, // an empty value counts as on
        {"son", "son", "1"},
        {"son no", "son", "1"},
        {"son 00", "son", "1"}, // only the exact text "0" is off
        {"son 0 ", "son", "1"},
        {"dnr 7", "dnr", "7"},
        {"dnr -4", "dnr", "-4"},
        {"dnr 2147483647", "dnr", "2147483647"},
        {"dnr abc", "dnr", "3"}, // does not convert: the default stays
        {"dnr 12x", "dnr", "3"},
        {"dnr ", "dnr", "3"},
        {"dnr 99999999999", "dnr", "3"}, // beyond 32 bits
        {"pwi /opt/My Programs/rar  ", "pwi", "/opt/My Programs/rar  "},
        {"dac  leading", "dac", " leading"},
        {"sgp p\u00e4ss = w\u00f6rd", "sgp", "p\u00e4ss = w\u00f6rd"},
        {"rap ", "rap", ""},       // a present but empty text replaces the default
        {"SON 0", "son", "1"},     // keys are matched as written
        {"xyz 5", "lsz", "1000"},  // unknown key
        {"lsz -5", "lsz", "1000"}, // a negative log size has no meaning: the default stays
        {"lsz 0", "lsz", "0"},
    };
    for (const auto& c : cases) {
        // Rewriting the whole file for each case keeps lines from earlier cases out of the result.
        writeDecoded({QStringLiteral("ver 0"), QString::fromUtf8(c.line)});
        EXPECT_EQ(valueOf(load(), c.key), QString::fromUtf8(c.expected)) << c.line;
    }
}

// Lines are read in order, and a later line for the same key replaces an earlier one, so lsz ends
// at 20 and lfs at 13. A damaged line, an empty line and a plain unscrambled line are each skipped
// without a log line, leaving pfs at 10 and lat at 7.
TEST_F(OptionsFileTest, LaterLineWinsAndDamagedLinesAreIgnored) {
    const QString goodLfs = EncodeStoredText(QStringLiteral("lfs 12"));
    // One digit group of "pfs 14" changed by hand: the checksum no longer matches.
    QByteArray digits =
        QByteArray::fromBase64(EncodeStoredText(QStringLiteral("pfs 14")).toLatin1());
    // Flips the last digit between "0" and "1", so exactly one character differs from a valid
    // stored line.
    digits[digits.size() - 1] = digits.at(digits.size() - 1) == '0' ? '1' : '0';
    writeRaw({
        EncodeStoredText(QStringLiteral("lsz 10")),
        EncodeStoredText(QStringLiteral("ver 0")),
        QString::fromLatin1(digits.toBase64()),
        QString(),
        QStringLiteral("lat 9"), // not scrambled
        goodLfs,
        EncodeStoredText(QStringLiteral("lsz 20")),
        EncodeStoredText(QStringLiteral("lfs 13")),
    });
    const topt options = load();
    EXPECT_EQ(options.lsz, 20);
    EXPECT_EQ(options.lfs, 13);
    EXPECT_EQ(options.pfs, 10);
    EXPECT_EQ(options.lat, 7);
    EXPECT_TRUE(logged.isEmpty());
}

// The file is written by hand with a bare LF between lines, no line end after the last one and no
// version line, and both values still load.
TEST_F(OptionsFileTest, ReadsLfLineEnds) {
    QFile file(optPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((EncodeStoredText(QStringLiteral("lsz 5")) + QLatin1Char('\n') +
                EncodeStoredText(QStringLiteral("pfs 6")))
                   .toLatin1());
    file.close();
    const topt options = load();
    EXPECT_EQ(options.lsz, 5);
    EXPECT_EQ(options.pfs, 6);
}

// Saving plain defaults yields one version line, then one "key value" line per key in kFileOrder.
// That order differs from the defaults table around rae, rap, rlo and rpa. A key with an empty
// value is still written, as the key followed by a trailing space.
TEST_F(OptionsFileTest, SavedFileHoldsTheVersionLineAndEveryKeyInFileOrder) {
    const topt options = load();
    ASSERT_TRUE(SaveOptions(options, dataDir.path()));

    const QStringList order = QString::fromLatin1(kFileOrder).split(QLatin1Char(' '));
    const QStringList decoded = decodedFile();
    ASSERT_EQ(decoded.size(), 1 + order.size());
    EXPECT_EQ(decoded.first(), QStringLiteral("ver 0"));
    for (qsizetype i = 0; i < order.size(); ++i)
        EXPECT_EQ(decoded.at(i + 1), order.at(i) + QLatin1Char(' ') +
                                         valueOf(options, order.at(i).toLatin1().constData()));

    // Every line scrambled, CR LF after each.
    QFile file(optPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // The first stored line is pinned to a fixed scrambled text, so any change to the scrambling
    // of the version line shows up here.
    EXPECT_TRUE(raw.startsWith("MDAxMDMwMTUwMTE3MTQ2MDQ4MDgw\r\n"));
    // One CR LF per decoded line means the last line ends with CR LF as well.
    EXPECT_EQ(raw.count("\r\n"), decoded.size());
    // No plain key name appears in the stored bytes.
    EXPECT_FALSE(raw.contains("son"));
}

// Every field of the record set away from its default, so that a round trip shows a
// field that is saved or loaded under the wrong key.
topt unusualOptions() {
    topt options;
    // Counts up from 1000 with each field, so no two numeric fields share a value and a swapped
    // pair of keys is caught.
    int number = 1000;
    for (const OptionField& field : optionFields()) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(options.*member)>;
                // Booleans alternate with the parity of the counter. Numbers allowed any sign are
                // saved negative to cover the minus sign. Texts carry the key name between leading
                // and trailing spaces, which must survive the round trip.
                if constexpr (std::is_same_v<Value, bool>)
                    options.*member = number % 2 == 0;
                else if constexpr (std::is_same_v<Value, int>)
                    options.*member = field.range == OptionRange::Any ? -number : number;
                else
                    options.*member = QStringLiteral(" %1 text ").arg(QLatin1String(field.key));
            },
            field.member);
        ++number;
    }
    return options;
}

// Compares every field by its text form, so a field that is saved or loaded under another key, or
// trimmed, fails with that key named.
TEST_F(OptionsFileTest, SaveThenLoadReturnsEveryField) {
    const topt saved = unusualOptions();
    ASSERT_TRUE(SaveOptions(saved, dataDir.path()));
    const topt loaded = load();
    for (const OptionField& field : optionFields())
        EXPECT_EQ(optionValueText(loaded, field), optionValueText(saved, field)) << field.key;
}

TEST_F(OptionsFileTest, ColumnWidthsComeFromThePresetListWhenGiven) {
    topt options = load();
    // Preset widths replace c1w, c2w and c3w only in the written file.
    ASSERT_TRUE(SaveOptions(options, dataDir.path(), PresetColumnWidths{210, 95, 333}));
    EXPECT_EQ(options.c1w, 150); // the record itself is unchanged
    const topt loaded = load();
    EXPECT_EQ(loaded.c1w, 210);
    EXPECT_EQ(loaded.c2w, 95);
    EXPECT_EQ(loaded.c3w, 333);
}

// A save that cannot finish must leave the earlier swl.opt unchanged byte for byte, leave no extra
// file beside it, and name swl.opt on stderr.
TEST_F(OptionsFileTest, FailedWriteKeepsTheOldFileAndIsReported) {
    writeDecoded({QStringLiteral("ver 0"), QStringLiteral("lsz 77")});
    const QByteArray before = [&] {
        QFile file(optPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    // A file size limit below the size of the new file fails the write like a full disk
    // does, even for a user whom permissions do not stop.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    // Ignoring SIGXFSZ makes writing past the limit return an error instead of ending the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = original;
    // The limit is ten bytes above the old file's size. The old file fits, but the longer file
    // built from unusualOptions does not.
    limited.rlim_cur = static_cast<rlim_t>(before.size() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStderr();
    const bool saved = SaveOptions(unusualOptions(), dataDir.path());
    const std::string error = testing::internal::GetCapturedStderr();
    // The limit and the handler are restored before any expectation, so the tests that follow run
    // without them.
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("swl.opt"), std::string::npos) << error;
    QFile file(optPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // Only swl.opt remains in the folder, so no partial or temporary file is left behind.
    EXPECT_EQ(QDir(dataDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("swl.opt")});
}

// Saving into a folder that does not exist fails, and the stderr text names the full target path.
TEST_F(OptionsFileTest, MissingDataFolderFailsTheSave) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveOptions(load(), dataDir.filePath(QStringLiteral("gone"))));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("gone/swl.opt"), std::string::npos);
}

} // namespace
} // namespace stowline::core
