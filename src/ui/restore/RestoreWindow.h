#pragma once

#include "backup/ArchiveTreeModel.h"
#include "backup/BackupSearch.h"
#include "backup/DeliveryHistoryModel.h"
#include "backup/Preset.h"
#include "ui/restore/RestoreServices.h"

#include <QDialog>

#include <memory>

namespace Ui {
class RestoreWindow;
}

namespace stowline::ui {

using RestoreRow = backup::DeliveryRow;

// Where the archives of one preset went: every line of its delivery history, with the
// commands to check which of them still exist, to open them and to fetch an upload back.
class RestoreWindow final : public QDialog {
    Q_OBJECT
public:
    // The window's name in the language files' FORMS section.
    static constexpr const char* kFormName = "restoreform";

    RestoreWindow(RestoreServices services, QString presetName, QWidget* parent = nullptr);
    ~RestoreWindow() override;
    Q_DISABLE_COPY_MOVE(RestoreWindow)

    // The restore command: shows the window modally when the preset's history has lines,
    // searching for `search` when that is given.
    static void open(const RestoreServices& services, const QString& presetName,
                     QWidget* parent = nullptr, const QString& search = {});

    // Reads the history again; false (the list unchanged) when it is missing or empty.
    bool loadList();
    const QList<RestoreRow>& rows() const { return history_.rows(); }
    const backup::DeliveryHistoryModel& history() const { return history_; }
    const backup::tarcopt& preset() const { return preset_; }

    // The commands of the window.
    void refreshCopies();
    void refreshDiscFiles();
    void refreshUploads();
    void activateRow(int row);
    void openFolderLink();
    // Marks the uploads after a listing of the server folder; an empty listing changes
    // nothing.
    void markUploads(const QStringList& listing);
    // Extracts the row's archive into a folder the person at the desk chooses, asking for
    // the password when the archive has one and before files there are replaced.
    void restoreToFolder(int row);
    // The archive of a row as a local file: the copy, the file on the mounted disc, the
    // downloaded upload. Empty when there is none.
    QString localArchive(int row) const;

    // Shows the files of the row's archive in the contents tree.
    void showContents(int row);
    const backup::ArchiveTreeModel& contents() const { return tree_; }
    // Lists every version of the files whose path holds `text` (or that were stored from
    // the absolute path `text`) in the deliveries that can be read here.
    void search(const QString& text);
    bool isSearching() const { return search_.isRunning(); }
    const backup::SearchResultsModel& results() const { return results_; }
    // Restores the files and folders selected in the tree or in the search results
    // (whichever tab is shown): where they came from, or below a chosen folder.
    void restoreSelection(bool toOriginalPlace);

private:
    void openDownload(int row);
    // The archive of a row that can be read here, also for an upload of which a copy or
    // an earlier download holds the same file.
    QString readableArchive(int row) const;
    QList<backup::StoredRoot> rootsOf(const QString& archive) const;
    void searchFinished(bool cancelled);
    int selectedRow() const;

    RestoreServices s_;
    QString presetName_;
    std::unique_ptr<Ui::RestoreWindow> ui_;
    backup::tarcopt preset_;
    backup::DeliveryHistoryModel history_;
    backup::ListingCache listings_;
    backup::ArchiveTreeModel tree_;
    QString treeArchive_;
    backup::BackupSearch search_{listings_};
    backup::SearchResultsModel results_;
    // Asked once and kept while the window is open.
    QString password_;
};

} // namespace stowline::ui
