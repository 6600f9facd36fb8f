#pragma once

#include "backend/NetworkFolder.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class NetworkFolderLinkText;
class QLabel;
class QToolButton;

// One row of the folders dialog: 65 high, corners rounded 15; the selected
// row on a gradient of the primary colour with a white check, its link bold
// and white; the others plain. The link scrolls when it is longer than the
// row. The minus at the end removes the folder, a click elsewhere chooses it.
class NetworkFolderRow : public QWidget {
    Q_OBJECT
public:
    NetworkFolderRow(const NetworkFolder& folder, bool selected, std::function<void()> onChoose,
                     std::function<void()> onRemove, QWidget* parent = nullptr);

    const NetworkFolder& folder() const { return _folder; }
    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    NetworkFolderLinkText* linkText() const { return _link; }
    QToolButton* removeButton() const { return _remove; }
    QLabel* checkIcon() const { return _check; }
    // 0: no background, 1: the selected row's gradient.
    qreal backgroundLevel() const { return _level; }

    static constexpr int Height = 65;
    static constexpr int Radius = 15;
    static constexpr int IconSize = 25;
    static constexpr int BackgroundMs = 125;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _applyLook();

    NetworkFolder _folder;
    bool _selected = false;
    bool _pressed = false;
    qreal _level = 0.0;
    std::function<void()> _onChoose;
    QLabel* _check = nullptr;
    NetworkFolderLinkText* _link = nullptr;
    QToolButton* _remove = nullptr;
    QVariantAnimation _fade;
};
