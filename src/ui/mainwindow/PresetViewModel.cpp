/*
 * Wraps the preset list model for display and passes rows through unchanged. It replaces the
 * horizontal headings with its own editable texts, gives the name column the preset's picture and
 * gives the result column an icon for the run result. Pictures are read from their files on first
 * request and cached by path. The cache is cleared whenever the rows are rebuilt or the source
 * model is swapped.
 */
#include "ui/mainwindow/PresetViewModel.h"

#include "backup/PresetListModel.h"
#include "ui/PictureFile.h"

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QStyle>

namespace stowline::ui {

PresetViewModel::PresetViewModel(QObject* parent)
    : QIdentityProxyModel(parent), headings_{QStringLiteral("Preset"), QStringLiteral("Next run"),
                                             QStringLiteral("Last run"),
                                             QStringLiteral("Last result")} {
    // Cached pictures belong to the old rows: clearing them makes each rebuild read picture files
    // again, so a changed or removed picture shows.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { pictures_.clear(); });
    connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] { pictures_.clear(); });
}

QIcon PresetViewModel::resultIcon(backup::RunResult result) {
    QStyle* style = QApplication::style();
    switch (result) {
    case backup::RunResult::Succeeded:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    case backup::RunResult::SucceededWithWarnings:
        return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case backup::RunResult::Failed:
    // Both outcomes share the critical icon.
    case backup::RunResult::Aborted:
        return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case backup::RunResult::None:
        break;
    }
    return {};
}

QVariant PresetViewModel::data(const QModelIndex& index, int role) const {
    // The result is stored as an int under ResultRole and cast back; None gives a null icon and
    // therefore no decoration.
    if (role == Qt::DecorationRole && index.column() == backup::PresetListModel::LastResultColumn) {
        const QIcon icon = resultIcon(static_cast<backup::RunResult>(
            index.data(backup::PresetListModel::ResultRole).toInt()));
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    // Only the name column's decoration is replaced; every other role and column comes from the
    // source.
    if (role != Qt::DecorationRole || index.column() != backup::PresetListModel::NameColumn)
        return QIdentityProxyModel::data(index, role);
    const QString path = index.data(backup::PresetListModel::PicturePathRole).toString();
    if (path.isEmpty())
        return {};
    // A failed load is cached as a null pixmap too, so a missing file is not read again until the
    // next reset.
    auto found = pictures_.constFind(path);
    if (found == pictures_.constEnd())
        found = pictures_.insert(path, loadPicture(path));
    return found->isNull() ? QVariant() : QVariant(*found);
}

QVariant PresetViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headings come from headings_; other sections, orientations and roles
    // fall back to the source model.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < headings_.size())
        return headings_.at(section);
    return QIdentityProxyModel::headerData(section, orientation, role);
}

bool PresetViewModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
    // EditRole and DisplayRole are treated alike; anything else returns false and emits no signal.
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) ||
        section < 0 || section >= headings_.size())
        return false;
    headings_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

QPixmap PresetViewModel::loadPicture(const QString& path) {
    const QImage image = readPictureFile(path);
    if (image.isNull())
        return {};
    QPixmap picture = QPixmap::fromImage(image);
    // The lower-left pixel gives the background colour, and every pixel of that colour becomes
    // transparent.
    const QColor transparent = image.pixelColor(0, image.height() - 1);
    picture.setMask(picture.createMaskFromColor(transparent, Qt::MaskInColor));
    return picture;
}

} // namespace stowline::ui
