/*
 * Builds a modal question that shows the conflicting path and both modification times, with one
 * button for each conflict choice, a Cancel button and an apply-to-all check box. A choice button
 * stores its choice together with the check box state in answer_ and accepts the dialog. Cancel
 * rejects and leaves answer_ empty, which answer() returns as nothing. Every widget gets an object
 * name.
 */
#include "ui/restore/ConflictDialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace stowline::ui {

using backup::ConflictChoice;

namespace {
// A time of zero or less shows as "?", so an unknown modification time never appears as the epoch.
// Positive values are shown in local time.
QString timeText(qint64 seconds) {
    return seconds > 0 ? QDateTime::fromSecsSinceEpoch(seconds).toString(
                             QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QStringLiteral("?");
}
} // namespace

ConflictDialog::ConflictDialog(const QString& path, qint64 existingModified,
                               qint64 restoredModified, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowTitle(tr("File already there"));
    auto* layout = new QVBoxLayout(this);
    auto* question =
        new QLabel(tr("%1\nis already there (modified %2). The restored file was modified %3.\n"
                      "What should be done with it?")
                       .arg(path, timeText(existingModified), timeText(restoredModified)),
                   this);
    question->setObjectName(QStringLiteral("question"));
    question->setWordWrap(true);
    layout->addWidget(question);
    auto* buttons = new QHBoxLayout;
    // Each button's slot captures its own choice by value, so each button yields the choice it was
    // made with after addChoice returns.
    const auto addChoice = [&](const char* name, const QString& text, ConflictChoice choice) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, [this, choice] { choose(choice); });
        buttons->addWidget(button);
    };
    addChoice("replace", tr("&Replace"), ConflictChoice::Replace);
    addChoice("keepboth", tr("&Keep both"), ConflictChoice::KeepBoth);
    addChoice("skip", tr("&Skip"), ConflictChoice::Skip);
    addChoice("replaceolder", tr("Replace if &older"), ConflictChoice::ReplaceIfOlder);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    applyToAll_ = new QCheckBox(tr("&Apply to all further files of this restore"), this);
    applyToAll_->setObjectName(QStringLiteral("applytoall"));
    layout->addWidget(applyToAll_);
}

// The check box is read at the moment of the click, so ticking it after a choice has no effect.
void ConflictDialog::choose(ConflictChoice choice) {
    answer_ = backup::ConflictAnswer{choice, applyToAll_->isChecked()};
    accept();
}

} // namespace stowline::ui
