#pragma once

#include <QWidget>

// Holds one child of fixed size centred in it, without asking its layout
// for the child's width: a pulsing button whose painted margins (its swell
// and shadow) are wider than a narrow card still fits the card.
class CenteredOverflow : public QWidget {
public:
    explicit CenteredOverflow(QWidget* child, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _child;
};
