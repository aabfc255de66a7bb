/*
 * Edits the schedule in a window with a list of entries over ScheduleListModel and a form of
 * fields. Add and update turn the form into an entry through buildScheduleEntry and store it in
 * the shared schedule; delete removes the selected entry after a question. Because the schedule
 * can change at any time, the selected entry is found again by value after every model reset.
 * selectingByProgram_ keeps a selection made by code from overwriting the form. The window also
 * switches the scheduler option on and off, and hides itself to the tray on minimize unless the
 * smz option is set.
 */
#include "ui/scheduler/SchedulerWindow.h"

#include "ui_SchedulerWindow.h"

#include "core/Clock.h"
#include "core/EventLog.h"
#include "core/MessageTable.h"
#include "core/Options.h"
#include "platform/Prompts.h"
#include "scheduler/PresetCatalog.h"
#include "scheduler/Schedule.h"
#include "scheduler/ScheduleDescription.h"
#include "scheduler/ScheduleListModel.h"
#include "ui/FormCaptions.h"
#include "ui/help/HelpTopics.h"
#include "ui/scheduler/TimeTyping.h"

#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace stowline::ui {

using scheduler::RepeatMode;
using scheduler::ScheduleFormFields;
using scheduler::tschdata;
using scheduler::tschopt;

namespace {
// The system's long time format without the time zone, which the date text lacks too.
QString longTimeText(const QTime& time) {
    // Drops each run of "t" together with the spaces around it; for example, "h:mm:ss AP t"
    // becomes "h:mm:ss AP".
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return QLocale::system().toString(time, format.trimmed());
}

// How the question about a one-time entry in the past shows its time.
constexpr const char* kShownDateFormat = "yyyy-MM-dd HH:mm";

// Starting widths, in pixels, of the date and name columns.
constexpr int kDateColumnWidth = 150;
constexpr int kNameColumnWidth = 170;
} // namespace

SchedulerWindow::SchedulerWindow(SchedulerWindowServices services, QWidget* parent)
    : QWidget(parent), s_(std::move(services)), ui_(std::make_unique<Ui::SchedulerWindow>()),
      model_(new scheduler::ScheduleListModel(s_.schedule, s_.messages, this)) {
    // setupUi must run first, because every later line uses the widgets it makes.
    ui_->setupUi(this);
    // A window of its own, also when the main window is its parent.
    setWindowFlag(Qt::Window);

    ui_->scheduleList->setModel(model_);
    ui_->scheduleList->header()->resizeSection(scheduler::ScheduleListModel::DateColumn,
                                               kDateColumnWidth);
    ui_->scheduleList->header()->resizeSection(scheduler::ScheduleListModel::NameColumn,
                                               kNameColumnWidth);
    connect(ui_->scheduleList, &QAbstractItemView::clicked, this, &SchedulerWindow::showRow);
    connect(ui_->scheduleList, &QAbstractItemView::doubleClicked, this, &SchedulerWindow::showRow);
    // A row reached with the arrow keys shows its entry as a click does.
    connect(ui_->scheduleList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // selectEntry sets the flag, so a row chosen by code keeps the fields being
                // edited.
                if (!selectingByProgram_)
                    showRow(current);
            });
    // The tick and other instances change the schedule at any time; the selected entry
    // stays selected wherever it moves.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { selectedBeforeReset_ = selectedEntry(); });
    // The saved entry is looked up again by value after the reset. If it is gone, rowOf gives -1
    // and nothing is selected.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        if (selectedBeforeReset_)
            selectEntry(*selectedBeforeReset_);
        selectedBeforeReset_.reset();
    });

    connect(ui_->addButton, &QPushButton::clicked, this, &SchedulerWindow::addEntry);
    connect(ui_->updateButton, &QPushButton::clicked, this, &SchedulerWindow::updateEntry);
    connect(ui_->deleteButton, &QPushButton::clicked, this, &SchedulerWindow::deleteEntry);
    connect(ui_->nowButton, &QPushButton::clicked, this, &SchedulerWindow::setToNow);
    connect(ui_->closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->helpButton, &QPushButton::clicked, this,
            [this] { s_.help.ShowHelpTopic(QString::fromLatin1(topics::kScheduler)); });
    // F1 clicks the help button, so it opens the same topic as the button.
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, ui_->helpButton,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);

    connect(ui_->schedulerSwitch, &QPushButton::clicked, this, &SchedulerWindow::switchScheduler);
    // A mouse release on the panel or its label flips the switch; see eventFilter.
    ui_->schedulerPanel->installEventFilter(this);
    ui_->schedulerLabel->installEventFilter(this);

    connect(ui_->intervalMode, &QRadioButton::toggled, this, &SchedulerWindow::modeChanged);
    for (QCheckBox* box : weekdayBoxes())
        connect(box, &QCheckBox::clicked, this, [this, box] { dayBoxClicked(box); });
    connect(ui_->calendar, &QCalendarWidget::selectionChanged, this,
            [this] { updateWeekdayLabel(false); });
    connect(ui_->timeEdit, &QTimeEdit::timeChanged, this, [this] { updateWeekdayLabel(false); });
    takeTypedSeparatorsAsWritten(*ui_->timeEdit);

    // Startup order: fill the preset names, clear the typed name, set the date and time to now,
    // enable the fields for the mode, then show the switch state.
    refreshPresetNames();
    ui_->presetBox->setEditText(QString());
    setToNow();
    modeChanged();
    updateIndicator();
}

SchedulerWindow::~SchedulerWindow() = default;

// The preset names are read again on every opening. A minimized window is restored before it is
// shown and raised.
void SchedulerWindow::open(const QString& presetOrEmpty) {
    refreshPresetNames();
    ui_->presetBox->setEditText(presetOrEmpty);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    updateIndicator();
}

void SchedulerWindow::refreshPresetNames() {
    const QString typed = ui_->presetBox->currentText();
    // Clearing would empty the edit text and emit change signals. The blocker stops the signals,
    // and the typed text is put back afterwards.
    const QSignalBlocker blocker(ui_->presetBox);
    ui_->presetBox->clear();
    ui_->presetBox->addItems(s_.presets.presetNames());
    ui_->presetBox->setEditText(typed);
}

void SchedulerWindow::changeLang(const QString& programFolder, const QString& languageName) {
    NamedCaptionKeys named;
    named.lists << ListCaptionKeys{QStringLiteral("Form5schColumn"), ui_->scheduleList};
    ChangeLang(*this, QString::fromLatin1(kFormName), programFolder, languageName, named);
    // The captions that follow the state of the window.
    updateWeekdayLabel(isActiveWindow());
    updateIndicator();
}

// The order Monday to Sunday is the index order 0..6 of the weekdays array in fields and
// setFields.
QList<QCheckBox*> SchedulerWindow::weekdayBoxes() const {
    return {ui_->monday, ui_->tuesday,  ui_->wednesday, ui_->thursday,
            ui_->friday, ui_->saturday, ui_->sunday};
}

ScheduleFormFields SchedulerWindow::fields() const {
    ScheduleFormFields fields;
    fields.presetName = ui_->presetBox->currentText();
    fields.date = ui_->calendar->selectedDate();
    fields.time = ui_->timeEdit->time();
    fields.repeat = ui_->repeatSpin->value();
    fields.mode = ui_->daysMode->isChecked() ? RepeatMode::DaysOfWeek : RepeatMode::Interval;
    fields.days = ui_->daysSpin->value();
    fields.hours = ui_->hoursSpin->value();
    fields.minutes = ui_->minutesSpin->value();
    fields.precise = ui_->preciseCheck->isChecked();
    // The three late-run radio buttons map to 0, 1 and 2; with neither of the last two checked,
    // the choice is 0.
    fields.lateChoice = ui_->ondelay3->isChecked() ? 2 : ui_->ondelay2->isChecked() ? 1 : 0;
    const QList<QCheckBox*> boxes = weekdayBoxes();
    for (int day = 0; day < boxes.size(); ++day)
        fields.weekdays[day] = boxes.at(day)->isChecked();
    fields.daySkip = ui_->daySkip->isChecked();
    return fields;
}

void SchedulerWindow::setFields(const ScheduleFormFields& fields) {
    ui_->presetBox->setEditText(fields.presetName);
    ui_->calendar->setSelectedDate(fields.date);
    ui_->timeEdit->setTime(fields.time);
    ui_->repeatSpin->setValue(fields.repeat);
    (fields.mode == RepeatMode::DaysOfWeek ? ui_->daysMode : ui_->intervalMode)->setChecked(true);
    ui_->daysSpin->setValue(fields.days);
    ui_->hoursSpin->setValue(fields.hours);
    ui_->minutesSpin->setValue(fields.minutes);
    ui_->preciseCheck->setChecked(fields.precise);
    const QList<QRadioButton*> lateChoices = {ui_->ondelay1, ui_->ondelay2, ui_->ondelay3};
    // Out-of-range values pick the nearest button; for example, 5 checks ondelay3.
    lateChoices.at(std::clamp(fields.lateChoice, 0, 2))->setChecked(true);
    const QList<QCheckBox*> boxes = weekdayBoxes();
    for (int day = 0; day < boxes.size(); ++day)
        boxes.at(day)->setChecked(fields.weekdays.at(day));
    ui_->daySkip->setChecked(fields.daySkip);
    // Checking a radio button that is already checked emits no toggled signal, so the enabling is
    // applied here directly.
    modeChanged();
}

// Returns nothing when the form is refused, or when a one-time entry lies in the past and the
// person answers no. Otherwise the entry's first run is worked out from now.
std::optional<tschopt> SchedulerWindow::entryFromFields() {
    const auto built = scheduler::buildScheduleEntry(fields());
    if (const auto* refusal = std::get_if<scheduler::FormRefusal>(&built)) {
        s_.prompts.showError(QLatin1Char('\n') + s_.messages.text(refusal->messageKey));
        return std::nullopt;
    }
    const tschopt& entry = std::get<tschopt>(built);
    const QDateTime now = s_.clock.now();
    if (entry.repeat == 0 && scheduler::startsInThePast(entry, now) &&
        !s_.prompts.askYesNo(
            QLatin1Char('\n') +
            core::formatMessage(s_.messages.text(u"schpastonce"),
                                {entry.date.toString(QString::fromLatin1(kShownDateFormat))})))
        return std::nullopt;
    return scheduler::firstRunFrom(entry, now);
}

void SchedulerWindow::addEntry() {
    // With no preset name, nothing is added and nothing is said.
    if (ui_->presetBox->currentText().isEmpty())
        return;
    const std::optional<tschopt> entry = entryFromFields();
    // If the schedule refuses the entry, no drill is added either.
    if (!entry || !s_.schedule.AddScheduleEntry(*entry))
        return;
    // One weekly drill per preset is enough, however many runs it has.
    const std::optional<tschopt> drill =
        ui_->verifyWeekly->isChecked() ? scheduler::weeklyDrillEntry(*entry) : std::nullopt;
    const auto drilled = [&](const tschdata& stored) {
        return stored.presname.compare(drill->presname, Qt::CaseInsensitive) == 0;
    };
    // The drill goes in only when no stored entry has the drill's preset name, compared without
    // case. The lambda reads drill only after this check has found it set.
    if (drill && std::none_of(s_.schedule.entries().begin(), s_.schedule.entries().end(), drilled))
        s_.schedule.AddScheduleEntry(*drill);
    // The new row is found by the stored form of the entry.
    selectEntry(scheduler::FormatScheduleEntry(*entry));
}

void SchedulerWindow::updateEntry() {
    const std::optional<tschdata> old = selectedEntry();
    if (ui_->presetBox->currentText().isEmpty() || !old)
        return;
    // The old entry goes only once the new one is in: a refused name or command leaves
    // the schedule as it was.
    const std::optional<tschopt> entry = entryFromFields();
    if (!entry || !s_.schedule.AddScheduleEntry(*entry))
        return;
    // The tick may have carried the old entry out meanwhile.
    const qsizetype index = s_.schedule.entries().indexOf(*old);
    if (index >= 0) {
        s_.log.WriteLog(s_.messages.text(u"schedulerdeleted") + old->presname +
                        QStringLiteral(" @ ") + old->date);
        s_.schedule.removeAt(index);
        s_.schedule.RefreshSchedule();
    }
    selectEntry(scheduler::FormatScheduleEntry(*entry));
}

void SchedulerWindow::deleteEntry() {
    const std::optional<tschdata> old = selectedEntry();
    // The question names the entry: a row chosen by keyboard may not be the one in mind.
    if (!old || !s_.prompts.askYesNo(QLatin1Char('\n') + s_.messages.text(u"removefromsch") +
                                     QStringLiteral("\n\n") + old->presname + QStringLiteral(": ") +
                                     scheduler::describeStoredEntry(*old, s_.messages)))
        return;
    // The entry may have left the schedule while the question was open; then nothing is removed.
    const qsizetype index = s_.schedule.entries().indexOf(*old);
    if (index < 0)
        return;
    s_.log.WriteLog(s_.messages.text(u"schedulerdeleted") + old->presname + QStringLiteral(" @ ") +
                    old->date);
    s_.schedule.removeAt(index);
    s_.schedule.RefreshSchedule();
}

void SchedulerWindow::setToNow() {
    const QDateTime now = s_.clock.now();
    ui_->calendar->setSelectedDate(now.date());
    ui_->timeEdit->setTime(now.time());
    updateWeekdayLabel(false);
}

void SchedulerWindow::switchScheduler() {
    s_.options.son = !s_.options.son;
    s_.log.WriteLog(s_.messages.text(s_.options.son ? u"scheduleron" : u"scheduleroff"));
    updateIndicator();
}

std::optional<tschdata> SchedulerWindow::selectedEntry() const {
    // With several rows selected, only the first counts.
    const QModelIndexList rows = ui_->scheduleList->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    return model_->entryAt(rows.first().row());
}

void SchedulerWindow::selectEntry(const tschdata& stored) {
    const int row = model_->rowOf(stored);
    if (row < 0)
        return;
    // Selecting again after a change of the schedule must not overwrite fields being edited.
    const QScopedValueRollback keepFields(selectingByProgram_, true);
    ui_->scheduleList->setCurrentIndex(model_->index(row, 0));
}

void SchedulerWindow::showRow(const QModelIndex& index) {
    // The current fields serve as the base, so fields the stored entry does not set keep what the
    // form shows.
    if (index.isValid())
        setFields(scheduler::fieldsFromStored(model_->entryAt(index.row()), fields()));
}

// Unticking the last ticked day is undone with a message. For example, with only Monday ticked, a
// click that unticks it ticks it again.
void SchedulerWindow::dayBoxClicked(QCheckBox* box) {
    if (box->isChecked())
        return;
    const QList<QCheckBox*> boxes = weekdayBoxes();
    if (std::any_of(boxes.begin(), boxes.end(), [](QCheckBox* day) { return day->isChecked(); }))
        return;
    s_.prompts.showMessage(QLatin1Char('\n') + s_.messages.text(u"select1dow"));
    box->setChecked(true);
}

void SchedulerWindow::modeChanged() {
    // The days-of-the-week mode runs daily on the ticked days: a series, always precise,
    // whose interval is not the person's to choose.
    const bool daysOfWeek = ui_->daysMode->isChecked();
    // Precise stays ticked after switching back to interval mode, but it can be changed again
    // then.
    if (daysOfWeek)
        ui_->preciseCheck->setChecked(true);
    ui_->preciseCheck->setEnabled(!daysOfWeek);
    for (QWidget* field :
         {static_cast<QWidget*>(ui_->daysSpin), static_cast<QWidget*>(ui_->hoursSpin),
          static_cast<QWidget*>(ui_->minutesSpin)})
        field->setEnabled(!daysOfWeek);
}

void SchedulerWindow::updateWeekdayLabel(bool activated) {
    const QDate date = ui_->calendar->selectedDate();
    ui_->weekdayLabel->setText(s_.messages.text(scheduler::weekdayNameKey(date)) +
                               (activated ? QStringLiteral(" @ ") : QStringLiteral(" at ")) +
                               longTimeText(ui_->timeEdit->time()));
}

void SchedulerWindow::updateIndicator() {
    const bool on = s_.options.son;
    ui_->schedulerSwitch->setChecked(on);
    ui_->schedulerSwitch->setText(s_.messages.text(on ? u"schonword" : u"schoffword"));
}

void SchedulerWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // On activation the switch is shown again from the option and the label takes its " @ " form.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        updateIndicator();
        updateWeekdayLabel(true);
    } else if (event->type() == QEvent::WindowStateChange && isMinimized() && !s_.options.smz) {
        // Not from inside the state change itself: the window system is still at it.
        QTimer::singleShot(0, this, &SchedulerWindow::minimized);
    }
}

void SchedulerWindow::minimized() {
    // The window system may report one minimize more than once.
    if (!isMinimized() || s_.options.smz)
        return;
    // The minimized state is cleared before hiding, so the next show brings the window back in its
    // normal state.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    if (s_.hideMainWindowToTray)
        s_.hideMainWindowToTray();
}

bool SchedulerWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == ui_->schedulerPanel || watched == ui_->schedulerLabel) &&
        event->type() == QEvent::MouseButtonRelease) {
        switchScheduler();
        // The release is consumed, so the panel and label do nothing more with it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace stowline::ui
