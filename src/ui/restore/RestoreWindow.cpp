#include "ui/restore/RestoreWindow.h"

#include "ui_RestoreWindow.h"

#include "backup/PresetFiles.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "core/TextFiles.h"
#include "platform/Prompts.h"
#include "ui/FormCaptions.h"
#include "ui/help/HelpTopics.h"
#include "ui/restore/ArchiveExtraction.h"
#include "ui/restore/DesktopOpener.h"
#include "ui/restore/FtpCheckWindow.h"
#include "ui/restore/FtpDownloadWindow.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMenu>
#include <QProgressDialog>
#include <QShortcut>
#include <QStyle>

namespace stowline::ui {

using backup::DeliveryMark;

namespace {
constexpr int kStampColumn = 0;
constexpr int kKindColumn = 1;
constexpr int kLocationColumn = 2;
constexpr int kStampColumnWidth = 175;
constexpr int kKindColumnWidth = 80;
constexpr int kLocationColumnWidth = 360;

// Shows each row's mark as an icon of the window's style.
class MarkIcons final : public QIdentityProxyModel {
public:
    explicit MarkIcons(QWidget& window) : QIdentityProxyModel(&window), window_(window) {}
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DecorationRole || index.column() != kStampColumn)
            return QIdentityProxyModel::data(index, role);
        const auto mark = static_cast<DeliveryMark>(
            QIdentityProxyModel::data(index, backup::DeliveryHistoryModel::MarkRole).toInt());
        switch (mark) {
        case DeliveryMark::Present:
            return window_.style()->standardIcon(QStyle::SP_DialogApplyButton);
        case DeliveryMark::Missing:
            return window_.style()->standardIcon(QStyle::SP_DialogCancelButton);
        case DeliveryMark::Untested:
            break;
        }
        return window_.style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    }

private:
    QWidget& window_;
};
} // namespace

RestoreWindow::RestoreWindow(RestoreServices services, QString presetName, QWidget* parent)
    : QDialog(parent), s_(std::move(services)), presetName_(std::move(presetName)),
      ui_(std::make_unique<Ui::RestoreWindow>()), history_(*s_.mounts) {
    ui_->setupUi(this);
    s_.store.LoadPreset(presetName_, preset_);
    auto* icons = new MarkIcons(*this);
    icons->setSourceModel(&history_);
    ui_->historyList->setModel(icons);

    QHeaderView* header = ui_->historyList->header();
    header->resizeSection(kStampColumn, kStampColumnWidth);
    header->resizeSection(kKindColumn, kKindColumnWidth);
    header->resizeSection(kLocationColumn, kLocationColumnWidth);

    connect(ui_->only3items, &QCheckBox::clicked, this, &RestoreWindow::loadList);
    connect(ui_->refreshcopies, &QPushButton::clicked, this, &RestoreWindow::refreshCopies);
    connect(ui_->refreshcd, &QPushButton::clicked, this, &RestoreWindow::refreshDiscFiles);
    connect(ui_->refreshftp, &QPushButton::clicked, this, &RestoreWindow::refreshUploads);
    connect(ui_->historyList, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { activateRow(index.row()); });
    connect(ui_->folderlink, &QLabel::linkActivated, this, &RestoreWindow::openFolderLink);
    ui_->folderlink->setToolTip(preset_.dir);
    connect(ui_->helpbutton, &QPushButton::clicked, this,
            [this] { s_.help.ShowHelpTopic(QString::fromLatin1(topics::kRestore)); });
    connect(ui_->restoretofolder, &QPushButton::clicked, this,
            [this] { restoreToFolder(selectedRow()); });
    ui_->historyList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->historyList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = ui_->historyList->indexAt(at);
        const int row = index.isValid() ? index.row() : -1;
        if (row < 0)
            return;
        QMenu menu(this);
        menu.addAction(ui_->restoretofolder->text(), this, [this, row] { restoreToFolder(row); });
        menu.exec(ui_->historyList->viewport()->mapToGlobal(at));
    });
    connect(ui_->closebutton, &QPushButton::clicked, this, &QDialog::reject);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, ui_->helpbutton,
            &QPushButton::click);

    NamedCaptionKeys named;
    named.lists << ListCaptionKeys{QStringLiteral("restoreformcolumn"), ui_->historyList};
    ChangeLang(*this, QString::fromLatin1(kFormName), s_.programFolder, s_.languageName, named);
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + presetName_);
}

RestoreWindow::~RestoreWindow() = default;

void RestoreWindow::open(const RestoreServices& services, const QString& presetName,
                         QWidget* parent) {
    if (!QFileInfo::exists(services.store.presetFilePath(presetName, QStringLiteral(".hst"))))
        return;
    RestoreWindow window(services, presetName, parent);
    if (window.loadList())
        window.exec();
}

bool RestoreWindow::loadList() {
    const std::optional<QStringList> lines =
        core::readTextLines(s_.store.presetFilePath(presetName_, QStringLiteral(".hst")));
    return lines && history_.load(*lines, ui_->only3items->isChecked());
}

void RestoreWindow::refreshCopies() {
    history_.refreshCopies();
}

void RestoreWindow::refreshDiscFiles() {
    history_.refreshDiscFiles();
}

void RestoreWindow::refreshUploads() {
    FtpCheckWindow check(s_, preset_, this);
    connect(&check, &FtpCheckWindow::listed, this, &RestoreWindow::markUploads);
    check.exec();
}

void RestoreWindow::markUploads(const QStringList& listing) {
    history_.markUploads(listing);
}

QString RestoreWindow::localArchive(int row) const {
    return history_.localArchive(row);
}

void RestoreWindow::activateRow(int row) {
    if (row < 0 || row >= rows().size())
        return;
    const backup::DeliveryRecord& record = rows().at(row).record;
    const QChar kind = record.kind();
    if (kind == backup::kCopyKind || kind == backup::kDiscKind) {
        const QString path = localArchive(row);
        if (path.isEmpty())
            s_.prompts.showMessage(QLatin1Char('\n') + s_.messages.text(u"cannotlocatefile"));
        else
            s_.opener.openArchive(path, s_.options.pwi);
    } else if (kind == backup::kMailKind) {
        const backup::MailRecordParts parts = backup::mailRecordParts(record);
        s_.prompts.showMessage(QLatin1Char('\n') +
                               core::formatMessage(s_.messages.text(u"restoreemail"),
                                                   {parts.recipient, parts.fileName,
                                                    s_.messages.text(u"sentbyswl"), parts.day}));
    } else if (kind == backup::kFtpKind) {
        openDownload(row);
    }
}

void RestoreWindow::openDownload(int row) {
    FtpDownloadWindow download(s_, preset_,
                               backup::splitFtpLocation(rows().at(row).record.location), this);
    connect(&download, &FtpDownloadWindow::downloaded, this,
            [this, row](const QString& path) { history_.setLocalCopy(row, path); });
    download.exec();
}

int RestoreWindow::selectedRow() const {
    const QModelIndex current = ui_->historyList->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void RestoreWindow::restoreToFolder(int row) {
    if (row < 0 || row >= rows().size())
        return;
    const QString archive = localArchive(row);
    if (archive.isEmpty()) {
        const bool upload = rows().at(row).record.kind() == backup::kFtpKind;
        s_.prompts.showMessage(QLatin1Char('\n') + s_.messages.text(upload ? u"restoredownloadfirst"
                                                                           : u"cannotlocatefile"));
        return;
    }
    const QString folder =
        s_.chooseFolder
            ? s_.chooseFolder(s_.messages.text(u"restorechoosefolder"), QDir::homePath())
            : QString();
    if (folder.isEmpty())
        return;
    const bool replace =
        !QDir(folder).isEmpty() &&
        s_.prompts.askYesNo(
            QLatin1Char('\n') +
            core::formatMessage(s_.messages.text(u"restorereplaceexisting"), {folder}));
    QString password;
    QString report;
    int exitCode = extract(archive, folder, password, replace, report);
    while (exitCode == ArchiveExtraction::kWrongPassword) {
        QString answer;
        if (!s_.prompts.askText(s_.messages.text(u"restorepassword"),
                                core::formatMessage(s_.messages.text(u"restorepasswordfor"),
                                                    {QFileInfo(archive).fileName()}),
                                answer, true) ||
            answer.isEmpty())
            return;
        password = answer;
        exitCode = extract(archive, folder, password, replace, report);
    }
    if (exitCode == ArchiveExtraction::kSuccess || exitCode == ArchiveExtraction::kWarning)
        s_.prompts.showMessage(
            QLatin1Char('\n') +
            core::formatMessage(s_.messages.text(u"restoredone"), {archive, folder}) +
            QLatin1Char('\n') + report);
    else
        s_.prompts.showError(QLatin1Char('\n') +
                             core::formatMessage(s_.messages.text(u"restorefailed"),
                                                 {archive, QString::number(exitCode)}) +
                             QLatin1Char('\n') + report);
}

int RestoreWindow::extract(const QString& archive, const QString& folder, const QString& password,
                           bool replaceExisting, QString& report) {
    ArchiveExtraction extraction(s_.extractor);
    QProgressDialog progress(
        core::formatMessage(s_.messages.text(u"restoring"), {QFileInfo(archive).fileName()}),
        s_.messages.text(u"restorecancel"), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    QEventLoop loop;
    int exitCode = -1;
    bool done = false;
    connect(&extraction, &ArchiveExtraction::progress, &progress,
            [&progress](qint64 done, qint64 total) {
                if (total <= 0)
                    return;
                progress.setMaximum(100);
                progress.setValue(static_cast<int>(done * 100 / total));
            });
    connect(&extraction, &ArchiveExtraction::finished, &loop, [&](int code) {
        exitCode = code;
        done = true;
        loop.quit();
    });
    connect(&progress, &QProgressDialog::canceled, &extraction, &ArchiveExtraction::cancel);
    extraction.start(archive, folder, password, replaceExisting);
    progress.show();
    if (!done)
        loop.exec();
    report = extraction.report();
    if (!extraction.errors().isEmpty())
        report += (report.isEmpty() ? QString() : QStringLiteral("\n")) + extraction.errors();
    return exitCode;
}

void RestoreWindow::openFolderLink() {
    s_.opener.openFolder(preset_.dir);
}

} // namespace stowline::ui
