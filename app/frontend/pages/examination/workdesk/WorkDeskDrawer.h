#pragma once

#include "frontend/pages/examination/workdesk/WorkDeskImageData.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// The drawer "Temporärer Bildspeicher": an overlay over the desk whose panel
// slides in from the left, 30 % of the window wide, over a dimmed desk that
// closes it when tapped. One item per stored image, its picture decoded once
// at the size it is shown.
class WorkDeskDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 250;

    // `onTap` gets the id of the tapped item.
    WorkDeskDrawer(std::function<void(int)> onTap, QWidget* parent);

    void setImages(const QList<WorkDeskImageData>& images);
    void open();
    void close();
    bool isOpen() const { return _open; }

    int panelWidth() const;
    QWidget* panelWidget() const { return _panel; }
    QLabel* titleLabel() const { return _title; }
    QLabel* countLabel() const { return _count; }
    QLabel* emptyLabel() const { return _empty; }
    // The items in order (their captions are "Bild N").
    QList<QWidget*> items() const { return _items; }
    // How many pictures were decoded so far.
    int decodes() const { return _decodes; }

    // The picture at a width: decoded at that size with its stored orientation;
    // the placeholder when the bytes do not decode.
    static QImage decodeAtWidth(const QByteArray& bytes, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuildItems();
    void _place(qreal shown);
    QImage _pictureFor(const WorkDeskImageData& image, int width);

    std::function<void(int)> _onTap;
    QWidget* _panel = nullptr;
    QLabel* _title = nullptr;
    QLabel* _count = nullptr;
    QLabel* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
    QList<QWidget*> _items;
    QList<WorkDeskImageData> _images;
    QHash<QString, QImage> _pictures;
    QVariantAnimation _slide;
    qreal _shown = 0.0;
    bool _open = false;
    int _decodes = 0;
};
