#pragma once

#include "backup/DeliveryHistory.h"
#include "backup/RunResults.h"

#include <QList>
#include <QString>

#include <functional>

namespace stowline::core {
class EventLog;
class MessageTable;
struct ProgramFlags;
} // namespace stowline::core

namespace stowline::platform {
class ProcessLauncher;
}

namespace stowline::backup {

class PresetStore;
struct tarcopt;

// What a restore drill found of one delivery.
enum class DrillVerdict { Verified, Damaged, Missing, Unreadable };

// The newest delivery of one kind: the records of its files (one per volume), newest
// first as the history lists them.
struct DrillTarget {
    QChar kind;
    QList<DeliveryRecord> files;
    bool operator==(const DrillTarget&) const = default;
};

// The name a set of volumes is known by: "x.zip" for "x.zip.001", "x.rar" for
// "x.part01.rar"; any other name is its own set.
QString archiveSetName(const QString& fileName);

// The newest delivery of each kind a drill can read back (disc, FTP, copy folder; not
// e-mail), in that order, from history records listed newest first. A delivery in
// volumes is every volume of the newest run: the records of its kind that follow the
// newest one without a gap, lie in the same place and belong to the same set, up to the
// first name seen twice (an older run of the same name).
QList<DrillTarget> drillTargets(const QList<DeliveryRecord>& records);

// The file the archiver tests for a delivery whose files lie in `folder`: the set name
// for ZIP volumes (the archiver finds the volumes itself), else the first volume.
QString drillTestPath(const QString& folder, const DrillTarget& target);

// How the archiver's test exit code is judged: 0 verified; a code that says the test
// could not run (wrong command line, no memory, archive locked, stopped) unreadable;
// any other damaged (bad data, bad structure, a password that does not open it).
DrillVerdict verdictOfTestExitCode(int exitCode);

// Whether a drill's result replaces the preset's stored one: a failed drill always
// does; a good one only where the stored result needs no attention, so that a drill
// never hides a failed run (nor a failed drill: the next good run clears that).
bool drillReplacesResult(RunResult drill, RunResult stored);

// Fetches a delivered file from where it went into a local file; the program wires one
// for the kinds it reaches (FTP, disc). Synchronous: it processes events while it waits.
class DeliveryFetcher {
public:
    virtual ~DeliveryFetcher() = default;

    struct Result {
        // Verified: the whole file arrived, and is to be tested; any other verdict is
        // final.
        DrillVerdict verdict = DrillVerdict::Unreadable;
        QString reason;
    };
    virtual Result fetch(const tarcopt& preset, const DeliveryRecord& record,
                         const QString& localPath) = 0;
};

struct DrillServices {
    core::ProgramFlags& flags;
    const core::MessageTable& messages;
    core::EventLog& log;
    const PresetStore& store;
    platform::ProcessLauncher& launcher;
    DeliveryFetcher& fetcher;
    // The bundled archiver, whose test reads every entry and checks its CRC.
    std::function<QString()> archiver;
    // A folder of the drill's own where fetched files are kept while they are tested;
    // emptied before and removed after each drill.
    std::function<QString()> workFolder;
};

// The restore drill of a preset: the newest delivery of each kind that can be read back
// is fetched (a copy is read where it lies) and tested as a whole, and one line per
// delivery says verified, damaged, missing or unreadable. A damaged or missing archive
// is an error line, an unreadable one a warning.
class RestoreDrill {
public:
    explicit RestoreDrill(DrillServices services) : s_(std::move(services)) {}

    // Callers check OperationInProgress first; the drill holds it while it works. The
    // outcome is Failed when an archive is damaged or missing, SucceededWithWarnings when
    // one could not be read, Succeeded when every one was verified, and None when the
    // preset has no delivery to verify or could not be loaded.
    RunOutcome verify(const QString& presetName, const QDateTime& now);

private:
    DrillVerdict verifyTarget(const tarcopt& preset, const DrillTarget& target, int number,
                              QString& reason);
    DrillVerdict test(const tarcopt& preset, const QString& path, QString& reason);
    void logVerdict(const DrillTarget& target, DrillVerdict verdict, const QString& reason);
    QString text(QStringView key) const;

    DrillServices s_;
    QString workFolder_;
    int errorLines_ = 0;
    QString firstError_;
};

} // namespace stowline::backup
