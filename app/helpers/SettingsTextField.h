#pragma once

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <optional>

class TextController;

// The text field of a settings row: shows its controller's text, 48 high,
// white, framed in "#212121" (the brand colour while it has the focus), the
// hint in the brand colour at half opacity. Typing changes only the
// controller's text; the field reports (onChanged) at each gain or loss of
// the focus when it is bound to a setting and its text differs from it.
class SettingsTextField : public QLineEdit {
    Q_OBJECT
public:
    SettingsTextField(TextController* controller, std::optional<QString> configValue, const QString& hintText,
                      std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    static constexpr int kHeight = 48;
    static constexpr int kFrame = 1;
    static constexpr int kPadding = 12;
    static constexpr qreal kRadius = 4;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _report();

    QPointer<TextController> _controller;
    std::optional<QString> _configValue;
    std::function<void(const QString&)> _onChanged;
};
