#pragma once

#include "helpers/ImportItemList.h"

#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

// The tile of a folder in the preview grid (a map with the key "folder"):
// the folder picture, enlarged to 1.175 while the pointer is over the tile
// (200 ms when animations are on), and below it "/" + the map's name, cut
// with an ellipsis. A click runs onClicked.
class ImportPreviewFolderTile : public QWidget {
    Q_OBJECT
public:
    ImportPreviewFolderTile(ImportItemPtr item, std::function<void()> onClicked,
                            std::function<void(bool)> onHover, QWidget* parent = nullptr);
    ~ImportPreviewFolderTile() override;

    const ImportItemPtr& item() const { return _item; }
    QString folder() const;
    QString labelText() const; // "/" + name
    qreal pictureScale() const { return _scale; }
    bool isHovered() const { return _hovered; }
    void setHovered(bool hovered);

    static constexpr qreal kHoverScale = 1.175;
    static constexpr int kHoverMs = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ImportItemPtr _item;
    std::function<void()> _onClicked;
    std::function<void(bool)> _onHover;
    QPixmap _folder;
    qreal _scale = 1.0;
    bool _hovered = false;
    bool _pressed = false;
    QVariantAnimation _animation;
};
