/*
 * Runs the archiver as a child process that extracts an archive into a folder, and relays the
 * progress the archiver writes to a pipe whose write end number it finds in STOWLINE_PROGRESS_FD.
 * start builds the arguments and the pipe, then starts the process. readProgress drains the
 * non-blocking read end whenever the socket notifier fires, and once more when the process ends.
 * The finished handler then keeps standard output and error as report and errors before it emits
 * finished. closePipe is shared by start, both process handlers and the destructor, so no pipe or
 * notifier is carried from one run into the next.
 */
#include "ui/restore/ArchiveExtraction.h"

#include <QProcessEnvironment>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace stowline::ui {

ArchiveExtraction::ArchiveExtraction(QString archiver, QObject* parent)
    : QObject(parent), archiver_(std::move(archiver)) {
    // Progress is read before closePipe so that lines still sitting in the pipe at exit are
    // emitted. A crash reports -1 instead of an exit code.
    connect(&process_, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                readProgress();
                closePipe();
                report_ = QString::fromUtf8(process_.readAllStandardOutput()).trimmed();
                errors_ = QString::fromUtf8(process_.readAllStandardError()).trimmed();
                emit finished(status == QProcess::NormalExit ? exitCode : -1);
            });
    // QProcess emits no finished signal when the program cannot be started, so this handler is the
    // only place that run ends. Other errors, such as a crash, are followed by finished and are
    // left to the handler above.
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        closePipe();
        errors_ = process_.errorString();
        emit finished(-1);
    });
}

// A running archiver is asked to stop, and the destructor waits up to 5 seconds so the QProcess
// member is not destroyed while the child still runs.
ArchiveExtraction::~ArchiveExtraction() {
    if (isRunning()) {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    closePipe();
}

void ArchiveExtraction::start(const QString& archive, const QString& folder,
                              const QString& password, bool replaceExisting,
                              const QString& listFile) {
    // Clearing the old results, the unread progress bytes and any earlier pipe lets one object run
    // several extractions in turn.
    report_.clear();
    errors_.clear();
    pending_.clear();
    closePipe();
    // Example: archive /b/a.rar, folder /t, no password, replaceExisting false and no list give "x
    // -o- -- /b/a.rar /t/"; password pw adds "-ppw" before "--", and a list file adds "@list" just
    // before the target.
    QStringList arguments{QStringLiteral("x"),
                          replaceExisting ? QStringLiteral("-o+") : QStringLiteral("-o-")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-p") + password;
    // A folder such as "/t" becomes "/t/", while "/t/" is kept as it is.
    QString target = folder;
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    arguments << QStringLiteral("--") << archive;
    if (!listFile.isEmpty())
        arguments << QLatin1Char('@') + listFile;
    arguments << target;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    int ends[2];
    // If pipe2 fails, the archiver still runs, only without the environment variable, so no
    // progress signals come.
    if (::pipe2(ends, O_CLOEXEC) == 0) {
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        ::fcntl(readEnd_, F_SETFL, ::fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
        environment.insert(QStringLiteral("STOWLINE_PROGRESS_FD"), QString::number(writeEnd_));
        notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                &ArchiveExtraction::readProgress);
        // Only the archiver gets the write end: it is close-on-exec everywhere else.
        const int passed = writeEnd_;
        // The modifier runs in the child between fork and exec and clears FD_CLOEXEC on the write
        // end only, so that this descriptor number is still open in the archiver.
        process_.setChildProcessModifier([passed] { ::fcntl(passed, F_SETFD, 0); });
    }
    process_.setProcessEnvironment(environment);
    process_.start(archiver_, arguments);
    if (writeEnd_ >= 0) {
        // The pipe ends when the archiver does.
        ::close(writeEnd_);
        writeEnd_ = -1;
    }
}

void ArchiveExtraction::cancel() {
    if (isRunning())
        process_.terminate();
}

// Reads everything available, keeps an incomplete last line in pending_ for the next call, and
// emits only the newest complete "done total" pair. Example: pending "10 100\n20 100\n3" emits
// progress(20, 100) and keeps "3". A line without exactly two space-separated fields is dropped.
void ArchiveExtraction::readProgress() {
    if (readEnd_ < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(readEnd_, buffer, sizeof buffer);
        // 0 means the archiver closed its end, and -1 means the pipe is empty for now; either one
        // ends the loop.
        if (count <= 0)
            break;
        pending_.append(buffer, count);
    }
    qsizetype end = -1;
    qint64 done = -1;
    qint64 total = 0;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QList<QByteArray> numbers = pending_.left(end).split(' ');
        pending_.remove(0, end + 1);
        if (numbers.size() == 2) {
            done = numbers[0].toLongLong();
            total = numbers[1].toLongLong();
        }
    }
    // done stays -1 when no complete two-field line arrived, so no signal is sent for partial
    // data.
    if (done >= 0)
        emit progress(done, total);
}

// The notifier is destroyed first so it never watches a closed descriptor. Both ends are set to -1
// afterwards, which makes repeated calls harmless.
void ArchiveExtraction::closePipe() {
    notifier_.reset();
    if (readEnd_ >= 0)
        ::close(readEnd_);
    if (writeEnd_ >= 0)
        ::close(writeEnd_);
    readEnd_ = writeEnd_ = -1;
}

} // namespace stowline::ui
