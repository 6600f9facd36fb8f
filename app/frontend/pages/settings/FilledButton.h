#pragma once

#include <QMargins>
#include <QPushButton>

// The filled buttons of the settings cards: white bold text (and icon) on the
// brand colour with corners rounded by 10, a lighter brand colour under the
// mouse, the contents kept `padding` from the edges. Painted here rather than
// by a style sheet of its own, which would cost every button a parse and a
// polish when its page is built.
class FilledButton : public QPushButton {
    Q_OBJECT
public:
    FilledButton(const QString& text, int verticalPadding, int horizontalPadding, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr qreal kRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QMargins _padding;
};
