#pragma once

#include <QColor>
#include <QFont>
#include <QTimer>
#include <QWidget>

#include <functional>

// One line of plain text that scrolls sideways when it is wider than its
// space, as NetworkLinkScroll says (a delay, two passes, then still). The
// clock counts from the moment the text is first shown; tests inject it and
// call tick().
class NetworkFolderLinkText : public QWidget {
    Q_OBJECT
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    explicit NetworkFolderLinkText(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return _text; }
    void setTextStyle(const QFont& font, const QColor& color);
    void setClock(Clock clock);

    // Takes the clock's time and repaints; stops the frame timer at the end.
    void tick();
    double offset() const { return _offset; }
    bool isScrolling() const;
    bool finished() const;
    int textWidth() const;
    int gapWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qint64 _elapsed() const;

    QString _text;
    QColor _color = Qt::black;
    Clock _clock;
    qint64 _shownAt = -1;
    double _offset = 0.0;
    QTimer _timer;
};
