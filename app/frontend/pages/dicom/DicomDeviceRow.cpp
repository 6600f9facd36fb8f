/*
 * Draws one list row and turns mouse events into the three callbacks it was given. The row does
 * not know whether it is selected or hovered: its owner works that out, can take the background
 * from listBackground, and passes the result to setLook, which stores it and asks for a repaint.
 * The background is painted by the row itself, the dot onto the child _markWidget through an event
 * filter. buildList stacks such rows and binds each row's index into its callbacks.
 */
#include "frontend/pages/dicom/DicomDeviceRow.h"

#include "helpers/Config.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

DicomDeviceRow::DicomDeviceRow(const QString& name, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _callbacks(std::move(callbacks))
{
    setFixedHeight(DicomDevicesDialog::RowHeight);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    // The left margin of 20 + 10 = 30 equals what the mark (20) and the right margin (10) take on
    // the other side, so the name is centred in the whole row.
    layout->setContentsMargins(DicomDeviceRow::GapWidth + 10, 0, 10, 0);
    layout->setSpacing(0);
    _name = new QLabel(name, this);
    _name->setObjectName(QStringLiteral("name"));
    _name->setTextFormat(Qt::PlainText);
    _name->setAlignment(Qt::AlignCenter);
    _name->setFont(Config::h5().font);
    // Ignored lets the label become narrower than its text, so a long name does not force the row
    // wider.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(_name, 1);
    _markWidget = new QWidget(this);
    _markWidget->setObjectName(QStringLiteral("mark"));
    _markWidget->setFixedSize(GapWidth, GapWidth);
    // The mark is a plain QWidget without a paintEvent of its own; eventFilter draws the dot when
    // the paint event passes through here.
    _markWidget->installEventFilter(this);
    layout->addWidget(_markWidget, 0, Qt::AlignVCenter);
}

void DicomDeviceRow::setLook(const QColor& background, const QColor& textColor, DicomDevicesDialog::UseMark mark)
{
    _background = background;
    QPalette pal = _name->palette();
    pal.setColor(QPalette::WindowText, textColor);
    _name->setPalette(pal);
    _mark = mark;
    switch (mark) {
    case DicomDevicesDialog::UseMark::None:
        _markWidget->setToolTip(QString());
        break;
    case DicomDevicesDialog::UseMark::Mine:
        _markWidget->setToolTip(DicomDevicesDialog::mineToolTip());
        break;
    case DicomDevicesDialog::UseMark::Other:
        _markWidget->setToolTip(DicomDevicesDialog::otherToolTip());
        break;
    }
    update();
    _markWidget->update();
}

void DicomDeviceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The hover colour is translucent: it lies on the white list.
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(rect(), _background);
}

bool DicomDeviceRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _markWidget && event->type() == QEvent::Paint && _mark != DicomDevicesDialog::UseMark::None) {
        QPainter painter(_markWidget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_mark == DicomDevicesDialog::UseMark::Mine ? DicomDevicesDialog::mineColor()
                                                                    : DicomDevicesDialog::otherColor());
        // (20 - 15) / 2.0 = 2.5 on each side; an integer division would give 2 and put the dot off
        // centre.
        const qreal offset = (GapWidth - DotSize) / 2.0;
        painter.drawEllipse(QRectF(offset, offset, DotSize, DotSize));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DicomDeviceRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (_callbacks.entered)
        _callbacks.entered();
}

void DicomDeviceRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (_callbacks.left)
        _callbacks.left();
}

void DicomDeviceRow::mousePressEvent(QMouseEvent* event)
{
    _pressed = event->button() == Qt::LeftButton;
    // Accepted, so that the press is not passed on to the parent widget.
    event->accept();
}

void DicomDeviceRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press, even when the mouse has moved away.
    // The test of rect() lets the user call off a click by leaving the row before releasing.
    const bool click = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (click && _callbacks.clicked)
        _callbacks.clicked();
}

QColor DicomDeviceRow::listBackground(int index, int selectedIndex, int hoveredIndex)
{
    // The order decides: a row both selected and hovered keeps the brand colour. An index of -1
    // matches no row.
    if (index == selectedIndex)
        return Config::primaryColor();
    if (index == hoveredIndex)
        return hoverColor();
    return index % 2 == 0 ? QColor(Qt::white) : oddRowColor();
}

QWidget* DicomDeviceRow::buildList(const QStringList& texts, const QString& boxName, const QString& rowName,
                                   const ListCallbacks& callbacks, QList<DicomDeviceRow*>& rows)
{
    // Made without a parent: the caller must give the box an owner. The rows are children of the
    // box and are deleted with it, so the pointers in `rows` are valid only as long as it lives.
    auto* box = new QWidget;
    box->setObjectName(boxName);
    auto* rowsLayout = new QVBoxLayout(box);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (int i = 0; i < texts.size(); ++i) {
        Callbacks rowCallbacks;
        // Functions and index are captured by value, since the rows outlive this loop and the
        // `callbacks` argument. All three functions must be set; they are called without a test.
        rowCallbacks.entered = [hovered = callbacks.hovered, i] { hovered(i); };
        rowCallbacks.left = [left = callbacks.left, i] { left(i); };
        rowCallbacks.clicked = [clicked = callbacks.clicked, i] { clicked(i); };
        auto* row = new DicomDeviceRow(texts.at(i), std::move(rowCallbacks), box);
        row->setObjectName(rowName + QString::number(i));
        rowsLayout->addWidget(row);
        rows.append(row);
    }
    // Takes up spare height, so that a few rows stay together at the top.
    rowsLayout->addStretch(1);
    return box;
}
