#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

// The zoom bar of the image grids, 10 below the top and 25 from the right:
// a white box (75 %) with the zoom-out (more columns) and zoom-in (fewer
// columns) buttons. It shows only while the pointer is over its area, which
// reaches 100 further left and 50 further down than the buttons. Only the
// bar itself takes clicks: the cards under the rest of the area stay usable,
// so the pointer is followed wherever it moves in the window.
class ArchiveZoomBar : public QWidget {
    Q_OBJECT
public:
    ArchiveZoomBar(std::function<void()> onZoomOut, std::function<void()> onZoomIn, QWidget* parent = nullptr);
    ~ArchiveZoomBar() override;

    // Places the hover area in the owner's top right corner.
    void placeIn(const QSize& ownerSize);
    bool barShown() const { return _hovered; }
    void setHovered(bool hovered);
    QPushButton* zoomOutButton() const { return _zoomOut; }
    QPushButton* zoomInButton() const { return _zoomIn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect _barRect() const;

    bool _hovered = false;
    QPushButton* _zoomOut = nullptr;
    QPushButton* _zoomIn = nullptr;
};
