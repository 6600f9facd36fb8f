#pragma once

#include <QPixmap>
#include <QWidget>

// The picture of a page growing in: covers the whole content area (opaque, in
// the area's background colour, so the live page below is not drawn again at
// every step) and draws the page's snapshot in its box scaled about the centre.
class ScaledSnapshot : public QWidget {
    Q_OBJECT
public:
    explicit ScaledSnapshot(QWidget* parent = nullptr);

    void setSnapshot(const QPixmap& snapshot, const QRect& pageRect);
    void setScale(double scale);
    void clear();
    bool hasSnapshot() const { return !_snapshot.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _snapshot;
    QRect _pageRect;
    double _scale = 1.0;
};
