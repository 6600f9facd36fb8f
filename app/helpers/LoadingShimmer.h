#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QTimer>
#include <QWidget>

class QPainter;

// The loading shimmer: a light band sweeping from left to right across a
// white surface, one sweep per 750 ms, without end. Every widget showing it
// shares one clock and one timer; on a tick only the widgets that are on
// screen (a visible region of their own) are repainted, so tiles scrolled
// out of a grid cost nothing. With screen animations off the band stands
// still in the middle.
class LoadingShimmer : public QObject {
    Q_OBJECT
public:
    static constexpr int PeriodMs = 750;
    static constexpr int FrameMs = 16;
    static QColor baseColor() { return QColor(0xFF, 0xFF, 0xFF); }      // "#FFFFFF"
    static QColor highlightColor() { return QColor(0xFA, 0xFA, 0xFA); } // "#FAFAFA"

    static LoadingShimmer& instance();

    // A widget that paints the shimmer subscribes while it does so.
    void subscribe(QWidget* widget);
    void unsubscribe(QWidget* widget);
    bool isSubscribed(QWidget* widget) const { return _widgets.contains(widget); }
    int subscribers() const { return static_cast<int>(_widgets.size()); }
    bool isRunning() const { return _timer.isActive(); }

    // Where the band is, 0 to 1 across one sweep.
    qreal phase() const;

    // Paints the shimmer over `rect`.
    static void paint(QPainter& painter, const QRectF& rect, qreal phase);

private:
    LoadingShimmer();
    void _tick();

    QSet<QWidget*> _widgets;
    QTimer _timer;
    QElapsedTimer _clock;
};
