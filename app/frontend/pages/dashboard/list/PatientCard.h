#pragma once

#include "backend/Patient.h"
#include "helpers/ClickTracker.h"

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The card of one patient in the card list: a rounded square (radius 25) on
// a diagonal gradient from "#494949" to "#212121" with a black shadow of
// elevation 15; while hovered "#696969" to "#414141" and elevation 50. Top
// left "#" and the id, top right the gender mark with its tooltip, in the
// middle the name in white, at the bottom the birthday in "#999999". Every
// text of the patient is drawn as plain text.
//
// The widget is larger than its square by kMargin on each side, room for the
// shadow; the pointer and the click count on the square only. It appears
// once (appear()): fading in and sliding down from a tenth of its height
// above into its place.
class PatientCard : public QWidget {
    Q_OBJECT
    // How far the card has faded in (0 to 1); a card at 0 paints nothing.
    Q_PROPERTY(double appearance READ appearance)
public:
    static constexpr int kMargin = 30;
    static constexpr int kRadius = 25;
    static constexpr int kElevation = 15;
    static constexpr int kHoveredElevation = 50;
    static constexpr int kLetterToolTipDelayMs = 400;

    struct Handlers {
        std::function<void(bool entered)> hover; // the pointer entered or left the square
        std::function<void()> click;
    };

    PatientCard(const Patient& patient, Handlers handlers, QWidget* parent = nullptr);

    const Patient& patient() const { return _patient; }

    // Places the card's square at `square` (in the parent's coordinates).
    void setSquare(const QRect& square);
    QRect square() const { return _square; }

    void setHovered(bool hovered);
    bool isHovered() const { return _hovered; }

    // Starts the appearance over `durationMs` (0: at once). Later calls do
    // nothing. The run starts one frame in: its frame at the very start
    // would draw nothing, so the next frame drawn already shows the card.
    void appear(int durationMs);
    static constexpr int kFrameMs = 16;
    bool hasAppeared() const { return _appearing; }
    // 0 (not yet there) .. 1 (in its place, opaque).
    double appearance() const { return _appearance; }

    // The area of the gender mark, in the card's coordinates.
    QRect markArea() const;
    QRect bodyArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _place();
    void _pointerAt(const QPoint& pos);
    void _showToolTip();

    Patient _patient;
    Handlers _handlers;
    QRect _square;
    bool _hovered = false;
    bool _pointerInside = false;
    bool _appearing = false;
    double _appearance = 0.0;
    QVariantAnimation _animation;
    QTimer _toolTipTimer;
    ClickTracker _click;
};
