/*
 * Shows a list of stored images in a panel that slides over its parent widget, and reports the id
 * of a tapped item. One number, _shown, from 0 (out of sight) to 1 (fully in), drives both the
 * panel's position and the strength of the dimming; open() and close() move it through _slide or
 * set it at once. setImages() replaces the list and rebuilds the items, taking pictures from a
 * cache that outlives the rebuild. _open records the intended state, and the end of a slide uses
 * it to decide whether the overlay hides.
 */
#include "frontend/pages/examination/workdesk/WorkDeskDrawer.h"

#include "frontend/pages/examination/workdesk/WorkDeskPixels.h"
#include "frontend/pages/examination/workdesk/WorkDeskState.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/Config.h"
#include "helpers/Hoverable.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kPadding = 15;
constexpr int kHeaderHeight = 110;

// The clip path cuts the corners, and they stay see-through because the pixmap is first filled
// with transparency; a new QPixmap has undefined content.
QPixmap rounded(const QImage& picture, qreal radius)
{
    QPixmap out(picture.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(picture.size())), radius, radius);
    p.setClipPath(path);
    p.drawImage(0, 0, picture);
    return out;
}

// Both the user's setting and the global instant switch can turn sliding off; open() and close()
// then jump straight to the end position.
bool animated()
{
    return Config::instance().animations_activated && !AnimatedDialog::instantTransitions();
}

} // namespace

WorkDeskDrawer::WorkDeskDrawer(std::function<void(int)> onTap, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("WorkDeskDrawer"));
    // An explicit hide keeps the overlay from appearing together with its parent; only open()
    // shows it.
    hide();

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("WorkDeskDrawerPanel"));
    _panel->setAutoFillBackground(true);
    QPalette pal = _panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    _panel->setPalette(pal);
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(_panel);
    header->setObjectName(QStringLiteral("WorkDeskDrawerHeader"));
    header->setFixedHeight(kHeaderHeight);
    const QColor primary = Config::primaryColor();
    QColor faded = primary;
    faded.setAlphaF(0.85);
    // The selector by object name keeps the gradient off the labels inside the header. HexArgb is
    // needed because the plain colour name would lose the 0.85 alpha.
    header->setStyleSheet(QStringLiteral("#WorkDeskDrawerHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                         "stop:0 %1, stop:1 %2); }")
                              .arg(primary.name(QColor::HexArgb), faded.name(QColor::HexArgb)));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 16);
    headerLayout->setSpacing(4);
    _title = new QLabel(QStringLiteral("Temporärer Bildspeicher"), header);
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(Config::h4().font);
    _title->setStyleSheet(QStringLiteral("color: white;"));
    _count = new QLabel(header);
    _count->setTextFormat(Qt::PlainText);
    _count->setFont(Config::p().font);
    _count->setStyleSheet(QStringLiteral("color: white;"));
    headerLayout->addStretch();
    headerLayout->addWidget(_title);
    headerLayout->addWidget(_count);
    layout->addWidget(header);

    _empty = new QLabel(QStringLiteral("Keine Bilder im Speicher"), _panel);
    _empty->setTextFormat(Qt::PlainText);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setFont(Config::p().font);
    _empty->setStyleSheet(QStringLiteral("color: grey;"));
    // This label and the scroll area below have the same stretch and take turns in the same space:
    // _rebuildItems() shows exactly one of them.
    layout->addWidget(_empty, 1);

    _scroll = new QScrollArea(_panel);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list = new QWidget(_scroll);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    _listLayout->setSpacing(10);
    _scroll->setWidget(_list);
    layout->addWidget(_scroll, 1);

    _slide.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _place(v.toReal()); });
    // An opening slide ends here too, so the overlay hides only if close() was the last request.
    connect(&_slide, &QVariantAnimation::finished, this, [this] {
        if (!_open)
            hide();
    });
    _rebuildItems();
}

// Measured against the whole window, not the drawer, and at least 1: a window 1280 wide gives 384.
int WorkDeskDrawer::panelWidth() const
{
    const QWidget* w = window();
    return qMax(1, int(std::lround(0.3 * (w ? w->width() : width()))));
}

void WorkDeskDrawer::setImages(const QList<WorkDeskImageData>& images)
{
    _images = images;
    _rebuildItems();
}

// Lets the reader scale while it decodes, which avoids holding the full-size picture where the
// format supports that. If the size cannot be read beforehand, or the width is not positive, the
// picture comes back at its own size.
QImage WorkDeskDrawer::decodeAtWidth(const QByteArray& bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && width > 0) {
        // The bit is set for each orientation that includes a quarter turn, 90 and 270 degrees
        // alike. Scaling happens before the turn, so the target size must be swapped back: 4000 x
        // 3000 stored and turned is 3000 x 4000 upright, width 300 gives 300 x 400, and the reader
        // is asked for 400 x 300.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? stored.transposed() : stored;
        const int height = qMax(1, int(std::lround(double(upright.height()) * width / upright.width())));
        const QSize shown(width, height);
        reader.setScaledSize(turned ? shown.transposed() : shown);
    }
    QImage picture = reader.read();
    if (picture.isNull())
        picture = WorkDeskPixels::placeholderPicture().scaledToWidth(qMax(1, width), Qt::SmoothTransformation);
    return picture;
}

// The key joins id and width, such as "3@338", so a new width decodes again while a rebuild at the
// same width does not. Bytes are not part of the key: an id must keep the same picture for the
// drawer's lifetime. Placeholders are cached as well.
QImage WorkDeskDrawer::_pictureFor(const WorkDeskImageData& image, int width)
{
    const QString key = QString::number(image.id) + QLatin1Char('@') + QString::number(width);
    auto it = _pictures.constFind(key);
    if (it != _pictures.constEnd())
        return *it;
    ++_decodes;
    const QImage picture = decodeAtWidth(image.bytes, width);
    _pictures.insert(key, picture);
    return picture;
}

void WorkDeskDrawer::_rebuildItems()
{
    // Hidden at once, because deletion waits for the event loop and the old items would otherwise
    // stay visible beside the new ones.
    for (QWidget* item : _items) {
        item->hide();
        item->deleteLater(); // it may be inside its own tap now
    }
    _items.clear();
    // Removes the layout's entries, including the stretch added at the end of the last rebuild;
    // the widgets themselves are deleted above.
    while (QLayoutItem* item = _listLayout->takeAt(0))
        delete item;
    _count->setText(WorkDeskState::storedCountText(int(_images.size())));
    _empty->setVisible(_images.isEmpty());
    _scroll->setVisible(!_images.isEmpty());
    // Takes off the list's margins on both sides and the item's own 8 + 8: a panel of 384 leaves
    // 384 - 30 - 16 = 338.
    const int pictureWidth = qMax(1, panelWidth() - 2 * kPadding - 16);
    for (const WorkDeskImageData& image : _images) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(6);
        auto* caption = new QLabel(WorkDeskState::caption(image.number), content);
        caption->setTextFormat(Qt::PlainText);
        QFont bold = Config::p().font;
        bold.setBold(true);
        caption->setFont(bold);
        column->addWidget(caption);
        auto* picture = new QLabel(content);
        picture->setPixmap(rounded(_pictureFor(image, pictureWidth), 10));
        column->addWidget(picture);
        // The id is copied because the loop variable refers into _images, which the next
        // setImages() replaces.
        const int id = image.id;
        auto* item = new Hoverable(content, [this, id] {
            if (_onTap)
                _onTap(id);
        }, _list);
        item->setObjectName(WorkDeskState::caption(image.number));
        item->setProperty("deskId", id);
        _listLayout->addWidget(item);
        _items.append(item);
    }
    _listLayout->addStretch();
}

// The left edge runs from -w to 0: with w = 384, shown 0.5 gives -192. The update() is needed
// because the dimming depends on _shown too.
void WorkDeskDrawer::_place(qreal shown)
{
    _shown = shown;
    const int w = panelWidth();
    _panel->setGeometry(int(std::lround(-w + w * shown)), 0, w, height());
    update();
}

void WorkDeskDrawer::open()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Set before the slide starts, so its finished handler leaves the overlay visible.
    _open = true;
    show();
    raise();
    _slide.stop();
    if (!animated()) {
        _place(1.0);
        return;
    }
    _slide.setDuration(kSlideMs);
    // Starting from the current position lets a drawer reopened halfway through closing turn round
    // without a jump.
    _slide.setStartValue(_shown);
    _slide.setEndValue(1.0);
    _slide.start();
}

void WorkDeskDrawer::close()
{
    _open = false;
    // The focus goes back to the desk (its view), which takes Escape; left on
    // an item or button that goes away it would end up outside the desk.
    if (QWidget* desk = parentWidget())
        desk->setFocus(Qt::OtherFocusReason);
    _slide.stop();
    if (!animated()) {
        _place(0.0);
        hide();
        return;
    }
    // The overlay stays visible while it slides out; the finished handler hides it, since _open is
    // already false.
    _slide.setDuration(kSlideMs);
    _slide.setStartValue(_shown);
    _slide.setEndValue(0.0);
    _slide.start();
}

// The alpha grows with the slide, up to 138 of 255 when open and 69 halfway. The panel is a child
// and paints above it.
void WorkDeskDrawer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0x8A * _shown))));
}

// Presses that the panel's children leave unhandled also arrive here, hence the geometry test.
// Accepting the event keeps it from travelling on to the desk.
void WorkDeskDrawer::mousePressEvent(QMouseEvent* event)
{
    // A tap on the dimmed desk beside the panel closes the drawer.
    if (!_panel->geometry().contains(event->position().toPoint()))
        close();
    event->accept();
}

// Keeps the slide's progress and recomputes the panel for the new size, also when open() fits the
// overlay to its parent.
void WorkDeskDrawer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _place(_shown);
}
