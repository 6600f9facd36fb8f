/*
 * Draws a square loading animation from one of two sources, chosen once in the constructor: a
 * QMovie if the packaged picture exists and is valid, otherwise an arc turned by a
 * QVariantAnimation. Showing the widget starts the chosen source and hiding it stops it. A new
 * frame or angle just requests a repaint, and paintEvent draws the current one.
 */
#include "helpers/PelvaneLoadingIndicator.h"

#include "helpers/Assets.h"
#include "helpers/Config.h"

#include <QFile>
#include <QPainter>

QString PelvaneLoadingIndicator::picturePath()
{
    return QStringLiteral("images/whiteLoading.gif");
}

PelvaneLoadingIndicator::PelvaneLoadingIndicator(QWidget* parent, int side) : QWidget(parent)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString file = Assets::path(picturePath());
    if (QFile::exists(file)) {
        auto* movie = new QMovie(file, QByteArray(), this);
        if (movie->isValid()) {
            _movie = movie;
            _movie->setScaledSize(QSize(side, side));
            // Keeps the decoded frames, so later rounds of the loop need no decoding.
            _movie->setCacheMode(QMovie::CacheAll);
            connect(_movie, &QMovie::frameChanged, this, [this] { update(); });
        } else {
            delete movie;
        }
    }
    if (!_movie) {
        _spin.setStartValue(0.0);
        _spin.setEndValue(360.0);
        _spin.setDuration(1000);
        _spin.setLoopCount(-1);
        connect(&_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _angle = v.toReal();
            update();
        });
    }
}

bool PelvaneLoadingIndicator::isAnimating() const
{
    if (_movie)
        return _movie->state() == QMovie::Running;
    return _spin.state() == QAbstractAnimation::Running;
}

void PelvaneLoadingIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_movie)
        _movie->start();
    else
        _spin.start();
}

void PelvaneLoadingIndicator::hideEvent(QHideEvent* event)
{
    if (_movie)
        _movie->stop();
    else
        _spin.stop();
    QWidget::hideEvent(event);
}

void PelvaneLoadingIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (_movie) {
        const QPixmap frame = _movie->currentPixmap();
        if (!frame.isNull())
            painter.drawPixmap(rect(), frame);
        return;
    }
    // Side 75 gives a pen of 6.25. The circle is inset by a whole pen, so its stroke, half a pen
    // to either side of the line, stays inside the widget.
    const qreal pen = qMax(2.0, width() / 12.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = Config::primaryColor();
    track.setAlpha(40);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(r);
    // The negated angle turns the arc clockwise: at 90 it starts at 6 o'clock, and it spans 100
    // degrees.
    painter.setPen(QPen(Config::primaryColor(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt's arc angles: 1/16 degree, counter-clockwise from 3 o'clock.
    painter.drawArc(r, int(-_angle * 16), 100 * 16);
}
