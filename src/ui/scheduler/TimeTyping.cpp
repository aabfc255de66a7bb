#include "ui/scheduler/TimeTyping.h"

#include <QDateTimeEdit>
#include <QKeyEvent>

#include <optional>
#include <utility>

namespace stowline::ui {

namespace {
// Notes the section each digit was typed into; a separator that follows a digit whose
// section the field has already left is swallowed.
class SeparatorFilter final : public QObject {
public:
    explicit SeparatorFilter(QDateTimeEdit& edit) : QObject(&edit), edit_(edit) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &edit_ || event->type() != QEvent::KeyPress)
            return false;
        const QString text = static_cast<QKeyEvent*>(event)->text();
        const std::optional<QDateTimeEdit::Section> digitSection =
            std::exchange(lastDigitSection_, std::nullopt);
        if (text.size() != 1)
            return false;
        if (text.at(0).isDigit()) {
            lastDigitSection_ = edit_.currentSection();
            return false;
        }
        const bool separator = !text.at(0).isLetterOrNumber() && !text.at(0).isSpace();
        return separator && digitSection && *digitSection != edit_.currentSection();
    }

private:
    QDateTimeEdit& edit_;
    std::optional<QDateTimeEdit::Section> lastDigitSection_;
};
} // namespace

void takeTypedSeparatorsAsWritten(QDateTimeEdit& edit) {
    edit.installEventFilter(new SeparatorFilter(edit));
}

} // namespace stowline::ui
