/*
 * Shows one preset's delivery history, read from its ".hst" file into history_ and displayed
 * through MarkIcons, and restores from it. Activating a row opens the archive, shows the mail
 * details or opens FtpDownloadWindow. Changing the current row lists that archive's contents in
 * the tree from listings_. The search tab collects every history archive that has a local file and
 * runs search_ into results_. restoreSelection turns the tree or search selection into
 * RestoreRequests, aimed at roots from the ".rts" index or at a chosen folder, and runs them with
 * SelectionRestore. restoreToFolder extracts a whole archive with ArchiveExtraction.
 * FtpCheckWindow and FtpDownloadWindow run modally, and their results update history_.
 */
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
#include "ui/restore/SelectionRestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>

namespace stowline::ui {

using backup::DeliveryMark;

namespace {
// Section indexes of the history list; the stamp column is the one that also carries the mark
// icon.
constexpr int kStampColumn = 0;
constexpr int kKindColumn = 1;
constexpr int kLocationColumn = 2;
constexpr int kStampColumnWidth = 175;
constexpr int kKindColumnWidth = 80;
constexpr int kLocationColumnWidth = 360;

// Shows each row's mark as an icon of the window's style.
class MarkIcons final : public QIdentityProxyModel {
public:
    // The proxy is parented to the window, which deletes it, and it keeps the window so it can ask
    // the window's current style for icons.
    explicit MarkIcons(QWidget& window) : QIdentityProxyModel(&window), window_(window) {}
    // Only the decoration of the stamp column is replaced, and every other role and column passes
    // through. Untested, and any mark value outside the switch, gets the question icon.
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

// preset_ is loaded here before anything reads it, such as the folder link tooltip below. history_
// gets the mount table so disc rows can be found on mounted discs.
RestoreWindow::RestoreWindow(RestoreServices services, QString presetName, QWidget* parent)
    : QDialog(parent), s_(std::move(services)), presetName_(std::move(presetName)),
      ui_(std::make_unique<Ui::RestoreWindow>()), history_(*s_.mounts) {
    ui_->setupUi(this);
    s_.store.LoadPreset(presetName_, preset_);
    auto* icons = new MarkIcons(*this);
    icons->setSourceModel(&history_);
    // MarkIcons is an identity proxy, so a row number in the view is the same row in history_, and
    // the handlers below use index.row() directly with rows().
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
    // The menu appears only over a row, and it captures that row by value, so it acts on the row
    // that was clicked even if another row is current.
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

    ui_->archivetree->setModel(&tree_);
    ui_->archivetree->header()->resizeSection(backup::ArchiveTreeModel::NameColumn, 360);
    // This is connected after setModel because setModel gives the view a new selection model, and
    // a connection to the old one would never fire.
    connect(ui_->historyList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showContents(current.row()); });
    ui_->searchresults->setModel(&results_);
    ui_->searchresults->header()->resizeSection(backup::SearchResultsModel::PathColumn, 300);
    ui_->searchresults->header()->resizeSection(backup::SearchResultsModel::BackupColumn, 140);
    ui_->searchprogress->setVisible(false);
    connect(ui_->searchbutton, &QPushButton::clicked, this,
            [this] { search(ui_->searchfield->text()); });
    connect(ui_->searchfield, &QLineEdit::returnPressed, ui_->searchbutton, &QPushButton::click);
    connect(ui_->searchcancel, &QPushButton::clicked, &search_, &backup::BackupSearch::cancel);
    connect(&search_, &backup::BackupSearch::found, &results_, &backup::SearchResultsModel::add);
    // The maximum is kept at 1 or more because a 0..0 range turns the progress bar into a busy
    // indicator.
    connect(&search_, &backup::BackupSearch::progress, this, [this](int done, int total) {
        ui_->searchprogress->setMaximum(qMax(total, 1));
        ui_->searchprogress->setValue(done);
    });
    connect(&search_, &backup::BackupSearch::finished, this, &RestoreWindow::searchFinished);
    connect(ui_->contentstabs, &QTabWidget::currentChanged, this, [this] {
        if (ui_->contentstabs->currentWidget() == ui_->searchpage)
            ui_->searchfield->setFocus();
    });
    connect(ui_->restoreoriginal, &QPushButton::clicked, this, [this] { restoreSelection(true); });
    connect(ui_->restoreselection, &QPushButton::clicked, this,
            [this] { restoreSelection(false); });
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, ui_->helpbutton,
            &QPushButton::click);

    NamedCaptionKeys named;
    named.lists << ListCaptionKeys{QStringLiteral("restoreformcolumn"), ui_->historyList}
                << ListCaptionKeys{QStringLiteral("restoreformtreecolumn"), ui_->archivetree}
                << ListCaptionKeys{QStringLiteral("restoreformfoundcolumn"), ui_->searchresults};
    ChangeLang(*this, QString::fromLatin1(kFormName), s_.programFolder, s_.languageName, named);
    // The preset name is appended to whatever title the window has once the captions are set.
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + presetName_);
}

RestoreWindow::~RestoreWindow() = default;

// No window opens when the preset has no ".hst" file or its list cannot be loaded. A search given
// here runs before exec, so results show as the window appears.
void RestoreWindow::open(const RestoreServices& services, const QString& presetName,
                         QWidget* parent, const QString& search) {
    if (!QFileInfo::exists(services.store.presetFilePath(presetName, QStringLiteral(".hst"))))
        return;
    RestoreWindow window(services, presetName, parent);
    if (!window.loadList())
        return;
    if (!search.isEmpty())
        window.search(search);
    window.exec();
}

// Also runs when only3items is clicked, so the history reloads with the new setting. It returns
// false when the file is unreadable or the model rejects the lines.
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

// The check window is modal, and on success its listing reaches markUploads, which marks the
// uploaded rows in history_.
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

// Acts by the row's record kind: a copy or disc row opens the archive or reports that it cannot be
// found, a mail row only shows where it was sent, and an FTP row opens the download window. Other
// kinds do nothing.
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

// The row is captured by value, so the downloaded file becomes the local copy of the row that was
// activated while the modal window runs.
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

// Extracts a whole archive into a folder the person chooses. Existing files are replaced only when
// the folder is not empty and the person agrees; an empty folder gives false without asking. A
// wrong-password exit asks for a password and extracts again, until another result comes or the
// prompt is cancelled or left empty, which ends without any message. Exit codes 0 and 1 count as
// done, and any other code is shown as an error with its number, each followed by the archiver's
// report.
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
    int exitCode = extractWithProgress(s_, *this, archive, folder, password, replace, {}, report);
    while (exitCode == ArchiveExtraction::kWrongPassword) {
        QString answer;
        if (!s_.prompts.askText(s_.messages.text(u"restorepassword"),
                                core::formatMessage(s_.messages.text(u"restorepasswordfor"),
                                                    {QFileInfo(archive).fileName()}),
                                answer, true) ||
            answer.isEmpty())
            return;
        password = answer;
        exitCode = extractWithProgress(s_, *this, archive, folder, password, replace, {}, report);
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

// Gives an FTP row without a local file a readable archive from a copy row made at the same stamp
// with the same file name. Example: an upload named a.rar with stamp S uses the copy row
// "/m/a.rar" with stamp S, if that one exists.
QString RestoreWindow::readableArchive(int row) const {
    const QString local = localArchive(row);
    if (!local.isEmpty() || row < 0 || row >= rows().size())
        return local;
    const backup::DeliveryRecord& record = rows().at(row).record;
    if (record.kind() != backup::kFtpKind)
        return {};
    // The same archive delivered as a copy as well.
    const QString name = backup::uploadedFileName(record.location);
    for (int other = 0; other < rows().size(); ++other) {
        const backup::DeliveryRecord& copy = rows().at(other).record;
        if (copy.kind() == backup::kCopyKind && copy.stamp == record.stamp &&
            QFileInfo(copy.location).fileName() == name)
            return localArchive(other);
    }
    return {};
}

// With no readable archive, the tree is cleared and the status explains why, or stays blank when
// no row is current. Otherwise the status shows a listing error, or the number of files and the
// sum of their sizes with folders left out. Example: "a.rar: 3 files, 1200 bytes". A single
// top-level entry is expanded.
void RestoreWindow::showContents(int row) {
    const QString archive = readableArchive(row);
    treeArchive_ = archive;
    if (archive.isEmpty()) {
        tree_.setListing(nullptr);
        const bool upload =
            row >= 0 && row < rows().size() && rows().at(row).record.kind() == backup::kFtpKind;
        ui_->contentsstatus->setText(
            row < 0 ? QString()
                    : s_.messages.text(upload ? u"restoredownloadfirst" : u"cannotlocatefile"));
        return;
    }
    const backup::SharedListing listing = listings_.listing(archive);
    tree_.setListing(listing);
    if (!listing->error.isEmpty()) {
        ui_->contentsstatus->setText(archive + QStringLiteral(": ") + listing->error);
        return;
    }
    qint64 bytes = 0;
    int files = 0;
    for (const backup::ArchiveItem& item : listing->items)
        if (!item.folder) {
            ++files;
            bytes += item.size;
        }
    ui_->contentsstatus->setText(
        QStringLiteral("%1: %2 files, %3 bytes%4")
            .arg(QFileInfo(archive).fileName())
            .arg(files)
            .arg(bytes)
            .arg(listing->encrypted ? QStringLiteral(" (protected by a password)") : QString()));
    if (tree_.rowCount() == 1)
        ui_->archivetree->expand(tree_.index(0, 0));
}

// Sources come from the whole history, loaded again without the only3items limit. A record without
// a local file can use the local copy of the matching shown row, such as one downloaded in this
// window. Each archive path is searched once. The results are reset to the new sources even for
// blank text, which then ends without a search.
void RestoreWindow::search(const QString& text) {
    ui_->searchfield->setText(text);
    ui_->contentstabs->setCurrentWidget(ui_->searchpage);
    const std::optional<QStringList> lines =
        core::readTextLines(s_.store.presetFilePath(presetName_, QStringLiteral(".hst")));
    QList<backup::SearchSource> sources;
    QSet<QString> seen;
    // Every delivery of the history, not only the rows shown.
    backup::DeliveryHistoryModel all(*s_.mounts);
    if (lines)
        all.load(*lines, false);
    for (int row = 0; row < all.rows().size(); ++row) {
        QString archive = all.localArchive(row);
        const backup::DeliveryRecord& record = all.rows().at(row).record;
        for (const RestoreRow& shown : rows())
            if (archive.isEmpty() && shown.record == record)
                archive = shown.localCopy;
        if (archive.isEmpty() || seen.contains(archive))
            continue;
        seen.insert(archive);
        sources << backup::SearchSource{record.stamp, record.kindText, archive};
    }
    results_.clear(sources);
    if (text.trimmed().isEmpty())
        return;
    ui_->searchprogress->setVisible(true);
    ui_->searchprogress->setValue(0);
    ui_->searchcancel->setEnabled(true);
    ui_->searchbutton->setEnabled(false);
    search_.start(sources, text.trimmed());
}

// The first result becomes current only when nothing is selected yet, so a selection made during
// the search is kept.
void RestoreWindow::searchFinished(bool) {
    // The newest version is the likely one to want back.
    if (results_.rowCount() > 0 && !ui_->searchresults->selectionModel()->hasSelection())
        ui_->searchresults->setCurrentIndex(results_.index(0, 0));
    ui_->searchprogress->setVisible(false);
    ui_->searchcancel->setEnabled(false);
    ui_->searchbutton->setEnabled(true);
}

// Roots are matched by the archive's file name in the preset's ".rts" index; an unreadable index
// gives none.
QList<backup::StoredRoot> RestoreWindow::rootsOf(const QString& archive) const {
    const std::optional<QStringList> index =
        core::readTextLines(s_.store.presetFilePath(presetName_, QStringLiteral(".rts")));
    return index ? backup::rootsOf(*index, QFileInfo(archive).fileName())
                 : QList<backup::StoredRoot>();
}

// On the search tab the selected versions are grouped per archive, taken from each version's first
// source, in first-seen order. On the contents tab a selected folder takes every file under it by
// path prefix: "docs" takes "docs/a.txt" but not "docsx/b". Requests for the original place use
// their roots. A request without roots, or any request for a chosen folder, uses one folder that
// is asked for at most once, and cancelling that choice stops the whole restore. The summary shows
// as an error when any file failed.
void RestoreWindow::restoreSelection(bool toOriginalPlace) {
    QList<RestoreRequest> requests;
    if (ui_->contentstabs->currentWidget() == ui_->searchpage) {
        QHash<QString, int> requestOf;
        for (const QModelIndex& index : ui_->searchresults->selectionModel()->selectedRows()) {
            const backup::SearchResultsModel::Version& version =
                results_.versions().at(index.row());
            const QString archive = results_.sources().at(version.sources.front()).archive;
            if (!requestOf.contains(archive)) {
                requestOf.insert(archive, static_cast<int>(requests.size()));
                requests << RestoreRequest{archive, {}, {}, {}};
            }
            requests[requestOf.value(archive)].files << version.item;
        }
    } else if (tree_.listing() && !treeArchive_.isEmpty()) {
        RestoreRequest request{treeArchive_, {}, {}, {}};
        QStringList files;
        QStringList folders;
        for (const QModelIndex& index : ui_->archivetree->selectionModel()->selectedRows()) {
            const QString path = index.data(backup::ArchiveTreeModel::PathRole).toString();
            (index.data(backup::ArchiveTreeModel::FolderRole).toBool() ? folders : files) << path;
        }
        for (const backup::ArchiveItem& item : tree_.listing()->items) {
            if (item.folder)
                continue;
            bool wanted = files.contains(item.path);
            for (const QString& folder : std::as_const(folders))
                wanted = wanted || item.path.startsWith(folder + QLatin1Char('/'));
            if (wanted)
                request.files << item;
        }
        if (!request.files.isEmpty())
            requests << request;
    }
    if (requests.isEmpty())
        return;
    QString folder;
    for (RestoreRequest& request : requests) {
        if (toOriginalPlace)
            request.roots = rootsOf(request.archive);
        if (!toOriginalPlace || request.roots.isEmpty()) {
            // Archives made before their folders were recorded, or a chosen folder.
            if (folder.isEmpty()) {
                if (toOriginalPlace)
                    s_.prompts.showMessage(
                        QLatin1Char('\n') +
                        QStringLiteral("Where the files of %1 came from is not recorded. "
                                       "Please choose the folder to restore them to.")
                            .arg(QFileInfo(request.archive).fileName()));
                folder = s_.chooseFolder ? s_.chooseFolder(s_.messages.text(u"restorechoosefolder"),
                                                           QDir::homePath())
                                         : QString();
                if (folder.isEmpty())
                    return;
            }
            request.folder = folder;
        }
    }
    SelectionRestore restore(s_, *this, password_);
    const RestoreCounts counts = restore.run(requests);
    const QString summary =
        QStringLiteral("%1 restored, %2 skipped, %3 failed.")
            .arg(counts.restored)
            .arg(counts.skipped)
            .arg(counts.failed) +
        (counts.errors.isEmpty() ? QString() : QLatin1Char('\n') + counts.errors.join(u'\n'));
    if (counts.failed > 0)
        s_.prompts.showError(QLatin1Char('\n') + summary);
    else
        s_.prompts.showMessage(QLatin1Char('\n') + summary);
}

// Opens the preset's folder, preset_.dir, which is also the link's tooltip.
void RestoreWindow::openFolderLink() {
    s_.opener.openFolder(preset_.dir);
}

} // namespace stowline::ui
