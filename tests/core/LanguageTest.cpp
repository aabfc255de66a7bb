/*
 * Checks language files: how their raw values are trimmed and unquoted, how they are split into
 * case-insensitive sections and keys, and how a chosen file is loaded over the message table.
 * Parsing is tested directly on line lists. The fixtures write files into a temporary program
 * folder, and the loaders, the information text, the file listing and the language choice are then
 * called against it. The choice is observed through hooks that record, in order, saving the
 * options, recaptioning the windows and writing the log line.
 */
#include "core/Language.h"
#include "core/LanguageFile.h"
#include "core/MessageTable.h"
#include "core/OptionFields.h"
#include "core/Options.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace stowline::core {
namespace {

// The value is trimmed, then matching outer quote pairs are removed, at most two of them. Traced:
// six quotes lose two pairs, leaving two. Mismatched or unclosed quotes and inner quotes stay, and
// a lone quote or three quotes give an empty value.
TEST(LanguageFile, ValuesFollowTheProfileRulesAndTheExtraQuoteRule) {
    const struct {
        const char* raw;
        const char* value;
    } cases[] = {
        {"plain", "plain"},
        {"  blanks around \t", "blanks around"},
        {"\"DIALUP - \"", "DIALUP - "}, // quotes keep the trailing blank
        {"\"  lead and trail  \"", "  lead and trail  "},
        {"'single '", "single "},
        {"\"\"x\"\"", "x"}, // two pairs: both removed
        {"\"'x'\"", "x"},
        {"\"", ""}, // a lone quote
        {"'", ""},
        {"\"\"", ""},
        {"\"\"\"", ""},
        {"\"\"\"\"\"\"", "\"\""}, // only two pairs go
        {"\"mixed'", "\"mixed'"},
        {"\"open", "\"open"},
        {"say \"hi\"", "say \"hi\""}, // inner quotes stay
        {"a=b", "a=b"},               // only the first "=" separates
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(languageValue(QString::fromUtf8(c.raw)), QString::fromUtf8(c.value)) << c.raw;
}

// A byte-order mark and blanks around a header are dropped, text after "]" is ignored, and names
// are case-insensitive. Lines with no "=" or an empty key are skipped, and ";" lines are comments.
// The first value of a repeated key wins, while a repeated section adds its keys to the same
// section.
TEST(LanguageFile, SectionsKeysAndLines) {
    const LanguageFile file = LanguageFile::parse({
        QStringLiteral("\uFEFF[Info]"),
        QStringLiteral("language=Deutsch"),
        QStringLiteral("orphan"),
        QStringLiteral("; comment=not a key"),
        QStringLiteral("  [ STRINGS ]  trailing text"),
        QStringLiteral("  DoneWord  =  Fertig."),
        QStringLiteral("doneword=second value"),
        QStringLiteral("=no key"),
        QStringLiteral("empty="),
        QStringLiteral("[forms]"),
        QStringLiteral("Form1=Hauptfenster"),
        QStringLiteral("[STRINGS]"),
        QStringLiteral("aborted=Abgebrochen."),
    });
    EXPECT_EQ(file.section(u"INFO").value(u"Language"), QStringLiteral("Deutsch"));
    const LanguageSection& strings = file.section(u"strings");
    EXPECT_EQ(strings.value(u"doneword"), QStringLiteral("Fertig.")); // the first one
    EXPECT_EQ(strings.value(u"empty"), QString());
    EXPECT_EQ(strings.value(u"aborted"), QStringLiteral("Abgebrochen.")); // second [STRINGS]
    EXPECT_FALSE(strings.value(u"comment"));
    EXPECT_FALSE(strings.value(u"orphan"));
    EXPECT_FALSE(strings.value(u"form1"));
    EXPECT_EQ(file.section(u"FORMS").value(u"FORM1"), QStringLiteral("Hauptfenster"));
    EXPECT_TRUE(file.section(u"MISSING").isEmpty());
    // A missing key returns the supplied default.
    EXPECT_EQ(strings.value(u"missing", QStringLiteral("kept")), QStringLiteral("kept"));
}

// A key before any header belongs to no section, not even the one with the empty name.
TEST(LanguageFile, KeysBeforeAnySectionBelongToNone) {
    const LanguageFile file = LanguageFile::parse({QStringLiteral("doneword=x")});
    EXPECT_TRUE(file.section(u"").isEmpty());
    EXPECT_TRUE(file.section(u"STRINGS").isEmpty());
}

class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(programDir.isValid()); }

    QString programFolder() const { return programDir.path(); }

    // Writes raw bytes, so tests control line endings and the exact size of each file.
    void writeLanguage(const QString& name, const QByteArray& text) {
        QFile file(programDir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir programDir;
    MessageTable messages;
};

// Only the STRINGS section is read, key case does not matter, and a key the table does not know is
// ignored. "aborted" keeps its built-in text because the file holds it only under FORMS.
TEST_F(LanguageTest, LoadMessagesReplacesOnlyTheKeysTheFileHolds) {
    writeLanguage(QStringLiteral("Deutsch.lng"), "[STRINGS]\r\n"
                                                 "dialupword=\"DIALUP (de) - \"\r\n"
                                                 "DONEWORD=Fertig.\r\n"
                                                 "notamessage=ignored\r\n"
                                                 "[FORMS]\r\n"
                                                 "aborted=not from STRINGS\r\n");
    LoadMessages(messages, programFolder(), QStringLiteral("Deutsch.lng"));
    EXPECT_EQ(messages.text(u"dialupword"), QStringLiteral("DIALUP (de) - "));
    EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("Fertig."));
    EXPECT_EQ(messages.text(u"aborted"), QStringLiteral("Aborted."));
}

// Builds a file that translates every table key to "<key> ". Any key the loader failed to pick up
// would keep its built-in text and fail the loop below.
TEST_F(LanguageTest, EveryMessageOfTheTableCanBeTranslated) {
    const QStringList& keys = MessageTable::keys();
    // The keys of a language file's STRINGS section keep their order; the program's
    // later messages follow them.
    ASSERT_GE(keys.size(), 297);
    EXPECT_EQ(keys.first(), QStringLiteral("dialupconnected"));
    EXPECT_EQ(keys.at(296), QStringLiteral("select1dow"));
    QByteArray file = "[STRINGS]\r\n";
    for (const QString& key : keys)
        file += key.toLatin1() + "=\"<" + key.toLatin1() + "> \"\r\n";
    writeLanguage(QStringLiteral("All.lng"), file);
    LoadMessages(messages, programFolder(), QStringLiteral("All.lng"));
    // A key listed twice, or one the loader skips, would show here.
    for (const QString& key : keys)
        EXPECT_EQ(messages.text(key), QLatin1Char('<') + key + QStringLiteral("> "))
            << key.toStdString();
}

// Loading is layered: a later file overrides only the keys it holds.
TEST_F(LanguageTest, ASecondLanguageLackingAKeyKeepsTheFirstLanguagesText) {
    writeLanguage(QStringLiteral("A.lng"), "[STRINGS]\ndoneword=A done\naborted=A aborted\n");
    writeLanguage(QStringLiteral("B.lng"), "[STRINGS]\ndoneword=B done\n");
    LoadMessages(messages, programFolder(), QStringLiteral("A.lng"));
    LoadMessages(messages, programFolder(), QStringLiteral("B.lng"));
    EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("B done"));
    EXPECT_EQ(messages.text(u"aborted"), QStringLiteral("A aborted"));
}

// None of these names changes a message: the built-in name, a missing file, a path into a
// subfolder, ".." or an empty name. FormCaptions gives no section for the built-in name and an
// empty one for a missing file.
TEST_F(LanguageTest, BuiltInMissingAndOutsideNamesChangeNothing) {
    // A file under the built-in name is never read.
    writeLanguage(QStringLiteral("English (default).lng"), "[STRINGS]\ndoneword=read!\n"
                                                           "[FORMS]\nForm1=read!\n");
    QDir(programFolder()).mkdir(QStringLiteral("sub"));
    writeLanguage(QStringLiteral("sub/Inner.lng"), "[STRINGS]\ndoneword=read!\n");
    for (const char* name : {"English (default).lng", "Deleted.lng", "sub/Inner.lng", "..", ""}) {
        LoadMessages(messages, programFolder(), QString::fromUtf8(name));
        EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("Done.")) << name;
    }
    EXPECT_FALSE(FormCaptions(programFolder(), QStringLiteral("English (default).lng")));
    const std::optional<LanguageSection> missing =
        FormCaptions(programFolder(), QStringLiteral("Deleted.lng"));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
}

TEST_F(LanguageTest, AFileThatIsNotASmallRegularFileIsAnErrorLineAndTheTextsStay) {
    // Past the bound by a line; a FIFO would block the start for ever if it were opened
    // like a file.
    QByteArray large = "[STRINGS]\r\ndoneword=read!\r\n";
    // The file is larger than kMaxLanguageFileBytes by its first two lines, so it must be refused
    // whole.
    large += QByteArray(kMaxLanguageFileBytes, ';');
    writeLanguage(QStringLiteral("Large.lng"), large);
    const QString fifo = programDir.filePath(QStringLiteral("Fifo.lng"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each refused file logs exactly one line, "Cannot read <path>: …" ending in the error mark,
    // and leaves the texts untouched.
    for (const char* name : {"Large.lng", "Fifo.lng"}) {
        SCOPED_TRACE(name);
        QStringList logged;
        LoadMessages(messages, programFolder(), QString::fromUtf8(name),
                     [&logged](const QString& line) { logged << line; });
        EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("Done."));
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().startsWith(QStringLiteral("Cannot read ") +
                                              programDir.filePath(QString::fromUtf8(name)) +
                                              QStringLiteral(": ")))
            << logged.first().toStdString();
        EXPECT_TRUE(logged.first().endsWith(QStringLiteral(" [!]")));
    }
    // A missing file is a language not installed: no error line.
    QStringList logged;
    LoadMessages(messages, programFolder(), QStringLiteral("Deleted.lng"),
                 [&logged](const QString& line) { logged << line; });
    EXPECT_TRUE(logged.isEmpty());
}

// Missing fields fall back to "Unknown …" texts. The labels come from the current table, so a
// replaced "lngdev" label shows up here, and the quoted update date keeps its trailing blank.
TEST_F(LanguageTest, InformationMessageWithFallbacks) {
    writeLanguage(QStringLiteral("Half.lng"),
                  "[INFO]\nlanguage=Deutsch\nupdated= \"2016.03.01 \"\n");
    // The labels are the current message texts.
    messages.replace(u"lngdev", QStringLiteral("Entwickler: "));
    EXPECT_EQ(
        LanguageInformation(messages, programFolder(), QStringLiteral("Half.lng")),
        QStringLiteral("\rLanguage: Deutsch\r"
                       "Entwickler: Unknown Developer\r"
                       "Contacts: Unknown E-mail\r"
                       "Last modified: 2016.03.01 \r"
                       "Compatibility: Unknown SWL version\r"
                       "\r"
                       "Please report misprints and translation inaccuracy to the developer.\r"));
    const LanguageInfo none = readLanguageInfo(LanguageFile());
    EXPECT_EQ(none.language, QStringLiteral("Unknown Language"));
    EXPECT_EQ(none.contacts, QStringLiteral("Unknown E-mail"));

    // The built-in language has full information, so none of the fallbacks appear.
    const QString builtIn =
        LanguageInformation(messages, programFolder(), QStringLiteral("English (default).lng"));
    EXPECT_FALSE(builtIn.contains(QStringLiteral("Unknown")));
    EXPECT_TRUE(builtIn.startsWith(QLatin1Char('\r')));
}

// The built-in name comes first. The .lng files follow, including one that shares the built-in
// name, so that name is listed twice. A folder ending in .lng and other extensions are left out.
TEST_F(LanguageTest, AvailableLanguagesStartWithTheBuiltInOne) {
    writeLanguage(QStringLiteral("Deutsch.lng"), "");
    writeLanguage(QStringLiteral("English (default).lng"), "");
    writeLanguage(QStringLiteral("readme.txt"), "");
    QDir(programFolder()).mkdir(QStringLiteral("folder.lng"));
    QStringList found = availableLanguages(programFolder());
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.takeFirst(), QStringLiteral("English (default).lng"));
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("Deutsch.lng"),
                                  QStringLiteral("English (default).lng")}));
}

class ChooseLanguageTest : public LanguageTest {
protected:
    // Each hook appends to the events list, so tests can check both the order of the steps and the
    // message texts in use at each one.
    void SetUp() override {
        LanguageTest::SetUp();
        SetOptionDefaults(options, {programFolder(), programFolder(), QSize()});
        hooks.saveOptions = [this](const topt& saved) {
            events << QStringLiteral("save ") + saved.lng;
            return true;
        };
        hooks.changeWindowCaptions = [this](const QString& name) {
            events << QStringLiteral("windows ") + name;
            // The windows are captioned before the messages are loaded.
            events << QStringLiteral("doneword then: ") + messages.text(u"doneword");
        };
        hooks.writeLog = [this](const QString& line) { events << QStringLiteral("log ") + line; };
    }

    topt options;
    LanguageChoiceHooks hooks;
    QStringList events;
};

// The order is save, then recaption the windows (while "doneword" still has its old text), then
// load the messages. The log line uses the newly loaded "langwassetto" text.
TEST_F(ChooseLanguageTest, AnExistingFileIsChosenSavedAppliedAndLoggedInTheNewLanguage) {
    writeLanguage(QStringLiteral("Deutsch.lng"),
                  "[STRINGS]\ndoneword=Fertig.\nlangwassetto=\"Sprache gesetzt: \"\n");
    EXPECT_TRUE(
        ChooseLanguage(QStringLiteral("Deutsch.lng"), options, messages, programFolder(), hooks));
    EXPECT_EQ(options.lng, QStringLiteral("Deutsch.lng"));
    EXPECT_EQ(events, (QStringList{
                          QStringLiteral("save Deutsch.lng"),
                          QStringLiteral("windows Deutsch.lng"),
                          QStringLiteral("doneword then: Done."),
                          QStringLiteral("log Sprache gesetzt: Deutsch.lng."),
                      }));
    EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("Fertig."));
}

// Choosing the built-in name needs no file. It is saved and logged with a restart note.
TEST_F(ChooseLanguageTest, TheBuiltInNameIsChosenWithoutAFile) {
    options.lng = QStringLiteral("Deutsch.lng");
    EXPECT_TRUE(ChooseLanguage(QStringLiteral("English (default).lng"), options, messages,
                               programFolder(), hooks));
    EXPECT_EQ(options.lng, QStringLiteral("English (default).lng"));
    EXPECT_EQ(
        events.last(),
        QStringLiteral("log Default English language was set. Please restart to apply changes."));
    EXPECT_TRUE(events.contains(QStringLiteral("save English (default).lng")));
}

// Names that fail are a missing file, a name differing from the built-in one only in case, a
// folder, and a path outside the folder. Each gives only an English error line; the file holding a
// translation of that error is never loaded. Nothing is saved and options.lng stays unchanged.
TEST_F(ChooseLanguageTest, AnUnknownNameIsAnErrorAndChangesNothing) {
    writeLanguage(QStringLiteral("langdoesntexist.lng"), "[STRINGS]\nlangdoesntexist=Fehlt: %s\n");
    QDir(programFolder()).mkdir(QStringLiteral("Folder.lng"));
    for (const char* name : {"Klingon.lng", "english (default).lng", "Folder.lng", "../x.lng"}) {
        events.clear();
        EXPECT_FALSE(
            ChooseLanguage(QString::fromUtf8(name), options, messages, programFolder(), hooks));
        EXPECT_EQ(
            events,
            QStringList{
                QStringLiteral("log Language %1 doesn't exist [!]").arg(QString::fromUtf8(name))});
        EXPECT_EQ(options.lng, QStringLiteral("English (default).lng"));
    }
}

} // namespace
} // namespace stowline::core
