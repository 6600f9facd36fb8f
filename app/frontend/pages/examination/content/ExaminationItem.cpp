/*
 * Builds the properties dialog of one file: a coloured strip with the category, the file's data as
 * selectable text, and its picture. The constructor lays everything out with a loading indicator
 * in the picture's place and queues _buildImages(), which asks ImageLoader for the picture as a
 * future. Picture, placeholder and failure alike end in _setPicture(), which swaps the indicator
 * for a PictureView. show() wraps the widget in an animated dialog, and the back button closes
 * that dialog through _dialog.
 */
#include "frontend/pages/examination/content/ExaminationItem.h"

#include "backend/CancellationToken.h"
#include "backend/ImageLoader.h"
#include "frontend/AfterFirstFrame.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/AnimatedDialogs.h"
#include "helpers/Config.h"
#include "helpers/DialogTransitionType.h"
#include "helpers/PelvaneLoadingIndicator.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kStripWidth = 50;
constexpr int kPictureWidth = 400;
constexpr int kPictureHeight = 350;

QFont boldFont()
{
    QFont f = Config::p().font;
    f.setBold(true);
    return f;
}

// The category, written upwards in the coloured strip on the left.
class CategoryStrip : public QWidget {
public:
    CategoryStrip(const QString& name, QWidget* parent) : QWidget(parent), _name(name)
    {
        setFixedWidth(kStripWidth);
        setObjectName(QStringLiteral("categoryStrip"));
    }
    QString _name;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Rounded on the left, square where it meets the data column.
        path.addRoundedRect(QRectF(0, 0, width() + 20, height()), 20, 20);
        // The rounded rectangle is 20 wider than the strip, as much as its corner radius. The clip
        // cuts that surplus off, and with it the right-hand corners.
        painter.setClipRect(rect());
        painter.fillPath(path, Config::primaryColor());
        // Moves the origin to the middle and turns a quarter to the left, so that the text's x
        // axis runs up the strip. Everything after this is measured from the centre.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-90);
        painter.setPen(Qt::white);
        painter.setFont(boldFont());
        // Width and height change places because of the turn. A strip 50 wide and 400 high gives
        // the box (-190, -25, 380, 50): 10 free at either end, and a name longer than 380 is cut
        // with an ellipsis.
        const QRect box(-height() / 2 + 10, -width() / 2, height() - 20, width());
        painter.drawText(box, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(_name, Qt::ElideRight, box.width()));
    }
};

// The comment on one line: when it is longer than its box it scrolls
// sideways at 80 px/s after a pause of 1.5 s, at most two passes.
class CommentMarquee : public QWidget {
public:
    CommentMarquee(const QString& text, QWidget* parent) : QWidget(parent), _text(text)
    {
        setObjectName(QStringLiteral("commentMarquee"));
        setFont(Config::p().font);
        // About 60 steps a second. The interval sets only the smoothness; the speed comes from
        // _clock, so late ticks do not slow the text down.
        _timer.setInterval(16);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { _step(); });
        QTimer::singleShot(kPauseMs, this, [this] {
            // Measured when the pause is over, not in the constructor, where the layout has not
            // yet given the widget its width. A comment that fits never starts the timer.
            if (_overflow() > 0) {
                _clock.start();
                _timer.start();
            }
        });
    }
    static constexpr int kPauseMs = 1500;
    static constexpr int kMaxPasses = 2;
    static constexpr double kPixelsPerSecond = 80.0;
    static constexpr int kGap = 40;
    bool scrolling() const { return _timer.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setClipRect(rect());
        painter.setPen(Qt::black);
        const int x = -int(std::lround(_offset));
        painter.drawText(QRect(x, 0, _textWidth() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
        // A second copy follows the first at a distance of kGap. When the first has moved out by a
        // whole pass, the second stands exactly where the first began, so the jump back to offset
        // 0 cannot be seen.
        if (_offset > 0)
            painter.drawText(QRect(x + _textWidth() + kGap, 0, _textWidth() + 1, height()),
                             Qt::AlignLeft | Qt::AlignVCenter, _text);
    }

private:
    int _textWidth() const { return fontMetrics().horizontalAdvance(_text); }
    // Positive when the text is wider than the widget, that is, when there is something to scroll.
    int _overflow() const { return _textWidth() - width(); }
    // Works the offset out from the time elapsed. A text 360 wide makes a pass of 400: after 6 s
    // it has travelled 480 and stands at offset 80; after 10 s it has travelled 800, two passes,
    // and stops at its start.
    void _step()
    {
        const double pass = _textWidth() + kGap;
        const double travelled = _clock.elapsed() * kPixelsPerSecond / 1000.0;
        if (travelled >= pass * kMaxPasses) {
            _offset = 0;
            _timer.stop();
        } else {
            _offset = std::fmod(travelled, pass);
        }
        update();
    }
    QString _text;
    double _offset = 0;
    QTimer _timer;
    QElapsedTimer _clock;
};

// The picture stretched over its area; a deleted file's at half opacity
// under the slanted "Gelöschtes Element".
class PictureView : public QWidget {
public:
    PictureView(bool deleted, QWidget* parent) : QWidget(parent), _deleted(deleted)
    {
        setObjectName(QStringLiteral("propertiesPicture"));
    }
    // Takes a null image too; paintEvent() then draws no picture, and a deleted file still gets
    // its mark.
    void setPicture(const QImage& image)
    {
        _image = image;
        update();
    }
    const QImage& picture() const { return _image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Applies to the picture alone; the opacity goes back to 1.0 before the glow and the text
        // are drawn.
        if (_deleted)
            painter.setOpacity(0.5);
        if (!_image.isNull())
            painter.drawImage(rect(), _image);
        if (!_deleted)
            return;
        painter.setOpacity(1.0);
        // The text is centred on the origin and turned by 45 degrees, rising to the right. Its box
        // is twice the widget's width, so that the slanted line has room.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-45);
        QFont font = Config::h4().font;
        font.setBold(true);
        painter.setFont(font);
        const QString text = ExaminationItem::deletedText();
        const QRect box(-width(), -40, 2 * width(), 80);
        // A soft white glow behind the red text.
        QFontMetrics fm(font);
        const QRectF glow = QRectF(fm.boundingRect(box, Qt::AlignCenter, text)).adjusted(-18, -10, 18, 10);
        // Six translucent layers, from the widest (18 beyond the glow rectangle) to the narrowest
        // (3). They add up towards the middle: one layer is about 12 % white, all six together
        // about 53 %, which gives the soft edge.
        for (int i = 6; i >= 1; --i) {
            QPainterPath p;
            p.addRoundedRect(glow.adjusted(-i * 3, -i * 3, i * 3, i * 3), 20 + i * 3, 20 + i * 3);
            painter.fillPath(p, QColor(255, 255, 255, 30));
        }
        painter.setPen(QColor(0xF4, 0x43, 0x36));
        painter.drawText(box, Qt::AlignCenter, text);
    }

private:
    bool _deleted;
    QImage _image;
};

// Plain text is set so that a file name containing markup is shown as it is written and not
// interpreted.
QLabel* selectable(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(Config::p().font);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// Puts a bold label before a value and gives the value all the remaining width. The value becomes
// a child of the row, whichever parent it was made with.
QWidget* labelled(const QString& label, QWidget* value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* name = new QLabel(label, row);
    name->setTextFormat(Qt::PlainText);
    name->setFont(boldFont());
    line->addWidget(name, 0, Qt::AlignTop);
    value->setParent(row);
    line->addWidget(value, 1, Qt::AlignTop);
    return row;
}

} // namespace

// Builds the whole dialog from the copy in `file`, from left to right: strip, data, divider,
// picture. The picture is not read here; only its loading indicator is put in place.
ExaminationItem::ExaminationItem(const ExaminationFile& file, AnimatedDialog* dialog, QWidget* parent)
    : QWidget(parent), _file(file), _dialog(dialog)
{
    setObjectName(QStringLiteral("examinationItem"));
    setFixedSize(dialogSize());
    // The corners outside the rounded background of paintEvent() must stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new CategoryStrip(file.categoryName, this));

    auto* data = new QWidget(this);
    data->setObjectName(QStringLiteral("propertiesData"));
    auto* column = new QVBoxLayout(data);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(0);
    // This stretch and its partner at the end of the column share the free height, which centres
    // the data vertically.
    column->addStretch(1);
    column->addWidget(labelled(QStringLiteral("ID: "), selectable(file.id.text(), data), data));
    column->addSpacing(35);
    column->addWidget(labelled(QStringLiteral("Name: "), selectable(file.fileName, data), data));
    column->addSpacing(15);
    column->addWidget(labelled(QStringLiteral("Format: "), selectable(file.extension, data), data));
    column->addSpacing(25);
    // The path wraps anywhere (paths have few blanks) and is clipped at the
    // field's edges; it stays selectable as it stands.
    auto* place = new QPlainTextEdit(data);
    place->setObjectName(QStringLiteral("propertiesPlace"));
    place->setPlainText(file.syslink);
    place->setReadOnly(true);
    place->setTextInteractionFlags(Qt::TextSelectableByMouse);
    place->setFocusPolicy(Qt::ClickFocus);
    place->setFrameShape(QFrame::NoFrame);
    place->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    place->setWordWrapMode(QTextOption::WrapAnywhere);
    place->setFont(Config::p().font);
    place->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // Without the document's own margin the path lines up with its label "Ort: " and with the
    // values above.
    place->document()->setDocumentMargin(0);
    place->setFixedSize(225, 100);
    column->addWidget(labelled(QStringLiteral("Ort: "), place, data));
    auto* commentLabel = new QLabel(QStringLiteral("Befundkommentar: "), data);
    commentLabel->setTextFormat(Qt::PlainText);
    commentLabel->setFont(boldFont());
    column->addWidget(commentLabel);
    column->addSpacing(4);

    auto* box = new QFrame(data);
    box->setObjectName(QStringLiteral("commentBox"));
    box->setFixedHeight(40);
    box->setStyleSheet(QStringLiteral("#commentBox { border: 1px solid %1; border-radius: 5px; background: transparent; }")
                           .arg(Config::primaryColor().name()));
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(5, 5, 5, 5);
    // An empty comment gets a grey note in place of the marquee, so the box is never blank.
    if (file.comment.isEmpty()) {
        auto* none = new QLabel(noCommentText(), box);
        none->setObjectName(QStringLiteral("noComment"));
        none->setTextFormat(Qt::PlainText);
        none->setFont(Config::p().font);
        none->setStyleSheet(QStringLiteral("color: #AFAFAF; border: none;"));
        boxLine->addWidget(none);
    } else {
        boxLine->addWidget(new CommentMarquee(file.comment, box));
    }
    _comment = box;
    column->addWidget(box);
    column->addStretch(1);
    row->addWidget(data, 1);

    // The divider: 25 wide, a line 2 thick, 15 from the top and the bottom.
    auto* divider = new QWidget(this);
    divider->setFixedWidth(25);
    auto* dividerLine = new QVBoxLayout(divider);
    // The side margins and the line add up to the divider's width: 11 + 2 + 12 = 25.
    dividerLine->setContentsMargins(11, 15, 12, 15);
    auto* stroke = new QWidget(divider);
    stroke->setFixedWidth(2);
    stroke->setStyleSheet(QStringLiteral("background: #1F000000;"));
    dividerLine->addWidget(stroke);
    row->addWidget(divider);

    auto* pictureArea = new QWidget(this);
    pictureArea->setFixedSize(kPictureWidth, kPictureHeight);
    auto* pictureLine = new QVBoxLayout(pictureArea);
    // Leaves 390 x 340 of the 400 x 350 area for the picture.
    pictureLine->setContentsMargins(5, 5, 5, 5);
    auto* loading = new PelvaneLoadingIndicator(pictureArea);
    loading->setObjectName(QStringLiteral("propertiesLoading"));
    pictureLine->addWidget(loading, 0, Qt::AlignCenter);
    // Kept because _setPicture() later empties this area's layout and fills it again.
    _picture = pictureArea;
    auto* rightColumn = new QVBoxLayout();
    // The top margin centres the picture area in the dialog's height: a dialog 450 high would give
    // (450 - 350) / 2 = 50.
    rightColumn->setContentsMargins(0, (dialogSize().height() - kPictureHeight) / 2, 15, 0);
    rightColumn->addWidget(pictureArea, 0, Qt::AlignTop);
    rightColumn->addStretch(1);
    row->addLayout(rightColumn);

    auto* back = new QPushButton(QStringLiteral("Zurück"), this);
    back->setObjectName(QStringLiteral("propertiesBack"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    back->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; "
                                       "padding: 6px 22px; }")
                            .arg(Config::primaryColor().name()));
    // The button belongs to no layout. Its size has to be fixed after the font and the style
    // sheet, as both change it, and before move(), which reckons from it. The dialog's own size is
    // already set above.
    back->adjustSize();
    back->move(width() - 15 - back->width(), height() - 15 - back->height());
    back->raise();
    connect(back, &QPushButton::clicked, this, [this] {
        if (_dialog)
            _dialog->closeDialog();
    });

    QPointer<ExaminationItem> self(this);
    // Loading starts from the event loop, once the constructor is done, and not at all if the
    // widget has gone by then.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_buildImages();
    });
}

void ExaminationItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 20, 20);
    painter.fillPath(path, QColor(0xFA, 0xFA, 0xFA));
}

// The builder holds its own copy of `file`, so it does not depend on how long the caller's lives.
QFuture<QVariant> ExaminationItem::show(QWidget* context, const ExaminationFile& file)
{
    return showAnimatedDialog(
        DialogTransitionType::sizeFade, [file](AnimatedDialog& dialog) { return new ExaminationItem(file, &dialog); },
        context, {.barrierDismissible = true, .duration = 325});
}

// Tries the loader's picture first, then its placeholder, then an empty picture, so that the
// loading indicator goes away once the answer is there, whatever it is. Both watchers are
// connected before they get their future, so an answer that is already there is not missed.
void ExaminationItem::_buildImages()
{
    auto* watcher = new QFutureWatcher<XJVContainer>(this);
    // The watcher belongs to this dialog: a picture that arrives after it
    // closed goes nowhere (the loader keeps it in its cache).
    connect(watcher, &QFutureWatcher<XJVContainer>::finished, this, [this, watcher] {
        watcher->deleteLater();
        QFuture<XJVContainer> future = watcher->future();
        // No result means the read failed; result() may be called only when there is one.
        if (future.resultCount() > 0) {
            const XJVContainer container = future.result();
            // The preview is preferred when the container has one; otherwise the file's own bytes
            // are shown.
            _setPicture(container.preview() ? *container.preview() : container.bytes());
            return;
        }
        // The read failed: the loader's placeholder picture.
        auto* placeholder = new QFutureWatcher<XJVContainer>(this);
        connect(placeholder, &QFutureWatcher<XJVContainer>::finished, this, [this, placeholder] {
            placeholder->deleteLater();
            if (placeholder->future().resultCount() > 0)
                _setPicture(placeholder->future().result().bytes());
            else
                _setPicture({});
        });
        placeholder->setFuture(ImageLoader::notLoadingXjvContainer(_file.fileName, 0));
    });
    // The call itself may throw before there is a future. The watcher would then never report that
    // it has finished, so it is given up here and the indicator replaced at once.
    try {
        watcher->setFuture(ImageLoader::instance().getImageBytesFromFileId(_file.id, CancellationToken()));
    } catch (const std::exception&) {
        watcher->deleteLater();
        _setPicture({});
    }
}

// Stores the bytes and rebuilds the picture area. Bytes that cannot be decoded, or none, make a
// null image, which PictureView accepts.
void ExaminationItem::_setPicture(const QByteArray& bytes)
{
    _img = bytes;
    _isLoading = false;
    QLayout* layout = _picture->layout();
    // Taking an item out of a layout deletes neither the item nor its widget; both are deleted
    // here, or the indicator would stay visible beneath the picture.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto* view = new PictureView(!_file.isVisible, _picture);
    view->setPicture(QImage::fromData(bytes));
    layout->addWidget(view);
}
