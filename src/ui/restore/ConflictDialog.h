#pragma once

#include "backup/RestorePlan.h"

#include <QDialog>

#include <optional>

class QCheckBox;

namespace stowline::ui {

// Asks what to do with a file that is already where a restored one goes: replace it,
// keep both, skip it, or replace it only when it is older; optionally for the rest of
// the restore too.
class ConflictDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConflictDialog)
public:
    static constexpr const char* kFormName = "restoreconflictform";

    ConflictDialog(const QString& path, qint64 existingModified, qint64 restoredModified,
                   QWidget* parent = nullptr);

    // Nothing when the restore is to stop.
    std::optional<backup::ConflictAnswer> answer() const { return answer_; }

private:
    void choose(backup::ConflictChoice choice);

    QCheckBox* applyToAll_ = nullptr;
    std::optional<backup::ConflictAnswer> answer_;
};

} // namespace stowline::ui
