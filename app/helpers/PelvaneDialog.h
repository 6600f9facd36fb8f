#pragma once

#include "helpers/Config.h"

#include <QFrame>
#include <QString>

#include <functional>

class AnimatedDialog;
class ClosePopupButton;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame of the client's dialogs: a white box of fixed size with corners
// rounded 25, a dark title band (gradient from the secondary colour to the
// same colour at 90 %) with the title and a ClosePopupButton, the content
// below with padding 25, and a row of buttons at the bottom right.
//
//   showAnimatedDialog(DialogTransitionType::size, [](AnimatedDialog& d) {
//       auto* frame = new PelvaneDialog(d, "Titel", QSize(600, 0));
//       frame->addText("...");
//       frame->addButton("OK", [&d] { d.closeDialog(); });
//       return frame;
//   }, this, {.barrierDismissible = true, .duration = 650});
//
// A height of 0 fits the height to the content at the given width.
// All texts are plain text, never rich text.
class PelvaneDialog : public QFrame {
    Q_OBJECT
public:
    enum class ButtonKind { Filled, Text };

    // The close button closes `dialog`.
    PelvaneDialog(AnimatedDialog& dialog, const QString& title, QSize size, QWidget* parent = nullptr);
    // The close button runs `onClose` (e.g. close and then open a warning).
    PelvaneDialog(const QString& title, QSize size, std::function<void()> onClose, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    ClosePopupButton* closeButton() const { return _closeButton; }
    QWidget* titleBand() const { return _band; }
    QWidget* body() const { return _body; }
    QVBoxLayout* bodyLayout() const { return _bodyLayout; }
    QHBoxLayout* buttonRow() const { return _buttonRow; }

    void setTitleAlignment(Qt::Alignment alignment);
    void setTitleStyle(const TextStyle& style);
    // The band's gradient ends at this opacity of the secondary colour (0.9).
    void setBandEndOpacity(qreal opacity);

    // A wrapped plain-text paragraph in the body.
    QLabel* addText(const QString& text, const TextStyle& style = defaultTextStyle());
    // An icon (Material name) beside a wrapped plain text, e.g. the red warning of a notice.
    QWidget* addIconText(const QString& materialIcon, const QColor& iconColor, int iconSize,
                         const QString& text, const TextStyle& style = defaultTextStyle());
    // Any control in the body.
    void addWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});
    void addStretch();
    // A button in the bottom row (right-aligned, in the order added).
    QPushButton* addButton(const QString& text, std::function<void()> onClick,
                           ButtonKind kind = ButtonKind::Filled);

    static TextStyle defaultTextStyle();
    static QColor warningRed() { return QColor(0xF4, 0x43, 0x36); }
    static constexpr int kRadius = 25;
    static constexpr int kPadding = 25;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _build(const QString& title, QSize size, std::function<void()> onClose);
    static void _styleButton(QPushButton* button, ButtonKind kind);

    QWidget* _band = nullptr;
    QLabel* _title = nullptr;
    ClosePopupButton* _closeButton = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _buttons = nullptr;
    QHBoxLayout* _buttonRow = nullptr;
    qreal _bandEndOpacity = 0.9;
};
