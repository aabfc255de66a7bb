/*
 * Draws the program's icon in code, so it needs no picture files. The icon is a rounded box
 * coloured by the program's state: green while running, red with a white exclamation mark when
 * warning and not running, and otherwise blue with a lid line and a handle. It is drawn at six
 * sizes, which go into one QIcon.
 */
#include "ui/tray/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>

namespace stowline::ui {

namespace {
QPixmap drawIcon(int size, const QColor& colour, bool exclamation) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every measure scales with size: at 32 pixels the margin is 2, the box is 28×28 and the
    // corners have a radius of about 5.3.
    const qreal margin = size / 16.0;
    const QRectF box(margin, margin, size - 2 * margin, size - 2 * margin);
    painter.setPen(QPen(colour.darker(160), size / 16.0));
    painter.setBrush(colour);
    painter.drawRoundedRect(box, size / 6.0, size / 6.0);
    if (exclamation) {
        painter.setPen(QPen(Qt::white, size / 7.0, Qt::SolidLine, Qt::RoundCap));
        const qreal x = box.center().x();
        // At 32 pixels the stroke runs from y 7.6 to 18.24 and the dot sits at 24.4.
        painter.drawLine(QPointF(x, box.top() + box.height() / 5),
                         QPointF(x, box.bottom() - box.height() * 0.42));
        painter.drawPoint(QPointF(x, box.bottom() - box.height() / 5));
        return pixmap;
    }
    // The lid of the box and its handle.
    painter.setPen(QPen(Qt::white, size / 12.0));
    // The lid lies a third of the way down the box; the handle is a quarter of the size wide and a
    // sixth of the size below the lid.
    const qreal lid = box.top() + box.height() / 3;
    painter.drawLine(QPointF(box.left() + margin, lid), QPointF(box.right() - margin, lid));
    painter.drawLine(QPointF(box.center().x() - size / 8.0, lid + size / 6.0),
                     QPointF(box.center().x() + size / 8.0, lid + size / 6.0));
    return pixmap;
}
} // namespace

QIcon programIcon(bool running, bool warning) {
    // Running takes precedence over a warning, so the exclamation mark appears only when not
    // running.
    const bool exclamation = warning && !running;
    const QColor colour = running       ? QColor(0x2e, 0x9e, 0x44)
                          : exclamation ? QColor(0xc6, 0x28, 0x28)
                                        : QColor(0x2f, 0x6d, 0xb5);
    QIcon icon;
    // Several sizes let QIcon pick the closest one for the tray or a title bar.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawIcon(size, colour, exclamation));
    return icon;
}

} // namespace stowline::ui
