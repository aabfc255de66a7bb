/*
 * Puts a skin on windows. setSkin stores the skin and its pictures, and attach registers a window
 * and installs the applier as its event filter. dress recolours a window's named lists or its
 * fields through their palettes, and eventFilter draws the background picture on each paint event
 * before the window paints itself. Windows are held through QPointer, and setSkin drops those
 * already destroyed before dressing the rest again. skin_, enabled_ and the loaded pictures are
 * shared by dressing and painting.
 */
#include "ui/skins/SkinApplier.h"

#include "ui/PictureFile.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace stowline::ui {

namespace {
// Base and text colour of one list or field; the normal palette when `on` is false or
// the skin leaves the colour empty.
void colourView(QWidget& view, bool on, const QString& background, const QString& text) {
    // Starting from a new palette rather than the view's own means that colours from an earlier
    // skin are cleared when skins are off or a colour is empty.
    QPalette palette; // inherits every role not set below
    if (on) {
        if (const std::optional<QColor> colour = skinQColor(background))
            palette.setColor(QPalette::Base, *colour);
        if (const std::optional<QColor> colour = skinQColor(text)) {
            // Also set as WindowText, for fields that draw their text in that role.
            palette.setColor(QPalette::Text, *colour);
            palette.setColor(QPalette::WindowText, *colour);
        }
    }
    view.setPalette(palette);
}

// QAbstractItemView covers the list, table and tree views.
bool isField(const QWidget& widget) {
    return qobject_cast<const QLineEdit*>(&widget) ||
           qobject_cast<const QAbstractSpinBox*>(&widget) ||
           qobject_cast<const QComboBox*>(&widget) ||
           qobject_cast<const QAbstractItemView*>(&widget) ||
           qobject_cast<const QTextEdit*>(&widget) || qobject_cast<const QPlainTextEdit*>(&widget);
}

// The fields of a window, without those inside another field (a combo box's line edit
// and list) or inside another window.
QList<QWidget*> fieldsOf(QWidget& window) {
    QList<QWidget*> fields;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Skips widgets that belong to a child window, such as a dialog opened from this window.
        if (widget->window() != &window || !isField(*widget))
            continue;
        bool nested = false;
        // For example, a combo box's inner line edit has the combo box above it, so it is skipped
        // and the combo box is coloured once.
        for (QWidget* parent = widget->parentWidget(); parent && parent != &window;
             parent = parent->parentWidget())
            nested = nested || isField(*parent);
        if (!nested)
            fields << widget;
    }
    return fields;
}
} // namespace

std::optional<QColor> skinQColor(const QString& text) {
    if (text.isEmpty())
        return std::nullopt;
    const std::optional<core::SkinRgb> rgb = core::skinColour(text);
    if (!rgb)
        return std::nullopt;
    return QColor(rgb->red, rgb->green, rgb->blue);
}

void drawSkinPicture(QPainter& painter, const QSize& size, const QImage& picture,
                     core::SkinImageStyle style) {
    if (picture.isNull())
        return;
    // Centred places the top-left corner at half the area minus half the picture: a 100×50 picture
    // on 400×300 goes to (150, 125). A larger picture gets negative offsets and is clipped. Style
    // None draws nothing.
    if (style == core::SkinImageStyle::Centred)
        painter.drawImage(QPoint(size.width() / 2 - picture.width() / 2,
                                 size.height() / 2 - picture.height() / 2),
                          picture);
    else if (style == core::SkinImageStyle::Tiled)
        painter.drawTiledPixmap(QRect(QPoint(0, 0), size), QPixmap::fromImage(picture));
}

SkinApplier::SkinApplier(QString programFolder, QObject* parent)
    : QObject(parent), programFolder_(std::move(programFolder)) {}

SkinApplier::~SkinApplier() = default;

// An empty resolved path gives a null picture silently. A file that does not exist is also silent;
// only a file that exists but cannot be read is reported, and only when a handler is set.
QImage SkinApplier::loadPicture(const QString& value) const {
    const QString path = core::resolveSkinImagePath(value, programFolder_);
    if (path.isEmpty())
        return {};
    QString reason;
    QImage picture = readPictureFile(path, &reason);
    if (picture.isNull() && QFileInfo::exists(path) && reportRefusal_)
        reportRefusal_(path, reason);
    return picture;
}

void SkinApplier::setSkin(const core::tskin& skin, bool enabled) {
    skin_ = skin;
    enabled_ = enabled;
    mainPicture_ = loadPicture(skin.MW_Image);
    schedulerPicture_ = loadPicture(skin.SW_Image);
    dialogPicture_ = loadPicture(skin.PW_Image);
    unusedPicture_ = loadPicture(skin.LW_Image);
    // A QPointer becomes null when its window is destroyed, so such entries are removed before
    // dressing.
    attached_.removeIf([](const Attached& entry) { return entry.window.isNull(); });
    for (const Attached& entry : attached_)
        dress(*entry.window, entry.kind);
}

void SkinApplier::attach(QWidget& window, SkinnedWindow kind) {
    // A second attach of the same window adds no entry and no second filter; it only dresses the
    // window again.
    if (!attachedFor(&window)) {
        attached_ << Attached{&window, kind};
        window.installEventFilter(this);
    }
    dress(window, kind);
}

std::optional<QColor> SkinApplier::errorLineBackground() const {
    return skinQColor(skin_.MW_LogErrorBackground);
}

std::optional<QColor> SkinApplier::errorLineText() const {
    return skinQColor(skin_.MW_LogErrorColor);
}

// Main and Bin windows share the main picture. The last return covers a value outside the enum.
QImage SkinApplier::picture(SkinnedWindow kind) const {
    switch (kind) {
    case SkinnedWindow::Main:
    case SkinnedWindow::Bin:
        return mainPicture_;
    case SkinnedWindow::Scheduler:
        return schedulerPicture_;
    case SkinnedWindow::Dialog:
        return dialogPicture_;
    }
    return {};
}

// Any stored style other than Centred or Tiled draws as None, while skin_ keeps the stored number.
core::SkinImageStyle SkinApplier::pictureStyle(SkinnedWindow kind) const {
    int style = 0;
    switch (kind) {
    case SkinnedWindow::Main:
    case SkinnedWindow::Bin:
        style = skin_.MW_Type;
        break;
    case SkinnedWindow::Scheduler:
        style = skin_.SW_Type;
        break;
    case SkinnedWindow::Dialog:
        style = skin_.PW_Type;
        break;
    }
    if (style == static_cast<int>(core::SkinImageStyle::Centred) ||
        style == static_cast<int>(core::SkinImageStyle::Tiled))
        return static_cast<core::SkinImageStyle>(style);
    return core::SkinImageStyle::None;
}

// Picks the colours by window kind; Bin windows get no colours, only the picture. update()
// schedules a repaint, so eventFilter draws the new picture.
void SkinApplier::dress(QWidget& window, SkinnedWindow kind) const {
    const auto colourNamed = [&](const char* name, const QString& background, const QString& text) {
        if (auto* view = window.findChild<QWidget*>(QString::fromLatin1(name)))
            colourView(*view, enabled_, background, text);
    };
    switch (kind) {
    case SkinnedWindow::Main:
        colourNamed("list", skin_.MW_TableBackground, skin_.MW_TableColor);
        colourNamed("loglist", skin_.MW_LogNormalBackground, skin_.MW_LogNormalColor);
        break;
    case SkinnedWindow::Scheduler:
        // Every field is coloured first and the schedule list after it, so if the schedule list is
        // also a field, it ends with the SW colours; reversing the order would overwrite them.
        for (QWidget* field : fieldsOf(window))
            colourView(*field, enabled_, skin_.LW_FileListBackground, skin_.LW_FileListColor);
        colourNamed("scheduleList", skin_.SW_TableBackground, skin_.SW_TableColor);
        break;
    case SkinnedWindow::Dialog:
        for (QWidget* field : fieldsOf(window))
            colourView(*field, enabled_, skin_.LW_FileListBackground, skin_.LW_FileListColor);
        break;
    case SkinnedWindow::Bin:
        break;
    }
    window.update();
}

const SkinApplier::Attached* SkinApplier::attachedFor(const QObject* window) const {
    for (const Attached& entry : attached_)
        if (entry.window == window)
            return &entry;
    return nullptr;
}

bool SkinApplier::eventFilter(QObject* watched, QEvent* event) {
    // Draws only while skins are on. Returning the base filter's result does not consume the
    // event, so the window's own painting follows on top of the picture.
    if (event->type() == QEvent::Paint && enabled_) {
        if (const Attached* entry = attachedFor(watched)) {
            QPainter painter(entry->window.data());
            drawSkinPicture(painter, entry->window->size(), picture(entry->kind),
                            pictureStyle(entry->kind));
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace stowline::ui
