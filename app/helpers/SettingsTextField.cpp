#include "helpers/SettingsTextField.h"

#include "helpers/Config.h"
#include "helpers/TextController.h"
#include "helpers/TextFieldReport.h"

#include <QFocusEvent>

SettingsTextField::SettingsTextField(TextController* controller, std::optional<QString> configValue,
                                     const QString& hintText, std::function<void(const QString&)> onChanged,
                                     QWidget* parent)
    : QLineEdit(parent), _controller(controller), _configValue(std::move(configValue)),
      _onChanged(std::move(onChanged))
{
    setFixedHeight(kHeight);
    setFont(Config::p().font);
    setPlaceholderText(hintText);
    const QString brand = Config::primaryColor().name();
    setStyleSheet(QStringLiteral("QLineEdit { background-color: white; border: 1px solid #212121;"
                                 " border-radius: 4px; padding: 0px 12px; }"
                                 " QLineEdit:focus { border: 2px solid %1; padding: 0px 11px; }")
                      .arg(brand));
    QPalette pal = palette();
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
