/*
 * Implements the disc engine on top of libisoburn, libburn and libisofs. It scans for recorders,
 * acquires the chosen drive lazily, and describes the loaded medium. It builds a new session from
 * the added files, importing the last session's tree when asked, then runs the erase, write or
 * verify on a worker thread. Each worker posts a queued lambda back to the object's thread; that
 * lambda joins the worker, clears busy_ and emits eraseDone, writeDone or verifyDone. The expected
 * order is selectRecorder, clearFiles/addFile, optionally importLastSession, prepareImage,
 * startWrite, and startVerify once writeDone has arrived. copyFileFromImage and DiscImageFetcher
 * read one file back out of an image file for a drill.
 */
#include "disc/IsoburnDiscEngine.h"

#include "core/MessageTable.h"
#include "disc/DiscImageFetcher.h"

// libburn.h puts its types in a namespace under C++, libisoburn.h names them globally.
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
using burn::burn_disc;
using burn::burn_drive;
using burn::burn_drive_info;
using burn::burn_write_opts;
#include <libisoburn/libisoburn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <thread>

namespace stowline::disc {

namespace {
// Pause between drive status checks in the erase and write worker loops; cancel_ is also looked at
// this often.
constexpr auto kStatusPoll = std::chrono::milliseconds(100);
// Size of one read when comparing or copying file contents: 64 KiB from the disc against 64 KiB
// from the local file.
constexpr qint64 kCompareChunk = 64 * 1024;
// finishScan checks the scan every 10 ms and gives up waiting after 5 s, leaving the scan pending.
constexpr auto kScanPoll = std::chrono::milliseconds(10);
constexpr auto kScanWait = std::chrono::seconds(5);

// libburn's profile numbers and the medium type codes they stand for.
int mediumTypeOfProfile(int profile) {
    // Any profile not listed, including 0 when burn_disc_get_profile reports none, maps to
    // MediumType::Unknown.
    switch (profile) {
    case 0x08:
        return int(MediumType::CdRom);
    case 0x09:
        return int(MediumType::CdR);
    case 0x0a:
        return int(MediumType::CdRw);
    case 0x10:
        return int(MediumType::DvdRom);
    case 0x11:
    case 0x15:
    case 0x16:
        return int(MediumType::DvdR);
    case 0x12:
        return int(MediumType::DvdRam);
    case 0x13:
        return int(MediumType::DvdRwRestrictedOverwrite);
    case 0x14:
        return int(MediumType::DvdRwSequential);
    case 0x1a:
        return int(MediumType::DvdPlusRw);
    case 0x1b:
        return int(MediumType::DvdPlusR);
    case 0x2b:
        return int(MediumType::DvdPlusRDualLayer);
    case 0x40:
        return int(MediumType::BdRom);
    case 0x41:
        return int(MediumType::BdR);
    case 0x42:
        return int(MediumType::BdRRandom);
    case 0x43:
        return int(MediumType::BdRe);
    default:
        return int(MediumType::Unknown);
    }
}

// The libraries are initialized once per process through the function-local static. Every later
// call, including those from copyFileFromImage, gets the same cached result: an empty string means
// success, anything else is the first error.
bool initializeLibraries(QString& error) {
    static const QString result = [] {
        char message[1024] = {};
        if (!isoburn_initialize(message, 0))
            return QStringLiteral("cannot initialize the disc libraries: ") +
                   QString::fromLocal8Bit(message);
        // Messages are queued for lastError(), never printed.
        burn::burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"),
                                       const_cast<char*>("stowline : "));
        // libisofs messages are silenced entirely, so libraryError only ever sees libburn's queue.
        iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                                const_cast<char*>("stowline : "));
        return QString();
    }();
    // Hands the cached error text to the caller even on success, where it is empty and so clears
    // the caller's error.
    error = result;
    return result.isEmpty();
}

// Scoped read options for isoburn_read_image. blank=true makes the library treat the medium as
// blank, so the session starts from an empty tree; prepareImage passes it when no import was asked
// for.
struct ReadOptions {
    isoburn_read_opts* options = nullptr;
    explicit ReadOptions(bool blank) {
        isoburn_ropt_new(&options, 0);
        // Without the ISO 9690:1999 tree off, the imported tree comes back empty.
        isoburn_ropt_set_extensions(options, isoburn_ropt_noiso1999 |
                                                 (blank ? isoburn_ropt_pretend_blank : 0));
        // Lets the library pick the input character set when it reads file names from the medium.
        isoburn_ropt_set_auto_incharset(options, 1);
    }
    // Destroyed at the end of its enclosing block, which is why the callers scope it tightly.
    ~ReadOptions() { isoburn_ropt_destroy(&options, 0); }
};
} // namespace

// The acquired drive with what belongs to it.
struct IsoburnDrive {
    // info is the array filled by isoburn_drive_aquire; only its first entry is used. prepared is
    // the laid-out session, owned here until cancelPrepared or the write's completion frees it.
    burn_drive_info* info = nullptr;
    burn_disc* prepared = nullptr;
    burn_drive* drive() const { return info[0].drive; }
};

// When this fails, recorders and selectRecorder do nothing, and lastError_ keeps the reason.
IsoburnDiscEngine::IsoburnDiscEngine(QObject* parent) : DiscEngine(parent) {
    initialized_ = initializeLibraries(lastError_);
}

// The worker is cancelled and joined before the drive is released, because the worker uses drive_
// directly.
IsoburnDiscEngine::~IsoburnDiscEngine() {
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    release(false);
    // A scan still running writes into this object when it ends.
    while (scanPending_ && !finishScan()) {
    }
    // A scan that completed without recorders() taking its result still owns this list.
    if (scanInfos_)
        burn::burn_drive_info_free(scanInfos_);
}

// Returns false so callers can write `return fail(...)` and set the error in the same step.
bool IsoburnDiscEngine::fail(const QString& error) {
    lastError_ = error;
    return false;
}

// Drains every queued message of severity SORRY or worse, keeping only the last. For example, with
// fallback "cannot open X" and a queued message M, the result is "cannot open X: M"; with no
// message it is just the fallback.
QString IsoburnDiscEngine::libraryError(const QString& fallback) const {
    QString text;
    char message[4096];
    char severity[80];
    int code = 0;
    int osErrno = 0;
    // The last message of severity SORRY or worse says best what went wrong.
    while (burn::burn_msgs_obtain(const_cast<char*>("SORRY"), &code, message, &osErrno, severity) >
           0)
        text = QString::fromLocal8Bit(message);
    return text.isEmpty() ? fallback : fallback + QStringLiteral(": ") + text;
}

// true means the call is refused, with lastError_ set. false means the engine is idle and the
// caller may go on.
bool IsoburnDiscEngine::refuseWhenBusy() {
    if (busy_)
        return !fail(QStringLiteral("the recorder is busy"));
    return false;
}

bool IsoburnDiscEngine::finishScan() {
    // The scan runs on a thread of the library's own: the first call starts it and
    // returns 0, and the thread writes the result through the two pointers when it is
    // done, which the calls after it report. The pointers are members, so that a scan
    // that outlasts the wait below writes into memory that is still there, and the next
    // call takes up the same scan instead of starting one.
    const auto deadline = std::chrono::steady_clock::now() + kScanWait;
    for (;;) {
        const int result = burn::burn_drive_scan(&scanInfos_, &scanCount_);
        // A positive result is a finished scan, with scanInfos_ and scanCount_ filled; a negative
        // one failed, and the pointers are reset so nothing is freed twice.
        if (result != 0) {
            scanPending_ = false;
            if (result > 0)
                return true;
            scanInfos_ = nullptr;
            scanCount_ = 0;
            return false;
        }
        scanPending_ = true;
        // On timeout scanPending_ stays true, so the destructor and the next recorders() call wait
        // for this same scan.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kScanPoll);
    }
}

// Returns an empty list while uninitialized, busy or while the scan has not finished within its
// wait.
QList<Recorder> IsoburnDiscEngine::recorders() {
    QList<Recorder> list;
    // The scan needs every drive released; a busy engine is not interrupted.
    if (!initialized_ || busy_)
        return list;
    // Releasing the engine's own drive here means any medium must be acquired again afterwards.
    release(false);
    if (!finishScan())
        return list;
    // The list is taken out of the members so the destructor does not free it a second time.
    burn_drive_info* infos = scanInfos_;
    const unsigned int count = scanCount_;
    scanInfos_ = nullptr;
    scanCount_ = 0;
    for (unsigned int i = 0; i < count; ++i) {
        char address[BURN_DRIVE_ADR_LEN] = {};
        // Entries whose address cannot be read are skipped, not listed without one.
        if (burn::burn_drive_get_adr(&infos[i], address) <= 0)
            continue;
        Recorder recorder;
        recorder.address = QString::fromLocal8Bit(address);
        // The name joins vendor, product and address, e.g. "VENDOR MODEL,/dev/sr0".
        recorder.name = QString::fromLatin1(infos[i].vendor).trimmed() + QLatin1Char(' ') +
                        QString::fromLatin1(infos[i].product).trimmed() + QLatin1Char(',') +
                        recorder.address;
        // A drive counts as a writer if it can write any one of CD-R, CD-RW, DVD-R or DVD-RAM.
        recorder.writer = infos[i].write_cdr || infos[i].write_cdrw || infos[i].write_dvdr ||
                          infos[i].write_dvdram;
        list << recorder;
    }
    burn::burn_drive_info_free(infos);
    return list;
}

// The address is stored even when a check below fails, and any earlier session files are dropped.
bool IsoburnDiscEngine::selectRecorder(const QString& address) {
    if (!initialized_)
        return false;
    if (refuseWhenBusy())
        return false;
    release(false);
    files_.clear();
    address_ = address;
    if (address.isEmpty())
        return fail(QStringLiteral("no recorder chosen"));
    // A device address must exist as a path. An image-file address ("stdio:" plus a path) needs
    // only its folder to exist, since the write creates the file.
    if (!address.startsWith(QLatin1String("stdio:")) && !QFileInfo::exists(address))
        return fail(QStringLiteral("no recorder at ") + address);
    if (address.startsWith(QLatin1String("stdio:")) &&
        !QFileInfo(address.mid(6)).absoluteDir().exists())
        return fail(QStringLiteral("no folder for ") + address.mid(6));
    return true;
}

// Used by prepareImage; values of 0 or less leave the library's own write cache size.
void IsoburnDiscEngine::setCacheSize(int megabytes) {
    cacheMegabytes_ = megabytes;
}

// Idempotent: a drive already held is kept, so most operations can call this before they start.
bool IsoburnDiscEngine::acquire() {
    if (drive_)
        return true;
    if (address_.isEmpty())
        return fail(QStringLiteral("no recorder chosen"));
    auto drive = std::make_unique<IsoburnDrive>();
    QByteArray address = address_.toLocal8Bit();
    // bit0: load the tray; bit5, bit6: no ACLs or extended attributes from local files.
    if (isoburn_drive_aquire(&drive->info, address.data(), 1 | 32 | 64) <= 0)
        return fail(libraryError(QStringLiteral("cannot open ") + address_));
    // drive_ owns the info array from here on; release frees it.
    drive_ = std::move(drive);
    return true;
}

// Also zeroes imageBlocks_ when no drive or session is held, so startWrite's size check never uses
// a stale value.
void IsoburnDiscEngine::cancelPrepared() {
    if (drive_ && drive_->prepared) {
        isoburn_cancel_prepared_write(drive_->drive(), nullptr, 0);
        burn::burn_disc_free(drive_->prepared);
        drive_->prepared = nullptr;
    }
    imageBlocks_ = 0;
}

// The eject flag goes to the library; without a held drive nothing happens.
void IsoburnDiscEngine::release(bool eject) {
    if (!drive_)
        return;
    cancelPrepared();
    isoburn_drive_release(drive_->drive(), eject ? 1 : 0);
    burn::burn_drive_info_free(drive_->info);
    drive_.reset();
}

// Ignored while an operation runs, since the worker still uses drive_.
void IsoburnDiscEngine::releaseRecorder() {
    if (!busy_)
        release(false);
}

// Ignored while busy, like releaseRecorder.
void IsoburnDiscEngine::ejectMedium() {
    if (busy_)
        return;
    // An image file has no tray: releasing it is all there is to do.
    release(!address_.startsWith(QLatin1String("stdio:")));
}

// Acquiring the drive asks the library to load the tray.
void IsoburnDiscEngine::loadMedium() {
    if (!busy_)
        acquire();
}

// This engine does not lock the tray; both calls do nothing.
void IsoburnDiscEngine::lockTray() {}
void IsoburnDiscEngine::unlockTray() {}

// Ready means the disc is blank, appendable or full. Acquiring is a side effect, so a successful
// check leaves the drive held.
bool IsoburnDiscEngine::isUnitReady() {
    if (busy_ || !acquire())
        return false;
    const auto status = isoburn_disc_get_status(drive_->drive());
    const bool ready = status == burn::BURN_DISC_BLANK || status == burn::BURN_DISC_APPENDABLE ||
                       status == burn::BURN_DISC_FULL;
    if (!ready)
        release(false); // looked at again on the next check
    return ready;
}

// A default MediumInfo (ready false) comes back while busy or when no usable disc is in.
MediumInfo IsoburnDiscEngine::mediumInfo() {
    MediumInfo medium;
    if (busy_ || !isUnitReady())
        return medium;
    burn_drive* drive = drive_->drive();
    medium.ready = true;
    const auto status = isoburn_disc_get_status(drive);
    medium.writable = status == burn::BURN_DISC_BLANK || status == burn::BURN_DISC_APPENDABLE;
    medium.erasable = isoburn_disc_erasable(drive) != 0;
    int profile = 0;
    char profileName[80] = {};
    burn::burn_disc_get_profile(drive, &profile, profileName);
    medium.type = mediumTypeOfProfile(profile);
    qint64 usedBlocks = 0;
    // For a disc that is not blank, sessions and used blocks come from its table of contents.
    if (status != burn::BURN_DISC_BLANK) {
        if (isoburn_toc_disc* toc = isoburn_toc_drive_get_disc(drive)) {
            int sessions = 0;
            isoburn_toc_disc_get_sessions(toc, &sessions);
            medium.sessions = sessions;
            usedBlocks = isoburn_toc_disc_get_sectors(toc);
            isoburn_toc_disc_free(toc);
        }
    }
    int start = 0;
    int nextWritable = 0;
    // For a writable disc, the next writable address replaces the count from the table of contents
    // as the used size.
    if (medium.writable && isoburn_disc_track_lba_nwa(drive, nullptr, 0, &start, &nextWritable) > 0)
        usedBlocks = nextWritable;
    // A full disc reports no free space, so freeBlocks is 0 and totalBlocks is just the used size.
    const off_t freeBytes = medium.writable ? isoburn_disc_available_space(drive, nullptr) : 0;
    medium.freeBlocks = freeBytes / kBlockBytes;
    // Example: a next writable address of 1000 with 500 free blocks gives totalBlocks 1500.
    medium.totalBlocks = usedBlocks + medium.freeBlocks;
    medium.maxWriteSpeed = burn::burn_drive_get_write_speed(drive);
    // The current speed is reported as the maximum, since no other speed is chosen here.
    medium.currentWriteSpeed = medium.maxWriteSpeed;
    return medium;
}

// Numbers 1 to 5 ask about reading, 21 to 25 about writing. 4 and 5, like 24 and 25, share the
// DVD-R flag; any other number is false.
bool IsoburnDiscEngine::capability(int number) {
    if (busy_ || !acquire())
        return false;
    const burn_drive_info& info = drive_->info[0];
    switch (number) {
    case 1:
        return info.read_cdr;
    case 2:
        return info.read_cdrw;
    case 3:
        return info.read_dvdram;
    case 4:
    case 5:
        return info.read_dvdr;
    case 21:
        return info.write_cdr;
    case 22:
        return info.write_cdrw;
    case 23:
        return info.write_dvdram;
    case 24:
    case 25:
        return info.write_dvdr;
    default:
        return false;
    }
}

// Also forgets an import request and any session already laid out, so the next prepareImage starts
// over.
void IsoburnDiscEngine::clearFiles() {
    if (busy_)
        return;
    files_.clear();
    importSession_ = false;
    cancelPrepared();
}

// The disc path is the folder, with a slash ensured, plus the local file's name: "/Archives" and
// "/tmp/a.zip" give "/Archives/a.zip". Adding the same name twice keeps both entries.
void IsoburnDiscEngine::addFile(const QString& discFolder, const QString& localPath) {
    QString folder = discFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    files_ << SessionFile{folder + QFileInfo(localPath).fileName(), localPath};
}

// Only sets a flag; prepareImage reads it when it creates its read options.
bool IsoburnDiscEngine::importLastSession() {
    importSession_ = true;
    return true;
}

// Builds the session in three stages: read the existing tree (or an empty one), graft every file
// into it, then lay out the new session and note its size in imageBlocks_.
bool IsoburnDiscEngine::prepareImage() {
    if (refuseWhenBusy() || !acquire())
        return false;
    cancelPrepared();
    burn_drive* drive = drive_->drive();
    IsoImage* image = nullptr;
    {
        // The read options go out of scope right after the read, before the tree is changed.
        const ReadOptions options(!importSession_);
        if (isoburn_read_image(drive, options.options, &image) <= 0)
            return fail(libraryError(QStringLiteral("cannot read the last session")));
    }
    // Each file's path is walked from the root again, so files in different folders do not
    // interfere.
    for (const SessionFile& file : files_) {
        IsoDir* parent = iso_image_get_root(image);
        const QStringList parts = file.discPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Every part but the last is a folder. An existing folder of that name is entered;
        // otherwise a new one is made and becomes the parent.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const QByteArray name = parts[i].toUtf8();
            IsoNode* node = nullptr;
            if (iso_dir_get_node(parent, name.constData(), &node) == 1 &&
                iso_node_get_type(node) == LIBISO_DIR) {
                parent = reinterpret_cast<IsoDir*>(node);
            } else if (iso_tree_add_new_dir(parent, name.constData(), &parent) < 0) {
                iso_image_unref(image);
                return fail(QStringLiteral("cannot make the folder ") + parts[i]);
            }
        }
        const QByteArray name = parts.value(parts.size() - 1).toUtf8();
        // A file of the same name from an earlier session is replaced: the engine would
        // keep the old one otherwise.
        IsoNode* existing = nullptr;
        if (iso_dir_get_node(parent, name.constData(), &existing) == 1)
            iso_node_remove(existing);
        const QByteArray local = QFile::encodeName(file.localPath);
        IsoNode* added = nullptr;
        if (iso_tree_add_new_node(image, parent, name.constData(), local.constData(), &added) < 0) {
            iso_image_unref(image);
            return fail(QStringLiteral("cannot add ") + file.localPath);
        }
    }
    iso_image_unref(image); // the drive holds its own reference

    // Image generation options live only until isoburn_prepare_disc has used them.
    isoburn_imgen_opts* options = nullptr;
    isoburn_igopt_new(&options, 0);
    // Level 3: archives may be larger than 4 GiB.
    isoburn_igopt_set_level(options, 3);
    // Rock Ridge and Joliet names are written alongside the plain ISO 9660 names.
    isoburn_igopt_set_extensions(options, isoburn_igopt_rockridge | isoburn_igopt_joliet);
    isoburn_igopt_set_relaxed(
        options, isoburn_igopt_allow_full_ascii | isoburn_igopt_allow_deep_paths |
                     isoburn_igopt_allow_longer_paths | isoburn_igopt_max_37_char_filenames);
    // The write cache decouples the image producer from the recorder.
    if (cacheMegabytes_ > 0)
        isoburn_igopt_set_fifo_size(options, std::clamp(cacheMegabytes_, 1, 1024) * 1024 * 1024);
    const int prepared = isoburn_prepare_disc(drive, &drive_->prepared, options);
    isoburn_igopt_destroy(&options, 0);
    // On failure, prepared is reset so cancelPrepared and startWrite see no session.
    if (prepared <= 0) {
        drive_->prepared = nullptr;
        return fail(libraryError(QStringLiteral("cannot lay out the session")));
    }
    // Sector count of the laid-out session, used for the free-space check and for write progress.
    imageBlocks_ = burn::burn_disc_get_sectors(drive_->prepared);
    return true;
}

// busy_ is set here on the calling thread, so every refuseWhenBusy check fails until the
// completion lambda clears it. cancel_ is reset for the new operation.
void IsoburnDiscEngine::runInBackground(std::function<void()> work) {
    if (worker_.joinable())
        worker_.join();
    cancel_ = false;
    busy_ = true;
    worker_ = std::thread(std::move(work));
}

// A session already laid out is dropped, since erasing makes it useless.
bool IsoburnDiscEngine::startErase() {
    if (refuseWhenBusy() || !acquire())
        return false;
    cancelPrepared();
    if (!isoburn_disc_erasable(drive_->drive()))
        return fail(QStringLiteral("the disc is not rewritable"));
    runInBackground([this] { eraseWork(); });
    return true;
}

// Runs on the worker thread. While the drive is not idle, a cancel request is passed on to the
// drive at every poll.
void IsoburnDiscEngine::eraseWork() {
    burn_drive* drive = drive_->drive();
    isoburn_disc_erase(drive, 1);
    burn::burn_progress progress;
    while (burn::burn_drive_get_status(drive, &progress) != burn::BURN_DRIVE_IDLE) {
        if (cancel_)
            burn::burn_drive_cancel(drive);
        std::this_thread::sleep_for(kStatusPoll);
    }
    // The completion runs on the object's thread; by then the worker has posted it and is ending,
    // so the join returns promptly.
    QMetaObject::invokeMethod(
        this,
        [this] {
            worker_.join();
            // The drive's view of an emulated medium is only renewed by acquiring it again.
            release(false);
            // The erase counts as failed unless the drive can be acquired again and then reports a
            // blank disc.
            const bool failed =
                !acquire() || isoburn_disc_get_status(drive_->drive()) != burn::BURN_DISC_BLANK;
            if (failed)
                lastError_ = libraryError(QStringLiteral("the erase failed"));
            busy_ = false;
            emit eraseDone(failed);
        },
        Qt::QueuedConnection);
}

// Needs a session from prepareImage; the drive is acquired if it was released.
bool IsoburnDiscEngine::startWrite() {
    if (refuseWhenBusy() || !acquire())
        return false;
    if (!drive_->prepared)
        return fail(QStringLiteral("no session prepared"));
    // The engine would start a session that does not fit and fail at its end.
    const off_t available = isoburn_disc_available_space(drive_->drive(), nullptr);
    // Example: a session of 1000 blocks is refused when the available bytes are fewer than 1000
    // blocks' worth.
    if (imageBlocks_ * kBlockBytes > available)
        return fail(QStringLiteral("not enough free space for the session"));
    // written_ remembers this session's files for startVerify; files_ itself is left as it is.
    writtenBlocks_ = 0;
    written_ = files_;
    runInBackground([this] { writeWork(); });
    return true;
}

// Runs on the worker thread and posts the outcome back as a failed flag and an error text.
void IsoburnDiscEngine::writeWork() {
    burn_drive* drive = drive_->drive();
    burn_disc* disc = drive_->prepared;
    burn_write_opts* options = burn::burn_write_opts_new(drive);
    // Optimum power calibration is skipped.
    burn::burn_write_opts_set_perform_opc(options, 0);
    // Sequential media stay appendable after the session; on overwritable media and
    // image files libisoburn keeps the sessions itself.
    burn::burn_write_opts_set_multi(options, isoburn_needs_emulation(drive) == 1 ? 0 : 1);
    // Buffer underrun protection is asked for where the drive offers it.
    burn::burn_write_opts_set_underrun_proof(options, 1);
    char reasons[BURN_REASONS_LEN] = {};
    // When no write type suits the disc, the library's reasons become the error and the session is
    // cancelled instead of written.
    const bool writable =
        burn::burn_write_opts_auto_write_type(options, disc, reasons, 0) != burn::BURN_WRITE_NONE;
    bool failed = !writable;
    QString error =
        writable ? QString() : QStringLiteral("no write mode: ") + QString::fromLocal8Bit(reasons);
    if (writable) {
        isoburn_disc_write(options, disc);
        burn::burn_progress progress;
        while (burn::burn_drive_get_status(drive, &progress) != burn::BURN_DRIVE_IDLE) {
            if (cancel_)
                burn::burn_drive_cancel(drive);
            // Progress is copied only once the library knows the total sector count.
            if (progress.sectors > 0)
                writtenBlocks_ = progress.sector;
            std::this_thread::sleep_for(kStatusPoll);
        }
        // A stopped write always fails, as does one the library did not judge well written or
        // whose session cannot be activated.
        failed = cancel_ || !isoburn_drive_wrote_well(drive);
        if (!failed && isoburn_activate_session(drive) <= 0)
            failed = true;
        // On success the progress jumps to the full session size.
        if (!failed)
            writtenBlocks_ = imageBlocks_;
        if (failed)
            error = libraryError(cancel_ ? QStringLiteral("the write was stopped")
                                         : QStringLiteral("the write failed"));
    } else {
        isoburn_cancel_prepared_write(drive, nullptr, 0);
    }
    // Runs whether or not anything was written.
    isoburn_sync_after_write(drive, nullptr, 0);
    burn::burn_write_opts_free(options);
    // The laid-out session is freed and the drive released, so the next call acquires it again and
    // sees the medium as it now is.
    QMetaObject::invokeMethod(
        this,
        [this, failed, error] {
            worker_.join();
            burn::burn_disc_free(drive_->prepared);
            drive_->prepared = nullptr;
            imageBlocks_ = 0;
            // The medium is looked at afresh after the write.
            release(false);
            if (failed)
                lastError_ = error;
            busy_ = false;
            emit writeDone(failed);
        },
        Qt::QueuedConnection);
}

// Needs a write started since this object was made. The local sizes summed here are the total for
// the verify progress.
bool IsoburnDiscEngine::startVerify() {
    if (refuseWhenBusy() || !acquire())
        return false;
    if (written_.isEmpty())
        return fail(QStringLiteral("nothing was written"));
    qint64 total = 0;
    for (const SessionFile& file : written_)
        total += QFileInfo(file.localPath).size();
    verifyTotal_ = total;
    verifiedAmount_ = 0;
    runInBackground([this] { verifyWork(); });
    return true;
}

// Reads the newest tree from the medium (not blank) and compares each written file chunk by chunk
// with its local source.
void IsoburnDiscEngine::verifyWork() {
    burn_drive* drive = drive_->drive();
    IsoImage* image = nullptr;
    QList<int> failedFiles;
    bool unreadable = false;
    {
        const ReadOptions options(false);
        unreadable = isoburn_read_image(drive, options.options, &image) <= 0;
    }
    for (int i = 0; i < written_.size(); ++i) {
        if (cancel_)
            break;
        bool same = false;
        IsoNode* node = nullptr;
        QFile local(written_[i].localPath);
        const QByteArray path = written_[i].discPath.toUtf8();
        // An unreadable tree, a missing path, a node that is not a file, or a local file that
        // cannot be opened all count as a mismatch.
        if (!unreadable && iso_tree_path_to_node(image, path.constData(), &node) == 1 &&
            iso_node_get_type(node) == LIBISO_FILE && local.open(QIODevice::ReadOnly)) {
            IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
            if (iso_stream_open(stream) >= 0) {
                same = true;
                QByteArray onDisc(kCompareChunk, Qt::Uninitialized);
                // Example: a 100 KiB file reads 64 KiB, then 36 KiB, then 0 from both sides; the
                // final empty chunks compare equal and end the loop. If the local file is longer,
                // its extra bytes meet an empty disc chunk and make the file fail.
                while (same && !cancel_) {
                    const int count = iso_stream_read(stream, onDisc.data(), kCompareChunk);
                    if (count < 0) {
                        same = false;
                        break;
                    }
                    const QByteArray source = local.read(kCompareChunk);
                    // Streams deliver full chunks until the end.
                    same = source == QByteArrayView(onDisc.constData(), count);
                    // Counts bytes read from the disc, against the local total summed in
                    // startVerify.
                    verifiedAmount_ += count;
                    if (count == 0)
                        break;
                }
                iso_stream_close(stream);
            }
        }
        // Failed entries are indices into written_; verifiedFileName turns them back into paths.
        if (!same)
            failedFiles << i;
    }
    if (image)
        iso_image_unref(image);
    // Files skipped after a stop are not listed as failed, but the final signal still reports a
    // failure.
    const bool stopped = cancel_;
    QMetaObject::invokeMethod(
        this,
        [this, failedFiles, stopped] {
            worker_.join();
            busy_ = false;
            // One verifyDone per failed file with its index, then a final verifyDone with index -1
            // that reports whether anything failed or the verify was stopped.
            for (int index : failedFiles)
                emit verifyDone(true, index);
            emit verifyDone(stopped || !failedFiles.isEmpty(), -1);
        },
        Qt::QueuedConnection);
}

// Only sets the flag; the running worker notices it at its next poll or chunk.
void IsoburnDiscEngine::abortOperation() {
    if (busy_)
        cancel_ = true;
}

// An index outside written_ gives an empty string.
QString IsoburnDiscEngine::verifiedFileName(int index) const {
    return index >= 0 && index < written_.size() ? written_[index].localPath : QString();
}

// Copies one file out of an image file to localPath and tells how that went; reason carries the
// detail for every outcome other than Copied.
ImageRead copyFileFromImage(const QString& imagePath, const QString& discPath,
                            const QString& localPath, QString& reason) {
    if (!QFileInfo(imagePath).isFile()) {
        reason = imagePath;
        return ImageRead::NoImage;
    }
    // Shares the once-only library initialization, and its cached error, with the engine.
    if (!initializeLibraries(reason))
        return ImageRead::Unreadable;
    IsoDataSource* source = nullptr;
    if (iso_data_source_new_from_file(QFile::encodeName(imagePath).constData(), &source) < 0) {
        reason = imagePath;
        return ImageRead::Unreadable;
    }
    IsoImage* image = nullptr;
    IsoReadOpts* options = nullptr;
    IsoReadImageFeatures* features = nullptr;
    // Releases whatever was created, on every return below.
    const auto release = qScopeGuard([&] {
        if (features)
            iso_read_image_features_destroy(features);
        if (options)
            iso_read_opts_free(options);
        if (image)
            iso_image_unref(image);
        iso_data_source_unref(source);
    });
    // An image file grown session by session keeps the newest session's volume
    // descriptors at its start, so the tree read from block 0 is the newest one.
    if (iso_image_new("drill", &image) < 0 || iso_read_opts_new(&options, 0) < 0) {
        reason = imagePath;
        return ImageRead::Unreadable;
    }
    // The ISO 9660:1999 tree is left unread, as in ReadOptions.
    iso_read_opts_set_no_iso1999(options, 1);
    // The file is there but holds no readable tree: a damaged (or cut short) image.
    if (const int error = iso_image_import(image, source, options, &features); error < 0) {
        reason = QString::fromLocal8Bit(iso_error_to_msg(error));
        return ImageRead::Damaged;
    }
    IsoNode* node = nullptr;
    // The disc path must name a regular file in the tree; a folder counts as not in the image.
    if (iso_tree_path_to_node(image, discPath.toUtf8().constData(), &node) != 1 ||
        iso_node_get_type(node) != LIBISO_FILE) {
        reason = discPath;
        return ImageRead::NotInImage;
    }
    QFile local(localPath);
    // An existing local file is truncated before the copy.
    if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reason = local.errorString();
        return ImageRead::Unreadable;
    }
    IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
    if (const int error = iso_stream_open(stream); error < 0) {
        reason = QString::fromLocal8Bit(iso_error_to_msg(error));
        return ImageRead::Damaged;
    }
    // Declared after the release guard, so the stream is closed before the image and source are
    // released.
    const auto close = qScopeGuard([&] { iso_stream_close(stream); });
    // Compared with the bytes actually copied once the stream ends.
    const qint64 expected = static_cast<qint64>(iso_stream_get_size(stream));
    QByteArray chunk(kCompareChunk, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const int count = iso_stream_read(stream, chunk.data(), kCompareChunk);
        if (count < 0) {
            reason = QString::fromLocal8Bit(iso_error_to_msg(count));
            return ImageRead::Damaged;
        }
        if (count == 0)
            break;
        // A short local write fails the copy as Unreadable, not Damaged.
        if (local.write(chunk.constData(), count) != count) {
            reason = local.errorString();
            return ImageRead::Unreadable;
        }
        copied += count;
        // A drill may read a large archive: the views keep repainting meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Example: a stream that ends after 100 of 200 expected bytes reports Damaged with "100 of 200
    // bytes".
    if (copied != expected) {
        reason = QStringLiteral("%1 of %2 bytes").arg(copied).arg(expected);
        return ImageRead::Damaged;
    }
    return ImageRead::Copied;
}

// Records of other kinds go to others_; disc records are read back only from an image file, never
// from a physical disc.
backup::DeliveryFetcher::Result DiscImageFetcher::fetch(const backup::tarcopt& preset,
                                                        const backup::DeliveryRecord& record,
                                                        const QString& localPath) {
    if (record.kind() != backup::kDiscKind)
        return others_.fetch(preset, record, localPath);
    // "stdio:/path/disc.iso:/Docs.zip": the recorder address, ":/" and the disc path.
    const qsizetype split = record.location.lastIndexOf(QLatin1String(":/"));
    // Without a ":/" the address is empty, fails the "stdio:" check, and the record comes back
    // Unreadable with its location as the reason.
    const QString address = split < 0 ? QString() : record.location.left(split);
    if (!address.startsWith(QLatin1String("stdio:")))
        return {backup::DrillVerdict::Unreadable, record.location};
    const QString imagePath = address.mid(6);
    QString reason;
    // mid(split + 1) keeps the leading slash, so the example gives the disc path "/Docs.zip".
    switch (copyFileFromImage(imagePath, record.location.mid(split + 1), localPath, reason)) {
    case ImageRead::Copied:
        return {backup::DrillVerdict::Verified, {}};
    case ImageRead::NoImage:
        return {backup::DrillVerdict::Missing,
                core::formatMessage(messages_.text(u"verifynoimage"), {imagePath})};
    case ImageRead::NotInImage:
        return {backup::DrillVerdict::Missing, messages_.text(u"verifynotondisc")};
    case ImageRead::Damaged:
        return {backup::DrillVerdict::Damaged, reason};
    case ImageRead::Unreadable:
        // Unreadable falls through to the return below, which carries the reason from
        // copyFileFromImage.
        break;
    }
    return {backup::DrillVerdict::Unreadable, reason};
}

} // namespace stowline::disc
