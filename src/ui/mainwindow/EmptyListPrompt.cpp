/*
 * Overlays a centred text and a New backup button on a list's viewport while its model has no
 * rows. follow recomputes visibility and placement; it runs on construction, on row inserts and
 * removals, resets and layout changes, and on viewport resizes caught by the event filter.
 */
#include "ui/mainwindow/EmptyListPrompt.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace stowline::ui {

namespace {
constexpr int kMaximumWidth = 420;
constexpr int kSideMargin = 16;
} // namespace

EmptyListPrompt::EmptyListPrompt(QAbstractItemView& list)
    : QWidget(list.viewport()), list_(list),
      text_(new QLabel(QStringLiteral("No backup is set up yet. Make the first one: choose what "
                                      "to save, and where it goes."),
                       this)),
      button_(new QPushButton(QStringLiteral("New backup..."), this)) {
    text_->setObjectName(QStringLiteral("emptylistprompt"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    button_->setObjectName(QStringLiteral("newbackupbutton"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    connect(button_, &QPushButton::clicked, this, &EmptyListPrompt::newBackupRequested);

    list.viewport()->installEventFilter(this);
    QAbstractItemModel* model = list.model();
    // The two row signals share one signature, so a single loop connects both.
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, change, this, &EmptyListPrompt::follow);
    connect(model, &QAbstractItemModel::modelReset, this, &EmptyListPrompt::follow);
    connect(model, &QAbstractItemModel::layoutChanged, this, &EmptyListPrompt::follow);
    follow();
}

bool EmptyListPrompt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_.viewport() && event->type() == QEvent::Resize)
        follow();
    return QWidget::eventFilter(watched, event);
}

void EmptyListPrompt::follow() {
    // rowCount with no parent counts top-level rows only.
    const bool empty = list_.model()->rowCount() == 0;
    setVisible(empty);
    if (!empty)
        return;
    const QRect area = list_.viewport()->rect();
    // Width is at most 420 and leaves 16 px on each side: a 300 px viewport gives 268, an 800 px
    // one gives 420.
    const int width = std::min(kMaximumWidth, area.width() - 2 * kSideMargin);
    const int height = std::min(heightForWidth(width), area.height());
    // When the wrapped text needs no positive height, the size hint's height is used instead.
    setGeometry(QRect(0, 0, width, height > 0 ? height : sizeHint().height())
                    .translated(area.center() - QPoint(width / 2, height / 2)));
}

} // namespace stowline::ui
