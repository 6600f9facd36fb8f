#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// One line of plain text. When it is wider than its space it scrolls sideways
// without end (80 pixels per second), a copy following after a gap.
class MarqueeText : public QWidget {
    Q_OBJECT
public:
    explicit MarqueeText(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return _text; }
    bool isScrolling() const;
    double offset() const { return _offset; }
    // Moves the text on by the distance of `ms` milliseconds.
    void advance(int ms);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double kPixelsPerSecond = 80.0;
    static constexpr int kGap = 40;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int _textWidth() const;
    void _updateTimer();

    QString _text;
    double _offset = 0.0;
    QTimer _timer;
    QElapsedTimer _clock;
};
