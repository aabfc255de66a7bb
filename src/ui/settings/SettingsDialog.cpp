/*
 * Builds the tabbed options dialog from eight pages that share one SettingsContext, fills their
 * controls once from the current options, and on OK turns the controls back into options. The OK
 * path works on a copy: it checks it, tidies freely typed values, saves it through the saveOptions
 * service, and only then writes it into the shared options, reapplies the startup mode, skin and
 * language and notifies the rest of the program. Pages lock the dialog through the context's
 * setBusy callback while a command waits, and accept, reject and closeEvent all refuse to act
 * while it is locked. Help and F1 open the help topic of the current tab.
 */
#include "ui/settings/SettingsDialog.h"

#include "core/EventLog.h"
#include "core/Language.h"
#include "core/MessageTable.h"
#include "core/StartupMode.h"
#include "core/skins/Skin.h"
#include "platform/Prompts.h"
#include "ui/FormCaptions.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/BinPage.h"
#include "ui/settings/DialupPage.h"
#include "ui/settings/ErrorManagementPage.h"
#include "ui/settings/GeneralPage.h"
#include "ui/settings/InterfacePage.h"
#include "ui/settings/RemoteAccessPage.h"
#include "ui/settings/SecurityPage.h"
#include "ui/settings/SettingsBinding.h"
#include "ui/settings/SettingsRules.h"
#include "ui/skins/SkinApplier.h"

#include "ui_SettingsDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace stowline::ui {

namespace {
// The window name passed to ChangeLang; every hint key below begins with the same text.
constexpr const char* kWindowName = "Form4";

// The help topic of each tab, in tab order.
constexpr const char* kHelpTopics[] = {
    "settings_-_general_tab.htm",          "settings_-_interface_tab.htm",
    "settings_-_remote_access_tab.htm",    "settings_-_dialup_tab.htm",
    "settings_-_error_management_tab.htm", "settings_-_security_tab.htm",
    "settings_-_appearance_tab.htm",       "settings_-_swl-bin_tab.htm"};
} // namespace

// The width comes from the style of each box: for a caption 120 pixels wide, a 13-pixel indicator
// and 4 pixels of label spacing, the minimum width becomes 120 + 17 + 5 = 142.
void fitCheckBoxesToCaptions(QWidget& window) {
    for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
        QStyleOptionButton option;
        // Copies the box's font, state and style into the option so the pixel metrics are those of
        // this very box.
        option.initFrom(box);
        const int mark = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box) +
                         box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(box->text()) + mark + 5);
    }
}

// s_ is declared before context_, so context_.s binds to the dialog's own copy. Because
// SettingsServices holds references, writing s_.options still writes the program's options.
// openingLanguage is fixed here and later decides between the restart message and a reload.
SettingsDialog::SettingsDialog(SettingsServices services, SettingsTab tab, QWidget* parent)
    : QDialog(parent),
      s_(std::move(services)), context_{s_, s_.options.lng,
                                        s_.options.sta ==
                                            static_cast<int>(core::StartupMode::Service),
                                        [this](bool busy) { setBusy(busy); }},
      ui_(std::make_unique<Ui::SettingsDialog>()) {
    ui_->setupUi(this);

    // The pages are made without a parent; addTab reparents them into the tab widget, which then
    // owns and deletes them.
    general_ = new GeneralPage(context_);
    interface_ = new InterfacePage();
    remote_ = new RemoteAccessPage(context_);
    dialup_ = new DialupPage(context_);
    errors_ = new ErrorManagementPage(context_);
    security_ = new SecurityPage(context_);
    appearance_ = new AppearancePage(context_);
    bin_ = new BinPage(context_);
    // This order must match kHelpTopics and the SettingsTab values, because the current tab index
    // is used both as a SettingsTab and as an index into the help topics.
    const std::pair<QWidget*, const char*> pages[] = {
        {general_, "General"},       {interface_, "Interface"}, {remote_, "Remote access"},
        {dialup_, "Dial-up"},        {errors_, "Errors"},       {security_, "Security"},
        {appearance_, "Appearance"}, {bin_, "SWL-BIN"}};
    for (const auto& [page, title] : pages)
        ui_->tabs->addTab(page, tr(title));

    // Runs only after every page exists, because it looks widgets up by name and asks appearance_
    // and bin_ for their buttons and lists.
    changeLang();
    // The controls show the options as they are now, once: message boxes and other
    // windows shown while the dialog is open must not throw away the edits.
    general_->fillLanguages();
    dialup_->fillEntries();
    loadOptionControls(*this, s_.options);
    loadSkinControls(*this, s_.skins.skin());
    // Dressed by the skin while skins are on, also when Apply switches them on.
    s_.skins.attach(*this, SkinnedWindow::Dialog);

    // Relies on the SettingsTab value being the index of its page in the array above.
    ui_->tabs->setCurrentIndex(static_cast<int>(tab));
    // Connected to the overridden accept and reject, so clicks also go through the busy check.
    connect(ui_->ok, &QAbstractButton::clicked, this, &SettingsDialog::accept);
    connect(ui_->cancel, &QAbstractButton::clicked, this, &SettingsDialog::reject);
    connect(ui_->help, &QAbstractButton::clicked, this, &SettingsDialog::showHelp);
}

SettingsDialog::~SettingsDialog() = default;

SettingsTab SettingsDialog::currentTab() const {
    return static_cast<SettingsTab>(ui_->tabs->currentIndex());
}

// Collects the caption keys that cannot be found from a widget's own name: tooltip keys for
// buttons, found by object name or supplied by the pages, and list keys whose prefix names the
// translated items of each list. It then hands them to ChangeLang for this window and language.
void SettingsDialog::changeLang() {
    const auto list = [](const char* prefix, QWidget* target) {
        return ListCaptionKeys{QString::fromLatin1(prefix), target};
    };
    NamedCaptionKeys named;
    const auto hint = [&](const char* key, QList<QWidget*> targets) {
        named.hints << HintCaptionKey{QString::fromLatin1(key), std::move(targets)};
    };
    const auto one = [this](const char* name) {
        // findChild searches the whole tree below the dialog, so it also finds widgets inside the
        // pages.
        return QList<QWidget*>{findChild<QWidget*>(QString::fromLatin1(name))};
    };
    hint("Form4findwinrarexe", one("findwinrarexe"));
    hint("Form4selecttempfolder", one("selecttempfolder"));
    hint("Form4selectwavfile", one("selectwavfile"));
    hint("Form4playwavfile", one("playwavfile"));
    hint("Form4languageinfo", one("languageinfo"));
    hint("Form4newhint", one("newentry"));
    hint("Form4edithint", one("editentry"));
    hint("Form4deletehint", one("deleteentry"));
    hint("Form4loadaskin", one("loadaskin"));
    hint("Form4savecurrentskin", one("savecurrentskin"));
    hint("Form4publishskin", one("publishskin"));
    hint("Form4applychanges", one("applychanges"));
    hint("Form4selectbmpimage", appearance_->pictureButtons());
    hint("Form4getswlbinpath", one("getswlbinpath"));
    hint("Form4selectacolor", appearance_->colourButtons());
    named.lists << list("Form4swlbintask", bin_->windowList())
                << list("Form3ecompression", bin_->compressionList())
                << list("Form4startup", findChild<QWidget*>(QStringLiteral("sta")))
                << list("Form4notify", findChild<QWidget*>(QStringLiteral("nfy")));
    // The three skin style lists, one per group, share the one key prefix.
    for (int group = 0; group < 3; ++group)
        named.lists << list("Form4skinstyle", appearance_->styleList(group));
    ChangeLang(*this, QString::fromLatin1(kWindowName), s_.programFolder, s_.options.lng, named);
    // Must run after the captions are set, because the widths depend on the translated text.
    fitCheckBoxesToCaptions(*this);
}

// Does nothing when the program gave no help service.
void SettingsDialog::showHelp() {
    if (s_.showHelp)
        s_.showHelp(QString::fromLatin1(kHelpTopics[ui_->tabs->currentIndex()]));
}

// Disabling only covers the mouse. Enter, Escape and the close button are blocked separately, by
// accept, reject and closeEvent checking busy_.
void SettingsDialog::setBusy(bool busy) {
    busy_ = busy;
    ui_->tabs->setEnabled(!busy);
    ui_->ok->setEnabled(!busy);
    ui_->cancel->setEnabled(!busy);
    ui_->help->setEnabled(!busy);
}

// Edits go into a copy, so a failed check or save leaves the program's options untouched and keeps
// the dialog open with every edit.
void SettingsDialog::accept() {
    if (busy_)
        return;
    core::topt edited = s_.options;
    saveOptionControls(*this, edited);
    // The failure is a message key such as "specsmtpdata"; its text is shown and the dialog stays
    // open.
    if (const std::optional<QString> failure = settingsCheckFailure(edited)) {
        s_.prompts.showError(QLatin1Char('\n') + s_.messages.text(*failure));
        return;
    }
    // For example, "/tmp/work//" is stored as "/tmp/work", and a typed height of 20 is stored as
    // 40.
    edited.pte = storedTemporaryFolder(edited.pte);
    edited.plh = storedPresetListHeight(edited.plh);
    // Stored first: when the file cannot be written the dialog stays open with every
    // edit, and nothing of them is applied.
    QString saveError;
    // Without a saveOptions service nothing is written and OK goes on as if saving had succeeded.
    if (s_.saveOptions && !s_.saveOptions(edited, saveError)) {
        s_.log.WriteError(saveError);
        s_.prompts.showError(QLatin1Char('\n') + saveError);
        return;
    }
    // Only a notice; OK still continues and applies the rest.
    if (needsRestartForLanguage(context_.openingLanguage, edited.lng))
        s_.prompts.showMessage(QLatin1Char('\n') + s_.messages.text(u"needtorestart"));
    // Compared before s_.options is overwritten, since afterwards the old value is gone.
    const bool startupModeChanged = edited.sta != s_.options.sta;
    s_.options = edited;
    QStringList startupErrors;
    // Registration is redone only when the mode changed; its errors are logged, not shown, and do
    // not stop OK.
    if (startupModeChanged)
        core::ApplyStartupMode(s_.options.sta, s_.startup, &startupErrors);
    for (const QString& error : startupErrors)
        s_.log.WriteError(error);

    // The skin is rebuilt from the controls on top of the current skin. setSkin redresses every
    // attached window, including this dialog, and ske decides whether skins are on. A failed skin
    // save is only logged.
    const core::tskin skin = skinFromControls(*this, s_.skins.skin());
    s_.skins.setSkin(skin, s_.options.ske);
    QString error;
    if (!core::SaveSkin(skin, core::currentSkinPath(s_.dataFolder), QDateTime::currentDateTime(),
                        &error))
        s_.log.WriteError(error);
    if (s_.optionsApplied)
        s_.optionsApplied();
    // A language file other than the built-in texts reloads the message table, logging what
    // LoadMessages reports, and recaptions the other windows.
    if (reloadsLanguage(context_.openingLanguage, s_.options.lng)) {
        core::LoadMessages(s_.messages, s_.programFolder, s_.options.lng,
                           [this](const QString& message) { s_.log.WriteLog(message); });
        if (s_.changeWindowCaptions)
            s_.changeWindowCaptions(s_.options.lng);
    }
    // Reached only when the checks and the save succeeded.
    QDialog::accept();
}

// Escape and Cancel are ignored while a command waits.
void SettingsDialog::reject() {
    if (!busy_)
        QDialog::reject();
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    // F1 is handled here and not passed on to QDialog.
    if (event->key() == Qt::Key_F1) {
        showHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Ignoring the event keeps the window open while a command waits.
void SettingsDialog::closeEvent(QCloseEvent* event) {
    if (busy_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace stowline::ui
