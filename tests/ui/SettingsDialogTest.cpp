/*
 * Tests SettingsDialog through a fixture that wires real core objects (options, message table,
 * event log, skin applier) and recording fakes into SettingsServices, using temporary program and
 * data folders. Each test opens a dialog with open(), finds its widgets by object name through
 * child<>(), edits them, and then accepts, rejects or clicks a button. It then checks the shared
 * options, the save and apply counters, the recorded prompts and the files written to the data
 * folder. The fixture writes a German language file so that switching languages can be observed.
 * The last two tests call the SettingsRules functions directly, without a dialog.
 */
#include "ui/settings/SettingsDialog.h"

#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/Language.h"
#include "core/OptionFields.h"
#include "core/OptionsFile.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "core/skins/Skin.h"
#include "platform/fakes/RecordingPrompts.h"
#include "platform/fakes/RecordingSoundPlayer.h"
#include "platform/fakes/RecordingStartupRegistration.h"
#include "ui/FormCaptions.h"
#include "ui/settings/SettingsBinding.h"
#include "ui/settings/SettingsCommands.h"
#include "ui/settings/SettingsRules.h"
#include "ui/skins/SkinApplier.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <functional>
#include <variant>

namespace stowline::ui {
namespace {

// Fails every service registration, as on a machine without a user service manager.
class NoServiceManager final : public platform::StartupRegistration {
public:
    bool enableLoginStart(const QStringList&, QString*) override { return true; }
    bool disableLoginStart(QString*) override { return true; }
    // Only the two service calls fail; the log-in entry calls succeed, so any failure seen in the
    // service-mode test comes from the service step alone.
    bool enableService(QString*) override { return false; }
    bool disableService(QString*) override { return false; }
};

class FakeDialup final : public DialupControl {
public:
    // Copies the configured reason out and lists the two connections "Home" and "Office" only
    // while that reason is empty; otherwise it returns no entries, which the dialog treats as an
    // unreachable connection manager.
    QStringList entries(QString& reason) override {
        reason = unavailable;
        return unavailable.isEmpty() ? QStringList{"Home", "Office"} : QStringList{};
    }
    // Empty means the connection manager is reachable; a test sets a text here before open() to
    // make it unreachable.
    QString unavailable;
    void dial() override {}
    void hangUp() override {}
    // Entry editing always reports failure, and dial and hang-up do nothing; the tests here only
    // read the list.
    bool newEntry() override { return false; }
    bool editEntry(const QString&) override { return false; }
    bool deleteEntry(const QString&) override { return false; }
};

// Notes the dialog's state while the archiver runs.
class RecordingCleaning final : public BinArchiveCleaning {
public:
    // Records each call as "recycle N" or "keeper N", so a click on either button can be checked
    // with its day count. It then runs the optional hook while the dialog waits, and returns the
    // configured failure text. The test expects the done message when that text is left unset, and
    // an error prompt carrying it otherwise.
    QString cleanOlderThan(bool recycle, int days) override {
        calls << QStringLiteral("%1 %2").arg(recycle ? "recycle" : "keeper").arg(days);
        if (whileRunning)
            whileRunning();
        return failure;
    }
    QStringList calls;
    QString failure;
    // Called in the middle of a cleaning run, so a test can inspect the dialog or try to close it
    // while it is locked.
    std::function<void()> whileRunning;
};

class SettingsDialogTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so the log is built from members declared
    // above it, and the skin applier is built from the program folder's path.
    SettingsDialogTest()
        : log(folders, flags, options, messages, clock, sound), skins(programDir.path()) {
        folders.program = programDir.path();
        folders.data = dataDir.path();
        // Resets every option to its default for these two folders and a 1024×768 size;
        // ChecksAndCorrectionsOnOk repeats this call for each of its cases.
        core::SetOptionDefaults(options, {folders.program, folders.data, QSize(1024, 768)});
        // Form keys are the form name followed by the widget's object name. Form1status dresses
        // the "status" label of a window changed as "Form1", and Form4ok and Form4dit dress the
        // dialog's "ok" button and "dit" check box. doneword is a message text.
        writeFile(folders.inProgram(QStringLiteral("Deutsch.lng")),
                  "[STRINGS]\r\ndoneword=Fertig.\r\n[FORMS]\r\nForm1status=Bereit\r\n"
                  "Form4ok=Jawohl\r\n"
                  "Form4dit=Die Werkzeugleiste des Hauptfensters ausblenden\r\n");
    }

    // ASSERT_TRUE inside a void helper returns only from this helper on failure, not from the
    // calling test.
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Built anew for each dialog and reads *startup and cleaning at that moment. A test that
    // repoints either one before open() therefore gives only later dialogs the new object.
    SettingsServices services() {
        SettingsServices s{options,
                           messages,
                           log,
                           prompts,
                           sound,
                           *startup,
                           skins,
                           folders.program,
                           folders.data,
                           [this](const QString& topic) { helpTopics << topic; },
                           [this](const core::topt& saved, QString& error) {
                               // The save is counted and then really written to the data folder,
                               // so tests can compare the options file and the skin file on disk.
                               ++saves;
                               return core::SaveOptions(saved, folders.data, {}, &error);
                           },
                           [this](const QString& language) { captionLanguages << language; },
                           [this] { ++applied; },
                           nullptr,
                           &dialup,
                           cleaning,
                           {}};
        return s;
    }

    // Each call makes a separate dialog over the same shared options, so edits accepted in one
    // dialog are what the next one opens with.
    std::unique_ptr<SettingsDialog> open(SettingsTab tab = SettingsTab::General) {
        return std::make_unique<SettingsDialog>(services(), tab);
    }

    // A missing widget records a failure that names it, but the null pointer is still returned to
    // the caller.
    template <typename Widget> static Widget* child(QWidget& dialog, const char* name) {
        auto* widget = dialog.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTemporaryDir programDir;
    QTemporaryDir dataDir;
    core::Folders folders;
    core::ProgramFlags flags;
    core::topt options;
    core::MessageTable messages;
    // A fixed time, so anything the log stamps does not depend on when the test runs.
    core::ManualClock clock{QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))};
    platform::RecordingSoundPlayer sound;
    core::EventLog log;
    platform::RecordingPrompts prompts;
    platform::RecordingStartupRegistration recordingStartup;
    // Points at the recording fake by default; the service-mode test repoints it to
    // NoServiceManager before opening a second dialog.
    platform::StartupRegistration* startup = &recordingStartup;
    SkinApplier skins;
    FakeDialup dialup;
    // Left null, no archiver is offered, and the dialog answers the clean buttons with the
    // notavailableyet message.
    BinArchiveCleaning* cleaning = nullptr;
    QStringList helpTopics;
    QStringList captionLanguages;
    // Count calls of the save and apply callbacks; the ok tests expect exactly one of each.
    int saves = 0;
    int applied = 0;
};

// A value unlike the default for every option the dialog edits.
void setNonDefaultValues(core::topt& options) {
    // Pre-incremented, so the first int field gets 42, the next 43, and so on; no two int options
    // share a value.
    int number = 41;
    for (const char* key : settingsOptionKeys()) {
        // The key lists are taken from the dialog's own settingsOptionKeys(), so any option the
        // dialog edits is covered here without naming it.
        const core::OptionField* field = core::findOptionField(QString::fromLatin1(key));
        std::visit(
            [&](auto member) {
                using Value = std::remove_cvref_t<decltype(options.*member)>;
                // The branch is chosen at compile time from the member's type: a bool is flipped,
                // an int takes the next number, and any other type is given the text "<key>
                // value".
                if constexpr (std::is_same_v<Value, bool>)
                    options.*member = !(options.*member);
                else if constexpr (std::is_same_v<Value, int>)
                    options.*member = ++number;
                else
                    options.*member = QStringLiteral("%1 value").arg(QLatin1String(key));
            },
            field->member);
    }
    // Lists of choices take their own ranges; the service mode has a test of its own.
    options.sta = 2;
    // Choice lists hold only a few entries, so the running numbers are replaced with indexes
    // inside their ranges.
    options.sss = 2;
    options.obc = 5;
    options.obt = 1;
    options.nfy = 2;
    // Must name a file in the program folder, which the fixture creates, and must be a connection
    // FakeDialup lists.
    options.lng = QStringLiteral("Deutsch.lng");
    options.dac = QStringLiteral("Office");
    options.pte = QStringLiteral("/var/tmp/swl");
    options.lsz = -7; // a stored number out of the field's usual range comes back as well
}

TEST_F(SettingsDialogTest, EveryOptionAndSkinFieldComesBackUnchangedThroughOk) {
    setNonDefaultValues(options);
    ASSERT_TRUE(core::SaveOptions(options, folders.data));
    // Taken after saving, so the comparison below checks that OK writes back exactly the same
    // lines.
    const QByteArray before = core::readTextLines(core::optionsFilePath(folders.data))
                                  .value()
                                  .join(QLatin1Char('\n'))
                                  .toUtf8();
    core::tskin skin;
    int number = 0;
    // Text fields get "<key> N" and style fields get N modulo 3, from one running counter; the
    // fourth field, for example, gets style 1 when it is a style field.
    for (const core::SkinField& field : core::skinFields()) {
        if (field.text)
            skin.*field.text = QStringLiteral("%1 %2").arg(QLatin1String(field.key)).arg(++number);
        else
            skin.*field.style = ++number % 3;
    }
    // Installs the skin with the saved skins-on flag, so the dialog's appearance controls open
    // showing these values.
    skins.setSkin(skin, options.ske);

    auto dialog = open();
    // Accepting without touching any control must store every option and skin field unchanged.
    dialog->accept();

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(core::readTextLines(core::optionsFilePath(folders.data))
                  .value()
                  .join(QLatin1Char('\n'))
                  .toUtf8(),
              before);
    EXPECT_EQ(skins.skin(), skin);
    // The skin is saved to the data folder on OK as well as installed in the applier.
    EXPECT_EQ(core::LoadSkin(core::currentSkinPath(folders.data)), skin);
    // The language did not change: nothing reloaded.
    EXPECT_TRUE(captionLanguages.isEmpty());
}

// Without a connection manager the dial-up tab is disabled and says why, and the
// chosen connection it cannot list is saved unchanged.
TEST_F(SettingsDialogTest, WithoutAConnectionManagerTheDialupTabSaysWhyAndKeepsTheChoice) {
    options.dac = QStringLiteral("Office");
    // Any non-empty reason makes the fake list nothing; the dialog is expected to show this text
    // word for word.
    dialup.unavailable = QStringLiteral("DIALUP - The connection manager cannot be reached: x");
    auto dialog = open(SettingsTab::Dialup);
    auto* reason = child<QLabel>(*dialog, "unavailablereason");
    EXPECT_FALSE(reason->isHidden());
    EXPECT_EQ(reason->text(), dialup.unavailable);
    // Every dial-up control is disabled while no connections can be listed.
    for (const char* name : {"des", "dac", "newentry", "dial", "hangup", "dwc"})
        EXPECT_FALSE(child<QWidget>(*dialog, name)->isEnabled()) << name;
    dialog->accept();
    // The stored connection name survives even though the dialog had no list to pick it from.
    EXPECT_EQ(options.dac, QStringLiteral("Office"));
    EXPECT_EQ(saves, 1);

    // With the reason cleared the fake lists its entries again, so a fresh dialog hides the reason
    // label and enables the list.
    dialup.unavailable.clear();
    auto reachable = open(SettingsTab::Dialup);
    EXPECT_TRUE(child<QLabel>(*reachable, "unavailablereason")->isHidden());
    EXPECT_TRUE(child<QWidget>(*reachable, "dac")->isEnabled());
}

TEST_F(SettingsDialogTest, CancelDiscardsEveryEdit) {
    const core::topt atStart = options;
    auto dialog = open();
    child<QLineEdit>(*dialog, "pte")->setText(QStringLiteral("/elsewhere"));
    child<QCheckBox>(*dialog, "dit")->toggle();
    // A skin colour is edited as well, to show that Cancel discards skin edits too.
    child<QLineEdit>(*dialog, "MW_TableColor")->setText(QStringLiteral("ff0000"));
    child<QPushButton>(*dialog, "cancel")->click();

    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(options.pte, atStart.pte);
    EXPECT_EQ(options.dit, atStart.dit);
    // No skin was ever installed by the fixture, so the applier still holds a default skin.
    EXPECT_EQ(skins.skin(), core::tskin());
    EXPECT_EQ(saves, 0);
    // Cancel writes no skin file.
    EXPECT_FALSE(QFile::exists(core::currentSkinPath(folders.data)));
}

TEST_F(SettingsDialogTest, ChecksAndCorrectionsOnOk) {
    // Each case names itself, edits widgets, says whether OK closes the dialog, checks the stored
    // options with a predicate, and names the expected error message key. An empty key means no
    // error prompt is expected.
    const struct {
        const char* name;
        std::function<void(QWidget&)> edit;
        bool accepted;
        std::function<bool(const core::topt&)> stored;
        const char* error;
    } cases[] = {
        {"reports without recipient",
         [](QWidget& d) {
             child<QCheckBox>(d, "ser")->setChecked(true);
             child<QLineEdit>(d, "ssr")->setText(QStringLiteral("mail:25"));
             child<QLineEdit>(d, "sfm")->setText(QStringLiteral("a@b"));
             child<QLineEdit>(d, "sto")->clear();
         },
         false, [](const core::topt& o) { return !o.ser; }, "specsmtpdata"},
        {"reports without server",
         [](QWidget& d) {
             child<QCheckBox>(d, "ser")->setChecked(true);
             child<QLineEdit>(d, "sfm")->setText(QStringLiteral("a@b"));
             child<QLineEdit>(d, "sto")->setText(QStringLiteral("c@d"));
         },
         false, [](const core::topt& o) { return !o.ser; }, "specsmtpdata"},
        {"complete reports",
         [](QWidget& d) {
             child<QCheckBox>(d, "ser")->setChecked(true);
             child<QLineEdit>(d, "ssr")->setText(QStringLiteral("mail:25"));
             child<QLineEdit>(d, "sfm")->setText(QStringLiteral("a@b"));
             child<QLineEdit>(d, "sto")->setText(QStringLiteral("c@d"));
         },
         true, [](const core::topt& o) { return o.ser && o.sto == QLatin1String("c@d"); }, ""},
        {"remote control without password",
         [](QWidget& d) {
             child<QCheckBox>(d, "rae")->setChecked(true);
             child<QLineEdit>(d, "rlo")->setText(QStringLiteral("admin"));
             child<QLineEdit>(d, "rpa")->clear();
         },
         false, [](const core::topt& o) { return !o.rae; }, "specremotelogin"},
        {"remote control without login",
         [](QWidget& d) {
             child<QCheckBox>(d, "rae")->setChecked(true);
             child<QLineEdit>(d, "rlo")->clear();
             child<QLineEdit>(d, "rpa")->setText(QStringLiteral("s3cret"));
         },
         false, [](const core::topt& o) { return !o.rae; }, "specremotelogin"},
        {"remote control with login and password",
         [](QWidget& d) {
             child<QCheckBox>(d, "rae")->setChecked(true);
             child<QLineEdit>(d, "rlo")->setText(QStringLiteral("admin"));
             child<QLineEdit>(d, "rpa")->setText(QStringLiteral("s3cret"));
         },
         true, [](const core::topt& o) { return o.rae && o.rpa == QLatin1String("s3cret"); }, ""},
        {"low list height", [](QWidget& d) { child<QSpinBox>(d, "plh")->setValue(20); }, true,
         [](const core::topt& o) { return o.plh == 40; }, ""},
        {"high list height", [](QWidget& d) { child<QSpinBox>(d, "plh")->setValue(5000); }, true,
         [](const core::topt& o) { return o.plh == 1200; }, ""},
        {"temporary folder with separator",
         [](QWidget& d) { child<QLineEdit>(d, "pte")->setText(QStringLiteral("/tmp/swl/")); }, true,
         [](const core::topt& o) { return o.pte == QLatin1String("/tmp/swl"); }, ""},
        {"root as temporary folder",
         [](QWidget& d) { child<QLineEdit>(d, "pte")->setText(QStringLiteral("/")); }, true,
         [](const core::topt& o) { return o.pte == QLatin1String("/"); }, ""},
    };
    // Options, error prompts and the save count are reset for each case, because an accepted
    // dialog writes into the shared options.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::SetOptionDefaults(options, {folders.program, folders.data, QSize(1024, 768)});
        prompts.errors.clear();
        saves = 0;
        auto dialog = open();
        // Shown first, so isVisible() tells whether OK closed the dialog; a refused OK leaves it
        // open.
        dialog->show();
        c.edit(*dialog);
        dialog->accept();
        EXPECT_EQ(dialog->isVisible(), !c.accepted);
        EXPECT_EQ(saves, c.accepted ? 1 : 0);
        EXPECT_TRUE(c.stored(options));
        if (*c.error)
            EXPECT_EQ(prompts.errors,
                      QStringList{QLatin1Char('\n') + messages.text(QString::fromLatin1(c.error))});
        else
            EXPECT_TRUE(prompts.errors.isEmpty());
    }
}

TEST_F(SettingsDialogTest, EditsSurviveWhileTheDialogIsActivatedAgain) {
    auto dialog = open();
    dialog->show();
    child<QLineEdit>(*dialog, "rlo")->setText(QStringLiteral("typed"));
    // A message box of the dialog closes and the dialog is activated again.
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers at once, so any reloading the dialog does on activation has run before
    // accept().
    QCoreApplication::sendEvent(dialog.get(), &activate);
    dialog->accept();
    EXPECT_EQ(options.rlo, QStringLiteral("typed"));
}

TEST_F(SettingsDialogTest, ChosenLanguageReloadsMessagesAndOpenWindowCaptions) {
    // An open window that follows the language, like the main window.
    QWidget mainWindow;
    auto* status = new QLabel(QStringLiteral("Ready"), &mainWindow);
    status->setObjectName(QStringLiteral("status"));
    auto dialog = std::make_unique<SettingsDialog>(
        [&] {
            SettingsServices s = services();
            // Replaces the recording callback so the main window's captions are really changed
            // through ChangeLang, with "Form1" as the form name.
            s.changeWindowCaptions = [&](const QString& language) {
                ChangeLang(mainWindow, QStringLiteral("Form1"), folders.program, language);
            };
            return s;
        }(),
        SettingsTab::General);
    child<QComboBox>(*dialog, "lng")->setCurrentText(QStringLiteral("Deutsch.lng"));
    dialog->accept();

    EXPECT_EQ(options.lng, QStringLiteral("Deutsch.lng"));
    // "Bereit" comes from the Form1status key of the German file, applied to the label named
    // "status".
    EXPECT_EQ(status->text(), QStringLiteral("Bereit"));
    // The message table itself is reloaded from the chosen file.
    EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("Fertig."));
    EXPECT_TRUE(prompts.messages.isEmpty());

    // The dialog opens in the chosen language; going back to English asks for a restart
    // and reloads nothing.
    auto again = open();
    // The stored language is now German, so a new dialog takes its OK caption from Form4ok.
    EXPECT_EQ(child<QPushButton>(*again, "ok")->text(), QStringLiteral("Jawohl"));
    // A translated check box caption longer than the English one is not cut.
    auto* longCaption = child<QCheckBox>(*again, "dit");
    EXPECT_EQ(longCaption->text(),
              QStringLiteral("Die Werkzeugleiste des Hauptfensters ausblenden"));
    // The check box's minimum width is set from the translated text, so the longer German caption
    // fits.
    EXPECT_GT(longCaption->minimumWidth(),
              longCaption->fontMetrics().horizontalAdvance(longCaption->text()));
    child<QComboBox>(*again, "lng")->setCurrentText(QString::fromLatin1(core::kBuiltInLanguage));
    again->accept();
    // Returning to the built-in language only asks for a restart; the German messages stay loaded
    // until then.
    EXPECT_EQ(prompts.messages, QStringList{QLatin1Char('\n') + messages.text(u"needtorestart")});
    EXPECT_EQ(messages.text(u"doneword"), QStringLiteral("Fertig."));
}

TEST_F(SettingsDialogTest, ServiceModeFollowsTheRealRegistration) {
    auto dialog = open();
    auto* mode = child<QComboBox>(*dialog, "sta");
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to act as the user.
    mode->setCurrentIndex(3);
    emit mode->activated(3);
    // Index 3 registers the service; index 1 then removes it again.
    EXPECT_EQ(recordingStartup.calls, QStringList{QStringLiteral("service")});
    mode->setCurrentIndex(1);
    emit mode->activated(1);
    EXPECT_EQ(recordingStartup.calls,
              (QStringList{QStringLiteral("service"), QStringLiteral("no-service")}));
    EXPECT_TRUE(prompts.errors.isEmpty());
    // The log-in entry of the new mode is written on OK, not only at the program's end.
    recordingStartup.calls.clear();
    dialog->accept();
    EXPECT_EQ(options.sta, 1);
    // On OK the service entry is written first and then the log-in entry for the chosen mode.
    EXPECT_EQ(recordingStartup.calls,
              (QStringList{QStringLiteral("no-service"), QStringLiteral("login /hide /exit")}));

    NoServiceManager none;
    // Must be set before open(), since services() dereferences startup when the dialog is made.
    startup = &none;
    auto failing = open();
    auto* failingMode = child<QComboBox>(*failing, "sta");
    failingMode->setCurrentIndex(3);
    emit failingMode->activated(3);
    // When the service cannot be registered, the choice falls back to index 0.
    EXPECT_EQ(failingMode->currentIndex(), 0);
    EXPECT_EQ(prompts.errors,
              QStringList{QLatin1Char('\n') + messages.text(u"serviceregisterfailed")});
    failing->accept();
    EXPECT_EQ(options.sta, 0);
    // The failure is also written to the event log as its last line.
    EXPECT_TRUE(log.model().lines().last().endsWith(
        core::errorMessage(messages.text(u"serviceregisterfailed"))));
}

TEST_F(SettingsDialogTest, CleaningTheBinArchives) {
    auto unavailable = open(SettingsTab::SwlBin);
    // cleaning is still null here, so the button only tells the user it is not available.
    child<QPushButton>(*unavailable, "cleankeeper")->click();
    EXPECT_EQ(prompts.messages, QStringList{QLatin1Char('\n') + messages.text(u"notavailableyet")});

    RecordingCleaning recording;
    cleaning = &recording;
    auto dialog = open(SettingsTab::SwlBin);
    dialog->show();
    auto* days = child<QSpinBox>(*dialog, "obi");
    // Zero days is refused with an error before the archiver is called.
    days->setValue(0);
    child<QPushButton>(*dialog, "cleankeeper")->click();
    EXPECT_TRUE(recording.calls.isEmpty());
    EXPECT_EQ(prompts.errors.last(), QLatin1Char('\n') + messages.text(u"cleandaysinvalid"));

    // While the archiver runs the dialog is locked and cannot be closed.
    bool lockedWhileRunning = false;
    // Checks that the tabs and OK are disabled during the run, then tries to reject and close the
    // dialog; both must have no effect while it runs.
    recording.whileRunning = [&] {
        lockedWhileRunning = !child<QTabWidget>(*dialog, "tabs")->isEnabled() &&
                             !child<QPushButton>(*dialog, "ok")->isEnabled();
        dialog->reject();
        dialog->close();
    };
    days->setValue(30);
    child<QPushButton>(*dialog, "cleanrecycle")->click();
    EXPECT_EQ(recording.calls, QStringList{QStringLiteral("recycle 30")});
    EXPECT_TRUE(lockedWhileRunning);
    // The dialog is still open after the run and its controls are enabled again.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(child<QPushButton>(*dialog, "ok")->isEnabled());
    EXPECT_EQ(prompts.messages.last(), QLatin1Char('\n') + messages.text(u"doneword"));

    // A returned failure text is shown as an error prompt, with the leading newline.
    recording.failure = QStringLiteral("The archive is damaged.");
    child<QPushButton>(*dialog, "cleankeeper")->click();
    EXPECT_EQ(prompts.errors.last(), QStringLiteral("\nThe archive is damaged."));
}

// Apply acts at once, before OK: skins on, the skin from the controls, the dialog's own
// fields dressed by it. Cancel does not undo it.
TEST_F(SettingsDialogTest, ApplyDressesTheWindowsAtOnce) {
    options.ske = false;
    skins.setSkin({}, false);
    auto dialog = open(SettingsTab::Appearance);
    auto* field = child<QLineEdit>(*dialog, "rlo");
    // Taken before Apply, so the check at the end proves the field really changed colour.
    const QColor normalBase = field->palette().color(QPalette::Base);
    child<QCheckBox>(*dialog, "ske")->setChecked(true);
    child<QLineEdit>(*dialog, "LW_FileListBackground")->setText(QStringLiteral("00ff00"));
    // Apply turns skins on, installs the skin built from the controls and dresses the dialog's own
    // fields, before any OK.
    child<QPushButton>(*dialog, "applychanges")->click();
    EXPECT_TRUE(options.ske);
    EXPECT_TRUE(skins.enabled());
    EXPECT_EQ(skins.skin().LW_FileListBackground, QStringLiteral("00ff00"));
    // The colour text "00ff00" reaches the field's Base role as Qt::green.
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(Qt::green));
    EXPECT_EQ(applied, 1);

    // Reject keeps what Apply did, but still writes no skin file.
    dialog->reject();
    EXPECT_TRUE(options.ske);
    EXPECT_FALSE(QFile::exists(core::currentSkinPath(folders.data)));
    EXPECT_NE(normalBase, QColor(Qt::green));
}

TEST_F(SettingsDialogTest, AdminPasswordIsTypedTwice) {
    auto dialog = open(SettingsTab::Security);
    auto* password = child<QLineEdit>(*dialog, "sgp");
    // The two answers are read in turn by the two password prompts; here they differ in the last
    // letter.
    prompts.textAnswers = {QStringLiteral("secret"), QStringLiteral("secreT")};
    child<QPushButton>(*dialog, "setpassword")->click();
    // A mismatch leaves the password field empty and reports passesdontmatch.
    EXPECT_EQ(password->text(), QString());
    EXPECT_EQ(prompts.errors, QStringList{QLatin1Char('\n') + messages.text(u"passesdontmatch")});

    prompts.textAnswers = {QStringLiteral("secret"), QStringLiteral("secret")};
    child<QPushButton>(*dialog, "setpassword")->click();
    // Matching answers fill the field, and OK stores the password.
    dialog->accept();
    EXPECT_EQ(options.sgp, QStringLiteral("secret"));
}

TEST_F(SettingsDialogTest, HelpShowsTheTopicOfTheVisibleTab) {
    auto dialog = open(SettingsTab::Appearance);
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    // The cast relies on tab indexes following SettingsTab's order.
    child<QTabWidget>(*dialog, "tabs")->setCurrentIndex(static_cast<int>(SettingsTab::Dialup));
    child<QPushButton>(*dialog, "help")->click();
    // F1 and the help button both ask for the topic of the tab in view at the time.
    EXPECT_EQ(helpTopics, (QStringList{QStringLiteral("settings_-_appearance_tab.htm"),
                                       QStringLiteral("settings_-_dialup_tab.htm")}));
}

TEST(SettingsRules, StoredValues) {
    const struct {
        const char* typed;
        const char* stored;
    } folders[] = {
        {"/tmp/", "/tmp"}, {"/tmp//", "/tmp"}, {"/", "/"}, {"C:\\temp\\", "C:\\temp"}, {"", ""}};
    for (const auto& c : folders)
        EXPECT_EQ(storedTemporaryFolder(QString::fromLatin1(c.typed)),
                  QString::fromLatin1(c.stored))
            << c.typed;
    // The height is clamped to the range 40 to 1200, and values inside it pass through unchanged.
    EXPECT_EQ(storedPresetListHeight(39), 40);
    EXPECT_EQ(storedPresetListHeight(40), 40);
    EXPECT_EQ(storedPresetListHeight(1201), 1200);
    EXPECT_EQ(storedPresetListHeight(300), 300);
}

TEST(SettingsRules, BinWindowNeedsItsVerb) {
    const struct {
        int obt;
        bool obk;
        bool obr;
        BinWindow window;
    } cases[] = {{0, true, true, BinWindow::Off},  {1, true, false, BinWindow::Keeper},
                 {1, false, true, BinWindow::Off}, {2, false, true, BinWindow::Recycle},
                 {2, true, false, BinWindow::Off}, {3, true, true, BinWindow::Off}};
    for (const auto& c : cases) {
        core::topt options;
        options.obt = c.obt;
        options.obk = c.obk;
        options.obr = c.obr;
        EXPECT_EQ(binWindowFor(options), c.window) << c.obt << c.obk << c.obr;
    }
}

} // namespace
} // namespace stowline::ui
