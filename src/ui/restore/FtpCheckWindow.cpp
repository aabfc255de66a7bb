/*
 * Checks which archives are on the FTP server. The fields start from the preset, and start
 * connects with them, lists the server's names into ftpdir.txt in the data folder, reads that file
 * back and deletes it. On success the non-empty names are shown, emitted through listed and the
 * dialog accepts. On failure the log shows the client's error and a message, and the dialog stays
 * open for another try.
 */
#include "ui/restore/FtpCheckWindow.h"

#include "ui_FtpCheckWindow.h"

#include "core/MessageTable.h"
#include "core/TextFiles.h"
#include "protocols/FtpClient.h"
#include "ui/FormCaptions.h"
#include "ui/restore/FtpSetup.h"

#include <QFile>

namespace stowline::ui {

FtpCheckWindow::FtpCheckWindow(const RestoreServices& services, const backup::tarcopt& preset,
                               QWidget* parent)
    : QDialog(parent), s_(services), tlsMode_(preset.fss),
      ui_(std::make_unique<Ui::FtpCheckWindow>()) {
    ui_->setupUi(this);
    ui_->server->setText(preset.fse);
    ui_->folder->setText(preset.ffo);
    ui_->user->setText(preset.fus);
    ui_->password->setText(preset.fpa);
    ui_->activemode->setChecked(preset.fac);
    connect(ui_->startbutton, &QPushButton::clicked, this, &FtpCheckWindow::start);
    ChangeLang(*this, QString::fromLatin1(kFormName), s_.programFolder, s_.languageName);
}

FtpCheckWindow::~FtpCheckWindow() = default;

QString FtpCheckWindow::listingPath() const {
    return s_.dataFolder + QStringLiteral("/ftpdir.txt");
}

void FtpCheckWindow::say(const QString& line) {
    ui_->log->appendPlainText(line);
}

void FtpCheckWindow::start() {
    const FtpFields fields{ui_->server->text(),   ui_->folder->text(),          ui_->user->text(),
                           ui_->password->text(), ui_->activemode->isChecked(), tlsMode_};
    protocols::FtpClient client(s_.driver);
    setUpFtpClient(client, fields, s_.ftp);
    client.setLocalFileName(listingPath());
    say(s_.messages.text(u"ftpconnectingto") + fields.server + QLatin1Char('.'));
    ui_->startbutton->setEnabled(false);
    // listNames returns only once the listing has ended, so the Start button is disabled for the
    // whole call.
    const bool listedOk = client.listNames();
    ui_->startbutton->setEnabled(true);
    // The read is limited to the client's maxListingBytes, and a failed listing or an unreadable
    // file gives nothing.
    const std::optional<QStringList> listing =
        listedOk ? core::readTextLines(listingPath(), nullptr, client.maxListingBytes())
                 : std::nullopt;
    // The temporary listing is removed whether or not it could be read.
    QFile::remove(listingPath());
    if (!listing) {
        if (!client.errorMessage().isEmpty())
            say(s_.messages.text(u"ftperror") + client.errorMessage());
        say(s_.messages.text(u"ftpcantdownload"));
        return;
    }
    // Blank lines of the listing are not passed on as names.
    QStringList names;
    for (const QString& name : *listing)
        if (!name.isEmpty())
            names << name;
    ui_->log->setPlainText(names.join(QLatin1Char('\n')));
    emit listed(names);
    accept();
}

} // namespace stowline::ui
