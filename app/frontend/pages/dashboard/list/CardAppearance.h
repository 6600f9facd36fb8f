#pragma once

#include <QRectF>
#include <QtGlobal>

// When the cards of the list appear: a card starts to appear once 2.5 % of
// it is visible, each card 50 ms after the one before (without a delay for
// the first), over 150 ms; with animations off both times are 0. A card
// appears once only.
class CardAppearance {
public:
    static constexpr double kVisibleShare = 0.025;
    static constexpr int kSpacingMs = 50;
    static constexpr int kDurationMs = 150;

    explicit CardAppearance(bool animated) : _animated(animated) {}

    bool animated() const { return _animated; }
    int durationMs() const { return _animated ? kDurationMs : 0; }

    // The share of `card` that lies inside `viewport` (0 .. 1).
    static double visibleShare(const QRectF& card, const QRectF& viewport);
    static bool startsToAppear(const QRectF& card, const QRectF& viewport)
    {
        return visibleShare(card, viewport) >= kVisibleShare;
    }

    // The delay in ms from `nowMs` until a card that became visible now
    // starts: at once, or 50 ms after the start of the card before it.
    int delayFor(qint64 nowMs);

private:
    bool _animated;
    bool _any = false;
    qint64 _lastStartMs = 0;
};
