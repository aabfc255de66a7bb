#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class DialupPage;
}

namespace stowline::ui {

struct SettingsContext;

// The dial-up connection, its phone-book entries and its commands.
class DialupPage final : public QWidget {
    Q_OBJECT
public:
    DialupPage(SettingsContext& context, QWidget* parent = nullptr);
    ~DialupPage() override;
    Q_DISABLE_COPY_MOVE(DialupPage)
    // The phone-book entries, keeping the chosen one; without a connection manager the
    // page is disabled and says why.
    void fillEntries();

private:
    void deleteEntry();
    void showUnavailable(const QString& reason);
    SettingsContext& c_;
    std::unique_ptr<Ui::DialupPage> ui_;
    QLabel* unavailableReason_ = nullptr;
};

} // namespace stowline::ui
