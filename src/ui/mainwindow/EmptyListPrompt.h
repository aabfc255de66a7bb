#pragma once

#include <QWidget>

class QAbstractItemView;
class QLabel;
class QPushButton;

namespace stowline::ui {

// What an empty preset list says to a person who has no backup yet: a short line and a
// button that starts a new preset, centred over the list while it has no rows. Its
// captions are the window's (objects "emptylistprompt" and "newbackupbutton").
class EmptyListPrompt final : public QWidget {
    Q_OBJECT
public:
    explicit EmptyListPrompt(QAbstractItemView& list);

signals:
    void newBackupRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    QAbstractItemView& list_;
    QLabel* text_;
    QPushButton* button_;
};

} // namespace stowline::ui
