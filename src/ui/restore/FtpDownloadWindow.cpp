/*
 * Downloads one archive from an FTP server into a local file, then opens it. The fields start from
 * the preset and the history location, and the local file path is rebuilt from the folder and file
 * fields whenever either one changes. start checks the target and asks before replacing an
 * existing file, then reconfigures client_ and hands the transfer to download_, whose said,
 * progress and finished signals drive the log, the progress bar and finished. On success finished
 * emits downloaded, opens the archive through the opener and closes the window. While a download
 * runs, closing the window cancels the download instead.
 */
#include "ui/restore/FtpDownloadWindow.h"

#include "ui_FtpDownloadWindow.h"

#include "core/MessageTable.h"
#include "core/Options.h"
#include "platform/Prompts.h"
#include "ui/FormCaptions.h"
#include "ui/help/HelpTopics.h"
#include "ui/restore/DesktopOpener.h"
#include "ui/restore/FtpSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QShortcut>

namespace stowline::ui {

// download_ is built from client_, which the header declares before it, so the client already
// exists when the download object gets it.
FtpDownloadWindow::FtpDownloadWindow(const RestoreServices& services, const backup::tarcopt& preset,
                                     const backup::FtpLocation& location, QWidget* parent)
    : QDialog(parent), s_(services), tlsMode_(preset.fss),
      ui_(std::make_unique<Ui::FtpDownloadWindow>()), client_(services.driver),
      download_(client_, services.messages) {
    ui_->setupUi(this);
    ui_->localfolder->setText(s_.options.pte);
    ui_->server->setText(location.server);
    ui_->folder->setText(location.folder);
    ui_->file->setText(location.file);
    ui_->user->setText(preset.fus);
    ui_->password->setText(preset.fpa);
    ui_->activemode->setChecked(preset.fac);
    // The local file path is filled once before the change signals are connected, so the field is
    // correct as soon as the window shows.
    updateLocalFile();
    ui_->progress->setValue(0);

    connect(ui_->localfolder, &QLineEdit::textChanged, this, &FtpDownloadWindow::updateLocalFile);
    connect(ui_->file, &QLineEdit::textChanged, this, &FtpDownloadWindow::updateLocalFile);
    connect(ui_->browsebutton, &QPushButton::clicked, this, &FtpDownloadWindow::browse);
    connect(ui_->startbutton, &QPushButton::clicked, this, &FtpDownloadWindow::start);
    connect(ui_->cancelbutton, &QPushButton::clicked, this, &FtpDownloadWindow::cancel);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            [this] { s_.help.ShowHelpTopic(QString::fromLatin1(topics::kRestore)); });
    connect(&download_, &net::FtpDownload::said, this, &FtpDownloadWindow::say);
    connect(&download_, &net::FtpDownload::progress, ui_->progress, &QProgressBar::setValue);
    connect(&download_, &net::FtpDownload::finished, this, &FtpDownloadWindow::finished);
    ChangeLang(*this, QString::fromLatin1(kFormName), s_.programFolder, s_.languageName);
}

FtpDownloadWindow::~FtpDownloadWindow() = default;

QString FtpDownloadWindow::text(QStringView key) const {
    return s_.messages.text(key);
}

void FtpDownloadWindow::say(const QString& line) {
    ui_->log->appendPlainText(line);
}

bool FtpDownloadWindow::isRunning() const {
    return download_.isRunning();
}

QString FtpDownloadWindow::localFile() const {
    return ui_->localfile->text();
}

// Example: folder "/home/a" and file "x.rar" give "/home/a/x.rar"; an empty folder gives just
// "x.rar".
void FtpDownloadWindow::updateLocalFile() {
    QString folder = ui_->localfolder->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    ui_->localfile->setText(folder + ui_->file->text());
}

// Without a folder chooser the Browse button does nothing, and a cancelled choice keeps the
// current folder.
void FtpDownloadWindow::browse() {
    if (!s_.chooseFolder)
        return;
    const QString folder = s_.chooseFolder(text(u"specifyfolder"), ui_->localfolder->text());
    if (!folder.isEmpty())
        ui_->localfolder->setText(folder);
}

// Does nothing while a download runs, when no remote file name is given, or when the target is an
// existing folder.
void FtpDownloadWindow::start() {
    if (isRunning())
        return;
    const QString target = localFile();
    const QFileInfo info(target);
    if (ui_->file->text().isEmpty() || info.isDir())
        return;
    // An existing target is replaced only if the person answers yes; a no ends start before any
    // connection is made.
    if (info.exists() &&
        !s_.prompts.askYesNo(QLatin1Char('\n') +
                             core::formatMessage(text(u"restorereplacefile"), {target})))
        return;
    const FtpFields fields{ui_->server->text(),   ui_->folder->text(),          ui_->user->text(),
                           ui_->password->text(), ui_->activemode->isChecked(), tlsMode_};
    // The client is set up from the fields as they are at this moment, so edits made since the
    // window opened are used.
    setUpFtpClient(client_, fields, s_.ftp);
    say(text(u"ftpconnectingto") + fields.server + QLatin1Char('.'));
    ui_->progress->setValue(0);
    ui_->startbutton->setEnabled(false);
    download_.start(ui_->file->text(), target);
}

// One button with two roles: it ends a running download, or it closes the window when nothing
// runs.
void FtpDownloadWindow::cancel() {
    if (isRunning())
        download_.cancel();
    else
        QDialog::reject();
}

// Escape and the window's close button go through reject, so they too cancel a running download
// instead of closing over it.
void FtpDownloadWindow::reject() {
    cancel();
}

// A failed download only re-enables Start and leaves the window open with its log. downloaded is
// emitted before the archive is opened and the window accepts.
void FtpDownloadWindow::finished(bool succeeded, const QString& target) {
    ui_->startbutton->setEnabled(true);
    if (!succeeded)
        return;
    emit downloaded(target);
    s_.opener.openArchive(target, s_.options.pwi);
    accept();
}

} // namespace stowline::ui
