/*
 * Edits one backup preset in a tabbed dialog. load reads the preset, or the defaults for a new
 * one. showPreset puts a preset into the pages' fields and keeps it in loaded_, and shownPreset
 * reads the fields back over loaded_; changes of key controls run a rule over the shown preset and
 * show the result again. confirm checks the preset and saves it with its include, exclude, notes
 * and comment lists. The include and exclude lists can be handed to an external text editor: the
 * written file is watched, its changes flow back through followListFile, and while the editor runs
 * the dialog refuses to close.
 */
#include "ui/preseteditor/PresetEditor.h"

#include "backup/PresetFields.h"
#include "backup/PresetFiles.h"
#include "backup/PresetList.h"
#include "core/DataFolder.h"
#include "core/MessageTable.h"
#include "core/ProcessWait.h"
#include "core/ProgramState.h"
#include "core/TextFiles.h"
#include "platform/ProcessLauncher.h"
#include "platform/Prompts.h"
#include "ui/FormCaptions.h"
#include "ui/mainwindow/PresetViewModel.h"
#include "ui/preseteditor/AddFoldersForm.h"
#include "ui/preseteditor/EditorPages.h"
#include "ui/preseteditor/FilterDialog.h"
#include "ui/preseteditor/PresetFieldBinding.h"

#include "ui_ActionsPage.h"
#include "ui_FileListsPage.h"
#include "ui_NotesPage.h"
#include "ui_PresetEditor.h"
#include "ui_PresetGeneralPage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>

namespace stowline::ui {

namespace {
const QString kNewline = QStringLiteral("\n");

// Every list read from the window goes through this, so window lines and file lines are compared
// in the same form.
QStringList textLines(const QPlainTextEdit& edit) {
    return FileListsPage::lines(edit);
}

// The program and its parameters that open `file` in the user's text editor: $VISUAL,
// then $EDITOR, then the desktop's default application for the file.
std::pair<QString, QString> textEditorCommand(const QString& file) {
    // The file is quoted for an editor's command line; the opener case below returns the bare path
    // instead.
    const QString quoted = QLatin1Char('"') + file + QLatin1Char('"');
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const QString command = qEnvironmentVariable(variable).trimmed();
        if (command.isEmpty())
            continue;
        // Only the first blank splits the program from its options: "prog -a -b" gives program
        // "prog" and parameters `-a -b "file"`.
        const qsizetype blank = command.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return {command, quoted};
        return {command.left(blank), command.mid(blank + 1) + QLatin1Char(' ') + quoted};
    }
    // With neither variable set, the file itself is the program; editListInTextEditor recognises
    // this as the desktop opener.
    return {file, QString()};
}
} // namespace

PresetEditor::PresetEditor(PresetEditorServices services, const QString& presetName,
                           QWidget* parent)
    : QDialog(parent), s_(std::move(services)), ui_(new Ui::PresetEditor),
      general_(new PresetGeneralPage), actions_(new ActionsPage), fileLists_(new FileListsPage),
      notes_(new NotesPage), name_(presetName),
      newPreset_(presetName == QLatin1String(backup::kNewPresetMarker)) {
    ui_->setupUi(this);
    // showTab and currentTab cast EditorTab to and from the tab index, so the enum's values follow
    // this order of tabs.
    ui_->pages->addTab(general_, QStringLiteral("General"));
    ui_->pages->addTab(actions_, QStringLiteral("Actions"));
    ui_->pages->addTab(fileLists_, QStringLiteral("File lists"));
    ui_->pages->addTab(notes_, QStringLiteral("Notes"));
    const std::pair<QToolButton*, QStyle::StandardPixmap> icons[] = {
        {ui_->loaddefaultsettings, QStyle::SP_DialogResetButton},
        {ui_->savedefaultsettings, QStyle::SP_DialogSaveButton},
        {notes_->ui().selectglyph, QStyle::SP_DialogOpenButton},
        {notes_->ui().removeglyph, QStyle::SP_DialogDiscardButton},
    };
    // These buttons show only the style's icons; their texts are cleared.
    for (const auto& [button, icon] : icons) {
        button->setText(QString());
        button->setIcon(style()->standardIcon(icon));
    }
    Ui::PresetGeneralPage& general = general_->ui();
    // Items 0 and 1 carry the translated words, and showPreset maps the stored None and Auto
    // values onto these same texts.
    general.evolume->setItemText(0, text(u"nonewordtranslated"));
    general.evolume->setItemText(1, text(u"autowordtranslated"));
    // The filter turns a mouse release on the password field into the change-password prompt, as
    // handled in eventFilter.
    general.epassword->installEventFilter(this);
    connectDependencies();
    // The language comes first: it may hold texts for edit fields, which the preset's
    // values then replace.
    changeLang();
    // The marker name only flags a new preset; the name then starts empty so the user types one.
    if (newPreset_)
        name_.clear();
}

PresetEditor::~PresetEditor() = default;

QString PresetEditor::text(QStringView key) const {
    return s_.messages.text(key);
}

void PresetEditor::connectDependencies() {
    Ui::PresetGeneralPage& general = general_->ui();
    Ui::ActionsPage& actions = actions_->ui();
    Ui::FileListsPage& lists = fileLists_->ui();
    connect(general.eformat, &QComboBox::currentIndexChanged, this,
            [this] { applyRule(&formatChanged); });
    connect(actions.cdirectraring, &QCheckBox::toggled, this,
            [this] { applyRule(&directArchivingChanged); });
    connect(general.cpriority, &QCheckBox::toggled, this,
            [this] { applyRule(&priorityBoxChanged); });
    connect(general.crar5, &QCheckBox::toggled, this, [this] { applyRule(&rar5Changed); });
    connect(general.epriority, &QSlider::valueChanged, this, &PresetEditor::updatePriorityLabel);
    connect(general.earchivename, &QLineEdit::editingFinished, this,
            &PresetEditor::archiveNameLeft);
    // Unlike toggled, clicked comes only from the user, so boxes that showPreset sets raise no
    // prompt.
    connect(general.cencrypt, &QCheckBox::clicked, this, &PresetEditor::encryptionBoxClicked);
    connect(general.cdelete, &QCheckBox::clicked, this, &PresetEditor::deleteBoxClicked);
    connect(general.cignoreconfig, &QCheckBox::clicked, this,
            &PresetEditor::ignoreConfigBoxClicked);
    // The task boxes of the general tab mirror those of the actions tab.
    const std::pair<QCheckBox*, QCheckBox*> mirrored[] = {
        {general.cfoldertask, actions.cfoldertask2},
        {general.cftptask, actions.cftptask2},
        {general.cmailtask, actions.cmailtask2},
        {general.cdisctask, actions.cdisctask2},
    };
    for (const auto& [first, second] : mirrored) {
        // setChecked with the box's current state emits no toggled, so each pair of connections
        // stops after one round.
        connect(first, &QCheckBox::toggled, second, &QCheckBox::setChecked);
        connect(second, &QCheckBox::toggled, first, &QCheckBox::setChecked);
    }
    connect(ui_->bok, &QPushButton::clicked, this, &PresetEditor::confirm);
    connect(ui_->bcancel, &QPushButton::clicked, this, &PresetEditor::reject);
    connect(ui_->bhelp, &QPushButton::clicked, this, &PresetEditor::showHelp);
    connect(ui_->savedefaultsettings, &QToolButton::clicked, this, &PresetEditor::saveAsDefault);
    connect(ui_->loaddefaultsettings, &QToolButton::clicked, this, &PresetEditor::loadDefaults);
    connect(lists.editinclude, &QPushButton::clicked, this, [this] {
        editListInTextEditor(*fileLists_->ui().eincludelist, QStringLiteral(".inc"));
    });
    connect(lists.editexclude, &QPushButton::clicked, this, [this] {
        editListInTextEditor(*fileLists_->ui().eexcludelist, QStringLiteral(".exc"));
    });
    connect(lists.bfilter, &QPushButton::clicked, this, &PresetEditor::openFilter);
    connect(lists.bpicker, &QPushButton::clicked, this, &PresetEditor::openPicker);
    connect(lists.bexplorer, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::rootPath())); });
    connect(notes_->ui().selectglyph, &QToolButton::clicked, this, &PresetEditor::selectImage);
    connect(notes_->ui().removeglyph, &QToolButton::clicked, this, &PresetEditor::removeImage);
}

void PresetEditor::changeLang() {
    NamedCaptionKeys named;
    Ui::PresetGeneralPage& general = general_->ui();
    Ui::ActionsPage& actions = actions_->ui();
    named.lists << ListCaptionKeys{QStringLiteral("Form3copyclnrmode"), actions.copyclnrmode}
                << ListCaptionKeys{QStringLiteral("Form3ftpclnrmode"), actions.ftpclnrmode}
                << ListCaptionKeys{QStringLiteral("Form3s3clnrmode"), actions.s3clnrmode}
                << ListCaptionKeys{QStringLiteral("Form3rcloneclnrmode"), actions.rcloneclnrmode}
                << ListCaptionKeys{QStringLiteral("Form3edirectraringmode"),
                                   actions.edirectraringmode}
                << ListCaptionKeys{QStringLiteral("Form3ecompression"), general.ecompression}
                << ListCaptionKeys{QStringLiteral("Form3epaths"), general.epaths};
    ChangeLang(*this, QString::fromLatin1(kFormName), s_.programFolder, s_.language, named);
    resizeCheckBoxes();
}

void PresetEditor::resizeCheckBoxes() {
    // Translated captions are often longer than the English ones: every check box is
    // at least as wide as its caption and its check mark.
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        const int mark = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                         box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        // The minimum width is the caption's width plus the indicator and its spacing, with a few
        // pixels to spare.
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(box->text()) + mark + 5);
    }
}

bool PresetEditor::load(bool running) {
    if (running) {
        // A preset that is part of a running backup is not opened.
        s_.prompts.showMessage(kNewline + text(u"presetisrunningnow"));
        return false;
    }
    backup::tarcopt preset;
    if (newPreset_) {
        // A new preset starts from the saved defaults when they exist and load; otherwise it
        // starts from the built-in defaults.
        if (!QFile::exists(s_.store.defaultsFilePath()) ||
            !s_.store.LoadPreset(QString::fromLatin1(backup::kDefaultsPresetName), preset))
            backup::SetPresetDefaults(preset);
    } else {
        if (!s_.store.LoadPreset(name_, preset)) {
            s_.prompts.showError(kNewline + text(u"errorcannotedit") + name_);
            return false;
        }
        // A preset with a password opens only when the typed text equals the stored one; a cancel
        // or a mismatch refuses it.
        if (!preset.pwd.isEmpty()) {
            QString typed;
            if (!s_.prompts.askText(text(u"enterpasswordfor") + name_, QString(), typed, true))
                return false;
            if (typed != preset.pwd) {
                s_.prompts.showError(kNewline + text(u"incorrectpassword"));
                return false;
            }
        }
    }
    general_->ui().epresetname->setText(name_);
    // Only a new preset's name can be typed; an existing preset keeps its name.
    general_->ui().epresetname->setReadOnly(!newPreset_);
    // Without a discRecording service, disc recording counts as unavailable with no recorders.
    const DiscRecording disc = s_.discRecording ? s_.discRecording() : DiscRecording();
    discAvailable_ = disc.available;
    actions_->ui().erecorder->addItems(disc.recorders);
    if (!discAvailable_) {
        for (QCheckBox* box : {general_->ui().cdisctask, actions_->ui().cdisctask2})
            box->setToolTip(text(u"discnotavailable"));
    }
    // The fields are filled first; the side files and the picture then fill the file lists and
    // notes pages.
    showPreset(preset);
    if (!newPreset_)
        loadSideFiles(name_);
    showPresetImage();
    showTab(EditorTab::General);
    // A preset with a disc task on a system without disc recording is warned that the task will
    // go; confirm clears it.
    if (preset.cdw && !discAvailable_)
        s_.prompts.showMessage(kNewline + text(u"discwillbecleared"));
    return true;
}

void PresetEditor::loadSideFiles(const QString& name) {
    const auto read = [&](const char* extension) {
        // A missing or unreadable file gives an empty list.
        return core::readTextLines(s_.store.presetFilePath(name, QLatin1String(extension)))
            .value_or(QStringList());
    };
    setIncludeLines(read(".inc"));
    setExcludeLines(read(".exc"));
    FileListsPage::setLines(*notes_->ui().enotes, read(".not"));
    FileListsPage::setLines(*notes_->ui().ecomment, read(".cmt"));
}

QString PresetEditor::presetName() const {
    // For a new preset the name is whatever the field holds now, possibly empty.
    return newPreset_ ? general_->ui().epresetname->text() : name_;
}

backup::tarcopt PresetEditor::shownPreset() const {
    // Starting from loaded_ keeps values that no field shows, such as the attribute switch that
    // openFilter stores there.
    backup::tarcopt preset = loaded_;
    readPresetFields(*this, preset);
    return preset;
}

void PresetEditor::showPreset(const backup::tarcopt& preset) {
    loaded_ = preset;
    // Only the shown copy gets the translated volume words; loaded_ keeps the stored values.
    backup::tarcopt shown = preset;
    if (shown.vol == QLatin1String("Auto"))
        shown.vol = text(u"autowordtranslated");
    else if (shown.vol == QLatin1String("None"))
        shown.vol = text(u"nonewordtranslated");
    // The dictionary choices depend on the RAR5 flag, so they are refilled before the fields pick
    // an item.
    fillDictionaryChoices(shown.ra5);
    showPresetFields(*this, shown);
    const Ui::ActionsPage& actions = actions_->ui();
    Ui::PresetGeneralPage& general = general_->ui();
    // After the fields are shown, the general tab's task boxes take the states of the actions
    // tab's boxes.
    general.cfoldertask->setChecked(actions.cfoldertask2->isChecked());
    general.cftptask->setChecked(actions.cftptask2->isChecked());
    general.cmailtask->setChecked(actions.cmailtask2->isChecked());
    general.cdisctask->setChecked(actions.cdisctask2->isChecked());
    updatePriorityLabel();
    applyControlStates();
}

void PresetEditor::fillDictionaryChoices(bool rar5) {
    QComboBox& list = *general_->ui().edictionary;
    // Blocking signals keeps the clear and refill from calling the rule handlers through
    // currentIndexChanged.
    const QSignalBlocker quiet(list);
    const int chosen = list.currentIndex();
    list.clear();
    list.addItems(dictionaryChoices(rar5, text(u"autowordtranslated")));
    // The previous index is kept; an empty list gives -1, which qMax turns into 0.
    list.setCurrentIndex(qMax(0, chosen));
}

void PresetEditor::applyRule(void (*rule)(backup::tarcopt&)) {
    // showPreset sets controls whose signals call applyRule again; the flag drops those nested
    // calls, so a rule runs once for each change.
    if (applyingRule_)
        return;
    applyingRule_ = true;
    backup::tarcopt preset = shownPreset();
    rule(preset);
    showPreset(preset);
    applyingRule_ = false;
}

void PresetEditor::applyControlStates() {
    // The states follow the fields as shown now, read back through shownPreset.
    const EditorControlStates states = controlStates(shownPreset());
    Ui::PresetGeneralPage& general = general_->ui();
    Ui::ActionsPage& actions = actions_->ui();
    general.crar5->setEnabled(states.rar5);
    general.crecovery->setEnabled(states.recoveryRecord);
    general.erecoverysize->setEnabled(states.recoveryRecord);
    general.edictionary->setEnabled(states.dictionary);
    actions.edirectraringmode->setEnabled(states.directMode);
    for (QCheckBox* box : {general.cftptask, actions.cftptask2, general.cmailtask,
                           actions.cmailtask2, actions.cs3task, actions.crclonetask})
        box->setEnabled(states.deliveryTasks);
    for (QCheckBox* box : {general.cdisctask, actions.cdisctask2})
        box->setEnabled(states.deliveryTasks && discAvailable_);
    actions.coverwrite->setEnabled(states.overwrite);
    actions.emask->setEnabled(states.emptyMask);
    general.epriority->setEnabled(states.priority);
    general.esleep->setEnabled(states.priority);
    // The caption of the empty-folder box is chosen by the shown preset.
    actions.cemptyfolder->setText(text(states.emptyCaptionKey));
}

void PresetEditor::updatePriorityLabel() {
    general_->ui().lpriority->setText(text(priorityLabelKey(general_->ui().epriority->value())));
}

void PresetEditor::archiveNameLeft() {
    QLineEdit& mask = *actions_->ui().emask;
    // A mask the user typed is kept; only an empty mask is derived from the archive name.
    if (mask.text().isEmpty())
        mask.setText(maskForArchiveName(general_->ui().earchivename->text()));
}

void PresetEditor::changePassword() {
    QLineEdit& field = *general_->ui().epassword;
    QString password = field.text();
    // The current password is offered for editing; a cancel leaves the field and the box as they
    // are.
    if (!s_.prompts.askText(text(u"enternewpass"), QString(), password, true))
        return;
    field.setText(password);
    // An empty new password unticks encryption; any other password ticks it.
    general_->ui().cencrypt->setChecked(!password.isEmpty());
}

void PresetEditor::encryptionBoxClicked(bool ticked) {
    // Unticking, or ticking with a password already set, needs nothing more.
    if (!ticked || !general_->ui().epassword->text().isEmpty())
        return;
    changePassword();
    // A cancel, or an empty password, undoes the tick.
    if (general_->ui().epassword->text().isEmpty())
        general_->ui().cencrypt->setChecked(false);
}

void PresetEditor::deleteBoxClicked(bool ticked) {
    // A No to the warning undoes the tick.
    if (ticked && !s_.prompts.askYesNo(kNewline + text(u"deleteafterwarning")))
        general_->ui().cdelete->setChecked(false);
}

void PresetEditor::ignoreConfigBoxClicked(bool ticked) {
    // Unticking must be confirmed; a No ticks the box again.
    if (!ticked && !s_.prompts.askYesNo(kNewline + text(u"reallyallowdefaults")))
        general_->ui().cignoreconfig->setChecked(true);
}

bool PresetEditor::eventFilter(QObject* watched, QEvent* event) {
    // On a disabled field the release passes on; on an enabled field the prompt replaces typing
    // and the event stops here.
    if (watched == general_->ui().epassword && event->type() == QEvent::MouseButtonRelease &&
        general_->ui().epassword->isEnabled()) {
        changePassword();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PresetEditor::showTab(EditorTab tab) {
    ui_->pages->setCurrentIndex(static_cast<int>(tab));
    // The keyboard starts in the field the tab is opened for.
    QWidget* field = general_->ui().earchivename;
    // A new preset opens on its name field, the file lists tab on the include list, and any other
    // tab on its page.
    if (tab == EditorTab::General && newPreset_)
        field = general_->ui().epresetname;
    else if (tab == EditorTab::FileLists)
        field = fileLists_->ui().eincludelist;
    else if (tab != EditorTab::General)
        field = ui_->pages->currentWidget();
    field->setFocus();
}

EditorTab PresetEditor::currentTab() const {
    return static_cast<EditorTab>(ui_->pages->currentIndex());
}

void PresetEditor::showHelp() {
    if (s_.showHelp)
        s_.showHelp(helpTopicForTab(currentTab()));
}

QStringList PresetEditor::includeLines() const {
    return textLines(*fileLists_->ui().eincludelist);
}

QStringList PresetEditor::excludeLines() const {
    return textLines(*fileLists_->ui().eexcludelist);
}

void PresetEditor::setIncludeLines(const QStringList& lines) {
    FileListsPage::setLines(*fileLists_->ui().eincludelist, lines);
}

void PresetEditor::setExcludeLines(const QStringList& lines) {
    FileListsPage::setLines(*fileLists_->ui().eexcludelist, lines);
}

bool PresetEditor::confirmNameForNewPreset(QString& name) {
    name = presetName();
    // Names of .pst files in the presets folder count as taken even when the preset list does not
    // hold them.
    QStringList taken = s_.presetNames ? s_.presetNames() : QStringList();
    // Files of a preset that is not complete would be overwritten too.
    for (const QFileInfo& file :
         QDir(s_.folders.presets).entryInfoList({QStringLiteral("*.pst")}, QDir::Files))
        taken << file.completeBaseName();
    // An empty refusal key means the name is accepted; otherwise the key's text is shown.
    const QString refusal = newPresetNameRefusal(name, taken);
    if (refusal.isEmpty())
        return true;
    s_.prompts.showError(kNewline + text(refusal));
    return false;
}

bool PresetEditor::confirm() {
    // A list file changed in the text editor after the window last read it is newer than
    // the window's list: it is not overwritten unasked.
    followListFile(true, true);
    followListFile(false, true);
    backup::tarcopt preset = shownPreset();
    const QString name = presetName();
    const QStringList include = includeLines();
    const OkCheckResult checked = checkBeforeSave({name, preset, include, discAvailable_});
    // The disc task is cleared even when a later check fails, so the window shows the box
    // unticked.
    if (checked.clearDiscTask) {
        preset.cdw = false;
        actions_->ui().cdisctask2->setChecked(false);
    }
    if (!checked.failedKey.isEmpty()) {
        s_.prompts.showError(kNewline + text(checked.failedKey));
        return false;
    }
    QString newName;
    // A name accepted for the text editor already passed these checks: its list files
    // are the preset's own.
    if (newPreset_ && !general_->ui().epresetname->isReadOnly() &&
        !confirmNameForNewPreset(newName))
        return false;
    // Without a password the preset is never saved as encrypted.
    if (preset.pwd.isEmpty()) {
        preset.pas = false;
        general_->ui().cencrypt->setChecked(false);
    }
    // A failed save keeps the window open with everything entered; the store has said
    // why.
    if (!s_.store.SavePreset(name, preset, include, excludeLines(), textLines(*notes_->ui().enotes),
                             textLines(*notes_->ui().ecomment)))
        return false;
    // Only a new preset is announced and makes the main window rebuild its list.
    if (newPreset_) {
        s_.prompts.showMessage(kNewline + text(u"presetwasadded"));
        if (s_.presetListChanged)
            s_.presetListChanged();
    }
    accept();
    return true;
}

void PresetEditor::saveAsDefault() {
    // Only the preset's settings are saved as defaults; its lists are not passed.
    if (s_.prompts.askYesNo(kNewline + text(u"saveasdefault")))
        s_.store.SavePresetDefaults(shownPreset());
}

void PresetEditor::loadDefaults() {
    // Without a defaults file there is nothing to restore, so the user is told to save defaults
    // first.
    if (!QFile::exists(s_.store.defaultsFilePath())) {
        s_.prompts.showMessage(kNewline + text(u"firstsavethenrestore"));
        return;
    }
    if (!s_.prompts.askYesNo(kNewline + text(u"replacesettingsdef")))
        return;
    backup::tarcopt defaults;
    // A failed load leaves the window unchanged; a successful one replaces the fields and loaded_
    // but not the lists.
    if (s_.store.LoadPreset(QString::fromLatin1(backup::kDefaultsPresetName), defaults))
        showPreset(defaults);
}

void PresetEditor::editListInTextEditor(QPlainTextEdit& list, const QString& extension) {
    QLineEdit& nameField = *general_->ui().epresetname;
    const QString name = presetName();
    // A new preset needs a checked name first, because the list file is named after it.
    if (newPreset_ && !nameField.isReadOnly()) {
        if (name.isEmpty()) {
            s_.prompts.showMessage(kNewline + text(u"firstenterpresetname"));
            return;
        }
        QString checkedName;
        if (!confirmNameForNewPreset(checkedName) ||
            !s_.prompts.askYesNo(kNewline +
                                 core::formatMessage(text(u"reqtosavefornewpreset"), {name})))
            return;
        // The list files now carry this name.
        nameField.setReadOnly(true);
    }
    const bool include = extension == QLatin1String(".inc");
    if (!s_.prompts.askYesNo(kNewline + text(include ? u"updateinclist" : u"updateexclist")))
        return;
    // The window's list is written first so the editor opens the same lines; the atomic write
    // leaves no half-written file.
    const QString path = s_.store.presetFilePath(name, extension);
    const QStringList written = FileListsPage::lines(list);
    if (!core::writeTextLinesAtomically(path, written)) {
        s_.prompts.showError(kNewline + text(u"errorcannotedit") + path);
        return;
    }
    HandedListFile& handed = handedFile(include);
    // fileLines is the file as read back after writing, so later comparisons match the file's own
    // form; windowLines is the window's list at hand-off.
    handed = {path, core::readTextLines(path).value_or(written), written};
    watchListFile(path);
    const auto [program, parameters] = textEditorCommand(path);
    // The program equals the path only when textEditorCommand found no editor variable.
    const bool throughOpener = program == path;
    QString error;
    std::unique_ptr<platform::RunningProcess> editor =
        s_.launcher.start(program, parameters, false, &error);
    if (!editor) {
        s_.prompts.showError(kNewline + text(u"errorcannotedit") + path + QStringLiteral(": ") +
                             error);
        return;
    }
    QPushButton* button = include ? fileLists_->ui().editinclude : fileLists_->ui().editexclude;
    button->setEnabled(false);
    // Until the wait ends, close and cancel are refused and the button stays off, so the same list
    // cannot be handed out twice.
    waitingForTextEditor_ = true;
    const QPointer<PresetEditor> alive(this);
    // alive turns null if the dialog is destroyed during the wait, and from then on no member is
    // touched.
    core::waitForProgram(*editor, s_.flags);
    if (!alive)
        return;
    // The desktop's opener hands the file to the editor and returns at once on most
    // desktops: the end of the editing is the user's word then, not the opener's end.
    // Meanwhile, and after a No, the list here follows every change of the file.
    if (throughOpener && core::readTextLines(path) == std::optional(handed.fileLines) &&
        !QCoreApplication::closingDown()) {
        s_.prompts.askYesNo(kNewline + text(u"doneediting"));
        if (!alive)
            return;
    }
    waitingForTextEditor_ = false;
    button->setEnabled(true);
    // This last check asks the user when both the file and the window's list have changed.
    followListFile(include, true);
}

QPlainTextEdit& PresetEditor::listControl(bool include) const {
    return include ? *fileLists_->ui().eincludelist : *fileLists_->ui().eexcludelist;
}

void PresetEditor::watchListFile(const QString& path) {
    // The watcher is created on first use and is owned by the dialog.
    if (!listWatcher_) {
        listWatcher_ = new QFileSystemWatcher(this);
        connect(listWatcher_, &QFileSystemWatcher::fileChanged, this,
                &PresetEditor::listFileChanged);
    }
    // A path that is already watched is not added again.
    if (!listWatcher_->files().contains(path))
        listWatcher_->addPath(path);
}

void PresetEditor::listFileChanged(const QString& path) {
    // An editor that saves by renaming a new file over the old one ends the watch.
    if (QFileInfo::exists(path))
        watchListFile(path);
    // A path may belong to either list; a change that arrives here never overrides edits made in
    // the window.
    for (const bool include : {true, false})
        if (handedFile(include).path == path)
            followListFile(include, false);
}

void PresetEditor::followListFile(bool include, bool askOnConflict) {
    HandedListFile& handed = handedFile(include);
    // With no hand-off for this list there is nothing to follow.
    if (handed.path.isEmpty())
        return;
    const std::optional<QStringList> onDisk = core::readTextLines(handed.path);
    // An unreadable file, or one unchanged since it was last seen, leaves the window alone.
    if (!onDisk || *onDisk == handed.fileLines)
        return;
    QPlainTextEdit& list = listControl(include);
    const bool windowChanged = FileListsPage::lines(list) != handed.windowLines;
    // Called from the watcher, a window list edited since the hand-off is kept; fileLines stays
    // old, so the next asking call still sees the change.
    if (windowChanged && !askOnConflict)
        return;
    if (!windowChanged ||
        s_.prompts.askYesNo(kNewline + core::formatMessage(text(u"listfilenewer"), {handed.path})))
        FileListsPage::setLines(list, *onDisk);
    // The file's state is recorded even after a No, so the same change is not asked about again.
    handed.fileLines = *onDisk;
    handed.windowLines = FileListsPage::lines(list);
}

QString PresetEditor::imagePath() const {
    return s_.store.presetFilePath(name_, QStringLiteral(".bmp"));
}

void PresetEditor::showPresetImage() {
    QLabel& label = *notes_->ui().limage;
    // A new preset has no picture file yet and shows no picture.
    const QPixmap picture = newPreset_ ? QPixmap() : PresetViewModel::loadPicture(imagePath());
    label.setPixmap(picture);
}

void PresetEditor::selectImage() {
    if (newPreset_) {
        s_.prompts.showMessage(kNewline + text(u"createpresfirst"));
        return;
    }
    QString source;
    if (!s_.prompts.askOpenFile(QString(), source))
        return;
    const QString target = imagePath();
    // The picture is copied beside the target and then renamed over it, so a failed copy never
    // leaves a half-written picture; a partial file left from before is removed first.
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    const bool copied = QFile::copy(source, partial) &&
                        (!QFile::exists(target) || QFile::remove(target)) &&
                        QFile::rename(partial, target);
    // After any failed step the partial file is removed; an old picture that was not yet removed
    // stays.
    if (!copied) {
        QFile::remove(partial);
        s_.prompts.showError(kNewline + text(u"errorattachimage"));
        return;
    }
    s_.prompts.showMessage(kNewline + text(u"imagewasattached"));
    showPresetImage();
    // The main list shows the pictures, so it is rebuilt.
    if (s_.presetListChanged)
        s_.presetListChanged();
}

void PresetEditor::removeImage() {
    if (newPreset_) {
        s_.prompts.showMessage(kNewline + text(u"createpresfirst"));
        return;
    }
    if (!QFile::exists(imagePath())) {
        s_.prompts.showMessage(kNewline + text(u"nouniqueimage"));
        return;
    }
    if (!s_.prompts.askYesNo(kNewline + text(u"setstdimage")))
        return;
    // Removing the file returns the preset to the standard picture.
    QFile::remove(imagePath());
    showPresetImage();
    if (s_.presetListChanged)
        s_.presetListChanged();
}

void PresetEditor::openFilter() {
    QString checkedName;
    if (presetName().isEmpty()) {
        s_.prompts.showMessage(kNewline + text(u"firstenterpresetname"));
        return;
    }
    // A new preset's name is checked first, because the filter file is named after it.
    if (newPreset_ && !general_->ui().epresetname->isReadOnly() &&
        !confirmNameForNewPreset(checkedName))
        return;
    backup::tarcopt preset = shownPreset();
    QStringList exclude = excludeLines();
    FilterDialog filter(
        FilterDialogServices{s_.messages, s_.prompts, s_.programFolder, s_.language},
        s_.store.presetFilePath(presetName(), QStringLiteral(".flt")), preset.efa, exclude, this);
    // The window's exclude list is set from exclude whether or not the dialog was accepted.
    if (filter.exec() != QDialog::Accepted) {
        setExcludeLines(exclude);
        return;
    }
    // Only acceptance changes the attribute switch; it goes into loaded_ so that shownPreset
    // carries it.
    loaded_.efa = filter.attributeSwitch();
    setExcludeLines(exclude);
}

void PresetEditor::openPicker() {
    AddFoldersForm picker(
        AddFoldersServices{s_.messages, s_.prompts, s_.programFolder, s_.language, s_.showHelp},
        fileLists_->onlyFiles(), this);
    // The editor stays open behind the picker: hiding it would end its own modal loop
    // and, with it, the window and every edit not yet saved.
    if (picker.exec() != QDialog::Accepted)
        return;
    // The additions are appended, and runs of equal neighbouring lines are then collapsed.
    QStringList include = includeLines() + picker.includeAdditions();
    QStringList exclude = excludeLines() + picker.excludeAdditions();
    collapseEqualNeighbours(include);
    collapseEqualNeighbours(exclude);
    setIncludeLines(include);
    setExcludeLines(exclude);
}

void PresetEditor::keyPressEvent(QKeyEvent* event) {
    // F1 opens the help for the current tab and does not reach the dialog.
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PresetEditor::closeEvent(QCloseEvent* event) {
    // While an external editor is awaited the window cannot close, because editListInTextEditor
    // still runs inside it.
    if (waitingForTextEditor_) {
        s_.prompts.showMessage(kNewline + text(u"editorstillopen"));
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PresetEditor::reject() {
    // Escape and the cancel button reach reject, and both are refused the same way while an editor
    // runs.
    if (waitingForTextEditor_) {
        s_.prompts.showMessage(kNewline + text(u"editorstillopen"));
        return;
    }
    QDialog::reject();
}

} // namespace stowline::ui
