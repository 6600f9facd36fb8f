#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The path header of the preview grid: a white rounded box with an icon and
// "/" + the folder shown. While the pointer is over it and it can go up it
// is drawn at 1.1 times its size with an "up" arrow, otherwise at 0.9 with a
// "more" icon (200 ms when animations are on). A click runs onGoUp only when
// it can go up.
class ImportPreviewPathHeader : public QWidget {
    Q_OBJECT
public:
    explicit ImportPreviewPathHeader(std::function<void()> onGoUp, QWidget* parent = nullptr);
    ~ImportPreviewPathHeader() override;

    void setFolder(const QString& folder);
    void setCanGoUp(bool canGoUp);
    void setOnGoUp(std::function<void()> onGoUp) { _onGoUp = std::move(onGoUp); }
    QString text() const { return QLatin1Char('/') + _folder; }
    bool canGoUp() const { return _canGoUp; }
    bool isHovered() const { return _hovered; }
    void setHovered(bool hovered);
    qreal shownScale() const { return _scale; }
    // "arrow_upward" while hovered and able to go up, else "more_horiz".
    QString iconName() const;

    QSize sizeHint() const override;

    static constexpr int kHoverMs = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qreal _targetScale() const;
    void _animateScale();

    std::function<void()> _onGoUp;
    QString _folder;
    bool _canGoUp = true;
    bool _hovered = false;
    bool _pressed = false;
    qreal _scale = 0.9;
    QVariantAnimation _animation;
};
