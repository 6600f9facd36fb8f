#pragma once

#include <QPixmap>
#include <QRegion>
#include <QWidget>

// The picture of a page growing in, taken afresh at every step: covers the
// whole content area (opaque, in the area's background colour, so the live
// page below is not also drawn on screen) and draws the page's snapshot in its
// box scaled about the centre.
class ScaledSnapshot : public QWidget {
    Q_OBJECT
public:
    explicit ScaledSnapshot(QWidget* parent = nullptr);

    void setSnapshot(const QPixmap& snapshot, const QRect& pageRect);
    // Takes the page's picture again as grab() would, into the picture held
    // when it has the page's size: a step of the growth then allocates (and
    // faults in) no new picture of the whole page. With `parts` (page
    // coordinates), only they are taken again, the rest of the picture kept.
    void retake(QWidget* page, const QRect& pageRect, const QRegion& parts = QRegion());
    void setScale(double scale);
    void clear();
    bool hasSnapshot() const { return !_snapshot.isNull(); }
    const QPixmap& snapshot() const { return _snapshot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _snapshot;
    QRect _pageRect;
    double _scale = 1.0;
};
