#include "helpers/CardShadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CardShadow {
namespace {

// One pass of a running box average over the alpha channel, along rows
// (horizontal) or columns; three passes approximate a Gaussian.
void boxPass(std::vector<float>& a, int w, int h, int r, bool horizontal)
{
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    std::vector<float> line(static_cast<size_t>(n));
    const float scale = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? a[size_t(l) * size_t(w) + size_t(i)] : a[size_t(i) * size_t(w) + size_t(l)]; };
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < n) ? at(i) : 0.0f;
        for (int i = 0; i < n; ++i) {
            line[size_t(i)] = sum * scale;
            const int add = i + r + 1;
            const int drop = i - r;
            sum += (add < n ? at(add) : 0.0f) - (drop >= 0 ? at(drop) : 0.0f);
        }
        for (int i = 0; i < n; ++i)
            at(i) = line[size_t(i)];
    }
}

QPixmap makeShadow(const QSize& cardSize, const Style& style)
{
    const int blur = std::max(0, style.blur);
    const int w = cardSize.width() + 2 * blur;
    const int h = cardSize.height() + 2 * blur;
    QImage shape(w, h, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(blur, blur, cardSize.width(), cardSize.height()), style.radius, style.radius);
        p.fillPath(path, Qt::black);
    }
    std::vector<float> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* row = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = row[x];
    }
    // The blur radius spans about two standard deviations; three box passes
    // of this width give that spread.
    const int r = std::max(1, blur / 3);
    for (int pass = 0; pass < 3 && blur > 0; ++pass) {
        boxPass(alpha, w, h, r, true);
        boxPass(alpha, w, h, r, false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const QColor c = style.color;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float coverage = alpha[size_t(y) * size_t(w) + size_t(x)] / 255.0f;
            const int a = std::clamp(int(coverage * float(c.alpha()) + 0.5f), 0, 255);
            row[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), a));
        }
    }
    return QPixmap::fromImage(std::move(out));
}

} // namespace

void paint(QPainter& painter, const QRectF& card, const Style& style)
{
    const QSize size = card.size().toSize();
    if (size.isEmpty())
        return;
    const int blur = std::max(0, style.blur);
    // The shadow of a card is the same along each straight edge, so one
    // small shadow (corners plus a one-pixel middle) is made per style and
    // its edges are stretched: the cache does not grow with card sizes, and
    // the middle, hidden under the card, is never drawn.
    const int reach = int(std::ceil(style.radius)) + blur; // corner part inside the card
    const int core = 2 * reach + 1;
    const bool sliced = size.width() > core && size.height() > core;
    const QSize made = sliced ? QSize(core, core) : size;
    static QCache<QString, QPixmap> cache(32);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                            .arg(made.width())
                            .arg(made.height())
                            .arg(style.radius)
                            .arg(blur)
                            .arg(style.color.rgba());
    QPixmap* shadow = cache.object(key);
    if (!shadow) {
        shadow = new QPixmap(makeShadow(made, style));
        cache.insert(key, shadow);
    }
    const QPointF origin = card.topLeft() + style.offset - QPointF(blur, blur);
    if (!sliced) {
        painter.drawPixmap(origin, *shadow);
        return;
    }
    // Source columns and rows: the outer part (blur + reach), the middle
    // pixel, the outer part again.
    const int outer = blur + reach;
    const qreal fullW = size.width() + 2.0 * blur;
    const qreal fullH = size.height() + 2.0 * blur;
    const qreal midW = fullW - 2.0 * outer;
    const qreal midH = fullH - 2.0 * outer;
    const qreal xs[3] = {0, qreal(outer), fullW - outer};
    const qreal ws[3] = {qreal(outer), midW, qreal(outer)};
    const qreal ys[3] = {0, qreal(outer), fullH - outer};
    const qreal hs[3] = {qreal(outer), midH, qreal(outer)};
    const int sx[3] = {0, outer, outer + 1};
    const int sw[3] = {outer, 1, outer};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1)
                continue; // under the card
            const QRectF target(origin.x() + xs[col], origin.y() + ys[row], ws[col], hs[row]);
            painter.drawPixmap(target, *shadow, QRectF(sx[col], sx[row], sw[col], sw[row]));
        }
    }
}

} // namespace CardShadow
