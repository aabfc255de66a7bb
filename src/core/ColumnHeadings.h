#pragma once

#include <QStringList>
#include <QVariant>

#include <utility>

namespace stowline::core {

// The column headings of a table model, which a language file may rename: what the
// models' headerData and setHeaderData share.
class ColumnHeadings {
public:
    explicit ColumnHeadings(QStringList texts) : texts_(std::move(texts)) {}

    // The heading of a horizontal section, else nothing.
    QVariant heading(int section, Qt::Orientation orientation, int role) const {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !holds(section))
            return {};
        return texts_.at(section);
    }
    // False when the section, orientation or role is not a heading's.
    bool rename(int section, Qt::Orientation orientation, const QVariant& value, int role) {
        if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) ||
            !holds(section))
            return false;
        texts_[section] = value.toString();
        return true;
    }

private:
    bool holds(int section) const { return section >= 0 && section < texts_.size(); }
    QStringList texts_;
};

} // namespace stowline::core
