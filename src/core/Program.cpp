/*
 * Brings the program up and takes it down around one shared state of flags, folders, options,
 * messages and event log, which the log also reads. start() runs its steps in a fixed order:
 * instance lock, data folder, run file, options, log, messages, temporary folder and archiver; a
 * false return leaves the exit code in exitCode_. requestClose() is the single way out:
 * endSequenceAllowed() may refuse it, and a first instance then emits savingState(), saves the
 * options and applies the start-up mode before finished(). sessionEnding() forces the close
 * without the exit question, and while an operation runs it asks for an abort and polls until the
 * program is idle.
 */
#include "core/Program.h"

#include "core/Clock.h"
#include "core/DataFolder.h"
#include "core/Language.h"
#include "core/OptionsFile.h"
#include "core/StartupMode.h"
#include "platform/InstanceLock.h"
#include "platform/PathText.h"
#include "platform/Prompts.h"
#include "platform/SystemPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace stowline::core {

namespace {
constexpr int kExitFailure = 1;
constexpr int kIdlePollMilliseconds = 200;

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}
} // namespace

// log_ is given references to folders_, flags_, options_ and messages_, which are declared before
// it and so already built; it sees their later values, not copies.
Program::Program(ProgramServices services, QStringList arguments, QSize screen, QObject* parent)
    : QObject(parent), services_(services), arguments_(std::move(arguments)), screen_(screen),
      log_(folders_, flags_, options_, messages_, services.clock, services.sound) {}

Program::~Program() = default;

bool Program::start() {
    if (!takeInstanceLock())
        return false;
    folders_.program = services_.paths.programFolder();
    if (!settleDataFolder())
        return false;
    // The data folder cannot be used if the run file cannot be written there, so the program ends
    // with an error naming both folders and the info file.
    if (!writeRunFile(folders_.data, services_.clock.now().date())) {
        services_.prompts.showError(dataFolderNotWritableMessage(
            folders_.data, folders_.program, DataFolderSetup(services_.paths).infoFilePath()));
        exitCode_ = kExitFailure;
        return false;
    }
    folders_.presets = folders_.data + QStringLiteral("/presets");
    loadOptions();
    flags_.CloseWithoutAsking = false;
    flags_.OperationInProgress = false;

    // Only the first instance shows and loads the log list; a second instance started with
    // arguments keeps the log hidden and loads no messages.
    log_.setShowsList(!flags_.SecondInstance);
    if (!flags_.SecondInstance)
        log_.LoadFromFile();
    if (!flags_.SecondInstance) {
        LoadMessages(messages_, folders_.program, options_.lng,
                     [this](const QString& message) { log_.WriteLog(message); });
        log_.WriteLog(messages_.text(u"swlloadingsettings") + QStringLiteral(" (v.") +
                      QLatin1String(kVersionText) + QStringLiteral(" [") +
                      QLatin1String(kBuildDateText) + QStringLiteral("])."));
    }
    // This runs after the options are loaded, because it corrects pte, and before the mkpath
    // below, which creates the folder pte then names, possibly the default.
    checkTemporaryFolder();
    locateArchiver();
    QDir().mkpath(options_.pte);
    QDir().mkpath(folders_.presets);
    return true;
}

bool Program::takeInstanceLock() {
    flags_.SecondInstance = !services_.instanceLock.tryAcquire();
    // A second start with arguments goes on; without them it asks the first instance to show
    // itself, and if that succeeds it ends with exit code 0 and no message.
    if (flags_.SecondInstance && arguments_.isEmpty()) {
        if (showFirstInstance_ && showFirstInstance_())
            return false;
        services_.prompts.showMessage(QLatin1Char('\n') + messages_.text(u"swlisactive"));
        exitCode_ = kExitFailure;
        return false;
    }
    return true;
}

bool Program::settleDataFolder() {
    const DataFolderSetup setup(services_.paths);
    folders_.data = setup.recordedDataFolder();
    if (folders_.data.isEmpty()) {
        folders_.data = services_.dataFolderChooser.chooseDataFolder(setup);
        if (folders_.data.isEmpty()) {
            services_.prompts.showError(dataPathInvalidMessage(folders_.data));
            exitCode_ = kExitFailure;
            return false;
        }
        // Only a newly chosen folder is migrated; a recorded folder is taken as it stands.
        setup.migrateOldLayout(folders_.data);
    }
    return true;
}

void Program::loadOptions() {
    LoadOptions(options_, {folders_.program, folders_.data, screen_}, messages_,
                [this](const QString& message) { log_.WriteLog(message); });
}

void Program::checkTemporaryFolder() {
    // A path such as "/tmp/x/" becomes "/tmp/x" before it is made and stored.
    options_.pte = platform::withoutTrailingSeparator(options_.pte);
    if (!options_.pte.isEmpty() && QDir().mkpath(options_.pte))
        return;
    // No folder chosen yet (a first start) is no fault: the default is simply taken. A
    // chosen folder that cannot be made is one, and the line names it.
    const QString chosen = options_.pte;
    options_.pte = services_.paths.temporaryFolder();
    if (chosen.isEmpty()) {
        log_.WriteLog(messages_.text(u"tempfoldertodefault") + QStringLiteral(" - ") +
                      quoted(options_.pte) + QLatin1Char('.'));
        return;
    }
    log_.WriteError(messages_.text(u"invalidfolder") + QStringLiteral(" - ") +
                    quoted(options_.pte) + QStringLiteral(" (") + quoted(chosen) +
                    QStringLiteral(")."));
}

void Program::locateArchiver() {
    if (!options_.pwi.isEmpty() && QFileInfo(options_.pwi).isFile())
        return;
    QString found;
    for (const QString& candidate : services_.paths.archiverCandidates()) {
        if (QFileInfo(candidate).isFile()) {
            found = candidate;
            break;
        }
    }
    // A cancelled prompt clears whatever it may have left in found, so only a confirmed file is
    // stored in pwi.
    if (found.isEmpty() && !services_.prompts.askOpenFile(messages_.text(u"locatearchiver"), found))
        found.clear();
    if (found.isEmpty()) {
        log_.WriteError(messages_.text(u"nowinrarexe"));
        return;
    }
    options_.pwi = found;
    log_.WriteLog(messages_.text(u"winrarpathsetto") + quoted(found) + QLatin1Char('.'));
}

void Program::mainWindowActivated() {
    if (activated_)
        return;
    activated_ = true;
    log_.TruncateLog();
    if (!flags_.SecondInstance)
        log_.WriteLog(messages_.text(u"swlisreadynow"));
}

bool Program::endSequenceAllowed() {
    if (flags_.OperationInProgress)
        return false;
    // The session is ending whatever the program answers; asking for a password then
    // would only lose the settings that the end sequence saves.
    if (!flags_.SecondInstance && options_.spe && !sessionIsEnding_) {
        QString password;
        // A cancelled prompt refuses the close, the same as a wrong password.
        if (!services_.prompts.askText(messages_.text(u"enteradminpassword"), QString(), password,
                                       true))
            return false;
        if (password != options_.sgp) {
            services_.prompts.showError(QLatin1Char('\n') + messages_.text(u"incorrectpassword"));
            return false;
        }
    }
    // dec set, or a close forced by sessionEnding(), skips the question.
    if (!flags_.SecondInstance && !flags_.CloseWithoutAsking && !options_.dec) {
        switch (services_.exitConfirmation.confirmExit(messages_)) {
        case ExitChoice::Close:
            break;
        case ExitChoice::Cancel:
            return false;
        case ExitChoice::HideToTray:
            // Hiding to the tray keeps the program running, so the close is refused.
            emit hideToTrayRequested();
            return false;
        }
    }
    return true;
}

bool Program::requestClose() {
    // A second call after the close does nothing and reports success, so the timer and the session
    // handler may both call it.
    if (closed_)
        return true;
    if (!endSequenceAllowed())
        return false;
    closed_ = true;
    if (closeWhenIdleTimer_)
        closeWhenIdleTimer_->stop();
    if (!flags_.SecondInstance) {
        // Listeners save their state before the options are written.
        emit savingState();
        SaveOptions(options_, folders_.data);
        QStringList errors;
        ApplyStartupMode(options_.sta, services_.startupRegistration, &errors);
        for (const QString& error : errors)
            log_.WriteError(error);
        log_.WriteLog(messages_.text(u"swlhaltsword"));
        log_.WriteLog(QString());
    }
    emit finished(exitCode_);
    return true;
}

void Program::sessionEnding() {
    if (closed_)
        return;
    if (!sessionIsEnding_) {
        sessionIsEnding_ = true;
        log_.WriteLog(QStringLiteral("Windows is shutting down."));
    }
    // Skips the exit question, so requestClose() cannot be held up waiting for an answer.
    flags_.CloseWithoutAsking = true;
    if (flags_.OperationInProgress) {
        // Let the running operation end cleanly first, then close.
        flags_.AbortRequested = true;
        closeWhenIdle();
        return;
    }
    requestClose();
}

// The timer is created once, with this object as its parent; later calls only restart it. It fires
// every 200 ms until requestClose() succeeds and stops it.
void Program::closeWhenIdle() {
    if (!closeWhenIdleTimer_) {
        closeWhenIdleTimer_ = new QTimer(this);
        closeWhenIdleTimer_->setInterval(kIdlePollMilliseconds);
        connect(closeWhenIdleTimer_, &QTimer::timeout, this, [this] {
            if (!flags_.OperationInProgress)
                requestClose();
        });
    }
    closeWhenIdleTimer_->start();
}

} // namespace stowline::core
