/*
 * Asks where the program keeps its settings, offering the all-users folder, this user's folder or
 * a typed one, and chooseDataFolder returns the answer. OK goes through acceptChoice, which lets
 * setup_.choose judge the folder and keeps the dialog open unless it accepts; chosenFolder holds a
 * result only after an accepted choice.
 */
#include "ui/DataFolderDialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace stowline::ui {

DataFolderDialog::DataFolderDialog(const core::DataFolderSetup& setup, QWidget* parent)
    : QDialog(parent), setup_(setup) {
    setObjectName(QStringLiteral("datafolderform"));
    // The question is the dialog's first line, not only its title: a window manager cuts a
    // long title of a narrow dialog.
    setWindowTitle(QStringLiteral("Settings folder"));
    auto* question = new QLabel(QStringLiteral("Where should SWL keep its settings?"), this);
    question->setObjectName(QStringLiteral("question"));
    question->setWordWrap(true);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    allUsersRadioButton_ =
        new QRadioButton(QStringLiteral("For all users: %1").arg(setup.allUsersFolder()), this);
    thisUserRadioButton_ = new QRadioButton(
        QStringLiteral("For this user only: %1").arg(setup.thisUserFolder()), this);
    typedRadioButton_ = new QRadioButton(QStringLiteral("In this folder:"), this);
    folderLineEdit_ = new QLineEdit(this);
    folderLineEdit_->setObjectName(QStringLiteral("folderLineEdit"));
    // This user's folder is the preselected answer.
    thisUserRadioButton_->setChecked(true);
    // textEdited fires only when the user types, so typing in the box selects the third choice,
    // while a programmatic setText does not.
    connect(folderLineEdit_, &QLineEdit::textEdited, typedRadioButton_,
            [this] { typedRadioButton_->setChecked(true); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DataFolderDialog::acceptChoice);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{question, allUsersRadioButton_, thisUserRadioButton_,
                                         typedRadioButton_, folderLineEdit_, buttons})
        layout->addWidget(widget);
    // Room for the title and the program's name the window system adds to it.
    constexpr int kTitleFrame = 160;
    // The minimum width fits the title, a dash, the application's display name and 160 px of
    // frame, so the whole title can show.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle() + QStringLiteral(" — ") +
                                                    QGuiApplication::applicationDisplayName()) +
                    kTitleFrame);
}

void DataFolderDialog::acceptChoice() {
    QString folder;
    if (allUsersRadioButton_->isChecked())
        folder = setup_.allUsersFolder();
    else if (thisUserRadioButton_->isChecked())
        folder = setup_.thisUserFolder();
    else
        folder = folderLineEdit_->text().trimmed();
    // An empty typed folder does nothing: the dialog stays open with no message.
    if (folder.isEmpty())
        return;
    const core::DataFolderSetup::Choice choice =
        setup_.choose(folder, typedRadioButton_->isChecked());
    // The message is shown whether or not the choice is accepted, so a warning can come just
    // before the dialog closes.
    if (!choice.message.isEmpty())
        QMessageBox::warning(this, windowTitle(), choice.message);
    if (!choice.accepted)
        return;
    chosen_ = folder;
    accept();
}

QString DataFolderDialogChooser::chooseDataFolder(const core::DataFolderSetup& setup) {
    DataFolderDialog dialog(setup);
    // A cancelled dialog yields an empty string.
    return dialog.exec() == QDialog::Accepted ? dialog.chosenFolder() : QString();
}

} // namespace stowline::ui
