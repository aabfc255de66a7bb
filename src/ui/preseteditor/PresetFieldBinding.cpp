/*
 * Binds preset fields to the editor's widgets through one table that pairs each field key with a
 * control's object name and the kind of widget it is. showPresetFields walks the table, finds each
 * control by name under the root and each field by key, and shows the field's text in the widget;
 * readPresetFields walks the same table and assigns each widget's text back to the field. Values
 * pass as text: checks as "0" or "1", and list and radio choices as position numbers. Entries
 * whose control or field cannot be found are skipped.
 */
#include "ui/preseteditor/PresetFieldBinding.h"

#include "backup/PresetFields.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace stowline::ui {

namespace {
using enum ControlKind;

// The kind must match the widget class of the named control, because showValue and readValue
// static_cast to that class without checking. Choice entries name a group box whose radio buttons
// give the value.
const FieldControl kFieldControls[] = {
    // General tab
    {"nam", "earchivename", Text},
    {"dtf", "edatetime", Text},
    {"fmt", "eformat", ListIndex},
    {"cmp", "ecompression", ListIndex},
    {"dic", "edictionary", ListIndex},
    {"di5", "edictionarysize", Text},
    {"vol", "evolume", ListText},
    {"fld", "epaths", ListIndex},
    {"swt", "eswitches", Text},
    {"pwd", "epassword", Text},
    {"pas", "cencrypt", Check},
    {"ra5", "crar5", Check},
    {"lck", "clock", Check},
    {"sld", "csolid", Check},
    {"hlt", "chlt", Check},
    {"bkg", "cbackground", Check},
    {"hid", "chidden", Check},
    {"tst", "ctest", Check},
    {"del", "cdelete", Check},
    {"wip", "cwipe", Check},
    {"osf", "copenshared", Check},
    {"rsf", "crecurse", Check},
    {"arr", "crecovery", Check},
    {"rrp", "erecoverysize", Number},
    {"irp", "cignoreconfig", Check},
    {"wpc", "cpriority", Check},
    {"wpp", "epriority", Slider},
    {"wps", "esleep", Number},
    // Actions tab: destination folder
    {"ctf", "cfoldertask2", Check},
    {"dir", "edestination", Text},
    {"owe", "coverwrite", Check},
    {"efl", "cemptyfolder", Check},
    {"ems", "emask", Text},
    {"edc", "caskmedia", Check},
    {"dra", "cdirectraring", Check},
    {"drm", "edirectraringmode", ListIndex},
    {"cco", "ccopycleaner", Check},
    {"ccm", "copyclnrmode", Choice},
    {"ccv", "ecopycleanerlimit", Number},
    // FTP
    {"ftp", "cftptask2", Check},
    {"fse", "eftpserver", Text},
    {"fus", "eftpuser", Text},
    {"fpa", "eftppassword", Text},
    {"ffo", "eftpfolder", Text},
    {"fac", "cftpactive", Check},
    {"fss", "eftpsecurity", ListIndex},
    {"fpn", "eftpproxyhost", Text},
    {"fpp", "eftpproxyport", Text},
    {"fco", "cftpcleaner", Check},
    {"fcm", "ftpclnrmode", Choice},
    {"fcv", "eftpcleanerlimit", Number},
    {"fca", "cftpcleanafter", Check},
    {"frb", "cftpreadback", Check},
    {"nsd", "estaledays", Number},
    // E-mail
    {"smt", "cmailtask2", Check},
    {"sfr", "emailfrom", Text},
    {"sto", "emailto", Text},
    {"sse", "esmtpserver", Text},
    {"sus", "esmtpuser", Text},
    {"spa", "esmtppassword", Text},
    {"sss", "esmtpsecurity", ListIndex},
    {"sco", "cmailcleaner", Check},
    {"scm", "emailcleanermode", ListIndex},
    {"scv", "emailcleanerlimit", Number},
    // Disc
    {"cdw", "cdisctask2", Check},
    {"cdr", "erecorder", ListText},
    {"cer", "cerasedisc", Check},
    {"cdv", "cverifydisc", Check},
    {"cne", "cnoeject", Check},
    {"cef", "cerasewhenfull", Check},
    {"csp", "ewritespeed", Number},
    {"cdb", "ewritecache", Number},
    // Object storage
    {"s3t", "cs3task", Check},
    {"s3e", "es3endpoint", Text},
    {"s3b", "es3bucket", Text},
    {"s3r", "es3region", Text},
    {"s3k", "es3prefix", Text},
    {"s3a", "es3accesskey", Text},
    {"s3s", "es3secretkey", Text},
    {"s3p", "cs3pathstyle", Check},
    {"s3c", "es3storageclass", Text},
    {"s3o", "cs3cleaner", Check},
    {"s3m", "s3clnrmode", Choice},
    {"s3v", "es3cleanerlimit", Number},
    // rclone
    {"rct", "crclonetask", Check},
    {"rcr", "ercloneremote", Text},
    {"rcf", "ercloneconfig", Text},
    {"rco", "crclonecleaner", Check},
    {"rcm", "rcloneclnrmode", Choice},
    {"rcv", "erclonecleanerlimit", Number},
    // Programs before and after
    {"eba", "cprogrambefore", Check},
    {"ebe", "eprogrambefore", Text},
    {"ebp", "eparamsbefore", Text},
    {"ebs", "cstartonlybefore", Check},
    {"ebh", "chiddenbefore", Check},
    {"eaa", "cprogramafter", Check},
    {"eae", "eprogramafter", Text},
    {"eap", "eparamsafter", Text},
    {"eas", "cstartonlyafter", Check},
    {"eah", "chiddenafter", Check},
};

// Only direct children count, and their order in the list gives each button's number. A button
// nested deeper is ignored, and reordering the buttons changes what a stored number means.
QList<QRadioButton*> choiceButtons(const QGroupBox& group) {
    return group.findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

void showValue(QWidget& control, ControlKind kind, const backup::tarcopt& preset,
               const backup::PresetField& field) {
    // Every kind starts from the field's text; a check box is ticked for any text other than "0".
    const QString text = backup::presetValueText(preset, field);
    // Blocks the control's signals so that handlers connected to it do not run while a preset is
    // shown one field at a time.
    const QSignalBlocker quiet(control);
    switch (kind) {
    case Text:
        static_cast<QLineEdit&>(control).setText(text);
        break;
    case Check:
        static_cast<QCheckBox&>(control).setChecked(text != QLatin1String("0"));
        break;
    case ListIndex:
        // toInt gives 0 for text that is not a number, so such text selects the first entry.
        static_cast<QComboBox&>(control).setCurrentIndex(text.toInt());
        break;
    case ListText:
        // These lists keep the entry's text, such as the volume size or recorder, rather than its
        // position.
        static_cast<QComboBox&>(control).setCurrentText(text);
        break;
    case Number:
        static_cast<QSpinBox&>(control).setValue(text.toInt());
        break;
    case Slider:
        static_cast<QSlider&>(control).setValue(text.toInt());
        break;
    case Choice: {
        const QList<QRadioButton*> buttons = choiceButtons(static_cast<QGroupBox&>(control));
        // Clamped to the buttons there are: "5" with three buttons checks the third. The empty
        // test guards the index, since an empty list has no button to check.
        const qsizetype chosen = qBound(qsizetype(0), qsizetype(text.toInt()), buttons.size() - 1);
        if (!buttons.isEmpty())
            buttons[chosen]->setChecked(true);
        break;
    }
    }
}

// Gives the text form that showValue reads, so showing and then reading a preset returns the same
// text for each bound field.
QString readValue(const QWidget& control, ControlKind kind) {
    switch (kind) {
    case Text:
        return static_cast<const QLineEdit&>(control).text();
    case Check:
        return static_cast<const QCheckBox&>(control).isChecked() ? QStringLiteral("1")
                                                                  : QStringLiteral("0");
    case ListIndex:
        // currentIndex is -1 when nothing is selected; qMax stores 0 instead.
        return QString::number(qMax(0, static_cast<const QComboBox&>(control).currentIndex()));
    case ListText:
        return static_cast<const QComboBox&>(control).currentText();
    case Number:
        return QString::number(static_cast<const QSpinBox&>(control).value());
    case Slider:
        return QString::number(static_cast<const QSlider&>(control).value());
    case Choice: {
        const QList<QRadioButton*> buttons = choiceButtons(static_cast<const QGroupBox&>(control));
        for (qsizetype i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isChecked())
                return QString::number(i);
        // No checked button reads as "0", the same as the first button.
        return QStringLiteral("0");
    }
    }
    return {};
}
} // namespace

std::span<const FieldControl> presetFieldControls() {
    return kFieldControls;
}

// findChild searches all descendants by object name, so controls on any tab page are found.
void showPresetFields(QWidget& root, const backup::tarcopt& preset) {
    for (const FieldControl& binding : kFieldControls) {
        QWidget* control = root.findChild<QWidget*>(QLatin1String(binding.control));
        const backup::PresetField* field = backup::findPresetField(QLatin1String(binding.key));
        if (control && field)
            showValue(*control, binding.kind, preset, *field);
    }
}

// Only fields whose control is found are assigned; every other field of `preset` keeps the value
// the caller passed in.
void readPresetFields(const QWidget& root, backup::tarcopt& preset) {
    for (const FieldControl& binding : kFieldControls) {
        const QWidget* control = root.findChild<QWidget*>(QLatin1String(binding.control));
        const backup::PresetField* field = backup::findPresetField(QLatin1String(binding.key));
        if (control && field)
            backup::assignPresetValue(preset, *field, readValue(*control, binding.kind));
    }
}

} // namespace stowline::ui
