#include "helpers/SettingsTextField.h"

#include "helpers/Config.h"
#include "helpers/TextController.h"
#include "helpers/TextFieldReport.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

SettingsTextField::SettingsTextField(TextController* controller, std::optional<QString> configValue,
                                     const QString& hintText, std::function<void(const QString&)> onChanged,
                                     QWidget* parent)
    : QLineEdit(parent), _controller(controller), _configValue(std::move(configValue)),
      _onChanged(std::move(onChanged))
{
    setFixedHeight(kHeight);
    setFont(Config::p().font);
    setPlaceholderText(hintText);
    // The frame is painted here (paintEvent): no style sheet of its own,
    // which would cost every field a parse and a polish of its own. The text
    // keeps 1 of frame and 12 of padding on the sides.
    setFrame(false);
    setTextMargins(kFrame + kPadding, kFrame, kFrame + kPadding, kFrame);
    QPalette pal = palette();
    // The ground is painted with the frame: the field's own panel stays clear.
    pal.setColor(QPalette::Base, Qt::transparent);
    QColor hint = Config::primaryColor();
    hint.setAlphaF(0.5);
    pal.setColor(QPalette::PlaceholderText, hint);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
    if (_controller) {
        setText(_controller->text());
        connect(this, &QLineEdit::textEdited, _controller, &TextController::setText);
        connect(_controller, &TextController::textChanged, this, [this](const QString& t) {
            if (t != text())
                setText(t);
        });
    }
}

void SettingsTextField::_report()
{
    if (!_onChanged)
        return;
    const QString current = _controller ? _controller->text() : text();
    if (const auto reported = TextFieldReport::reportFor(_configValue, current))
        _onChanged(*reported);
}

void SettingsTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    _report();
}

void SettingsTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    _report();
}

void SettingsTextField::paintEvent(QPaintEvent* event)
{
    {
        // White, framed in "#212121" 1 wide, with the focus in the brand
        // colour 2 wide; the corners rounded by 4.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = hasFocus() ? 2 : 1;
        const QRectF outer = QRectF(rect());
        QPainterPath ground;
        ground.addRoundedRect(outer, kRadius, kRadius);
        p.fillPath(ground, Qt::white);
        p.setPen(QPen(hasFocus() ? Config::primaryColor() : QColor(0x21, 0x21, 0x21), width));
        p.setBrush(Qt::NoBrush);
        const qreal half = width / 2;
        p.drawRoundedRect(outer.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
    }
    QLineEdit::paintEvent(event);
}
